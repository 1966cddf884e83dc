/*
 * Carries a machine's setup to another machine through a JSON profile. exportFrom turns an
 * inventory snapshot into manifest items (Homebrew formulae and casks, global npm packages, uv
 * tools, version-managed runtimes and tools installed by other means), and decode reads a profile
 * back after checks on size, JSON shape, generator and schema. MigrationService::compare
 * classifies each item against the current snapshot as present, present in another version,
 * restorable or manual, and plans turns the selected restorable items into operation plans from
 * the brew and npm adapters. RestoreProgress stores the status of each attempt under a document
 * named after the profile's id, and load ignores a document that names another profile.
 */
#include "Features/Migration.h"

#include <array>
#include <chrono>
#include <cstdio>

#include "Core/Files.h"
#include "Core/Regex.h"
#include "Core/Text.h"
#include "Core/Versioning.h"
#include "Inventory/MachineWording.h"
#include "Managers/Catalog.h"
#include "Managers/LanguagePackages.h"
#include "Managers/Mise.h"

namespace benchloft {

namespace {

using Kind = ManifestItem::Kind;
using StateKind = RestoreItem::State::Kind;

// These names are what a profile stores for each kind; renaming one makes profiles holding the old
// name fail to decode.
constexpr std::array<std::pair<Kind, const char*>, 6> kKindNames{{
    {Kind::formula, "formula"},
    {Kind::cask, "cask"},
    {Kind::npmGlobal, "npmGlobal"},
    {Kind::uvTool, "uvTool"},
    {Kind::runtime, "runtime"},
    {Kind::manual, "manual"},
}};

std::string curly(std::string_view text) { return "\u201c" + std::string(text) + "\u201d"; }

// nlohmann's messages start with "[json.exception.<kind>.<number>] "; the rest reads well.
std::string describe(const Json::exception& error) {
  // Strips the library's bracketed prefix, so "[json.exception.type_error.302] type must be
  // string" becomes "type must be string"; a message without "] " is kept whole.
  std::string text = error.what();
  if (text.starts_with("[json.exception.")) {
    if (auto end = text.find("] "); end != std::string::npos) text = text.substr(end + 2);
  }
  return text;
}

// The folder that holds bin/node for the Node that wins on PATH.
std::optional<std::string> activeNodePrefix(const InventorySnapshot& snapshot) {
  // Removes the last two path components from the node binary's path, so "/usr/local/bin/node"
  // gives "/usr/local"; a path with too few slashes, or one that reduces to nothing such as
  // "/bin/node", yields no prefix.
  auto node = snapshot.active("node");
  if (!node) return std::nullopt;
  std::string path = node->resolvedPath;
  for (int i = 0; i < 2; ++i) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    path.erase(slash);
  }
  if (path.empty()) return std::nullopt;
  return path;
}

// Versions that both read as versions compare as versions; two that both do not read count as
// equal; one of each never does.
bool sameVersion(std::string_view a, std::string_view b) {
  // For example "20.11.1" equals "20.11.1", two strings that both fail to parse equal each other,
  // and a parseable version never equals one that does not parse.
  auto va = Version::parse(a);
  auto vb = Version::parse(b);
  if (!va && !vb) return true;
  if (!va || !vb) return false;
  return *va == *vb;
}

// The command that installs a runtime item by hand, or nothing when a name or version from
// the profile is not one the adapters would ever put in a command (a profile is outside input:
// "20.11.1; rm -rf ~" must not be shown as something to run).
std::optional<std::string> runtimeCommand(const ManifestItem& item) {
  // The version is checked before anything else; the name is checked only where it appears in the
  // command, since the nvm, pyenv and uv forms carry only the version.
  if (!MiseAdapter::isValidVersion(item.version)) return std::nullopt;
  if (item.manager == "nvm") return "nvm install " + item.version;
  if (item.manager == "pyenv") return "pyenv install " + item.version;
  if (item.manager == "uv") return "uv python install " + item.version;
  if (!MiseAdapter::isValidTool(item.name)) return std::nullopt;
  if (item.manager == "mise") return "mise install " + item.name + "@" + item.version;
  // Any other manager is named in words inside the instruction.
  static const Regex words("^[A-Za-z0-9][A-Za-z0-9 ._+-]{0,63}$");
  if (item.manager.find('\n') != std::string::npos || !words.matches(item.manager)) {
    return std::nullopt;
  }
  return "install " + item.name + " " + item.version + " with " + item.manager;
}

// The instruction for an item whose name or version cannot be shown as a command.
std::string notUsableInACommand(std::string_view what) {
  return "The " + std::string(what) +
         " in the profile cannot be used in a command, so Benchloft shows none to run. Install "
         "it by hand with the manager you use.";
}

RestoreItem::State state(StateKind kind, std::string text) {
  return RestoreItem::State{kind, std::move(text)};
}

}  // namespace

// ---- Items ---------------------------------------------------------------------------------

std::string toString(ManifestItem::Kind kind) {
  for (const auto& [value, name] : kKindNames) {
    if (value == kind) return name;
  }
  // A kind missing from the table falls back to "manual".
  return "manual";
}

std::optional<ManifestItem::Kind> manifestKindFromString(std::string_view text) {
  for (const auto& [value, name] : kKindNames) {
    if (text == name) return value;
  }
  return std::nullopt;
}

std::string ManifestItem::id() const {
  // Only runtimes include the version, so node 18 and node 20 stay two items while a formula
  // listed twice in different versions collapses to one; for example "formula|git" and
  // "runtime|node|20.11.1".
  std::string text = toString(kind) + "|" + name;
  if (kind == Kind::runtime) text += "|" + version;
  return text;
}

void to_json(Json& json, const ManifestItem::Kind& kind) { json = toString(kind); }

void from_json(const Json& json, ManifestItem::Kind& kind) {
  auto value = manifestKindFromString(json.get<std::string>());
  if (!value) throwDecodeError("unknown profile item kind");
  kind = *value;
}

void to_json(Json& json, const ManifestItem& item) {
  json = Json{{"kind", item.kind},
              {"name", item.name},
              {"version", item.version},
              {"manager", item.manager},
              {"note", item.note}};
}

void from_json(const Json& json, ManifestItem& item) {
  // Decodes into a fresh value and moves it in only at the end, so a throw partway leaves the
  // target untouched.
  ManifestItem out;
  json.at("kind").get_to(out.kind);
  json.at("name").get_to(out.name);
  json.at("version").get_to(out.version);
  json.at("manager").get_to(out.manager);
  json.at("note").get_to(out.note);
  item = std::move(out);
}

void to_json(Json& json, const MigrationManifest& manifest) {
  json = Json{{"schemaVersion", manifest.schemaVersion},
              {"id", manifest.id},
              {"generator", manifest.generator},
              {"createdAt", manifest.createdAt},
              {"sourceArchitecture", manifest.sourceArchitecture},
              {"sourceMacOS", manifest.sourceMacOS},
              {"sourceBrewPrefixes", manifest.sourceBrewPrefixes},
              {"items", manifest.items}};
}

void from_json(const Json& json, MigrationManifest& manifest) {
  MigrationManifest out;
  // Uses the same fresh-value pattern; every key is required.
  out.schemaVersion = getInteger<int>(json.at("schemaVersion"));
  json.at("id").get_to(out.id);
  json.at("generator").get_to(out.generator);
  json.at("createdAt").get_to(out.createdAt);
  json.at("sourceArchitecture").get_to(out.sourceArchitecture);
  json.at("sourceMacOS").get_to(out.sourceMacOS);
  json.at("sourceBrewPrefixes").get_to(out.sourceBrewPrefixes);
  json.at("items").get_to(out.items);
  manifest = std::move(out);
}

// ---- Export --------------------------------------------------------------------------------

MigrationManifest MigrationManifest::exportFrom(const InventorySnapshot& snapshot, TimePoint now,
                                                std::string systemVersion) {
  // The profile is written on this machine, so its notes name it as this machine's texts do.
  const std::string source = "the source " + MachineWording::current().noun;
  std::vector<ManifestItem> items;
  std::set<std::string> seen;
  // Keeps the first item of each id and drops later duplicates.
  auto add = [&](ManifestItem item) {
    if (seen.insert(item.id()).second) items.push_back(std::move(item));
  };

  for (const auto& package : snapshot.packages) {
    switch (package.kind) {
      case ManagedPackage::Kind::formula:
        // Formulae present only as dependencies are left out; a pinned one carries a note saying
        // so.
        if (!package.installedOnRequest) break;
        add({Kind::formula, package.name, package.version, "Homebrew",
             package.pinned ? "Pinned on " + source + "." : ""});
        break;
      case ManagedPackage::Kind::cask:
        add({Kind::cask, package.name, package.version, "Homebrew Cask", ""});
        break;
      case ManagedPackage::Kind::npmGlobal:
        add({Kind::npmGlobal, package.name, package.version, "npm (global)", ""});
        break;
      case ManagedPackage::Kind::uvTool:
        add({Kind::uvTool, package.name, package.version, "uv tool", ""});
        break;
      // Other package kinds are not exported.
      default:
        break;
    }
  }

  for (const auto& installation : snapshot.installations) {
    // Installations with no known version are skipped.
    if (!installation.version) continue;
    const OwnerKind owner = installation.owner;
    const std::string& tool = installation.toolID;
    const bool active = !installation.activeFor.empty();
    // Installations from these owners become manual items only when active on some path, and never
    // for npm or pip.
    if (owner == OwnerKind::herd || owner == OwnerKind::vendorInstaller ||
        owner == OwnerKind::pythonOrg || owner == OwnerKind::unknown) {
      if (active && tool != "npm" && tool != "pip") {
        add({Kind::manual, tool, *installation.version, displayName(owner),
             installation.ownerDetail});
      }
      continue;
    }
    // Counts as version-managed only nvm for node, uv or pyenv for python, and mise for any tool;
    // every other owner is skipped.
    const bool versionManager =
        (owner == OwnerKind::nvm && tool == "node") ||
        ((owner == OwnerKind::uv || owner == OwnerKind::pyenv) && tool == "python") ||
        owner == OwnerKind::mise;
    if (!versionManager) continue;
    // Per-directory pyenv and mise installations are left out.
    if ((owner == OwnerKind::pyenv || owner == OwnerKind::mise) &&
        installation.scope == InstallScope::perDirectory) {
      continue;
    }
    // Only node, python and php go into the profile, so a mise-managed ruby is dropped.
    if (tool != "node" && tool != "python" && tool != "php") continue;
    add({Kind::runtime, tool, *installation.version, displayName(owner),
         active ? "Was the default on " + source + "." : ""});
  }

  MigrationManifest manifest;
  // decode refuses profiles whose schema is above this value.
  manifest.schemaVersion = currentSchema;
  manifest.id = Uuid::random();
  manifest.generator = "Benchloft";
  manifest.createdAt = now;
  manifest.sourceArchitecture = snapshot.machineArch;
  manifest.sourceMacOS = std::move(systemVersion);
  manifest.sourceBrewPrefixes = snapshot.brewPrefixes;
  manifest.items = std::move(items);
  return manifest;
}

MigrationManifest MigrationManifest::exportFrom(const InventorySnapshot& snapshot, TimePoint now) {
  return exportFrom(snapshot, now, operatingSystemVersionText());
}

std::string operatingSystemVersionText() {
  // Reads lines such as VERSION_ID="12" and PRETTY_NAME="Some Linux 12", giving "Version 12 (Some
  // Linux 12)"; a later line with the same key replaces an earlier one.
  const BoundedRead read = readWholeFile("/etc/os-release", 64 * 1024);
  std::string pretty, version;
  for (const auto& line : splitAt(read.bytes, '\n')) {
    auto value = [&](std::string_view key) -> std::optional<std::string> {
      if (!line.starts_with(key)) return std::nullopt;
      std::string text = line.substr(key.size());
      // Strips a surrounding pair of quotes only when both ends carry the same quote character.
      if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
          text.back() == text.front()) {
        text = text.substr(1, text.size() - 2);
      }
      return sanitizeUTF8(text);
    };
    if (auto v = value("PRETTY_NAME=")) pretty = *v;
    if (auto v = value("VERSION_ID=")) version = *v;
  }
  // Falls back to the pretty name alone, then to "Unknown" when neither key is found.
  if (pretty.empty() && version.empty()) return "Unknown";
  if (version.empty()) return pretty;
  return "Version " + version + (pretty.empty() ? "" : " (" + pretty + ")");
}

// ---- Import --------------------------------------------------------------------------------

std::expected<MigrationManifest, CheckFailure> MigrationManifest::decode(std::string_view bytes) {
  // A profile is outside input: an oversized file is refused before it is parsed.
  if (bytes.size() > maxFileBytes) {
    return std::unexpected(CheckFailure{"This file is too large to be a Benchloft profile."});
  }
  // The checks run in order: size, JSON object, integer schema with the expected generator, schema
  // not newer than this build, full decode, then duplicate removal.
  auto json = parseJson(bytes);
  if (!json || !json->is_object()) {
    return std::unexpected(CheckFailure{"This file is not a JSON document."});
  }
  auto schema = json->find("schemaVersion");
  auto generator = json->find("generator");
  if (schema == json->end() || !schema->is_number_integer() || generator == json->end() ||
      !generator->is_string() || generator->get<std::string>() != "Benchloft") {
    return std::unexpected(CheckFailure{"This file is not a Benchloft profile."});
  }
  // Compared as the JSON number itself, so a huge version cannot wrap around.
  const bool newer = schema->is_number_unsigned() ? schema->get<std::uint64_t>() > currentSchema
                                                  : schema->get<std::int64_t>() > currentSchema;
  // A newer schema is refused with its number quoted as written in the file; equal or older ones
  // are read.
  if (newer) {
    return std::unexpected(CheckFailure{
        "This profile uses schema " + schema->dump() + "; this version of Benchloft reads up to " +
        std::to_string(currentSchema) + ". Update Benchloft to import it."});
  }
  MigrationManifest manifest;
  try {
    // Any missing or mistyped field throws, and the failure reports the library's message without
    // its prefix.
    manifest = json->get<MigrationManifest>();
  } catch (const Json::exception& error) {
    return std::unexpected(CheckFailure{"The profile could not be read: " + describe(error)});
  }
  // An item listed twice would be planned twice: keep the first of each id.
  std::set<std::string> seen;
  std::vector<ManifestItem> unique;
  for (auto& item : manifest.items) {
    // Keeps the first item of each id, so a profile listing an item twice plans it once.
    if (seen.insert(item.id()).second) unique.push_back(std::move(item));
  }
  manifest.items = std::move(unique);
  return manifest;
}

std::string MigrationManifest::proposedFileName(TimePoint now) {
  // Takes the first ten characters of the ISO 8601 text, the YYYY-MM-DD date part.
  return "Benchloft-profile-" + formatISO8601(now).substr(0, 10) + ".json";
}

std::expected<void, CheckFailure> MigrationManifest::write(
    const std::filesystem::path& path) const {
  std::string bytes;
  try {
    bytes = encodeJson(*this);
  } catch (const Json::exception& error) {
    return std::unexpected(CheckFailure{"Could not write the profile: " + describe(error)});
  }
  std::error_code error;
  // An existing folder at the path is refused with its own message; an error from this test leaves
  // it false and the write goes ahead.
  if (std::filesystem::is_directory(path, error)) {
    return std::unexpected(
        CheckFailure{"Could not write the profile: " + path.string() + " is a folder."});
  }
  // A false result from the atomic write becomes a failure naming the path.
  if (!DataStore::writeAtomically(path, bytes)) {
    return std::unexpected(
        CheckFailure{"Could not write the profile: " + path.string() + " could not be written."});
  }
  return {};
}

// ---- Progress ------------------------------------------------------------------------------

std::string RestoreProgress::documentName(const Uuid& manifestID) {
  // The name is "restore-" followed by the profile id's text.
  return "restore-" + manifestID.toString();
}

std::optional<std::string> RestoreProgress::documentName(std::string_view idText) {
  // Text that is not a UUID yields no name, so arbitrary input never becomes a document name.
  auto id = Uuid::parse(idText);
  if (!id) return std::nullopt;
  return documentName(*id);
}

RestoreProgress RestoreProgress::start(const Uuid& manifestID, TimePoint now) {
  // Starts with both timestamps at now, no attempts and not finished.
  return RestoreProgress{manifestID, now, now, {}, false};
}

void RestoreProgress::record(const BatchSummary& summary, TimePoint now) {
  for (const auto& entry : summary.entries) {
    // An entry without a record is stored as "pending"; ids absent from this summary keep their
    // earlier status, so attempts accumulate across runs.
    attempts[entry.id] = entry.record ? toString(entry.record->status) : "pending";
  }
  updatedAt = now;
  // Finished exactly when the summary has nothing left to retry.
  finished = summary.retryable().empty();
}

std::optional<RestoreProgress> RestoreProgress::load(DataStore& store, const Uuid& manifestID) {
  auto progress = store.load<RestoreProgress>(documentName(manifestID));
  // A document that names another profile is not this profile's progress.
  if (progress && progress->manifestID != manifestID) return std::nullopt;
  return progress;
}

bool RestoreProgress::save(DataStore& store) const {
  return store.save(*this, documentName(manifestID));
}

void to_json(Json& json, const RestoreProgress& progress) {
  // Writes every field; from_json below requires all five keys.
  json = Json{{"manifestID", progress.manifestID},
              {"startedAt", progress.startedAt},
              {"updatedAt", progress.updatedAt},
              {"attempts", progress.attempts},
              {"finished", progress.finished}};
}

void from_json(const Json& json, RestoreProgress& progress) {
  // Decodes into a fresh value, so a failed read leaves the target untouched.
  RestoreProgress out;
  json.at("manifestID").get_to(out.manifestID);
  json.at("startedAt").get_to(out.startedAt);
  json.at("updatedAt").get_to(out.updatedAt);
  json.at("attempts").get_to(out.attempts);
  out.finished = json.at("finished").get<bool>();
  progress = std::move(out);
}

// ---- Comparison ----------------------------------------------------------------------------

std::vector<RestoreItem> MigrationComparison::present() const {
  std::vector<RestoreItem> out;
  for (const auto& item : items) {
    // Present includes items found in another version.
    if (item.state.kind == StateKind::present ||
        item.state.kind == StateKind::presentOtherVersion) {
      out.push_back(item);
    }
  }
  return out;
}

std::vector<RestoreItem> MigrationComparison::restorable() const {
  std::vector<RestoreItem> out;
  for (const auto& item : items) {
    // Holds the items a brew or npm plan can be made for.
    if (item.state.kind == StateKind::restorable) out.push_back(item);
  }
  return out;
}

std::vector<RestoreItem> MigrationComparison::manual() const {
  std::vector<RestoreItem> out;
  for (const auto& item : items) {
    if (item.state.kind == StateKind::manual) out.push_back(item);
  }
  return out;
}

namespace {

// A note when the profile comes from a machine of another architecture.
std::optional<std::string> architectureNote(const std::string& from, const std::string& here,
                                            const MachineWording& wording) {
  // Same architecture gives no note; the Apple Silicon text appears only for an Intel-to-arm64
  // move on a Mac, and every other mismatch gets the generic sentence.
  if (from == here) return std::nullopt;
  if (from == "x86_64" && here == "arm64" && wording.isMac()) {
    return "The profile comes from an Intel Mac. Here Homebrew installs native Apple Silicon "
           "builds "
           "under /opt/homebrew instead of /usr/local, so absolute paths in your own scripts may "
           "need updating. Formulae without an arm64 build will fail at install time and are "
           "reported individually.";
  }
  return "The profile comes from a " + from + " " + wording.noun + " and " + wording.thisMachine() +
         " is " + here + ". Builds are reinstalled for this architecture.";
}

const ManagedPackage* findPackage(const InventorySnapshot& snapshot, ManagedPackage::Kind kind,
                                  const std::string& name) {
  for (const auto& package : snapshot.packages) {
    // Returns the first package with the same kind and exact name.
    if (package.kind == kind && package.name == name) return &package;
  }
  return nullptr;
}

// Present in the same or another version, by text.
RestoreItem::State presentAs(const ManifestItem& item, const ManagedPackage& found) {
  // Versions compare as plain text here, so "1.0" and "1.0.0" count as another version, unlike
  // runtimes, which go through sameVersion.
  return found.version == item.version ? state(StateKind::present, found.version)
                                       : state(StateKind::presentOtherVersion, found.version);
}

void compareBrewItem(RestoreItem& restore, const InventorySnapshot& snapshot,
                     const MachineWording& wording) {
  const ManifestItem& item = restore.item;
  const bool cask = item.kind == Kind::cask;
  // Only Homebrew's own package of the same kind counts: the restore is Homebrew's.
  const ManagedPackage* found = findPackage(
      snapshot, cask ? ManagedPackage::Kind::cask : ManagedPackage::Kind::formula, item.name);
  if (found) {
    restore.state = presentAs(item, *found);
    return;
  }
  // With no Homebrew prefix the item is manual whatever its name.
  if (snapshot.brewPrefixes.empty()) {
    restore.state =
        state(StateKind::manual, "Homebrew is not installed on " + wording.thisMachine() +
                                     ". Install it from brew.sh, then import the profile again.");
    return;
  }
  // A name from the file reaches brew's argument list only when Homebrew could have
  // written it.
  if (!HomebrewAdapter::isValidName(item.name)) {
    restore.state = state(StateKind::manual, curly(item.name) +
                                                 " is not a valid Homebrew name, so "
                                                 "Benchloft does not restore it.");
    return;
  }
  // Names the first prefix, the same one plans installs into.
  restore.state =
      state(StateKind::restorable, std::string("brew install ") + (cask ? "--cask " : "") +
                                       item.name + " in " + snapshot.brewPrefixes.front());
  // The version sentence is appended to the item's own note when there is one.
  if (!item.version.empty()) {
    const std::string sentence =
        "Homebrew installs its current version; the source had " + item.version + ".";
    restore.note = item.note.empty() ? sentence : item.note + " " + sentence;
  }
}

void compareNpmItem(RestoreItem& restore, const InventorySnapshot& snapshot,
                    const MachineLayout& layout, const MachineWording& wording) {
  const ManifestItem& item = restore.item;
  if (const ManagedPackage* found =
          findPackage(snapshot, ManagedPackage::Kind::npmGlobal, item.name)) {
    restore.state = presentAs(item, *found);
    return;
  }
  const std::optional<std::string> nodePrefix = activeNodePrefix(snapshot);
  // Requires an executable npm inside the active Node's prefix before a name or version is even
  // checked.
  if (!nodePrefix || !isExecutableFile(*nodePrefix + "/bin/npm")) {
    restore.state =
        state(StateKind::manual, "No Node with npm is active on " + wording.thisMachine() +
                                     ". Install Node first, then import again.");
  } else if (!NpmAdapter::isValidName(item.name)) {
    restore.state = state(StateKind::manual, curly(item.name) +
                                                 " is not a valid npm package name, so "
                                                 "Benchloft does not restore it.");
  } else if (!NpmAdapter::isValidVersion(item.version)) {
    // A range, tag, URL, git or file source would let npm fetch something else.
    restore.state =
        state(StateKind::manual, "The profile names " + curly(item.version) + " for " + item.name +
                                     ", which is not an exact version, so Benchloft does not "
                                     "restore it. Install the version you want with npm yourself.");
  } else {
    // Reached only with a valid name and an exact version; the prefix is shortened for display.
    restore.state =
        state(StateKind::restorable, "npm install -g " + item.name + "@" + item.version +
                                         " for the Node at " + layout.abbreviate(*nodePrefix));
  }
}

void compareUvTool(RestoreItem& restore, const InventorySnapshot& snapshot) {
  const ManifestItem& item = restore.item;
  if (const ManagedPackage* found =
          findPackage(snapshot, ManagedPackage::Kind::uvTool, item.name)) {
    // A uv tool that is found counts as present whatever its version, unlike formulae and npm
    // packages.
    restore.state = state(StateKind::present, found->version);
    return;
  }
  // uv tools are never restorable; a command to run is shown only when the name passes the
  // adapter's check.
  restore.state =
      LanguagePackageAdapter::isValid(item.name, std::nullopt, ManagedPackage::Kind::uvTool)
          ? state(StateKind::manual, "Run `uv tool install " + item.name +
                                         "` once uv is installed. Benchloft does not create uv "
                                         "tool environments yet.")
          : state(StateKind::manual, notUsableInACommand("uv tool's name"));
}

void compareRuntime(RestoreItem& restore, const InventorySnapshot& snapshot) {
  const ManifestItem& item = restore.item;
  // The first installation whose version matches under sameVersion makes the runtime present.
  for (const auto& installation : snapshot.installationsOf(item.name)) {
    if (sameVersion(installation.version.value_or(""), item.version)) {
      restore.state = state(StateKind::present, installation.version.value_or(item.version) +
                                                    " via " + displayName(installation.owner));
      return;
    }
  }
  const auto command = runtimeCommand(item);
  // Runtimes are always manual; a shell command is shown only when runtimeCommand accepts the
  // item.
  restore.state =
      command
          ? state(StateKind::manual, "Run `" + *command + "` in your terminal. " + item.manager +
                                         " runtimes are installed from your shell.")
          : state(StateKind::manual, notUsableInACommand("runtime's name, version or manager"));
}

void compareManualItem(RestoreItem& restore, const InventorySnapshot& snapshot,
                       const MachineWording& wording) {
  const ManifestItem& item = restore.item;
  // Prefers the installation active on the path, then the first of any installation of that tool.
  std::optional<Installation> here = snapshot.active(item.name);
  if (!here) {
    auto all = snapshot.installationsOf(item.name);
    if (!all.empty()) here = all.front();
  }
  if (here) {
    restore.state = state(StateKind::present, here->version.value_or("version unknown") + " via " +
                                                  displayName(here->owner));
    return;
  }
  const CatalogEntry* entry = nullptr;
  // Whether the tool has a catalog entry only decides which instruction text is shown.
  for (const auto& candidate : DiscoverCatalog::entries()) {
    if (candidate.toolID == item.name) {
      entry = &candidate;
      break;
    }
  }
  restore.state = entry
                      ? state(StateKind::manual,
                              "Installed by " + item.manager + " on the source " + wording.noun +
                                  ". See " + entry->name + " in Discover for the verified options.")
                      : state(StateKind::manual, "Installed by " + item.manager +
                                                     " on the source " + wording.noun +
                                                     "; reinstall it from its "
                                                     "original source.");
}

}  // namespace

MigrationComparison MigrationService::compare(const MigrationManifest& manifest,
                                              const InventorySnapshot& snapshot,
                                              std::optional<RestoreProgress> previous) const {
  MigrationComparison comparison;
  comparison.manifest = manifest;
  comparison.previous = std::move(previous);
  // The wording follows the service's layout, not the snapshot.
  const MachineWording wording = MachineWording::forLayout(layout);
  comparison.architectureNote =
      architectureNote(manifest.sourceArchitecture, snapshot.machineArch, wording);
  for (const auto& item : manifest.items) {
    // Each item starts with its own note as the restore note; the brew comparison may extend it.
    RestoreItem restore{item, {}, item.note};
    // Every kind has a case, so each item gets a state.
    switch (item.kind) {
      case Kind::formula:
      case Kind::cask:
        compareBrewItem(restore, snapshot, wording);
        break;
      case Kind::npmGlobal:
        compareNpmItem(restore, snapshot, layout, wording);
        break;
      case Kind::uvTool:
        compareUvTool(restore, snapshot);
        break;
      case Kind::runtime:
        compareRuntime(restore, snapshot);
        break;
      case Kind::manual:
        compareManualItem(restore, snapshot, wording);
        break;
    }
    comparison.items.push_back(std::move(restore));
  }
  return comparison;
}

MigrationService::Plans MigrationService::plans(const MigrationComparison& comparison,
                                                const std::set<std::string>& selected,
                                                const InventorySnapshot& snapshot,
                                                std::stop_token stop) const {
  Plans out;
  // Found once and shared by every npm item.
  const std::optional<std::string> nodePrefix = activeNodePrefix(snapshot);
  for (const auto& restore : comparison.items) {
    // Only items that were restorable at comparison time and are selected by id get a plan.
    if (restore.state.kind != StateKind::restorable || !selected.contains(restore.id())) continue;
    const ManifestItem& item = restore.item;
    std::optional<std::expected<OperationPlan, CheckFailure>> plan;
    switch (item.kind) {
      case Kind::formula:
      case Kind::cask:
        if (!snapshot.brewPrefixes.empty()) {
          // Installs into the first prefix, matching the text the comparison showed.
          plan = brew.planInstall(snapshot.brewPrefixes.front(), item.name, item.kind == Kind::cask,
                                  stop);
        }
        break;
      case Kind::npmGlobal:
        // Uses the Node active now, which may differ from the one seen at comparison time.
        if (nodePrefix) plan = npm.planInstall(*nodePrefix, item.name, item.version, std::nullopt);
        break;
      default:
        // Other kinds are never restorable, so nothing is planned for them.
        break;
    }
    if (!plan) continue;  // the prefix it needs is gone since the comparison
    if (*plan) {
      OperationPlan value = std::move(**plan);
      // The title is copied before the plan is moved into the entry.
      std::string title = value.title;
      out.entries.push_back(
          BatchEntry{restore.id(), std::move(title), std::move(value), std::nullopt, false});
    } else {
      // A failed plan is listed as "name: message" and the remaining items are still planned.
      out.problems.push_back(item.name + ": " + plan->error().message);
    }
  }
  return out;
}

}  // namespace benchloft
