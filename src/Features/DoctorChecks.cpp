// The doctor's rules over one snapshot: competing installations, architecture, version probes
// that failed, orphaned shims, broken links, PATH entries, and the app/terminal comparison.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "Core/Versioning.h"
#include "Features/Doctor.h"
#include "Inventory/MachineWording.h"
#include "Inventory/Scanner.h"
#include "Inventory/ToolCatalog.h"

namespace benchloft {

namespace {

namespace fs = std::filesystem;
using Severity = DoctorFinding::Severity;
using Category = DoctorFinding::Category;

// True when at least one of the installation's visible paths carries a PATH index. An installation
// reached only outside PATH counts as off PATH here, which keeps it out of the conflict count and
// the orphan-shim list.
bool isOnPath(const Installation& installation) {
  return std::ranges::any_of(installation.visiblePaths, [](const VisiblePath& visible) {
    return visible.pathIndex.has_value();
  });
}

// Purely lexical, with no filesystem access: "/usr/local/bin/node" gives "/usr/local/bin". Used to
// compare a link's directory with PATH entries and to name the directory of a competing
// installation.
std::string parentDirectory(std::string_view path) { return fs::path(path).parent_path().string(); }

// The separator goes only between items, so {"a", "b"} with ", " gives "a, b", one item comes back
// unchanged, and an empty vector gives "".
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += separator;
    text += parts[i];
  }
  return text;
}

// The snapshot's installations grouped by tool id, in snapshot order; looked up once per
// catalog tool instead of walking every installation for each.
std::unordered_map<std::string_view, std::vector<const Installation*>> byTool(
    const InventorySnapshot& snapshot) {
  // Keys are views into the snapshot's own toolID strings, so the map is only usable while that
  // snapshot lives. Every caller keeps the snapshot for the whole time it uses the map.
  std::unordered_map<std::string_view, std::vector<const Installation*>> groups;
  for (const auto& installation : snapshot.installations) {
    groups[installation.toolID].push_back(&installation);
  }
  return groups;
}

// Returns the first installation of the tool, in snapshot order, that some command name resolves
// to (non-empty activeFor). Returns nullptr when the tool has no installation or none of them is
// active.
const Installation* firstActive(
    const std::unordered_map<std::string_view, std::vector<const Installation*>>& groups,
    std::string_view toolID) {
  auto group = groups.find(toolID);
  if (group == groups.end()) return nullptr;
  for (const Installation* installation : group->second) {
    if (!installation->activeFor.empty()) return installation;
  }
  return nullptr;
}

}  // namespace

// MARK: Competing installations

std::vector<DoctorFinding> EnvironmentDoctor::runtimeConflicts(
    const InventorySnapshot& snapshot) const {
  std::vector<DoctorFinding> findings;
  // Walking the catalog rather than the groups puts findings in catalog order. Installations whose
  // tool id is not in the catalog never produce a conflict.
  const auto groups = byTool(snapshot);
  for (const ToolDefinition& tool : ToolCatalog::all()) {
    auto group = groups.find(tool.id);
    if (group == groups.end()) continue;

    // Only installations that PATH can actually reach compete. A tool with fewer than two such
    // installations has no conflict.
    std::vector<const Installation*> candidates;
    for (const Installation* installation : group->second) {
      if (isOnPath(*installation)) candidates.push_back(installation);
    }
    if (candidates.size() < 2) continue;
    // Stable: equal positions keep snapshot order; installations without one go last.
    std::ranges::stable_sort(candidates, [](const Installation* a, const Installation* b) {
      // Both have a position: the lower PATH index comes first. Only one has a position: it comes
      // first. Example: best indices 3, none, 1 sort to 1, 3, none.
      const auto pa = a->bestPathIndex();
      const auto pb = b->bestPathIndex();
      if (pa && pb) return *pa < *pb;
      return pa.has_value() && !pb.has_value();
    });

    // The winner is the first candidate some command actually resolves to. When none is active, it
    // falls back to the earliest one on PATH.
    const Installation* winner = candidates.front();
    for (const Installation* candidate : candidates) {
      if (!candidate->activeFor.empty()) {
        winner = candidate;
        break;
      }
    }
    // Comparing ids, not pointers, also leaves out any second entry that carries the winner's own
    // id.
    std::vector<const Installation*> shadowed;
    for (const Installation* candidate : candidates) {
      if (candidate->id != winner->id) shadowed.push_back(candidate);
    }
    if (shadowed.empty()) continue;  // one installation listed twice competes with nothing

    // Collects the distinct readable versions of all candidates, winner included. A missing
    // version or one Version::parse rejects is skipped, so it plays no part in the severity or the
    // version wording.
    std::vector<Version> versions;
    for (const Installation* candidate : candidates) {
      if (!candidate->version) continue;
      auto version = Version::parse(*candidate->version);
      if (!version) continue;
      if (std::ranges::find(versions, *version) == versions.end()) versions.push_back(*version);
    }
    std::ranges::sort(versions, [](const Version& a, const Version& b) { return a < b; });
    std::vector<int64_t> majors;
    for (const Version& version : versions) {
      // The major is the first version part, or 0 when there are none. Example: 18.19.0, 20.11.1
      // and 20.12.0 give majors 18 and 20, so severalMajors is true.
      const int64_t major = version.parts.empty() ? 0 : version.parts.front();
      if (std::ranges::find(majors, major) == majors.end()) majors.push_back(major);
    }
    const bool severalMajors = majors.size() >= 2;

    auto directoryOf = [this](const Installation* installation) {
      return installation->visiblePaths.empty()
                 ? std::string()
                 : abbreviated(parentDirectory(installation->visiblePaths.front().path));
    };

    std::vector<std::string> resolvedPaths;
    for (const Installation* candidate : candidates)
      resolvedPaths.push_back(candidate->resolvedPath);
    // Sorted resolved paths make the id independent of PATH order. Reordering PATH therefore
    // leaves the same finding id, and the comparison with the previous report sees it as still
    // present.
    std::ranges::sort(resolvedPaths);

    DoctorFinding finding;
    finding.id = "conflict|" + tool.id + "|" + joined(resolvedPaths, "|");
    // Only a runtime spanning at least two major versions is a warning. Same-major duplicates and
    // non-runtime tools stay informational.
    finding.severity =
        tool.kind == ToolKind::runtime && severalMajors ? Severity::warning : Severity::info;
    finding.category = Category::runtimeConflict;
    finding.title =
        std::to_string(candidates.size()) + " " + tool.name + " installations compete on PATH";

    const std::string command =
        winner->activeFor.empty() ? winner->executableName : winner->activeFor.front();
    finding.summary = "`" + command + "` resolves to " + tool.name + " " +
                      winner->version.value_or("unknown") + " from " + displayName(winner->owner) +
                      " because its directory comes first. " + std::to_string(shadowed.size()) +
                      " other installation(s) are shadowed";
    // Version detail is added only when the candidates together show at least two readable
    // versions. Otherwise the summary just ends with a period.
    if (versions.size() >= 2) {
      // The winner's version is named above; the list holds only what is shadowed, and says
      // so when some shadowed copies are the winner's version (or have none that reads).
      std::optional<Version> winning;
      // When the winner's version is missing or unreadable, `winning` stays empty. Every readable
      // shadowed version then counts as differing.
      if (winner->version) winning = Version::parse(*winner->version);
      std::vector<Version> others;
      std::size_t differing = 0;
      for (const Installation* other : shadowed) {
        if (!other->version) continue;
        auto version = Version::parse(*other->version);
        if (!version || (winning && *version == *winning)) continue;
        ++differing;
        if (std::ranges::find(others, *version) == others.end()) others.push_back(*version);
      }
      std::ranges::sort(others, [](const Version& a, const Version& b) { return a < b; });
      std::vector<std::string> shown;
      for (const Version& version : others) shown.push_back(version.description());
      // Example: the winner is 20.11.1 and the shadowed copies are 18.19.0 and 20.11.1. Then
      // differing is 1 of 2, and the text reads ", 1 of them with a different version (18.19.0)."
      // It reads "with different versions (…)" only when every shadowed copy has a readable,
      // different version.
      finding.summary += differing == shadowed.size()
                             ? " with different versions (" + joined(shown, ", ") + ")."
                             : ", " + std::to_string(differing) + " of them with a different " +
                                   "version (" + joined(shown, ", ") + ").";
    } else {
      finding.summary += ".";
    }

    // Evidence order is the winner, then the shadowed copies in PATH order, then the context line.
    finding.evidence.push_back("Resolves: " + describe(*winner));
    for (const Installation* other : shadowed)
      finding.evidence.push_back("Shadowed: " + describe(*other));
    finding.evidence.push_back("Context: " + snapshot.context.label + " (" +
                               std::to_string(snapshot.context.pathEntries.size()) +
                               " PATH entries).");

    // Never empty here, because of the earlier continue. The front is the shadowed copy nearest to
    // the winner in PATH order, so the effect text describes the smallest reorder.
    const Installation* firstShadowed = shadowed.front();
    finding.effectOfChange =
        "If " + directoryOf(firstShadowed) + " came before " + directoryOf(winner) + " in PATH, `" +
        firstShadowed->executableName + "` would resolve to " + tool.name + " " +
        firstShadowed->version.value_or("unknown") + " (" + displayName(firstShadowed->owner) +
        ") in every shell that uses that PATH. Tools installed alongside the "
        "current winner (for example its global packages) would be shadowed "
        "too.";
    finding.suggestion =
        severalMajors
            ? "Decide which " + tool.name +
                  " should be the default, then keep only that directory early in PATH. For "
                  "per-project needs, select the version in the project instead of reordering "
                  "PATH."
            : "No action is required if the first match is the one you expect.";
    // Lists every candidate, winner included, in the sorted PATH order.
    for (const Installation* candidate : candidates)
      finding.installationIDs.push_back(candidate->id);
    findings.push_back(std::move(finding));
  }
  return findings;
}

// MARK: Architecture

std::vector<DoctorFinding> EnvironmentDoctor::architecture(
    const InventorySnapshot& snapshot) const {
  std::vector<DoctorFinding> findings;
  // Only an arm64 machine has Intel-only binaries to worry about. The layout spells the
  // machine the Mac's way (Linux's aarch64 is arm64), so an x86_64 machine never gets here.
  if (snapshot.machineArch != "arm64") return findings;

  // The error_code overload keeps a permission or I/O failure from throwing. Any such error is
  // treated as Rosetta being absent.
  std::error_code error;
  const bool rosetta = fs::exists(rosettaRuntimePath, error) && !error;

  for (const auto& installation : snapshot.installations) {
    // Skips installations whose architecture list is unknown (empty) or includes arm64, as
    // universal binaries do. Only binaries lacking arm64 entirely are reported.
    if (installation.architectures.empty() ||
        std::ranges::find(installation.architectures, "arm64") != installation.architectures.end())
      continue;
    // Translation through Rosetta is a Mach-O matter: an ELF program of another machine on an
    // arm64 Linux is no "Intel-only binary on Apple Silicon", and nothing here knows whether the
    // system runs it through an emulator, so it gets no finding rather than a wrong one.
    if (installation.binaryKind == "ELF") continue;
    // Active means some command resolves to this binary. That is the case where its failure to run
    // breaks a command the user types.
    const bool active = !installation.activeFor.empty();
    const std::string architectures = joined(installation.architectures, ", ");
    DoctorFinding finding;
    finding.id = "arch|" + installation.id;
    // A problem only when the binary is active and cannot run at all for lack of Rosetta. An
    // inactive copy, or one Rosetta can translate, is a warning.
    finding.severity = active && !rosetta ? Severity::problem : Severity::warning;
    finding.category = Category::architecture;
    finding.title = installation.toolName + " is an Intel-only binary on Apple Silicon";
    finding.summary =
        abbreviated(installation.resolvedPath) + " contains only " + architectures + ". " +
        (rosetta ? "It runs through Rosetta, slower and unable to load arm64 libraries."
                 : "Rosetta is not installed, so it cannot run.");
    finding.evidence = {
        "Mach-O architectures: " + architectures + ".",
        "This " + MachineWording::forLayout(layout).noun + ": arm64.",
        rosetta ? "Rosetta runtime found." : "Rosetta runtime not found.",
        active ? "It is the first match on PATH." : "It is not the first match on PATH.",
    };
    finding.effectOfChange =
        "Replacing it with an arm64 build removes the translation layer. Native extensions built "
        "against the Intel binary would need rebuilding.";
    finding.suggestion =
        "Install the arm64 build from the tool's own source, then remove the Intel copy.";
    finding.installationIDs = {installation.id};
    findings.push_back(std::move(finding));
  }

  // Checked on every arm64 snapshot, whether or not any Intel-only binary was found. Its fixed id
  // means at most one such finding, however many prefixes are listed.
  if (snapshot.brewPrefixes.size() >= 2) {
    DoctorFinding finding;
    finding.id = "arch|two-brew-prefixes";
    finding.severity = Severity::warning;
    finding.category = Category::architecture;
    finding.title = "Two Homebrew prefixes are installed";
    finding.summary = "Homebrew is installed in " + joined(snapshot.brewPrefixes, " and ") +
                      ". On Apple Silicon, /opt/homebrew is the native prefix and /usr/local the "
                      "Intel one. Each keeps its own formulae, so the same tool can exist twice "
                      "with different architectures.";
    // One evidence line for each prefix, in snapshot order.
    for (const auto& prefix : snapshot.brewPrefixes) {
      finding.evidence.push_back("brew executable at " + prefix + "/bin/brew.");
    }
    finding.effectOfChange =
        "Whichever prefix's bin directory comes first in PATH decides which copy of each formula "
        "runs.";
    finding.suggestion =
        "Keep the Intel prefix only if you need Intel-only formulae, and make sure its bin "
        "directory comes after the native one in PATH.";
    findings.push_back(std::move(finding));
  }
  return findings;
}

// MARK: Failed version probes

std::vector<DoctorFinding> EnvironmentDoctor::notRunning(const InventorySnapshot& snapshot) const {
  std::vector<DoctorFinding> findings;
  // Path to the first installation, in snapshot order, reached through it or resolved to it.
  std::unordered_map<std::string_view, std::size_t> byPath;
  // Returns early so the path map is never built when no probe failed.
  bool anyFailed = false;
  for (const auto& issue : snapshot.issues) anyFailed |= issue.kind == ScanIssue::Kind::probeFailed;
  if (!anyFailed) return findings;
  for (std::size_t i = 0; i < snapshot.installations.size(); ++i) {
    const auto& installation = snapshot.installations[i];
    // try_emplace keeps the first mapping. A path shared by several installations, as a visible
    // path or a resolved path, points at the earliest one in snapshot order.
    for (const auto& visible : installation.visiblePaths) byPath.try_emplace(visible.path, i);
    byPath.try_emplace(installation.resolvedPath, i);
  }

  for (const auto& issue : snapshot.issues) {
    if (issue.kind != ScanIssue::Kind::probeFailed) continue;
    // A failed probe whose path matches no installation yields no finding.
    auto match = byPath.find(issue.path);
    if (match == byPath.end()) continue;
    const Installation& installation = snapshot.installations[match->second];
    const bool active = !installation.activeFor.empty();
    const std::string owner = displayName(installation.owner);

    DoctorFinding finding;
    finding.id = "norun|" + installation.id;
    // A failure in the binary a command resolves to is a problem. A failure in a shadowed copy
    // only matters when that copy is called by full path, so it is a warning.
    finding.severity = active ? Severity::problem : Severity::warning;
    finding.category = Category::notRunning;
    finding.title = installation.toolName + " is present but did not report a version";
    finding.summary = issue.message;
    finding.evidence = {
        "Executable: " + abbreviated(issue.path) + ".",
        "Owner: " + owner + ".",
        "A missing library after an upgrade or an interpreter that is no longer on PATH are the "
        "usual causes.",
    };
    finding.effectOfChange =
        active ? "Fixing or removing it restores the command; removing it lets the next match on "
                 "PATH resolve."
               : "It is not the first match, so it only matters when called by full path.";
    finding.suggestion =
        "Reinstall it through " +
        (installation.owner == OwnerKind::unknown ? std::string("its original installer") : owner) +
        ".";
    finding.installationIDs = {installation.id};
    findings.push_back(std::move(finding));
  }
  return findings;
}

// MARK: Orphaned shims

std::vector<DoctorFinding> EnvironmentDoctor::orphanShims(const InventorySnapshot& snapshot) const {
  struct Row {
    OwnerKind owner;
    const char* toolID;
  };
  // Each row pairs the owner kind that marks a shim with the tool id of the manager those shims
  // forward to.
  static const Row kRows[] = {{OwnerKind::mise, "mise"}, {OwnerKind::pyenv, "pyenv"}};

  std::vector<DoctorFinding> findings;
  for (const Row& row : kRows) {
    std::vector<const Installation*> shims;
    bool managerFound = false;
    // A single pass does two things. It notes whether the manager appears anywhere in the
    // snapshot, on PATH or not. It also gathers that owner's per-directory installations that PATH
    // can reach.
    for (const auto& installation : snapshot.installations) {
      if (installation.toolID == row.toolID) managerFound = true;
      if (installation.owner == row.owner && installation.scope == InstallScope::perDirectory &&
          isOnPath(installation))
        shims.push_back(&installation);
    }
    // Reported only when reachable shims exist and no installation of the manager itself was
    // found. The id depends only on the manager, so each row yields at most one finding.
    if (shims.empty() || managerFound) continue;

    const std::string owner = displayName(row.owner);
    DoctorFinding finding;
    finding.id = std::string("shim|orphan|") + row.toolID;
    finding.severity = Severity::problem;
    // Filed with broken links because, like a dangling link, a shim without its manager leaves a
    // command that cannot reach a real program.
    finding.category = Category::brokenLink;
    finding.title = owner + " shims are on PATH but " + owner + " was not found";
    std::vector<std::string> names;
    for (const Installation* shim : shims) names.push_back(shim->executableName);
    finding.summary = "The shims forward to " + owner + ". Without it, " + joined(names, ", ") +
                      " fail or fall through unpredictably.";
    for (const Installation* shim : shims) {
      finding.evidence.push_back("Shim: " + abbreviated(shim->resolvedPath));
      finding.installationIDs.push_back(shim->id);
    }
    finding.evidence.push_back(std::string("No ") + row.toolID +
                               " executable in the searched locations.");
    finding.effectOfChange =
        "Removing the shims directory from PATH lets the next real installation resolve.";
    finding.suggestion = "Reinstall " + owner + " or remove its shims directory from PATH.";
    findings.push_back(std::move(finding));
  }
  return findings;
}

// MARK: Broken links

std::vector<DoctorFinding> EnvironmentDoctor::brokenLinks(const InventorySnapshot& snapshot) const {
  std::vector<DoctorFinding> findings;
  std::unordered_set<std::string> pathDirectories;
  for (const auto& entry : snapshot.context.pathEntries) {
    // PATH entries are normalized the scanner's way, so that a link's parent directory can be
    // matched against them by plain string equality.
    pathDirectories.insert(InventoryScanner::normalizeDirectory(entry));
  }
  for (const auto& issue : snapshot.issues) {
    if (issue.kind != ScanIssue::Kind::brokenLink) continue;
    // The link's directory being on the observed PATH decides the severity. Such a link sits in
    // the lookup path and can make a command fail, while one elsewhere only earns a warning.
    const bool onPath = pathDirectories.contains(parentDirectory(issue.path));
    DoctorFinding finding;
    // The id keeps the raw path. Abbreviating with "~" is for display only.
    finding.id = "broken|" + issue.path;
    finding.severity = onPath ? Severity::problem : Severity::warning;
    finding.category = Category::brokenLink;
    finding.title = "Broken link: " + abbreviated(issue.path);
    finding.summary = issue.message;
    finding.evidence = {
        "The link exists but its target does not.",
        onPath ? "Its directory is on the observed PATH."
               : "Its directory is not on the observed PATH.",
    };
    finding.effectOfChange =
        onPath ? "Removing the link lets the next match on PATH resolve instead of failing with "
                 "“no such file”."
               : "Removing the link has no effect on what resolves today.";
    finding.suggestion = "Reinstall the tool the link belonged to, or remove the stale link.";
    findings.push_back(std::move(finding));
  }
  return findings;
}

// MARK: PATH entries

std::vector<DoctorFinding> EnvironmentDoctor::pathHygiene(const InventorySnapshot& snapshot) const {
  // Each of the four lists becomes at most one finding, in the order relative, writable, missing,
  // repeated.
  std::vector<std::string> relative, writable, missing, repeated;
  std::unordered_map<std::string, std::size_t> firstPosition;
  const auto& entries = snapshot.context.pathEntries;
  for (std::size_t p = 0; p < entries.size(); ++p) {
    const std::string n = InventoryScanner::normalizeDirectory(entries[p]);
    // The relative test runs on the normalized form, but the raw entry is kept for display. A
    // relative entry skips the duplicate and existence checks entirely.
    if (!n.starts_with("/")) {
      relative.push_back(entries[p]);
      continue;
    }
    const std::string shown = abbreviated(n);
    // Records where each normalized directory first appears. A repeat is reported against that
    // first position in 1-based numbering. Example: the same directory at indices 1 and 4 reads
    // "(entries 2 and 5)".
    auto [earlier, first] = firstPosition.try_emplace(n, p);
    if (!first) {
      repeated.push_back(shown + " (entries " + std::to_string(earlier->second + 1) + " and " +
                         std::to_string(p + 1) + ")");
    }
    // The directory's own mode, through any link: a link's mode says nothing (on Linux it is
    // always rwxrwxrwx), and a linked /bin must not read as writable by everyone.
    struct stat status {};
    // stat follows links. A directory that cannot be stat'ed, or a path that is not a directory,
    // counts as missing.
    if (::stat(n.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
      missing.push_back(shown);
    } else if ((status.st_mode & S_IWOTH) != 0 && (status.st_mode & S_ISVTX) == 0) {
      writable.push_back(shown);
    }
  }

  std::vector<DoctorFinding> findings;
  // Every PATH finding shares the pathHygiene category and carries no installation ids.
  auto add = [&findings](std::string id, Severity severity, std::string title,
                         std::vector<std::string> evidence, std::string summary, std::string effect,
                         std::string suggestion) {
    DoctorFinding finding;
    finding.id = std::move(id);
    finding.severity = severity;
    finding.category = Category::pathHygiene;
    finding.title = std::move(title);
    finding.summary = std::move(summary);
    finding.evidence = std::move(evidence);
    finding.effectOfChange = std::move(effect);
    finding.suggestion = std::move(suggestion);
    findings.push_back(std::move(finding));
  };
  auto lines = [](const std::vector<std::string>& items, std::string_view before,
                  std::string_view after) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(std::string(before) + item + std::string(after));
    return out;
  };

  if (!relative.empty()) {
    // Each id joins the offending items. Any change to the set of entries therefore produces a new
    // id, and the comparison with the previous report shows the old finding as resolved.
    add("path|relative|" + joined(relative, "|"), Severity::warning,
        "PATH contains relative entries", lines(relative, "Entry: “", "”"),
        "Relative entries resolve against the current directory, so any folder you `cd` into can "
        "supply executables.",
        "Removing them makes resolution the same in every directory.",
        "Remove the relative entries from your shell profile.");
  }
  if (!writable.empty()) {
    add("path|writable|" + joined(writable, "|"), Severity::warning,
        "PATH contains directories any user can write to", lines(writable, "World-writable: ", ""),
        "Another account or process could place an executable there that shadows a real tool.",
        "Tightening permissions or removing the entry prevents hijacked lookups.",
        "Restrict the directory with `chmod o-w` or take it out of PATH.");
  }
  if (!missing.empty()) {
    add("path|missing|" + joined(missing, "|"), Severity::info,
        std::to_string(missing.size()) + " PATH entr" +
            (missing.size() == 1 ? "y does" : "ies do") + " not exist",
        lines(missing, "Missing: ", ""),
        "They are skipped during lookup. They usually remain from a tool that was removed.",
        "Removing them changes nothing about what resolves; it only shortens PATH.",
        "Delete the matching lines from your shell profile when convenient.");
  }
  if (!repeated.empty()) {
    add("path|duplicate|" + joined(repeated, "|"), Severity::info,
        "PATH lists " + std::to_string(repeated.size()) + " director" +
            (repeated.size() == 1 ? "y" : "ies") + " more than once",
        lines(repeated, "Repeated: ", ""),
        "Only the first occurrence matters. Duplicates often mean a profile is sourced twice.",
        "Removing the later occurrence changes nothing about resolution.",
        "Check for the same export in more than one profile file.");
  }
  return findings;
}

// MARK: App and terminal

std::vector<DoctorFinding> EnvironmentDoctor::contextDifferences(
    const InventorySnapshot& app, const InventorySnapshot& terminal) const {
  std::vector<DoctorFinding> findings;
  const auto appGroups = byTool(app);
  const auto terminalGroups = byTool(terminal);
  // An absent side reads "nothing", so the summary can say a tool resolves in one context and not
  // in the other.
  auto describeIn = [this](const Installation* installation) {
    if (installation == nullptr) return std::string("nothing");
    return installation->version.value_or("unknown") + " at " +
           abbreviated(installation->resolvedPath) + " (" + displayName(installation->owner) + ")";
  };

  // Where apps are started from: Finder on a Mac, the desktop anywhere else.
  const std::string launcher = MachineWording::forLayout(layout).isMac() ? "Finder" : "the desktop";

  for (const ToolDefinition& tool : ToolCatalog::all()) {
    // Compares what a command actually resolves to in each context: the first active installation
    // of the tool on each side.
    const Installation* a = firstActive(appGroups, tool.id);
    const Installation* t = firstActive(terminalGroups, tool.id);
    const std::string* pathA = a ? &a->resolvedPath : nullptr;
    const std::string* pathT = t ? &t->resolvedPath : nullptr;
    // No finding when neither side resolves the tool, or when both resolve to the same file.
    // Resolving on one side only is a difference.
    if ((pathA == nullptr && pathT == nullptr) || (pathA && pathT && *pathA == *pathT)) continue;

    DoctorFinding finding;
    // "-" marks the side that resolves nothing, so a tool missing in apps and one missing in the
    // terminal get distinct ids.
    finding.id = "context|" + tool.id + "|" + (pathA ? *pathA : "-") + "|" + (pathT ? *pathT : "-");
    // Runtime mismatches are warnings. Other tools are informational.
    finding.severity = tool.kind == ToolKind::runtime ? Severity::warning : Severity::info;
    finding.category = Category::contextDifference;
    finding.title = tool.name + " differs between your terminal and apps";
    finding.summary = "Your terminal resolves " + describeIn(t) + "; apps launched from " +
                      launcher + " resolve " + describeIn(a) + ".";
    finding.evidence = {
        "Terminal PATH captured " + doctorCaptureTime(terminal.context.capturedAt) + " (" +
            std::to_string(terminal.context.pathEntries.size()) + " entries).",
        "App PATH has " + std::to_string(app.context.pathEntries.size()) + " entries.",
        "Terminal: " + describeIn(t) + ".",
        "App: " + describeIn(a) + ".",
    };
    finding.effectOfChange =
        "Editors, GUI git clients and build tools started from " + launcher +
        " use the app result; "
        "commands you type use the terminal result. Aligning them removes “works in terminal, "
        "fails in the editor” differences.";
    finding.suggestion =
        "Launch the affected app from the terminal, or configure its tool path explicitly.";
    // Ids are listed app first, then terminal. A side that resolves nothing contributes none.
    if (a) finding.installationIDs.push_back(a->id);
    if (t) finding.installationIDs.push_back(t->id);
    findings.push_back(std::move(finding));
  }
  return findings;
}

}  // namespace benchloft
