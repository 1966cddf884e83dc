/*
 * Tests OwnershipAttribution, which decides who installed an executable from its visible path,
 * resolved path, executable name, tool id and a machine layout. A FakeMac fixture builds one home
 * folder and two Homebrew prefixes holding what each manager leaves behind. Table tests pass lists
 * of cases to check, which calls classify and compares the whole Ownership, including evidence
 * sentences, version, version evidence, package name and prefix. A derived fixture adds a fake
 * dpkg database for a Debian layout. Other tests pin the in-place metadata corrections, the
 * per-scan MetadataCache that reads each file once, and the fixed name sets.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "Inventory/DpkgRecords.h"
#include "Inventory/Ownership.h"
#include "InventoryFixtures.h"
#include "support/Fakes.h"

// The expected values are written with designated initializers; leaving out an optional
// member on purpose means "absent", which GCC would otherwise warn about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace benchloft {
namespace {

namespace fs = std::filesystem;
using testing::FakeMac;
namespace OA = OwnershipAttribution;
using O = OwnerKind;
using S = InstallScope;

// One row of a table test: visible is the path as PATH shows it, resolved is the file it leads to,
// and expected is compared whole, so every evidence sentence and optional field must match
// exactly.
struct Case {
  std::string name;
  std::string visible;
  std::string resolved;  // empty: the visible path
  std::string executable;
  std::string toolID;
  Ownership expected;
};

// Ending of the evidence sentence for a prefix with no brew executable; it follows the brew path
// directly with no space.
const std::string kNoBrew = "; this prefix cannot be managed right now.";
// Second evidence sentence of the generic unidentified result, after the No manager metadata
// matches sentence; the unrecorded cargo case shows an unidentified result without it.
const std::string kUnknownTail =
    "Being on PATH does not show who installed it, so Benchloft treats it as read-only.";

// One simulated Mac holding what every manager leaves behind, shared by the tables below.
class OwnershipTest : public ::testing::Test {
 protected:
  // classify consults this fake machine's layout; gtest builds a new fixture for each test, so a
  // test that edits mac.layout leaves the others alone.
  FakeMac mac;
  // Home folder and the two Homebrew prefixes, copied out in SetUp to keep path building short.
  std::string H, B, B2;

  // Lays out the files the tables read. Only the first prefix gets a brew executable and only the
  // node keg is given receipt text, so the wget keg and the python keg, which is never created,
  // produce the no-receipt sentence, and wget's prefix also produces the no-brew one.
  void SetUp() override {
    H = mac.home();
    B = mac.brew();
    B2 = mac.brew2();
    mac.brewExecutable(B);
    // typescript and npm sit in the keg's own global node_modules; the cases show the first
    // becomes an npm global package and the second stays with Homebrew.
    const std::string nodeKeg = mac.keg(B, "node", "22.1.0", R"({"installed_on_request": true})");
    mac.npmPackage(nodeKeg, "typescript", "5.4.5");
    mac.npmPackage(nodeKeg, "npm", "10.7.0");
    mac.keg(B2, "wget", "1.24.5");
    // Packages in the prefix's lib/node_modules, including a scoped one whose name spans two
    // folder levels.
    mac.npmPackage(B, "prettier", "3.2.5");
    mac.npmPackage(B, "@angular/cli", "17.3.0");
    // A truncated package.json and a FIFO in place of one: the cases expect both packages to be
    // found by folder name, with no version and no package.json sentence.
    mac.file(B + "/lib/node_modules/broken/package.json", "{\"version\": ");
    makeFifo(B + "/lib/node_modules/fifo/package.json");

    // An nvm Node whose bundled npm has its own version; the next package has a package.json with
    // a name but no version.
    const std::string nvm = mac.nvmNode("20.11.0", "10.2.4");
    mac.file(nvm + "/lib/node_modules/noversion/package.json", R"({"name": "noversion"})");

    const std::string ruby = mac.rbenvVersion("3.3.0");
    // Both aaa and zzz declare the executable shared; the case expects aaa, created first and
    // first by name, to win.
    mac.gemspec(ruby, "bundler-2.5.9", {"bundle", "bundler"});
    mac.gemspec(ruby, "aaa-1.0.0", {"shared"});
    mac.gemspec(ruby, "zzz-2.0.0", {"shared"});
    // bundler with a distinct version under the asdf and mise Rubies, so each case shows by its
    // version which Ruby folder was searched; under mise the gem is not credited at all.
    const std::string asdfRuby = H + "/.asdf/installs/ruby/3.3.0";
    mac.gemspec(asdfRuby, "bundler-2.5.10", {"bundle"});
    mac.gemspec(H + "/.local/share/mise/installs/ruby/3.3.0", "bundler-2.5.11", {"bundle"});

    // One pipx environment whose metadata gives 24.4.2 and one whose metadata is an empty object;
    // the second still yields its package name from the folder.
    mac.pipxVenv(H + "/.local/pipx", "black", FakeMac::pipxMetadata("black", "24.4.2"));
    mac.pipxVenv(H + "/.local/pipx", "nometa", "{}");

    // installed.json records v5.8.3, and the expected version 5.8.3 shows the leading v removed.
    mac.file(H + "/.composer/composer.json", R"({"require": {"laravel/installer": "^5"}})");
    mac.file(H + "/.composer/vendor/composer/installed.json",
             R"({"packages": [{"name": "laravel/installer", "version": "v5.8.3"}]})");

    // Each line of .crates.toml maps a crate, its version and its source to its binaries. ripgrep
    // has one binary and gets a version. cargo-edit has two, and its case expects no version. The
    // crate listing rustc checks that rustup's proxy names win over a crate record.
    mac.cratesFile(
        "\"ripgrep 14.1.0 (registry+https://github.com/rust-lang/crates.io-index)\" = [\"rg\"]\n"
        "\"cargo-edit 0.12.2 (registry+x)\" = [\"cargo-add\", \"cargo-rm\"]\n"
        "\"fake-rustc 1.0.0 (registry+x)\" = [\"rustc\"]\n");

    // pyvenv.cfg is what marks ~/proj/.venv as a virtual environment.
    mac.file(H + "/proj/.venv/pyvenv.cfg", "home = /usr/bin\n");
  }

  // ASSERT_EQ in a void helper returns only from this helper on failure, so SetUp carries on.
  static void makeFifo(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  }

  // Classifies each case with PATH index 0 and the symlink flag off, and uses the visible path as
  // the resolved path when the case leaves resolved empty. A null cache makes classify read
  // metadata without sharing between calls; the Debian test runs its table both with a fresh cache
  // and with none. The case name is streamed so that a failure names its row.
  void check(const std::vector<Case>& cases,
             const std::shared_ptr<MetadataCache>& cache = nullptr) {
    for (const auto& c : cases) {
      VisiblePath visible{c.visible, 0, false};
      auto got = OA::classify(visible, c.resolved.empty() ? c.visible : c.resolved, c.executable,
                              c.toolID, mac.layout, cache);
      EXPECT_EQ(got, c.expected) << c.name;
    }
  }
};

// Expected result for a version manager's shim: per-directory scope, the shims folder written with
// ~ in the first evidence sentence, a second sentence on choosing the version per directory, and
// isShim set.
Ownership shim(O owner, const std::string& name, const std::string& folder) {
  return Ownership{.owner = owner,
                   .detail = name + " shim",
                   .evidence = {"Found in the " + name + " shims directory " + folder + ".",
                                "The shim selects a version from the current directory's "
                                "configuration."},
                   .scope = S::perDirectory,
                   .versionEvidence = "A shim resolves a different version per directory.",
                   .isShim = true};
}

// Shim folders are decided from the visible path alone: the pyenv row resolves into a Homebrew keg
// yet is still pyenv's shim.
TEST_F(OwnershipTest, ShimFoldersDecideByTheVisiblePath) {
  const std::string anywhere = B + "/Cellar/python@3.12/3.12.3/bin/python3";
  check({
      {"pyenv", H + "/.pyenv/shims/python3", anywhere, "python3", "python",
       shim(O::pyenv, "pyenv", "~/.pyenv/shims")},
      {"mise", H + "/.local/share/mise/shims/node", "", "node", "node",
       shim(O::mise, "mise", "~/.local/share/mise/shims")},
      {"asdf", H + "/.asdf/shims/ruby", "", "ruby", "ruby", shim(O::asdf, "asdf", "~/.asdf/shims")},
      {"rbenv shim of ruby", H + "/.rbenv/shims/ruby", "", "ruby", "ruby",
       shim(O::rbenv, "rbenv", "~/.rbenv/shims")},
      // A shim of a tool other than the manager's runtime loses the version sentence too.
      {"rbenv shim of bundle", H + "/.rbenv/shims/bundle", "", "bundle", "bundler",
       [] {
         auto o = shim(O::rbenv, "rbenv", "~/.rbenv/shims");
         o.versionEvidence.clear();
         return o;
       }()},
      {"jenv", H + "/.jenv/shims/java", "", "java", "java", shim(O::jenv, "jenv", "~/.jenv/shims")},
  });
}

// A resolved path under <prefix>/Cellar/<name>/<version> is a keg. The name becomes packageName
// and the folder version becomes the version, and the evidence lists the keg, then the receipt
// state, then the brew state; the matched prefix goes into detail and prefix.
TEST_F(OwnershipTest, HomebrewPrefixes) {
  // The node keg from SetUp, which has receipt text and sits in the prefix that has brew.
  const std::string keg = B + "/Cellar/node/22.1.0";
  const std::vector<std::string> kegEvidence = {"Resolved path is inside the keg " + keg + ".",
                                                "Keg has an install receipt.",
                                                "brew executable present at " + B + "/bin/brew."};
  // Joins two evidence lists in order, for a package inside a keg that keeps the keg's sentences
  // before its own.
  auto withEvidence = [](std::vector<std::string> first, std::vector<std::string> more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
  };
  const std::string rootText = B;  // not under home: written in full
  // Inside a keg, typescript is an npm global package of the keg with the keg's evidence first,
  // while npm stays Homebrew's with no version because the keg version is node's; likewise pip3
  // gets none while python3 keeps 3.12.1. Caskroom paths give a cask with the folder version, and
  // brew in <prefix>/bin or <prefix>/Homebrew/bin is the prefix's own. Under the prefix's
  // lib/node_modules, npm and the folder itself return a default Ownership, and a scope folder or
  // an unreadable package.json keeps packageName but gets no version.
  check({
      {"keg with receipt and brew", "/x/bin/node", keg + "/bin/node", "node", "node",
       Ownership{.owner = O::homebrew,
                 .detail = "Homebrew at " + B,
                 .evidence = kegEvidence,
                 .scope = S::global,
                 .version = "22.1.0",
                 .versionEvidence = "Keg directory name in the Homebrew Cellar.",
                 .packageName = "node",
                 .prefix = B}},
      {"second prefix, no receipt, no brew", "/x/bin/wget", B2 + "/Cellar/wget/1.24.5/bin/wget",
       "wget", "wget",
       Ownership{.owner = O::homebrew,
                 .detail = "Homebrew at " + B2,
                 .evidence = {"Resolved path is inside the keg " + B2 + "/Cellar/wget/1.24.5.",
                              "Keg has no install receipt; attribution rests on the path.",
                              "No brew executable at " + B2 + "/bin/brew" + kNoBrew},
                 .scope = S::global,
                 .version = "1.24.5",
                 .versionEvidence = "Keg directory name in the Homebrew Cellar.",
                 .packageName = "wget",
                 .prefix = B2}},
      {"global package inside the node keg", "/x/bin/tsc",
       keg + "/lib/node_modules/typescript/bin/tsc", "tsc", "tsc",
       Ownership{
           .owner = O::npmGlobal,
           .detail = "npm global package of the Node at " + keg,
           .evidence = withEvidence(
               kegEvidence, {"Resolved path is inside the global node_modules of " + keg + ".",
                             "package.json declares typescript@5.4.5."}),
           .scope = S::global,
           .version = "5.4.5",
           .versionEvidence = "version field of the package's package.json.",
           .packageName = "typescript",
           .prefix = keg}},
      // The keg's version is node's, not npm's: left to the probe.
      {"npm inside the node keg stays Homebrew's", "/x/bin/npm",
       keg + "/lib/node_modules/npm/bin/npm-cli.js", "npm", "npm",
       Ownership{.owner = O::homebrew,
                 .detail = "Homebrew at " + B,
                 .evidence = kegEvidence,
                 .scope = S::global,
                 .packageName = "node",
                 .prefix = B}},
      {"python in a versioned keg keeps the keg's version", "/x/bin/python3",
       B + "/Cellar/python@3.12/3.12.1/bin/python3", "python3", "python",
       Ownership{
           .owner = O::homebrew,
           .detail = "Homebrew at " + B,
           .evidence = {"Resolved path is inside the keg " + B + "/Cellar/python@3.12/3.12.1.",
                        "Keg has no install receipt; attribution rests on the path.",
                        "brew executable present at " + B + "/bin/brew."},
           .scope = S::global,
           .version = "3.12.1",
           .versionEvidence = "Keg directory name in the Homebrew Cellar.",
           .packageName = "python@3.12",
           .prefix = B}},
      {"pip in the python keg is not pip 3.12.1", "/x/bin/pip3",
       B + "/Cellar/python@3.12/3.12.1/bin/pip3", "pip3", "pip",
       Ownership{
           .owner = O::homebrew,
           .detail = "Homebrew at " + B,
           .evidence = {"Resolved path is inside the keg " + B + "/Cellar/python@3.12/3.12.1.",
                        "Keg has no install receipt; attribution rests on the path.",
                        "brew executable present at " + B + "/bin/brew."},
           .scope = S::global,
           .packageName = "python@3.12",
           .prefix = B}},
      {"cask", "/x/bin/docker",
       B + "/Caskroom/docker/4.30.0/Docker.app/Contents/Resources/bin/docker", "docker", "docker",
       Ownership{.owner = O::homebrewCask,
                 .detail = "Homebrew Cask at " + B,
                 .evidence = {"Resolved path is inside " + B + "/Caskroom/docker/4.30.0."},
                 .scope = S::global,
                 .version = "4.30.0",
                 .versionEvidence = "Caskroom directory name.",
                 .packageName = "docker",
                 .prefix = B}},
      {"brew itself", B + "/bin/brew", "", "brew", "brew",
       Ownership{.owner = O::homebrew,
                 .detail = "Homebrew at " + B,
                 .evidence = {"This is the brew executable of the prefix " + B + "."},
                 .scope = S::global,
                 .prefix = B}},
      {"brew inside Homebrew/", "/x/brew", B2 + "/Homebrew/bin/brew", "brew", "brew",
       Ownership{.owner = O::homebrew,
                 .detail = "Homebrew at " + B2,
                 .evidence = {"This is the brew executable of the prefix " + B2 + "."},
                 .scope = S::global,
                 .prefix = B2}},
      {"npm of the prefix keeps the starting value", "/x/npm",
       B + "/lib/node_modules/npm/bin/npm-cli.js", "npm", "npm", Ownership{}},
      {"the node_modules folder itself", "/x/npm", B + "/lib/node_modules/", "npm", "npm",
       Ownership{}},
      {"prefix global package", "/x/prettier", B + "/lib/node_modules/prettier/bin/prettier.cjs",
       "prettier", "prettier",
       Ownership{.owner = O::npmGlobal,
                 .detail = "npm global package of the Node at " + rootText,
                 .evidence = {"Resolved path is inside the global node_modules of " + B + ".",
                              "package.json declares prettier@3.2.5."},
                 .scope = S::global,
                 .version = "3.2.5",
                 .versionEvidence = "version field of the package's package.json.",
                 .packageName = "prettier",
                 .prefix = B}},
      {"scoped package", "/x/ng", B + "/lib/node_modules/@angular/cli/bin/ng.js", "ng", "ng",
       Ownership{.owner = O::npmGlobal,
                 .detail = "npm global package of the Node at " + B,
                 .evidence = {"Resolved path is inside the global node_modules of " + B + ".",
                              "package.json declares @angular/cli@17.3.0."},
                 .scope = S::global,
                 .version = "17.3.0",
                 .versionEvidence = "version field of the package's package.json.",
                 .packageName = "@angular/cli",
                 .prefix = B}},
      {"only the scope folder", "/x/s", B + "/lib/node_modules/@angular", "s", "s",
       Ownership{.owner = O::npmGlobal,
                 .detail = "npm global package of the Node at " + B,
                 .evidence = {"Resolved path is inside the global node_modules of " + B + "."},
                 .scope = S::global,
                 .packageName = "@angular",
                 .prefix = B}},
      {"truncated and FIFO package.json add nothing", "/x/b", B + "/lib/node_modules/broken/b", "b",
       "b",
       Ownership{.owner = O::npmGlobal,
                 .detail = "npm global package of the Node at " + B,
                 .evidence = {"Resolved path is inside the global node_modules of " + B + "."},
                 .scope = S::global,
                 .packageName = "broken",
                 .prefix = B}},
      {"FIFO package.json", "/x/f", B + "/lib/node_modules/fifo/f", "f", "f",
       Ownership{.owner = O::npmGlobal,
                 .detail = "npm global package of the Node at " + B,
                 .evidence = {"Resolved path is inside the global node_modules of " + B + "."},
                 .scope = S::global,
                 .packageName = "fifo",
                 .prefix = B}},
  });
}

TEST_F(OwnershipTest, NvmMiseAndVersionFolders) {
  // nvm's folder carries a leading v, which the expected version 20.11.0 drops.
  const std::string nvm = H + "/.nvm/versions/node/v20.11.0";
  // Paths under home appear with ~ in evidence and detail, as in each row here.
  const std::string nvmEvidence =
      "Resolved path is inside the nvm version directory ~/.nvm/versions/node/v20.11.0.";
  // An nvm tree inside the herd application folder still counts as nvm's; only the detail notes
  // the bundling.
  const std::string herd = H + "/Library/Application Support/Herd/config/nvm/versions/node/v18.0.0";
  // mise install folders are installs/<tool>/<version>, and the tool goes into the detail. node
  // gets 22.1.0, while npm and bundle there keep the version-evidence sentence with no version,
  // unlike pyenv's pip, which has neither.
  const std::string mise = H + "/.local/share/mise/installs/node/22.1.0";
  // The rbenv Ruby from SetUp, whose gem specifications declare bundle, bundler and shared.
  const std::string ruby = H + "/.rbenv/versions/3.3.0";
  // npm in nvm's Node takes the bundled package.json version only because the executable name
  // matches the package; npx under the same package gets none. A global package without a version
  // becomes npmGlobal yet keeps the Node folder's version. In the rbenv Ruby, an executable a gem
  // declares becomes rubyGem with the gem's version, while irb, which no gem declares, stays
  // rbenv's with no version. The asdf gem result has no folder sentence, and asdf's own ruby
  // matches no rule at all.
  check({
      {"nvm node", nvm + "/bin/node", "", "node", "node",
       Ownership{.owner = O::nvm,
                 .detail = "nvm",
                 .evidence = {nvmEvidence},
                 .scope = S::user,
                 .version = "20.11.0",
                 .versionEvidence = "nvm version directory name.",
                 .prefix = nvm}},
      {"nvm's npm takes the bundled package.json", nvm + "/bin/npm",
       nvm + "/lib/node_modules/npm/bin/npm-cli.js", "npm", "npm",
       Ownership{.owner = O::nvm,
                 .detail = "nvm",
                 .evidence = {nvmEvidence},
                 .scope = S::user,
                 .version = "10.2.4",
                 .versionEvidence = "version field of the bundled package.json.",
                 .prefix = nvm}},
      {"a name that differs from package.json gets no version", nvm + "/bin/npx",
       nvm + "/lib/node_modules/npm/bin/npx-cli.js", "npx", "npm",
       Ownership{.owner = O::nvm,
                 .detail = "nvm",
                 .evidence = {nvmEvidence},
                 .scope = S::user,
                 .prefix = nvm}},
      {"nvm global package without a version keeps the Node version", nvm + "/bin/nv",
       nvm + "/lib/node_modules/noversion/bin/nv", "nv", "nv",
       Ownership{.owner = O::npmGlobal,
                 .detail = "npm global package of the Node at ~/.nvm/versions/node/v20.11.0",
                 .evidence = {nvmEvidence,
                              "Resolved path is inside the global node_modules of "
                              "~/.nvm/versions/node/v20.11.0."},
                 .scope = S::global,
                 .version = "20.11.0",
                 .versionEvidence = "nvm version directory name.",
                 .packageName = "noversion",
                 .prefix = nvm}},
      {"nvm bundled with Herd wins over Herd", herd + "/bin/node", "", "node", "node",
       Ownership{.owner = O::nvm,
                 .detail = "nvm bundled with Laravel Herd",
                 .evidence = {"Resolved path is inside the nvm version directory "
                              "~/Library/Application Support/Herd/config/nvm/versions/node/"
                              "v18.0.0."},
                 .scope = S::user,
                 .version = "18.0.0",
                 .versionEvidence = "nvm version directory name.",
                 .prefix = herd}},
      {"mise node keeps its version", mise + "/bin/node", "", "node", "node",
       Ownership{.owner = O::mise,
                 .detail = "mise install of node",
                 .evidence = {"Resolved path is inside ~/.local/share/mise/installs/node/22.1.0."},
                 .scope = S::user,
                 .version = "22.1.0",
                 .versionEvidence = "mise install directory name.",
                 .prefix = mise}},
      {"npm in mise's node has no version", mise + "/bin/npm", "", "npm", "npm",
       Ownership{.owner = O::mise,
                 .detail = "mise install of node",
                 .evidence = {"Resolved path is inside ~/.local/share/mise/installs/node/22.1.0."},
                 .scope = S::user,
                 .versionEvidence = "mise install directory name.",
                 .prefix = mise}},
      {"bundle in mise's ruby stays mise's",
       H + "/.local/share/mise/installs/ruby/3.3.0/bin/bundle", "", "bundle", "bundler",
       Ownership{.owner = O::mise,
                 .detail = "mise install of ruby",
                 .evidence = {"Resolved path is inside ~/.local/share/mise/installs/ruby/3.3.0."},
                 .scope = S::user,
                 .versionEvidence = "mise install directory name.",
                 .prefix = H + "/.local/share/mise/installs/ruby/3.3.0"}},
      {"pyenv python", H + "/.pyenv/versions/3.12.1/bin/python3", "", "python3", "python",
       Ownership{.owner = O::pyenv,
                 .detail = "pyenv",
                 .evidence = {"Resolved path is inside ~/.pyenv/versions/3.12.1."},
                 .scope = S::user,
                 .version = "3.12.1",
                 .versionEvidence = "pyenv version directory name.",
                 .prefix = H + "/.pyenv/versions/3.12.1"}},
      {"pip in pyenv has no version", H + "/.pyenv/versions/3.12.1/bin/pip3", "", "pip3", "pip",
       Ownership{.owner = O::pyenv,
                 .detail = "pyenv",
                 .evidence = {"Resolved path is inside ~/.pyenv/versions/3.12.1."},
                 .scope = S::user,
                 .prefix = H + "/.pyenv/versions/3.12.1"}},
      {"ruby in rbenv", ruby + "/bin/ruby", "", "ruby", "ruby",
       Ownership{.owner = O::rbenv,
                 .detail = "rbenv",
                 .evidence = {"Resolved path is inside ~/.rbenv/versions/3.3.0."},
                 .scope = S::user,
                 .version = "3.3.0",
                 .versionEvidence = "rbenv version directory name.",
                 .prefix = ruby}},
      {"bundle in rbenv is the bundler gem", ruby + "/bin/bundle", "", "bundle", "bundler",
       Ownership{.owner = O::rubyGem,
                 .detail = "Gem of the Ruby at ~/.rbenv/versions/3.3.0",
                 .evidence = {"Resolved path is inside ~/.rbenv/versions/3.3.0.",
                              "The specification of bundler 2.5.9 in this Ruby declares the "
                              "executable bundle."},
                 .scope = S::user,
                 .version = "2.5.9",
                 .versionEvidence = "Version in the gem's specification file.",
                 .packageName = "bundler",
                 .prefix = ruby}},
      {"two gems declaring one executable: the first listed wins", ruby + "/bin/shared", "",
       "shared", "shared",
       Ownership{.owner = O::rubyGem,
                 .detail = "Gem of the Ruby at ~/.rbenv/versions/3.3.0",
                 .evidence = {"Resolved path is inside ~/.rbenv/versions/3.3.0.",
                              "The specification of aaa 1.0.0 in this Ruby declares the "
                              "executable shared."},
                 .scope = S::user,
                 .version = "1.0.0",
                 .versionEvidence = "Version in the gem's specification file.",
                 .packageName = "aaa",
                 .prefix = ruby}},
      {"no gem declares it: rbenv without the Ruby's version", ruby + "/bin/irb", "", "irb", "irb",
       Ownership{.owner = O::rbenv,
                 .detail = "rbenv",
                 .evidence = {"Resolved path is inside ~/.rbenv/versions/3.3.0."},
                 .scope = S::user,
                 .prefix = ruby}},
      {"rbenv itself", H + "/.rbenv/bin/rbenv", "", "rbenv", "rbenv",
       Ownership{.owner = O::rbenv,
                 .detail = "rbenv (installed from its git repository)",
                 .evidence = {"This is the rbenv executable inside ~/.rbenv."},
                 .scope = S::user,
                 .prefix = H + "/.rbenv"}},
      {"gem of an asdf Ruby", H + "/.asdf/installs/ruby/3.3.0/bin/bundle", "", "bundle", "bundler",
       Ownership{.owner = O::rubyGem,
                 .detail = "Gem of the Ruby at ~/.asdf/installs/ruby/3.3.0",
                 .evidence = {"The specification of bundler 2.5.10 in this Ruby declares the "
                              "executable bundle."},
                 .scope = S::user,
                 .version = "2.5.10",
                 .versionEvidence = "Version in the gem's specification file.",
                 .packageName = "bundler",
                 .prefix = H + "/.asdf/installs/ruby/3.3.0"}},
      {"asdf's ruby falls through to the end", H + "/.asdf/installs/ruby/3.3.0/bin/ruby", "",
       "ruby", "ruby",
       Ownership{.detail = "Manual or unidentified install",
                 .evidence = {"No manager metadata matches ~/.asdf/installs/ruby/3.3.0/bin/ruby.",
                              kUnknownTail}}},
  });
}

// Per-user package managers, identified by their install folders and metadata files.
TEST_F(OwnershipTest, LanguagePackageManagers) {
  // The cargo version-evidence sentence stays even on the two-binary crate, where the version is
  // left out.
  const std::string cargoSentence = "Version recorded in ~/.cargo/.crates.toml.";
  // rustc in ~/.cargo/bin, although a crate lists it, and cargo inside a ~/.rustup toolchain both
  // expect this result: rustup proxies and toolchain files outrank crate records.
  const Ownership rustup{.owner = O::rustup,
                         .detail = "Rust toolchain managed by rustup",
                         .evidence = {"Resolved path is a rustup proxy or a toolchain file. rustup "
                                      "picks the toolchain per directory."},
                         .scope = S::user,
                         .prefix = H + "/.cargo"};
  // pipx takes version and package from pipx_metadata.json, and keeps the folder name as package
  // when the metadata is empty. Composer's vendor folder gives package and version from
  // installed.json, but its vendor/bin gives neither. An unrecorded file in cargo's bin gets a
  // cargo-specific unidentified sentence, and pnpm's own executable is not a global package. uv's
  // Python version comes from the cpython folder name and pip there gets none, while a uv tool
  // takes its environment folder as the package.
  check({
      {"pipx with metadata", "/x/black", H + "/.local/pipx/venvs/black/bin/black", "black", "black",
       Ownership{
           .owner = O::pipx,
           .detail = "pipx application",
           .evidence = {"Resolved path is inside the pipx environment ~/.local/pipx/venvs/black."},
           .scope = S::user,
           .version = "24.4.2",
           .versionEvidence = "package_version in pipx_metadata.json.",
           .packageName = "black",
           .prefix = H + "/.local/pipx/venvs/black"}},
      {"pipx without metadata", "/x/n", H + "/.local/pipx/venvs/nometa/bin/nometa", "nometa", "n",
       Ownership{
           .owner = O::pipx,
           .detail = "pipx application",
           .evidence = {"Resolved path is inside the pipx environment ~/.local/pipx/venvs/nometa."},
           .scope = S::user,
           .packageName = "nometa",
           .prefix = H + "/.local/pipx/venvs/nometa"}},
      {"composer package", "/x/laravel", H + "/.composer/vendor/laravel/installer/bin/laravel",
       "laravel", "laravel",
       Ownership{
           .owner = O::composerGlobal,
           .detail = "Composer global package",
           .evidence =
               {"Resolved path is inside Composer's global vendor folder ~/.composer/vendor."},
           .scope = S::user,
           .version = "5.8.3",
           .versionEvidence = "version in Composer's installed.json.",
           .packageName = "laravel/installer",
           .prefix = H + "/.composer"}},
      {"composer's vendor/bin", "/x/laravel", H + "/.config/composer/vendor/bin/laravel", "laravel",
       "laravel",
       Ownership{.owner = O::composerGlobal,
                 .detail = "Composer global package",
                 .evidence = {"Resolved path is inside Composer's global vendor folder "
                              "~/.config/composer/vendor."},
                 .scope = S::user,
                 .prefix = H + "/.config/composer"}},
      {"cargo crate with one binary", H + "/.cargo/bin/rg", "", "rg", "rg",
       Ownership{.owner = O::cargo,
                 .detail = "Installed with cargo install",
                 .evidence = {"~/.cargo/.crates.toml lists rg as a binary of the crate ripgrep."},
                 .scope = S::user,
                 .version = "14.1.0",
                 .versionEvidence = cargoSentence,
                 .packageName = "ripgrep",
                 .prefix = H + "/.cargo"}},
      {"cargo crate with two binaries has no version", H + "/.cargo/bin/cargo-add", "", "cargo-add",
       "cargo-add",
       Ownership{.owner = O::cargo,
                 .detail = "Installed with cargo install",
                 .evidence = {"~/.cargo/.crates.toml lists cargo-add as a binary of the crate "
                              "cargo-edit."},
                 .scope = S::user,
                 .versionEvidence = cargoSentence,
                 .packageName = "cargo-edit",
                 .prefix = H + "/.cargo"}},
      {"rustc is rustup's even when a crate lists it", H + "/.cargo/bin/rustc", "", "rustc", "rust",
       rustup},
      {"a toolchain file", "/x/cargo", H + "/.rustup/toolchains/stable-aarch64/bin/cargo", "cargo",
       "cargo", rustup},
      {"unrecorded file in cargo's bin", H + "/.cargo/bin/tool", "", "tool", "tool",
       Ownership{
           .detail = "Manual or unidentified install",
           .evidence = {"tool is in ~/.cargo/bin but cargo has no record of installing it."}}},
      {"go install", H + "/go/bin/gopls", "", "gopls", "gopls",
       Ownership{.owner = O::goInstall,
                 .detail = "Installed with go install",
                 .evidence = {"Resolved path is in Go's install folder ~/go/bin."},
                 .scope = S::user,
                 .prefix = H + "/go/bin"}},
      {"pnpm global", "/x/zx", H + "/Library/pnpm/global/5/node_modules/zx/build/cli.js", "zx",
       "zx",
       Ownership{.owner = O::pnpmGlobal,
                 .detail = "pnpm global package",
                 .evidence = {"Resolved path is inside pnpm's global folder ~/Library/pnpm."},
                 .scope = S::user,
                 .prefix = H + "/Library/pnpm"}},
      {"pnpm's bin folder", H + "/Library/pnpm/bin/zx", "", "zx", "zx",
       Ownership{.owner = O::pnpmGlobal,
                 .detail = "pnpm global package",
                 .evidence = {"Resolved path is inside pnpm's global folder ~/Library/pnpm."},
                 .scope = S::user,
                 .prefix = H + "/Library/pnpm"}},
      {"pnpm itself is not a global package", H + "/Library/pnpm/bin/pnpm", "", "pnpm", "pnpm",
       Ownership{
           .detail = "Manual or unidentified install",
           .evidence = {"No manager metadata matches ~/Library/pnpm/bin/pnpm.", kUnknownTail}}},
      {"bun global", "/x/cowsay", H + "/.bun/install/global/node_modules/cowsay/cli.js", "cowsay",
       "cowsay",
       Ownership{.owner = O::bunGlobal,
                 .detail = "Bun global package",
                 .evidence = {"Resolved path is inside Bun's global folder ~/.bun/install/global."},
                 .scope = S::user,
                 .prefix = H + "/.bun"}},
      {"uv python", "/x/python3",
       H + "/.local/share/uv/python/cpython-3.12.3-macos-aarch64-none/bin/python3.12", "python3",
       "python",
       Ownership{.owner = O::uv,
                 .detail = "uv-managed Python",
                 .evidence = {"Resolved path is inside "
                              "~/.local/share/uv/python/cpython-3.12.3-macos-aarch64-none."},
                 .scope = S::user,
                 .version = "3.12.3",
                 .versionEvidence = "uv Python directory name.",
                 .prefix = H + "/.local/share/uv/python/cpython-3.12.3-macos-aarch64-none"}},
      {"pip in uv's python has no version", "/x/pip3",
       H + "/.local/share/uv/python/cpython-3.12.3-macos-aarch64-none/bin/pip3", "pip3", "pip",
       Ownership{.owner = O::uv,
                 .detail = "uv-managed Python",
                 .evidence = {"Resolved path is inside "
                              "~/.local/share/uv/python/cpython-3.12.3-macos-aarch64-none."},
                 .scope = S::user,
                 .prefix = H + "/.local/share/uv/python/cpython-3.12.3-macos-aarch64-none"}},
      {"uv tool", "/x/ruff", H + "/.local/share/uv/tools/ruff/bin/ruff", "ruff", "ruff",
       Ownership{.owner = O::uv,
                 .detail = "uv tool",
                 .evidence = {"Resolved path is inside the uv tool environment "
                              "~/.local/share/uv/tools/ruff."},
                 .scope = S::user,
                 .packageName = "ruff",
                 .prefix = H + "/.local/share/uv/tools/ruff"}},
  });
}

// Vendor installers, developer tools, system folders and the fall-through rule.
TEST_F(OwnershipTest, VendorsSystemAndTheRest) {
  // Expected JDK result: a bundle under /Library is for all users with system scope, and one under
  // the home Library is for this user with user scope; the evidence shows the bundle path,
  // abbreviated under home.
  auto jdk = [](const std::string& prefix, const std::string& abbreviated, bool user) {
    return Ownership{.owner = O::javaVM,
                     .detail = std::string("JDK temurin-21.jdk installed for ") +
                               (user ? "this user" : "all users"),
                     .evidence = {"Resolved path is inside the JDK bundle " + abbreviated + "."},
                     .scope = user ? S::user : S::system,
                     .prefix = prefix};
  };
  const std::string systemJdk = "/Library/Java/JavaVirtualMachines/temurin-21.jdk";
  const std::string userJdk = H + "/Library/Java/JavaVirtualMachines/temurin-21.jdk";
  // Command Line Tools and an Xcode toolchain both expect this result, with no prefix or version.
  const Ownership devTools{
      .owner = O::xcodeTools,
      .detail = "Apple developer tools",
      .evidence = {"Resolved path is inside Apple's developer tools directory."},
      .scope = S::system};
  // SDKMAN takes the version before the dash of the candidate folder name, and none from latest,
  // while keeping the folder name in the evidence. The two self-installers take versions from
  // release folder names, the second dropping its architecture suffix, and set no prefix.
  // /usr/bin/git is a developer-tool stub, whereas /bin/git and /usr/bin/zip are the system's. A
  // venv's pip3 belongs to the venv, but its python3 resolving into a keg goes by the keg.
  // Cellar/f is too short for a keg, and a sibling of home whose name only starts like it matches
  // no home rule.
  check({
      {"SDKMAN", "/x/java", H + "/.sdkman/candidates/java/21.0.2-tem/bin/java", "java", "java",
       Ownership{.owner = O::sdkman,
                 .detail = "SDKMAN install of java",
                 .evidence = {"Resolved path is inside ~/.sdkman/candidates/java/21.0.2-tem."},
                 .scope = S::user,
                 .version = "21.0.2",
                 .versionEvidence = "SDKMAN candidate directory name (21.0.2-tem).",
                 .prefix = H + "/.sdkman/candidates/java/21.0.2-tem"}},
      {"SDKMAN folder without a version", "/x/gradle",
       H + "/.sdkman/candidates/gradle/latest/bin/gradle", "gradle", "gradle",
       Ownership{.owner = O::sdkman,
                 .detail = "SDKMAN install of gradle",
                 .evidence = {"Resolved path is inside ~/.sdkman/candidates/gradle/latest."},
                 .scope = S::user,
                 .versionEvidence = "SDKMAN candidate directory name (latest).",
                 .prefix = H + "/.sdkman/candidates/gradle/latest"}},
      {"system JDK", "/x/java", systemJdk + "/Contents/Home/bin/java", "java", "java",
       jdk(systemJdk, systemJdk, false)},
      {"user JDK", "/x/java", userJdk + "/Contents/Home/bin/java", "java", "java",
       jdk(userJdk, "~/Library/Java/JavaVirtualMachines/temurin-21.jdk", true)},
      {"Go installer", "/usr/local/go/bin/go", "", "go", "go",
       Ownership{.owner = O::vendorInstaller,
                 .detail = "Go installer package from go.dev",
                 .evidence = {"Resolved path is inside /usr/local/go, where the official Go "
                              "installer puts the toolchain."},
                 .scope = S::system,
                 .prefix = "/usr/local/go"}},
      {"Herd", H + "/Library/Application Support/Herd/bin/php", "", "php", "php",
       Ownership{.owner = O::herd,
                 .detail = "Laravel Herd",
                 .evidence = {"Resolved path is inside Herd's application support directory."},
                 .scope = S::user,
                 .prefix = H + "/Library/Application Support/Herd"}},
      {"Claude native installer", H + "/.local/bin/claude",
       H + "/.local/share/claude/versions/1.0.30", "claude", "claude",
       Ownership{.owner = O::vendorInstaller,
                 .detail = "Anthropic native installer (self-updating)",
                 .evidence = {"Resolved path is inside ~/.local/share/claude/versions."},
                 .scope = S::user,
                 .version = "1.0.30",
                 .versionEvidence = "Version directory created by the native installer."}},
      {"Codex standalone", "/x/codex",
       H + "/.codex/packages/standalone/releases/0.20.0-aarch64-apple-darwin/codex", "codex",
       "codex",
       Ownership{.owner = O::vendorInstaller,
                 .detail = "OpenAI standalone package",
                 .evidence = {"Resolved path is inside ~/.codex/packages/standalone/releases."},
                 .scope = S::user,
                 .version = "0.20.0",
                 .versionEvidence = "Release directory name of the standalone package."}},
      {"Python framework", "/x/python3",
       "/Library/Frameworks/Python.framework/Versions/3.12/bin/python3.12", "python3", "python",
       Ownership{.owner = O::pythonOrg,
                 .detail = "python.org framework build",
                 .evidence = {"Resolved path is inside the python.org framework for 3.12."},
                 .scope = S::system,
                 .prefix = "/Library/Frameworks/Python.framework/Versions/3.12"}},
      {"Command Line Tools", "/x/git", "/Library/Developer/CommandLineTools/usr/bin/git", "git",
       "git", devTools},
      {"Xcode", "/x/swift",
       "/Applications/Xcode.app/Contents/Developer/Toolchains/X.xctoolchain/usr/bin/swift", "swift",
       "swift", devTools},
      {"git stub in /usr/bin", "/usr/bin/git", "", "git", "git",
       Ownership{.owner = O::xcodeTools,
                 .detail = "macOS shim that forwards to Xcode / Command Line Tools",
                 .evidence = {"/usr/bin/git is an Apple-provided stub that forwards to the "
                              "selected developer directory."},
                 .scope = S::system}},
      {"zip in /usr/bin", "/usr/bin/zip", "", "zip", "zip",
       Ownership{.owner = O::macOS,
                 .detail = "Shipped with macOS (protected)",
                 .evidence = {"Resolved path is in a system directory protected by macOS."},
                 .scope = S::system}},
      {"git in /bin is no stub", "/bin/git", "", "git", "git",
       Ownership{.owner = O::macOS,
                 .detail = "Shipped with macOS (protected)",
                 .evidence = {"Resolved path is in a system directory protected by macOS."},
                 .scope = S::system}},
      {"/System", "/x/ruby", "/System/Library/Frameworks/Ruby.framework/ruby", "ruby", "ruby",
       Ownership{.owner = O::macOS,
                 .detail = "Shipped with macOS (protected)",
                 .evidence = {"Resolved path is in a system directory protected by macOS."},
                 .scope = S::system}},
      {"application bundle", "/x/docker", "/Applications/Docker.app/Contents/Resources/bin/docker",
       "docker", "docker",
       Ownership{
           .owner = O::vendorInstaller,
           .detail = "Bundled in Docker.app",
           .evidence = {"Resolved path is inside the application bundle /Applications/Docker.app."},
           .scope = S::system}},
      {"virtual environment", H + "/proj/.venv/bin/pip3", "", "pip3", "pip",
       Ownership{.owner = O::virtualEnvironment,
                 .detail = "Python virtual environment",
                 .evidence = {"pyvenv.cfg found at ~/proj/.venv."},
                 .scope = S::virtualEnvironment,
                 .prefix = H + "/proj/.venv"}},
      {"venv python linked to Homebrew goes by its resolved path", H + "/proj/.venv/bin/python3",
       B2 + "/Cellar/python@3.12/3.12.3/bin/python3.12", "python3", "python",
       Ownership{
           .owner = O::homebrew,
           .detail = "Homebrew at " + B2,
           .evidence = {"Resolved path is inside the keg " + B2 + "/Cellar/python@3.12/3.12.3.",
                        "Keg has no install receipt; attribution rests on the path.",
                        "No brew executable at " + B2 + "/bin/brew" + kNoBrew},
           .scope = S::global,
           .version = "3.12.3",
           .versionEvidence = "Keg directory name in the Homebrew Cellar.",
           .packageName = "python@3.12",
           .prefix = B2}},
      {"a keg path too short for a keg", "/x/f", B + "/Cellar/f", "f", "f",
       Ownership{.detail = "Manual or unidentified install",
                 .evidence = {"No manager metadata matches " + B + "/Cellar/f.", kUnknownTail}}},
      {"nothing matches", "/opt/tools/thing", "", "thing", "thing",
       Ownership{.detail = "Manual or unidentified install",
                 .evidence = {"No manager metadata matches /opt/tools/thing.", kUnknownTail}}},
      {"home alike but not home", H + "2/bin/thing", "", "thing", "thing",
       Ownership{.detail = "Manual or unidentified install",
                 .evidence = {"No manager metadata matches " + H + "2/bin/thing.", kUnknownTail}}},
  });
}

// Stub wording depends on the layout flags: missing developer tools change only the detail, and a
// layout without stubs makes /usr/bin/git plainly the system's.
TEST_F(OwnershipTest, StubWithoutDeveloperTools) {
  // python3 in /usr/bin is treated as a stub as well, not only git.
  mac.layout.developerToolsInstalled = false;
  auto got = OA::classifyPath(VisiblePath{"/usr/bin/python3", 0, false}, "/usr/bin/python3",
                              "python3", mac.layout);
  EXPECT_EQ(got.owner, O::xcodeTools);
  EXPECT_EQ(got.detail, "macOS shim; Command Line Tools are not installed");

  // Where the system has no forwarding stubs (Linux), /usr/bin/git is the system's own git.
  mac.layout.hasDeveloperToolStubs = false;
  got = OA::classifyPath(VisiblePath{"/usr/bin/git", 0, false}, "/usr/bin/git", "git", mac.layout);
  // O::macOS is the system owner kind on a non-Mac layout too, as the Debian tests also show.
  EXPECT_EQ(got.owner, O::macOS);
  EXPECT_EQ(got.scope, S::system);
}

// npmGlobal and rubyGem change the Ownership they are given only when they find matching metadata.
TEST_F(OwnershipTest, MetadataCorrectionsLeaveOwnershipAloneWhenNothingMatches) {
  Ownership start{.owner = O::nvm, .detail = "nvm", .version = "20.0.0", .prefix = H + "/x"};
  Ownership o = start;
  // With no path components, or with components naming a package that has no package.json under
  // the prefix, npmGlobal leaves the nvm result untouched.
  OA::npmGlobal(o, {}, H + "/x", mac.layout);
  EXPECT_EQ(o, start);
  OA::npmGlobal(o, {"corepack", "dist", "corepack.js"}, H + "/x", mac.layout);
  EXPECT_EQ(o, start);
  OA::rubyGem(o, "bundle", mac.layout);  // no gems under the prefix
  EXPECT_EQ(o, start);
  // A real Ruby prefix whose gems declare neither ruby nor gem, so both calls must leave the
  // result as it was.
  o.prefix = H + "/.rbenv/versions/3.3.0";
  start = o;
  OA::rubyGem(o, "ruby", mac.layout);
  OA::rubyGem(o, "gem", mac.layout);
  EXPECT_EQ(o, start);
  // Without a prefix, rubyGem has no Ruby to search.
  o.prefix.reset();
  start = o;
  OA::rubyGem(o, "bundle", mac.layout);
  EXPECT_EQ(o, start);
}

// Classifies paths that need metadata three times over with one shared cache, then lists packages
// with the same cache, and checks that no file was read twice.
TEST_F(OwnershipTest, OneScanReadsEachMetadataFileOnce) {
  auto cache = std::make_shared<MetadataCache>();
  const std::string ruby = H + "/.rbenv/versions/3.3.0";
  for (int round = 0; round < 3; ++round) {
    for (const auto& [path, executable] : std::vector<std::pair<std::string, std::string>>{
             {ruby + "/bin/bundle", "bundle"},
             {ruby + "/bin/shared", "shared"},
             {H + "/.cargo/bin/rg", "rg"},
             {H + "/.cargo/bin/tool", "tool"},
             {H + "/.local/pipx/venvs/black/bin/black", "black"},
             {B + "/lib/node_modules/prettier/x", "prettier"}}) {
      (void)OA::classify(VisiblePath{path, 0, false}, path, executable, executable, mac.layout,
                         cache);
    }
  }
  // PackageReader built on the same cache must find packages without a second read of any file the
  // classifications already read.
  EXPECT_FALSE((PackageReader{mac.layout, cache}.read({})).empty());
  // filesRead records every read; after sorting, any duplicate sits next to its twin, where
  // adjacent_find finds it.
  auto files = cache->filesRead();
  auto sorted = files;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  // crates.toml serves both the rg that is found and the tool that is not, yet it appears once;
  // the prettier package.json is likewise read once.
  EXPECT_EQ(std::count(files.begin(), files.end(), H + "/.cargo/.crates.toml"), 1);
  EXPECT_EQ(std::count(files.begin(), files.end(), B + "/lib/node_modules/prettier/package.json"),
            1);
}

// A Debian machine: dpkg's records in a fake database say which package installed what.
class SystemPackagesTest : public OwnershipTest {
 protected:
  // Root of the dpkg database inside the fake machine's root.
  std::string database;

  // Turns the fake Mac into a Debian layout without developer stubs, then writes one .list file
  // per package. The confused package lists a file in an nvm folder, and a diversion record moves
  // /usr/bin/node to /usr/bin/node.debian for the nodejs list written after it.
  void SetUp() override {
    OwnershipTest::SetUp();
    database = mac.root() + "/var/lib/dpkg";
    mac.layout.systemName = "Debian GNU/Linux";
    mac.layout.hasDeveloperToolStubs = false;
    mac.layout.dpkgDatabase = database;
    list("golang-1.19-go", "/usr/lib/go-1.19/bin/go\n");
    // The list name carries an architecture qualifier; the expected packageName drops :amd64,
    // while the evidence quotes the full name.
    list("openjdk-17-jre-headless:amd64", "/usr/lib/jvm/java-17-openjdk-amd64/bin/java\n");
    list("git", "/usr/bin/git\n");
    list("dash", "/bin/dash\n");
    // Files under /usr/local and /opt, which the cases show are never credited to a package.
    list("odd", "/usr/local/bin/thing\n/opt/vendor/bin/tool\n");
    // A package list naming a manager's folder changes nothing there.
    list("confused", H + "/.nvm/versions/node/v20.11.0/bin/node\n");
    mac.file(database + "/diversions", "/usr/bin/node\n/usr/bin/node.debian\n:\n");
    list("nodejs", "/usr/bin/node\n");
  }

  // Writes info/<package>.list, whose lines are the files recorded for the package.
  void list(const std::string& package, std::string_view lines) {
    mac.file(database + "/info/" + package + ".list", lines);
  }

  // Expected result for a file credited to a dpkg package: the system owner kind, package name
  // set, and no version or prefix.
  static Ownership debian(const std::string& package, std::vector<std::string> evidence) {
    return Ownership{.owner = O::macOS,
                     .detail = "Shipped with Debian GNU/Linux (package " + package + ")",
                     .evidence = std::move(evidence),
                     .scope = S::system,
                     .packageName = package};
  }
};

TEST_F(SystemPackagesTest, AFileOfTheSystemsPackagesIsTheSystems) {
  // Protected-folder sentence, which comes before the dpkg sentence when the resolved path is in
  // such a folder.
  const std::string folder =
      "Resolved path is in a system directory protected by Debian GNU/Linux.";
  // A resolved path listed by a package is credited to it even outside the protected folders, as
  // the go and java rows show. /usr/bin/node.debian goes to nodejs through the diversion, while
  // the file now at /usr/bin/node is the administrator's and keeps the plain system result. A
  // protected-folder file that no list names keeps that result too, and unlisted files elsewhere,
  // including under /usr/lib, stay unidentified.
  std::vector<Case> cases = {
      {"Go through /usr/bin/go", "/usr/bin/go", "/usr/lib/go-1.19/bin/go", "go", "go",
       debian("golang-1.19-go", {"dpkg's records list /usr/lib/go-1.19/bin/go as a file of the "
                                 "package golang-1.19-go."})},
      {"Java through /etc/alternatives", "/usr/bin/java",
       "/usr/lib/jvm/java-17-openjdk-amd64/bin/java", "java", "java",
       debian("openjdk-17-jre-headless",
              {"dpkg's records list /usr/lib/jvm/java-17-openjdk-amd64/bin/java as a file of the "
               "package openjdk-17-jre-headless:amd64."})},
      {"a system folder names the package too", "/usr/bin/git", "", "git", "git",
       debian("git", {folder, "dpkg's records list /usr/bin/git as a file of the package git."})},
      {"a system folder's file no package lists stays as it was", "/usr/bin/zip", "", "zip", "zip",
       Ownership{.owner = O::macOS,
                 .detail = "Shipped with Debian GNU/Linux (protected)",
                 .evidence = {folder},
                 .scope = S::system}},
      {"moved aside by the administrator", "/usr/bin/node.debian", "", "node", "node",
       debian("nodejs", {folder,
                         "dpkg's records list /usr/bin/node as a file of the package nodejs; a "
                         "diversion by the administrator put it at /usr/bin/node.debian."})},
      {"the administrator's own file in its place", "/usr/bin/node", "", "node", "node",
       Ownership{.owner = O::macOS,
                 .detail = "Shipped with Debian GNU/Linux (protected)",
                 .evidence = {folder},
                 .scope = S::system}},
      {"/usr/local is never a package's", "/usr/local/bin/thing", "", "thing", "thing",
       Ownership{.detail = "Manual or unidentified install",
                 .evidence = {"No manager metadata matches /usr/local/bin/thing.", kUnknownTail}}},
      {"nor is a folder outside the system's", "/opt/vendor/bin/tool", "", "tool", "tool",
       Ownership{.detail = "Manual or unidentified install",
                 .evidence = {"No manager metadata matches /opt/vendor/bin/tool.", kUnknownTail}}},
      {"a file under /usr no package lists", "/usr/lib/go-1.19/bin/vet", "", "vet", "vet",
       Ownership{
           .detail = "Manual or unidentified install",
           .evidence = {"No manager metadata matches /usr/lib/go-1.19/bin/vet.", kUnknownTail}}},
      {"a manager's folder keeps its rule", H + "/.nvm/versions/node/v20.11.0/bin/node", "", "node",
       "node",
       Ownership{.owner = O::nvm,
                 .detail = "nvm",
                 .evidence = {"Resolved path is inside the nvm version directory "
                              "~/.nvm/versions/node/v20.11.0."},
                 .scope = S::user,
                 .version = "20.11.0",
                 .versionEvidence = "nvm version directory name.",
                 .prefix = H + "/.nvm/versions/node/v20.11.0"}},
  };
  // Merged /usr on this machine decides whether dash's /bin/dash is /usr/bin/dash.
  const auto merged = DpkgRecords::mergedUsrFolders();
  // /bin/dash names /usr/bin/dash only where this host merges /bin into /usr, so the row is added
  // only then, with a sentence saying so.
  if (std::ranges::find(merged, "/bin") != merged.end()) {
    cases.push_back({"merged /usr", "/bin/sh", "/usr/bin/dash", "sh", "sh",
                     debian("dash", {folder,
                                     "dpkg's records list /bin/dash as a file of the package "
                                     "dash; /bin is a link to /usr/bin."})});
  }
  // Runs once with a fresh shared cache and once with none, so both ways of reading the records
  // must give the same results.
  check(cases, std::make_shared<MetadataCache>());
  check(cases);
}

// The records are read once per scan, and not at all while managers' rules decide every file.
TEST_F(SystemPackagesTest, RecordsAreReadOncePerScanAndOnlyWhenAsked) {
  auto cache = std::make_shared<MetadataCache>();
  // The nvm folder rule decides this file, so the dpkg records are not needed for it.
  const VisiblePath nvmNode{H + "/.nvm/versions/node/v20.11.0/bin/node", 0, false};
  (void)OA::classify(nvmNode, nvmNode.path, "node", "node", mac.layout, cache);
  // Written after that classification: seen only if nothing was read before.
  list("golang-1.19-go", "/usr/lib/go-1.19/bin/go\n/usr/lib/go-1.19/bin/gofmt\n");
  const VisiblePath gofmt{"/usr/bin/gofmt", 0, false};
  auto first =
      OA::classify(gofmt, "/usr/lib/go-1.19/bin/gofmt", "gofmt", "gofmt", mac.layout, cache);
  // Seeing gofmt shows the records were read only now, after the rewrite, so the nvm
  // classification read nothing.
  EXPECT_EQ(first.packageName, "golang-1.19-go");
  // A change after the first read is not seen by the same scan; a new scan sees it.
  list("golang-1.19-go", "");
  auto again =
      OA::classify(gofmt, "/usr/lib/go-1.19/bin/gofmt", "gofmt", "gofmt", mac.layout, cache);
  // Same cache, so the emptied list goes unseen.
  EXPECT_EQ(again, first);
  auto fresh = OA::classify(gofmt, "/usr/lib/go-1.19/bin/gofmt", "gofmt", "gofmt", mac.layout,
                            std::make_shared<MetadataCache>());
  // A new cache reads the emptied list, so gofmt has no package and no other rule claims it.
  EXPECT_EQ(fresh.owner, O::unknown);
}

// The simulated Mac has no dpkg records: its system folders are the Mac's as before.
TEST_F(OwnershipTest, NoRecordsNoPackage) {
  // The Mac layout has no dpkg database and /usr/lib is not a protected folder, so the go file
  // falls through to the unidentified result.
  auto got = OA::classify(VisiblePath{"/usr/bin/go", 0, false}, "/usr/lib/go-1.19/bin/go", "go",
                          "go", mac.layout);
  EXPECT_EQ(got.owner, O::unknown);
  EXPECT_EQ(got.detail, "Manual or unidentified install");
}

// The fixed sets have pinned sizes; cargo-miri is a rustup proxy and cargo-add is not, which is
// why cargo-add in ~/.cargo/bin goes by the crates record.
TEST(OwnershipSetsTest, FixedNameSets) {
  EXPECT_EQ(OA::xcrunShims().size(), 8u);
  EXPECT_TRUE(OA::xcrunShims().contains("svn"));
  EXPECT_EQ(OA::rustupProxyNames().size(), 14u);
  EXPECT_TRUE(OA::rustupProxyNames().contains("cargo-miri"));
  EXPECT_FALSE(OA::rustupProxyNames().contains("cargo-add"));
}

}  // namespace
}  // namespace benchloft
