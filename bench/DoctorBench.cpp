// The doctor's examination of a large snapshot, beyond the scan that made it: 2,000
// installations spread over the catalog's tools and 200 PATH folders (some missing, some
// repeated, some world-writable), scan issues for failed probes and broken links, two Homebrew
// prefixes on an arm64 machine and a terminal snapshot to compare with. Goal: < 50 ms.
// Run: scripts/bench DoctorBench
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Features/Doctor.h"
#include "Inventory/ToolCatalog.h"

namespace {

using namespace benchloft;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// mkdtemp makes a fresh folder, or the run aborts. canonical resolves any symlinks in the
// temporary path so the PATH entries built on it are real folder paths. Removal ignores errors.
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

template <typename F>
double bestOf(int runs, F&& body) {
  // Starts at 1e9 s so the first run always replaces it.
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    body();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

InventorySnapshot largeSnapshot(const fs::path& root, std::size_t count, std::size_t folders) {
  InventorySnapshot snapshot;
  snapshot.machineArch = "arm64";
  snapshot.brewPrefixes = {"/opt/homebrew", "/usr/local"};
  snapshot.context.label = "Benchmark";
  for (std::size_t f = 0; f < folders; ++f) {
    const fs::path folder = root / ("bin" + std::to_string(f));
    // In each group of 20 folders, slot 7 repeats the entry 7 earlier (f = 27 adds bin20 again and
    // creates no bin27), and slot 13 is listed but never created. All 200 are listed, and 180
    // exist.
    if (f % 20 == 7) {
      snapshot.context.pathEntries.push_back(root.string() + "/bin" + std::to_string(f - 7));
      continue;  // a repeated entry
    }
    if (f % 20 != 13) fs::create_directories(folder);  // else a missing one
    // f = 53 and f = 153 are also slot 13, so their chmod finds no folder; only bin3 and bin103
    // become world-writable.
    if (f % 50 == 3) ::chmod(folder.c_str(), 0777);
    snapshot.context.pathEntries.push_back(folder.string());
  }

  const auto& catalog = ToolCatalog::all();
  for (std::size_t i = 0; i < count; ++i) {
    const ToolDefinition& tool = catalog[i % catalog.size()];
    // Multiplying by 7 spreads installations over the folders: i = 3 lands in bin21, and i = 30 in
    // bin10.
    const std::size_t folder = (i * 7) % folders;
    const std::string path =
        root.string() + "/bin" + std::to_string(folder) + "/" + tool.executables.front();
    Installation installation;
    installation.toolID = tool.id;
    installation.toolName = tool.name;
    installation.executableName = tool.executables.front();
    // The index suffix keeps each resolvedPath and id unique even when a tool repeats in a folder.
    installation.resolvedPath = path + "-" + std::to_string(i);
    installation.id = tool.id + "|" + installation.resolvedPath;
    installation.visiblePaths = {{path, static_cast<int>(folder), false}};
    // Versions cycle through majors 1–3 and minors 0–10; for example, i = 13 gives 2.2.0.
    installation.version = std::to_string(1 + i % 3) + "." + std::to_string(i % 11) + ".0";
    installation.owner = static_cast<OwnerKind>(i % allOwnerKinds().size());
    // Only installations in the first pass through the catalog are marked active for their
    // executable.
    if (i < catalog.size()) installation.activeFor = {tool.executables.front()};
    // Every tenth installation is x86_64 on this arm64 machine. Every 20th adds a failed probe and
    // every 40th a dead link, which gives 100 and 50 issues for 2,000 installations.
    if (i % 10 == 0) installation.architectures = {"x86_64"};
    if (i % 20 == 0) {
      snapshot.issues.push_back({ScanIssue::Kind::probeFailed, installation.resolvedPath,
                                 "Could not read a version.", tool.id});
    }
    if (i % 40 == 0) {
      snapshot.issues.push_back(
          {ScanIssue::Kind::brokenLink, path + ".old", "A dead link.", tool.id});
    }
    snapshot.installations.push_back(std::move(installation));
  }
  return snapshot;
}

}  // namespace

int main() {
  TempFolder temp;
  const InventorySnapshot app = largeSnapshot(temp.path, 2000, 200);
  // The terminal resolves every tool somewhere else.
  InventorySnapshot terminal = app;
  // After this suffix, no installation resolves to the same path in both snapshots.
  for (auto& installation : terminal.installations) installation.resolvedPath += "-terminal";

  MachineLayout layout;
  layout.home = temp.path.string();
  const EnvironmentDoctor doctor{layout};
  std::size_t findings = 0;
  // Each figure is the best of 20 examinations, and findings holds the count from the last one.
  const double alone = bestOf(20, [&] {
    findings =
        doctor.examine(app, std::nullopt, {}, std::chrono::system_clock::now()).findings.size();
  });
  std::size_t withTerminalFindings = 0;
  const double withTerminal = bestOf(20, [&] {
    withTerminalFindings =
        doctor.examine(app, terminal, {}, std::chrono::system_clock::now()).findings.size();
  });
  std::printf("doctor examination: %zu installations, %zu PATH entries, %zu scan issues\n",
              app.installations.size(), app.context.pathEntries.size(), app.issues.size());
  std::printf("  without terminal: %.2f ms, %zu findings (goal < 50 ms)\n", alone * 1000, findings);
  std::printf("  with terminal:    %.2f ms, %zu findings (goal < 50 ms)\n", withTerminal * 1000,
              withTerminalFindings);
  return 0;
}
