// Listing listening ports with 200 listeners open: PortsService::listening() (lsof, parse, sort)
// against the bare lsof run with the same arguments, output read to the end (goal: at most
// 1.5x). Prints the figures and exits non-zero when the goal is missed.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Features/Services.h"
#include "support/ChildProcess.h"

extern char** environ;

namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace benchloft;

constexpr int kRuns = 10;
constexpr int kRounds = 3;
constexpr int kListeners = 200;

double seconds(SteadyClock::duration d) { return std::chrono::duration<double>(d).count(); }

bool bareRun(std::vector<std::string> argv) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (error != 0) {
    close(fds[0]);
    return false;
  }
  char buffer[65536];
  while (read(fds[0], buffer, sizeof buffer) > 0) {
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return true;
}

template <typename F>
double best(F&& loop) {
  double result = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = SteadyClock::now();
    if (!loop()) return -1;
    result = std::min(result, seconds(SteadyClock::now() - start));
  }
  return result;
}

}  // namespace

int main() {
  const std::string code =
      "import socket,time\n"
      "s=[]\n"
      "for i in range(" + std::to_string(kListeners) + "):\n"
      "  k=socket.socket(); k.bind(('127.0.0.1',0)); k.listen(); s.append(k)\n"
      "print('READY', flush=True)\n"
      "time.sleep(600)\n";
  testing::ChildProcess listeners({"/usr/bin/python3", "-c", code});
  if (!listeners.waitForOutput("READY")) {
    std::printf("the listeners did not start\n");
    return 2;
  }
  auto runner = std::make_shared<ProcessRunner>(
      ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
  const PortsService ports(runner);
  std::size_t mine = 0;
  if (auto listing = ports.listening()) {
    mine = static_cast<std::size_t>(std::count_if(listing->begin(), listing->end(), [&](auto& l) {
      return l.pid == listeners.pid();
    }));
  }
  if (mine != kListeners) {
    std::printf("lsof listed %zu of the %d listeners\n", mine, kListeners);
    return 2;
  }
  const double ours = best([&] {
    for (int i = 0; i < kRuns; ++i) {
      if (!ports.listening()) return false;
    }
    return true;
  });
  const Command command = ports.command();
  std::vector<std::string> argv = {command.executable};
  argv.insert(argv.end(), command.arguments.begin(), command.arguments.end());
  const double bare = best([&] {
    for (int i = 0; i < kRuns; ++i) {
      if (!bareRun(argv)) return false;
    }
    return true;
  });
  if (ours < 0 || bare < 0) {
    std::printf("listing failed\n");
    return 1;
  }
  const double ratio = ours / bare;
  std::printf("Listing %d listening ports: %.2f ms per run, bare lsof %.2f ms, ratio %.2f (goal <= "
              "1.5)\n",
              kListeners, ours * 1000 / kRuns, bare * 1000 / kRuns, ratio);
  return ratio <= 1.5 ? 0 : 1;
}
