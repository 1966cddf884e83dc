/*
 * Lists what package managers have installed by reading their folders and metadata files; only
 * goBinaries runs a command. Readers pairs the machine layout with one MetadataCache and does each
 * manager's walk, and each PackageReader method wraps one walk in remembered, which stores the
 * finished list in the cache under a key such as "brew:<prefix>" so a repeat call gets the stored
 * list. read makes one scoped reader so every manager shares a single cache even when the caller
 * gave none, then appends Homebrew, npm, uv, gem, Composer, pipx, cargo, pnpm, bun and rustup
 * packages in that order.
 */
#include "Inventory/PackageReader.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "Core/Files.h"
#include "Core/Paths.h"
#include "Core/Regex.h"
#include "Core/Text.h"
#include "Core/Versioning.h"

namespace benchloft {

namespace fs = std::filesystem;

namespace {

using Kind = ManagedPackage::Kind;

// An empty name does not count as hidden.
bool isHidden(std::string_view name) { return !name.empty() && name.front() == '.'; }

// Keeps sortedEntryNames's order and drops only names starting with a dot; a missing folder gives
// whatever sortedEntryNames gives.
std::vector<std::string> visibleNames(const std::string& folder) {
  auto names = sortedEntryNames(folder);
  std::erase_if(names, [](const std::string& name) { return isHidden(name); });
  return names;
}

// A metadata file read as UTF-8 text: bytes that are not UTF-8 make it as unreadable as a
// missing file.
std::optional<std::string_view> utf8Text(
    const std::shared_ptr<const std::optional<std::string>>& file) {
  // The shared pointer is dereferenced directly, so callers pass the cache's result straight in;
  // an empty optional means the file could not be read.
  if (!*file) return std::nullopt;
  const std::string& bytes = **file;
  if (!isValidUTF8(bytes)) return std::nullopt;
  return std::string_view(bytes);
}

// ASCII only, so the result does not depend on the locale as isalnum would.
bool isAsciiLetterOrDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A text without a version counts as version 0.
Version versionOrZero(std::string_view text) {
  // Unparsable folder names such as "latest" sort before every real version, so they are picked
  // only when nothing else is there.
  if (auto version = Version::parse(text)) return *version;
  return Version{{0}, std::nullopt};
}

// Defaults that suit a package the user asked for; readers that know better overwrite
// installedOnRequest and pinned afterwards.
ManagedPackage makePackage(Kind kind, std::string name, std::string version, std::string prefix) {
  ManagedPackage package;
  package.kind = kind;
  package.name = std::move(name);
  package.version = std::move(version);
  package.prefix = std::move(prefix);
  package.installedOnRequest = true;
  package.pinned = false;
  return package;
}

// The "version" string of a package.json, through the scan's memory.
std::optional<std::string> manifestVersion(MetadataCache& cache, const std::string& path) {
  // An unreadable or unparsable manifest gives nullopt; otherwise stringMember decides what a
  // missing or non-string "version" gives.
  auto json = cache.json(path);
  if (!*json) return std::nullopt;
  return stringMember(**json, "version");
}

// Drops one trailing carriage return per line, so CRLF files read the same as LF files.
std::vector<std::string> lines(std::string_view text) {
  auto result = splitAt(text, '\n');
  for (auto& line : result) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  return result;
}

// Only a "v" followed by a digit is dropped: "v2.1.0" becomes "2.1.0", while "v" alone or "vendor"
// stay as they are.
std::string withoutLeadingV(const std::string& version) {
  if (version.size() >= 2 && version[0] == 'v' && version[1] >= '0' && version[1] <= '9') {
    return version.substr(1);
  }
  return version;
}

// Go's pseudo-versions: "vX.Y.Z-0.<timestamp>-<commit>" after a tag, and also the form of an
// untagged module, "vX.0.0-<14-digit timestamp>-<12-hex commit>", which has no "-0.".
bool isPseudoVersion(std::string_view text) {
  // Any "-0." marks a tagged pseudo-version, for example "v1.2.4-0.<timestamp>-<commit>".
  if (text.find("-0.") != std::string_view::npos) return true;
  // The suffix may be followed by "+" so forms such as "...-<commit>+incompatible" still match.
  static const Regex untagged(R"(-[0-9]{14}-[0-9a-f]{12}(\+|$))");
  return untagged.matches(text);
}

// Stable, so packages with equal names keep the order in which they were found.
void sortByName(std::vector<ManagedPackage>& packages) {
  std::stable_sort(
      packages.begin(), packages.end(),
      [](const ManagedPackage& a, const ManagedPackage& b) { return a.name < b.name; });
}

// Every reader's work happens here, against one cache.
struct Readers {
  const MachineLayout& layout;
  MetadataCache& cache;

  // Formulae from Cellar come first, then casks from Caskroom; both use the alphabetical folder
  // order of visibleNames.
  std::vector<ManagedPackage> brew(const std::string& prefix) const {
    std::vector<ManagedPackage> packages;
    const std::string cellar = prefix + "/Cellar";
    for (const auto& name : visibleNames(cellar)) {
      auto versions = visibleNames(cellar + "/" + name);
      if (versions.empty()) continue;
      std::optional<std::string> linked;
      std::error_code error;
      // The opt link's last target component is the linked version: a link to
      // ../Cellar/wget/1.24.5 gives "1.24.5". A missing link leaves linked empty.
      auto target = fs::read_symlink(prefix + "/opt/" + name, error);
      if (!error) {
        linked = lastPathComponent(target.string());
      }
      // Version order, not text order; names already sorted keep equal versions stable.
      std::stable_sort(versions.begin(), versions.end(), [](const auto& a, const auto& b) {
        return versionOrZero(a) < versionOrZero(b);
      });
      // Defaults to the newest folder; the linked version wins only if that folder still exists
      // among the versions.
      std::string chosen = versions.back();
      if (linked && std::find(versions.begin(), versions.end(), *linked) != versions.end()) {
        chosen = *linked;
      }
      auto package = makePackage(Kind::formula, name, chosen, prefix);
      auto receipt = cache.json(cellar + "/" + name + "/" + chosen + "/INSTALL_RECEIPT.json");
      // A missing or malformed receipt, or a non-boolean flag, keeps the default of true.
      if (*receipt && (*receipt)->is_object()) {
        auto it = (*receipt)->find("installed_on_request");
        if (it != (*receipt)->end() && it->is_boolean())
          package.installedOnRequest = it->get<bool>();
      }
      // Any item pins, a dangling link too.
      package.pinned =
          fs::exists(fs::symlink_status(prefix + "/var/homebrew/pinned/" + name, error));
      // Every other installed folder is listed, in ascending version order.
      for (const auto& version : versions) {
        if (version != chosen) package.otherVersions.push_back(version);
      }
      packages.push_back(std::move(package));
    }
    // Casks get no receipt, pin or otherVersions reading: only their newest folder as version.
    const std::string caskroom = prefix + "/Caskroom";
    for (const auto& name : visibleNames(caskroom)) {
      auto versions = visibleNames(caskroom + "/" + name);
      if (versions.empty()) continue;
      // The newest folder as a version, not as text: 100.0 is newer than 99.0.
      std::stable_sort(versions.begin(), versions.end(), [](const auto& a, const auto& b) {
        return versionOrZero(a) < versionOrZero(b);
      });
      packages.push_back(makePackage(Kind::cask, name, versions.back(), prefix));
    }
    return packages;
  }

  // Scoped packages become "@scope/name"; the inner entries of a scope folder are not filtered for
  // hidden names.
  std::vector<ManagedPackage> npm(const std::string& prefix) const {
    std::vector<ManagedPackage> packages;
    const std::string modules = prefix + "/lib/node_modules";
    std::vector<std::string> names;
    for (const auto& entry : visibleNames(modules)) {
      if (entry.front() == '@') {
        for (const auto& inner : sortedEntryNames(modules + "/" + entry))
          names.push_back(entry + "/" + inner);
      } else {
        names.push_back(entry);
      }
    }
    for (const auto& name : names) {
      if (name == "npm" || name == "corepack") continue;  // they come with Node itself
      // A module without a readable string version in its package.json is left out.
      if (auto version = manifestVersion(cache, modules + "/" + name + "/package.json")) {
        packages.push_back(makePackage(Kind::npmGlobal, name, *version, prefix));
      }
    }
    return packages;
  }

  // Names come from the manifest's "dependencies", versions from each installed copy under
  // modules, so a declared dependency that is not installed is left out.
  std::vector<ManagedPackage> node(const std::string& manifest, const std::string& modules,
                                   Kind kind, const std::string& prefix) const {
    std::vector<ManagedPackage> packages;
    auto json = cache.json(manifest);
    // A missing manifest, or one whose root or "dependencies" is not an object, gives an empty
    // list.
    if (!*json || !(*json)->is_object()) return packages;
    auto dependencies = (*json)->find("dependencies");
    if (dependencies == (*json)->end() || !dependencies->is_object()) return packages;
    for (const auto& [name, value] : dependencies->items()) {
      if (value.is_string()) {
        const auto& declared = value.get_ref<const std::string&>();
        if (declared.starts_with("file:") || declared.starts_with("link:"))
          continue;  // local packages
      }
      if (auto version = manifestVersion(cache, modules + "/" + name + "/package.json")) {
        packages.push_back(makePackage(kind, name, *version, prefix));
      }
    }
    return packages;
  }

  // Treats each folder under ~/Library/pnpm/global, and each of its real subfolders other than
  // node_modules, as a pnpm project to read.
  std::vector<ManagedPackage> pnpm() const {
    const std::string prefix = layout.home + "/Library/pnpm";
    const std::string root = prefix + "/global";
    std::vector<ManagedPackage> packages;
    std::set<std::string> seen;
    for (const auto& d : sortedEntryNames(root)) {
      std::vector<std::string> folders{root + "/" + d};
      for (const auto& inner : sortedEntryNames(root + "/" + d)) {
        if (inner == "node_modules") continue;
        std::error_code error;
        auto path = root + "/" + d + "/" + inner;
        // symlink_status, so linked folders are not followed into.
        if (fs::symlink_status(path, error).type() == fs::file_type::directory)
          folders.push_back(path);
      }
      for (const auto& folder : folders) {
        for (auto& package :
             node(folder + "/package.json", folder + "/node_modules", Kind::pnpmGlobal, prefix)) {
          // When two projects install the same name, the first one found in sorted folder order
          // wins.
          if (seen.insert(package.name).second) packages.push_back(std::move(package));
        }
      }
    }
    // Sorted at the end because the merge across projects breaks name order.
    sortByName(packages);
    return packages;
  }

  // Bun keeps one global project, so a single manifest and node_modules are read.
  std::vector<ManagedPackage> bun() const {
    const std::string prefix = layout.home + "/.bun";
    const std::string global = prefix + "/install/global";
    auto packages =
        node(global + "/package.json", global + "/node_modules", Kind::bunGlobal, prefix);
    sortByName(packages);
    return packages;
  }

  // Merges every Ruby API folder's specifications into one entry per gem name, keeping the newest
  // version and its executables.
  std::vector<PackageReader::Gem> gems(const std::string& prefix) const {
    struct Entry {
      std::string version;
      std::vector<std::string> otherVersions;
      std::vector<std::string> executables;
    };
    std::map<std::string, Entry> table;
    const std::string gemsRoot = prefix + "/lib/ruby/gems";
    for (const auto& api : sortedEntryNames(gemsRoot)) {
      const std::string specifications = gemsRoot + "/" + api + "/specifications";
      for (const auto& file : sortedEntryNames(specifications)) {
        if (!file.ends_with(".gemspec")) continue;
        std::string_view base(file);
        base.remove_suffix(std::string_view(".gemspec").size());
        // The first "-" followed by a digit starts the version; none, or one at the very
        // start, means the file is no gem.
        std::size_t dash = std::string_view::npos;
        // For "aws-sdk-core-3.190.0.gemspec" the first dash before a digit is at index 12, giving
        // the name "aws-sdk-core".
        for (std::size_t i = 0; i + 1 < base.size(); ++i) {
          if (base[i] == '-' && base[i + 1] >= '0' && base[i + 1] <= '9') {
            dash = i;
            break;
          }
        }
        if (dash == std::string_view::npos || dash == 0) continue;
        std::size_t end = dash + 1;
        // The version runs over letters, digits and dots only, so "nokogiri-1.16.0-arm64-darwin"
        // gives version "1.16.0" and drops the platform.
        while (end < base.size() && (isAsciiLetterOrDigit(base[end]) || base[end] == '.')) {
          ++end;
        }
        std::string name(base.substr(0, dash));
        std::string version(base.substr(dash + 1, end - dash - 1));
        // An unreadable or non-UTF-8 specification reads as empty text and so lists no
        // executables.
        auto text = utf8Text(cache.text(specifications + "/" + file));
        auto executables = PackageReader::gemExecutables(text.value_or(""));
        auto found = table.find(name);
        if (found == table.end()) {
          table.emplace(name, Entry{version, {}, executables});
          continue;
        }
        auto& entry = found->second;
        // A newer version replaces the kept one, which moves to the front of otherVersions; an
        // equal or older version goes to the front as well. otherVersions is therefore
        // newest-found first, not sorted.
        if (versionOrZero(entry.version) < versionOrZero(version)) {
          entry.otherVersions.insert(entry.otherVersions.begin(), entry.version);
          entry.version = version;
          entry.executables = executables;
        } else {
          entry.otherVersions.insert(entry.otherVersions.begin(), version);
        }
      }
    }
    std::vector<PackageReader::Gem> result;
    // The map makes the result come out in name order.
    for (auto& [name, entry] : table) {
      auto package = makePackage(Kind::gem, name, entry.version, prefix);
      package.otherVersions = entry.otherVersions;
      package.installedOnRequest = !entry.executables.empty();
      result.push_back(PackageReader::Gem{std::move(package), entry.executables});
    }
    return result;
  }

  std::vector<ManagedPackage> pipx() const {
    std::optional<std::string> pipxHome;
    // The first root holding a venvs folder is the only one read.
    for (const auto& root : layout.pipxRoots()) {
      if (isFolder(root + "/venvs")) {
        pipxHome = root;
        break;
      }
    }
    std::vector<ManagedPackage> packages;
    if (!pipxHome) return packages;
    for (const auto& venv : sortedEntryNames(*pipxHome + "/venvs")) {
      auto json = cache.json(*pipxHome + "/venvs/" + venv + "/pipx_metadata.json");
      if (!*json || !(*json)->is_object()) continue;
      auto main = (*json)->find("main_package");
      if (main == (*json)->end() || !main->is_object()) continue;
      // A venv without a string package_version is skipped; a missing package name falls back to
      // the venv folder's name.
      auto version = stringMember(*main, "package_version");
      if (!version) continue;
      auto name = stringMember(*main, "package").value_or(venv);
      packages.push_back(makePackage(Kind::pipx, name, *version, *pipxHome));
    }
    return packages;
  }

  // Versions come from the tool's dist-info folder; a tool with none keeps "unknown".
  std::vector<ManagedPackage> uv() const {
    const std::string root = layout.home + "/.local/share/uv/tools";
    std::vector<ManagedPackage> packages;
    for (const auto& tool : visibleNames(root)) {
      std::string key = tool;
      // Matches the folder's normalised form: tool "My-Tool" gives the key "my_tool-", which
      // matches "my_tool-1.2.0.dist-info".
      std::replace(key.begin(), key.end(), '-', '_');
      key = asciiLowercased(key) + "-";
      std::string version = "unknown";
      const std::string lib = root + "/" + tool + "/lib";
      for (const auto& python : sortedEntryNames(lib)) {
        for (const auto& entry : sortedEntryNames(lib + "/" + python + "/site-packages")) {
          // The break leaves only this site-packages folder, so a match in a later Python folder
          // overwrites an earlier one.
          if (!asciiLowercased(entry).starts_with(key) || !entry.ends_with(".dist-info")) continue;
          const std::size_t drop = key.size() + std::string_view(".dist-info").size();
          // Cuts the key and ".dist-info": "my_tool-1.2.0.dist-info" gives "1.2.0"; an entry that
          // is exactly key plus ".dist-info" gives "".
          version = entry.size() > drop ? entry.substr(key.size(), entry.size() - drop) : "";
          break;
        }
      }
      packages.push_back(makePackage(Kind::uvTool, tool, version, root));
    }
    return packages;
  }

  // Reads the first Composer home whose composer.json is an object and whose installed.json
  // parses; the other home is then never read, even if that first home lists nothing.
  std::vector<ManagedPackage> composer() const {
    std::vector<ManagedPackage> packages;
    for (const auto& home : {layout.home + "/.composer", layout.home + "/.config/composer"}) {
      auto manifest = cache.json(home + "/composer.json");
      auto installed = cache.json(home + "/vendor/composer/installed.json");
      if (!*manifest || !(*manifest)->is_object() || !*installed) continue;
      std::set<std::string> required;
      if (auto require = (*manifest)->find("require");
          require != (*manifest)->end() && require->is_object()) {
        for (const auto& [name, value] : require->items()) required.insert(name);
      }
      auto arrayOfObjects = [](const Json& value) {
        return value.is_array() && std::all_of(value.begin(), value.end(),
                                               [](const Json& item) { return item.is_object(); });
      };
      const Json* records = nullptr;
      const Json& document = **installed;
      // installed.json is either an object with a "packages" array or a bare array; anything else,
      // or an array holding a non-object, gives no records.
      if (document.is_object()) {
        if (auto list = document.find("packages");
            list != document.end() && arrayOfObjects(*list)) {
          records = &*list;
        }
      } else if (arrayOfObjects(document)) {
        records = &document;
      }
      if (records) {
        for (const auto& record : *records) {
          auto name = stringMember(record, "name");
          auto version = stringMember(record, "version");
          if (!name || !version) continue;
          auto package = makePackage(Kind::composerGlobal, *name, withoutLeadingV(*version), home);
          package.installedOnRequest = required.contains(*name);
          packages.push_back(std::move(package));
        }
      }
      sortByName(packages);
      return packages;
    }
    return packages;
  }

  // Each line such as "ripgrep 14.1.0 (registry+…)" = ["rg"] splits at quotes into "", the key, "
  // = [", "rg", "]", so the key is piece 1 and the binaries are pieces 3, 5 and so on.
  std::vector<PackageReader::Crate> cargo() const {
    std::vector<PackageReader::Crate> crates;
    const std::string cargoHome = layout.home + "/.cargo";
    auto text = utf8Text(cache.text(cargoHome + "/.crates.toml"));
    if (!text) return crates;
    for (const auto& line : lines(*text)) {
      auto pieces = splitAt(line, '"');
      // Lines without a quoted key or without " = [" are not crate entries.
      if (pieces.size() < 3 || line.find(" = [") == std::string::npos) continue;
      std::vector<std::string> words;
      for (auto& word : splitAt(pieces[1], ' ')) {
        if (!word.empty()) words.push_back(std::move(word));
      }
      // Crates from a registry only; git and local-path installs are skipped.
      if (words.size() != 3 ||
          !(words[2].starts_with("(registry+") || words[2].starts_with("(sparse+"))) {
        continue;
      }
      std::vector<std::string> binaries;
      for (std::size_t i = 3; i < pieces.size(); i += 2) binaries.push_back(pieces[i]);
      crates.push_back(PackageReader::Crate{makePackage(Kind::cargo, words[0], words[1], cargoHome),
                                            std::move(binaries)});
    }
    // Stable sort by crate name, since the file's own order is kept otherwise.
    std::stable_sort(crates.begin(), crates.end(),
                     [](const auto& a, const auto& b) { return a.package.name < b.package.name; });
    return crates;
  }

  // Keeps only channel toolchains: "stable", "beta", "nightly" alone or followed by "-", such as
  // "stable-aarch64-apple-darwin". "stablex" or "1.75.0-…" are skipped.
  std::vector<ManagedPackage> rust() const {
    const std::string rustupHome = layout.home + "/.rustup";
    std::vector<ManagedPackage> packages;
    for (const auto& toolchain : sortedEntryNames(rustupHome + "/toolchains")) {
      bool channel = false;
      for (std::string_view name : {"stable", "beta", "nightly"}) {
        channel = channel || toolchain == name ||
                  (toolchain.starts_with(name) && toolchain.size() > name.size() &&
                   toolchain[name.size()] == '-');
      }
      if (!channel) continue;
      packages.push_back(
          makePackage(Kind::rustToolchain, toolchain, toolchainVersion(toolchain), rustupHome));
    }
    return packages;
  }

  // Reads the quoted version after the manifest's [pkg.rust] header and returns Version's
  // description of it; any missing file, header or unparsable value gives "unknown".
  std::string toolchainVersion(const std::string& toolchain) const {
    auto text = utf8Text(cache.text(layout.home + "/.rustup/toolchains/" + toolchain +
                                    "/lib/rustlib/multirust-channel-manifest.toml"));
    if (!text) return "unknown";
    // Read by lines, so the manifest's line endings (LF or CRLF) do not matter.
    const auto all = lines(*text);
    auto header = std::find(all.begin(), all.end(), "[pkg.rust]");
    if (header == all.end()) return "unknown";
    // Every line after the header is searched, not just its section, and the first "version = "
    // line decides.
    for (const auto& line : std::ranges::subrange(std::next(header), all.end())) {
      if (!line.starts_with("version = ")) continue;
      auto pieces = splitAt(line, '"');
      if (pieces.size() < 2) return "unknown";
      if (auto version = Version::parse(pieces[1])) return version->description();
      return "unknown";
    }
    return "unknown";
  }
};

// The scan's cache, or a fresh one for this call alone.
std::shared_ptr<MetadataCache> memoryOf(const PackageReader& reader) {
  // Without a scan cache the fresh one lives only for this call, so nothing carries over to the
  // next call.
  return reader.cache ? reader.cache : std::make_shared<MetadataCache>();
}

// Runs compute once per key in this memory; later calls with the same key get the stored result
// instead of walking the disk again.
template <typename T>
T remembered(const PackageReader& reader, const std::string& key,
             const std::function<T(const Readers&)>& compute) {
  auto memory = memoryOf(reader);
  Readers readers{reader.layout, *memory};
  return *memory->remember<T>(key, [&] { return compute(readers); });
}

}  // namespace

// goBinaries is not part of this collection, since it alone runs a command.
std::vector<ManagedPackage> PackageReader::read(
    const std::vector<Installation>& installations) const {
  // One memory for the whole collection, even when the caller gave none.
  PackageReader scoped{layout, memoryOf(*this)};
  std::vector<ManagedPackage> all;
  auto append = [&all](std::vector<ManagedPackage> more) {
    all.insert(all.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
  };
  // Every configured Homebrew prefix is read.
  for (const auto& prefix : layout.brewPrefixes) append(scoped.brewPackages(prefix));

  std::vector<std::string> nodePrefixes;
  auto addPrefix = [&nodePrefixes](std::string prefix) {
    if (std::find(nodePrefixes.begin(), nodePrefixes.end(), prefix) == nodePrefixes.end()) {
      nodePrefixes.push_back(std::move(prefix));
    }
  };
  for (const auto& installation : installations) {
    if (installation.toolID != "node") continue;
    // Two folders up from the resolved binary: ".../node/21.0.0/bin/node" gives ".../node/21.0.0",
    // the installation whose lib/node_modules is read.
    addPrefix(parentFolder(parentFolder(installation.resolvedPath)));
  }
  // Present Homebrew prefixes are added after the Node installations; addPrefix drops duplicates,
  // keeping first-seen order.
  for (const auto& prefix : layout.presentBrewPrefixes()) addPrefix(prefix);
  for (const auto& prefix : nodePrefixes) append(scoped.npmGlobals(prefix));

  append(scoped.uvTools());
  for (const auto& prefix : layout.rubyPrefixes()) {
    // false, so every gem is kept, not only those with executables.
    for (auto& gem : scoped.gems(prefix, false)) all.push_back(std::move(gem.package));
  }
  append(scoped.composerGlobals());
  append(scoped.pipxPackages());
  for (auto& crate : scoped.cargoCrates()) all.push_back(std::move(crate.package));
  append(scoped.pnpmGlobals());
  append(scoped.bunGlobals());
  append(scoped.rustToolchains());
  return all;
}

std::vector<ManagedPackage> PackageReader::brewPackages(std::string_view prefix) const {
  std::string folder(prefix);
  return remembered<std::vector<ManagedPackage>>(
      *this, "brew:" + folder, [&](const Readers& readers) { return readers.brew(folder); });
}

std::vector<ManagedPackage> PackageReader::npmGlobals(std::string_view prefix) const {
  std::string folder(prefix);
  return remembered<std::vector<ManagedPackage>>(
      *this, "npm:" + folder, [&](const Readers& readers) { return readers.npm(folder); });
}

// Not remembered as a list: each call rebuilds it, though the files it reads still go through the
// cache.
std::vector<ManagedPackage> PackageReader::nodePackages(std::string_view manifest,
                                                        std::string_view modules,
                                                        ManagedPackage::Kind kind,
                                                        std::string_view prefix) const {
  auto memory = memoryOf(*this);
  return Readers{layout, *memory}.node(std::string(manifest), std::string(modules), kind,
                                       std::string(prefix));
}

std::vector<ManagedPackage> PackageReader::pnpmGlobals() const {
  return remembered<std::vector<ManagedPackage>>(
      *this, "pnpm", [](const Readers& readers) { return readers.pnpm(); });
}

std::vector<ManagedPackage> PackageReader::bunGlobals() const {
  return remembered<std::vector<ManagedPackage>>(
      *this, "bun", [](const Readers& readers) { return readers.bun(); });
}

// The cache key ignores withExecutables; the full list is stored and filtered on each call.
std::vector<PackageReader::Gem> PackageReader::gems(std::string_view prefix,
                                                    bool withExecutables) const {
  std::string folder(prefix);
  auto all = remembered<std::vector<Gem>>(
      *this, "gems:" + folder, [&](const Readers& readers) { return readers.gems(folder); });
  if (withExecutables) {
    std::erase_if(all, [](const Gem& gem) { return gem.executables.empty(); });
  }
  return all;
}

// Only the first line containing ".executables = [" is read: the text between its first "[" and
// last "]" is split at commas, and each piece's first quoted text is a name. The piece
// "rake".freeze splits at quotes into "", "rake", ".freeze", giving "rake".
std::vector<std::string> PackageReader::gemExecutables(std::string_view gemspec) {
  for (const auto& line : lines(gemspec)) {
    if (line.find(".executables = [") == std::string::npos) continue;
    auto open = line.find('[');
    auto close = line.rfind(']');
    std::vector<std::string> names;
    // Mismatched brackets give an empty list, and later lines are not searched.
    if (open == std::string::npos || close == std::string::npos || close < open) return names;
    for (const auto& piece :
         splitAt(std::string_view(line).substr(open + 1, close - open - 1), ',')) {
      auto parts = splitAt(piece, '"');
      if (parts.size() > 2) names.push_back(parts[1]);
    }
    return names;
  }
  return {};
}

std::vector<ManagedPackage> PackageReader::pipxPackages() const {
  return remembered<std::vector<ManagedPackage>>(
      *this, "pipx", [](const Readers& readers) { return readers.pipx(); });
}

std::vector<ManagedPackage> PackageReader::uvTools() const {
  return remembered<std::vector<ManagedPackage>>(
      *this, "uv", [](const Readers& readers) { return readers.uv(); });
}

std::vector<ManagedPackage> PackageReader::composerGlobals() const {
  return remembered<std::vector<ManagedPackage>>(
      *this, "composer", [](const Readers& readers) { return readers.composer(); });
}

std::vector<PackageReader::Crate> PackageReader::cargoCrates() const {
  return remembered<std::vector<Crate>>(*this, "cargo",
                                        [](const Readers& readers) { return readers.cargo(); });
}

std::vector<ManagedPackage> PackageReader::rustToolchains() const {
  return remembered<std::vector<ManagedPackage>>(
      *this, "rustup", [](const Readers& readers) { return readers.rust(); });
}

// Runs only when ~/go/bin exists, with a 20 second limit and a 2,000,000 byte output cap; a failed
// run gives an empty list.
std::vector<ManagedPackage> PackageReader::goBinaries(std::string_view go, CommandRunning& runner,
                                                      std::stop_token stop) const {
  const std::string bin = layout.home + "/go/bin";
  std::error_code error;
  if (!fs::exists(bin, error)) return {};
  Command command;
  command.executable = std::string(go);
  command.arguments = {"version", "-m", bin};
  command.timeout = 20.0;
  command.maxOutputBytes = 2'000'000;
  auto result = runner.run(command, stop);
  if (!result.succeeded()) return {};
  std::string_view output = result.stdoutText;
  if (result.truncated) {
    // The last line may be cut inside a version; keep complete lines only.
    auto feed = output.rfind('\n');
    // Output with no newline at all keeps nothing.
    output = feed == std::string_view::npos ? std::string_view() : output.substr(0, feed + 1);
  }
  return parseGoBinaries(output, bin);
}

// Expects go version -m output: an unindented header line per binary, then tab-indented "path" and
// "mod" lines. "\tpath\tm/cmd/x" then "\tmod\tm\tv1.2.0\t…" give a package named "m/cmd/x" with
// module "m" and version "1.2.0" as described by Version.
std::vector<ManagedPackage> PackageReader::parseGoBinaries(std::string_view output,
                                                           std::string_view prefix) {
  std::vector<ManagedPackage> packages;
  std::optional<std::string> current;
  for (const auto& line : splitAt(output, '\n')) {
    // Resetting here means a "mod" line is used only under the same binary's "path" line.
    if (!line.starts_with('\t')) {
      current.reset();  // a binary's header line
      continue;
    }
    // Trims the line's whitespace before splitting the fields at tabs.
    auto first = line.find_first_not_of(" \t\r\n\v\f");
    auto last = line.find_last_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) continue;
    auto fields = splitAt(std::string_view(line).substr(first, last - first + 1), '\t');
    if (fields[0] == "path" && fields.size() >= 2) {
      current = fields[1];
    } else if (fields[0] == "mod" && fields.size() >= 3 && current) {
      const auto& text = fields[2];
      auto version = Version::parse(text);
      // A local checkout has no version; a pseudo-version names no release.
      if (!version || !text.starts_with('v') || isPseudoVersion(text)) continue;
      auto package =
          makePackage(Kind::goBinary, *current, version->description(), std::string(prefix));
      package.module = fields[1];
      packages.push_back(std::move(package));
      // One package per binary; later dependency lines under the same header are ignored.
      current.reset();
    }
  }
  // Sorted because the order of go's output is kept otherwise.
  sortByName(packages);
  return packages;
}

}  // namespace benchloft
