// Two figures for the inventory scanner, each as a ratio against a reference measured on the
// same machine in the same run:
//   1. 30 tools whose version command sleeps 0.2 s: the scan against the slowest single probe
//      (the probes must really run in parallel; goal <= 2). The scanner runs at most four probes
//      per processor at once, so on a machine with fewer than eight processors the 30 probes
//      take more than one round; the same scan without that cap is printed beside it.
//   2. A PATH of 50 folders of 2,000 files each and nothing to probe: the scan against `find`
//      listing the same folders (goal < 3).
// Run: scripts/bench ScannerBench
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Inventory/Scanner.h"
#include "Inventory/ToolCatalog.h"

extern char** environ;

namespace {

using namespace benchloft;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct TempFolder {
  fs::path path;
  TempFolder() {
    std::string templ = (fs::temp_directory_path() / "benchloft-bench-XXXXXX").string();
    if (!mkdtemp(templ.data())) std::abort();
    path = fs::canonical(templ);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

void writeScript(const fs::path& file, const std::string& body) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
  ::chmod(file.c_str(), 0755);
}

MachineLayout layoutAt(const fs::path& root) {
  MachineLayout layout;
  layout.home = (root / "home").string();
  layout.machineArch = "arm64";
  layout.brewPrefixes = {(root / "opt/homebrew").string(), (root / "usr/local").string()};
  layout.developerToolsInstalled = true;
  layout.includeSystemDefaults = false;
  layout.isSandbox = true;
  fs::create_directories(layout.home);
  return layout;
}

EnvironmentContext contextOf(std::vector<std::string> entries) {
  EnvironmentContext context;
  context.kind = EnvironmentContext::Kind::custom;
  context.label = "Benchmark";
  context.pathEntries = std::move(entries);
  return context;
}

std::shared_ptr<ProcessRunner> realRunner() {
  return std::make_shared<ProcessRunner>(
      ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
}

template <typename F>
double bestOf(int runs, F&& body) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    body();
    best = std::min(best, seconds(Clock::now() - start));
  }
  return best;
}

// 1. Parallel probes.
void parallelProbes() {
  TempFolder temp;
  const fs::path bin = temp.path / "bin";
  const auto& catalog = ToolCatalog::all();
  for (std::size_t i = 0; i < 30 && i < catalog.size(); ++i) {
    writeScript(bin / catalog[i].executables.front(),
                "sleep 0.2\necho 'tool 1." + std::to_string(i) + ".0'");
  }
  const InventoryScanner scanner{layoutAt(temp.path), realRunner(), catalog, true};
  const auto context = contextOf({bin.string()});

  // The reference: every probe on its own, one after another; the slowest counts.
  const InventorySnapshot once = scanner.scan(context, {});
  double slowest = 0;
  for (std::size_t i = 0; i < once.installations.size(); ++i) {
    slowest = std::max(slowest, bestOf(3, [&] { (void)scanner.probe(once.installations[i], i); }));
  }
  std::size_t probed = 0;
  for (const auto& installation : once.installations) probed += installation.version ? 1 : 0;

  const double scan = bestOf(5, [&] { (void)scanner.scan(context, {}); });
  InventoryScanner uncapped = scanner;
  uncapped.maxConcurrentProbes = SIZE_MAX;
  const double scanUncapped = bestOf(5, [&] { (void)uncapped.scan(context, {}); });
  std::printf("parallel probes: %zu installations, %zu versions read, at most %zu at once\n",
              once.installations.size(), probed, scanner.maxConcurrentProbes);
  std::printf("  scan %.3f s, slowest single probe %.3f s, ratio %.2f (goal <= 2)\n", scan, slowest,
              scan / slowest);
  std::printf("  without the cap: scan %.3f s, ratio %.2f\n", scanUncapped, scanUncapped / slowest);
}

// 2. A wide PATH with nothing to probe.
double timeFind(const std::vector<std::string>& folders) {
  std::vector<std::string> words = {"/usr/bin/find"};
  words.insert(words.end(), folders.begin(), folders.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return bestOf(5, [&] {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
  });
}

void widePath() {
  TempFolder temp;
  std::vector<std::string> folders;
  for (int f = 0; f < 50; ++f) {
    const fs::path folder = temp.path / ("path" + std::to_string(f));
    fs::create_directories(folder);
    for (int n = 0; n < 2000; ++n) {
      const fs::path file = folder / ("tool-" + std::to_string(f) + "-" + std::to_string(n));
      std::ofstream(file) << "#!/bin/sh\n";
      ::chmod(file.c_str(), 0755);
    }
    folders.push_back(folder.string());
  }
  const InventoryScanner scanner{layoutAt(temp.path), realRunner(), ToolCatalog::all(), true};
  const auto context = contextOf(folders);

  const double find = timeFind(folders);
  const double scan = bestOf(5, [&] { (void)scanner.scan(context, {}); });
  std::printf("wide PATH: 50 folders x 2,000 files, nothing to probe\n");
  std::printf("  scan %.4f s, find %.4f s, ratio %.2f (goal < 3)\n", scan, find, scan / find);
}

}  // namespace

int main() {
  parallelProbes();
  widePath();
  return 0;
}
