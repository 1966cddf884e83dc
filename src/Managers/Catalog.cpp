/*
 * Builds the fixed catalog data that the Discover screen and the settings page read: tool entries
 * with their install recipes, three named tool collections, and one row per manager adapter
 * describing what it does. A function-local static builds each table once on first use and returns
 * it by const reference, so pointers and references into it stay valid for the program's life. The
 * entry table is built twice, once with Mac wording and once without, and entries() picks one on
 * each call from the current machine wording. find() and status() match an entry against an
 * inventory snapshot to report where its tool already is.
 */
#include "Managers/Catalog.h"

#include "Inventory/MachineWording.h"

namespace benchloft {

namespace {

// Separator between the two halves of recipe titles and finding texts, e.g. "Homebrew" + kDot +
// "git" gives "Homebrew · git".
constexpr const char* kDot = " \u00B7 ";

// Shorthands used only by buildEntries. brew and cask differ only in the Brew flag, which later
// decides whether find() matches a formula or a cask package and whether Recipe::id ends in
// "false" or "true".
Recipe brew(std::string token) { return Recipe{Recipe::Brew{std::move(token), false}}; }
Recipe cask(std::string token) { return Recipe{Recipe::Brew{std::move(token), true}}; }
Recipe npm(std::string package) { return Recipe{Recipe::Npm{std::move(package)}}; }
// Steps keep their order because they are the numbered list the user follows. Each guided list
// here ends by sending the user back to check again.
Recipe guided(std::string title, std::string url, std::vector<std::string> steps) {
  return Recipe{Recipe::Guided{std::move(title), std::move(url), std::move(steps)}};
}

// `mac`: the guided steps name the Mac's downloads; elsewhere the system's own ones.
std::vector<CatalogEntry> buildEntries(bool mac) {
  // Only the wording of guided steps depends on `mac`. Ids, recipe kinds, brew tokens and
  // executables are the same in both tables, so code that keys on them behaves alike on either
  // machine.
  const std::string platform = mac ? "macOS" : "Linux";
  const std::string nodeURL = "https://nodejs.org/en/download";
  const std::string phpURL = "https://www.php.net/downloads.php";
  const std::string herdURL = "https://herd.laravel.com/download";
  const std::string pythonURL = "https://www.python.org/downloads/macos/";
  const std::string claudeURL = "https://docs.anthropic.com/en/docs/claude-code/setup";
  const std::string codexURL = "https://developers.openai.com/codex/cli";
  const std::string antigravityURL = "https://antigravity.google/download";

  // Entry order is the order entry() searches. Within each entry the recipes are listed preferred
  // first.
  std::vector<CatalogEntry> entries;
  // A Homebrew formula plus a guided flow whose second step names an installer on a Mac and
  // binaries elsewhere, e.g. "Pick the Linux binaries, or follow the nvm / mise instructions…".
  entries.push_back(
      {"node",
       "node",
       "Node.js",
       "Runtime",
       "JavaScript runtime with npm.",
       nodeURL,
       "Runtime. Homebrew formula `node` (bottles are served from Homebrew's container registry, "
       "GitHub Packages). Installs machine-wide for the prefix; use a version manager when "
       "projects need different versions.",
       {brew("node"),
        guided("Official installer or version manager", nodeURL,
               {"Open the Node.js download page.",
                "Pick the " + platform +
                    (mac ? " installer" : " binaries") +
                    ", or follow the nvm / mise instructions if you need several versions.",
                "Return here and check again."})},
       {"node"}});
  entries.push_back(
      {"php",
       "php",
       "PHP",
       "Runtime",
       "PHP command-line runtime.",
       phpURL,
       "Runtime. Homebrew formula `php` (current stable line). The PHP project's own site "
       "publishes source code and Windows builds but no macOS binaries; Laravel Herd is the other "
       "common source.",
       {brew("php"),
        guided("Laravel Herd", herdURL,
               {"Download Herd from herd.laravel.com.",
                "Open it once so it links php and composer.", "Return here and check again."})},
       {"php"}});
  entries.push_back(
      {"python",
       "python",
       "Python",
       "Runtime",
       "Python interpreter.",
       pythonURL,
       "Runtime. Homebrew formula `python@3.13`. It is marked externally managed: install "
       "packages into a virtual environment, not into it.",
       {brew("python@3.13"),
        guided("python.org installer", pythonURL,
               {"Download the macOS installer from python.org.",
                "Run it; it installs under /Library/Frameworks.", "Return here and check again."})},
       {"python3"}});
  // This entry has no toolID and no executables. find() skips the inventory step, and because its
  // one recipe is not a Brew recipe, the Homebrew step finds nothing either.
  entries.push_back({"python-packages",
                     std::nullopt,
                     "Python packages",
                     "Packages",
                     "Install a package into a virtual environment you choose.",
                     "https://pypi.org/",
                     "Packages from PyPI. Benchloft only installs into a selected virtual "
                     "environment, never into the system or Homebrew interpreter.",
                     {Recipe{Recipe::PythonPackage{}}},
                     {}});
  // This entry's Homebrew route is a cask, so find() accepts only a cask-kind package with that
  // token. The guided flow covers the script installer, which the program leaves to the user's own
  // terminal.
  entries.push_back(
      {"claude",
       "claude",
       "Claude Code",
       "AI CLI",
       "Anthropic's coding agent for the terminal.",
       claudeURL,
       "CLI. Homebrew cask `claude-code` downloads the signed binary from Anthropic's own "
       "download server and links `claude`. Anthropic's native installer is a "
       "script, so it is offered as a guided flow.",
       {cask("claude-code"),
        guided("Anthropic native installer", claudeURL,
               {"Open Anthropic's setup page.",
                "Run the install command shown there in your own terminal. Benchloft never pipes "
                "remote scripts into a shell.",
                "Return here and check again: Benchloft looks for `claude`."})},
       {"claude"}});
  // The only entry with three recipes and the only one with an npm recipe. carries() in find()
  // matches that npm package name against npm globals, so an npm install is found even with no
  // inventory tool and no cask.
  entries.push_back(
      {"codex",
       "codex",
       "Codex",
       "AI CLI",
       "OpenAI's coding agent for the terminal.",
       codexURL,
       "CLI. Homebrew cask `codex` downloads the release package from OpenAI's public GitHub "
       "repository (github.com/openai/codex). Also published on npm as @openai/codex for a "
       "chosen Node.",
       {cask("codex"), npm("@openai/codex"),
        guided("OpenAI instructions", codexURL,
               {"Open OpenAI's Codex CLI page.", "Follow the install step for " + platform + ".",
                "Return here and check again: Benchloft looks for `codex`."})},
       {"codex"}});
  // Two executables to verify. carries() accepts a language package named after either of them or
  // after the entry id.
  entries.push_back(
      {"antigravity",
       "antigravity",
       "Antigravity",
       "AI app",
       "Google's agentic development environment.",
       antigravityURL,
       "Application. Homebrew cask `antigravity` downloads from Google's storage and installs "
       "Antigravity.app in /Applications. The `agy` command is installed from inside the app.",
       {cask("antigravity"),
        guided("Download from Google", antigravityURL,
               {"Download Antigravity for your " + std::string(mac ? "Mac" : "computer") +
                    "'s architecture.",
                "Move it to Applications and open it once.",
                "Install the `agy` command from the app's menu if you want it in the terminal.",
                "Return here and check again."})},
       {"agy", "antigravity"}});
  // From here on, each entry has exactly one recipe, a Homebrew formula, and no guided flow.
  entries.push_back({"git",
                     "git",
                     "Git",
                     "Tool",
                     "Version control.",
                     "https://git-scm.com/download/mac",
                     "CLI. macOS ships a stub that forwards to Apple's developer tools; Homebrew "
                     "formula `git` installs a newer build alongside it.",
                     {brew("git")},
                     {"git"}});
  entries.push_back({"gh",
                     "gh",
                     "GitHub CLI",
                     "Tool",
                     "GitHub from the command line.",
                     "https://cli.github.com/",
                     "CLI. Homebrew formula `gh`.",
                     {brew("gh")},
                     {"gh"}});
  entries.push_back({"uv",
                     "uv",
                     "uv",
                     "Manager",
                     "Fast Python package and project manager.",
                     "https://docs.astral.sh/uv/getting-started/installation/",
                     "CLI. Homebrew formula `uv`. Astral's standalone installer is a script and "
                     "is not run by Benchloft.",
                     {brew("uv")},
                     {"uv"}});
  entries.push_back({"mise",
                     "mise",
                     "mise",
                     "Manager",
                     "Per-project runtime versions for Node, Python and more.",
                     "https://mise.jdx.dev/getting-started.html",
                     "CLI. Homebrew formula `mise`. Shell activation is a line you add to your "
                     "own profile.",
                     {brew("mise")},
                     {"mise"}});
  entries.push_back({"composer",
                     "composer",
                     "Composer",
                     "Manager",
                     "Dependency manager for PHP.",
                     "https://getcomposer.org/download/",
                     "CLI. Homebrew formula `composer` (depends on Homebrew's php).",
                     {brew("composer")},
                     {"composer"}});
  // Services carry no toolID, so find() locates them by formula name or, failing that, by a
  // language package named redis or redis-server.
  entries.push_back({"redis",
                     std::nullopt,
                     "Redis",
                     "Service",
                     "In-memory data store, common for queues and cache.",
                     "https://redis.io/downloads/",
                     "Service. Homebrew formula `redis`; started and stopped with brew services.",
                     {brew("redis")},
                     {"redis-server"}});
  entries.push_back({"mysql",
                     std::nullopt,
                     "MySQL",
                     "Service",
                     "Relational database.",
                     "https://dev.mysql.com/downloads/mysql/",
                     "Service. Homebrew formula `mysql`; started and stopped with brew services.",
                     {brew("mysql")},
                     {"mysql"}});
  // With no toolID, ruff is found either as the ruff formula or by carries() through its id and
  // executable, both named ruff.
  entries.push_back({"ruff",
                     std::nullopt,
                     "Ruff",
                     "Tool",
                     "Python linter and formatter.",
                     "https://docs.astral.sh/ruff/installation/",
                     "CLI. Homebrew formula `ruff`.",
                     {brew("ruff")},
                     {"ruff"}});
  return entries;
}

// Member entryIDs are plain text matched against CatalogEntry ids; nothing here checks them
// against buildEntries, so renaming an entry id needs the matching members updated. required and
// note belong to the membership, not to the entry, so node is required in one collection and
// optional in another.
std::vector<ToolCollection> buildCollections() {
  return {
      {"laravel",
       "Laravel",
       "PHP, Composer and Node for a Laravel app, plus the services most apps use.",
       {{"php", true, "Laravel 12 needs PHP 8.2 or newer."},
        {"composer", true, "Installs the framework and packages."},
        {"node", true, "Builds front-end assets with Vite."},
        {"redis", false, "Queues, cache and sessions."},
        {"mysql", false, "Default database driver in many apps."}}},
      {"python",
       "Python",
       "An interpreter, a fast package manager and a linter.",
       {{"python", true, "A current CPython."},
        {"uv", true, "Creates environments and installs packages."},
        {"ruff", false, "Linting and formatting."}}},
      {"ai",
       "AI Developer",
       "Coding agents and the tools they lean on.",
       {{"claude", true, "Anthropic's coding agent."},
        {"codex", true, "OpenAI's coding agent."},
        {"antigravity", false, "Google's agentic environment."},
        {"node", false, "Needed for npm-distributed tools and MCP servers."},
        {"gh", false, "Lets agents open pull requests."},
        {"uv", false, "Runs Python-based MCP servers."}}},
  };
}

// Each row gives name, detect, plan, modify, verify and limits in the field order of
// AdapterCapabilities. Aggregate initialisation is positional, so swapping two strings silently
// swaps the columns they are shown under.
std::vector<AdapterCapabilities> buildCapabilities() {
  return {
      {"Homebrew",
       "Formulae, casks, pins and install receipts read from the prefix; no command needed.",
       "Install or upgrade one formula or cask in one prefix, with a dry run to list affected "
       "packages.",
       "brew install / brew upgrade for the reviewed item. Auto-update is disabled during the run "
       "so the candidate cannot move.",
       "Re-reads the Cellar or Caskroom and compares with the reviewed candidate.",
       "No uninstall, pin changes or sudo. Dependency resolution is final only when brew runs."},
      {"npm (global)",
       "Global packages read from <prefix>/lib/node_modules/*/package.json; no command needed.",
       "Install or update one global package for one Node prefix at an exact version.",
       "npm install -g name@version, run with the npm of that same prefix.",
       "Re-reads the package's package.json.",
       "Project-local node_modules are never modified. Checking for updates needs the registry."},
      {"pip / uv (chosen environment)",
       "pyvenv.cfg and *.dist-info read from the environment; no command needed.",
       "Install one package into one selected virtual environment.",
       "python -m pip install inside the environment, or uv pip install --python <environment> "
       "when pip is absent.",
       "Re-reads the package's dist-info in that environment.",
       "Refuses the system interpreter and externally managed installs. Never creates or deletes "
       "environments."},
      {"mise",
       "Installs and shims read from ~/.local/share/mise; project pins read from mise.toml and "
       ".tool-versions.",
       "Select a runtime version for one project by writing that project's mise.toml.",
       "mise use --path <project>/mise.toml tool@version (installs the version if it is missing).",
       "Re-reads the [tools] entry of the project's mise.toml.",
       "Global mise configuration is never changed. Activation in the shell is the user's setup."},
      {"nvm", "Version directories under the nvm root; .nvmrc files in projects.",
       "Select a Node version for one project by writing its .nvmrc.",
       "Writes the single-line .nvmrc file. nvm itself is a shell function and is never sourced "
       "by Benchloft.",
       "Re-reads the .nvmrc file.",
       "Cannot install Node versions or change the default alias; those need your shell. The file "
       "takes effect on `nvm use`."},
      {"uv (Python versions)", "Managed interpreters and tools read from ~/.local/share/uv.",
       "Pin a project's Python by writing .python-version.",
       "Writes .python-version in the project. Package installs go through the "
       "chosen-environment adapter.",
       "Re-reads .python-version.", "Does not create environments or download interpreters."},
      {"pyenv", "Version directories and shims under ~/.pyenv.",
       "Pin a project's Python by writing .python-version.",
       "Writes .python-version in the project.", "Re-reads .python-version.",
       "Does not build or install interpreters."},
      {"rbenv", "Version directories and shims under ~/.rbenv.",
       "Pin a project's Ruby by writing .ruby-version.", "Writes .ruby-version in the project.",
       "Re-reads .ruby-version.",
       "Does not build or install Ruby versions: `rbenv install` compiles Ruby and belongs in your "
       "terminal."},
      {"RubyGems (rbenv, mise and asdf Rubies)",
       "Gem specification files inside each Ruby install; no command needed.",
       "Update one gem of one Ruby install to an exact version.",
       "gem install name -v version, run with the gem command of that same Ruby.",
       "Re-reads that Ruby's specification files.",
       "The system Ruby and Homebrew's Ruby are read-only. Gems that ship inside Ruby and a "
       "project's Bundler gems are never touched. Installing Ruby versions needs `rbenv install` "
       "in your terminal."},
      {"Composer (global)",
       "composer.json and vendor/composer/installed.json of Composer's global folder.",
       "Move one globally required package to a newer version.",
       "composer global require vendor/package:^version, run with the active PHP.",
       "Re-reads installed.json.",
       "Only packages you required globally. A project's own vendor folder is never touched."},
      {"pipx and uv tools", "pipx_metadata.json of each pipx environment; uv's tools folder.",
       "Upgrade one application to the newest release on PyPI.",
       "pipx upgrade name, or uv tool upgrade name.",
       "Re-reads the application's recorded version.",
       "Does not create or remove applications. Checking for updates asks PyPI, the Python "
       "package index, for each package name."},
      {"cargo install", "Cargo's own record, ~/.cargo/.crates.toml.",
       "Reinstall one crate at a newer exact version.",
       "cargo install name --version version (compiles from source; can take minutes).",
       "Re-reads .crates.toml.",
       "Only crates from crates.io, the public Rust crate registry, are listed. Checking for "
       "updates asks crates.io for each crate name."},
      {"rustup (Rust toolchains)",
       "Toolchain folders under ~/.rustup; the version comes from each toolchain's manifest.",
       "Update one channel toolchain (stable, beta or nightly).", "rustup update <toolchain>.",
       "Re-reads the toolchain's manifest.",
       "Toolchains pinned to an exact version are not listed. Does not install or remove "
       "toolchains or components."},
      {"go install",
       "Build information embedded in each binary of ~/go/bin, read with `go version -m`.",
       "Install a program, or reinstall one at a newer exact version.",
       "go install package@version.", "Re-reads the binary's build information.",
       "Programs built from a local checkout are not listed. Removing a program is deleting its "
       "file, which Benchloft leaves to you. The Go toolchain itself is updated through Homebrew "
       "when Homebrew owns it."},
      {"pnpm and Bun (global packages)",
       "The global package.json and node_modules of pnpm and of Bun.",
       "Install, update or remove one global package.",
       "pnpm add -g / pnpm remove -g, or bun add -g / bun remove -g.",
       "Re-reads the package's package.json.",
       "Project dependencies are never touched. Checking for updates asks the public npm registry "
       "for each package name."},
      {"Java (SDKMAN, jenv, JDK installers)",
       "JDKs under ~/.sdkman/candidates/java and /Library/Java/JavaVirtualMachines; .java-version "
       "and .sdkmanrc in projects.",
       "None: read-only.",
       "Nothing. SDKMAN is a shell function, like nvm, so Benchloft cannot run it.",
       "Not applicable.",
       "Install or switch JDKs with `sdk install java` / `sdk use java` in your terminal. A JDK "
       "installed with Homebrew is updated as a Homebrew package."},
  };
}

}  // namespace

// Builds a text key from the variant's case, e.g. brew("git") gives "brew|git|false" and a cask
// with the same token gives "brew|git|true". Guided recipes key only on their title, so two with
// the same title but different steps share an id. PythonPackage carries no data and always gives
// one fixed key.
std::string Recipe::id() const {
  struct Visitor {
    std::string operator()(const Brew& b) const {
      return "brew|" + b.token + "|" + (b.cask ? "true" : "false");
    }
    std::string operator()(const Npm& n) const { return "npm|" + n.package; }
    std::string operator()(const PythonPackage&) const { return "python-package"; }
    std::string operator()(const Guided& g) const { return "guided|" + g.title; }
  };
  return std::visit(Visitor{}, value);
}

// Returns a human label for each case. A Guided recipe's title is returned unchanged, with no
// separator. The other cases join a fixed manager label with the token, the package or "chosen
// environment".
std::string Recipe::title() const {
  struct Visitor {
    std::string operator()(const Brew& b) const {
      return std::string(b.cask ? "Homebrew Cask" : "Homebrew") + kDot + b.token;
    }
    std::string operator()(const Npm& n) const {
      return std::string("npm global") + kDot + n.package;
    }
    std::string operator()(const PythonPackage&) const {
      return std::string("pip / uv") + kDot + "chosen environment";
    }
    std::string operator()(const Guided& g) const { return g.title; }
  };
  return std::visit(Visitor{}, value);
}

// Function-local static: built on the first call, initialised exactly once even if threads race,
// and the same vector is returned afterwards.
const std::vector<ToolCollection>& ToolCollection::all() {
  static const std::vector<ToolCollection> table = buildCollections();
  return table;
}

// Same once-only static as ToolCollection::all(), applied to the capability rows.
const std::vector<AdapterCapabilities>& AdapterCapabilities::all() {
  static const std::vector<AdapterCapabilities> table = buildCapabilities();
  return table;
}

namespace DiscoverCatalog {

// Both tables are built on the first call, whatever the machine, and kept. Each call then asks
// MachineWording which one applies, so the returned reference can switch tables between calls but
// never dangles.
const std::vector<CatalogEntry>& entries() {
  static const std::vector<CatalogEntry> macTable = buildEntries(true);
  static const std::vector<CatalogEntry> otherTable = buildEntries(false);
  return MachineWording::current().isMac() ? macTable : otherTable;
}

// The returned pointer aims into the static table from entries(), so it stays valid for the
// program's life. Callers must handle nullptr for an unknown id.
const CatalogEntry* entry(std::string_view id) {
  for (const auto& candidate : entries()) {
    if (candidate.id == id) return &candidate;
  }
  return nullptr;
}

// Stops at the first source that yields a result. Example: an entry with toolID node, no active or
// listed installation, and a formula node 22.1.0 in the snapshot gives the text "22.1.0 ·
// Homebrew" with languagePackage false.
std::optional<Finding> find(const CatalogEntry& entry, const InventorySnapshot* snapshot) {
  if (snapshot == nullptr) return std::nullopt;
  // Every finding text is "<version> · <manager>". `language` defaults to false, so only the last
  // step marks a finding as a language package.
  auto found = [](std::string version, std::string manager, bool language = false) {
    return Finding{version + kDot + manager, manager, language};
  };
  // A missing version becomes the words "version unknown", giving e.g. "version unknown · <owner's
  // display name>".
  if (entry.toolID) {
    std::optional<Installation> chosen = snapshot->active(*entry.toolID);
    if (!chosen) {
      auto all = snapshot->installationsOf(*entry.toolID);
      if (!all.empty()) chosen = all.front();
    }
    if (chosen) {
      return found(chosen->version.value_or("version unknown"), displayName(chosen->owner));
    }
  }
  // Only Brew recipes count here, and the kind must agree: a cask recipe never matches a formula
  // package of the same name, nor the reverse. Recipes are tried in order, each against every
  // package, so the first recipe that matches decides.
  for (const auto& recipe : entry.recipes) {
    const Recipe::Brew* brewRecipe = recipe.asBrew();
    if (brewRecipe == nullptr) continue;
    const auto wanted =
        brewRecipe->cask ? ManagedPackage::Kind::cask : ManagedPackage::Kind::formula;
    for (const auto& package : snapshot->packages) {
      if (package.kind == wanted && package.name == brewRecipe->token) {
        return found(package.version, "Homebrew");
      }
    }
  }
  // A tool a language manager installed (ruff as a uv tool, codex as an npm global) is as
  // much on this machine as one with an installation of its own.
  auto carries = [&](const ManagedPackage& package) {
    // A package carries the entry in three cases: its name equals the entry id, it equals any name
    // in verifyExecutables, or it is an npm global whose name is one of the entry's npm recipe
    // packages. Only the npm case checks the package kind.
    if (package.name == entry.id) return true;
    for (const auto& executable : entry.verifyExecutables) {
      if (package.name == executable) return true;
    }
    for (const auto& recipe : entry.recipes) {
      const auto* npm = std::get_if<Recipe::Npm>(&recipe.value);
      if (npm && package.kind == ManagedPackage::Kind::npmGlobal && package.name == npm->package) {
        return true;
      }
    }
    return false;
  };
  // Formula, cask and Rust toolchain packages are skipped. Formulae and casks were already tried
  // against the brew recipes above, so a formula named after the entry but not one of its recipe
  // tokens is not reported here.
  for (const auto& package : snapshot->packages) {
    if (package.kind == ManagedPackage::Kind::formula ||
        package.kind == ManagedPackage::Kind::cask ||
        package.kind == ManagedPackage::Kind::rustToolchain) {
      continue;
    }
    // The first carrying package in snapshot order wins. It is reported under managerName of its
    // kind and flagged as a language package.
    if (carries(package)) return found(package.version, managerName(package.kind), true);
  }
  return std::nullopt;
}

// Drops the manager and the languagePackage flag and returns only the display text. Returns
// nullopt in the same cases as find(), including a null snapshot.
std::optional<std::string> status(const CatalogEntry& entry, const InventorySnapshot* snapshot) {
  auto finding = find(entry, snapshot);
  if (!finding) return std::nullopt;
  return finding->text;
}

}  // namespace DiscoverCatalog

}  // namespace benchloft
