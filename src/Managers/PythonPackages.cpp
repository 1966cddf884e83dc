#include "Managers/PythonPackages.h"

#include <filesystem>
#include <map>

#include "Core/Files.h"
#include "Core/Regex.h"
#include "Core/Text.h"

namespace benchloft {

namespace {

// Project and environment files are small; anything larger is not one.
constexpr std::size_t kMaxConfigBytes = 1 << 20;

// Every config read here goes through the same 1 << 20 byte (1 MiB) cap.
std::optional<std::string> readConfigText(const std::string& path) {
  return readTextFile(path, kMaxConfigBytes);
}

// Text that contains a newline is refused before the regex runs, so a "^...$" pattern cannot be
// satisfied by one line of several, whether or not the Regex anchors match at line breaks:
// "requests\n2.0" fails.
bool matchesWhole(const Regex& pattern, std::string_view text) {
  return text.find('\n') == std::string_view::npos && pattern.matches(text);
}

// Lower case, every run of "-", "_" and "." as one "_".
std::string normalizedName(std::string_view name) {
  // Static, so the pattern is built once; "Zope.Interface" becomes "zope_interface", and "a--b"
  // and "a_.b" both become "a_b".
  static const Regex separators("[-_.]+");
  return separators.replaceAll(asciiLowercased(name), "_");
}

}  // namespace

std::optional<PythonEnvironment> PythonEnvironment::read(std::string_view root) {
  const auto text = readConfigText(std::string(root) + "/pyvenv.cfg");
  if (!text) return std::nullopt;
  std::map<std::string, std::string> values;
  // Leading "=" signs are dropped first, so "==x=1" gives key "x" with value "1" and a lone "=x"
  // has no "=" left and is skipped; lines with no "=" or nothing after it are skipped too; keys
  // are trimmed and lower-cased, a value of only spaces passes the empty check and is stored as
  // "", and a later duplicate key overwrites an earlier one.
  for (const auto& line : splitAt(*text, '\n')) {
    std::string_view rest(line);
    while (rest.starts_with('=')) rest.remove_prefix(1);
    const auto equals = rest.find('=');
    if (rest.empty() || equals == std::string_view::npos) continue;
    const std::string_view value = rest.substr(equals + 1);
    if (value.empty()) continue;
    values[asciiLowercased(trimSpacesAndTabs(rest.substr(0, equals)))] =
        std::string(trimSpacesAndTabs(value));
  }
  PythonEnvironment environment;
  environment.root = std::string(root);
  // The interpreter path is fixed to root + "/bin/python"; "home" is only recorded and is never
  // used to locate it.
  environment.python = environment.root + "/bin/python";
  // "version" wins over "version_info" when both are present.
  if (auto found = values.find("version"); found != values.end()) {
    environment.version = found->second;
  } else if (auto info = values.find("version_info"); info != values.end()) {
    environment.version = info->second;
  }
  if (auto home = values.find("home"); home != values.end()) environment.baseHome = home->second;
  std::error_code error;
  // exists follows links, and the error_code overload reports a failure as false instead of
  // throwing, so a broken link reads as a missing interpreter; the environment is still returned
  // and planInstall checks baseExists.
  environment.baseExists = std::filesystem::exists(environment.python, error);
  return environment;
}

std::optional<std::string> PythonEnvironment::installedVersion(std::string_view package) const {
  // Each lib/<name>/site-packages is scanned in sorted order and the first match wins;
  // "requests-2.31.0.dist-info" splits at its last "-" into "requests" and "2.31.0", the name part
  // is normalised like the wanted package, and entries without a "-" are skipped.
  const std::string wanted = normalizedName(package);
  constexpr std::string_view ending = ".dist-info";
  for (const auto& lib : sortedEntryNames(root + "/lib")) {
    for (const auto& entry : sortedEntryNames(root + "/lib/" + lib + "/site-packages")) {
      if (!entry.ends_with(ending)) continue;
      const std::string_view base = std::string_view(entry).substr(0, entry.size() - ending.size());
      const auto dash = base.rfind('-');
      if (dash == std::string_view::npos) continue;
      if (normalizedName(base.substr(0, dash)) == wanted) return std::string(base.substr(dash + 1));
    }
  }
  return std::nullopt;
}

bool PythonPackageAdapter::isValidRequirement(std::string_view package,
                                              const std::optional<std::string>& version) {
  static const Regex name("^[A-Za-z0-9]([A-Za-z0-9._-]{0,100}[A-Za-z0-9])?$");
  static const Regex exact("^[0-9][A-Za-z0-9.!+]{0,40}$");
  // An absent version is accepted; a present one must match exact, so "1.0" passes while ">=1.0"
  // and "" fail.
  return matchesWhole(name, package) && (!version || matchesWhole(exact, *version));
}

std::expected<OperationPlan, CheckFailure> PythonPackageAdapter::planInstall(
    std::string_view environmentRoot, std::string_view package,
    const std::optional<std::string>& version, const std::optional<std::string>& uvPath) const {
  const std::string root(environmentRoot), name(package);
  // Validation comes before any file is read, so only names and versions of the characters
  // isValidRequirement admits reach the installer's arguments.
  if (!isValidRequirement(name, version)) {
    return std::unexpected(
        CheckFailure{"\u201c" + name + "\u201d is not a valid package name or version."});
  }
  const auto environment = PythonEnvironment::read(root);
  if (!environment) {
    return std::unexpected(CheckFailure{
        "No pyvenv.cfg in " + layout.abbreviate(root) +
        ". Choose a virtual environment folder; Benchloft does not install into system "
        "interpreters."});
  }
  if (!environment->baseExists) {
    return std::unexpected(CheckFailure{"The environment's interpreter " +
                                        layout.abbreviate(environment->python) +
                                        " is missing. Recreate the environment first."});
  }
  // "requests" with version "2.31.0" gives "requests==2.31.0"; with no version the bare name is
  // passed and the installer picks the version.
  const std::string requirement = version ? name + "==" + *version : name;

  Command command;
  command.timeout = 900;
  command.maxOutputBytes = 256'000;
  std::string note, manager;
  // pip is preferred whenever a pip .dist-info is found, even if uvPath is set; uv is only the
  // fallback, and with neither the plan fails instead of reaching for another interpreter.
  if (environment->installedVersion("pip")) {
    command.executable = environment->python;
    command.arguments = {"-m", "pip", "install", "--disable-pip-version-check", requirement};
    note = "Runs pip with the environment's own interpreter.";
    manager = "pip";
  } else if (uvPath) {
    command.executable = *uvPath;
    // uv is pointed at the environment by "--python root", so no interpreter has to be run from
    // inside it.
    command.arguments = {"pip", "install", "--python", root, requirement};
    note = "The environment has no pip, so uv installs into it directly.";
    manager = "uv";
  } else {
    return std::unexpected(CheckFailure{
        "This environment has no pip and uv is not installed, so there is no installer to use."});
  }

  OperationPlan plan;
  plan.kind = OperationPlan::Kind::install;
  plan.title = "Install " + requirement;
  plan.managerName = manager;
  plan.scope = "Virtual environment " + layout.abbreviate(root);
  plan.target = root;
  plan.steps.push_back(PlanStep::command(std::move(command), note));
  plan.effects = {"Installs " + requirement + " and its dependencies into this environment only.",
                  "Other environments and the system Python are not touched.",
                  "Dependencies are resolved when the installer runs and may change other "
                  "packages in this environment."};
  plan.requiresNetwork = true;
  plan.isMajorChange = false;
  // The subject carries the manager ID, the package name, the environment root as location and the
  // requested version; readFingerprint and readVerification reread the environment from exactly
  // these.
  plan.subject = PlanSubject{std::string(managerID), name, root, version, {}};
  plan.fingerprint = readFingerprint(plan.subject);
  // The injected clock is used when set, otherwise the system clock.
  plan.createdAt = clock ? clock->now() : std::chrono::system_clock::now();
  return plan;
}

Fingerprint PythonPackageAdapter::readFingerprint(const PlanSubject& subject) {
  const auto environment = PythonEnvironment::read(subject.location);
  Fingerprint fingerprint;
  // Each key falls back to a fixed word, so the map always has "installed", "python" and
  // "environment"; with the environment gone they read "absent", "unknown" and "missing".
  fingerprint["installed"] =
      environment ? environment->installedVersion(subject.name).value_or("absent") : "absent";
  fingerprint["python"] =
      environment && environment->version ? *environment->version : std::string("unknown");
  fingerprint["environment"] = environment ? "present" : "missing";
  // The version asked for, so that a second run of a plan whose package is already there ends
  // as "Already at" instead of as a changed target.
  if (subject.expectedVersion) fingerprint["candidate"] = *subject.expectedVersion;
  return fingerprint;
}

Verification PythonPackageAdapter::readVerification(const PlanSubject& subject) {
  const auto environment = PythonEnvironment::read(subject.location);
  const auto version =
      environment ? environment->installedVersion(subject.name) : std::optional<std::string>();
  if (!version) return {"absent", false, "Observed no install in the environment."};
  // Success needs the package present and, when a version was asked for, the exact same string, so
  // asking "2.0" and finding "2.0.0" fails.
  if (!subject.expectedVersion || *subject.expectedVersion == *version) {
    return {*version, true, subject.name + " " + *version + " is present in the environment."};
  }
  return {*version, false, "Observed " + *version + " in the environment."};
}

// The overrides delegate to the static readers, which can also be called without an adapter
// instance.
Fingerprint PythonPackageAdapter::fingerprint(const PlanSubject& subject) {
  return readFingerprint(subject);
}

Verification PythonPackageAdapter::verify(const PlanSubject& subject) {
  return readVerification(subject);
}

}  // namespace benchloft
