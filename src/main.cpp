#include <cstdio>

int main(int, char**) {
  std::fprintf(stderr, "The window application is not in this build; use --inventory.\n");
  return 2;
}
