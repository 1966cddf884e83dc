// Our side of LocalToolsBench's JSON comparison: formats one file as the Quick Tools page does
// (indented by two spaces) and writes the result to standard output. A program of its own, like
// the one it is compared with, so that its time and peak memory are the formatter's: the
// benchmark itself loads the image libraries of its other comparison (over a hundred shared
// libraries, about 20 MiB resident and a tenth of a second to load before main runs).
// Not a benchmark of its own: scripts/bench does not run it.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "QuickTools/LocalTools.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: JSONFormatRun FILE\n");
    return 2;
  }
  // The file is mapped, not copied: its pages are already in memory, and copying them would
  // fault in as much fresh memory again (the streaming program it is compared with needs none).
  const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_size <= 0) return 1;
  const auto size = static_cast<std::size_t>(info.st_size);
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  close(fd);
  if (mapped == MAP_FAILED) return 1;
  const std::string_view text(static_cast<const char*>(mapped), size);
  auto result = benchloft::JSONTool::format(text, benchloft::JSONTool::Style::pretty, "  ");
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().description().c_str());
    return 1;
  }
  return std::fwrite(result->data(), 1, result->size(), stdout) == result->size() ? 0 : 1;
}
