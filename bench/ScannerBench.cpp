// Three figures for the inventory scanner, each against a reference measured on the same
// machine in the same run:
//   1. 30 tools whose version command sleeps 0.2 s: the scan against the slowest single probe
//      times the rounds the probe pool needs (two probes per processor at once, so 30 probes take
//      ceil(30 / pool) rounds; goal <= 1.5: the probes of a round really run together). The
//      same scan without the pool's cap is printed beside it.
//   2. A PATH of 50 folders of 2,000 files each and nothing to probe: the scan against `find`
//      listing the same folders (goal < 3).
//   3. A scan of the sample Mac (a copy of sandbox/) while every processor is busy with
//      `stress-ng --cpu <processors>`: no probe may time out, neither in the sample Mac's scans
//      nor in three scans of this machine's own tools (real interpreters: python3, pip, pipx,
//      ruby, go …), and the median of seven busy sample scans takes at most 1.5 times the median
//      of seven without the added load. Beside it, for the record: the same under twice that
//      load, each with the probe pool at one, two and four per processor, each against the same
//      pool without added load. On a shared machine the "without added load" figures carry
//      whatever else runs; the load average is printed with them.
// Run: scripts/bench ScannerBench
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Inventory/LaunchEnvironment.h"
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
  const std::size_t pool = scanner.maxConcurrentProbes;
  const std::size_t rounds = (once.installations.size() + pool - 1) / pool;
  std::printf("parallel probes: %zu installations, %zu versions read, at most %zu at once\n",
              once.installations.size(), probed, pool);
  std::printf("  scan %.3f s, slowest single probe %.3f s x %zu rounds, ratio %.2f (goal <= 1.5)\n",
              scan, slowest, rounds, scan / (slowest * static_cast<double>(rounds)));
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

// 3. Busy processors.
// `stress-ng --cpu <workers>` for as long as it lives; stopped and reaped on destruction.
class CpuLoad {
 public:
  explicit CpuLoad(std::size_t workers) {
    std::vector<std::string> words = {"/usr/bin/stress-ng", "--cpu", std::to_string(workers),
                                      "--quiet"};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
    // Let the workers start and the scheduler settle.
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
  ~CpuLoad() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  CpuLoad(const CpuLoad&) = delete;
  CpuLoad& operator=(const CpuLoad&) = delete;
  [[nodiscard]] bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = 0;
};

struct BusyFigures {
  double median = 0;         // seconds, of the rounds
  double slowest = 0;        // seconds
  std::size_t timedOut = 0;  // probes that ran out of time, all rounds together
  std::size_t probed = 0;    // version commands run per scan
};

BusyFigures scanRounds(const InventoryScanner& scanner, const EnvironmentContext& context,
                       int rounds) {
  BusyFigures figures;
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    const InventorySnapshot snapshot = scanner.scan(context, {});
    times.push_back(seconds(Clock::now() - start));
    figures.probed = 0;
    for (const auto& installation : snapshot.installations) {
      if (installation.versionEvidence.starts_with("Reported by") ||
          installation.versionEvidence.starts_with("Could not read a version")) {
        ++figures.probed;
      }
    }
    for (const auto& issue : snapshot.issues) {
      if (issue.kind == ScanIssue::Kind::probeFailed &&
          issue.message.find("Timed out") != std::string::npos) {
        ++figures.timedOut;
      }
    }
  }
  std::ranges::sort(times);
  figures.median = times[times.size() / 2];
  figures.slowest = times.back();
  return figures;
}

// The processors this process may run on.
std::size_t allowedProcessors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    return static_cast<std::size_t>(CPU_COUNT(&allowed));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

double loadAverage() {
  double load[1] = {0};
  return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Returns whether the goal held for the sample Mac with the default pool.
bool busyProcessors() {
  const std::size_t processors = allowedProcessors();
  const std::size_t defaultPool = InventoryScanner::defaultProbeConcurrency();
  if (::access("/usr/bin/stress-ng", X_OK) != 0) {
    std::printf("busy processors: stress-ng is not installed (Debian package stress-ng)\n");
    return false;
  }
  TempFolder temp;
  const fs::path sample = temp.path / "sandbox";
  fs::copy(fs::path(BENCHLOFT_SOURCE_DIR) / "sandbox", sample,
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const LaunchEnvironment sandbox =
      LaunchEnvironment::resolve({{"BENCHLOFT_SANDBOX", sample.string()}});
  const LaunchEnvironment real = LaunchEnvironment::resolve({});
  auto scannerOf = [](const LaunchEnvironment& environment, std::size_t pool) {
    InventoryScanner scanner{environment.layout, realRunner(), ToolCatalog::all(), true};
    scanner.maxConcurrentProbes = pool;
    return scanner;
  };

  std::printf("busy processors: %zu processors, default pool %zu, load average before %.1f\n",
              processors, defaultPool, loadAverage());
  const std::vector<std::size_t> pools = {processors, 2 * processors, 4 * processors};
  // Processor time of one idle scan, this process and its probes together: a scan that keeps a
  // processor busy all along cannot keep its wall time when it has to share that processor.
  const auto cpuSeconds = [] {
    rusage self{}, children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    const auto of = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
    };
    return std::pair{of(self.ru_utime) + of(self.ru_stime),
                     of(children.ru_utime) + of(children.ru_stime)};
  };
  // Without added load, each pool: the reference of its busy figures below.
  std::map<std::size_t, BusyFigures> idle, idleReal;
  for (const std::size_t pool : pools) {
    const auto before = cpuSeconds();
    idle[pool] = scanRounds(scannerOf(sandbox, pool), sandbox.context, 7);
    const auto after = cpuSeconds();
    idleReal[pool] = scanRounds(scannerOf(real, pool), real.context, 1);
    std::printf(
        "  without added load, pool %2zu%s: sample Mac %zu probes, median %.3f s (processor time "
        "a scan: %.3f s in this process, %.3f s in its probes); this machine's tools %zu probes, "
        "%.3f s, %zu timed out\n",
        pool, pool == defaultPool ? " (default)" : "", idle[pool].probed, idle[pool].median,
        (after.first - before.first) / 7, (after.second - before.second) / 7, idleReal[pool].probed,
        idleReal[pool].median, idleReal[pool].timedOut);
  }

  bool ok = true;
  for (const std::size_t workers : {processors, 2 * processors}) {
    CpuLoad load(workers);
    if (!load.running()) {
      std::printf("  stress-ng did not start\n");
      return false;
    }
    std::printf("  stress-ng --cpu %zu (load average %.1f):\n", workers, loadAverage());
    for (const std::size_t pool : pools) {
      const bool isDefault = pool == defaultPool;
      const bool isGoal = isDefault && workers == processors;
      const BusyFigures sampleMac = scanRounds(scannerOf(sandbox, pool), sandbox.context, 7);
      // The goal's case scans this machine three times: its real interpreters must not time out
      // either.
      const BusyFigures thisMachine =
          scanRounds(scannerOf(real, pool), real.context, isGoal ? 3 : 1);
      std::printf(
          "    pool %2zu%s: sample Mac median %.3f s (%.2fx its idle), slowest %.3f s, %zu timed "
          "out; this machine %.3f s (%.2fx), %zu timed out (%zu probes a scan, %d scan%s)\n",
          pool, isDefault ? " (default)" : "", sampleMac.median,
          sampleMac.median / idle[pool].median, sampleMac.slowest, sampleMac.timedOut,
          thisMachine.median, thisMachine.median / idleReal[pool].median, thisMachine.timedOut,
          thisMachine.probed, isGoal ? 3 : 1, isGoal ? "s" : "");
      if (isGoal) {
        const bool held = sampleMac.timedOut == 0 && thisMachine.timedOut == 0 &&
                          sampleMac.median <= 1.5 * idle[pool].median;
        std::printf(
            "      goal (no time-outs on the sample Mac nor in three scans of this machine; "
            "sample Mac median within 1.5x): %s\n",
            held ? "met" : "MISSED");
        ok = ok && held;
      }
    }
  }
  return ok;
}

}  // namespace

int main() {
  parallelProbes();
  widePath();
  const bool busy = busyProcessors();
  std::printf("%s\n", busy ? "PASS" : "FAIL");
  return busy ? 0 : 1;
}
