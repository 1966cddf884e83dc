#include "Inventory/Scanner.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "Core/Paths.h"
#include "Inventory/BinaryInfo.h"
#include "Inventory/MetadataCache.h"
#include "Inventory/Ownership.h"
#include "Inventory/PackageReader.h"

namespace benchloft {

namespace fs = std::filesystem;

namespace {

struct SearchDirectory {
  std::string dir;
  std::optional<int> index;  // PATH position; absent for a manager folder not on PATH
};

// All links resolved; the path itself when it cannot be resolved (it vanished meanwhile).
std::string resolveLinks(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return path;
  return std::string(buffer);
}

std::string linkDestination(const std::string& path) {
  std::error_code error;
  fs::path destination = fs::read_symlink(path, error);
  if (error) return "?";
  return destination.string();
}

// Why following a link failed, as the end of the broken-link sentence: a missing target is
// not the same as one behind a folder the user may not read, or a loop of links.
std::string whyLinkLeadsNowhere(int error) {
  switch (error) {
    case ELOOP:
      return "which leads into a loop of links.";
    case EACCES:
    case EPERM:
      return "which cannot be read.";
    default:
      return "which no longer exists.";
  }
}

std::string binaryKindText(const BinaryInfo::Info& info) {
  if (info.kind == "script") {
    return "Script (" + info.interpreter.value_or("unknown interpreter") + ")";
  }
  return info.kind;
}

int positionOrMax(const std::optional<int>& position) { return position.value_or(INT_MAX); }

}  // namespace

std::size_t InventoryScanner::defaultProbeConcurrency() {
  std::size_t processors = std::thread::hardware_concurrency();
#if defined(__linux__)
  // The processors this process may use, which a container or `taskset` can make fewer.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    processors = static_cast<std::size_t>(CPU_COUNT(&allowed));
  }
#endif
  return 2 * std::max<std::size_t>(1, processors);
}

std::string InventoryScanner::normalizeDirectory(std::string_view directory) {
  return withoutTrailingSlashes(directory);
}

std::vector<Installation> InventoryScanner::nvmInstallations() const {
  const std::string herdRoot = layout.home + "/Library/Application Support/Herd";
  std::vector<Installation> result;
  for (const std::string& root : {layout.home + "/.nvm", herdRoot + "/config/nvm"}) {
    std::size_t versions = 0;
    std::error_code error;
    for (fs::directory_iterator it(root + "/versions/node", error), end; !error && it != end;
         it.increment(error)) {
      ++versions;
    }
    const std::string script = root + "/nvm.sh";
    std::error_code existsError;
    const bool hasScript = fs::exists(script, existsError);
    if (!hasScript && versions == 0) continue;
    const bool herd = root.starts_with(herdRoot);

    Installation nvm;
    nvm.id = "nvm|" + root;
    nvm.toolID = nvm.toolName = nvm.executableName = "nvm";
    nvm.resolvedPath = hasScript ? script : root;
    nvm.versionEvidence =
        "nvm is a shell function; Benchloft does not source it to ask for a version.";
    nvm.binaryKind = "Shell function";
    nvm.owner = herd ? OwnerKind::herd : OwnerKind::nvm;
    nvm.ownerDetail = herd ? "nvm directory managed by Laravel Herd" : "nvm";
    nvm.ownerEvidence = {"nvm directory at " + layout.abbreviate(root) + " with " +
                         std::to_string(versions) + " Node version(s)."};
    nvm.scope = InstallScope::user;
    nvm.managerPrefix = root;
    nvm.precedence = "nvm is loaded by the shell profile, so it is not an executable on PATH.";
    result.push_back(std::move(nvm));
  }
  return result;
}

namespace {

using Candidate = InventoryScanner::Candidate;
using Winners = InventoryScanner::Winners;

// 1. Search directories: PATH entries (absolute, first occurrence), then managers' folders.
// Positions count every PATH entry, the skipped ones included.
std::vector<SearchDirectory> searchDirectories(const EnvironmentContext& context,
                                               const MachineLayout& layout) {
  std::vector<SearchDirectory> directories;
  std::unordered_set<std::string> taken;
  for (std::size_t i = 0; i < context.pathEntries.size(); ++i) {
    std::string dir = InventoryScanner::normalizeDirectory(context.pathEntries[i]);
    if (!dir.starts_with('/') || !taken.insert(dir).second) continue;
    directories.push_back({std::move(dir), static_cast<int>(i)});
  }
  for (const auto& extra : layout.extraSearchDirectories()) {
    std::string dir = InventoryScanner::normalizeDirectory(extra);
    if (!taken.insert(dir).second) continue;
    directories.push_back({std::move(dir), std::nullopt});
  }
  return directories;
}

// 2. Candidates: every executable file named like a tool in a search directory, attributed to
// its owner; a link there that leads nowhere becomes a broken-link issue instead.
std::vector<Candidate> findCandidates(const InventoryScanner& scanner,
                                      const std::vector<SearchDirectory>& directories,
                                      const std::shared_ptr<MetadataCache>& cache,
                                      std::vector<ScanIssue>& issues) {
  const MachineLayout& layout = scanner.layout;
  std::vector<Candidate> candidates;
  for (const auto& tool : scanner.tools) {
    for (const auto& executable : tool.executables) {
      for (const auto& [dir, index] : directories) {
        const std::string path = (dir == "/" ? std::string() : dir) + "/" + executable;
        struct stat entry {};
        if (::lstat(path.c_str(), &entry) != 0) continue;
        const bool isLink = S_ISLNK(entry.st_mode);
        struct stat target {};
        const int followed = ::stat(path.c_str(), &target) == 0 ? 0 : errno;
        if (followed == 0) {
          if (S_ISDIR(target.st_mode) || ::access(path.c_str(), X_OK) != 0) continue;
          VisiblePath visible{path, index, isLink};
          std::string resolved = resolveLinks(path);
          Ownership ownership =
              OwnershipAttribution::classify(visible, resolved, executable, tool.id, layout, cache);
          // A shim is not followed to the version it happens to select today.
          if (ownership.isShim) resolved = path;
          candidates.push_back(Candidate{tool, executable, std::move(visible), std::move(resolved),
                                         std::move(ownership)});
        } else if (isLink) {
          issues.push_back(ScanIssue{
              ScanIssue::Kind::brokenLink, path,
              executable + " in " + layout.abbreviate(dir) + " is a link to " +
                  layout.abbreviate(linkDestination(path)) + ", " + whyLinkLeadsNowhere(followed),
              tool.id});
        }
      }
    }
  }
  return candidates;
}

// 3. Winners: the earliest PATH position per executable name; ties keep the earlier one.
Winners pickWinners(const std::vector<Candidate>& candidates) {
  Winners winners;
  for (const auto& candidate : candidates) {
    if (!candidate.visible.pathIndex) continue;
    auto it = winners.find(candidate.executable);
    if (it == winners.end()) {
      winners.emplace(candidate.executable, candidate);
    } else if (*it->second.visible.pathIndex > *candidate.visible.pathIndex) {
      it->second = candidate;
    }
  }
  return winners;
}

// 4. Groups by tool and resolved file, in order of first appearance.
std::vector<std::vector<Candidate>> groupByFile(std::vector<Candidate> candidates) {
  std::vector<std::vector<Candidate>> groups;
  std::unordered_map<std::string, std::size_t> groupOfKey;
  for (auto& candidate : candidates) {
    std::string key = candidate.tool.id + "|" + candidate.resolved;
    auto [it, inserted] = groupOfKey.emplace(std::move(key), groups.size());
    if (inserted) groups.emplace_back();
    groups[it->second].push_back(std::move(candidate));
  }
  return groups;
}

// 5. One installation per group, from its first candidate and the group as a whole.
Installation installationOf(const InventoryScanner& scanner, const std::vector<Candidate>& group,
                            const Winners& winners, const EnvironmentContext& context) {
  const Candidate& first = group.front();
  Installation installation;
  installation.id = first.tool.id + "|" + first.resolved;
  installation.toolID = first.tool.id;
  installation.toolName = first.tool.name;
  installation.executableName = first.executable;
  installation.resolvedPath = first.resolved;
  for (const auto& candidate : group) installation.visiblePaths.push_back(candidate.visible);
  std::ranges::stable_sort(
      installation.visiblePaths, [](const VisiblePath& a, const VisiblePath& b) {
        const int pa = positionOrMax(a.pathIndex), pb = positionOrMax(b.pathIndex);
        if (pa != pb) return pa < pb;
        return a.path < b.path;
      });
  installation.version = first.ownership.version;
  installation.versionEvidence = first.ownership.versionEvidence;
  const BinaryInfo::Info info = BinaryInfo::inspect(installation.resolvedPath);
  installation.architectures = info.architectures;
  installation.binaryKind = binaryKindText(info);
  installation.owner = first.ownership.owner;
  installation.ownerDetail = first.ownership.detail;
  installation.ownerEvidence = first.ownership.evidence;
  installation.scope = first.ownership.scope;
  installation.packageName = first.ownership.packageName;
  installation.managerPrefix = first.ownership.prefix;
  for (const auto& candidate : group) {
    auto winner = winners.find(candidate.executable);
    if (winner != winners.end() && winner->second.visible.path == candidate.visible.path) {
      installation.activeFor.push_back(candidate.executable);
    }
  }
  std::ranges::sort(installation.activeFor);
  installation.activeFor.erase(std::ranges::unique(installation.activeFor).begin(),
                               installation.activeFor.end());
  installation.precedence = scanner.precedence(group, winners, context);
  return installation;
}

// One probe of the scan: a refused probe's final result, or the command to run, or the slot
// whose run it shares.
struct ProbeSlot {
  std::optional<ProbeResult> result;  // final for a refused probe
  Command command;
  std::optional<std::size_t> leader;  // the slot whose run this one shares
  CommandResult outcome;
};

// 7. The probes of the selected installations. Copies that are one file (hard links: the same
// device and inode) started under the same name and asked the same way run one command; the
// others name the slot they share. The name counts because one program can be several tools,
// each answering to the name it was started by (rustup's cargo and rustc are links to it).
// Returns the slots that run a command.
std::vector<std::size_t> planProbes(const InventoryScanner& scanner,
                                    const std::vector<Installation>& installations,
                                    const std::vector<std::size_t>& selected,
                                    std::vector<ProbeSlot>& slots) {
  std::vector<std::size_t> runs;
  std::map<std::tuple<dev_t, ino_t, std::string, std::vector<std::string>>, std::size_t> runOfFile;
  for (std::size_t slot = 0; slot < selected.size(); ++slot) {
    const Installation& installation = installations[selected[slot]];
    const ProbeDecision decision = scanner.mayProbe(installation);
    if (!decision.allowed) {
      slots[slot].result = scanner.refusedProbe(installation, selected[slot], decision);
      continue;
    }
    slots[slot].command = scanner.probeCommand(installation);
    struct stat file {};
    if (::stat(installation.resolvedPath.c_str(), &file) == 0) {
      auto [it, first] = runOfFile.try_emplace(
          std::tuple{file.st_dev, file.st_ino, lastPathComponent(slots[slot].command.executable),
                     slots[slot].command.arguments},
          slot);
      if (!first) {
        slots[slot].leader = it->second;
        continue;
      }
    }
    runs.push_back(slot);
  }
  return runs;
}

// 8. Runs the planned commands, at most maxConcurrentProbes at once: that many threads, each
// taking the next command as soon as its last one ended, so a scan starts a handful of threads
// however many programs it asks. Each command's outcome is written only to its own slot.
void runProbesTogether(const InventoryScanner& scanner, const std::vector<std::size_t>& runs,
                       std::vector<ProbeSlot>& slots, std::stop_token stop) {
  std::atomic<std::size_t> next{0};
  auto work = [&scanner, &runs, &slots, &next, stop] {
    for (std::size_t taken = next++; taken < runs.size(); taken = next++) {
      CommandResult& outcome = slots[runs[taken]].outcome;
      if (!scanner.runner) {
        outcome = CommandResult::launchFailed("No command runner is available");
      } else if (stop.stop_requested()) {
        // A cancelled scan starts no further programs.
        outcome = CommandResult{CommandResult::Cancelled{}, {}, {}, false};
      } else {
        outcome = scanner.runner->run(slots[runs[taken]].command, stop);
      }
    }
  };
  const std::size_t width =
      std::min(std::max<std::size_t>(scanner.maxConcurrentProbes, 1), runs.size());
  std::vector<std::jthread> workers;
  workers.reserve(width);
  for (std::size_t i = 0; i < width; ++i) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running take every command
    }
  }
  if (workers.empty()) work();  // not even one: probe on this thread
}  // joined here

// 8. The planned commands together, then each one that ran out of time once more on its own.
// On a machine whose processors are all busy, an interpreter that needs a second of processor
// time to start can wait past its limit behind the others: that is a busy machine, not a
// broken tool. Alone and with the whole limit it answers; one that still does not has truly
// timed out.
void runProbes(const InventoryScanner& scanner, const std::vector<std::size_t>& runs,
               std::vector<ProbeSlot>& slots, std::stop_token stop) {
  runProbesTogether(scanner, runs, slots, stop);
  if (!scanner.runner) return;
  for (std::size_t slot : runs) {
    if (stop.stop_requested()) return;
    CommandResult& outcome = slots[slot].outcome;
    if (!std::holds_alternative<CommandResult::TimedOut>(outcome.outcome)) continue;
    outcome = scanner.runner->run(slots[slot].command, stop);
  }
}

// 7–8. Probes every installation without a version (never nvm's). A hanging program linked
// into many folders costs one time-out. The results are merged by installation position once
// all have ended, so the output is the same on every run.
void probeVersions(const InventoryScanner& scanner, std::vector<Installation>& installations,
                   std::vector<ScanIssue>& issues, std::stop_token stop) {
  std::vector<std::size_t> selected;
  for (std::size_t i = 0; i < installations.size(); ++i) {
    if (!installations[i].version && installations[i].toolID != "nvm") selected.push_back(i);
  }
  std::vector<ProbeSlot> slots(selected.size());
  const std::vector<std::size_t> runs = planProbes(scanner, installations, selected, slots);
  runProbes(scanner, runs, slots, stop);
  for (std::size_t slot = 0; slot < slots.size(); ++slot) {
    ProbeSlot& probeSlot = slots[slot];
    if (!probeSlot.result) {
      const CommandResult& outcome =
          probeSlot.leader ? slots[*probeSlot.leader].outcome : probeSlot.outcome;
      probeSlot.result = scanner.probeResult(installations[selected[slot]], selected[slot],
                                             probeSlot.command, outcome);
    }
    ProbeResult& result = *probeSlot.result;
    Installation& installation = installations[result.index];
    installation.version = std::move(result.version);
    installation.versionEvidence = std::move(result.versionEvidence);
    if (result.issue) issues.push_back(std::move(*result.issue));
  }
}

// 9. Installation order: catalog position, active first, best PATH position, resolved path.
void sortInstallations(std::vector<Installation>& installations,
                       const std::vector<ToolDefinition>& tools) {
  std::unordered_map<std::string, std::size_t> catalogPosition;
  for (std::size_t i = 0; i < tools.size(); ++i) catalogPosition.try_emplace(tools[i].id, i);
  auto positionOf = [&](const Installation& installation) {
    auto it = catalogPosition.find(installation.toolID);
    return it == catalogPosition.end() ? SIZE_MAX : it->second;
  };
  std::ranges::stable_sort(installations, [&](const Installation& a, const Installation& b) {
    const std::size_t ca = positionOf(a), cb = positionOf(b);
    if (ca != cb) return ca < cb;
    if (a.activeFor.empty() != b.activeFor.empty()) return !a.activeFor.empty();
    const int pa = positionOrMax(a.bestPathIndex()), pb = positionOrMax(b.bestPathIndex());
    if (pa != pb) return pa < pb;
    return a.resolvedPath < b.resolvedPath;
  });
}

// 10–11. The managers' packages, then the Go binaries listed by the active go (or the first
// one found).
std::vector<ManagedPackage> readPackages(const InventoryScanner& scanner,
                                         const std::vector<Installation>& installations,
                                         const std::shared_ptr<MetadataCache>& cache,
                                         std::stop_token stop) {
  const PackageReader reader{scanner.layout, cache};
  std::vector<ManagedPackage> packages = reader.read(installations);
  const Installation* go = nullptr;
  for (const auto& installation : installations) {
    if (installation.toolID != "go") continue;
    if (!installation.activeFor.empty()) {
      go = &installation;
      break;
    }
    if (!go) go = &installation;
  }
  if (go && scanner.runner) {
    const std::string goPath =
        go->visiblePaths.empty() ? go->resolvedPath : go->visiblePaths.front().path;
    for (auto& package : reader.goBinaries(goPath, *scanner.runner, stop)) {
      packages.push_back(std::move(package));
    }
  }
  return packages;
}

}  // namespace

InventorySnapshot InventoryScanner::scan(const EnvironmentContext& context, TimePoint now,
                                         std::stop_token stop) const {
  // One scan's memory of metadata files, shared by attribution and the package readers.
  auto cache = std::make_shared<MetadataCache>();
  std::vector<ScanIssue> issues;  // broken links first, then probe issues

  std::vector<Candidate> candidates =
      findCandidates(*this, searchDirectories(context, layout), cache, issues);
  const Winners winners = pickWinners(candidates);
  const auto groups = groupByFile(std::move(candidates));

  std::vector<Installation> installations;
  installations.reserve(groups.size() + 2);
  for (const auto& group : groups) {
    installations.push_back(installationOf(*this, group, winners, context));
  }
  // 6. nvm, reported from its folders.
  for (auto& nvm : nvmInstallations()) installations.push_back(std::move(nvm));

  probeVersions(*this, installations, issues, stop);
  sortInstallations(installations, tools);
  std::vector<ManagedPackage> packages = readPackages(*this, installations, cache, stop);

  // 12. The snapshot.
  InventorySnapshot snapshot;
  snapshot.capturedAt = now;
  snapshot.context = context;
  snapshot.machineArch = layout.machineArch;
  snapshot.installations = std::move(installations);
  snapshot.packages = std::move(packages);
  snapshot.issues = std::move(issues);
  snapshot.brewPrefixes = layout.presentBrewPrefixes();
  snapshot.isSandbox = layout.isSandbox;
  return snapshot;
}

}  // namespace benchloft
