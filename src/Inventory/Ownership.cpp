#include "Inventory/Ownership.h"

#include <unistd.h>

#include <filesystem>

#include "Core/Files.h"
#include "Core/Versioning.h"
#include "Inventory/PackageReader.h"

namespace benchloft::OwnershipAttribution {

namespace fs = std::filesystem;

namespace {

using Components = std::vector<std::string>;

// The components after the first occurrence of `marker` in `path`, empty pieces dropped;
// nothing when the marker does not occur.
std::optional<Components> between(std::string_view marker, std::string_view path) {
  auto at = path.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  Components components;
  std::string_view rest = path.substr(at + marker.size());
  while (!rest.empty()) {
    auto slash = rest.find('/');
    auto piece = rest.substr(0, slash);
    if (!piece.empty()) components.emplace_back(piece);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return components;
}

// The text after `prefix` up to the next "/" (to the end when there is none).
std::string firstComponentAfter(std::string_view path, std::string_view prefix) {
  auto rest = path.substr(std::min(prefix.size(), path.size()));
  return std::string(rest.substr(0, rest.find('/')));
}

std::string lastComponent(std::string_view path) {
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string withoutLastComponent(std::string_view path) {
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
}

bool exists(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error);
}

std::shared_ptr<MetadataCache> memoryOr(const std::shared_ptr<MetadataCache>& cache) {
  return cache ? cache : std::make_shared<MetadataCache>();
}

std::optional<std::string> parsedVersion(std::string_view text) {
  if (auto version = Version::parse(text)) return version->description();
  return std::nullopt;
}

constexpr std::string_view kGoDomain = "go.dev";
constexpr std::string_view kPythonDomain = "python.org";

struct ShimFolder {
  std::string_view suffix;
  OwnerKind owner;
};

Ownership classifyRules(const VisiblePath& visible, std::string_view resolvedView,
                        std::string_view executableView, const MachineLayout& layout,
                        const std::shared_ptr<MetadataCache>& cache) {
  const std::string resolved(resolvedView);
  const std::string executable(executableView);
  const std::string& home = layout.home;
  auto abbreviate = [&layout](std::string_view path) { return layout.abbreviate(path); };
  Ownership o;

  // 1. Shim folders: decided by where the shim was found, whatever it resolves to.
  {
    const std::string folder = withoutLastComponent(visible.path);
    static constexpr ShimFolder kShims[] = {{"/mise/shims", OwnerKind::mise},
                                            {"/.pyenv/shims", OwnerKind::pyenv},
                                            {"/.asdf/shims", OwnerKind::asdf},
                                            {"/.rbenv/shims", OwnerKind::rbenv},
                                            {"/.jenv/shims", OwnerKind::jenv}};
    for (const auto& shim : kShims) {
      if (!folder.ends_with(shim.suffix)) continue;
      const std::string name = displayName(shim.owner);
      o.owner = shim.owner;
      o.scope = InstallScope::perDirectory;
      o.isShim = true;
      o.detail = name + " shim";
      o.evidence = {"Found in the " + name + " shims directory " + abbreviate(folder) + ".",
                    "The shim selects a version from the current directory's configuration."};
      o.versionEvidence = "A shim resolves a different version per directory.";
      return o;
    }
  }

  // 2. Homebrew prefixes, each with its four tests in order.
  for (const auto& p : layout.brewPrefixes) {
    const std::string cellar = p + "/Cellar/";
    if (resolved.starts_with(cellar)) {
      auto parts = between(cellar, resolved);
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
        o.evidence.push_back(exists(keg + "/INSTALL_RECEIPT.json")
                                 ? "Keg has an install receipt."
                                 : "Keg has no install receipt; attribution rests on the path.");
        o.evidence.push_back(isExecutableFile(p + "/bin/brew")
                                 ? "brew executable present at " + p + "/bin/brew."
                                 : "No brew executable at " + p +
                                       "/bin/brew; this prefix cannot be managed right now.");
        if (formula.starts_with("node")) {
          auto module = between("/lib/node_modules/", resolved);
          if (module && !module->empty()) npmGlobal(o, *module, keg, layout, cache);
        }
        return o;
      }
    }
    const std::string caskroom = p + "/Caskroom/";
    if (resolved.starts_with(caskroom)) {
      auto parts = between(caskroom, resolved);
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
    if (resolved == p + "/Homebrew/bin/brew" || resolved == p + "/bin/brew") {
      o.owner = OwnerKind::homebrew;
      o.scope = InstallScope::global;
      o.detail = "Homebrew at " + p;
      o.prefix = p;
      o.evidence = {"This is the brew executable of the prefix " + p + "."};
      return o;
    }
    const std::string modules = p + "/lib/node_modules/";
    if (resolved.starts_with(modules)) {
      // npm and corepack (and the folder itself) keep the starting value.
      npmGlobal(o, *between(modules, resolved), p, layout, cache);
      return o;
    }
  }

  // 3. nvm, the user's own or the copy bundled with Herd.
  {
    auto parts = between("/nvm/versions/node/", resolved);
    if (!parts) parts = between("/.nvm/versions/node/", resolved);
    if (parts && !parts->empty()) {
      const auto& v = (*parts)[0];
      constexpr std::string_view marker = "/versions/node/";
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
      auto module = between("/lib/node_modules/", resolved);
      if (module && !module->empty()) npmGlobal(o, *module, prefix, layout, cache);
      return o;
    }
  }

  // 4. mise installs.
  {
    const std::string root = home + "/.local/share/mise/installs/";
    auto parts = between("/mise/installs/", resolved);
    if (resolved.starts_with(root) && parts && parts->size() >= 2) {
      const auto& tool = (*parts)[0];
      const auto& v = (*parts)[1];
      const std::string prefix = root + tool + "/" + v;
      o.owner = OwnerKind::mise;
      o.scope = InstallScope::user;
      o.detail = "mise install of " + tool;
      o.prefix = prefix;
      o.version = v;
      o.versionEvidence = "mise install directory name.";
      o.evidence = {"Resolved path is inside " + abbreviate(prefix) + "."};
      return o;
    }
  }

  // 5. and 6. pyenv and rbenv version folders.
  {
    struct VersionFolder {
      std::string_view marker;
      OwnerKind owner;
      std::string_view name;
    };
    for (const VersionFolder& manager :
         {VersionFolder{"/.pyenv/versions/", OwnerKind::pyenv, "pyenv"},
          VersionFolder{"/.rbenv/versions/", OwnerKind::rbenv, "rbenv"}}) {
      const std::string root = home + std::string(manager.marker);
      auto parts = between(manager.marker, resolved);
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
      if (manager.owner == OwnerKind::rbenv) rubyGem(o, executable, layout, cache);
      return o;
    }
  }

  // 7. rbenv itself, installed from its git repository.
  if (resolved == home + "/.rbenv/libexec/rbenv" || resolved == home + "/.rbenv/bin/rbenv") {
    o.owner = OwnerKind::rbenv;
    o.scope = InstallScope::user;
    o.detail = "rbenv (installed from its git repository)";
    o.prefix = home + "/.rbenv";
    o.evidence = {"This is the rbenv executable inside " + abbreviate(home + "/.rbenv") + "."};
    return o;
  }

  // 8. Gems of asdf Rubies; anything else there falls through.
  {
    const std::string root = home + "/.asdf/installs/ruby/";
    if (resolved.starts_with(root) && executable != "ruby" && executable != "gem") {
      Ownership gem;
      gem.prefix = root + firstComponentAfter(resolved, root);
      rubyGem(gem, executable, layout, cache);
      if (gem.owner == OwnerKind::rubyGem) return gem;
    }
  }

  // 9. pipx environments.
  for (const auto& root : layout.pipxRoots()) {
    const std::string venvs = root + "/venvs/";
    if (!resolved.starts_with(venvs)) continue;
    const std::string name = firstComponentAfter(resolved, venvs);
    const std::string prefix = venvs + name;
    o.owner = OwnerKind::pipx;
    o.scope = InstallScope::user;
    o.detail = "pipx application";
    o.packageName = name;
    o.prefix = prefix;
    o.evidence = {"Resolved path is inside the pipx environment " + abbreviate(prefix) + "."};
    for (const auto& package : PackageReader{layout, cache}.pipxPackages()) {
      if (package.name != name) continue;
      o.version = package.version;
      o.versionEvidence = "package_version in pipx_metadata.json.";
      break;
    }
    return o;
  }

  // 10. Composer's global vendor folder.
  for (const auto& root : {home + "/.composer", home + "/.config/composer"}) {
    const std::string vendor = root + "/vendor/";
    if (!resolved.starts_with(vendor)) continue;
    auto parts = *between(vendor, resolved);
    o.owner = OwnerKind::composerGlobal;
    o.scope = InstallScope::user;
    o.detail = "Composer global package";
    o.prefix = root;
    o.evidence = {"Resolved path is inside Composer's global vendor folder " +
                  abbreviate(root + "/vendor") + "."};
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

  // 11. cargo's bin folder and rustup's toolchains.
  const std::string cargoHome = home + "/.cargo";
  if (resolved.starts_with(cargoHome + "/bin/") ||
      resolved.find("/.rustup/toolchains/") != std::string::npos) {
    const std::string name = lastComponent(resolved);
    const bool proxy = rustupProxyNames().contains(name);
    std::optional<PackageReader::Crate> crate;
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
      if (crate->package.name == executable || crate->binaries.size() == 1) {
        o.version = crate->package.version;
      }
      o.versionEvidence = "Version recorded in " + abbreviate(cargoHome) + "/.crates.toml.";
      o.evidence = {abbreviate(cargoHome) + "/.crates.toml lists " + name +
                    " as a binary of the crate " + crate->package.name + "."};
    } else if (proxy || resolved.find("/.rustup/toolchains/") != std::string::npos) {
      o.owner = OwnerKind::rustup;
      o.scope = InstallScope::user;
      o.detail = "Rust toolchain managed by rustup";
      o.prefix = cargoHome;
      o.evidence = {
          "Resolved path is a rustup proxy or a toolchain file. rustup picks the toolchain per "
          "directory."};
    } else {
      o.detail = "Manual or unidentified install";
      o.evidence = {name + " is in " + abbreviate(cargoHome) +
                    "/bin but cargo has no record of installing it."};
    }
    return o;
  }

  // 12. SDKMAN candidates.
  {
    const std::string root = home + "/.sdkman/candidates/";
    auto parts = between("/.sdkman/candidates/", resolved);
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

  // 13. JDK bundles, for all users or under the home folder.
  if (auto parts = between("/Library/Java/JavaVirtualMachines/", resolved);
      parts && !parts->empty()) {
    const auto& bundle = (*parts)[0];
    const bool forUser = resolved.starts_with(home);
    constexpr std::string_view marker = "/JavaVirtualMachines/";
    const std::string prefix =
        resolved.substr(0, resolved.find(marker)) + std::string(marker) + bundle;
    o.owner = OwnerKind::javaVM;
    o.detail = "JDK " + bundle + " installed for " + (forUser ? "this user" : "all users");
    o.scope = forUser ? InstallScope::user : InstallScope::system;
    o.prefix = prefix;
    o.evidence = {"Resolved path is inside the JDK bundle " + abbreviate(prefix) + "."};
    return o;
  }

  // 14. The official Go installer.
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

  // 15. go install.
  if (resolved.starts_with(home + "/go/bin/")) {
    o.owner = OwnerKind::goInstall;
    o.scope = InstallScope::user;
    o.detail = "Installed with go install";
    o.prefix = home + "/go/bin";
    o.evidence = {"Resolved path is in Go's install folder " + abbreviate(home + "/go/bin") + "."};
    return o;
  }

  // 16. pnpm's global folder (its own pnpm aside).
  {
    const std::string root = home + "/Library/pnpm";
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

  // 17. Bun's global folder.
  if (resolved.starts_with(home + "/.bun/install/global/")) {
    o.owner = OwnerKind::bunGlobal;
    o.scope = InstallScope::user;
    o.detail = "Bun global package";
    o.prefix = home + "/.bun";
    o.evidence = {"Resolved path is inside Bun's global folder " + abbreviate(home + "/.bun") +
                  "/install/global."};
    return o;
  }

  // 18. and 19. uv's Pythons and tools.
  {
    const std::string uvHome = home + "/.local/share/uv";
    auto python = between("/uv/python/", resolved);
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
    auto tools = between("/uv/tools/", resolved);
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

  // 20. Laravel Herd.
  if (resolved.starts_with(home + "/Library/Application Support/Herd/")) {
    o.owner = OwnerKind::herd;
    o.scope = InstallScope::user;
    o.detail = "Laravel Herd";
    o.prefix = home + "/Library/Application Support/Herd";
    o.evidence = {"Resolved path is inside Herd's application support directory."};
    return o;
  }

  // 21. The Claude native installer.
  if (auto parts = between("/.local/share/claude/versions/", resolved); parts && !parts->empty()) {
    o.owner = OwnerKind::vendorInstaller;
    o.scope = InstallScope::user;
    o.detail = "Anthropic native installer (self-updating)";
    o.version = (*parts)[0];
    o.versionEvidence = "Version directory created by the native installer.";
    o.evidence = {"Resolved path is inside ~/.local/share/claude/versions."};
    return o;
  }

  // 22. The Codex standalone package.
  if (auto parts = between("/.codex/packages/standalone/releases/", resolved);
      parts && !parts->empty()) {
    o.owner = OwnerKind::vendorInstaller;
    o.scope = InstallScope::user;
    o.detail = "OpenAI standalone package";
    o.version = parsedVersion((*parts)[0]);
    o.versionEvidence = "Release directory name of the standalone package.";
    o.evidence = {"Resolved path is inside ~/.codex/packages/standalone/releases."};
    return o;
  }

  // 23. The Python framework build.
  {
    constexpr std::string_view root = "/Library/Frameworks/Python.framework/Versions/";
    auto parts = between("/Python.framework/Versions/", resolved);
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

  // 24. Apple's developer tools.
  if (resolved.starts_with("/Library/Developer/CommandLineTools/") ||
      resolved.find(".app/Contents/Developer/") != std::string::npos) {
    o.owner = OwnerKind::xcodeTools;
    o.scope = InstallScope::system;
    o.detail = "Apple developer tools";
    o.evidence = {"Resolved path is inside Apple's developer tools directory."};
    return o;
  }

  // 25. The system's own folders.
  {
    bool inSystem = resolved.starts_with("/System/");
    for (const auto& root : layout.systemRoots)
      inSystem = inSystem || resolved.starts_with(root + "/");
    if (inSystem) {
      o.scope = InstallScope::system;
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
        o.detail = "Shipped with macOS (protected)";
        o.evidence = {"Resolved path is in a system directory protected by macOS."};
      }
      return o;
    }
  }

  // 26. Application bundles.
  if (auto at = resolved.find(".app/Contents/"); at != std::string::npos) {
    const std::string bundle = resolved.substr(0, at) + ".app";
    o.owner = OwnerKind::vendorInstaller;
    o.scope = InstallScope::system;
    o.detail = "Bundled in " + lastComponent(bundle);
    o.evidence = {"Resolved path is inside the application bundle " + abbreviate(bundle) + "."};
    return o;
  }

  // 27. Python virtual environments, found by where the executable was seen.
  {
    const std::string environment = withoutLastComponent(withoutLastComponent(visible.path));
    if (exists(environment + "/pyvenv.cfg")) {
      o.owner = OwnerKind::virtualEnvironment;
      o.scope = InstallScope::virtualEnvironment;
      o.detail = "Python virtual environment";
      o.prefix = environment;
      o.evidence = {"pyvenv.cfg found at " + abbreviate(environment) + "."};
      return o;
    }
  }

  // 28. Nothing matched.
  o.detail = "Manual or unidentified install";
  o.evidence = {"No manager metadata matches " + abbreviate(resolved) + ".",
                "Being on PATH does not show who installed it, so Benchloft treats it as "
                "read-only."};
  return o;
}

}  // namespace

const std::set<std::string, std::less<>>& xcrunShims() {
  static const std::set<std::string, std::less<>> names{"git",   "python3", "pip3",  "make",
                                                        "clang", "gcc",     "swift", "svn"};
  return names;
}

const std::set<std::string, std::less<>>& rustupProxyNames() {
  static const std::set<std::string, std::less<>> names{
      "cargo",       "rustc",        "rustup",        "rustfmt",       "rustdoc",
      "cargo-fmt",   "cargo-clippy", "clippy-driver", "rust-analyzer", "rust-gdb",
      "rust-gdbgui", "rust-lldb",    "rls",           "cargo-miri"};
  return names;
}

void npmGlobal(Ownership& ownership, const std::vector<std::string>& module, std::string_view root,
               const MachineLayout& layout, const std::shared_ptr<MetadataCache>& cache) {
  if (module.empty()) return;
  std::string name = module[0];
  if (name.starts_with('@') && module.size() >= 2) name += "/" + module[1];
  // Both ship with Node itself and keep the Node installation's attribution.
  if (name == "npm" || name == "corepack") return;
  const std::string rootText(root);
  ownership.owner = OwnerKind::npmGlobal;
  ownership.detail = "npm global package of the Node at " + layout.abbreviate(rootText);
  ownership.packageName = name;
  ownership.prefix = rootText;
  ownership.scope = InstallScope::global;
  ownership.evidence.push_back("Resolved path is inside the global node_modules of " +
                               layout.abbreviate(rootText) + ".");
  auto json = memoryOr(cache)->json(rootText + "/lib/node_modules/" + name + "/package.json");
  if (!*json || !(*json)->is_object()) return;
  auto version = (*json)->find("version");
  if (version == (*json)->end() || !version->is_string()) return;
  ownership.version = version->get<std::string>();
  ownership.versionEvidence = "version field of the package's package.json.";
  ownership.evidence.push_back("package.json declares " + name + "@" + *ownership.version + ".");
}

void rubyGem(Ownership& ownership, std::string_view executable, const MachineLayout& layout,
             const std::shared_ptr<MetadataCache>& cache) {
  if (!ownership.prefix) return;
  if (executable == "ruby" || executable == "gem") return;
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
  return classifyRules(visible, resolved, executable, layout, memoryOr(cache));
}

Ownership classify(const VisiblePath& visible, std::string_view resolvedView,
                   std::string_view executable, std::string_view toolID,
                   const MachineLayout& layout, const std::shared_ptr<MetadataCache>& cache) {
  auto memory = memoryOr(cache);
  Ownership o = classifyRules(visible, resolvedView, executable, layout, memory);
  const std::string resolved(resolvedView);

  // A tool inside a version manager's runtime folder: the folder's version is the runtime's.
  std::optional<std::string_view> runtime;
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
  if (runtime && toolID != *runtime && !o.packageName) {
    o.version.reset();
    o.versionEvidence.clear();
    constexpr std::string_view marker = "/lib/node_modules/";
    auto module = between(marker, resolved);
    if (module && !module->empty()) {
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
