/*
 * Decides who installed an executable by running its paths through an ordered table of path rules
 * and taking the first rule that returns an Ownership, or an unidentified result with owner
 * unknown when none does. Each rule gets one RuleSubject: the path as found, the resolved path,
 * the executable name, the machine layout and a shared MetadataCache through which package.json
 * files, dpkg records and PackageReader's package lists are read. Some rules refine their result
 * through helpers: npmGlobal for files under a node_modules folder, rubyGem for gem executables,
 * and the dpkg lookup for files in system folders. classify then drops any version that belongs to
 * the runtime, keg or mise install rather than to the tool asked about, while classifyPath returns
 * the rule result unchanged.
 */
#include "Inventory/Ownership.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "Core/Files.h"
#include "Core/Paths.h"
#include "Core/Versioning.h"
#include "Inventory/DpkgRecords.h"
#include "Inventory/PackageReader.h"

namespace benchloft::OwnershipAttribution {

namespace fs = std::filesystem;

namespace {

// Filesystem errors such as a denied permission count as absent, because the error_code overload
// reports them instead of throwing.
bool exists(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// With no cache given, a fresh empty one is made, so nothing read is kept beyond that call;
// callers that pass a cache share its entries across executables.
std::shared_ptr<MetadataCache> memoryOr(const std::shared_ptr<MetadataCache>& cache) {
  return cache ? cache : std::make_shared<MetadataCache>();
}

// A folder name is kept as a version only when Version::parse accepts it, and then in that type's
// own description form; otherwise no version is reported.
std::optional<std::string> parsedVersion(std::string_view text) {
  if (auto version = Version::parse(text)) return version->description();
  return std::nullopt;
}

constexpr std::string_view kGoDomain = "go.dev";
constexpr std::string_view kPythonDomain = "python.org";

// Pairs a folder suffix with its owner for the shim table of the first rule.
struct ShimFolder {
  std::string_view suffix;
  OwnerKind owner;
};

// What every path rule looks at.
struct RuleSubject {
  // visible, layout and the cache pointer are references, so a subject is valid only while
  // classifyRules' arguments live; resolved and executable are built as owned strings.
  const VisiblePath& visible;
  std::string resolved;
  std::string executable;
  const MachineLayout& layout;
  const std::shared_ptr<MetadataCache>& cache;
};

// 1. Shim folders: decided by where the shim was found, whatever it resolves to.
std::optional<Ownership> shimFolderRule(const RuleSubject& s) {
  // Example: ~/.pyenv/shims/python has the folder ~/.pyenv/shims, which ends with "/.pyenv/shims",
  // so it is a pyenv shim before the resolved path is even looked at.
  const VisiblePath& visible = s.visible;
  const MachineLayout& layout = s.layout;
  auto abbreviate = [&layout](std::string_view path) { return layout.abbreviate(path); };
  Ownership o;
  {
    const std::string folder = parentFolder(visible.path);
    // The mise suffix has no leading dot, so any folder ending in /mise/shims matches, such as
    // ~/.local/share/mise/shims.
    static constexpr ShimFolder kShims[] = {{"/mise/shims", OwnerKind::mise},
                                            {"/.pyenv/shims", OwnerKind::pyenv},
                                            {"/.asdf/shims", OwnerKind::asdf},
                                            {"/.rbenv/shims", OwnerKind::rbenv},
                                            {"/.jenv/shims", OwnerKind::jenv}};
    for (const auto& shim : kShims) {
      if (!folder.ends_with(shim.suffix)) continue;
      const std::string name = displayName(shim.owner);
      o.owner = shim.owner;
      // No version is set for a shim; the per-directory scope and the version evidence record why.
      o.scope = InstallScope::perDirectory;
      o.isShim = true;
      o.detail = name + " shim";
      o.evidence = {"Found in the " + name + " shims directory " + abbreviate(folder) + ".",
                    "The shim selects a version from the current directory's configuration."};
      o.versionEvidence = "A shim resolves a different version per directory.";
      return o;
    }
  }
  return std::nullopt;
}

// 2. Homebrew prefixes, each with its four tests in order.
std::optional<Ownership> homebrewPrefixRule(const RuleSubject& s) {
  const std::string& resolved = s.resolved;
  const MachineLayout& layout = s.layout;
  const std::shared_ptr<MetadataCache>& cache = s.cache;
  Ownership o;
  // Prefixes are tried in layout.brewPrefixes order and, within one prefix, Cellar, Caskroom, the
  // brew executable and node_modules in turn; the first hit returns.
  for (const auto& p : layout.brewPrefixes) {
    const std::string cellar = p + "/Cellar/";
    if (resolved.starts_with(cellar)) {
      // Example: prefix /opt/homebrew and resolved /opt/homebrew/Cellar/git/2.44.0/bin/git give
      // formula git, version 2.44.0 and keg /opt/homebrew/Cellar/git/2.44.0. Fewer than two
      // components fall on to the next tests.
      auto parts = componentsAfter(cellar, resolved);
      if (parts && parts->size() >= 2) {
        const auto& formula = (*parts)[0];
        const auto& version = (*parts)[1];
        const std::string keg = cellar + formula + "/" + version;
        o.owner = OwnerKind::homebrew;
        o.scope = InstallScope::global;
        o.detail = "Homebrew at " + p;
        o.packageName = formula;
        o.prefix = p;
        o.version = version;
        o.versionEvidence = "Keg directory name in the Homebrew Cellar.";
        o.evidence.push_back("Resolved path is inside the keg " + keg + ".");
        // The receipt and brew checks only add evidence; the Homebrew attribution stands either
        // way.
        o.evidence.push_back(exists(keg + "/INSTALL_RECEIPT.json")
                                 ? "Keg has an install receipt."
                                 : "Keg has no install receipt; attribution rests on the path.");
        o.evidence.push_back(isExecutableFile(p + "/bin/brew")
                                 ? "brew executable present at " + p + "/bin/brew."
                                 : "No brew executable at " + p +
                                       "/bin/brew; this prefix cannot be managed right now.");
        // Formulae named node or node@N keep npm's global folder inside the keg, so a package
        // there is reattributed to npmGlobal with the keg as root; npm and corepack keep the
        // Homebrew attribution.
        if (formula.starts_with("node")) {
          auto module = componentsAfter("/lib/node_modules/", resolved);
          if (module && !module->empty()) npmGlobal(o, *module, keg, layout, cache);
        }
        return o;
      }
    }
    const std::string caskroom = p + "/Caskroom/";
    if (resolved.starts_with(caskroom)) {
      auto parts = componentsAfter(caskroom, resolved);
      if (parts && parts->size() >= 2) {
        const auto& token = (*parts)[0];
        const auto& version = (*parts)[1];
        o.owner = OwnerKind::homebrewCask;
        o.scope = InstallScope::global;
        o.detail = "Homebrew Cask at " + p;
        o.packageName = token;
        o.prefix = p;
        o.version = version;
        o.versionEvidence = "Caskroom directory name.";
        o.evidence = {"Resolved path is inside " + caskroom + token + "/" + version + "."};
        return o;
      }
    }
    // Both locations of brew are accepted: prefix/bin/brew and prefix/Homebrew/bin/brew.
    if (resolved == p + "/Homebrew/bin/brew" || resolved == p + "/bin/brew") {
      o.owner = OwnerKind::homebrew;
      o.scope = InstallScope::global;
      o.detail = "Homebrew at " + p;
      o.prefix = p;
      o.evidence = {"This is the brew executable of the prefix " + p + "."};
      return o;
    }
    // Globals of a Homebrew node can also sit under the prefix's own lib/node_modules, outside any
    // keg, so this test catches what the Cellar test did not.
    const std::string modules = p + "/lib/node_modules/";
    if (resolved.starts_with(modules)) {
      // npm and corepack (and the folder itself) keep the starting value.
      npmGlobal(o, *componentsAfter(modules, resolved), p, layout, cache);
      return o;
    }
  }
  return std::nullopt;
}

// 3. nvm, the user's own or the copy bundled with Herd.
std::optional<Ownership> nvmVersionRule(const RuleSubject& s) {
  const std::string& resolved = s.resolved;
  const std::string& home = s.layout.home;
  const MachineLayout& layout = s.layout;
  const std::shared_ptr<MetadataCache>& cache = s.cache;
  auto abbreviate = [&layout](std::string_view path) { return layout.abbreviate(path); };
  Ownership o;
  {
    // The undotted marker matches nvm folders under other parents, such as the bundled copy that
    // detail tells apart below; ~/.nvm needs the dotted form, since "/nvm/" does not occur in
    // "/.nvm/".
    auto parts = componentsAfter("/nvm/versions/node/", resolved);
    if (!parts) parts = componentsAfter("/.nvm/versions/node/", resolved);
    if (parts && !parts->empty()) {
      const auto& v = (*parts)[0];
      constexpr std::string_view marker = "/versions/node/";
      // Example: /Users/a/.nvm/versions/node/v20.11.0/bin/node gives v20.11.0, prefix
      // /Users/a/.nvm/versions/node/v20.11.0 and version 20.11.0 once the leading v is removed.
      const std::string prefix =
          resolved.substr(0, resolved.find(marker)) + std::string(marker) + v;
      o.owner = OwnerKind::nvm;
      o.scope = InstallScope::user;
      o.detail = resolved.starts_with(home + "/Library/Application Support/Herd")
                     ? "nvm bundled with Laravel Herd"
                     : "nvm";
      o.prefix = prefix;
      o.version = v.starts_with('v') ? v.substr(1) : v;
      o.versionEvidence = "nvm version directory name.";
      o.evidence = {"Resolved path is inside the nvm version directory " + abbreviate(prefix) +
                    "."};
      // npm globals of that Node lie under the version folder's lib/node_modules, and npmGlobal
      // turns them into npmGlobal owners rooted at the version folder.
      auto module = componentsAfter("/lib/node_modules/", resolved);
      if (module && !module->empty()) npmGlobal(o, *module, prefix, layout, cache);
      return o;
    }
  }
  return std::nullopt;
}

// 4. mise installs.
std::optional<Ownership> miseInstallRule(const RuleSubject& s) {
  const std::string& resolved = s.resolved;
  const std::string& home = s.layout.home;
  const MachineLayout& layout = s.layout;
  auto abbreviate = [&layout](std::string_view path) { return layout.abbreviate(path); };
  Ownership o;
  {
    const std::string root = home + "/.local/share/mise/installs/";
    auto parts = componentsAfter("/mise/installs/", resolved);
    // The prefix test keeps the rule to the install folder under home; the components give tool
    // and version, e.g. .../installs/node/20.11.0/bin/node gives node and 20.11.0.
    if (resolved.starts_with(root) && parts && parts->size() >= 2) {
      const auto& tool = (*parts)[0];
      const auto& v = (*parts)[1];
      const std::string prefix = root + tool + "/" + v;
      o.owner = OwnerKind::mise;
      o.scope = InstallScope::user;
      // The prefix is kept so that classify can later tell whether the install is of the tool
      // being asked about.
      o.detail = "mise install of " + tool;
      o.prefix = prefix;
      o.version = v;
      o.versionEvidence = "mise install directory name.";
      o.evidence = {"Resolved path is inside " + abbreviate(prefix) + "."};
      return o;
    }
  }
  return std::nullopt;
}

// 5. and 6. pyenv and rbenv version folders.
std::optional<Ownership> pyenvOrRbenvVersionRule(const RuleSubject& s) {
  const std::string& resolved = s.resolved;
  const std::string& executable = s.executable;
  const std::string& home = s.layout.home;
  const MachineLayout& layout = s.layout;
  const std::shared_ptr<MetadataCache>& cache = s.cache;
  auto abbreviate = [&layout](std::string_view path) { return layout.abbreviate(path); };
  Ownership o;
  {
    struct VersionFolder {
      std::string_view marker;
      OwnerKind owner;
      std::string_view name;
    };
    for (const VersionFolder& manager :
         {VersionFolder{"/.pyenv/versions/", OwnerKind::pyenv, "pyenv"},
          VersionFolder{"/.rbenv/versions/", OwnerKind::rbenv, "rbenv"}}) {
      // Example: ~/.pyenv/versions/3.12.1/bin/python gives version 3.12.1 and prefix
      // ~/.pyenv/versions/3.12.1.
      const std::string root = home + std::string(manager.marker);
      auto parts = componentsAfter(manager.marker, resolved);
      if (!resolved.starts_with(root) || !parts || parts->empty()) continue;
      const auto& v = (*parts)[0];
      const std::string prefix = root + v;
      o.owner = manager.owner;
      o.scope = InstallScope::user;
      o.detail = std::string(manager.name);
      o.prefix = prefix;
      o.version = v;
      o.versionEvidence = std::string(manager.name) + " version directory name.";
      o.evidence = {"Resolved path is inside " + abbreviate(prefix) + "."};
      // Only rbenv Rubies are searched for gems here; rubyGem turns the result into a rubyGem
      // ownership when a gem of that Ruby declares the executable, and leaves the rbenv result
      // otherwise.
      if (manager.owner == OwnerKind::rbenv) rubyGem(o, executable, layout, cache);
      return o;
    }
  }
  return std::nullopt;
}

// 7. rbenv itself, installed from its git repository.
std::optional<Ownership> rbenvItselfRule(const RuleSubject& s) {
  const std::string& resolved = s.resolved;
  const std::string& home = s.layout.home;
  const MachineLayout& layout = s.layout;
  auto abbreviate = [&layout](std::string_view path) { return layout.abbreviate(path); };
  Ownership o;
  // Both exact paths of the executable in the checkout are accepted; no version is set.
  if (resolved == home + "/.rbenv/libexec/rbenv" || resolved == home + "/.rbenv/bin/rbenv") {
    o.owner = OwnerKind::rbenv;
    o.scope = InstallScope::user;
    o.detail = "rbenv (installed from its git repository)";
    o.prefix = home + "/.rbenv";
    o.evidence = {"This is the rbenv executable inside " + abbreviate(home + "/.rbenv") + "."};
    return o;
  }
  return std::nullopt;
}

// 8. Gems of asdf Rubies; anything else there falls through.
std::optional<Ownership> asdfRubyGemRule(const RuleSubject& s) {
  const std::string& resolved = s.resolved;
  const std::string& executable = s.executable;
  const std::string& home = s.layout.home;
  const MachineLayout& layout = s.layout;
  const std::shared_ptr<MetadataCache>& cache = s.cache;
  {
    const std::string root = home + "/.asdf/installs/ruby/";
    // ruby and gem belong to the Ruby itself, not to a gem, so they are excluded here as in
    // rubyGem.
    if (resolved.starts_with(root) && executable != "ruby" && executable != "gem") {
      Ownership gem;
      // The prefix is the Ruby's version folder, e.g. ~/.asdf/installs/ruby/3.3.0 for any file
      // below it.
      gem.prefix = root + firstComponentAfter(resolved, root);
      rubyGem(gem, executable, layout, cache);
      // When no gem declares the executable the rule gives nothing, and later rules or the
      // unidentified result decide.
      if (gem.owner == OwnerKind::rubyGem) return gem;
    }
  }
  return std::nullopt;
}

// 9. pipx environments.
std::optional<Ownership> pipxEnvironmentRule(const RuleSubject& s) {
  const std::string& resolved = s.resolved;
  const MachineLayout& layout = s.layout;
  const std::shared_ptr<MetadataCache>& cache = s.cache;
  auto abbreviate = [&layout](std::string_view path) { return layout.abbreviate(path); };
  Ownership o;
  // Every pipx root from the layout is tried; the first whose venvs folder holds the resolved path
  // decides.
  for (const auto& root : layout.pipxRoots()) {
    const std::string venvs = root + "/venvs/";
    if (!resolved.starts_with(venvs)) continue;
    // The environment folder name is taken as the package name, e.g. venvs/tool/bin/tool gives
    // tool.
    const std::string name = firstComponentAfter(resolved, venvs);
    const std::string prefix = venvs + name;
    o.owner = OwnerKind::pipx;
    o.scope = InstallScope::user;
    o.detail = "pipx application";
    o.packageName = name;
    o.prefix = prefix;
    o.evidence = {"Resolved path is inside the pipx environment " + abbreviate(prefix) + "."};
    // The version comes from the pipx package with that name; when none matches, the ownership
    // stands without a version.
    for (const auto& package : PackageReader{layout, cache}.pipxPackages()) {
      if (package.name != name) continue;
      o.version = package.version;
      o.versionEvidence = "package_version in pipx_metadata.json.";
      break;
    }
    return o;
  }
  return std::nullopt;
}

// 10. Composer's global vendor folder.
std::optional<Ownership> composerVendorRule(const RuleSubject& s) {
  const std::string& resolved = s.resolved;
  const std::string& home = s.layout.home;
  const MachineLayout& layout = s.layout;
  const std::shared_ptr<MetadataCache>& cache = s.cache;
  auto abbreviate = [&layout](std::string_view path) { return layout.abbreviate(path); };
  Ownership o;
  // Both global Composer homes are tried, ~/.composer first.
  for (const auto& root : {home + "/.composer", home + "/.config/composer"}) {
    const std::string vendor = root + "/vendor/";
    if (!resolved.starts_with(vendor)) continue;
    auto parts = *componentsAfter(vendor, resolved);
    o.owner = OwnerKind::composerGlobal;
    o.scope = InstallScope::user;
    o.detail = "Composer global package";
    o.prefix = root;
    o.evidence = {"Resolved path is inside Composer's global vendor folder " +
                  abbreviate(root + "/vendor") + "."};
    // Composer names packages vendor/package, so the first two components form the name looked up
    // in installed.json; a file under vendor/bin has no such pair and keeps only the folder
    // attribution.
    if (parts.size() >= 2 && parts[0] != "bin") {
      const std::string wanted = parts[0] + "/" + parts[1];
      for (const auto& package : PackageReader{layout, cache}.composerGlobals()) {
        if (package.name != wanted) continue;
        o.packageName = package.name;
        o.version = package.version;
        o.versionEvidence = "version in Composer's installed.json.";
        break;
      }
    }
    return o;
  }
  return std::nullopt;
}

// 11. cargo's bin folder and rustup's toolchains.
std::optional<Ownership> cargoOrRustupRule(const RuleSubject& s) {
  const std::string& resolved = s.resolved;
  const std::string& executable = s.executable;
  const std::string& home = s.layout.home;
  const MachineLayout& layout = s.layout;
  const std::shared_ptr<MetadataCache>& cache = s.cache;
  auto abbreviate = [&layout](std::string_view path) { return layout.abbreviate(path); };
  Ownership o;
  const std::string cargoHome = home + "/.cargo";
  // Every file in ~/.cargo/bin and every path containing /.rustup/toolchains/ is decided here, so
  // such a path never reaches later rules.
  if (resolved.starts_with(cargoHome + "/bin/") ||
      resolved.find("/.rustup/toolchains/") != std::string::npos) {
    const std::string name = lastPathComponent(resolved);
    // A proxy name wins over any crate record that lists the same binary, so cargo or rustc in
    // ~/.cargo/bin is always attributed to rustup.
    const bool proxy = rustupProxyNames().contains(name);
    std::optional<PackageReader::Crate> crate;
    // The first crate whose binaries include the file name is taken.
    for (auto& candidate : PackageReader{layout, cache}.cargoCrates()) {
      if (std::find(candidate.binaries.begin(), candidate.binaries.end(), name) !=
          candidate.binaries.end()) {
        crate = std::move(candidate);
        break;
      }
    }
    if (crate && !proxy) {
      o.owner = OwnerKind::cargo;
      o.scope = InstallScope::user;
      o.detail = "Installed with cargo install";
      o.packageName = crate->package.name;
      o.prefix = cargoHome;
      // The crate version goes to the executable only when it is plainly the crate's main binary:
      // its name equals the crate name or the crate has one binary; a crate with binaries a and b
      // gives a no version.
      if (crate->package.name == executable || crate->binaries.size() == 1) {
        o.version = crate->package.version;
      }
      o.versionEvidence = "Version recorded in " + abbreviate(cargoHome) + "/.crates.toml.";
      o.evidence = {abbreviate(cargoHome) + "/.crates.toml lists " + name +
                    " as a binary of the crate " + crate->package.name + "."};
    } else if (proxy || resolved.find("/.rustup/toolchains/") != std::string::npos) {
      // Reached for proxies and for any toolchain file, even one that a crate record names.
      o.owner = OwnerKind::rustup;
      o.scope = InstallScope::user;
      o.detail = "Rust toolchain managed by rustup";
      o.prefix = cargoHome;
      o.evidence = {
          "Resolved path is a rustup proxy or a toolchain file. rustup picks the toolchain per "
          "directory."};
    } else {
      // A file in ~/.cargo/bin that is neither a proxy nor a crate's binary still ends the search,
      // with owner unknown.
      o.detail = "Manual or unidentified install";
      o.evidence = {name + " is in " + abbreviate(cargoHome) +
                    "/bin but cargo has no record of installing it."};
    }
    return o;
  }
  return std::nullopt;
}

// 12. SDKMAN candidates.
std::optional<Ownership> sdkmanCandidateRule(const RuleSubject& s) {
  const std::string& resolved = s.resolved;
  const std::string& home = s.layout.home;
  const MachineLayout& layout = s.layout;
  auto abbreviate = [&layout](std::string_view path) { return layout.abbreviate(path); };
  Ownership o;
  {
    const std::string root = home + "/.sdkman/candidates/";
    auto parts = componentsAfter("/.sdkman/candidates/", resolved);
    // Example: ~/.sdkman/candidates/java/21.0.2/bin/java gives candidate java and prefix
    // .../java/21.0.2; a folder name parsedVersion rejects leaves no version, while the raw name
    // stays in versionEvidence.
    if (resolved.starts_with(root) && parts && parts->size() >= 2) {
      const auto& candidate = (*parts)[0];
      const auto& v = (*parts)[1];
      const std::string prefix = root + candidate + "/" + v;
      o.owner = OwnerKind::sdkman;
      o.scope = InstallScope::user;
      o.detail = "SDKMAN install of " + candidate;
      o.prefix = prefix;
      o.version = parsedVersion(v);
      o.versionEvidence = "SDKMAN candidate directory name (" + v + ").";
      o.evidence = {"Resolved path is inside " + abbreviate(prefix) + "."};
      return o;
    }
  }
  return std::nullopt;
}

// 13. JDK bundles, for all users or under the home folder.
std::optional<Ownership> jdkBundleRule(const RuleSubject& s) {
  const std::string& resolved = s.resolved;
  const std::string& home = s.layout.home;
  const MachineLayout& layout = s.layout;
  auto abbreviate = [&layout](std::string_view path) { return layout.abbreviate(path); };
  Ownership o;
  // The marker has no home part, so the folder under /Library and the same folder under the home
  // folder both match; forUser tells them apart by the home prefix.
  if (auto parts = componentsAfter("/Library/Java/JavaVirtualMachines/", resolved);
      parts && !parts->empty()) {
    const auto& bundle = (*parts)[0];
    const bool forUser = resolved.starts_with(home);
    constexpr std::string_view marker = "/JavaVirtualMachines/";
    // Example: /Library/Java/JavaVirtualMachines/jdk-21.jdk/Contents/Home/bin/java gives the
    // bundle jdk-21.jdk, that bundle folder as prefix and system scope.
    const std::string prefix =
        resolved.substr(0, resolved.find(marker)) + std::string(marker) + bundle;
    o.owner = OwnerKind::javaVM;
    o.detail = "JDK " + bundle + " installed for " + (forUser ? "this user" : "all users");
    o.scope = forUser ? InstallScope::user : InstallScope::system;
    o.prefix = prefix;
    o.evidence = {"Resolved path is inside the JDK bundle " + abbreviate(prefix) + "."};
    return o;
  }
  return std::nullopt;
}

// 14. The official Go installer.
std::optional<Ownership> goInstallerRule(const RuleSubject& s) {
  const std::string& resolved = s.resolved;
  Ownership o;
  // Only this fixed folder counts, and no version is read from it.
  if (resolved.starts_with("/usr/local/go/")) {
    o.owner = OwnerKind::vendorInstaller;
    o.scope = InstallScope::system;
    o.detail = "Go installer package from " + std::string(kGoDomain);
    o.prefix = "/usr/local/go";
    o.evidence = {
        "Resolved path is inside /usr/local/go, where the official Go installer puts the "
        "toolchain."};
    return o;
  }
  return std::nullopt;
}

// 15. go install.
std::optional<Ownership> goInstallRule(const RuleSubject& s) {
  const std::string& resolved = s.resolved;
  const std::string& home = s.layout.home;
  const MachineLayout& layout = s.layout;
  auto abbreviate = [&layout](std::string_view path) { return layout.abbreviate(path); };
  Ownership o;
  // Only the default folder under home is matched; no version or package name is recorded.
  if (resolved.starts_with(home + "/go/bin/")) {
    o.owner = OwnerKind::goInstall;
    o.scope = InstallScope::user;
    o.detail = "Installed with go install";
    o.prefix = home + "/go/bin";
    o.evidence = {"Resolved path is in Go's install folder " + abbreviate(home + "/go/bin") + "."};
    return o;
  }
  return std::nullopt;
}

// 16. pnpm's global folder (its own pnpm aside).
std::optional<Ownership> pnpmGlobalRule(const RuleSubject& s) {
  const std::string& resolved = s.resolved;
  const std::string& executable = s.executable;
  const std::string& home = s.layout.home;
  const MachineLayout& layout = s.layout;
  auto abbreviate = [&layout](std::string_view path) { return layout.abbreviate(path); };
  Ownership o;
  {
    const std::string root = home + "/Library/pnpm";
    // Everything under global/ counts; in bin/, pnpm itself is not a global package and is left to
    // later rules.
    if (resolved.starts_with(root + "/global/") ||
        (resolved.starts_with(root + "/bin/") && executable != "pnpm")) {
      o.owner = OwnerKind::pnpmGlobal;
      o.scope = InstallScope::user;
      o.detail = "pnpm global package";
      o.prefix = root;
      o.evidence = {"Resolved path is inside pnpm's global folder " + abbreviate(root) + "."};
      return o;
    }
  }
  return std::nullopt;
}

// 17. Bun's global folder.
std::optional<Ownership> bunGlobalRule(const RuleSubject& s) {
  const std::string& resolved = s.resolved;
  const std::string& home = s.layout.home;
  const MachineLayout& layout = s.layout;
  auto abbreviate = [&layout](std::string_view path) { return layout.abbreviate(path); };
  Ownership o;
  // No version or package name is recorded for Bun globals.
  if (resolved.starts_with(home + "/.bun/install/global/")) {
    o.owner = OwnerKind::bunGlobal;
    o.scope = InstallScope::user;
    o.detail = "Bun global package";
    o.prefix = home + "/.bun";
    o.evidence = {"Resolved path is inside Bun's global folder " + abbreviate(home + "/.bun") +
                  "/install/global."};
    return o;
  }
  return std::nullopt;
}

// 18. and 19. uv's Pythons and tools.
std::optional<Ownership> uvPythonOrToolRule(const RuleSubject& s) {
  const std::string& resolved = s.resolved;
  const std::string& home = s.layout.home;
  const MachineLayout& layout = s.layout;
  auto abbreviate = [&layout](std::string_view path) { return layout.abbreviate(path); };
  Ownership o;
  {
    const std::string uvHome = home + "/.local/share/uv";
    auto python = componentsAfter("/uv/python/", resolved);
    // The folder right after python/ is the install; its name gives the version only if
    // parsedVersion accepts it.
    if (resolved.starts_with(uvHome + "/python/") && python && !python->empty()) {
      const auto& folder = (*python)[0];
      const std::string prefix = uvHome + "/python/" + folder;
      o.owner = OwnerKind::uv;
      o.scope = InstallScope::user;
      o.detail = "uv-managed Python";
      o.prefix = prefix;
      o.version = parsedVersion(folder);
      o.versionEvidence = "uv Python directory name.";
      o.evidence = {"Resolved path is inside " + abbreviate(prefix) + "."};
      return o;
    }
    auto tools = componentsAfter("/uv/tools/", resolved);
    // The tool environment's folder name becomes the package name; no version is set.
    if (resolved.starts_with(uvHome + "/tools/") && tools && !tools->empty()) {
      const auto& tool = (*tools)[0];
      const std::string prefix = uvHome + "/tools/" + tool;
      o.owner = OwnerKind::uv;
      o.scope = InstallScope::user;
      o.detail = "uv tool";
      o.packageName = tool;
      o.prefix = prefix;
      o.evidence = {"Resolved path is inside the uv tool environment " + abbreviate(prefix) + "."};
      return o;
    }
  }
  return std::nullopt;
}

// 20. Laravel Herd.
std::optional<Ownership> herdRule(const RuleSubject& s) {
  const std::string& resolved = s.resolved;
  const std::string& home = s.layout.home;
  Ownership o;
  // Runs after the nvm rule, so the nvm copy kept in this folder stays attributed to nvm; any
  // other file here goes to herd.
  if (resolved.starts_with(home + "/Library/Application Support/Herd/")) {
    o.owner = OwnerKind::herd;
    o.scope = InstallScope::user;
    o.detail = "Laravel Herd";
    o.prefix = home + "/Library/Application Support/Herd";
    o.evidence = {"Resolved path is inside Herd's application support directory."};
    return o;
  }
  return std::nullopt;
}

// 21. The Claude native installer.
std::optional<Ownership> claudeInstallerRule(const RuleSubject& s) {
  const std::string& resolved = s.resolved;
  Ownership o;
  // The first component after the marker is used verbatim as the version, unlike the
  // standalone-package rule below, which parses it.
  if (auto parts = componentsAfter("/.local/share/claude/versions/", resolved);
      parts && !parts->empty()) {
    o.owner = OwnerKind::vendorInstaller;
    o.scope = InstallScope::user;
    o.detail = "Anthropic native installer (self-updating)";
    o.version = (*parts)[0];
    o.versionEvidence = "Version directory created by the native installer.";
    o.evidence = {"Resolved path is inside ~/.local/share/claude/versions."};
    return o;
  }
  return std::nullopt;
}

// 22. The Codex standalone package.
std::optional<Ownership> codexPackageRule(const RuleSubject& s) {
  const std::string& resolved = s.resolved;
  Ownership o;
  if (auto parts = componentsAfter("/.codex/packages/standalone/releases/", resolved);
      parts && !parts->empty()) {
    o.owner = OwnerKind::vendorInstaller;
    o.scope = InstallScope::user;
    o.detail = "OpenAI standalone package";
    // A release folder name that Version::parse rejects gives no version.
    o.version = parsedVersion((*parts)[0]);
    o.versionEvidence = "Release directory name of the standalone package.";
    o.evidence = {"Resolved path is inside ~/.codex/packages/standalone/releases."};
    return o;
  }
  return std::nullopt;
}

// 23. The Python framework build.
std::optional<Ownership> pythonFrameworkRule(const RuleSubject& s) {
  const std::string& resolved = s.resolved;
  Ownership o;
  {
    constexpr std::string_view root = "/Library/Frameworks/Python.framework/Versions/";
    auto parts = componentsAfter("/Python.framework/Versions/", resolved);
    // Only the system-wide framework under /Library counts; the version folder, e.g. 3.12, goes
    // into detail and prefix but not into version.
    if (resolved.starts_with(root) && parts && !parts->empty()) {
      const auto& v = (*parts)[0];
      o.owner = OwnerKind::pythonOrg;
      o.scope = InstallScope::system;
      o.detail = std::string(kPythonDomain) + " framework build";
      o.prefix = std::string(root) + v;
      o.evidence = {"Resolved path is inside the " + std::string(kPythonDomain) +
                    " framework for " + v + "."};
      return o;
    }
  }
  return std::nullopt;
}

// 24. Apple's developer tools.
std::optional<Ownership> appleDeveloperToolsRule(const RuleSubject& s) {
  const std::string& resolved = s.resolved;
  Ownership o;
  // Must run before the application-bundle rule, because a path such as
  // /Applications/Xcode.app/Contents/Developer/usr/bin/git also contains ".app/Contents/".
  if (resolved.starts_with("/Library/Developer/CommandLineTools/") ||
      resolved.find(".app/Contents/Developer/") != std::string::npos) {
    o.owner = OwnerKind::xcodeTools;
    o.scope = InstallScope::system;
    o.detail = "Apple developer tools";
    o.evidence = {"Resolved path is inside Apple's developer tools directory."};
    return o;
  }
  return std::nullopt;
}

// The package of the system's package manager that installed the resolved file, from dpkg's
// records. They are read at most once per scan, and only when a file lies where packages put
// theirs and no manager's rule has claimed it first.
std::optional<DpkgRecords::Owner> systemPackageOf(const RuleSubject& s) {
  // An empty database path turns the dpkg lookup off.
  if (s.layout.dpkgDatabase.empty()) return std::nullopt;
  const std::string& database = s.layout.dpkgDatabase;
  // The records are kept in the cache under a key built from the database path, so every
  // executable that reaches here with the same cache shares one read; a fresh cache from memoryOr
  // reads them again.
  auto records = s.cache->remember<DpkgRecords>("dpkg:" + database, [&database] {
    return DpkgRecords::read(database, DpkgRecords::mergedUsrFolders());
  });
  // Nothing is returned when no package lists the file, and each caller then keeps its own result.
  return records->ownerOf(s.resolved);
}

// Makes `o` the system's own copy from the package `owner`, with the record in the evidence.
void attributeToSystemPackage(Ownership& o, const DpkgRecords::Owner& owner, const RuleSubject& s) {
  // A multiarch name such as coreutils:amd64 is cut at the colon to coreutils for detail and
  // packageName, while the full name stays in the evidence sentence.
  const std::string name(owner.package.substr(0, owner.package.find(':')));
  // OwnerKind::macOS is reused for any system's own files; detail carries layout.systemName
  // instead.
  o.owner = OwnerKind::macOS;
  o.scope = InstallScope::system;
  o.detail = "Shipped with " + s.layout.systemName + " (package " + name + ")";
  o.packageName = name;
  std::string sentence =
      "dpkg's records list " + owner.listed + " as a file of the package " + owner.package;
  if (owner.divertedBy) {
    // A diverter recorded as ":" is shown as the administrator; any other value is named as the
    // diverting package.
    sentence += "; a diversion by " +
                (*owner.divertedBy == ":" ? std::string("the administrator")
                                          : "the package " + *owner.divertedBy) +
                " put it at " + s.layout.abbreviate(s.resolved);
  } else if (owner.listed != s.resolved) {
    // Merged /usr: one of the two names the file through the old top folder, a link into /usr.
    const std::string& old = owner.listed.starts_with("/usr/") ? s.resolved : owner.listed;
    // Example: listed /bin/ls and resolved /usr/bin/ls give old /bin/ls and top /bin, so the
    // sentence gains "; /bin is a link to /usr/bin".
    const std::string top = old.substr(0, old.find('/', 1));
    sentence += "; " + top + " is a link to /usr" + top;
  }
  o.evidence.push_back(sentence + ".");
}

// 25. The system's own folders.
std::optional<Ownership> systemFolderRule(const RuleSubject& s) {
  const std::string& resolved = s.resolved;
  const std::string& executable = s.executable;
  const MachineLayout& layout = s.layout;
  Ownership o;
  {
    // /System/ always counts; each entry of layout.systemRoots is tested with a trailing slash, so
    // a root /usr does not match /usrx.
    bool inSystem = resolved.starts_with("/System/");
    for (const auto& root : layout.systemRoots)
      inSystem = inSystem || resolved.starts_with(root + "/");
    if (inSystem) {
      o.scope = InstallScope::system;
      // The stub case needs all three: the layout reports stubs, the name is in xcrunShims and the
      // file lies under /usr/bin.
      if (layout.hasDeveloperToolStubs && xcrunShims().contains(executable) &&
          resolved.starts_with("/usr/bin/")) {
        o.owner = OwnerKind::xcodeTools;
        o.detail = layout.developerToolsInstalled
                       ? "macOS shim that forwards to Xcode / Command Line Tools"
                       : "macOS shim; Command Line Tools are not installed";
        o.evidence = {resolved +
                      " is an Apple-provided stub that forwards to the selected developer "
                      "directory."};
      } else {
        o.owner = OwnerKind::macOS;
        o.detail = "Shipped with " + layout.systemName + " (protected)";
        o.evidence = {"Resolved path is in a system directory protected by " + layout.systemName +
                      "."};
        // A dpkg record, when found, replaces owner, detail and package name and appends its
        // sentence after the protected-folder evidence.
        if (auto package = systemPackageOf(s)) attributeToSystemPackage(o, *package, s);
      }
      return o;
    }
  }
  return std::nullopt;
}

// 25b. Files of the system's packages elsewhere in its folders (a toolchain in /usr/lib, a JDK
// reached through /etc/alternatives). /usr/local is the administrator's, never a package's.
std::optional<Ownership> systemPackageRule(const RuleSubject& s) {
  const std::string& resolved = s.resolved;
  static constexpr std::string_view kPackageFolders[] = {"/usr/",   "/bin/",   "/sbin/",  "/lib/",
                                                         "/lib32/", "/lib64/", "/libx32/"};
  // /usr/local is tested first so its files never reach the dpkg lookup; any other path needs one
  // of the listed top folders, e.g. /usr/lib/jvm/.../bin/java qualifies.
  if (resolved.starts_with("/usr/local/") ||
      std::ranges::none_of(kPackageFolders,
                           [&](std::string_view folder) { return resolved.starts_with(folder); }))
    return std::nullopt;
  auto package = systemPackageOf(s);
  // Without a dpkg record the rule passes, leaving the file to the bundle and virtual-environment
  // rules or the unidentified result.
  if (!package) return std::nullopt;
  Ownership o;
  attributeToSystemPackage(o, *package, s);
  return o;
}

// 26. Application bundles.
std::optional<Ownership> applicationBundleRule(const RuleSubject& s) {
  const std::string& resolved = s.resolved;
  const MachineLayout& layout = s.layout;
  auto abbreviate = [&layout](std::string_view path) { return layout.abbreviate(path); };
  Ownership o;
  // The bundle is everything up to the first ".app/Contents/", e.g.
  // /Applications/Tool.app/Contents/MacOS/tool gives /Applications/Tool.app and the detail
  // "Bundled in Tool.app".
  if (auto at = resolved.find(".app/Contents/"); at != std::string::npos) {
    const std::string bundle = resolved.substr(0, at) + ".app";
    o.owner = OwnerKind::vendorInstaller;
    o.scope = InstallScope::system;
    o.detail = "Bundled in " + lastPathComponent(bundle);
    o.evidence = {"Resolved path is inside the application bundle " + abbreviate(bundle) + "."};
    return o;
  }
  return std::nullopt;
}

// 27. Python virtual environments, found by where the executable was seen.
std::optional<Ownership> virtualEnvironmentRule(const RuleSubject& s) {
  const VisiblePath& visible = s.visible;
  const MachineLayout& layout = s.layout;
  auto abbreviate = [&layout](std::string_view path) { return layout.abbreviate(path); };
  Ownership o;
  {
    // Goes two folders up from the visible path, e.g. /proj/.venv/bin/python gives /proj/.venv,
    // which must hold pyvenv.cfg; as the last rule it applies only when no rule claimed the
    // resolved file.
    const std::string environment = parentFolder(parentFolder(visible.path));
    if (exists(environment + "/pyvenv.cfg")) {
      o.owner = OwnerKind::virtualEnvironment;
      o.scope = InstallScope::virtualEnvironment;
      o.detail = "Python virtual environment";
      o.prefix = environment;
      o.evidence = {"pyvenv.cfg found at " + abbreviate(environment) + "."};
      return o;
    }
  }
  return std::nullopt;
}

// Nothing matched.
Ownership unidentified(const RuleSubject& s) {
  const std::string& resolved = s.resolved;
  auto abbreviate = [&s](std::string_view path) { return s.layout.abbreviate(path); };
  // owner and scope keep their unknown defaults.
  Ownership o;
  o.detail = "Manual or unidentified install";
  o.evidence = {"No manager metadata matches " + abbreviate(resolved) + ".",
                "Being on PATH does not show who installed it, so Benchloft treats it as "
                "read-only."};
  return o;
}

// The path rules in order: the first one that gives an ownership decides.
struct PathRule {
  // A label for the rule; classifyRules calls only apply.
  std::string_view name;
  std::optional<Ownership> (*apply)(const RuleSubject&);
};

// Order matters because the first non-empty result wins: shims precede everything, nvm precedes
// herd, Apple's developer tools precede application bundles, and a rule that returns owner
// unknown, as the cargo rule can, still ends the search.
constexpr PathRule kPathRules[] = {
    {"shimFolder", shimFolderRule},
    {"homebrewPrefix", homebrewPrefixRule},
    {"nvmVersion", nvmVersionRule},
    {"miseInstall", miseInstallRule},
    {"pyenvOrRbenvVersion", pyenvOrRbenvVersionRule},
    {"rbenvItself", rbenvItselfRule},
    {"asdfRubyGem", asdfRubyGemRule},
    {"pipxEnvironment", pipxEnvironmentRule},
    {"composerVendor", composerVendorRule},
    {"cargoOrRustup", cargoOrRustupRule},
    {"sdkmanCandidate", sdkmanCandidateRule},
    {"jdkBundle", jdkBundleRule},
    {"goInstaller", goInstallerRule},
    {"goInstall", goInstallRule},
    {"pnpmGlobal", pnpmGlobalRule},
    {"bunGlobal", bunGlobalRule},
    {"uvPythonOrTool", uvPythonOrToolRule},
    {"herd", herdRule},
    {"claudeInstaller", claudeInstallerRule},
    {"codexPackage", codexPackageRule},
    {"pythonFramework", pythonFrameworkRule},
    {"appleDeveloperTools", appleDeveloperToolsRule},
    {"systemFolder", systemFolderRule},
    {"systemPackage", systemPackageRule},
    {"applicationBundle", applicationBundleRule},
    {"virtualEnvironment", virtualEnvironmentRule},
};

Ownership classifyRules(const VisiblePath& visible, std::string_view resolved,
                        std::string_view executable, const MachineLayout& layout,
                        const std::shared_ptr<MetadataCache>& cache) {
  // One subject is built per call and shared by all rules; the cache is the one the callers
  // already chose through memoryOr.
  const RuleSubject subject{visible, std::string(resolved), std::string(executable), layout, cache};
  for (const auto& rule : kPathRules) {
    if (auto ownership = rule.apply(subject)) return std::move(*ownership);
  }
  return unidentified(subject);
}

}  // namespace

// std::less<> makes the set transparent, so contains takes a string_view without building a
// string; the static set is built once, on first use.
const std::set<std::string, std::less<>>& xcrunShims() {
  static const std::set<std::string, std::less<>> names{"git",   "python3", "pip3",  "make",
                                                        "clang", "gcc",     "swift", "svn"};
  return names;
}

// These names count as rustup proxies even when a crate record lists them.
const std::set<std::string, std::less<>>& rustupProxyNames() {
  static const std::set<std::string, std::less<>> names{
      "cargo",       "rustc",        "rustup",        "rustfmt",       "rustdoc",
      "cargo-fmt",   "cargo-clippy", "clippy-driver", "rust-analyzer", "rust-gdb",
      "rust-gdbgui", "rust-lldb",    "rls",           "cargo-miri"};
  return names;
}

void npmGlobal(Ownership& ownership, const std::vector<std::string>& module, std::string_view root,
               const MachineLayout& layout, const std::shared_ptr<MetadataCache>& cache) {
  // An empty module list, as a path ending at the node_modules folder gives, leaves the ownership
  // unchanged.
  if (module.empty()) return;
  std::string name = module[0];
  // Scoped packages take two components, so @scope/name/bin/x gives @scope/name; an unscoped
  // package takes the first only.
  if (name.starts_with('@') && module.size() >= 2) name += "/" + module[1];
  // Both ship with Node itself and keep the Node installation's attribution.
  if (name == "npm" || name == "corepack") return;
  const std::string rootText(root);
  // The owner is switched before the manifest is read, so a missing or unreadable package.json
  // still leaves an npmGlobal ownership, only without a version.
  ownership.owner = OwnerKind::npmGlobal;
  ownership.detail = "npm global package of the Node at " + layout.abbreviate(rootText);
  ownership.packageName = name;
  ownership.prefix = rootText;
  ownership.scope = InstallScope::global;
  ownership.evidence.push_back("Resolved path is inside the global node_modules of " +
                               layout.abbreviate(rootText) + ".");
  // Example: root /opt/homebrew and name pkg give /opt/homebrew/lib/node_modules/pkg/package.json.
  auto json = memoryOr(cache)->json(rootText + "/lib/node_modules/" + name + "/package.json");
  if (!*json || !(*json)->is_object()) return;
  auto version = (*json)->find("version");
  // A version that is missing or not a string leaves version unset and adds no second evidence
  // line.
  if (version == (*json)->end() || !version->is_string()) return;
  ownership.version = version->get<std::string>();
  ownership.versionEvidence = "version field of the package's package.json.";
  ownership.evidence.push_back("package.json declares " + name + "@" + *ownership.version + ".");
}

void rubyGem(Ownership& ownership, std::string_view executable, const MachineLayout& layout,
             const std::shared_ptr<MetadataCache>& cache) {
  // Without a prefix there is no Ruby to search, so nothing changes.
  if (!ownership.prefix) return;
  if (executable == "ruby" || executable == "gem") return;
  // The first gem, in PackageReader's order, that lists the executable wins; when none does, the
  // ownership passed in is left as it was.
  for (const auto& gem : PackageReader{layout, cache}.gems(*ownership.prefix, true)) {
    if (std::find(gem.executables.begin(), gem.executables.end(), executable) ==
        gem.executables.end()) {
      continue;
    }
    ownership.owner = OwnerKind::rubyGem;
    ownership.detail = "Gem of the Ruby at " + layout.abbreviate(*ownership.prefix);
    ownership.packageName = gem.package.name;
    ownership.version = gem.package.version;
    ownership.versionEvidence = "Version in the gem's specification file.";
    // User scope replaces whatever scope the Ruby's own attribution had.
    ownership.scope = InstallScope::user;
    ownership.evidence.push_back("The specification of " + gem.package.name + " " +
                                 gem.package.version + " in this Ruby declares the executable " +
                                 std::string(executable) + ".");
    return;
  }
}

Ownership classifyPath(const VisiblePath& visible, std::string_view resolved,
                       std::string_view executable, const MachineLayout& layout,
                       const std::shared_ptr<MetadataCache>& cache) {
  // Gives the rule result without classify's version corrections, using a throwaway cache when
  // none is passed.
  return classifyRules(visible, resolved, executable, layout, memoryOr(cache));
}

Ownership classify(const VisiblePath& visible, std::string_view resolvedView,
                   std::string_view executable, std::string_view toolID,
                   const MachineLayout& layout, const std::shared_ptr<MetadataCache>& cache) {
  // One cache serves both the rules and the manifest read below.
  auto memory = memoryOr(cache);
  Ownership o = classifyRules(visible, resolvedView, executable, layout, memory);
  const std::string resolved(resolvedView);

  // A tool inside a version manager's runtime folder: the folder's version is the runtime's.
  std::optional<std::string_view> runtime;
  // Names the runtime whose version a version-manager folder carries; a uv tool never reaches the
  // correction, because it has a package name.
  switch (o.owner) {
    case OwnerKind::nvm:
      runtime = "node";
      break;
    case OwnerKind::pyenv:
    case OwnerKind::uv:
      runtime = "python";
      break;
    case OwnerKind::rbenv:
      runtime = "ruby";
      break;
    default:
      break;
  }
  // Example: npm inside ~/.nvm/versions/node/v20.11.0 keeps the nvm attribution with version
  // 20.11.0, but toolID npm is not node, so that version is dropped and npm's own manifest is
  // tried instead.
  if (runtime && toolID != *runtime && !o.packageName) {
    o.version.reset();
    o.versionEvidence.clear();
    constexpr std::string_view marker = "/lib/node_modules/";
    auto module = componentsAfter(marker, resolved);
    if (module && !module->empty()) {
      // The manifest of the first folder after node_modules is read, e.g.
      // .../lib/node_modules/npm/package.json; its version is used only when its name equals the
      // executable name.
      const std::string manifest = resolved.substr(0, resolved.find(marker) + marker.size()) +
                                   (*module)[0] + "/package.json";
      auto json = memory->json(manifest);
      if (*json && (*json)->is_object()) {
        auto name = (*json)->find("name");
        auto version = (*json)->find("version");
        if (name != (*json)->end() && name->is_string() && name->get<std::string>() == executable &&
            version != (*json)->end() && version->is_string()) {
          o.version = version->get<std::string>();
          o.versionEvidence = "version field of the bundled package.json.";
        }
      }
    }
  }

  // A keg's folder names the formula's version, which is not the version of every other tool the
  // keg ships (pip3 inside python@3.12 is not pip 3.12.1). Unless the formula is this tool or this
  // executable, leave the version to the probe.
  if (o.owner == OwnerKind::homebrew && o.packageName && o.version) {
    std::string_view formula = *o.packageName;
    // Example: formula node@20 is cut to node, so for toolID node the keg version stays, while any
    // other tool from that keg loses it.
    formula = formula.substr(0, formula.find('@'));
    if (formula != toolID && formula != executable) {
      o.version.reset();
      o.versionEvidence.clear();
    }
  }

  // A mise install of another tool carries that tool's version, not this one's.
  if (o.owner == OwnerKind::mise && !o.isShim && o.prefix &&
      o.prefix->find("/installs/" + std::string(toolID) + "/") == std::string::npos) {
    o.version.reset();
  }
  return o;
}

}  // namespace benchloft::OwnershipAttribution
