/*
 * Checks how PackageReader lists the packages of each manager (Homebrew formulae and casks, npm,
 * pnpm, Bun, gems, pipx, uv, Composer, cargo, rustup and Go) from folders and metadata files that
 * FakeMac lays out under a temporary root. Each test builds a layout through the fixture's mac,
 * asks a reader, and compares the result with vectors of ManagedPackage built by package(). A
 * reader given a null cache reads the disk on every call, so tests can change files between
 * expectations. A reader sharing a MetadataCache reads each file once, and the last tests check
 * this through filesRead, across threads too. Go output is parsed from text directly and also
 * through a FakeRunner that records each command it is asked to run.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Inventory/PackageReader.h"
#include "InventoryFixtures.h"
#include "support/Fakes.h"

namespace benchloft {
namespace {

namespace fs = std::filesystem;
using testing::FakeMac;
using testing::FakeRunner;
using Kind = ManagedPackage::Kind;

// Defaults mean requested, unpinned and with no other versions, so callers spell out only what
// differs; fields it does not set, such as module, keep their defaults and must be set by hand
// where the reader fills them.
ManagedPackage package(Kind kind, std::string name, std::string version, std::string prefix,
                       bool onRequest = true, bool pinned = false,
                       std::vector<std::string> others = {}) {
  ManagedPackage p;
  p.kind = kind;
  p.name = std::move(name);
  p.version = std::move(version);
  p.prefix = std::move(prefix);
  p.installedOnRequest = onRequest;
  p.pinned = pinned;
  p.otherVersions = std::move(others);
  return p;
}

std::vector<std::string> names(const std::vector<ManagedPackage>& packages) {
  std::vector<std::string> result;
  for (const auto& p : packages) result.push_back(p.name + "@" + p.version);
  return result;
}

// A file that claims to be far larger than any metadata file, without taking the disk space.
void makeHuge(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  { std::ofstream touch(path); }
  // 64ull << 20 is 67,108,864 bytes. The inner scope closes the stream first, so resize_file
  // extends an empty, closed file rather than writing that data.
  fs::resize_file(path, 64ull << 20);
}

class PackageReaderTest : public ::testing::Test {
 protected:
  FakeMac mac;
  // Each call builds a new reader with a null cache, so every expectation reads the disk as it is
  // at that moment.
  PackageReader reader() const { return PackageReader{mac.layout, nullptr}; }
};

// ---- Homebrew -----------------------------------------------------------------------------

TEST_F(PackageReaderTest, FormulaChoosesTheLinkedVersionElseTheHighestInVersionOrder) {
  // Under text order "9.0" would sort above "10.1", so expecting 10.1 below shows versions are
  // compared by their numeric parts.
  mac.keg(mac.brew(), "openssl", "9.0");
  mac.keg(mac.brew(), "openssl", "10.1");
  EXPECT_EQ(
      reader().brewPackages(mac.brew()),
      (std::vector{package(Kind::formula, "openssl", "10.1", mac.brew(), true, false, {"9.0"})}));

  // The relative target resolves to Cellar/openssl/9.0, which exists, so the linked version wins
  // over the higher one and 10.1 moves to otherVersions.
  mac.link(mac.brew() + "/opt/openssl", "../Cellar/openssl/9.0");
  EXPECT_EQ(
      reader().brewPackages(mac.brew()),
      (std::vector{package(Kind::formula, "openssl", "9.0", mac.brew(), true, false, {"10.1"})}));

  // A link to a version that is not installed does not count.
  fs::remove(mac.brew() + "/opt/openssl");
  // Cellar/openssl/8.0 does not exist, so the choice falls back to the highest installed version,
  // 10.1.
  mac.link(mac.brew() + "/opt/openssl", "../Cellar/openssl/8.0/");
  EXPECT_EQ(reader().brewPackages(mac.brew())[0].version, "10.1");
}

TEST_F(PackageReaderTest, FormulaReceiptsPinsAndOddFolders) {
  struct Case {
    const char* name;
    std::string receipt;  // empty: no receipt
    bool onRequest;
  };
  // Only an explicit false makes a dependency; a missing key, a non-Boolean value, unparsable
  // JSON, a top-level array or no receipt all leave installedOnRequest at true.
  const std::vector<Case> cases = {
      {"dependency", R"({"installed_on_request": false})", false},
      {"requested", R"({"installed_on_request": true})", true},
      {"key missing", R"({"installed_as_dependency": true})", true},
      {"not a Boolean", R"({"installed_on_request": "no"})", true},
      {"truncated JSON", R"({"installed_on_request": fal)", true},
      {"top level array", R"([false])", true},
      {"no receipt", "", true},
  };
  for (const auto& c : cases) {
    // Every case reuses formula f at 1.0, so one package is expected each time.
    mac.keg(mac.brew(), "f", "1.0", c.receipt);
    auto packages = reader().brewPackages(mac.brew());
    ASSERT_EQ(packages.size(), 1u) << c.name;
    EXPECT_EQ(packages[0].installedOnRequest, c.onRequest) << c.name;
    // Clearing the Cellar keeps a receipt from one case out of the next.
    fs::remove_all(mac.brew() + "/Cellar");
  }

  // A receipt far over the cap is passed over, and so is one that is a FIFO (never opened whole).
  mac.keg(mac.brew(), "huge", "1.0");
  // The oversized receipt is not read, so "huge" keeps the default installedOnRequest of true in
  // the expectation below.
  makeHuge(mac.brew() + "/Cellar/huge/1.0/INSTALL_RECEIPT.json");
  mac.keg(mac.brew(), "fifo", "1.0");
  // Opening a FIFO for reading blocks until a writer appears, so a reader that opened this receipt
  // would hang the test; ASSERT stops the test if the FIFO cannot be made.
  ASSERT_EQ(::mkfifo((mac.brew() + "/Cellar/fifo/1.0/INSTALL_RECEIPT.json").c_str(), 0644), 0);
  // A dangling pin still pins; hidden entries and a formula without versions are skipped.
  mac.link(mac.brew() + "/var/homebrew/pinned/fifo", "../../../Cellar/fifo/0.9");
  // A formula folder with no version folders gives no package.
  mac.folder(mac.brew() + "/Cellar/empty");
  mac.folder(mac.brew() + "/Cellar/huge/.metadata");
  mac.file(mac.brew() + "/Cellar/.DS_Store", "x");
  // Only two packages come back: the hidden .metadata folder is not a version of huge, and fifo is
  // pinned by the link even though the 0.9 it names is not installed.
  EXPECT_EQ(reader().brewPackages(mac.brew()),
            (std::vector{package(Kind::formula, "fifo", "1.0", mac.brew(), true, true),
                         package(Kind::formula, "huge", "1.0", mac.brew())}));
}

// Formulae come before casks, and each group is sorted by name, as the expected order below shows.
TEST_F(PackageReaderTest, CasksUseVersionOrderAndMissingPrefixesGiveNothing) {
  // As with formulae, 1.10 beats 1.9 and 100.0 beats 99.0 because versions compare part by part as
  // numbers.
  mac.cask(mac.brew(), "firefox", "1.9");
  mac.cask(mac.brew(), "firefox", "1.10");
  mac.cask(mac.brew(), "chrome", "100.0");
  mac.cask(mac.brew(), "chrome", "99.0");
  mac.folder(mac.brew() + "/Caskroom/empty");
  mac.folder(mac.brew() + "/Caskroom/.metadata/1.0");
  mac.keg(mac.brew(), "git", "2.45.0");
  EXPECT_EQ(reader().brewPackages(mac.brew()),
            (std::vector{package(Kind::formula, "git", "2.45.0", mac.brew()),
                         package(Kind::cask, "chrome", "100.0", mac.brew()),
                         package(Kind::cask, "firefox", "1.10", mac.brew())}));
  // A prefix that does not exist gives an empty list, not an error.
  EXPECT_TRUE(reader().brewPackages(mac.root() + "/nowhere").empty());
}

TEST_F(PackageReaderTest, UnlistableFoldersGiveNothing) {
  // A Cellar that is a link loop, and one that is a plain file.
  mac.link(mac.brew() + "/Cellar", mac.brew() + "/Cellar2");
  mac.link(mac.brew() + "/Cellar2", mac.brew() + "/Cellar");
  // A Cellar that is a plain file cannot be listed either.
  mac.file(mac.brew2() + "/Cellar", "not a folder");
  EXPECT_TRUE(reader().brewPackages(mac.brew()).empty());
  EXPECT_TRUE(reader().brewPackages(mac.brew2()).empty());
}

// ---- npm, pnpm, Bun -----------------------------------------------------------------------

TEST_F(PackageReaderTest, NpmGlobalsSkipBundledPackagesAndMalformedManifests) {
  const std::string prefix = mac.root() + "/node";
  // npm and corepack are absent from the expected result, so these bundled packages are skipped.
  mac.npmPackage(prefix, "npm", "10.5.0");
  mac.npmPackage(prefix, "corepack", "0.28.0");
  mac.npmPackage(prefix, "typescript", "5.4.5");
  mac.npmPackage(prefix, "@angular/cli", "17.3.0");
  // A dot-name inside a scope is kept, while the top-level .hidden below is skipped.
  mac.npmPackage(prefix, "@scope/.hidden-inside-scope", "1.0.0");
  mac.npmPackage(prefix, ".hidden", "1.0.0");
  // This and the following manifests lack a string version, fail to parse, are an array, are
  // missing, are oversized or are a FIFO; none of them appears in the result.
  mac.file(prefix + "/lib/node_modules/noversion/package.json", R"({"name": "noversion"})");
  mac.file(prefix + "/lib/node_modules/numeric/package.json", R"({"version": 5})");
  mac.file(prefix + "/lib/node_modules/broken/package.json", R"({"version": "1.0)");
  mac.file(prefix + "/lib/node_modules/array/package.json", R"(["1.0"])");
  mac.folder(prefix + "/lib/node_modules/nomanifest");
  makeHuge(prefix + "/lib/node_modules/huge/package.json");
  ASSERT_EQ(
      ::mkfifo((mac.folder(prefix + "/lib/node_modules/fifo") + "/package.json").c_str(), 0644), 0);
  // Sorted by name in byte order: '@' (0x40) sorts before any lowercase letter, so scoped packages
  // come first.
  EXPECT_EQ(reader().npmGlobals(prefix),
            (std::vector{package(Kind::npmGlobal, "@angular/cli", "17.3.0", prefix),
                         package(Kind::npmGlobal, "@scope/.hidden-inside-scope", "1.0.0", prefix),
                         package(Kind::npmGlobal, "typescript", "5.4.5", prefix)}));
}

TEST_F(PackageReaderTest, PnpmReadsEveryLayoutFolderOnceAndSkipsLocalPackages) {
  // root is the layout folder under the global store; packages report the pnpm folder above it as
  // their prefix.
  const std::string root = mac.inHome("Library/pnpm/global/5");
  const std::string prefix = mac.inHome("Library/pnpm");
  // link: and file: specs are local and skipped; "missing" has no folder under node_modules, so it
  // gives nothing.
  mac.file(root + "/package.json",
           R"({"dependencies": {"zx": "^8.0.0", "local": "link:../local", "tarball": "file:x.tgz",
               "missing": "1.0.0"}})");
  mac.nodeModule(root, "zx", "8.1.0");
  mac.nodeModule(root, "local", "0.0.1");
  mac.nodeModule(root, "tarball", "0.0.1");
  // Older layouts keep a folder per install; the same package there is reported once.
  mac.file(root + "/old/package.json", R"({"dependencies": {"zx": "7.0.0", "eslint": "9"}})");
  // This older layout folder repeats zx at 7.0.0; the result below still holds a single zx, at
  // 8.1.0.
  mac.nodeModule(root + "/old", "zx", "7.0.0");
  mac.nodeModule(root + "/old", "eslint", "9.1.0");
  // node_modules holds a package.json but is not read as a layout folder, so "never" never
  // appears.
  mac.file(root + "/node_modules/package.json", R"({"dependencies": {"never": "1"}})");
  // A plain file beside the layout folders is ignored.
  mac.file(root + "/notes.txt", "a file, not a folder");
  auto packages = reader().pnpmGlobals();
  // Results are sorted by name, eslint before zx.
  EXPECT_EQ(names(packages), (std::vector<std::string>{"eslint@9.1.0", "zx@8.1.0"}));
  for (const auto& p : packages) {
    EXPECT_EQ(p.kind, Kind::pnpmGlobal);
    EXPECT_EQ(p.prefix, prefix);
  }
}

TEST_F(PackageReaderTest, BunGlobalsAreSortedAndSkipLocalPackages) {
  // Packages report ~/.bun as their prefix, two levels above this folder.
  const std::string global = mac.inHome(".bun/install/global");
  // The file: dependency "mine" is local and skipped even though its folder exists.
  mac.file(global + "/package.json",
           R"({"dependencies": {"zod": "3", "cowsay": "1", "mine": "file:../mine"}})");
  mac.nodeModule(global, "zod", "3.23.8");
  mac.nodeModule(global, "cowsay", "1.6.0");
  mac.nodeModule(global, "mine", "0.1.0");
  EXPECT_EQ(reader().bunGlobals(),
            (std::vector{package(Kind::bunGlobal, "cowsay", "1.6.0", mac.inHome(".bun")),
                         package(Kind::bunGlobal, "zod", "3.23.8", mac.inHome(".bun"))}));

  // Dependencies that are not an object, or a manifest that is not one, give nothing.
  mac.file(global + "/package.json", R"({"dependencies": ["zod"]})");
  // A dependencies value that is an array gives nothing.
  EXPECT_TRUE(reader().bunGlobals().empty());
  mac.file(global + "/package.json", R"("zod")");
  // A manifest that is a JSON string rather than an object gives nothing.
  EXPECT_TRUE(reader().bunGlobals().empty());
}

// ---- gems ---------------------------------------------------------------------------------

TEST_F(PackageReaderTest, GemsMergeVersionsAndReadExecutables) {
  // rbenvVersion returns the Ruby prefix that gems are read from.
  const std::string ruby = mac.rbenvVersion("3.3.0");
  // Two versions in two API folders, so that either file may be seen first.
  mac.gemspec(ruby, "rake-1.2.0", {"rake"}, "3.3.0");
  // 1.10.0 beats 1.2.0 numerically; the merged rake takes the newer executables and keeps 1.2.0 in
  // otherVersions.
  mac.gemspec(ruby, "rake-1.10.0", {"rake", "rake2"}, "3.2.0");
  // The platform suffix is dropped: the expected version is 1.16.5.
  mac.gemspec(ruby, "nokogiri-1.16.5-arm64-darwin", {});
  // "a-b-c" has no version part and "-1.0" below has no name; neither appears in the result.
  mac.gemspec(ruby, "a-b-c", {"abc"});
  mac.gemspec(ruby, "-1.0", {"dash"});
  // A file without the .gemspec ending is skipped.
  mac.file(ruby + "/lib/ruby/gems/3.3.0/specifications/notes.txt", "x");
  // A gemspec that cannot be read still names a gem, without executables.
  mac.folder(ruby + "/lib/ruby/gems/3.3.0/specifications/json-2.7.1.gemspec");
  // So does one that is not UTF-8 (read as text, it cannot be read at all).
  mac.file(ruby + "/lib/ruby/gems/3.3.0/specifications/latin-1.0.gemspec",
           "# caf\xE9\n  s.executables = [\"latin\"]\n");
  // With false every gem is returned; gems without executables report installedOnRequest false.
  auto all = reader().gems(ruby, false);
  // Gem pairs a package with its executables.
  std::vector<PackageReader::Gem> expected = {
      {package(Kind::gem, "json", "2.7.1", ruby, false), {}},
      {package(Kind::gem, "latin", "1.0", ruby, false), {}},
      {package(Kind::gem, "nokogiri", "1.16.5", ruby, false), {}},
      {package(Kind::gem, "rake", "1.10.0", ruby, true, false, {"1.2.0"}), {"rake", "rake2"}},
  };
  EXPECT_EQ(all, expected);
  // With true only rake, the one gem here that has executables, remains.
  EXPECT_EQ(reader().gems(ruby, true), (std::vector{expected[3]}));
  // A Ruby prefix that does not exist gives nothing.
  EXPECT_TRUE(reader().gems(mac.root() + "/no-ruby", false).empty());
}

TEST(PackageReaderGemspecTest, Executables) {
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  };
  // Only a double-quoted list after s.executables counts, with .freeze allowed after each name;
  // the first such line wins; single quotes, an unclosed bracket or reversed brackets give an
  // empty list.
  const std::vector<Case> cases = {
      {"  s.executables = [\"rake\", \"rake2\"]\n", {"rake", "rake2"}},
      {"s.name = \"x\"\n  s.executables = [\"bundle\".freeze, \"bundler\".freeze]\n",
       {"bundle", "bundler"}},
      {"s.executables = [\"a\"]\ns.executables = [\"b\"]\n", {"a"}},
      {"s.executables = []\n", {}},
      {"s.executables = ['single']\n", {}},
      {"s.executables = [\"open\"\n", {}},
      {"s.executables = ]\"x\"[\n", {}},
      {"s.files = [\"lib/x.rb\"]\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PackageReader::gemExecutables(c.text), c.expected) << c.text;
  }
}

// ---- pipx, uv, Composer -------------------------------------------------------------------

TEST_F(PackageReaderTest, PipxUsesTheFirstHomeWithVenvs) {
  // The first home has no venvs folder, so the second is used.
  const std::string pipxHome = mac.inHome("Library/Application Support/pipx");
  // This home exists but has no venvs folder, so it is passed over.
  mac.folder(mac.inHome(".local/pipx"));
  mac.pipxVenv(pipxHome, "black", FakeMac::pipxMetadata("black", "24.4.2"));
  // A venv whose metadata lacks the package name is still listed, under its folder name, as noname
  // shows in the result.
  mac.pipxVenv(pipxHome, "noname", R"({"main_package": {"package_version": "1.0"}})");
  // This and the next three venvs (no version, a main_package that is not an object, truncated
  // JSON, no metadata) are all dropped.
  mac.pipxVenv(pipxHome, "noversion", R"({"main_package": {"package": "noversion"}})");
  mac.pipxVenv(pipxHome, "badmain", R"({"main_package": "x"})");
  mac.pipxVenv(pipxHome, "truncated", R"({"main_package": {"package": "t", "package_ver)");
  mac.folder(pipxHome + "/venvs/empty");
  // The "ignored" venv is absent from the result: the search stops at the first home that has
  // venvs.
  mac.pipxVenv(mac.inHome(".local/share/pipx"), "ignored", FakeMac::pipxMetadata("ignored", "1"));
  EXPECT_EQ(reader().pipxPackages(), (std::vector{package(Kind::pipx, "black", "24.4.2", pipxHome),
                                                  package(Kind::pipx, "noname", "1.0", pipxHome)}));
}

TEST_F(PackageReaderTest, UvToolsReadTheirDistInfo) {
  const std::string root = mac.inHome(".local/share/uv/tools");
  // The tool keeps its folder name Foo-Bar and takes version 1.2 from the dist-info folder.
  mac.uvTool("Foo-Bar", "foo_bar-1.2.dist-info");
  // Without a dist-info folder the version is "unknown".
  mac.uvTool("ruff", "");
  mac.uvTool("httpie", "httpie-3.2.2.dist-info");
  // httpie also holds a dependency's dist-info, yet its version comes from its own, 3.2.2.
  mac.folder(root + "/httpie/lib/python3.12/site-packages/requests-2.31.0.dist-info");
  // Hidden folders in the tools root are not tools.
  mac.folder(root + "/.cache");
  EXPECT_EQ(reader().uvTools(), (std::vector{package(Kind::uvTool, "Foo-Bar", "1.2", root),
                                             package(Kind::uvTool, "httpie", "3.2.2", root),
                                             package(Kind::uvTool, "ruff", "unknown", root)}));
}

TEST_F(PackageReaderTest, ComposerGlobals) {
  // The first home has an unreadable installed.json, so the second home is used.
  const std::string first = mac.inHome(".composer");
  // The first home's installed.json does not parse, so this second home is used.
  const std::string second = mac.inHome(".config/composer");
  mac.file(first + "/composer.json", R"({"require": {}})");
  mac.file(first + "/vendor/composer/installed.json", "{not json");
  mac.file(second + "/composer.json", R"({"require": {"laravel/installer": "^5"}})");
  // Of these entries the last two lack a version or a name and are dropped.
  mac.file(second + "/vendor/composer/installed.json", R"({"packages": [
      {"name": "laravel/installer", "version": "v5.8.3"},
      {"name": "symfony/console", "version": "dev-main"},
      {"name": "odd/lone", "version": "v"},
      {"name": "odd/letters", "version": "vx1"},
      {"name": "no/version"},
      {"version": "1.0.0"}]})");
  // Only laravel/installer is in composer.json's require, so it alone is on request; a leading "v"
  // is removed only when a digit follows, so "v5.8.3" becomes "5.8.3" while "v" and "vx1" stay as
  // written.
  EXPECT_EQ(
      reader().composerGlobals(),
      (std::vector{package(Kind::composerGlobal, "laravel/installer", "5.8.3", second, true),
                   package(Kind::composerGlobal, "odd/letters", "vx1", second, false),
                   package(Kind::composerGlobal, "odd/lone", "v", second, false),
                   package(Kind::composerGlobal, "symfony/console", "dev-main", second, false)}));

  // The older form: installed.json is the array itself.
  mac.file(first + "/vendor/composer/installed.json", R"([{"name": "a/b", "version": "1.0"}])");
  // The first home now parses, so it is used; a/b is not in its empty require, so it is not on
  // request.
  EXPECT_EQ(reader().composerGlobals(),
            (std::vector{package(Kind::composerGlobal, "a/b", "1.0", first, false)}));
  // An array holding something other than objects is no list of packages.
  mac.file(first + "/vendor/composer/installed.json", R"([{"name": "a/b", "version": "1"}, 3])");
  // The invalid list in the first home makes the whole result empty; the second home is not used
  // either.
  EXPECT_TRUE(reader().composerGlobals().empty());
}

// ---- cargo and rustup ---------------------------------------------------------------------

TEST_F(PackageReaderTest, CargoCratesFromRegistriesOnly) {
  // Only registry+ and sparse+ sources are kept; git+ and path+ crates and the line without a
  // version are dropped. The last two literals join into "unterminated", and a CRLF ending is
  // accepted.
  mac.cratesFile(
      "[v1]\n"
      "\"ripgrep 14.1.0 (registry+https://github.com/rust-lang/crates.io-index)\" = [\"rg\"]\n"
      "\"cargo-edit 0.12.2 (sparse+https://index.crates.io/)\" = [\"cargo-add\", "
      "\"cargo-rm\"]\r\n"
      "\"tool 0.1.0 (git+https://example.com/tool#abc)\" = [\"tool\"]\n"
      "\"local 0.1.0 (path+file:///src/local)\" = [\"local\"]\n"
      "\"two words\" = [\"x\"]\n"
      "\"bat 0.24.0 (registry+https://github.com/rust-lang/crates.io-index)\" = [\"bat\", \"unt"
      "erminated");
  auto crates = reader().cargoCrates();
  const std::string cargoHome = mac.inHome(".cargo");
  // Results are sorted by name and carry ~/.cargo as their prefix.
  std::vector<PackageReader::Crate> expected = {
      // A line cut short keeps what its quotes give.
      {package(Kind::cargo, "bat", "0.24.0", cargoHome), {"bat", "unterminated"}},
      {package(Kind::cargo, "cargo-edit", "0.12.2", cargoHome), {"cargo-add", "cargo-rm"}},
      {package(Kind::cargo, "ripgrep", "14.1.0", cargoHome), {"rg"}},
  };
  EXPECT_EQ(crates, expected);

  // A crates file that is not UTF-8 cannot be read as text: no crates at all.
  mac.cratesFile("\"rg 1.0.0 (registry+x)\" = [\"rg\"]\n# \xFF\n");
  // The 0xFF byte makes the file invalid UTF-8, so no crate is listed.
  EXPECT_TRUE(reader().cargoCrates().empty());
}

TEST_F(PackageReaderTest, RustToolchainsOfChannelsOnly) {
  const std::string rustup = mac.inHome(".rustup");
  // Names that are a channel (stable, beta, nightly) alone or followed by a dash are kept;
  // "1.79.0-..." and "stablex" are dropped.
  mac.rustupToolchain("stable-aarch64-apple-darwin", "1.79.0 (129f3b996 2024-06-10)");
  // The version is the manifest text before the first space with its "-nightly" tail removed,
  // giving 1.81.0.
  mac.rustupToolchain("nightly", "1.81.0-nightly (abc 2024-06-20)");
  // An empty, unparsable or non-UTF-8 manifest still lists the toolchain, with version "unknown".
  mac.rustupToolchain("beta-x86_64-apple-darwin", "");
  mac.rustupToolchain("1.79.0-aarch64-apple-darwin", "1.79.0");
  mac.rustupToolchain("stablex", "1.0.0");
  mac.rustupToolchain("nightly-2024-01-01", "no version here");
  mac.rustupToolchain("beta", "1.80.0 \xFF");  // a manifest that is not UTF-8
  EXPECT_EQ(
      reader().rustToolchains(),
      (std::vector{package(Kind::rustToolchain, "beta", "unknown", rustup),
                   package(Kind::rustToolchain, "beta-x86_64-apple-darwin", "unknown", rustup),
                   package(Kind::rustToolchain, "nightly", "1.81.0", rustup),
                   package(Kind::rustToolchain, "nightly-2024-01-01", "unknown", rustup),
                   package(Kind::rustToolchain, "stable-aarch64-apple-darwin", "1.79.0", rustup)}));

  // A manifest written with CRLF line endings reads the same.
  const std::string crlf = mac.rustupToolchain("stable", "");
  // The [pkg.rust] version is used, not the [pkg.cargo] one, and the carriage returns do not end
  // up in it.
  mac.file(crlf + "/lib/rustlib/multirust-channel-manifest.toml",
           "date = \"2024-06-13\"\r\n[pkg.cargo]\r\nversion = \"0.0.1 (x)\"\r\n\r\n[pkg.rust]\r\n"
           "version = \"1.79.0 (129f3b996 2024-06-10)\"\r\n");
  const auto toolchains = reader().rustToolchains();
  // Finds the toolchain by comparing ManagedPackage::name with "stable".
  const auto stable = std::ranges::find(toolchains, "stable", &ManagedPackage::name);
  ASSERT_NE(stable, toolchains.end());
  EXPECT_EQ(stable->version, "1.79.0");
}

// ---- Go -----------------------------------------------------------------------------------

TEST(PackageReaderGoTest, ParsesReleasesOnly) {
  // Sample output of `go version -m`: a "path: goversion" header, then tab-separated path, mod and
  // dep lines. Only gopls and air keep a tagged release; devel builds, the three pseudo-version
  // forms, a version without "v" and a binary lacking a path line are all dropped.
  const std::string output =
      "/Users/dev/go/bin/gopls: go1.22.3\n"
      "\tpath\tgolang.org/x/tools/gopls\n"
      "\tmod\tgolang.org/x/tools/gopls\tv0.15.3\th1:abc=\n"
      "\tdep\tgithub.com/x/y\tv1.0.0\th1:def=\n"
      "/Users/dev/go/bin/local: go1.22.3\n"
      "\tpath\texample.com/local\n"
      "\tmod\texample.com/local\t(devel)\t\n"
      "/Users/dev/go/bin/pseudo: go1.22.3\n"
      "\tpath\texample.com/pseudo\n"
      "\tmod\texample.com/pseudo\tv0.0.0-20240101000000-abcdef123456\th1:x=\n"
      "/Users/dev/go/bin/pseudo2: go1.22.3\n"
      "\tpath\texample.com/pseudo2\n"
      "\tmod\texample.com/pseudo2\tv1.2.4-0.20191109021931-daa7c04131f5\th1:x=\n"
      "/Users/dev/go/bin/pseudo3: go1.22.3\n"
      "\tpath\texample.com/pseudo3\n"
      "\tmod\texample.com/pseudo3\tv2.0.0-20240101000000-abcdef123456+incompatible\n"
      "/Users/dev/go/bin/noprefix: go1.22.3\n"
      "\tpath\texample.com/noprefix\n"
      "\tmod\texample.com/noprefix\t1.2.3\n"
      "/Users/dev/go/bin/orphan: go1.22.3\n"
      "\tmod\texample.com/orphan\tv1.0.0\n"
      "/Users/dev/go/bin/air: go1.22.3\n"
      "\tpath\tgithub.com/air-verse/air\n"
      "\tmod\tgithub.com/air-verse/air\tv1.52.3\th1:y=\n";
  // The second argument becomes each package's prefix.
  auto packages = PackageReader::parseGoBinaries(output, "/Users/dev/go/bin");
  // The name is the path line, the version loses its "v", and module must be set to match what the
  // parser fills in.
  auto air = package(Kind::goBinary, "github.com/air-verse/air", "1.52.3", "/Users/dev/go/bin");
  air.module = "github.com/air-verse/air";
  auto gopls = package(Kind::goBinary, "golang.org/x/tools/gopls", "0.15.3", "/Users/dev/go/bin");
  gopls.module = "golang.org/x/tools/gopls";
  // Sorted by name: github.com/... before golang.org/....
  EXPECT_EQ(packages, (std::vector{air, gopls}));
  EXPECT_TRUE(PackageReader::parseGoBinaries("", "/p").empty());
  // Lines with no header and fields missing give nothing.
  EXPECT_TRUE(PackageReader::parseGoBinaries("\tmod\tx\n\tpath\n\t\n", "/p").empty());
}

TEST_F(PackageReaderTest, GoBinariesRunOneCommandAndTurnFailuresIntoNothing) {
  // FakeRunner records each command it is asked to run, which the checks below read back.
  FakeRunner runner;
  // Without ~/go/bin there is nothing to ask about, so no command runs at all.
  EXPECT_TRUE(reader().goBinaries("/usr/local/go/bin/go", runner).empty());
  EXPECT_TRUE(runner.commands().empty()) << "nothing runs without ~/go/bin";

  const std::string bin = mac.folder(mac.inHome("go/bin"));
  // The fake answers only this exact command line.
  const std::string line = "/usr/local/go/bin/go version -m " + bin;
  runner.on(line, FakeRunner::ok(bin + "/air: go1.22\n\tpath\tgithub.com/air-verse/air\n"
                                       "\tmod\tgithub.com/air-verse/air\tv1.52.3\th1:y=\n"));
  auto packages = reader().goBinaries("/usr/local/go/bin/go", runner);
  ASSERT_EQ(packages.size(), 1u);
  // The prefix is the ~/go/bin folder that was listed.
  EXPECT_EQ(packages[0].prefix, bin);
  const auto commands = runner.commands();
  ASSERT_EQ(commands.size(), 1u);
  const auto& command = commands[0];
  EXPECT_EQ(command.arguments, (std::vector<std::string>{"version", "-m", bin}));
  // Each run gets a 20-second limit and a 2,000,000-byte output cap, with no added environment and
  // no working directory.
  EXPECT_EQ(command.timeout, 20.0);
  EXPECT_EQ(command.maxOutputBytes, 2'000'000);
  EXPECT_TRUE(command.environment.empty());
  EXPECT_FALSE(command.workingDirectory);

  // A non-zero exit, even with readable output, a time-out and a failed launch each give an empty
  // list.
  for (auto result : {FakeRunner::exit(1, "\tpath\tx\n\tmod\tx\tv1.0.0\n"),
                      CommandResult{CommandResult::TimedOut{}, "", "", false},
                      CommandResult::launchFailed("no such file")}) {
    runner.on(line, result);
    EXPECT_TRUE(reader().goBinaries("/usr/local/go/bin/go", runner).empty());
  }

  // Output cut at the cap: the last, partial line is not read as a version.
  auto cut = FakeRunner::ok(
      "a: go1\n\tpath\tx.com/a\n\tmod\tx.com/a\tv1.2.3\n"
      "b: go1\n\tpath\tx.com/b\n\tmod\tx.com/b\tv1.2");
  // Marking the output truncated makes the reader drop the last line, whose "v1.2" would otherwise
  // read as a version.
  cut.truncated = true;
  runner.on(line, cut);
  EXPECT_EQ(names(reader().goBinaries("/usr/local/go/bin/go", runner)),
            (std::vector<std::string>{"x.com/a@1.2.3"}));
}

// ---- Everything together, and the scan's memory -------------------------------------------

TEST_F(PackageReaderTest, ReadCollectsEveryManagerInOrder) {
  // Packages from both Homebrew prefixes, node globals, uv, gems, Composer, pipx, cargo, pnpm, Bun
  // and rustup are all laid out, so the expected list shows the order managers are read in.
  mac.brewExecutable(mac.brew());
  mac.keg(mac.brew(), "node", "22.1.0");
  mac.npmPackage(mac.brew(), "prettier", "3.2.5");
  mac.keg(mac.brew2(), "wget", "1.24.5");
  const std::string nvm = mac.nvmNode("20.11.0", "10.2.4");
  mac.npmPackage(nvm, "typescript", "5.4.5");
  mac.uvTool("ruff", "ruff-0.4.4.dist-info");
  const std::string ruby = mac.rbenvVersion("3.3.0");
  mac.gemspec(ruby, "bundler-2.5.9", {"bundle", "bundler"});
  mac.file(mac.inHome(".composer/composer.json"), R"({"require": {"a/b": "1"}})");
  mac.file(mac.inHome(".composer/vendor/composer/installed.json"),
           R"([{"name": "a/b", "version": "1.0.0"}])");
  mac.pipxVenv(mac.inHome(".local/pipx"), "black", FakeMac::pipxMetadata("black", "24.4.2"));
  mac.cratesFile("\"rg 1.0.0 (registry+x)\" = [\"rg\"]\n");
  mac.file(mac.inHome("Library/pnpm/global/5/package.json"), R"({"dependencies": {"zx": "8"}})");
  mac.nodeModule(mac.inHome("Library/pnpm/global/5"), "zx", "8.1.0");
  mac.file(mac.inHome(".bun/install/global/package.json"), R"({"dependencies": {"zod": "3"}})");
  mac.nodeModule(mac.inHome(".bun/install/global"), "zod", "3.23.8");
  mac.rustupToolchain("stable", "1.79.0");

  Installation node;
  node.toolID = "node";
  node.resolvedPath = nvm + "/bin/node";
  Installation brewNode = node;
  // This node lives in a Homebrew prefix already read, so prettier must appear only once.
  brewNode.resolvedPath = mac.brew() + "/bin/node";  // the prefix again: read once
  Installation python;
  python.toolID = "python";
  python.resolvedPath = mac.root() + "/elsewhere/bin/python3";
  // Only node installations lead to npm globals, so this package next to python is never listed.
  mac.npmPackage(mac.root() + "/elsewhere", "never", "1.0.0");

  // typescript from nvm comes before prettier from Homebrew, following the order of the node
  // installations passed in.
  auto packages = PackageReader{mac.layout, nullptr}.read({python, node, brewNode});
  EXPECT_EQ(names(packages), (std::vector<std::string>{
                                 "node@22.1.0", "wget@1.24.5", "typescript@5.4.5", "prettier@3.2.5",
                                 "ruff@0.4.4", "bundler@2.5.9", "a/b@1.0.0", "black@24.4.2",
                                 "rg@1.0.0", "zx@8.1.0", "zod@3.23.8", "stable@1.79.0"}));
}

TEST_F(PackageReaderTest, OneScanReadsEachMetadataFileOnce) {
  mac.keg(mac.brew(), "git", "2.45.0", R"({"installed_on_request": true})");
  mac.keg(mac.brew(), "node", "22.1.0");
  mac.npmPackage(mac.brew(), "typescript", "5.4.5");
  mac.brewExecutable(mac.brew());
  const std::string ruby = mac.rbenvVersion("3.3.0");
  mac.gemspec(ruby, "rake-13.2.1", {"rake"});
  mac.cratesFile("\"rg 1.0.0 (registry+x)\" = [\"rg\"]\n");
  mac.rustupToolchain("stable", "1.79.0");

  // The shared cache records every file it reads in filesRead.
  auto cache = std::make_shared<MetadataCache>();
  PackageReader scan{mac.layout, cache};
  auto first = scan.read({});
  auto second = scan.read({});
  // A second read through the same cache returns the same packages.
  EXPECT_EQ(first, second);
  EXPECT_EQ(scan.gems(ruby, true).size(), 1u);
  EXPECT_EQ(scan.cargoCrates().size(), 1u);

  auto files = cache->filesRead();
  std::vector<std::string> sorted = files;
  std::sort(sorted.begin(), sorted.end());
  // After sorting, any file read twice would sit next to its copy, and adjacent_find would find
  // it.
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
      << "a file was read twice";
  for (const auto& expected : {mac.brew() + "/Cellar/git/2.45.0/INSTALL_RECEIPT.json",
                               mac.brew() + "/lib/node_modules/typescript/package.json",
                               ruby + "/lib/ruby/gems/3.3.0/specifications/rake-13.2.1.gemspec",
                               mac.inHome(".cargo/.crates.toml")}) {
    // The unsorted list is counted, so each of these four files must appear exactly once.
    EXPECT_EQ(std::count(files.begin(), files.end(), expected), 1) << expected;
  }

  // Without a cache every call reads the disk again and sees changes.
  PackageReader fresh{mac.layout, nullptr};
  EXPECT_EQ(fresh.cargoCrates().size(), 1u);
  // Empties the crates file.
  mac.cratesFile("");
  // The reader without a cache sees the change.
  EXPECT_TRUE(fresh.cargoCrates().empty());
  // The cached reader still answers from what it read before.
  EXPECT_EQ(scan.cargoCrates().size(), 1u) << "the scan keeps what it read";
}

TEST_F(PackageReaderTest, ThreadsAskingTogetherStillReadOnce) {
  mac.cratesFile("\"rg 1.0.0 (registry+x)\" = [\"rg\"]\n");
  const std::string manifest = mac.file(mac.root() + "/package.json", R"({"version": "1.0.0"})");
  auto cache = std::make_shared<MetadataCache>();
  std::vector<std::jthread> threads;
  // Eight threads of 50 rounds build 400 readers over one cache.
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int round = 0; round < 50; ++round) {
        const PackageReader reader{mac.layout, cache};
        EXPECT_EQ(reader.cargoCrates().size(), 1u);
        // Each round asks for the crates before the manifest.
        EXPECT_TRUE(*cache->json(manifest));
      }
    });
  }
  // Clearing the vector destroys each jthread, which joins it, so all rounds have finished before
  // filesRead is checked; two entries in all show that each file was read once despite 400
  // requests.
  threads.clear();
  // Every thread lists the crates before it asks for the manifest.
  EXPECT_EQ(cache->filesRead(),
            (std::vector<std::string>{mac.inHome(".cargo/.crates.toml"), manifest}));
}

}  // namespace
}  // namespace benchloft
