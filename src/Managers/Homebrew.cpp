/*
 * Wraps the brew executable of one Homebrew prefix: builds its commands, parses its JSON and
 * dry-run output, reads installed state straight from the prefix, and turns an install or upgrade
 * request into an OperationPlan. Commands run through the injected runner. Installed versions are
 * read through PackageReader without running brew. Each plan records its subject with "operation"
 * and "cask" extras, which readFingerprint and readVerification read back to decide which checks
 * apply. Names are checked against the same patterns at planning time and again when a subject is
 * read back, before they reach brew's arguments or a path under the prefix.
 */
#include "Managers/Homebrew.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "Core/Files.h"
#include "Core/Paths.h"
#include "Core/Regex.h"
#include "Core/Text.h"
#include "Core/Versioning.h"
#include "Inventory/PackageReader.h"

namespace benchloft {

namespace {

// Limits passed to each Command. The refresh has its own timeout and output cap. Listing and info
// share one timeout, dry runs use another, and an actual install or upgrade gets the longest.
// Every command except the refresh caps its output at kJsonCap bytes.
constexpr double kRefreshTimeout = 240;
constexpr int64_t kRefreshCap = 256'000;
constexpr double kListTimeout = 60;
constexpr double kDryRunTimeout = 90;
constexpr double kChangeTimeout = 1800;
constexpr int64_t kJsonCap = 2'000'000;

// The brew executable inside the given prefix. Every command runs this path rather than a brew
// found on PATH, so each command acts on exactly one prefix.
std::string brewPath(std::string_view prefix) { return std::string(prefix) + "/bin/brew"; }

// The array of objects under `key`; anything else counts as no entries.
std::vector<const Json*> objectsUnder(const Json& object, const char* key) {
  std::vector<const Json*> out;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return out;
  for (const auto& element : *it) {
    if (!element.is_object()) return {};
    out.push_back(&element);
  }
  return out;
}

// Same all-or-nothing rule for strings: one non-string element empties the whole list, e.g. ["a",
// 1] gives {}.
std::vector<std::string> stringArray(const Json& object, const char* key) {
  std::vector<std::string> out;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return out;
  for (const auto& element : *it) {
    if (!element.is_string()) return {};
    out.push_back(element.get<std::string>());
  }
  return out;
}

// Added to every install, upgrade and dry run so that brew treats the name as exactly one kind,
// formula or cask.
std::string flagFor(bool cask) { return cask ? "--cask" : "--formula"; }

// The parts every Homebrew plan shares: one prefix, changed globally, over the network.
OperationPlan brewPlan(OperationPlan::Kind kind, std::string title, const std::string& name,
                       const std::string& prefix, std::optional<std::string> expectedVersion,
                       const char* operation, bool cask, TimePoint now) {
  // The subject's extra map stores the operation and a "1"/"0" cask flag as text. subjectIsCask
  // and subjectIsUpgrade read these back, and any value other than exactly "1" or "upgrade" reads
  // as a formula and as not an upgrade.
  OperationPlan plan;
  plan.createdAt = now;
  plan.kind = kind;
  plan.title = std::move(title);
  plan.managerName = "Homebrew";
  plan.scope = "Global for the prefix " + prefix;
  plan.target = prefix;
  plan.requiresNetwork = true;
  // expectedVersion is the candidate for upgrades and nullopt for installs. With nullopt,
  // readVerification accepts any installed version.
  plan.subject = PlanSubject{std::string(HomebrewAdapter::managerID),
                             name,
                             prefix,
                             std::move(expectedVersion),
                             {{"operation", operation}, {"cask", cask ? "1" : "0"}}};
  return plan;
}

bool subjectIsCask(const PlanSubject& subject) {
  auto it = subject.extra.find("cask");
  return it != subject.extra.end() && it->second == "1";
}

bool subjectIsUpgrade(const PlanSubject& subject) {
  auto it = subject.extra.find("operation");
  return it != subject.extra.end() && it->second == "upgrade";
}

}  // namespace

// ---- Commands ------------------------------------------------------------------------------

Environment HomebrewAdapter::quietEnvironment() {
  // HOMEBREW_NO_AUTO_UPDATE stops brew from refreshing its metadata during listing, dry runs and
  // changes, so the candidate seen at planning cannot shift before the run. The other variables
  // remove hints, colour and emoji so the output parsed here is plain text.
  return {{"HOMEBREW_NO_AUTO_UPDATE", "1"},
          {"HOMEBREW_NO_ENV_HINTS", "1"},
          {"HOMEBREW_NO_COLOR", "1"},
          {"HOMEBREW_NO_EMOJI", "1"}};
}

Command HomebrewAdapter::refreshCommand(std::string_view prefix) {
  Command command;
  command.executable = brewPath(prefix);
  command.arguments = {"update", "--quiet"};
  // Auto-update stays allowed here: updating is the point of this command.
  command.environment = {{"HOMEBREW_NO_ENV_HINTS", "1"}, {"HOMEBREW_NO_COLOR", "1"}};
  command.timeout = kRefreshTimeout;
  command.maxOutputBytes = kRefreshCap;
  return command;
}

Command HomebrewAdapter::outdatedCommand(std::string_view prefix,
                                         const std::vector<std::string>& only) {
  Command command;
  command.executable = brewPath(prefix);
  // Names in `only` follow the options. An empty `only` lists every outdated package in the
  // prefix.
  command.arguments = {"outdated", "--json=v2"};
  command.arguments.insert(command.arguments.end(), only.begin(), only.end());
  command.environment = quietEnvironment();
  command.timeout = kListTimeout;
  command.maxOutputBytes = kJsonCap;
  return command;
}

Command HomebrewAdapter::infoCommand(std::string_view prefix, const std::vector<std::string>& names,
                                     std::optional<bool> cask) {
  Command command;
  command.executable = brewPath(prefix);
  command.arguments = {"info", "--json=v2"};
  // Without `cask`, neither flag is added.
  if (cask) command.arguments.push_back(flagFor(*cask));
  command.arguments.insert(command.arguments.end(), names.begin(), names.end());
  command.environment = quietEnvironment();
  command.timeout = kListTimeout;
  command.maxOutputBytes = kJsonCap;
  return command;
}

Command HomebrewAdapter::dryRunCommand(std::string_view prefix,
                                       const std::vector<std::string>& arguments) {
  Command command;
  command.executable = brewPath(prefix);
  command.arguments = arguments;
  // The dry-run flag goes last, after the subcommand and names the caller passed. For example,
  // {"upgrade", "--formula", "git"} runs "brew upgrade --formula git --dry-run".
  command.arguments.push_back("--dry-run");
  command.environment = quietEnvironment();
  command.timeout = kDryRunTimeout;
  command.maxOutputBytes = kJsonCap;
  return command;
}

// ---- Parsers -------------------------------------------------------------------------------

std::expected<std::vector<BrewOutdated>, CheckFailure> HomebrewAdapter::parseOutdated(
    const CommandResult& result) {
  auto failure = [&] {
    // A run that ended with status 0 has no failure to tell; "Succeeded" would read as success.
    return std::unexpected(
        CheckFailure{"brew outdated did not return a result: " +
                     (result.succeeded() ? std::string("its output could not be read.")
                                         : result.failureSummary())});
  };
  // brew's exit status tells whether something is outdated (1 when named packages are), not
  // whether it listed: the listing is read whatever the status. Only a run that did not end on
  // its own (not started, timed out, cancelled) has no listing to read.
  if (!result.exitStatus()) return failure();
  // Stdout must parse as a JSON object. Anything else, including empty output, is a failure rather
  // than an empty list.
  auto json = parseJson(result.stdoutText);
  if (!json || !json->is_object()) return failure();
  // Without its lists the answer says nothing, least of all "nothing is outdated".
  bool listed = false;
  // Each of "formulae" and "casks" that is present must be an array, and at least one must be
  // present. For example, {"formulae": []} is a valid answer meaning nothing is outdated, while {}
  // fails.
  for (const char* key : {"formulae", "casks"}) {
    auto it = json->find(key);
    if (it == json->end()) continue;
    if (!it->is_array()) return failure();
    listed = true;
  }
  if (!listed) return failure();

  std::vector<BrewOutdated> out;
  for (auto [key, isCask] : {std::pair{"formulae", false}, std::pair{"casks", true}}) {
    for (const Json* entry : objectsUnder(*json, key)) {
      auto name = stringMember(*entry, "name");
      auto candidate = stringMember(*entry, "current_version");
      // Entries lacking a string name or current_version are dropped one at a time, unlike
      // objectsUnder's all-or-nothing rule for the array itself.
      if (!name || !candidate) continue;
      BrewOutdated item;
      item.name = *name;
      item.isCask = isCask;
      item.candidate = *candidate;
      // installed_versions may be one string or an array of strings. Any other shape, or an array
      // holding a non-string, leaves installed at its default.
      if (auto it = entry->find("installed_versions"); it != entry->end()) {
        if (it->is_string()) {
          item.installed = {it->get<std::string>()};
        } else if (it->is_array() && std::all_of(it->begin(), it->end(),
                                                 [](const Json& v) { return v.is_string(); })) {
          item.installed = it->get<std::vector<std::string>>();
        }
      }
      // pinned is taken only when it is a real boolean; otherwise the default stays.
      if (auto it = entry->find("pinned"); it != entry->end() && it->is_boolean()) {
        item.pinned = it->get<bool>();
      }
      out.push_back(std::move(item));
    }
  }
  return out;
}

// Never fails. Unreadable JSON gives an empty list, which planInstall treats as nothing described
// and explains through unknownItemMessage.
std::vector<BrewInfo> HomebrewAdapter::parseInfo(std::string_view text) {
  std::vector<BrewInfo> out;
  auto json = parseJson(text);
  if (!json || !json->is_object()) return out;

  for (const Json* formula : objectsUnder(*json, "formulae")) {
    auto name = stringMember(*formula, "name");
    if (!name) continue;
    BrewInfo info;
    info.name = *name;
    if (auto versions = formula->find("versions");
        versions != formula->end() && versions->is_object()) {
      info.stable = stringMember(*versions, "stable").value_or("");
    }
    // A positive revision is appended to the stable version with an underscore, e.g. stable
    // "3.3.2" with revision 1 gives "3.3.2_1". Revision 0, a negative value or a non-integer
    // leaves it unchanged.
    if (auto revision = formula->find("revision");
        revision != formula->end() && revision->is_number_integer()) {
      auto value = revision->get<int64_t>();
      if (value > 0) info.stable += "_" + std::to_string(value);
    }
    if (auto bottle = formula->find("bottle"); bottle != formula->end() && bottle->is_object()) {
      if (auto stable = bottle->find("stable"); stable != bottle->end() && stable->is_object()) {
        if (auto files = stable->find("files"); files != stable->end() && files->is_object()) {
          // The bottle tags are the keys of the files object, sorted so their order does not
          // depend on how the JSON object is iterated.
          for (const auto& [tag, value] : files->items()) info.bottleTags.push_back(tag);
          std::sort(info.bottleTags.begin(), info.bottleTags.end());
        }
      }
    }
    info.homepage = stringMember(*formula, "homepage");
    info.dependencies = stringArray(*formula, "dependencies");
    info.description = stringMember(*formula, "desc");
    out.push_back(std::move(info));
  }
  // Casks are keyed by token, not name. They carry no revision, bottle tags or dependencies, and
  // are marked isCask.
  for (const Json* cask : objectsUnder(*json, "casks")) {
    auto token = stringMember(*cask, "token");
    if (!token) continue;
    BrewInfo info;
    info.name = *token;
    info.isCask = true;
    info.stable = stringMember(*cask, "version").value_or("");
    info.homepage = stringMember(*cask, "homepage");
    info.description = stringMember(*cask, "desc");
    out.push_back(std::move(info));
  }
  return out;
}

std::vector<std::string> HomebrewAdapter::dryRunLines(const CommandResult& result) {
  // Stdout and stderr are read as one text so that lines from either stream count. The added line
  // feed keeps the last stdout line apart from the first stderr line.
  std::string text = result.stdoutText + "\n" + result.stderrText;
  std::vector<std::string> out;
  std::size_t start = 0;
  // The loop runs while start <= size so that a final segment without a line feed is still read.
  // After the last segment, start becomes size + 1 and the loop ends.
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line(trimSpacesAndTabs(std::string_view(text).substr(start, end - start)));
    start = end + 1;
    // Drops blank lines, "==>" headings, lines starting with the check-mark glyph, warnings, and
    // any line mentioning "download" in any case. That leaves lines such as "libfoo 1.0 -> 1.1"
    // for the planners.
    if (line.empty() || line.starts_with("==>") || line.starts_with("\u2714") ||
        line.starts_with("Warning") ||
        asciiLowercased(line).find("download") != std::string::npos) {
      continue;
    }
    out.push_back(std::move(line));
  }
  return out;
}

bool HomebrewAdapter::isValidName(std::string_view name) {
  // A lowercase letter or digit first, then at most 80 letters, digits and the characters + . _ @
  // -. Names are therefore 1 to 81 characters long and never begin with "-".
  static const Regex pattern("^[a-z0-9][a-z0-9+._@-]{0,80}$");
  // The pattern's "$" would accept one trailing line feed.
  return name.find('\n') == std::string_view::npos && pattern.matches(name);
}

bool HomebrewAdapter::isValidUpgradeName(std::string_view name) {
  if (isValidName(name)) return true;
  // A tap-qualified name, owner/tap/name, accepted only for upgrades. Each part starts with a
  // letter or digit, and the owner and tap parts exclude +, . and @.
  static const Regex tapped(
      "^[a-z0-9][a-z0-9_-]{0,38}/[a-z0-9][a-z0-9_-]{0,80}/[a-z0-9][a-z0-9+._@-]{0,80}$");
  return name.find('\n') == std::string_view::npos && tapped.matches(name);
}

// Drops any tap prefix, e.g. "owner/tap/foo" gives "foo", while a plain name comes back unchanged.
// The result is the name used to look up installed versions and pins under the prefix.
std::string HomebrewAdapter::cellarName(std::string_view name) { return lastPathComponent(name); }

namespace {

// The name the planner accepts for this subject's operation.
bool subjectNameIsValid(const PlanSubject& subject) {
  // Upgrade subjects may carry tap-qualified names. Every other subject must pass the stricter
  // plain-name pattern.
  return subjectIsUpgrade(subject) ? HomebrewAdapter::isValidUpgradeName(subject.name)
                                   : HomebrewAdapter::isValidName(subject.name);
}

// Whether brew's report of a package is about `name`: brew names a tapped formula by its full,
// tap-qualified name.
bool sameName(std::string_view reported, std::string_view name) {
  // Example: brew reporting "foo" matches a subject named "owner/tap/foo", and "owner/tap/foo"
  // also matches itself.
  return reported == name || reported == HomebrewAdapter::cellarName(name);
}

}  // namespace

// ---- Reading -------------------------------------------------------------------------------

CommandResult HomebrewAdapter::refreshMetadata(std::string_view prefix,
                                               std::stop_token stop) const {
  // Uses the refresh command's own environment, which leaves auto-update allowed. The raw result
  // is returned unparsed.
  return runner->run(refreshCommand(prefix), stop);
}

std::expected<std::vector<BrewOutdated>, CheckFailure> HomebrewAdapter::outdated(
    std::string_view prefix, const std::vector<std::string>& only, std::stop_token stop) const {
  // A failed or unreadable run becomes a CheckFailure through parseOutdated.
  return parseOutdated(runner->run(outdatedCommand(prefix, only), stop));
}

std::vector<BrewInfo> HomebrewAdapter::info(std::string_view prefix,
                                            const std::vector<std::string>& names,
                                            std::optional<bool> cask, std::stop_token stop) const {
  // An empty name list returns at once without starting brew.
  if (names.empty()) return {};
  return parseInfo(runner->run(infoCommand(prefix, names, cask), stop).stdoutText);
}

std::vector<std::string> HomebrewAdapter::dryRun(std::string_view prefix,
                                                 const std::vector<std::string>& arguments,
                                                 std::stop_token stop) const {
  return dryRunLines(runner->run(dryRunCommand(prefix, arguments), stop));
}

std::optional<std::string> HomebrewAdapter::installedVersion(std::string_view prefix,
                                                             std::string_view name,
                                                             bool cask) const {
  // Reads the prefix directly through PackageReader, with no brew run and no stop token. The first
  // package with the same name and kind wins, so a formula and a cask that share a name stay
  // apart.
  for (const auto& package : PackageReader{layout, nullptr}.brewPackages(std::string(prefix))) {
    bool isCask = package.kind == ManagedPackage::Kind::cask;
    if (package.name == name && isCask == cask) return package.version;
  }
  return std::nullopt;
}

bool HomebrewAdapter::isPinned(std::string_view prefix, std::string_view name) const {
  // lstat: a pin whose version folder was removed (a dangling link) still pins.
  std::string path = std::string(prefix) + "/var/homebrew/pinned/" + std::string(name);
  struct stat info {};
  // Only existence is tested; the link's target and contents are not read.
  return ::lstat(path.c_str(), &info) == 0;
}

// ---- Plans ---------------------------------------------------------------------------------

std::expected<OperationPlan, CheckFailure> HomebrewAdapter::planUpgrade(
    std::string_view prefix, std::string_view name, bool cask, std::string_view installed,
    std::string_view candidate, const std::vector<std::string>& dependencies,
    std::stop_token stop) const {
  const std::string N(name), P(prefix), I(installed), C(candidate);
  // The name becomes one of brew's arguments; one starting with "-" would be read as an option.
  if (!isValidUpgradeName(N)) {
    return std::unexpected(CheckFailure{"\u201c" + N + "\u201d is not a valid Homebrew name."});
  }

  // The candidate becomes the subject's expected version, so verification after the run passes
  // only if exactly that version is installed.
  OperationPlan plan = brewPlan(OperationPlan::Kind::upgrade, "Upgrade " + N + " to " + C, N, P, C,
                                "upgrade", cask, clock->now());

  // The dry run only adds effect text. A failed or empty dry run still yields a plan.
  auto lines = dryRun(P, {"upgrade", flagFor(cask), N}, stop);

  plan.effects.push_back("Upgrades " + N + " from " + I + " to " + C + " in " + P + ".");
  plan.effects.push_back(
      "Every project and shell that uses this Homebrew prefix will see the new version.");
  std::vector<std::string> others;
  for (const auto& line : lines) {
    if (!line.starts_with(N + " ") && !line.starts_with(cellarName(N) + " ") &&
        line.find("->") != std::string::npos) {
      others.push_back(line);
    }
  }
  if (!others.empty()) {
    plan.effects.push_back("Homebrew also plans to upgrade: " + join(others, ", "));
  }
  if (!dependencies.empty()) {
    plan.effects.push_back("Known dependencies: " + join(dependencies, ", ", 12));
  }
  plan.effects.push_back(
      "Dependents may be upgraded too; the final resolution is only known when brew runs.");

  // The major-change warning needs both versions to parse. If either does not, no warning is added
  // and isMajorChange stays at its default.
  auto from = Version::parse(I);
  auto to = Version::parse(C);
  if (from && to && from->isMajorChange(*to)) {
    plan.warnings.push_back("Major version change (" + I + " \u2192 " + C +
                            "). Projects pinned to the old line may break.");
    plan.isMajorChange = true;
  }

  Command command;
  command.executable = brewPath(P);
  command.arguments = {"upgrade", flagFor(cask), N};
  command.environment = quietEnvironment();
  command.timeout = kChangeTimeout;
  command.maxOutputBytes = kJsonCap;
  plan.steps.push_back(
      PlanStep::command(std::move(command), "Upgrade through the manager that owns this install."));

  // The fingerprint is taken last, after the dry run, and records brew's presence, the installed
  // version, the pin and the current candidate as they stand at planning time.
  plan.fingerprint = readFingerprint(plan.subject, stop);
  return plan;
}

std::string HomebrewAdapter::unknownItemMessage(std::string_view token, bool cask,
                                                const CommandResult& result) {
  const std::string T(token);
  const std::string kind = cask ? "cask" : "formula";
  // brew names what it does not know in its own words; only that case is "no such item".
  for (const char* words : {"No available formula", "No available cask", "No formulae or casks"}) {
    if (result.stderrText.find(words) != std::string::npos) {
      return "Homebrew has no " + kind + " named " + T + ".";
    }
  }
  // A failed run without those words reports the runner's failure summary. A run that succeeded
  // but produced no readable entry gets the plain no-metadata sentence.
  if (!result.succeeded()) {
    return "Homebrew could not describe " + T + ": " + result.failureSummary();
  }
  return "Homebrew has no metadata for " + T + ".";
}

std::expected<OperationPlan, CheckFailure> HomebrewAdapter::planInstall(
    std::string_view prefix, std::string_view token, bool cask, std::stop_token stop) const {
  const std::string T(token), P(prefix);
  if (!isValidName(T)) {
    return std::unexpected(CheckFailure{"\u201c" + T + "\u201d is not a valid Homebrew name."});
  }
  // Checked before any brew run, so a missing brew gets its own message rather than a runner
  // failure.
  if (!isExecutableFile(brewPath(P))) {
    return std::unexpected(CheckFailure{"Homebrew is not installed at " + P + "."});
  }
  const CommandResult described = runner->run(infoCommand(P, {T}, cask), stop);
  auto metadata = parseInfo(described.stdoutText);
  if (metadata.empty())
    return std::unexpected(CheckFailure{unknownItemMessage(T, cask, described)});
  // Only the first described item is used. Its reported name, not the typed token, goes into the
  // title, the subject and every brew argument.
  const BrewInfo& first = metadata.front();
  const std::string N = first.name;
  const std::string S = first.stable;
  // Homebrew's own name replaces the typed token; it too goes into brew's arguments.
  if (!isValidName(N)) {
    return std::unexpected(CheckFailure{"\u201c" + N + "\u201d is not a valid Homebrew name."});
  }

  OperationPlan plan = brewPlan(OperationPlan::Kind::install, "Install " + N + " " + S, N, P,
                                std::nullopt, "install", cask, clock->now());

  auto lines = dryRun(P, {"install", flagFor(cask), N}, stop);

  plan.effects.push_back("Installs " + N + " " + S + " into " + P + ".");
  plan.effects.push_back("It becomes available to every shell that has " + P + "/bin on PATH.");
  // Unlike upgrades, every remaining dry-run line is listed, not only lines containing "->".
  if (!lines.empty()) {
    plan.effects.push_back("Homebrew reports it would install: " + join(lines, ", ", 20));
  }
  if (!first.dependencies.empty()) {
    plan.effects.push_back("Declared dependencies: " + join(first.dependencies, ", ", 15));
  }
  if (cask) {
    plan.effects.push_back("Casks may place an app in /Applications or link a binary into " + P +
                           "/bin.");
  }

  Command command;
  command.executable = brewPath(P);
  command.arguments = {"install", flagFor(cask), N};
  command.environment = quietEnvironment();
  command.timeout = kChangeTimeout;
  command.maxOutputBytes = kJsonCap;
  plan.steps.push_back(PlanStep::command(std::move(command), "Install the reviewed item."));

  plan.fingerprint = readFingerprint(plan.subject, stop);
  return plan;
}

// ---- Verifier ------------------------------------------------------------------------------

Fingerprint HomebrewAdapter::readFingerprint(const PlanSubject& subject,
                                             std::stop_token stop) const {
  const std::string& P = subject.location;
  Fingerprint print;
  // Records "missing" instead of a path when no executable brew exists at the prefix, so removing
  // brew between planning and running changes the fingerprint.
  print["brew"] = isExecutableFile(brewPath(P)) ? brewPath(P) : "missing";
  // The name reaches a path below the prefix and brew's arguments only when the planner would
  // have accepted it: a subject read back from a stored plan is not trusted more than that.
  if (!subjectNameIsValid(subject)) {
    print["installed"] = "absent";
    print["pinned"] = "no";
    if (subjectIsUpgrade(subject)) print["candidate"] = "unknown";
    return print;
  }
  const std::string folder = cellarName(subject.name);
  // Looked up by cellar name and kind; "absent" when no such package is found.
  print["installed"] = installedVersion(P, folder, subjectIsCask(subject)).value_or("absent");
  print["pinned"] = isPinned(P, folder) ? "yes" : "no";
  if (subjectIsUpgrade(subject)) {
    // Asks brew outdated about this one name. A run or parse failure records "unknown", an answer
    // that does not list the name records "none", and otherwise the reported candidate is
    // recorded.
    auto list = outdated(P, {subject.name}, stop);
    if (!list) {
      print["candidate"] = "unknown";
    } else {
      auto it = std::find_if(list->begin(), list->end(), [&](const BrewOutdated& item) {
        return sameName(item.name, subject.name);
      });
      print["candidate"] = it == list->end() ? "none" : it->candidate;
    }
  }
  return print;
}

Verification HomebrewAdapter::readVerification(const PlanSubject& subject) const {
  const std::string& P = subject.location;
  const std::string& N = subject.name;
  if (!subjectNameIsValid(subject)) {
    return Verification{"absent", false, "\u201c" + N + "\u201d is not a valid Homebrew name."};
  }
  auto version = installedVersion(P, cellarName(N), subjectIsCask(subject));
  if (!version) return Verification{"absent", false, N + " is not present in " + P + "."};
  // An install subject has no expected version, so any installed version verifies. An upgrade
  // subject verifies only on an exact string match, e.g. expected "3.3.2_1" against installed
  // "3.3.2" fails.
  if (!subject.expectedVersion || *subject.expectedVersion == *version) {
    return Verification{*version, true, N + " " + *version + " is installed in " + P + "."};
  }
  return Verification{
      *version, false,
      "Expected " + *subject.expectedVersion + " but " + *version + " is installed."};
}

// Public entry point that takes no stop token; readFingerprint is called without one.
Fingerprint HomebrewAdapter::fingerprint(const PlanSubject& subject) {
  return readFingerprint(subject);
}

Verification HomebrewAdapter::verify(const PlanSubject& subject) {
  return readVerification(subject);
}

}  // namespace benchloft
