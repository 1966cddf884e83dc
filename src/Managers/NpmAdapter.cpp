/*
 * Plans and checks global npm installs inside one Node prefix, always running that prefix's own
 * bin/npm or bin/node. Command builders return argument vectors with output capped at kNpmCap, and
 * the parsers turn their results into a name-to-version map or a single version, accepting npm's
 * exit status 1 from outdated. Installed versions are read from disk through PackageReader over
 * the layout, which is what both the fingerprint and the verifier compare against. planInstall
 * checks the name and an exact version before anything else, then sorts the change into install,
 * update, downgrade and major change.
 */
#include "Managers/NpmAdapter.h"

#include <sys/stat.h>
#include <unistd.h>

#include "Core/Files.h"
#include "Core/Regex.h"
#include "Core/Versioning.h"
#include "Inventory/PackageReader.h"

namespace benchloft {

namespace {

// Output cap in bytes for every npm and node command built here.
constexpr int64_t kNpmCap = 256'000;

std::string npmPath(std::string_view prefix) { return std::string(prefix) + "/bin/npm"; }
std::string nodePath(std::string_view prefix) { return std::string(prefix) + "/bin/node"; }

Command npmCommand(std::string executable, std::vector<std::string> arguments, double timeout) {
  Command command;
  command.executable = std::move(executable);
  command.arguments = std::move(arguments);
  command.timeout = timeout;
  command.maxOutputBytes = kNpmCap;
  return command;
}

// A whole-text match; "$" alone would also accept one trailing line feed.
bool matchesWhole(const Regex& pattern, std::string_view text) {
  return text.find('\n') == std::string_view::npos && pattern.matches(text);
}

}  // namespace

// ---- Commands ------------------------------------------------------------------------------

Command NpmAdapter::outdatedCommand(std::string_view prefix) {
  // 60 s: outdated asks the registry about every global package at once.
  return npmCommand(npmPath(prefix), {"outdated", "-g", "--json"}, 60);
}

Command NpmAdapter::newestReleaseCommand(std::string_view prefix, std::string_view name) {
  // Asks for two fields of the latest release; parseNewestRelease then reads "engines.node" as a
  // literal key of the JSON object.
  return npmCommand(npmPath(prefix),
                    {"view", std::string(name) + "@latest", "version", "engines.node", "--json"},
                    30);
}

Command NpmAdapter::nodeVersionCommand(std::string_view prefix) {
  return npmCommand(nodePath(prefix), {"--version"}, 10);
}

Command NpmAdapter::installCommand(std::string_view prefix, std::string_view name,
                                   std::string_view version) {
  // 900 s leaves room for npm to download the package and its dependencies.
  return npmCommand(npmPath(prefix),
                    {"install", "-g", std::string(name) + "@" + std::string(version)}, 900);
}

// ---- Validation ----------------------------------------------------------------------------

bool NpmAdapter::isValidName(std::string_view name) {
  // Lower-case names with an optional scope: "@scope/pkg-a" and "typescript" pass, "TypeScript"
  // and "../x" fail.
  static const Regex pattern("^(@[a-z0-9][a-z0-9._-]*/)?[a-z0-9][a-z0-9._-]{0,200}$");
  return matchesWhole(pattern, name);
}

bool NpmAdapter::isValidVersion(std::string_view version) {
  static const Regex pattern("^[0-9][0-9A-Za-z.+-]*$");
  // Both checks must hold: "1.2.3" passes, while "^1.2.3", "latest" and "1.x" fail the pattern or
  // Version::parse.
  return matchesWhole(pattern, version) && Version::parse(version).has_value();
}

// ---- Parsers -------------------------------------------------------------------------------

std::expected<std::map<std::string, std::string>, CheckFailure> NpmAdapter::parseOutdated(
    const CommandResult& result) {
  // Every refusal below gives this same failure, with the command's own summary appended.
  auto failure = [&] {
    return std::unexpected(
        CheckFailure{"npm could not reach the registry: " + result.failureSummary()});
  };
  // npm exits with 1 when something is outdated.
  auto status = result.exitStatus();
  // A missing exit status, or any status other than 0 or 1, means the check itself failed.
  if (!status || (*status != 0 && *status != 1)) return failure();
  auto json = parseJson(result.stdoutText);
  // An "error" key means npm reported a failure inside its JSON, so the output is not a listing.
  if (!json || !json->is_object() || json->contains("error")) return failure();
  std::map<std::string, std::string> out;
  for (const auto& [name, value] : json->items()) {
    // Entries that are not objects, or lack a string "latest", are skipped rather than failing the
    // whole listing; the latest text is not checked as a version here.
    if (!value.is_object()) continue;
    auto latest = value.find("latest");
    if (latest == value.end() || !latest->is_string()) continue;
    out[name] = latest->get<std::string>();
  }
  return out;
}

std::optional<NpmRelease> NpmAdapter::parseNewestRelease(const CommandResult& result) {
  if (!result.succeeded()) return std::nullopt;
  auto json = parseJson(result.stdoutText);
  if (!json || !json->is_object()) return std::nullopt;
  auto version = json->find("version");
  if (version == json->end() || !version->is_string()) return std::nullopt;
  auto text = version->get<std::string>();
  // A "version" that does not parse as a Version is treated as no release.
  if (!Version::parse(text)) return std::nullopt;
  NpmRelease release{text, std::nullopt};
  if (auto node = json->find("engines.node"); node != json->end() && node->is_string()) {
    release.node = node->get<std::string>();
  }
  return release;
}

std::optional<std::string> NpmAdapter::parseNodeVersion(const CommandResult& result) {
  if (!result.succeeded()) return std::nullopt;
  // The returned text is Version's own description, not npm's raw output.
  auto version = Version::parse(result.stdoutText);
  if (!version) return std::nullopt;
  return version->description();
}

// ---- Reading -------------------------------------------------------------------------------

std::optional<std::string> NpmAdapter::installedVersion(std::string_view prefix,
                                                        std::string_view name) const {
  // The first package with exactly this name wins; none means it is not installed at this prefix.
  for (const auto& package : PackageReader{layout, nullptr}.npmGlobals(prefix)) {
    if (package.name == name) return package.version;
  }
  return std::nullopt;
}

std::expected<std::map<std::string, std::string>, CheckFailure> NpmAdapter::outdated(
    std::string_view prefix, std::stop_token stop) const {
  // Checking first gives a clear message instead of a command that cannot start.
  if (!isExecutableFile(npmPath(prefix))) {
    return std::unexpected(CheckFailure{"No npm executable in " + std::string(prefix) + "/bin."});
  }
  return parseOutdated(runner->run(outdatedCommand(prefix), stop));
}

std::optional<NpmRelease> NpmAdapter::newestRelease(std::string_view prefix, std::string_view name,
                                                    std::stop_token stop) const {
  // An invalid name is never passed to npm; it reads as no release without running anything.
  if (!isValidName(name)) return std::nullopt;
  return parseNewestRelease(runner->run(newestReleaseCommand(prefix, name), stop));
}

std::optional<std::string> NpmAdapter::nodeVersion(std::string_view prefix,
                                                   std::stop_token stop) const {
  // No node at the prefix means no version, without running a command.
  if (!isExecutableFile(nodePath(prefix))) return std::nullopt;
  return parseNodeVersion(runner->run(nodeVersionCommand(prefix), stop));
}

// ---- Plan ----------------------------------------------------------------------------------

std::expected<OperationPlan, CheckFailure> NpmAdapter::planInstall(
    std::string_view prefix, std::string_view name, std::string_view version,
    const std::optional<std::string>& installed) const {
  const std::string P(prefix), N(name), V(version);
  // The version is joined to the name as "name@version": anything but an exact version (a
  // range, a tag, a URL, a git, file or tarball source) would let npm fetch something else.
  if (!isValidName(N) || !isValidVersion(V)) {
    return std::unexpected(
        CheckFailure{"\u201c" + N + "@" + V + "\u201d is not a valid npm package reference."});
  }
  if (!isExecutableFile(npmPath(P))) {
    return std::unexpected(CheckFailure{"No npm executable in " + P + "/bin."});
  }

  OperationPlan plan;
  plan.createdAt = clock->now();
  plan.subject = PlanSubject{std::string(managerID), N, P, V, {}};

  bool downgrade = false;
  bool major = false;
  // With no installed version this is a fresh install; otherwise an upgrade, even when the version
  // goes down.
  if (!installed) {
    plan.kind = OperationPlan::Kind::install;
    plan.title = "Install " + N + "@" + V;
  } else {
    plan.kind = OperationPlan::Kind::upgrade;
    auto from = Version::parse(*installed);
    auto to = Version::parse(V);
    // When either side does not parse, neither flag is set: the plan is titled "Update" and
    // carries no warnings.
    if (from && to) {
      major = from->isMajorChange(*to);
      // With 2.1.0 installed and 1.9.0 asked for, to < from, so the title reads "Downgrade" and a
      // warning is added below.
      downgrade = *to < *from;
    }
    plan.title = (downgrade ? "Downgrade " : "Update ") + N + " to " + V;
  }

  const std::string shown = layout.abbreviate(P);
  plan.scope = "Global packages of the Node at " + shown;
  plan.steps.push_back(PlanStep::command(installCommand(P, N, V),
                                         "Runs with the npm that belongs to this Node prefix."));
  plan.effects = {
      "Installs " + N + "@" + V + " into " + shown + "/lib/node_modules.",
      "Only shells that use this Node prefix see the change. Other Node versions keep their own "
      "global packages.",
      "npm resolves the package's dependencies when it runs.",
  };
  // A downgrade and a major change can both apply, giving two warnings.
  if (downgrade) {
    plan.warnings.push_back("This is a downgrade: " + V + " is older than the installed " +
                            *installed + ".");
  }
  if (major) plan.warnings.push_back("Major version change (" + *installed + " \u2192 " + V + ").");

  plan.managerName = "npm (global)";
  plan.target = P;
  plan.requiresNetwork = true;
  plan.isMajorChange = major;
  // Taken at planning time, so a later change to the installed version or to npm's presence shows
  // as a different fingerprint.
  plan.fingerprint = readFingerprint(plan.subject);
  return plan;
}

// ---- Verifier ------------------------------------------------------------------------------

Fingerprint NpmAdapter::readFingerprint(const PlanSubject& subject) const {
  // npm's presence is part of the fingerprint, so a removed npm changes it even when the package
  // files remain.
  return {
      {"installed", installedVersion(subject.location, subject.name).value_or("absent")},
      {"npm", isExecutableFile(npmPath(subject.location)) ? "present" : "missing"},
  };
}

Verification NpmAdapter::readVerification(const PlanSubject& subject) const {
  const std::string& N = subject.name;
  auto version = installedVersion(subject.location, N);
  if (!version) return Verification{"absent", false, "Observed no install after the command."};
  // With no expected version, any installed version counts as success.
  if (!subject.expectedVersion || *subject.expectedVersion == *version) {
    return Verification{*version, true, N + " " + *version + " is installed for this Node prefix."};
  }
  // Installed, but at a different version than the plan asked for.
  return Verification{*version, false, "Observed " + *version + " after the command."};
}

Fingerprint NpmAdapter::fingerprint(const PlanSubject& subject) { return readFingerprint(subject); }

Verification NpmAdapter::verify(const PlanSubject& subject) { return readVerification(subject); }

}  // namespace benchloft
