/*
 * Maps the inventory's enumerations to and from the raw strings stored in JSON, and to display
 * names, through constant tables searched from the top, and gives the records their id, lookup and
 * JSON conversion functions. Each enumeration has one table, and its to-string, from-string, case
 * list and JSON functions all read it, so a row's raw string is the stored spelling and the row
 * order is the order of the case list. Decoding an unknown raw string goes to throwDecodeError, so
 * one bad value fails the whole document. Only the macOS owner's display name depends on state
 * outside the tables: the current machine wording.
 */
#include "Inventory/Models.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "Inventory/MachineWording.h"

namespace benchloft {

namespace {

// Pairs an enumerator with the raw string that stands for it in stored JSON.
template <typename E>
struct EnumRow {
  E value;
  const char* raw;
};

// Linear search by value; an enumerator with no row yields an empty string, which to_json would
// then store.
template <typename E, std::size_t N>
std::string rawValue(const EnumRow<E> (&table)[N], E value) {
  for (const auto& row : table) {
    if (row.value == value) return row.raw;
  }
  return {};
}

// Exact, case-sensitive comparison with each raw string, first match wins; "Runtime" finds nothing
// and yields nullopt.
template <typename E, std::size_t N>
std::optional<E> parseRaw(const EnumRow<E> (&table)[N], std::string_view text) {
  for (const auto& row : table) {
    if (text == row.raw) return row.value;
  }
  return std::nullopt;
}

// The table's values in row order, for the case lists below.
template <typename E, std::size_t N>
std::vector<E> casesOf(const EnumRow<E> (&table)[N]) {
  std::vector<E> cases;
  for (const auto& row : table) cases.push_back(row.value);
  return cases;
}

// These raw strings are the spelling inside stored snapshots; renaming one makes documents holding
// the old spelling fail to decode.
const EnumRow<ToolKind> kToolKinds[] = {
    {ToolKind::runtime, "runtime"},
    {ToolKind::manager, "manager"},
    {ToolKind::cli, "cli"},
    {ToolKind::aiCLI, "aiCLI"},
};

// Row order here is the order allInstallScopes reports.
const EnumRow<InstallScope> kScopes[] = {
    {InstallScope::system, "system"},
    {InstallScope::global, "global"},
    {InstallScope::user, "user"},
    {InstallScope::project, "project"},
    {InstallScope::virtualEnvironment, "virtualEnvironment"},
    {InstallScope::perDirectory, "perDirectory"},
    {InstallScope::unknown, "unknown"},
};

// Owners carry a display name beside the raw value, so they need a row type of their own and the
// generic findRow and findRaw helpers.
struct OwnerRow {
  OwnerKind value;
  const char* raw;
  const char* displayName;
};

// Row order is the order of allOwnerKinds; the third column is what displayName shows, except for
// macOS, which takes the current system name first.
const OwnerRow kOwners[] = {
    {OwnerKind::homebrew, "homebrew", "Homebrew"},
    {OwnerKind::homebrewCask, "homebrewCask", "Homebrew Cask"},
    {OwnerKind::nvm, "nvm", "nvm"},
    {OwnerKind::mise, "mise", "mise"},
    {OwnerKind::pyenv, "pyenv", "pyenv"},
    {OwnerKind::asdf, "asdf", "asdf"},
    {OwnerKind::uv, "uv", "uv"},
    {OwnerKind::npmGlobal, "npmGlobal", "npm (global)"},
    {OwnerKind::herd, "herd", "Laravel Herd"},
    {OwnerKind::vendorInstaller, "vendorInstaller", "Vendor installer"},
    {OwnerKind::rbenv, "rbenv", "rbenv"},
    {OwnerKind::rubyGem, "rubyGem", "RubyGems"},
    {OwnerKind::rustup, "rustup", "rustup"},
    {OwnerKind::cargo, "cargo", "cargo install"},
    {OwnerKind::pipx, "pipx", "pipx"},
    {OwnerKind::composerGlobal, "composerGlobal", "Composer (global)"},
    {OwnerKind::sdkman, "sdkman", "SDKMAN"},
    {OwnerKind::jenv, "jenv", "jenv"},
    {OwnerKind::javaVM, "javaVM", "JDK installer"},
    {OwnerKind::goInstall, "goInstall", "go install"},
    {OwnerKind::pnpmGlobal, "pnpmGlobal", "pnpm (global)"},
    {OwnerKind::bunGlobal, "bunGlobal", "Bun (global)"},
    // Named after the Python project's web domain, as users know its installer.
    {OwnerKind::pythonOrg, "pythonOrg", "python.org installer"},
    {OwnerKind::xcodeTools, "xcodeTools", "Xcode / Command Line Tools"},
    {OwnerKind::macOS, "macOS", "macOS"},
    {OwnerKind::virtualEnvironment, "virtualEnvironment", "Virtual environment"},
    {OwnerKind::unknown, "unknown", "Unknown"},
};

// Package kinds carry the name of the manager that installs them, which managerName returns.
struct PackageKindRow {
  ManagedPackage::Kind value;
  const char* raw;
  const char* managerName;
};

using PK = ManagedPackage::Kind;
// The manager names share their wording with the owner display names above, such as "Homebrew
// Cask" and "cargo install".
const PackageKindRow kPackageKinds[] = {
    {PK::formula, "formula", "Homebrew"},
    {PK::cask, "cask", "Homebrew Cask"},
    {PK::npmGlobal, "npmGlobal", "npm (global)"},
    {PK::uvTool, "uvTool", "uv tool"},
    {PK::gem, "gem", "RubyGems"},
    {PK::composerGlobal, "composerGlobal", "Composer (global)"},
    {PK::pipx, "pipx", "pipx"},
    {PK::cargo, "cargo", "cargo install"},
    {PK::pnpmGlobal, "pnpmGlobal", "pnpm (global)"},
    {PK::bunGlobal, "bunGlobal", "Bun (global)"},
    {PK::goBinary, "goBinary", "go install"},
    {PK::rustToolchain, "rustToolchain", "rustup"},
};

// ScanIssue::id puts these raw strings in front of the issue's path.
const EnumRow<ScanIssue::Kind> kIssueKinds[] = {
    {ScanIssue::Kind::brokenLink, "brokenLink"},   {ScanIssue::Kind::unreadable, "unreadable"},
    {ScanIssue::Kind::probeFailed, "probeFailed"}, {ScanIssue::Kind::probeSkipped, "probeSkipped"},
    {ScanIssue::Kind::partial, "partial"},
};

// Searches by value over any row type with a value member and returns a pointer into the table, or
// null when no row matches.
template <typename Row, std::size_t N, typename E>
const Row* findRow(const Row (&table)[N], E value) {
  for (const auto& row : table) {
    if (row.value == value) return &row;
  }
  return nullptr;
}

// The same search by raw string; the pointer stays valid for the whole run because the tables are
// namespace-scope constants.
template <typename Row, std::size_t N>
const Row* findRaw(const Row (&table)[N], std::string_view text) {
  for (const auto& row : table) {
    if (text == row.raw) return &row;
  }
  return nullptr;
}

// Reads an enumeration stored by raw value; anything else fails the whole document.
template <typename E, typename Parse>
void decodeRaw(const Json& json, E& value, Parse parse, const char* what) {
  // Hands the stored string to the given parser; a string it rejects, such as "Runtime" for a tool
  // kind, is reported as "unknown tool kind".
  auto parsed = parse(json.get<std::string>());
  if (!parsed) throwDecodeError(std::string("unknown ") + what);
  value = *parsed;
}

}  // namespace

// MARK: Enumerations

std::string toString(ToolKind kind) { return rawValue(kToolKinds, kind); }
std::optional<ToolKind> toolKindFromString(std::string_view text) {
  return parseRaw(kToolKinds, text);
}
std::string toString(InstallScope scope) { return rawValue(kScopes, scope); }
std::optional<InstallScope> installScopeFromString(std::string_view text) {
  return parseRaw(kScopes, text);
}

// An owner without a row is written as "unknown", where the other enumerations would write an
// empty string.
std::string toString(OwnerKind owner) {
  const auto* row = findRow(kOwners, owner);
  return row ? row->raw : "unknown";
}
// Accepts raw strings only; a display name such as "Homebrew Cask" yields nullopt.
std::optional<OwnerKind> ownerKindFromString(std::string_view text) {
  const auto* row = findRaw(kOwners, text);
  if (!row) return std::nullopt;
  return row->value;
}
std::string displayName(OwnerKind owner) {
  // The system's own copies carry the name of the system this process looks after.
  if (owner == OwnerKind::macOS) {
    // Reads the process-wide wording, so the result follows MachineWording::setCurrent; until it
    // is set the wording's default name is "macOS".
    std::string system = MachineWording::current().systemName;
    // An empty system name falls through to the table's own "macOS".
    if (!system.empty()) return system;
  }
  const auto* row = findRow(kOwners, owner);
  return row ? row->displayName : "Unknown";
}

std::string displayName(OwnerKind owner, const MachineLayout& layout) {
  // The layout's name wins, so a caller holding a layout does not depend on the process-wide
  // wording; with an empty name this defers to the one-argument form, which may still substitute
  // the current wording.
  if (owner == OwnerKind::macOS && !layout.systemName.empty()) return layout.systemName;
  return displayName(owner);
}

const std::vector<ToolKind>& allToolKinds() {
  // Built on the first call and returned by reference afterwards; a function-local static is
  // initialised once even with concurrent first calls.
  static const std::vector<ToolKind> cases = casesOf(kToolKinds);
  return cases;
}
const std::vector<InstallScope>& allInstallScopes() {
  static const std::vector<InstallScope> cases = casesOf(kScopes);
  return cases;
}
const std::vector<OwnerKind>& allOwnerKinds() {
  // Built from the three-column table directly, since casesOf takes only EnumRow tables.
  static const std::vector<OwnerKind> cases = [] {
    std::vector<OwnerKind> all;
    for (const auto& row : kOwners) all.push_back(row.value);
    return all;
  }();
  return cases;
}

// A kind without a row becomes an empty string, here and in managerName.
std::string toString(ManagedPackage::Kind kind) {
  const auto* row = findRow(kPackageKinds, kind);
  return row ? row->raw : "";
}
std::optional<ManagedPackage::Kind> packageKindFromString(std::string_view text) {
  const auto* row = findRaw(kPackageKinds, text);
  if (!row) return std::nullopt;
  return row->value;
}
std::string managerName(ManagedPackage::Kind kind) {
  const auto* row = findRow(kPackageKinds, kind);
  return row ? row->managerName : "";
}
const std::vector<ManagedPackage::Kind>& allPackageKinds() {
  static const std::vector<ManagedPackage::Kind> cases = [] {
    std::vector<ManagedPackage::Kind> all;
    for (const auto& row : kPackageKinds) all.push_back(row.value);
    return all;
  }();
  return cases;
}

std::string toString(ScanIssue::Kind kind) { return rawValue(kIssueKinds, kind); }
std::optional<ScanIssue::Kind> scanIssueKindFromString(std::string_view text) {
  return parseRaw(kIssueKinds, text);
}

// Each to_json writes the raw string and each from_json goes through decodeRaw, so writing and
// reading back returns the same value for every kind that has a row.
void to_json(Json& json, const ToolKind& kind) { json = toString(kind); }
void from_json(const Json& json, ToolKind& kind) {
  decodeRaw(json, kind, toolKindFromString, "tool kind");
}
void to_json(Json& json, const InstallScope& scope) { json = toString(scope); }
void from_json(const Json& json, InstallScope& scope) {
  decodeRaw(json, scope, installScopeFromString, "install scope");
}
void to_json(Json& json, const OwnerKind& owner) { json = toString(owner); }
void from_json(const Json& json, OwnerKind& owner) {
  decodeRaw(json, owner, ownerKindFromString, "owner kind");
}
void to_json(Json& json, const ManagedPackage::Kind& kind) { json = toString(kind); }
void from_json(const Json& json, ManagedPackage::Kind& kind) {
  decodeRaw(json, kind, packageKindFromString, "package kind");
}
void to_json(Json& json, const ScanIssue::Kind& kind) { json = toString(kind); }
void from_json(const Json& json, ScanIssue::Kind& kind) {
  decodeRaw(json, kind, scanIssueKindFromString, "scan issue kind");
}

// MARK: Records

std::optional<int> Installation::bestPathIndex() const {
  // The smallest pathIndex among the visible paths, skipping paths without one: indexes absent, 3
  // and 1 give 1; no indexed path gives nothing.
  std::optional<int> best;
  for (const auto& visible : visiblePaths) {
    if (visible.pathIndex && (!best || *visible.pathIndex < *best)) best = visible.pathIndex;
  }
  return best;
}

// Joins kind, prefix and name with "|", so one name installed under two prefixes or by two kinds
// gets two ids.
std::string ManagedPackage::id() const { return toString(kind) + "|" + prefix + "|" + name; }

// Kind and path alone make the id, so two issues of one kind on one path share an id whatever
// their messages say.
std::string ScanIssue::id() const { return toString(kind) + "|" + path; }

// Copies each installation of the tool in snapshot order; an unknown id gives an empty list.
std::vector<Installation> InventorySnapshot::installationsOf(std::string_view toolID) const {
  std::vector<Installation> found;
  for (const auto& installation : installations) {
    if (installation.toolID == toolID) found.push_back(installation);
  }
  return found;
}

std::optional<Installation> InventorySnapshot::active(std::string_view toolID) const {
  for (const auto& installation : installations) {
    // Returns the first active one in snapshot order, that is, the first with a non-empty
    // activeFor; later active ones are not looked at.
    if (installation.toolID == toolID && !installation.activeFor.empty()) return installation;
  }
  return std::nullopt;
}

std::size_t InventorySnapshot::toolCount() const {
  // One buffer sorted once: the window asks this on every page that shows the count.
  std::vector<std::string_view> ids;
  ids.reserve(installations.size());
  for (const auto& installation : installations) ids.emplace_back(installation.toolID);
  std::ranges::sort(ids);
  // unique moves the duplicates of the sorted ids to the end and returns where they begin; the
  // distance to that point is the count. Ids node, git, node sort to git, node, node and count 2.
  return static_cast<std::size_t>(
      std::ranges::distance(ids.begin(), std::ranges::unique(ids).begin()));
}

// MARK: JSON

void to_json(Json& json, const VisiblePath& path) {
  // path and isSymlink are always written; pathIndex goes through putOptional.
  json = Json{{"path", path.path}, {"isSymlink", path.isSymlink}};
  putOptional(json, "pathIndex", path.pathIndex);
}

void from_json(const Json& json, VisiblePath& path) {
  json.at("path").get_to(path.path);
  // Only a whole number that fits counts: a fraction or a huge number fails the document.
  path.pathIndex.reset();
  if (auto index = json.find("pathIndex"); index != json.end() && !index->is_null()) {
    path.pathIndex = getInteger<int>(*index);
  }
  json.at("isSymlink").get_to(path.isSymlink);
}

void to_json(Json& json, const Installation& installation) {
  // The required fields go into the object literal, and the three optional ones are added after it
  // through putOptional.
  json = Json{{"id", installation.id},
              {"toolID", installation.toolID},
              {"toolName", installation.toolName},
              {"executableName", installation.executableName},
              {"resolvedPath", installation.resolvedPath},
              {"visiblePaths", installation.visiblePaths},
              {"versionEvidence", installation.versionEvidence},
              {"architectures", installation.architectures},
              {"binaryKind", installation.binaryKind},
              {"owner", installation.owner},
              {"ownerDetail", installation.ownerDetail},
              {"ownerEvidence", installation.ownerEvidence},
              {"scope", installation.scope},
              {"activeFor", installation.activeFor},
              {"precedence", installation.precedence}};
  putOptional(json, "version", installation.version);
  putOptional(json, "packageName", installation.packageName);
  putOptional(json, "managerPrefix", installation.managerPrefix);
}

void from_json(const Json& json, Installation& installation) {
  // Required fields are read with at, so a missing key fails this installation and the snapshot
  // that holds it.
  json.at("id").get_to(installation.id);
  json.at("toolID").get_to(installation.toolID);
  json.at("toolName").get_to(installation.toolName);
  json.at("executableName").get_to(installation.executableName);
  json.at("resolvedPath").get_to(installation.resolvedPath);
  json.at("visiblePaths").get_to(installation.visiblePaths);
  // Optional fields go through getOptional, so their keys may be absent.
  getOptional(json, "version", installation.version);
  json.at("versionEvidence").get_to(installation.versionEvidence);
  json.at("architectures").get_to(installation.architectures);
  json.at("binaryKind").get_to(installation.binaryKind);
  json.at("owner").get_to(installation.owner);
  json.at("ownerDetail").get_to(installation.ownerDetail);
  json.at("ownerEvidence").get_to(installation.ownerEvidence);
  json.at("scope").get_to(installation.scope);
  getOptional(json, "packageName", installation.packageName);
  getOptional(json, "managerPrefix", installation.managerPrefix);
  json.at("activeFor").get_to(installation.activeFor);
  json.at("precedence").get_to(installation.precedence);
}

void to_json(Json& json, const ManagedPackage& package) {
  // kind is written through the package kind's to_json above, as its raw string; module is the one
  // optional field.
  json = Json{{"kind", package.kind},
              {"name", package.name},
              {"version", package.version},
              {"prefix", package.prefix},
              {"installedOnRequest", package.installedOnRequest},
              {"pinned", package.pinned},
              {"otherVersions", package.otherVersions}};
  putOptional(json, "module", package.module);
}

void from_json(const Json& json, ManagedPackage& package) {
  // kind is decoded first, so an unknown package kind fails before the other fields are read.
  json.at("kind").get_to(package.kind);
  json.at("name").get_to(package.name);
  json.at("version").get_to(package.version);
  json.at("prefix").get_to(package.prefix);
  json.at("installedOnRequest").get_to(package.installedOnRequest);
  json.at("pinned").get_to(package.pinned);
  json.at("otherVersions").get_to(package.otherVersions);
  getOptional(json, "module", package.module);
}

void to_json(Json& json, const ScanIssue& issue) {
  // toolID is the one optional field; kind, path and message are always written.
  json = Json{{"kind", issue.kind}, {"path", issue.path}, {"message", issue.message}};
  putOptional(json, "toolID", issue.toolID);
}

void from_json(const Json& json, ScanIssue& issue) {
  json.at("kind").get_to(issue.kind);
  json.at("path").get_to(issue.path);
  json.at("message").get_to(issue.message);
  getOptional(json, "toolID", issue.toolID);
}

void to_json(Json& json, const InventorySnapshot& snapshot) {
  // context goes through EnvironmentContext's own conversion, declared with that type, so the
  // snapshot stores the PATH and its origin beside the installations.
  json = Json{{"capturedAt", snapshot.capturedAt},     {"context", snapshot.context},
              {"machineArch", snapshot.machineArch},   {"installations", snapshot.installations},
              {"packages", snapshot.packages},         {"issues", snapshot.issues},
              {"brewPrefixes", snapshot.brewPrefixes}, {"isSandbox", snapshot.isSandbox}};
}

void from_json(const Json& json, InventorySnapshot& snapshot) {
  // All eight keys are required: a document missing any of them, isSandbox included, fails to
  // decode instead of taking a default.
  json.at("capturedAt").get_to(snapshot.capturedAt);
  json.at("context").get_to(snapshot.context);
  json.at("machineArch").get_to(snapshot.machineArch);
  json.at("installations").get_to(snapshot.installations);
  json.at("packages").get_to(snapshot.packages);
  json.at("issues").get_to(snapshot.issues);
  json.at("brewPrefixes").get_to(snapshot.brewPrefixes);
  json.at("isSandbox").get_to(snapshot.isSandbox);
}

}  // namespace benchloft
