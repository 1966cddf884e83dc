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

#include "BareRun.h"
#include "Features/Services.h"
#include "support/ChildProcess.h"

namespace {

using namespace benchloft;

constexpr int kRuns = 10;
constexpr int kRounds = 3;
constexpr int kListeners = 200;

}  // namespace

int main() {
  // The script binds 200 loopback sockets on system-chosen ports and listens on all of them. Only
  // then does it print READY, and it sleeps so they stay open for the run.
  const std::string code =
      "import socket,time\n"
      "s=[]\n"
      "for i in range(" +
      std::to_string(kListeners) +
      "):\n"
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
  // Only entries owned by the listener child count. If the listing fails, `mine` stays 0 and the
  // run stops with exit code 2, so every timed listing covers the full 200.
  std::size_t mine = 0;
  if (auto listing = ports.listening()) {
    mine = static_cast<std::size_t>(std::count_if(
        listing->begin(), listing->end(), [&](auto& l) { return l.pid == listeners.pid(); }));
  }
  if (mine != kListeners) {
    std::printf("lsof listed %zu of the %d listeners\n", mine, kListeners);
    return 2;
  }
  const double ours = bench::best(kRounds, [&] {
    for (int i = 0; i < kRuns; ++i) {
      if (!ports.listening()) return false;
    }
    return true;
  });
  // The bare side replays PortsService's own lsof invocation, so the ratio isolates parsing and
  // sorting. For example, 0.15 s against 0.12 s gives 1.25.
  const Command command = ports.command();
  std::vector<std::string> argv = {command.executable};
  argv.insert(argv.end(), command.arguments.begin(), command.arguments.end());
  const double bare = bench::best(kRounds, [&] {
    for (int i = 0; i < kRuns; ++i) {
      if (!bench::bareRun(argv)) return false;
    }
    return true;
  });
  if (ours < 0 || bare < 0) {
    std::printf("listing failed\n");
    return 1;
  }
  const double ratio = ours / bare;
  std::printf(
      "Listing %d listening ports: %.2f ms per run, bare lsof %.2f ms, ratio %.2f (goal <= "
      "1.5)\n",
      kListeners, ours * 1000 / kRuns, bare * 1000 / kRuns, ratio);
  // Exit code 0 means the ratio goal was met and 1 means it was missed; setup failures above
  // return 2.
  return ratio <= 1.5 ? 0 : 1;
}
