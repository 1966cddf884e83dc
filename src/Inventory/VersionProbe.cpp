/*
 * Decides whether an installation's executable may be run, runs its version command, turns the
 * outcome into a ProbeResult, and writes the sentence about where a copy stands on PATH. probe
 * calls mayProbe first, and a refusal is turned into a result by refusedProbe. Otherwise
 * probeCommand builds the command, the runner runs it unless a stop was requested, and probeResult
 * reads the version through readVersion.
 */
#include "Inventory/VersionProbe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "Core/Paths.h"
#include "Core/Redactor.h"
#include "Core/Text.h"
#include "Core/Versioning.h"
#include "Inventory/Scanner.h"

namespace benchloft {

namespace VersionProbe {

std::optional<std::string> readVersion(const CommandResult& result) {
  // The line feed keeps the last stdout line apart from the first stderr line. Example: empty
  // stdout and a stderr of "tool 1.2.3" give "\ntool 1.2.3", so the empty line is tried first and
  // then the stderr line.
  const std::string text = result.stdoutText + "\n" + result.stderrText;
  std::string_view rest = text;
  while (true) {
    auto lineEnd = rest.find('\n');
    std::string_view line = rest.substr(0, lineEnd);
    if (auto version = Version::parse(line)) return version->description();
    // The final line has no line feed, so once it is tried the loop ends with nothing.
    if (lineEnd == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(lineEnd + 1);
  }
}

}  // namespace VersionProbe

namespace {

ProbeDecision refuse(std::string_view reason) { return ProbeDecision{false, std::string(reason)}; }

}  // namespace

// The first rule that applies decides. Shims, installer stubs, unreadable attributes and
// world-writable files are refused before an identified owner lets the probe run. An unidentified
// file also needs the setting turned on, a PATH entry, and an owner that is root or this process's
// effective user.
ProbeDecision InventoryScanner::mayProbe(const Installation& installation) const {
  using namespace VersionProbe;
  if (installation.scope == InstallScope::perDirectory) return refuse(shimReason);
  if (layout.hasDeveloperToolStubs && installation.owner == OwnerKind::xcodeTools &&
      installation.resolvedPath.starts_with("/usr/bin/") && !layout.developerToolsInstalled) {
    return refuse(installerStubReason);
  }
  struct stat attributes {};
  // lstat reads the entry at resolvedPath itself without following a final link, and its mode and
  // owner feed the rules below.
  if (::lstat(installation.resolvedPath.c_str(), &attributes) != 0) {
    return refuse(unreadableReason);
  }
  // This is checked before the owner rule, so even a known tool is not run when any user could
  // have rewritten it.
  if ((attributes.st_mode & S_IWOTH) != 0) return refuse(worldWritableReason);
  if (installation.owner != OwnerKind::unknown) return ProbeDecision{true, {}};
  if (!probeUnidentified) return refuse(settingOffReason);
  const bool onPath =
      std::ranges::any_of(installation.visiblePaths,
                          [](const VisiblePath& visible) { return visible.pathIndex.has_value(); });
  if (!onPath) return refuse(outsidePathReason);
  if (attributes.st_uid == 0 || attributes.st_uid == ::geteuid()) return ProbeDecision{true, {}};
  return refuse(foreignOwnerReason);
}

Command InventoryScanner::probeCommand(const Installation& installation) const {
  std::vector<std::string> arguments{"--version"};
  if (auto tool = std::ranges::find(tools, installation.toolID, &ToolDefinition::id);
      tool != tools.end()) {
    arguments = tool->versionArguments;
  }
  Command command;
  // Started the way a shell would reach it: through the first visible path.
  command.executable = installation.visiblePaths.empty() ? installation.resolvedPath
                                                         : installation.visiblePaths.front().path;
  command.arguments = std::move(arguments);
  command.timeout = probeTimeout;
  command.maxOutputBytes = VersionProbe::maxOutputBytes;
  return command;
}

ProbeResult InventoryScanner::probe(const Installation& installation, std::size_t index,
                                    std::stop_token stop) const {
  ProbeDecision decision = mayProbe(installation);
  if (!decision.allowed) return refusedProbe(installation, index, decision);
  const Command command = probeCommand(installation);
  CommandResult outcome;
  // With no runner, the probe counts as a launch failure and records a probeFailed issue.
  if (!runner) {
    outcome = CommandResult::launchFailed("No command runner is available");
  } else if (stop.stop_requested()) {
    // A cancelled scan starts no further programs (probes may still be queued for a slot).
    outcome.outcome = CommandResult::Cancelled{};
  } else {
    outcome = runner->run(command, stop);
  }
  return probeResult(installation, index, command, outcome);
}

ProbeResult InventoryScanner::refusedProbe(const Installation& installation, std::size_t index,
                                           const ProbeDecision& decision) const {
  ProbeResult result;
  result.index = index;
  result.versionEvidence = decision.reason;
  // Shims are expected not to be run; that is not worth an issue.
  if (installation.scope != InstallScope::perDirectory) {
    result.issue = ScanIssue{ScanIssue::Kind::probeSkipped, installation.resolvedPath,
                             decision.reason, installation.toolID};
  }
  return result;
}

ProbeResult InventoryScanner::probeResult(const Installation& installation, std::size_t index,
                                          const Command& command,
                                          const CommandResult& outcome) const {
  ProbeResult result;
  result.index = index;
  std::optional<std::string> version;
  // Only a succeeded run is read, so a version printed before a failure is not reported.
  if (outcome.succeeded()) version = VersionProbe::readVersion(outcome);
  if (version) {
    result.version = std::move(version);
    result.versionEvidence =
        "Reported by `" + installation.executableName + " " + join(command.arguments, " ") + "`.";
    return result;
  }

  // The summary may quote the program's last error line: secrets there are masked like
  // everywhere else. Output cut at the cap without a version line is not "Succeeded".
  std::string summary =
      outcome.succeeded() && outcome.truncated
          ? "No version in the first " + std::to_string(command.maxOutputBytes) + " bytes of output"
          : Redactor::redact(outcome.failureSummary(), layout.home);
  std::string message = "Could not read a version from " + layout.abbreviate(command.executable) +
                        ": " + summary + ".";
  result.versionEvidence = message;
  // A cancelled scan is simply incomplete: its unanswered probes are not failures.
  if (!std::holds_alternative<CommandResult::Cancelled>(outcome.outcome)) {
    result.issue = ScanIssue{ScanIssue::Kind::probeFailed, command.executable, std::move(message),
                             installation.toolID};
  }
  return result;
}

std::string InventoryScanner::precedence(const std::vector<Candidate>& group,
                                         const Winners& winners,
                                         const EnvironmentContext& context) const {
  const Candidate* best = nullptr;
  for (const auto& candidate : group) {
    if (!candidate.visible.pathIndex) continue;
    // The copy with the lowest PATH index speaks for the group, and copies outside PATH are
    // skipped.
    if (!best || *candidate.visible.pathIndex < *best->visible.pathIndex) best = &candidate;
  }
  if (!best) {
    return "Not on the observed PATH. It only runs when called by its full path or after a "
           "manager activates it.";
  }

  // Indices are zero-based but shown counting from one: index 0 of 12 entries reads "PATH entry 1
  // of 12".
  const std::string position = "PATH entry " + std::to_string(*best->visible.pathIndex + 1) +
                               " of " + std::to_string(context.pathEntries.size()) + " (" +
                               layout.abbreviate(parentFolder(best->visible.path)) + ")";

  if (auto it = winners.find(best->executable); it != winners.end()) {
    const Candidate& winner = it->second;
    // The same visible path means this copy is itself the winner, and a winner without a PATH
    // index is not reported as shadowing.
    if (winner.visible.path != best->visible.path && winner.visible.pathIndex) {
      return "Shadowed: `" + best->executable + "` resolves to " +
             layout.abbreviate(winner.visible.path) + " because " +
             layout.abbreviate(parentFolder(winner.visible.path)) + " is PATH entry " +
             std::to_string(*winner.visible.pathIndex + 1) + ", ahead of " + position + ".";
    }
  }
  return "First match for `" + best->executable + "`: " + position +
         ". PATH is searched in order and the first match wins.";
}

}  // namespace benchloft
