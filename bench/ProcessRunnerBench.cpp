// Runner overhead and memory under a flood of output.
//
// 1. 1,000 runs of /bin/true through ProcessRunner against a bare posix_spawn + waitpid loop on
//    the same machine (goal: at most 1.5x).
// 2. A child printing 1 GiB with a cap of 8,000 bytes: the peak resident size of this process
//    stays under 32 MiB.
//
// Prints the figures and exits non-zero when a goal is missed.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "Core/CommandRunner.h"

extern char** environ;

namespace {

using SteadyClock = std::chrono::steady_clock;
using benchloft::Command;
using benchloft::CommandResult;
using benchloft::ProcessRunner;

constexpr int kRuns = 1000;
constexpr int kRounds = 3;

double seconds(SteadyClock::duration d) { return std::chrono::duration<double>(d).count(); }

double bareLoop() {
  char program[] = "/bin/true";
  char* argv[] = {program, nullptr};
  const auto start = SteadyClock::now();
  for (int i = 0; i < kRuns; ++i) {
    pid_t pid = 0;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
  }
  return seconds(SteadyClock::now() - start);
}

double runnerLoop(ProcessRunner& runner) {
  Command command;
  command.executable = "/bin/true";
  command.timeout = 10;
  command.maxOutputBytes = 8000;
  const auto start = SteadyClock::now();
  for (int i = 0; i < kRuns; ++i) {
    if (!runner.run(command).succeeded()) return -1;
  }
  return seconds(SteadyClock::now() - start);
}

long peakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // KiB on Linux
}

}  // namespace

int main() {
  bool ok = true;
  ProcessRunner runner(ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));

  // Memory first, so nothing else has raised the peak yet.
  const long before = peakResidentKiB();
  Command flood;
  flood.executable = "/usr/bin/head";
  flood.arguments = {"-c", "1073741824", "/dev/zero"};
  flood.timeout = 120;
  flood.maxOutputBytes = 8000;
  const auto floodStart = SteadyClock::now();
  const CommandResult floodResult = runner.run(flood);
  const double floodSeconds = seconds(SteadyClock::now() - floodStart);
  const long peak = peakResidentKiB();
  const bool floodOk =
      floodResult.succeeded() && floodResult.truncated && floodResult.stdoutText.size() == 8000;
  std::printf("1 GiB of output, cap 8,000 bytes: %s in %.2f s, kept %zu bytes, truncated %s\n",
              floodResult.failureSummary().c_str(), floodSeconds, floodResult.stdoutText.size(),
              floodResult.truncated ? "yes" : "no");
  std::printf("  peak RSS %.1f MiB (before the run %.1f MiB; goal < 32 MiB)\n", peak / 1024.0,
              before / 1024.0);
  if (!floodOk || peak >= 32 * 1024) ok = false;

  // Overhead: the best of a few rounds of each, interleaved, to damp what else the machine does.
  std::vector<double> bare, ours;
  for (int round = 0; round < kRounds; ++round) {
    bare.push_back(bareLoop());
    ours.push_back(runnerLoop(runner));
  }
  const double bareBest = *std::min_element(bare.begin(), bare.end());
  const double oursBest = *std::min_element(ours.begin(), ours.end());
  if (bareBest <= 0 || oursBest <= 0) {
    std::printf("a run of /bin/true failed\n");
    return 1;
  }
  const double ratio = oursBest / bareBest;
  std::printf(
      "%d runs of /bin/true: bare posix_spawn+waitpid %.3f s (%.1f us/run), "
      "ProcessRunner %.3f s (%.1f us/run)\n",
      kRuns, bareBest, bareBest * 1e6 / kRuns, oursBest, oursBest * 1e6 / kRuns);
  std::printf("  overhead ratio %.2fx (goal <= 1.5x)\n", ratio);
  if (ratio > 1.5) ok = false;

  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
