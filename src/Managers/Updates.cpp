/*
 * Builds the update check: for each Homebrew prefix, npm prefix, and language package kind and
 * prefix, it asks that manager for newer versions, gives each package an UpdateItem row with a
 * state and a reason, then adds read-only rows for active tools that no manager row covers. check
 * starts one job per prefix and runs them on separate threads. It merges their Contributions in a
 * fixed order (Homebrew, npm, languages), so the result does not depend on thread timing, and it
 * clears refreshedMetadata when any part could not use fresh data. The source and state names,
 * their JSON encoding, and the tool and release-notes lookups fill rows, and plan routes an
 * available row to the Homebrew, npm or language adapter.
 */
#include "Managers/Updates.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "Core/Versioning.h"
#include "Inventory/MachineWording.h"

namespace benchloft {

namespace {

using Source = UpdateItem::Source;
using State = UpdateItem::State;
using Kind = ManagedPackage::Kind;

// These names are both the stored JSON form of each Source and the text packageKindFromString is
// given in item, managerName and plan, so renaming one changes which package kind a source maps
// to.
constexpr std::array<std::pair<Source, const char*>, 13> kSourceNames{{
    {Source::formula, "formula"},
    {Source::cask, "cask"},
    {Source::npmGlobal, "npmGlobal"},
    {Source::tool, "tool"},
    {Source::gem, "gem"},
    {Source::composerGlobal, "composerGlobal"},
    {Source::pipx, "pipx"},
    {Source::uvTool, "uvTool"},
    {Source::cargo, "cargo"},
    {Source::pnpmGlobal, "pnpmGlobal"},
    {Source::bunGlobal, "bunGlobal"},
    {Source::goBinary, "goBinary"},
    {Source::rustToolchain, "rustToolchain"},
}};

constexpr std::array<std::pair<State, const char*>, 6> kStateNames{{
    {State::available, "available"},
    {State::pinned, "pinned"},
    {State::upToDate, "upToDate"},
    {State::checkFailed, "checkFailed"},
    {State::notManaged, "notManaged"},
    {State::needsRuntime, "needsRuntime"},
}};

const std::string kPinnedReason =
    "Pinned with `brew pin`. Benchloft respects the pin; unpin it in Homebrew to allow updates.";

// A linear scan; the first matching key wins.
std::optional<std::string> lookUp(const std::vector<std::pair<std::string, std::string>>& table,
                                  std::string_view name) {
  for (const auto& [key, value] : table) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// Gives the tool ID that ties a row to installations in appendReadOnlyRows and picks release
// notes. Formulae and casks go through UpdatesService::toolID, npm, pnpm, bun and gem packages
// through small fixed name tables, every rustToolchain package is "rust", and the remaining kinds
// get none.
std::optional<std::string> packageToolID(const ManagedPackage& package) {
  static const std::vector<std::pair<std::string, std::string>> npmTools = {
      {"@anthropic-ai/claude-code", "claude"},
      {"@openai/codex", "codex"},
      {"pnpm", "pnpm"},
      {"yarn", "yarn"}};
  static const std::vector<std::pair<std::string, std::string>> pnpmBunTools = {
      {"@anthropic-ai/claude-code", "claude"}, {"@openai/codex", "codex"}};
  static const std::vector<std::pair<std::string, std::string>> gemTools = {{"bundler", "bundler"}};
  switch (package.kind) {
    case Kind::formula:
    case Kind::cask:
      return UpdatesService::toolID(package.name, package.kind == Kind::cask);
    case Kind::npmGlobal:
      return lookUp(npmTools, package.name);
    case Kind::pnpmGlobal:
    case Kind::bunGlobal:
      return lookUp(pnpmBunTools, package.name);
    case Kind::gem:
      return lookUp(gemTools, package.name);
    case Kind::rustToolchain:
      return "rust";
    case Kind::uvTool:
    case Kind::composerGlobal:
    case Kind::pipx:
    case Kind::cargo:
    case Kind::goBinary:
      return std::nullopt;
  }
  // Reached only for a kind value outside the listed cases.
  return std::nullopt;
}

// What one manager at one prefix contributed, merged into the check in the fixed order.
struct Contribution {
  std::vector<UpdateItem> items;
  std::vector<UpdateSourceResult> sources;
  // Set when the part could not use fresh data; any one such part makes check report
  // refreshedMetadata as false.
  bool clearsRefreshed = false;
};

// The needsRuntime sentence for an npm package whose registry "latest" is older than what is
// installed under this prefix's Node.
std::string needsRuntimeReason(const ManagedPackage& package, const std::string& latest,
                               const std::optional<NpmRelease>& newest,
                               const std::optional<std::string>& nodeVersion) {
  // With "x" installed at 3.0, latest "2.5" and newest release 3.1 needing Node 20 under Node 18,
  // the text opens "x 3.1 is the newest release, but it needs Node 20 and this prefix runs Node
  // 18." and goes on "For this Node npm only offers 2.5, older than the installed 3.0".
  const std::string K = nodeVersion ? "Node " + *nodeVersion : "the Node in this prefix";
  std::string first;
  if (newest) {
    first = package.name + " " + newest->version + " is the newest release";
    if (newest->node) {
      first += ", but it needs Node " + *newest->node + " and this prefix runs " + K + ".";
    } else {
      first += ", but this prefix runs " + K + ", which it does not accept.";
    }
  } else {
    first = "Newer releases of " + package.name + " do not accept " + K + ".";
  }
  return first + " For this Node npm only offers " + latest + ", older than the installed " +
         package.version + ", so nothing is suggested: Benchloft does not offer downgrades. " +
         "Install " + package.name + " under a newer Node to get the newest release.";
}

// Runs every job on a thread of its own and waits for all of them. The jobs write only their own
// result slot, so nothing is shared while they run.
void runTogether(std::vector<std::function<void()>>& jobs) {
  // With zero or one job no thread is started.
  if (jobs.size() <= 1) {
    for (auto& job : jobs) job();
    return;
  }
  std::vector<std::jthread> threads;
  threads.reserve(jobs.size() - 1);
  // Jobs 1 to n-1 each get a jthread holding a copy of the std::function, while job 0 runs on the
  // calling thread, so n jobs need only n-1 extra threads.
  for (std::size_t i = 1; i < jobs.size(); ++i) threads.emplace_back(jobs[i]);
  jobs[0]();
  // The jthreads join as they leave scope.
}

}  // namespace

// ---- Names ---------------------------------------------------------------------------------

std::string toString(UpdateItem::Source source) {
  for (const auto& [value, name] : kSourceNames) {
    if (value == source) return name;
  }
  // Reached only for a source value missing from kSourceNames.
  return "tool";
}

// An exact, case-sensitive match; unknown text gives nothing, which from_json turns into a decode
// error.
std::optional<UpdateItem::Source> updateSourceFromString(std::string_view text) {
  for (const auto& [value, name] : kSourceNames) {
    if (text == name) return value;
  }
  return std::nullopt;
}

std::string toString(UpdateItem::State state) {
  for (const auto& [value, name] : kStateNames) {
    if (value == state) return name;
  }
  // Reached only for a state value missing from kStateNames.
  return "checkFailed";
}

std::optional<UpdateItem::State> updateStateFromString(std::string_view text) {
  for (const auto& [value, name] : kStateNames) {
    if (text == name) return value;
  }
  return std::nullopt;
}

// Four sources have fixed wording; every other one goes through its string name to a package kind
// and takes that kind's manager name, or shows the raw name when no kind matches.
std::string UpdateItem::managerName() const {
  switch (source) {
    case Source::formula:
      return "Homebrew";
    case Source::cask:
      return "Homebrew Cask";
    case Source::npmGlobal:
      return "npm (global)";
    case Source::tool:
      return "Not managed by Benchloft";
    default:
      break;
  }
  const std::string raw = toString(source);
  if (auto kind = packageKindFromString(raw)) return benchloft::managerName(*kind);
  return raw;
}

// Keeps the order of items.
std::vector<UpdateItem> UpdateCheck::available() const {
  std::vector<UpdateItem> out;
  std::copy_if(items.begin(), items.end(), std::back_inserter(out),
               [](const UpdateItem& item) { return item.state == State::available; });
  return out;
}

std::vector<UpdateItem> UpdateCheck::failed() const {
  std::vector<UpdateItem> out;
  std::copy_if(items.begin(), items.end(), std::back_inserter(out),
               [](const UpdateItem& item) { return item.state == State::checkFailed; });
  return out;
}

// ---- JSON ----------------------------------------------------------------------------------

void to_json(Json& json, const UpdateItem::Source& source) { json = toString(source); }

void from_json(const Json& json, UpdateItem::Source& source) {
  auto value = updateSourceFromString(json.get<std::string>());
  if (!value) throwDecodeError("unknown update source");
  source = *value;
}

void to_json(Json& json, const UpdateItem::State& state) { json = toString(state); }

void from_json(const Json& json, UpdateItem::State& state) {
  auto value = updateStateFromString(json.get<std::string>());
  if (!value) throwDecodeError("unknown update state");
  state = *value;
}

void to_json(Json& json, const UpdateItem& item) {
  json = Json::object();
  json["id"] = item.id;
  json["source"] = item.source;
  json["name"] = item.name;
  putOptional(json, "toolID", item.toolID);
  json["prefix"] = item.prefix;
  json["installed"] = item.installed;
  putOptional(json, "candidate", item.candidate);
  json["state"] = item.state;
  json["isMajor"] = item.isMajor;
  json["reason"] = item.reason;
  putOptional(json, "homepage", item.homepage);
  putOptional(json, "releaseNotes", item.releaseNotes);
  json["dependencies"] = item.dependencies;
  json["installedOnRequest"] = item.installedOnRequest;
  putOptional(json, "newestRelease", item.newestRelease);
  putOptional(json, "tools", item.tools);
}

void from_json(const Json& json, UpdateItem& item) {
  // Decodes into a local and assigns only after every field is read, so a throw from a missing or
  // unknown field leaves item unchanged.
  UpdateItem out;
  json.at("id").get_to(out.id);
  json.at("source").get_to(out.source);
  json.at("name").get_to(out.name);
  getOptional(json, "toolID", out.toolID);
  json.at("prefix").get_to(out.prefix);
  json.at("installed").get_to(out.installed);
  getOptional(json, "candidate", out.candidate);
  json.at("state").get_to(out.state);
  out.isMajor = json.at("isMajor").get<bool>();
  json.at("reason").get_to(out.reason);
  getOptional(json, "homepage", out.homepage);
  getOptional(json, "releaseNotes", out.releaseNotes);
  json.at("dependencies").get_to(out.dependencies);
  out.installedOnRequest = json.at("installedOnRequest").get<bool>();
  getOptional(json, "newestRelease", out.newestRelease);
  getOptional(json, "tools", out.tools);
  item = std::move(out);
}

void to_json(Json& json, const UpdateSourceResult& result) {
  json = Json{{"manager", result.manager},
              {"prefix", result.prefix},
              {"succeeded", result.succeeded},
              {"message", result.message}};
}

void from_json(const Json& json, UpdateSourceResult& result) {
  UpdateSourceResult out;
  json.at("manager").get_to(out.manager);
  json.at("prefix").get_to(out.prefix);
  out.succeeded = json.at("succeeded").get<bool>();
  json.at("message").get_to(out.message);
  result = std::move(out);
}

void to_json(Json& json, const UpdateCheck& check) {
  json = Json{{"checkedAt", check.checkedAt},
              {"items", check.items},
              {"sources", check.sources},
              {"refreshedMetadata", check.refreshedMetadata}};
}

void from_json(const Json& json, UpdateCheck& check) {
  UpdateCheck out;
  json.at("checkedAt").get_to(out.checkedAt);
  json.at("items").get_to(out.items);
  json.at("sources").get_to(out.sources);
  out.refreshedMetadata = json.at("refreshedMetadata").get<bool>();
  check = std::move(out);
}

// ---- Row rules -----------------------------------------------------------------------------

const std::vector<std::string>& UpdatesService::formulaTools() {
  // Formula names that count as tools under their exact name; versioned names such as "node@20"
  // are resolved in toolID before this table is consulted.
  static const std::vector<std::string> table = {"node", "php",      "git",  "gh",   "uv",
                                                 "mise", "composer", "pnpm", "yarn", "go",
                                                 "rust", "deno",     "ruby", "pyenv"};
  return table;
}

const std::vector<std::pair<std::string, std::string>>& UpdatesService::caskTools() {
  static const std::vector<std::pair<std::string, std::string>> table = {
      {"claude-code", "claude"},
      {"codex", "codex"},
      {"antigravity", "antigravity"},
      {"docker", "docker"}};
  return table;
}

std::optional<std::string> UpdatesService::toolID(std::string_view name, bool cask) {
  if (cask) return lookUp(caskTools(), name);
  if (name == "python" || name.starts_with("python@")) return "python";
  if (name.starts_with("node@")) return "node";
  if (name.starts_with("php@")) return "php";
  const auto& table = formulaTools();
  if (std::find(table.begin(), table.end(), name) != table.end()) return std::string(name);
  return std::nullopt;
}

// Needs a tool ID and a candidate that parses as a Version. V is the parsed version's description
// and M its first part, 0 when it has none: a php candidate "8.3.4" uses M "8". Some tools link to
// one fixed page whatever the version, and tools not listed get none.
std::optional<std::string> UpdatesService::releaseNotes(
    const std::optional<std::string>& toolID, const std::optional<std::string>& candidate) {
  if (!toolID || !candidate) return std::nullopt;
  auto version = Version::parse(*candidate);
  if (!version) return std::nullopt;
  const std::string V = version->description();
  const std::string M = std::to_string(version->parts.empty() ? 0 : version->parts.front());
  const std::string& id = *toolID;
  if (id == "node") return "https://github.com/nodejs/node/releases/tag/v" + V;
  if (id == "php") return "https://www.php.net/ChangeLog-" + M + ".php";
  if (id == "python") return "https://docs.python.org/" + V + "/whatsnew/changelog.html";
  if (id == "gh") return "https://github.com/cli/cli/releases/tag/v" + V;
  if (id == "git") return "https://github.com/git/git/tree/master/Documentation/RelNotes";
  if (id == "uv") return "https://github.com/astral-sh/uv/releases/tag/" + V;
  if (id == "mise") return "https://github.com/jdx/mise/releases";
  if (id == "composer") return "https://github.com/composer/composer/releases/tag/" + V;
  if (id == "claude") return "https://github.com/anthropics/claude-code/blob/main/CHANGELOG.md";
  if (id == "codex") return "https://github.com/openai/codex/releases";
  return std::nullopt;
}

UpdateItem UpdatesService::item(const ManagedPackage& package, UpdateItem::State state,
                                std::optional<std::string> candidate, std::string reason) {
  UpdateItem row;
  // A kind with no source of the same name becomes a tool row.
  row.source = updateSourceFromString(toString(package.kind)).value_or(Source::tool);
  row.toolID = packageToolID(package);
  // isMajor is computed only with a candidate and when both versions parse; otherwise it keeps its
  // default.
  if (candidate) {
    auto from = Version::parse(package.version);
    auto to = Version::parse(*candidate);
    row.isMajor = from && to && from->isMajorChange(*to);
  }
  // The id is "kind|prefix|name", so the same package name under two prefixes gives two distinct
  // rows.
  row.id = toString(package.kind) + "|" + package.prefix + "|" + package.name;
  // releaseNotes reads candidate before it is moved into the row below; swapping these steps would
  // pass an empty candidate.
  row.releaseNotes = releaseNotes(row.toolID, candidate);
  row.name = package.name;
  row.prefix = package.prefix;
  row.installed = package.version;
  row.installedOnRequest = package.installedOnRequest;
  row.state = state;
  row.candidate = std::move(candidate);
  row.reason = std::move(reason);
  return row;
}

std::string UpdatesService::notManagedReason(const Installation& installation) {
  const std::string D = displayName(installation.owner);
  switch (installation.owner) {
    case OwnerKind::nvm:
      return "Managed by nvm. Installing another Node version needs your shell (`nvm install`); "
             "Benchloft can select a version per project.";
    case OwnerKind::mise:
    case OwnerKind::pyenv:
    case OwnerKind::asdf:
    case OwnerKind::uv:
      return "Managed by " + D + ". Version selection is per project; see Projects.";
    case OwnerKind::npmGlobal:
      return "npm global package; check its row for the registry result.";
    case OwnerKind::herd:
      return "Managed by Laravel Herd. Update it from Herd so its sites keep working.";
    case OwnerKind::vendorInstaller:
      return installation.ownerDetail +
             ". It updates itself or through its vendor; Benchloft does not replace it with "
             "another manager.";
    case OwnerKind::rbenv:
      return "Managed by rbenv. Its gems are checked in their own rows. Installing another Ruby "
             "needs `rbenv install` in your terminal; Benchloft can select a version per project.";
    case OwnerKind::rubyGem:
    case OwnerKind::cargo:
    case OwnerKind::pipx:
    case OwnerKind::composerGlobal:
      return "Belongs to a " + D + " package that is not listed as installed on request.";
    case OwnerKind::rustup:
      return "Managed by rustup. Its toolchains and the crates installed with cargo are checked "
             "in their own rows.";
    case OwnerKind::sdkman:
      return "Managed by SDKMAN. It is a shell function, so Benchloft cannot run it: use `sdk "
             "upgrade java` or `sdk install java <version>` in your terminal.";
    case OwnerKind::jenv:
      return "A jenv shim: it picks the JDK from .java-version in each directory.";
    case OwnerKind::javaVM:
      return "A JDK installed by a vendor package. Update it with that vendor's installer, or "
             "install it with Homebrew to update it from here.";
    case OwnerKind::goInstall:
    case OwnerKind::pnpmGlobal:
    case OwnerKind::bunGlobal:
      return "Installed with " + D + "; see its own row if it is listed.";
    case OwnerKind::xcodeTools:
    case OwnerKind::macOS: {
      // The wording depends on the machine the check runs on.
      const MachineWording wording = MachineWording::current();
      if (wording.isMac()) return "Provided by Apple. It changes with macOS or Xcode updates.";
      return "Provided by " + wording.systemName + ". It changes with the system's own updates.";
    }
    case OwnerKind::unknown:
      return "No manager could be shown to own this install, so Benchloft cannot tell which "
             "version is eligible. It stays read-only.";
    case OwnerKind::homebrew:
    case OwnerKind::homebrewCask:
    case OwnerKind::pythonOrg:
    case OwnerKind::virtualEnvironment:
      return "Updates for " + D + " installs are not supported yet.";
  }
  return "Updates for " + D + " installs are not supported yet.";
}

// ---- Plans ---------------------------------------------------------------------------------

std::expected<OperationPlan, CheckFailure> UpdatesService::plan(const UpdateItem& row,
                                                                std::stop_token stop) const {
  // Only an available row with a candidate can be planned; any other row fails with its own
  // reason, so a pinned row returns kPinnedReason.
  if (row.state != State::available || !row.candidate) {
    return std::unexpected(CheckFailure{row.reason});
  }
  switch (row.source) {
    case Source::formula:
    case Source::cask:
      // Homebrew plans receive the dependencies recorded from brew info and the stop token.
      return brew.planUpgrade(row.prefix, row.name, row.source == Source::cask, row.installed,
                              *row.candidate, row.dependencies, stop);
    case Source::npmGlobal:
      return npm.planInstall(row.prefix, row.name, *row.candidate, row.installed);
    case Source::tool:
      return std::unexpected(CheckFailure{row.reason});
    default:
      break;
  }
  auto kind = packageKindFromString(toString(row.source));
  // A source whose name is no package kind fails with the row's reason instead of planning.
  if (!kind) return std::unexpected(CheckFailure{row.reason});
  // A row saved before rows carried their tools is planned with every tool path absent.
  return languages.planUpdate(*kind, row.prefix, row.name, *row.candidate, row.installed,
                              row.tools.value_or(LanguagePackageAdapter::Tools{}));
}

// ---- Check ---------------------------------------------------------------------------------

namespace {

using Service = UpdatesService;

// The Homebrew metadata message of a prefix and whether its refresh (when asked) worked.
std::pair<std::string, bool> refreshHomebrew(const Service& service, const std::string& P,
                                             bool refresh, std::stop_token stop) {
  // Without a refresh no command runs and the local-metadata message counts as a success.
  if (!refresh) return {"Compared with Homebrew's local metadata.", true};
  CommandResult result = service.brew.refreshMetadata(P, stop);
  if (result.succeeded()) return {"Homebrew metadata refreshed from the network.", true};
  return {"Could not refresh Homebrew metadata (" + result.failureSummary() +
              "). Results use older metadata.",
          false};
}

// The infos of the outdated entries: formulae first, then casks.
std::vector<BrewInfo> outdatedInfos(const Service& service, const std::string& P,
                                    const std::vector<BrewOutdated>& outdated,
                                    std::stop_token stop) {
  // Names are split by the cask flag because info is asked once for formulae and once for casks;
  // formula infos come first in the result.
  std::vector<std::string> formulaNames, caskNames;
  for (const auto& e : outdated) (e.isCask ? caskNames : formulaNames).push_back(e.name);
  std::vector<BrewInfo> infos = service.brew.info(P, formulaNames, false, stop);
  std::vector<BrewInfo> caskInfo = service.brew.info(P, caskNames, true, stop);
  infos.insert(infos.end(), caskInfo.begin(), caskInfo.end());
  return infos;
}

// The row of one formula or cask of the prefix, or none for a current dependency.
std::optional<UpdateItem> homebrewRow(const ManagedPackage& p,
                                      const std::vector<BrewOutdated>& outdated,
                                      const std::vector<BrewInfo>& infos, bool refresh,
                                      bool refreshOK) {
  const bool isCask = p.kind == Kind::cask;
  // Matching on both name and cask flag keeps a formula and a cask of the same name from taking
  // each other's entry.
  auto e = std::find_if(outdated.begin(), outdated.end(), [&](const BrewOutdated& entry) {
    return entry.name == p.name && entry.isCask == isCask;
  });
  if (e != outdated.end()) {
    // Pinned when either Homebrew's outdated listing or the snapshot marks the package.
    const bool pinned = e->pinned || p.pinned;
    UpdateItem row = pinned
                         ? Service::item(p, State::pinned, e->candidate, kPinnedReason)
                         : Service::item(p, State::available, e->candidate,
                                         "Homebrew offers " + e->candidate + " for this prefix.");
    auto info = std::find_if(infos.begin(), infos.end(), [&](const BrewInfo& candidate) {
      return candidate.name == e->name && candidate.isCask == e->isCask;
    });
    if (info != infos.end()) {
      row.homepage = info->homepage;
      row.dependencies = info->dependencies;
    }
    return row;
  }
  // Only packages missing from the outdated list reach here. One installed only as a dependency
  // gets no row. One installed on request is checkFailed when a requested refresh failed, else
  // upToDate; refreshOK is true whenever no refresh was asked.
  if (!p.installedOnRequest) return std::nullopt;
  if (!refreshOK) {
    return Service::item(p, State::checkFailed, std::nullopt,
                         "Homebrew metadata could not be refreshed, so a newer version cannot be "
                         "ruled out.");
  }
  return Service::item(p, State::upToDate, std::nullopt,
                       refresh ? "No newer version in refreshed Homebrew metadata."
                               : "No newer version in Homebrew's local metadata. Use Check now to "
                                 "refresh it.");
}

// Phase 1 for one Homebrew prefix: refresh, outdated listing, infos, one row per package.
Contribution checkHomebrewPrefix(const Service& service, const InventorySnapshot& snapshot,
                                 const std::string& P, bool refresh, std::stop_token stop) {
  Contribution out;
  // A failed refresh does not stop the check: the listing still runs on local metadata, but the
  // part clears refreshedMetadata.
  const auto [M, refreshOK] = refreshHomebrew(service, P, refresh, stop);
  if (!refreshOK) out.clearsRefreshed = true;
  std::vector<const ManagedPackage*> B;
  for (const auto& package : snapshot.packages) {
    if ((package.kind == Kind::formula || package.kind == Kind::cask) && package.prefix == P) {
      B.push_back(&package);
    }
  }
  auto listing = service.brew.outdated(P, {}, stop);
  // When listing fails, the source is marked failed, only packages installed on request get
  // checkFailed rows, and no infos are fetched.
  if (!listing) {
    out.sources.push_back({"Homebrew", P, false, listing.error().message});
    for (const ManagedPackage* p : B) {
      if (!p->installedOnRequest) continue;
      out.items.push_back(
          Service::item(*p, State::checkFailed, std::nullopt,
                        "Homebrew could not be queried: " + listing.error().message));
    }
    return out;
  }
  // The source's success flag is refreshOK, so a failed refresh shows as a failed source even
  // though the listing worked.
  out.sources.push_back({"Homebrew", P, refreshOK, M});
  const std::vector<BrewInfo> infos = outdatedInfos(service, P, *listing, stop);
  for (const ManagedPackage* p : B) {
    if (auto row = homebrewRow(*p, *listing, infos, refresh, refreshOK)) {
      out.items.push_back(std::move(*row));
    }
  }
  return out;
}

// The distinct prefixes of the npm global packages, in the order each first occurs.
std::vector<std::string> npmPrefixesOf(const InventorySnapshot& snapshot) {
  std::vector<std::string> prefixes;
  for (const auto& package : snapshot.packages) {
    // The linear find keeps each prefix once, in the order it first appears.
    if (package.kind == Kind::npmGlobal &&
        std::find(prefixes.begin(), prefixes.end(), package.prefix) == prefixes.end()) {
      prefixes.push_back(package.prefix);
    }
  }
  return prefixes;
}

// The row of one npm global package against the registry's latest versions.
UpdateItem npmRow(const Service& service, const std::string& N, const ManagedPackage& q,
                  const std::map<std::string, std::string>& latest, std::stop_token stop) {
  auto found = latest.find(q.name);
  // A package missing from the registry answer, or whose latest string equals the installed one,
  // is up to date.
  if (found == latest.end() || found->second == q.version) {
    return Service::item(q, State::upToDate, std::nullopt, "The npm registry has nothing newer.");
  }
  const std::string& L = found->second;
  auto registryVersion = Version::parse(L);
  auto installedVersion = Version::parse(q.version);
  // Only when both versions parse and the registry's is older (installed 3.0, latest 2.5) is the
  // row needsRuntime, with no candidate and two extra npm queries for the reason. If either
  // version fails to parse, the registry value is offered as available without comparison.
  if (registryVersion && installedVersion && *registryVersion < *installedVersion) {
    auto newest = service.npm.newestRelease(N, q.name, stop);
    auto node = service.npm.nodeVersion(N, stop);
    UpdateItem row =
        Service::item(q, State::needsRuntime, std::nullopt, needsRuntimeReason(q, L, newest, node));
    if (newest) row.newestRelease = newest->version;
    return row;
  }
  return Service::item(q, State::available, L, "The npm registry lists " + L + " as latest.");
}

// Phase 2 for one npm prefix.
Contribution checkNpmPrefix(const Service& service, const InventorySnapshot& snapshot,
                            const std::string& N, bool refresh, std::stop_token stop) {
  Contribution out;
  std::vector<const ManagedPackage*> Q;
  for (const auto& package : snapshot.packages) {
    if (package.kind == Kind::npmGlobal && package.prefix == N) Q.push_back(&package);
  }
  // Without a refresh npm is not queried: every package gets checkFailed and no source entry is
  // added. refreshedMetadata is already false in that case, so clearsRefreshed is not needed.
  if (!refresh) {
    for (const ManagedPackage* q : Q) {
      out.items.push_back(Service::item(*q, State::checkFailed, std::nullopt,
                                        "Not checked yet. npm needs the registry; use Check now."));
    }
    return out;
  }
  auto latest = service.npm.outdated(N, stop);
  if (!latest) {
    out.sources.push_back({"npm", N, false, latest.error().message});
    for (const ManagedPackage* q : Q) {
      out.items.push_back(
          Service::item(*q, State::checkFailed, std::nullopt, latest.error().message));
    }
    out.clearsRefreshed = true;
    return out;
  }
  out.sources.push_back({"npm", N, true, "Compared with the npm registry."});
  for (const ManagedPackage* q : Q) out.items.push_back(npmRow(service, N, *q, *latest, stop));
  return out;
}

// The language kinds and prefixes that have packages, in kind order, then first occurrence.
std::vector<std::pair<Kind, std::string>> languageKeysOf(const InventorySnapshot& snapshot) {
  // The outer loop over kinds() gives kind order; each prefix appears once per kind that has a
  // package there.
  std::vector<std::pair<Kind, std::string>> keys;
  for (Kind k : LanguagePackageAdapter::kinds()) {
    for (const auto& package : snapshot.packages) {
      if (package.kind != k) continue;
      std::pair<Kind, std::string> key{k, package.prefix};
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
    }
  }
  return keys;
}

// Phase 3 for one language kind and prefix: only the packages installed on request are looked
// up. A package the lookup could not compare is not up to date: its row says why, and the
// source does not pass for a success.
Contribution checkLanguagePackages(const Service& service, const InventorySnapshot& snapshot,
                                   Kind k, const std::string& X,
                                   const LanguagePackageAdapter::Tools& T, bool refresh,
                                   std::stop_token stop) {
  Contribution out;
  const std::string manager = managerName(k);
  // Copies of the packages installed on request, since they are handed to newer; dependencies are
  // never looked up.
  std::vector<ManagedPackage> S;
  for (const auto& package : snapshot.packages) {
    if (package.kind == k && package.prefix == X && package.installedOnRequest) {
      S.push_back(package);
    }
  }
  // A kind and prefix with only dependency packages contribute nothing, not even a source entry.
  if (S.empty()) return out;
  auto add = [&](const ManagedPackage& s, State state, std::optional<std::string> candidate,
                 std::string reason) {
    UpdateItem row = Service::item(s, state, std::move(candidate), std::move(reason));
    // Each row keeps the Tools, so plan can later call planUpdate with the same tool paths.
    row.tools = T;
    out.items.push_back(std::move(row));
  };
  if (!refresh) {
    for (const auto& s : S) {
      add(s, State::checkFailed, std::nullopt,
          "Not checked yet. " + manager + " needs its registry; use Check now.");
    }
    return out;
  }
  auto lookup = service.languages.newer(k, X, S, T, stop);
  if (!lookup) {
    out.sources.push_back({manager, X, false, lookup.error().message});
    for (const auto& s : S) add(s, State::checkFailed, std::nullopt, lookup.error().message);
    out.clearsRefreshed = true;
    return out;
  }
  std::size_t skipped = 0;
  for (const auto& s : S) {
    // A notCompared entry takes precedence over any newer version for the same name and counts as
    // skipped.
    if (auto reason = lookup->notCompared.find(s.name); reason != lookup->notCompared.end()) {
      ++skipped;
      add(s, State::checkFailed, std::nullopt, reason->second);
      continue;
    }
    auto found = lookup->newer.find(s.name);
    std::optional<Version> V;
    if (found != lookup->newer.end()) V = Version::parse(found->second);
    auto installed = Version::parse(s.version);
    // Available when the newer version parses and the installed one is older or does not parse:
    // installed "1.2.0" with newer "1.10.0" is offered, while an unparsable newer value leaves the
    // row upToDate.
    if (V && (!installed || *installed < *V)) {
      add(s, State::available, found->second, manager + " offers " + found->second + ".");
    } else {
      add(s, State::upToDate, std::nullopt, "The registry has nothing newer.");
    }
  }
  std::string message =
      lookup->source.empty() ? std::string("Compared with the public registry.") : lookup->source;
  // Two skipped of five gives " 2 of 5 packages could not be compared."; a single package reads "1
  // of 1 package".
  if (skipped > 0) {
    message += " " + std::to_string(skipped) + " of " + std::to_string(S.size()) +
               (S.size() == 1 ? " package" : " packages") + " could not be compared.";
    out.clearsRefreshed = true;
  }
  // The source counts as a success only when every package was compared.
  out.sources.push_back({manager, X, skipped == 0, message});
  return out;
}

// Phase 4: a read-only row for every active tool that no manager row covers.
void appendReadOnlyRows(UpdateCheck& result, const InventorySnapshot& snapshot) {
  // covered holds "toolID|prefix" of every row with a tool ID; packageRowNames holds the names of
  // all manager rows, whatever their source.
  std::set<std::string> covered;
  std::set<std::string> packageRowNames;
  for (const auto& row : result.items) {
    if (row.toolID) covered.insert(*row.toolID + "|" + row.prefix);
    if (row.source != Source::tool) packageRowNames.insert(row.name);
  }
  for (const auto& installation : snapshot.installations) {
    // Only installations active for something get a read-only row.
    if (installation.activeFor.empty()) continue;
    const OwnerKind owner = installation.owner;
    // Homebrew and npm installations whose tool and prefix already have a row are skipped. Every
    // other Homebrew installation is skipped as well, so only an uncovered npm one falls through
    // to a row.
    if ((owner == OwnerKind::homebrew || owner == OwnerKind::homebrewCask ||
         owner == OwnerKind::npmGlobal) &&
        covered.contains(installation.toolID + "|" + installation.managerPrefix.value_or(""))) {
      continue;
    }
    if (owner == OwnerKind::homebrew || owner == OwnerKind::homebrewCask) continue;
    // Gem, cargo, pipx and composer installations are skipped when any manager row carries their
    // package name.
    if ((owner == OwnerKind::rubyGem || owner == OwnerKind::cargo || owner == OwnerKind::pipx ||
         owner == OwnerKind::composerGlobal) &&
        installation.packageName && packageRowNames.contains(*installation.packageName)) {
      continue;
    }
    UpdateItem row;
    row.id = "tool|" + installation.id;
    row.source = Source::tool;
    row.name = installation.toolName;
    row.toolID = installation.toolID;
    row.prefix = installation.resolvedPath;
    row.installed = installation.version.value_or("unknown");
    row.state = State::notManaged;
    row.reason = Service::notManagedReason(installation);
    // Set to true because a read-only row stands for a tool in use, not a dependency.
    row.installedOnRequest = true;
    result.items.push_back(std::move(row));
  }
}

}  // namespace

UpdateCheck UpdatesService::check(const InventorySnapshot& snapshot, bool refresh,
                                  std::stop_token stop) const {
  // One job per Homebrew prefix, npm prefix and language kind and prefix; each fills its own
  // slot, so the rows keep their fixed order whatever order the jobs end in.
  std::vector<std::function<void()>> jobs;
  // The lambdas capture these locals by reference; runTogether joins every thread before it
  // returns, so none outlives them.
  const std::vector<std::string>& brewPrefixes = snapshot.brewPrefixes;
  std::vector<Contribution> brewParts(brewPrefixes.size());
  for (std::size_t i = 0; i < brewPrefixes.size(); ++i) {
    jobs.push_back([&, i] {
      brewParts[i] = checkHomebrewPrefix(*this, snapshot, brewPrefixes[i], refresh, stop);
    });
  }
  const std::vector<std::string> npmPrefixes = npmPrefixesOf(snapshot);
  std::vector<Contribution> npmParts(npmPrefixes.size());
  for (std::size_t i = 0; i < npmPrefixes.size(); ++i) {
    jobs.push_back(
        [&, i] { npmParts[i] = checkNpmPrefix(*this, snapshot, npmPrefixes[i], refresh, stop); });
  }
  // Built once from the snapshot and shared read-only by every language job.
  const LanguagePackageAdapter::Tools T(&snapshot);
  const auto languageKeys = languageKeysOf(snapshot);
  std::vector<Contribution> languageParts(languageKeys.size());
  for (std::size_t i = 0; i < languageKeys.size(); ++i) {
    jobs.push_back([&, i] {
      const auto& [k, X] = languageKeys[i];
      languageParts[i] = checkLanguagePackages(*this, snapshot, k, X, T, refresh, stop);
    });
  }
  runTogether(jobs);

  UpdateCheck result;
  // Starts as refresh, so a check without refresh always reports false, and any part with
  // clearsRefreshed turns it false.
  bool refreshed = refresh;
  // The merge order is fixed as Homebrew, npm, then language parts, each in the order its jobs
  // were created.
  for (auto* parts : {&brewParts, &npmParts, &languageParts}) {
    for (auto& part : *parts) {
      std::move(part.items.begin(), part.items.end(), std::back_inserter(result.items));
      std::move(part.sources.begin(), part.sources.end(), std::back_inserter(result.sources));
      if (part.clearsRefreshed) refreshed = false;
    }
  }
  // Runs after the merge because it depends on which tool IDs and names the manager rows already
  // cover.
  appendReadOnlyRows(result, snapshot);
  result.checkedAt = clock->now();
  result.refreshedMetadata = refreshed;
  return result;
}

}  // namespace benchloft
