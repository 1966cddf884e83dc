/*
 * Tests LanguagePackageAdapter across nine package kinds. It covers which install targets it
 * offers, which names and versions it accepts, how it finds newer versions, and the install,
 * update and removal plans it builds. Most tests use Home, a temporary home folder with a
 * FakeRunner and FakeHttp, so commands and fetches are only recorded and answered from canned
 * replies. Registry puts a LoopbackHttpServer behind a real CurlFetcher so registry lookups cross
 * a real socket, and one test goes to the public npm registry and skips when that registry cannot
 * be reached. Several tests also check the runner's and fetcher's logs, to show that refused input
 * stops before any command or request.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "Managers/LanguagePackages.h"
#include "support/Fakes.h"
#include "support/LoopbackHttpServer.h"

namespace benchloft {
namespace {

namespace fs = std::filesystem;
using testing::FakeHttp;
using testing::FakeRunner;
using testing::LoopbackHttpServer;
using testing::TempDir;
using Kind = ManagedPackage::Kind;
using Tools = LanguagePackageAdapter::Tools;
using Response = LoopbackHttpServer::Response;
using Names = std::map<std::string, std::string>;

// Builds a ManagedPackage marked as installed on request. The prefix defaults to empty. The module
// is only needed for Go programs whose module path differs from the package path: the tomlv case
// in the registry test is looked up by its module.
ManagedPackage package(Kind kind, std::string name, std::string version, std::string prefix = {},
                       std::optional<std::string> module = std::nullopt) {
  ManagedPackage p;
  p.kind = kind;
  p.name = std::move(name);
  p.version = std::move(version);
  p.prefix = std::move(prefix);
  p.module = std::move(module);
  p.installedOnRequest = true;
  return p;
}

// A fake home folder with stand-in manager executables (never run: the runner is a fake) and a
// few installed packages on disk.
struct Home {
  // Declared first because every member below reads its path. Members initialize in declaration
  // order, so moving this field down would build home, ruby and the adapter from an unset folder.
  TempDir dir;
  std::string home = (dir.path() / "home").string();
  // Matches the rbenv version folder whose gem script and rails gemspec the constructor writes.
  // Tests pass it as the gem prefix.
  std::string ruby = home + "/.rbenv/versions/3.3.0";
  std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
  std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
  // Takes layout(), which reads home, so this member has to stay below home and ruby.
  LanguagePackageAdapter adapter{runner, layout(), http};
  // Filled in the constructor with tool paths that need not exist on disk, since the runner is
  // fake. Cargo and rustup are not fields here: the adapter finds them under ~/.cargo/bin, which
  // is why an empty Tools() still yields a cargo target.
  Tools tools;

  // Lays out what the adapter discovers on disk. It writes gem, cargo and rustup scripts, and a
  // rails 7.1.0 gemspec so that rails counts as installed. It also writes a pnpm global manifest
  // naming typescript, plus that package's own package.json giving 5.4.0, which later tests read
  // back as the installed version.
  Home() {
    dir.mkdir("home");
    dir.script("home/.rbenv/versions/3.3.0/bin/gem", "exit 0\n");
    dir.script("home/.cargo/bin/cargo", "exit 0\n");
    dir.script("home/.cargo/bin/rustup", "exit 0\n");
    dir.write("home/.rbenv/versions/3.3.0/lib/ruby/gems/3.3.0/specifications/rails-7.1.0.gemspec",
              "s.executables = [\"rails\"]\n");
    dir.write("home/Library/pnpm/global/5/package.json",
              R"({"dependencies":{"typescript":"^5.0.0"}})");
    dir.write("home/Library/pnpm/global/5/node_modules/typescript/package.json",
              R"({"name":"typescript","version":"5.4.0"})");
    tools.composer = "/opt/homebrew/bin/composer";
    tools.php = "/opt/homebrew/bin/php";
    tools.pipx = "/opt/homebrew/bin/pipx";
    tools.uv = "/opt/homebrew/bin/uv";
    tools.go = "/opt/homebrew/bin/go";
    tools.pnpm = "/opt/homebrew/bin/pnpm";
    tools.bun = home + "/.bun/bin/bun";
    tools.node = "/opt/homebrew/opt/node/bin/node";
    // Pins the clock at one second past the epoch so that a plan's createdAt can be compared
    // exactly.
    adapter.clock = std::make_shared<testing::FixedClock>(TimePoint{std::chrono::seconds(1)});
  }

  // The adapter resolves paths against layout.home. That is how labels and messages come out as
  // "~/…" for paths inside this temporary home.
  MachineLayout layout() const {
    MachineLayout layout;
    layout.home = home;
    layout.machineArch = "arm64";
    layout.isSandbox = true;
    return layout;
  }
};

// ---- Kinds, tools, targets, builders ---------------------------------------------------------

TEST(LanguagePackageKinds, OrderAndRemovability) {
  // kinds() lists only the kinds this adapter handles, in a fixed order. targets() follows that
  // order but leaves out rustToolchain, so indices differ between the two lists.
  EXPECT_EQ(
      LanguagePackageAdapter::kinds(),
      (std::vector<Kind>{Kind::gem, Kind::composerGlobal, Kind::pipx, Kind::uvTool, Kind::cargo,
                         Kind::rustToolchain, Kind::goBinary, Kind::pnpmGlobal, Kind::bunGlobal}));
  // allPackageKinds() also includes kinds outside this adapter, such as formula. canRemove must be
  // false for those, and for rustToolchain and goBinary.
  for (Kind kind : allPackageKinds()) {
    const bool removable = kind == Kind::gem || kind == Kind::composerGlobal ||
                           kind == Kind::pipx || kind == Kind::uvTool || kind == Kind::cargo ||
                           kind == Kind::pnpmGlobal || kind == Kind::bunGlobal;
    EXPECT_EQ(LanguagePackageAdapter::canRemove(kind), removable) << toString(kind);
  }
}

TEST(LanguagePackageTools, FromSnapshotPrefersVisibleLinkOfTheActiveCopy) {
  // A null snapshot gives the same Tools as the default, with every tool absent.
  EXPECT_EQ(Tools(nullptr), Tools());
  InventorySnapshot snapshot;
  Installation inactiveNode;
  inactiveNode.toolID = "node";
  inactiveNode.resolvedPath = "/usr/local/Cellar/node/20/bin/node";
  // The inactive copy has a visible link too, so a pick based only on having a visible path would
  // not single out the Homebrew node.
  inactiveNode.visiblePaths = {{"/usr/local/bin/node", 3, true}};
  Installation activeNode = inactiveNode;
  activeNode.resolvedPath = "/opt/homebrew/Cellar/node/22/bin/node";
  activeNode.visiblePaths = {{"/opt/homebrew/bin/node", 0, true}};
  activeNode.activeFor = {"node"};
  Installation go;
  go.toolID = "go";
  go.resolvedPath = "/usr/local/go/bin/go";
  // The inactive copy is listed first, so a first-match rule would choose the wrong node. The
  // expected result shows that activeFor decides, and then the active copy's visible link is used
  // over its resolved path.
  snapshot.installations = {inactiveNode, activeNode, go};
  const Tools tools(&snapshot);
  EXPECT_EQ(tools.node, "/opt/homebrew/bin/node");
  EXPECT_EQ(tools.go, "/usr/local/go/bin/go");  // no visible path, not active: still found
  EXPECT_FALSE(tools.pnpm);

  // Only the tools that are present are encoded, keyed by field name. Decoding ignores unknown
  // keys such as "other" and keeps the ones it knows.
  const Json json = tools;
  EXPECT_EQ(json, Json::parse(R"({"go":"/usr/local/go/bin/go","node":"/opt/homebrew/bin/node"})"));
  EXPECT_EQ(decodeJson<Tools>(Json::parse(R"({"go":"/g","other":1})"))->go, "/g");
}

TEST(LanguagePackageTargets, OfferedWhereTheToolIsAndInTheFixedOrder) {
  Home h;
  // The Ruby prefix needs a real folder for rbenv to list it.
  auto ids = [&](const Tools& tools) {
    std::vector<std::string> out;
    // A target's id() is its kind and prefix joined by "|", as the expected strings below spell
    // out.
    for (const auto& target : h.adapter.targets(tools)) out.push_back(target.id());
    return out;
  };
  // With no tools given, only the kinds found from folders under home remain: gem, from the rbenv
  // Ruby, and cargo, from ~/.cargo.
  EXPECT_EQ(ids(Tools()),
            (std::vector<std::string>{"gem|" + h.ruby, "cargo|" + h.home + "/.cargo"}));
  const auto all = h.adapter.targets(h.tools);
  // Eight targets: the nine kinds without rustToolchain. Index 4 is cargo and index 5 is goBinary.
  ASSERT_EQ(all.size(), 8u);
  EXPECT_EQ(all[0].label, "Ruby gem \u00b7 ~/.rbenv/versions/3.3.0");
  EXPECT_EQ(all[1].prefix, h.home + "/.composer");  // neither folder exists
  EXPECT_EQ(all[2].prefix, h.home + "/.local/pipx");
  EXPECT_EQ(all[3].prefix, h.home + "/.local/share/uv/tools");
  EXPECT_EQ(all[5].kind, Kind::goBinary);
  EXPECT_EQ(all[6].prefix, h.home + "/Library/pnpm");
  EXPECT_EQ(all[7].prefix, h.home + "/.bun");

  // Prefix choice for Composer: ~/.composer when it exists, else ~/.config/composer when that
  // exists, else ~/.composer. With only .config/composer present it wins. Once ~/.composer is
  // created, ~/.composer wins again.
  h.dir.mkdir("home/.config/composer");
  EXPECT_EQ(h.adapter.targets(h.tools)[1].prefix, h.home + "/.config/composer");
  h.dir.mkdir("home/.composer");
  EXPECT_EQ(h.adapter.targets(h.tools)[1].prefix, h.home + "/.composer");
  // Composer needs both composer and php. Without php the composer target disappears and
  // composerCommand returns nothing, so no plan could carry a composer command.
  Tools noPhp = h.tools;
  noPhp.php.reset();
  for (const auto& target : h.adapter.targets(noPhp)) EXPECT_NE(target.kind, Kind::composerGlobal);
  EXPECT_FALSE(h.adapter.composerCommand(noPhp, {"x"}, 10));
}

TEST(LanguagePackageCommands, PnpmAndComposerCarryTheirOwnEnvironment) {
  Home h;
  // PATH is built as node's bin folder, pnpm's folder, PNPM_HOME, PNPM_HOME/bin, then
  // /usr/bin:/bin. PNPM_HOME is ~/Library/pnpm. Timeout and output cap get the defaults checked
  // here.
  const auto pnpm = h.adapter.pnpmCommand(h.tools, {"add", "-g", "typescript"});
  ASSERT_TRUE(pnpm);
  EXPECT_EQ(pnpm->executable, "/opt/homebrew/bin/pnpm");
  EXPECT_EQ(pnpm->timeout, 900);
  EXPECT_EQ(pnpm->maxOutputBytes, 256'000);
  EXPECT_EQ(
      pnpm->environment,
      (Environment{{"PNPM_HOME", h.home + "/Library/pnpm"},
                   {"PATH", "/opt/homebrew/opt/node/bin:/opt/homebrew/bin:" + h.home +
                                "/Library/pnpm:" + h.home + "/Library/pnpm/bin:/usr/bin:/bin"}}));
  Tools noNode = h.tools;
  noNode.node.reset();
  // Without node, PATH starts directly with pnpm's own folder.
  EXPECT_TRUE(
      h.adapter.pnpmCommand(noNode, {})->environment["PATH"].starts_with("/opt/homebrew/bin:"));
  // With no pnpm, there is no command at all.
  EXPECT_FALSE(h.adapter.pnpmCommand(Tools(), {}));

  // The time-out passed in, 120, is kept. PATH lists composer's folder and then php's folder, both
  // /opt/homebrew/bin here, so it appears twice. COMPOSER_NO_INTERACTION is always set.
  const auto composer = h.adapter.composerCommand(h.tools, {"global", "outdated"}, 120);
  ASSERT_TRUE(composer);
  EXPECT_EQ(composer->timeout, 120);
  EXPECT_EQ(composer->environment,
            (Environment{{"PATH", "/opt/homebrew/bin:/opt/homebrew/bin:/usr/bin:/bin"},
                         {"COMPOSER_NO_INTERACTION", "1"}}));
}

// ---- Validation ------------------------------------------------------------------------------

TEST(LanguagePackageValidation, PatternsByKind) {
  struct Case {
    std::string name;
    std::optional<std::string> version;
    Kind kind;
    bool valid;
  };
  // Worked bounds: n151 is 151 characters and is accepted for cargo, while n151 plus "c" makes 152
  // and is refused. For versions, "1" followed by 40 letters (41 characters) passes and one more
  // letter fails. The version must start with a digit, so "v1.0" is refused here. planInstall
  // strips a leading v before validating.
  const std::string n151 = "a" + std::string(150, 'b');
  // The rules differ by kind. "a..b" fails for pipx but passes for bunGlobal, an uppercase name
  // fails for pnpm, and Go names must be full package paths: "gopls" and "example/tool" are
  // refused while golang.org/x/tools/gopls passes.
  for (const auto& c : std::vector<Case>{
           {"rails", "7.1.0", Kind::gem, true},
           {"laravel/installer", "5.0", Kind::composerGlobal, true},
           {n151, std::nullopt, Kind::cargo, true},
           {n151 + "c", std::nullopt, Kind::cargo, false},
           {"a..b", std::nullopt, Kind::pipx, false},
           {"a//b", std::nullopt, Kind::composerGlobal, false},
           {"black", "v1.0", Kind::pipx, false},
           {"black", "1" + std::string(40, 'a'), Kind::pipx, true},
           {"black", "1" + std::string(41, 'a'), Kind::pipx, false},
           {"@types/node", "20.1.0", Kind::pnpmGlobal, true},
           {"TypeScript", std::nullopt, Kind::pnpmGlobal, false},
           {"a..b", std::nullopt, Kind::bunGlobal, true},
           {"golang.org/x/tools/gopls", "0.16.0", Kind::goBinary, true},
           {"gopls", std::nullopt, Kind::goBinary, false},
           {"example/tool", std::nullopt, Kind::goBinary, false},
           // What must never reach a command line.
           {"-rf", std::nullopt, Kind::gem, false},
           {"--global", std::nullopt, Kind::pnpmGlobal, false},
           {"-e", std::nullopt, Kind::goBinary, false},
           {"my gem", std::nullopt, Kind::gem, false},
           {"../../etc", std::nullopt, Kind::cargo, false},
           {"ripgrep/../x", std::nullopt, Kind::cargo, false},
           {"rails\n", std::nullopt, Kind::gem, false},
           {"rails\nrm", std::nullopt, Kind::gem, false},
           {"rails;rm", std::nullopt, Kind::gem, false},
           {"$(id)", std::nullopt, Kind::bunGlobal, false},
           {"rails", "1.0\n", Kind::gem, false},
           {"rails", "https://evil.example/x.gem", Kind::gem, false},
           {"typescript", "git+https://host/repo.git", Kind::pnpmGlobal, false},
           {"typescript", "github:user/repo", Kind::bunGlobal, false},
           {"typescript", "file:../x", Kind::pnpmGlobal, false},
           {"black", "1.0 ; rm", Kind::pipx, false},
           {"black", "-1", Kind::pipx, false},
       }) {
    // PrintToString escapes control characters, so cases with a newline in the name stay readable
    // in the failure trace.
    SCOPED_TRACE(::testing::PrintToString(c.name) + " " + c.version.value_or("-"));
    EXPECT_EQ(LanguagePackageAdapter::isValid(c.name, c.version, c.kind), c.valid);
  }
}

TEST(LanguagePackageValidation, BadInputNeverRunsAnythingAndSaysWhatToFix) {
  Home h;
  struct Case {
    Kind kind;
    std::string name;
    std::optional<std::string> version;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{
           {Kind::gem, "-rf", std::nullopt,
            "\u201c-rf\u201d is not a valid package name or version."},
           {Kind::pnpmGlobal, "--prefix=/", std::nullopt,
            "\u201c--prefix=/\u201d is not a valid package name or version."},
           {Kind::cargo, "../x", std::nullopt,
            "\u201c../x\u201d is not a valid package name or version."},
           {Kind::pipx, "black", "1.0 ; id",
            "\u201cblack 1.0 ; id\u201d is not a valid package name or version."},
           {Kind::bunGlobal, "left-pad", "git+ssh://host/x",
            "\u201cleft-pad git+ssh://host/x\u201d is not a valid package name or version."},
           {Kind::goBinary, "gopls", std::nullopt,
            "Enter the full package path, for example golang.org/x/tools/gopls."},
       }) {
    SCOPED_TRACE(c.name);
    // The prefix does not need to exist: validation happens before the adapter looks for any tool
    // or folder.
    LanguagePackageAdapter::Target target{c.kind, h.home + "/x", "label", "hint"};
    auto plan = h.adapter.planInstall(target, c.name, c.version, h.tools);
    ASSERT_FALSE(plan);
    // Refused input is quoted back with its version joined by a space. The Go case instead gets a
    // hint to enter the full path.
    EXPECT_EQ(plan.error().message, c.message);
  }
  // Arguments are kind, prefix, name, new version, installed version and tools. Update messages
  // say "package reference", while removal says "package name".
  auto update = h.adapter.planUpdate(Kind::gem, h.ruby, "rails\n", "7.2.0", "7.1.0", h.tools);
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error().message, "\u201crails\n 7.2.0\u201d is not a valid package reference.");
  auto remove = h.adapter.planRemove(package(Kind::gem, "-x", "1", h.ruby), h.tools);
  ASSERT_FALSE(remove);
  EXPECT_EQ(remove.error().message, "\u201c-x\u201d is not a valid package name.");
  // Shows that every refusal above happened before any command ran or any request was made.
  EXPECT_TRUE(h.runner->commands().empty());
  EXPECT_TRUE(h.http->requests().empty());
}

// ---- Parsers ---------------------------------------------------------------------------------

TEST(LanguagePackageParsers, GemOutdated) {
  // Lines take the form "name (installed < newest)". Surrounding spaces are allowed, and several
  // installed versions separated by commas are accepted. Unreadable lines are skipped, and a
  // repeated name keeps the later line, which is why rails ends up with 7.2.2.
  EXPECT_EQ(LanguagePackageAdapter::parseGemOutdated("rails (7.1.0 < 7.2.1)\n"
                                                     "  bundler (2.4.0 < 2.5.3)  \n"
                                                     "rake (13.0.1, 13.0.6 < 13.2.0)\n"
                                                     "garbage line\n"
                                                     "rails (7.1.0 < 7.2.2)\n"),
            (Names{{"rails", "7.2.2"}, {"bundler", "2.5.3"}}));
}

TEST(LanguagePackageParsers, ComposerOutdatedWithWarningsBranchesAndEmptyLists) {
  std::map<std::string, std::string> branches;
  // The leading "Changed current directory" line is not JSON and is skipped. The leading v of
  // "v5.2.0" is dropped, an entry whose latest equals its version is left out, a dev- latest goes
  // to branches, and an entry with no version is still reported.
  const auto parsed = LanguagePackageAdapter::parseComposerOutdated(
      "Changed current directory to /home/u/.composer\n"
      R"({"installed":[{"name":"laravel/installer","version":"v5.1.0","latest":"v5.2.0"},)"
      R"({"name":"a/same","version":"1.0.0","latest":"1.0.0"},)"
      R"({"name":"a/branch","version":"dev-main 1234567","latest":"dev-main 89abcde"},)"
      R"({"name":"a/noversion","latest":"2.0"}]})",
      &branches);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, (Names{{"laravel/installer", "5.2.0"}, {"a/noversion", "2.0"}}));
  EXPECT_EQ(branches, (Names{{"a/branch", "dev-main 89abcde"}}));
  // One package listed on a branch and on a release ends in one place: the later entry wins,
  // as it does for any repeated name. "2.x-dev" is a branch too, for all its digit.
  branches.clear();
  // For a/b the release entry comes last and lands in the result. For c/d the branch entry comes
  // last and moves it to branches, even though "2.x-dev" starts with a digit.
  EXPECT_EQ(LanguagePackageAdapter::parseComposerOutdated(
                R"({"installed":[{"name":"a/b","version":"1.0.0","latest":"dev-main 89abcde"},)"
                R"({"name":"a/b","version":"1.0.0","latest":"1.2.0"},)"
                R"({"name":"c/d","version":"1.0.0","latest":"1.1.0"},)"
                R"({"name":"c/d","version":"1.0.0","latest":"2.x-dev"}]})",
                &branches),
            (Names{{"a/b", "1.2.0"}}));
  EXPECT_EQ(branches, (Names{{"c/d", "2.x-dev"}}));
  // An empty list, or an "installed" value that is not a list, parses to an empty result. Output
  // with no JSON at all, or JSON that cannot be parsed, fails.
  EXPECT_EQ(LanguagePackageAdapter::parseComposerOutdated(" []\n"), Names{});
  EXPECT_EQ(LanguagePackageAdapter::parseComposerOutdated(R"({"installed":"no"})"), Names{});
  EXPECT_FALSE(
      LanguagePackageAdapter::parseComposerOutdated("Composer could not find a composer.json"));
  EXPECT_FALSE(LanguagePackageAdapter::parseComposerOutdated("} nothing {"));
}

TEST(LanguagePackageParsers, RustupCheck) {
  // A line counts as checked only when it reads "name - status : …". Both "Update available" and
  // "Up to date" lines qualify. The beta line, whose new version is garbage, and the "a - b - c"
  // line are left out of checked.
  const auto check = LanguagePackageAdapter::parseRustupCheck(
      "stable-aarch64-apple-darwin - Update available : 1.79.0 (129f3b996 2024-06-10) -> 1.80.1 "
      "(3f5fd8dd4 2024-08-06)\n"
      "nightly-aarch64-apple-darwin - Up to date : 1.82.0-nightly\n"
      "beta-aarch64-apple-darwin - Update available : 1.81.0 -> garbage\n"
      "rustup - Up to date : 1.27.1\n"
      "a - b - c\n");
  EXPECT_EQ(check.checked, (std::set<std::string>{"stable-aarch64-apple-darwin",
                                                  "nightly-aarch64-apple-darwin", "rustup"}));
  // The newer version is the token after "->", without the parenthesised details.
  EXPECT_EQ(check.newer, (Names{{"stable-aarch64-apple-darwin", "1.80.1"}}));
}

TEST(LanguagePackageParsers, GoVersionsAndModuleEscaping) {
  struct Case {
    std::string installed, found;
    std::optional<bool> newer;
  };
  // goIsNewer returns nothing when a version cannot be read, as with "(devel)". Pseudo-versions
  // compare by their timestamp. v1.2.4-0.<time> sorts before the v1.2.4 release but after v1.2.3.
  for (const auto& c : std::vector<Case>{
           {"v1.2.0", "v1.3.0", true},
           {"v1.3.0", "v1.3.0", false},
           {"v0.0.0-20240101120000-abcdefabcdef", "v0.0.0-20240301090000-0123456789ab", true},
           {"v0.0.0-20240301090000-0123456789ab", "v0.0.0-20240101120000-abcdefabcdef", false},
           {"v1.2.4-0.20240101120000-abcdefabcdef", "v1.2.4", true},
           {"v1.2.4", "v1.2.4-0.20240101120000-abcdefabcdef", false},
           {"v1.2.3", "v1.2.4-0.20240101120000-abcdefabcdef", true},
           {"(devel)", "v1.0.0", std::nullopt},
       }) {
    SCOPED_TRACE(c.installed + " vs " + c.found);
    EXPECT_EQ(LanguagePackageAdapter::goIsNewer(c.installed, c.found), c.newer);
  }
  // Module paths are case-encoded as the Go module proxy expects: each capital becomes "!"
  // followed by the lower-case letter.
  EXPECT_EQ(LanguagePackageAdapter::escapeGoModule("github.com/BurntSushi/toml"),
            "github.com/!burnt!sushi/toml");
}

// ---- Lookups through the managers' own commands -----------------------------------------------

TEST(LanguagePackageLookup, GemComposerAndRustupCommands) {
  Home h;
  // FakeRunner matches the full command line. The gem used is the one inside the given Ruby
  // prefix.
  h.runner->on(h.ruby + "/bin/gem outdated", FakeRunner::ok("rails (7.1.0 < 7.2.1)\n"));
  auto gem = h.adapter.newer(Kind::gem, h.ruby, {}, h.tools);
  ASSERT_TRUE(gem);
  EXPECT_EQ(gem->newer, (Names{{"rails", "7.2.1"}}));
  EXPECT_EQ(gem->source, "Compared with the outdated listing of this Ruby's own gem command.");
  // Lookups through a manager's own command get a time-out of 120 and the same output cap that
  // plans use.
  EXPECT_EQ(h.runner->commands().back().timeout, 120);
  EXPECT_EQ(h.runner->commands().back().maxOutputBytes, 256'000);

  // A newer "version" that is no gem version is not offered; the row says why.
  h.runner->on(h.ruby + "/bin/gem outdated",
               FakeRunner::ok("rails (7.0 < x)\nrake (13.0.1 < 13.2.0.pre1)\n"));
  gem = h.adapter.newer(Kind::gem, h.ruby,
                        {package(Kind::gem, "rails", "7.0"), package(Kind::gem, "rake", "13.0.1")},
                        h.tools);
  ASSERT_TRUE(gem);
  // A pre-release such as 13.2.0.pre1 counts as a gem version and is offered. "x" is not, so rails
  // goes to notCompared with the reason.
  EXPECT_EQ(gem->newer, (Names{{"rake", "13.2.0.pre1"}}));
  EXPECT_EQ(gem->notCompared,
            (Names{{"rails",
                    "gem's outdated listing gives \u201cx\u201d as the newest version of rails, "
                    "which is not a release of a gem, so it was not compared."}}));

  // A prefix with no bin/gem fails before anything runs. The message shows the prefix relative to
  // home.
  auto noGem = h.adapter.newer(Kind::gem, h.home + "/.rbenv/versions/9.9", {}, h.tools);
  EXPECT_EQ(noGem.error().message, "No gem command in ~/.rbenv/versions/9.9/bin.");
  h.runner->on(h.ruby + "/bin/gem outdated", FakeRunner::exit(1, "", "ERROR: no network\n"));
  // A non-zero exit is reported with its exit code and its first stderr line.
  EXPECT_EQ(h.adapter.newer(Kind::gem, h.ruby, {}, h.tools).error().message,
            "gem could not reach rubygems.org: Exited with code 1: ERROR: no network");

  const std::string composer =
      "/opt/homebrew/bin/composer global outdated --direct --format=json --no-interaction";
  h.runner->on(
      composer,
      FakeRunner::ok(R"({"installed":[{"name":"a/b","version":"1.0","latest":"1.1"},)"
                     R"({"name":"c/d","version":"dev-main 1","latest":"dev-main 89abcde"}]})"));
  // c/d's newest is a branch and e/f is installed from dev-master and absent from the listing.
  // Those two are the notCompared entries, while a/b is compared normally.
  auto composed = h.adapter.newer(Kind::composerGlobal, h.home + "/.composer",
                                  {package(Kind::composerGlobal, "a/b", "1.0"),
                                   package(Kind::composerGlobal, "c/d", "dev-main 1"),
                                   package(Kind::composerGlobal, "e/f", "dev-master")},
                                  h.tools);
  ASSERT_TRUE(composed);
  EXPECT_EQ(composed->newer, (Names{{"a/b", "1.1"}}));
  EXPECT_EQ(composed->notCompared.size(), 2u);
  EXPECT_TRUE(composed->notCompared["c/d"].find("dev-main 89abcde") != std::string::npos);
  EXPECT_EQ(composed->source, "Compared with Composer's own outdated listing.");
  h.runner->on(composer, FakeRunner::ok("PHP Warning: nothing useful"));
  // Output that is not JSON fails the lookup in the same way a non-zero exit does.
  EXPECT_TRUE(h.adapter.newer(Kind::composerGlobal, "", {}, h.tools)
                  .error()
                  .message.starts_with("Composer could not be queried: "));
  h.runner->on(composer, FakeRunner::exit(2));
  EXPECT_EQ(h.adapter.newer(Kind::composerGlobal, "", {}, h.tools).error().message,
            "Composer could not be queried: Exited with code 2");
  // Without composer and php nothing is run, and the message says why.
  EXPECT_EQ(h.adapter.newer(Kind::composerGlobal, "", {}, Tools()).error().message,
            "Composer or PHP was not found, so Composer's global packages cannot be checked.");

  // rustup is taken from ~/.cargo/bin, not from Tools.
  const std::string rustup = h.home + "/.cargo/bin/rustup check";
  const auto stable = package(Kind::rustToolchain, "stable-aarch64-apple-darwin", "1.79.0");
  const std::string line =
      "stable-aarch64-apple-darwin - Update available : 1.79.0 (x) -> 1.80.1 (y)\n";
  h.runner->on(rustup, FakeRunner::ok(line));
  auto rust = h.adapter.newer(Kind::rustToolchain, "", {stable}, h.tools);
  ASSERT_TRUE(rust);
  EXPECT_EQ(rust->newer, (Names{{"stable-aarch64-apple-darwin", "1.80.1"}}));
  // A check that failed half-way is a failed lookup, whatever it printed before.
  h.runner->on(rustup, FakeRunner::exit(1, line, "error: could not download"));
  EXPECT_EQ(h.adapter.newer(Kind::rustToolchain, "", {stable}, h.tools).error().message,
            "rustup could not check for updates: Exited with code 1: error: could not download");
  // An empty report counts as a failure when a toolchain was asked about, because every requested
  // toolchain has to appear among the checked lines.
  h.runner->on(rustup, FakeRunner::ok(""));
  EXPECT_EQ(h.adapter.newer(Kind::rustToolchain, "", {stable}, h.tools).error().message,
            "rustup did not report every toolchain.");
  EXPECT_EQ(h.adapter.newer(Kind::formula, "", {}, h.tools).error().message,
            "Not handled by this adapter.");
  // Gem, Composer and rustup lookups go only through commands and never use the HTTP fetcher.
  EXPECT_TRUE(h.http->requests().empty());
}

// ---- Registry lookups against a loopback server ----------------------------------------------

struct Registry {
  // Declared before h, so the server is destroyed after the adapter and its fetcher.
  LoopbackHttpServer server;
  Home h;
  // The handler runs on the server's threads while tests change answers, so every access goes
  // through the mutex.
  std::map<std::string, Response> answers;  // by request target
  std::mutex mutex;

  Registry() {
    server.setHandler([this](const LoopbackHttpServer::Request& request) {
      std::lock_guard lock(mutex);
      auto found = answers.find(request.target);
      // Unknown targets get a 404 with an empty JSON object, which the lookup treats as a failed
      // answer for that package.
      return found == answers.end() ? Response{.status = 404, .body = "{}"} : found->second;
    });
    // Swaps the FakeHttp for a real CurlFetcher so requests actually cross the loopback socket.
    h.adapter.http = std::make_shared<CurlFetcher>(1u << 20);
    const std::string base = server.url("");
    // The first four entries share the server's base URL, so every HTTP lookup these tests make is
    // served by the handler above.
    h.adapter.registries = {base, base, base, base, "gems.example"};
    h.adapter.registryTimeout = 2;
  }
  void answer(const std::string& target, std::string body, int status = 200) {
    std::lock_guard lock(mutex);
    answers[target] = Response{.status = status, .body = std::move(body)};
  }
  // Sorted because lookups run concurrently and requests reach the server in no fixed order.
  std::vector<std::string> targets() {
    std::vector<std::string> out;
    for (const auto& request : server.requests()) out.push_back(request.target);
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST(LanguagePackageRegistry, EachRegistryShapeAndPath) {
  Registry r;
  // pipx and uv both read info.version from /pypi/<name>/json.
  r.answer("/pypi/black/json", R"({"info":{"version":"24.8.0"}})");
  // Cargo prefers max_stable_version and falls back to max_version when the stable one is null.
  // That gives ripgrep 14.1.1 and bat 0.24.0, not 0.25.0-pre.
  r.answer("/api/v1/crates/ripgrep",
           R"({"crate":{"max_stable_version":null,"max_version":"14.1.1"}})");
  r.answer("/api/v1/crates/bat",
           R"({"crate":{"max_stable_version":"0.24.0","max_version":"0.25.0-pre"}})");
  // The npm answer's leading v is dropped, so 5.6.3 is reported.
  r.answer("/typescript/latest", R"({"version":"v5.6.3"})");
  // tomlv is looked up by its escaped module path and not by its package path. The reported
  // version drops the v, giving 1.4.0.
  r.answer("/github.com/!burnt!sushi/toml/@latest", R"({"Version":"v1.4.0"})");
  r.answer("/golang.org/x/tools/gopls/@latest", R"({"Version":"v0.16.2"})");
  struct Case {
    Kind kind;
    std::vector<ManagedPackage> packages;
    Names newer;
    std::string source;
  };
  for (const auto& c : std::vector<Case>{
           {Kind::pipx,
            {package(Kind::pipx, "black", "24.1.0")},
            {{"black", "24.8.0"}},
            "Compared with the Python package index."},
           {Kind::uvTool, {package(Kind::uvTool, "black", "24.8.0")}, {}, ""},
           {Kind::cargo,
            {package(Kind::cargo, "ripgrep", "14.0.0"), package(Kind::cargo, "bat", "0.23.0")},
            {{"ripgrep", "14.1.1"}, {"bat", "0.24.0"}},
            "Compared with the Rust crate registry."},
           {Kind::pnpmGlobal,
            {package(Kind::pnpmGlobal, "typescript", "5.4.0")},
            {{"typescript", "5.6.3"}},
            "Compared with the npm registry."},
           {Kind::bunGlobal, {package(Kind::bunGlobal, "typescript", "5.6.3")}, {}, ""},
           {Kind::goBinary,
            {package(Kind::goBinary, "github.com/BurntSushi/toml/cmd/tomlv", "v1.3.0", "",
                     "github.com/BurntSushi/toml"),
             package(Kind::goBinary, "golang.org/x/tools/gopls", "v0.16.2")},
            {{"github.com/BurntSushi/toml/cmd/tomlv", "1.4.0"}},
            "Compared with the Go module proxy."},
           {Kind::pipx, {}, {}, ""},
       }) {
    SCOPED_TRACE(toString(c.kind));
    auto lookup = r.h.adapter.newer(c.kind, "", c.packages, Tools());
    ASSERT_TRUE(lookup) << lookup.error().message;
    EXPECT_EQ(lookup->newer, c.newer);
    EXPECT_TRUE(lookup->notCompared.empty());
    if (!c.source.empty()) {
      EXPECT_EQ(lookup->source, c.source);
    }
  }
  // Each request carries exactly one User-Agent value.
  for (const auto& request : r.server.requests()) {
    EXPECT_EQ(request.header("User-Agent"), std::vector<std::string>{"Benchloft"});
  }
}

TEST(LanguagePackageRegistry, SkippedPackagesAreReportedAsNotCompared) {
  Registry r;
  r.answer("/typescript/latest", R"({"version":"5.6.3"})");
  r.answer("/left-pad/latest", R"({"version":"1.3.0"})");
  // The scoped name is never requested. left-pad is still requested even though its installed
  // version cannot be compared, as targets() shows.
  auto lookup = r.h.adapter.newer(Kind::pnpmGlobal, "",
                                  {package(Kind::pnpmGlobal, "@angular/cli", "18.0.0"),
                                   package(Kind::pnpmGlobal, "typescript", "5.6.3"),
                                   package(Kind::pnpmGlobal, "left-pad", "unknown")},
                                  Tools());
  ASSERT_TRUE(lookup) << lookup.error().message;
  EXPECT_TRUE(lookup->newer.empty());
  ASSERT_EQ(lookup->notCompared.size(), 2u);
  EXPECT_EQ(lookup->notCompared["@angular/cli"],
            "Scoped packages such as @angular/cli are not looked up in the registry, so whether a "
            "newer version exists is unknown.");
  EXPECT_EQ(lookup->notCompared["left-pad"],
            "The installed version \u201cunknown\u201d of left-pad does not read as a version, so "
            "it was not compared with 1.3.0.");
  EXPECT_EQ(r.targets(), (std::vector<std::string>{"/left-pad/latest", "/typescript/latest"}));
}

TEST(LanguagePackageRegistry, EveryBadAnswerFailsTheWholeLookupNamingThePackage) {
  struct Case {
    std::string description;
    Response response;
  };
  // The padding alone is 2u << 20, that is 2,097,152 bytes.
  const std::string huge =
      R"({"info":{"version":"1.0.0","pad":")" + std::string(2u << 20, 'x') + "\"}}";
  for (const auto& c : std::vector<Case>{
           {"404", Response{.status = 404, .body = R"({"message":"Not Found"})"}},
           {"malformed JSON", Response{.body = R"({"info":{"version":)"}},
           {"a list", Response{.body = R"(["1.0"])"}},
           {"no version", Response{.body = R"({"info":{}})"}},
           {"a version that is no text", Response{.body = R"({"info":{"version":2}})"}},
           {"invalid UTF-8", Response{.body = "{\"info\":{\"version\":\"1.0\xff\xfe\"}}"}},
           {"oversized", Response{.body = huge}},
           {"slow past the time-out",
            Response{.body = R"({"info":{"version":"9.0"}})", .delay = std::chrono::seconds(4)}},
           {"hang-up", Response::hangUp()},
       }) {
    SCOPED_TRACE(c.description);
    // A fresh Registry per case, so answers and logged requests do not carry over.
    Registry r;
    r.h.adapter.registryTimeout = 0.5;
    r.answer("/pypi/aaa/json", R"({"info":{"version":"2.0.0"}})");
    r.answer("/pypi/ccc/json", R"({"info":{"version":"2.0.0"}})");
    {
      std::lock_guard lock(r.mutex);
      // Set directly under the lock because answer() takes only a body and status, while these
      // cases also need delays and hang-ups.
      r.answers["/pypi/bbb/json"] = c.response;
    }
    auto lookup =
        r.h.adapter.newer(Kind::pipx, "",
                          {package(Kind::pipx, "aaa", "1.0.0"), package(Kind::pipx, "bbb", "1.0.0"),
                           package(Kind::pipx, "ccc", "1.0.0")},
                          Tools());
    ASSERT_FALSE(lookup);
    // One bad answer among three fails the whole lookup, naming the server's host and the package
    // bbb.
    EXPECT_EQ(lookup.error().message, "127.0.0.1 did not answer for bbb.");
  }
}

// A registry's "latest" that is no release of its ecosystem is never offered: the package is
// not compared, with the reason, and the others are compared as usual.
TEST(LanguagePackageRegistry, AnswersThatAreNoReleaseAreNotCompared) {
  struct Case {
    Kind kind;
    std::string name, installed, target, body;
    std::optional<std::string> newer;  // nothing: not compared
  };
  // "..735" and "latest" are not releases. Python pre- and post-releases such as 25.1b2 and
  // 1.0.post1 are. A two-part crate version such as 0.24 is refused while 0.24.0-rc.1 passes.
  // "5.6.x" is refused for npm. Go needs a leading v and a readable number, so "v:09.1" and
  // "0.17.0" are refused while "v0.17.0" is accepted and reported as 0.17.0.
  const std::vector<Case> cases = {
      {Kind::pipx, "black", "24.1.0", "/pypi/black/json", R"({"info":{"version":"..735"}})", {}},
      {Kind::pipx, "black", "24.1.0", "/pypi/black/json", R"({"info":{"version":"latest"}})", {}},
      {Kind::pipx, "black", "24.1.0", "/pypi/black/json", R"({"info":{"version":"25.1b2"}})",
       "25.1b2"},
      {Kind::uvTool, "ruff", "0.5.0", "/pypi/ruff/json", R"({"info":{"version":"1.0.post1"}})",
       "1.0.post1"},
      {Kind::cargo,
       "bat",
       "0.23.0",
       "/api/v1/crates/bat",
       R"({"crate":{"max_version":"0.24"}})",
       {}},
      {Kind::cargo, "bat", "0.23.0", "/api/v1/crates/bat",
       R"({"crate":{"max_version":"0.24.0-rc.1"}})", "0.24.0-rc.1"},
      {Kind::pnpmGlobal, "typescript", "5.4.0", "/typescript/latest", R"({"version":"5.6.x"})", {}},
      {Kind::goBinary,
       "golang.org/x/tools/gopls",
       "v0.16.0",
       "/golang.org/x/tools/gopls/@latest",
       R"({"Version":"v:09.1"})",
       {}},
      {Kind::goBinary,
       "golang.org/x/tools/gopls",
       "v0.16.0",
       "/golang.org/x/tools/gopls/@latest",
       R"({"Version":"0.17.0"})",
       {}},
      {Kind::goBinary, "golang.org/x/tools/gopls", "v0.16.0", "/golang.org/x/tools/gopls/@latest",
       R"({"Version":"v0.17.0"})", "0.17.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toString(c.kind) + " " + c.body);
    Registry r;
    r.answer(c.target, c.body);
    auto lookup = r.h.adapter.newer(c.kind, "", {package(c.kind, c.name, c.installed)}, Tools());
    ASSERT_TRUE(lookup) << lookup.error().message;
    if (c.newer) {
      EXPECT_EQ(lookup->newer, (Names{{c.name, *c.newer}}));
      EXPECT_TRUE(lookup->notCompared.empty());
    } else {
      EXPECT_TRUE(lookup->newer.empty());
      ASSERT_EQ(lookup->notCompared.size(), 1u);
      EXPECT_NE(lookup->notCompared[c.name].find("which is not a release"), std::string::npos)
          << lookup->notCompared[c.name];
    }
  }
  // Checks the full reason once; the loop above only looks for its key phrase.
  Registry r;
  r.answer("/pypi/black/json", R"({"info":{"version":"..735"}})");
  EXPECT_EQ(r.h.adapter.newer(Kind::pipx, "", {package(Kind::pipx, "black", "24.1.0")}, Tools())
                ->notCompared["black"],
            "The Python package index gives \u201c..735\u201d as the newest version of black, "
            "which is not a release of a Python package, so it was not compared.");
}

TEST(LanguagePackageRegistry, ConcurrentLookupsKeepThePackageOrderAndReportTheFirstFailure) {
  Registry r;
  std::vector<ManagedPackage> packages;
  // Package i answers "1.i.0" after 40 − i milliseconds, so pkg39 answers first and pkg0 last.
  for (int i = 0; i < 40; ++i) {
    const std::string name = "pkg" + std::to_string(i);
    packages.push_back(package(Kind::cargo, name, "1.0.0"));
    // Later packages answer sooner, so answers arrive out of order.
    std::lock_guard lock(r.mutex);
    r.answers["/api/v1/crates/" + name] =
        Response{.body = R"({"crate":{"max_stable_version":"1.)" + std::to_string(i) + R"(.0"}})",
                 .delay = std::chrono::milliseconds(40 - i)};
  }
  auto lookup = r.h.adapter.newer(Kind::cargo, "", packages, Tools());
  ASSERT_TRUE(lookup) << lookup.error().message;
  // pkg0 answers 1.0.0, which equals its installed version, so 39 of the 40 packages are newer.
  EXPECT_EQ(lookup->newer.size(), 39u);  // pkg0 answers 1.0.0: nothing newer
  EXPECT_EQ(lookup->newer["pkg39"], "1.39.0");

  {
    std::lock_guard lock(r.mutex);
    r.answers["/api/v1/crates/pkg30"] = Response{.status = 500};
    // pkg30 fails at once, while pkg10 fails 80 ms later. The error names pkg10, so the failure
    // reported is the first one in package order, not the first one in time.
    r.answers["/api/v1/crates/pkg10"] =
        Response{.status = 404, .delay = std::chrono::milliseconds(80)};
  }
  EXPECT_EQ(r.h.adapter.newer(Kind::cargo, "", packages, Tools()).error().message,
            "127.0.0.1 did not answer for pkg10.");
}

TEST(LanguagePackageRegistry, UnreachableRegistrySaysTheRegistryOrItsHost) {
  Home h;
  // closedPort() gives a port with no listener, so the connection is refused. The message names
  // the host taken from the URL.
  h.adapter.registries.pythonIndex =
      "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::closedPort());
  h.adapter.http = std::make_shared<CurlFetcher>();
  EXPECT_EQ(h.adapter.newer(Kind::pipx, "", {package(Kind::pipx, "black", "1.0")}, Tools())
                .error()
                .message,
            "127.0.0.1 did not answer for black.");
  // A URL with no scheme yields no host to name, so the message falls back to "The registry".
  h.adapter.registries.pythonIndex = "no-scheme";
  EXPECT_EQ(h.adapter.newer(Kind::pipx, "", {package(Kind::pipx, "black", "1.0")}, Tools())
                .error()
                .message,
            "The registry did not answer for black.");
}

// Once against the real npm registry, as pnpm and Bun lookups run in use.
TEST(LanguagePackageRegistry, RealNpmRegistryForPnpmAndBun) {
  Home h;
  h.adapter.http = std::make_shared<CurlFetcher>();
  h.adapter.registryTimeout = 10;
  for (Kind kind : {Kind::pnpmGlobal, Kind::bunGlobal}) {
    auto lookup = h.adapter.newer(kind, "", {package(kind, "left-pad", "1.0.0")}, Tools());
    // Skipped rather than failed when the network or registry is unavailable.
    if (!lookup) GTEST_SKIP() << "The npm registry did not answer: " << lookup.error().message;
    EXPECT_EQ(lookup->newer["left-pad"], "1.3.0");
  }
}

// ---- Plans -----------------------------------------------------------------------------------

const Command& onlyCommand(const OperationPlan& plan) {
  EXPECT_EQ(plan.steps.size(), 1u);
  return plan.steps.front().asCommand()->command;
}

TEST(LanguagePackagePlans, UpdateCommandsAndTextsByKind) {
  Home h;
  struct Case {
    Kind kind;
    std::string prefix, name, version, installed;
    std::string executable;
    std::vector<std::string> arguments;
    double timeout;
    std::string scope;
  };
  // Per kind: gem pins with -v and --no-document, Composer requires "name:^version", pipx and uv
  // upgrade without a version, cargo passes --version, rustup updates the toolchain, Go prefixes v
  // to the version after @, and pnpm and Bun add name@version. Timeouts range from 900 to 3600.
  for (const auto& c : std::vector<Case>{
           {Kind::gem,
            h.ruby,
            "rails",
            "7.2.0",
            "7.1.0",
            h.ruby + "/bin/gem",
            {"install", "rails", "-v", "7.2.0", "--no-document"},
            1800,
            "Gems of the Ruby at ~/.rbenv/versions/3.3.0"},
           {Kind::composerGlobal,
            h.home + "/.composer",
            "laravel/installer",
            "5.2.0",
            "5.1.0",
            "/opt/homebrew/bin/composer",
            {"global", "require", "laravel/installer:^5.2.0", "--no-interaction"},
            900,
            "Composer's global packages in ~/.composer"},
           {Kind::pipx,
            "",
            "black",
            "24.8.0",
            "24.1.0",
            "/opt/homebrew/bin/pipx",
            {"upgrade", "black"},
            900,
            "pipx applications"},
           {Kind::uvTool,
            "",
            "ruff",
            "0.5.1",
            "0.5.0",
            "/opt/homebrew/bin/uv",
            {"tool", "upgrade", "ruff"},
            900,
            "uv tools"},
           {Kind::cargo,
            h.home + "/.cargo",
            "ripgrep",
            "14.1.1",
            "14.0.0",
            h.home + "/.cargo/bin/cargo",
            {"install", "ripgrep", "--version", "14.1.1"},
            3600,
            "Crates installed with cargo install"},
           {Kind::rustToolchain,
            h.home + "/.rustup",
            "stable-aarch64-apple-darwin",
            "1.80.1",
            "1.79.0",
            h.home + "/.cargo/bin/rustup",
            {"update", "stable-aarch64-apple-darwin"},
            1800,
            "Rust toolchains in ~/.rustup"},
           {Kind::goBinary,
            h.home + "/go/bin",
            "golang.org/x/tools/gopls",
            "0.16.2",
            "v0.16.1",
            "/opt/homebrew/bin/go",
            {"install", "golang.org/x/tools/gopls@v0.16.2"},
            1800,
            "Programs in ~/go/bin"},
           {Kind::pnpmGlobal,
            h.home + "/Library/pnpm",
            "typescript",
            "5.6.3",
            "5.4.0",
            "/opt/homebrew/bin/pnpm",
            {"add", "-g", "typescript@5.6.3"},
            900,
            "pnpm global packages"},
           {Kind::bunGlobal,
            h.home + "/.bun",
            "typescript",
            "5.6.3",
            "5.4.0",
            h.home + "/.bun/bin/bun",
            {"add", "-g", "typescript@5.6.3"},
            900,
            "Bun global packages"},
       }) {
    SCOPED_TRACE(toString(c.kind));
    auto plan = h.adapter.planUpdate(c.kind, c.prefix, c.name, c.version, c.installed, h.tools);
    ASSERT_TRUE(plan) << plan.error().message;
    const Command& command = onlyCommand(*plan);
    EXPECT_EQ(command.executable, c.executable);
    EXPECT_EQ(command.arguments, c.arguments);
    EXPECT_EQ(command.timeout, c.timeout);
    EXPECT_EQ(command.maxOutputBytes, 256'000);
    EXPECT_EQ(plan->kind, OperationPlan::Kind::upgrade);
    EXPECT_EQ(plan->title, "Update " + c.name + " to " + c.version);
    EXPECT_EQ(plan->managerName, managerName(c.kind));
    EXPECT_EQ(plan->scope, c.scope);
    // The plan's target is the prefix passed in, even when it is empty.
    EXPECT_EQ(plan->target, c.prefix);
    EXPECT_TRUE(plan->requiresNetwork);
    EXPECT_FALSE(plan->isMajorChange);
    EXPECT_EQ(plan->subject.managerID, "language-packages");
    EXPECT_EQ(plan->subject.expectedVersion, c.version);
    // Every kind records its kind and the Go executable. verify later reads Go programs through
    // that recorded go.
    EXPECT_EQ(plan->subject.extra,
              (std::map<std::string, std::string>{{"kind", toString(c.kind)},
                                                  {"go", "/opt/homebrew/bin/go"}}));
    EXPECT_EQ(plan->createdAt, TimePoint{std::chrono::seconds(1)});
  }
  // Nothing ran while planning but the Go listing of the Go fingerprint.
  for (const auto& command : h.runner->commands())
    EXPECT_EQ(command.executable, "/opt/homebrew/bin/go");
}

TEST(LanguagePackagePlans, UpdateWarningsAndMissingTools) {
  Home h;
  // A cargo update warns about compiling from source, and it also warns about the major change
  // from 0.24.0 to 1.0.0.
  auto major =
      h.adapter.planUpdate(Kind::cargo, h.home + "/.cargo", "bat", "1.0.0", "0.24.0", h.tools);
  ASSERT_TRUE(major);
  EXPECT_EQ(major->warnings,
            (std::vector<std::string>{
                "This compiles from source. It can take several minutes and uses the CPU heavily.",
                "Major version change (0.24.0 \u2192 1.0.0)."}));
  EXPECT_TRUE(major->isMajorChange);
  // A major change is an increase in the first number, as from 1.9.0 to 2.0.0. Below 1.0 the
  // second number counts, so 0.3 to 0.4 is major while 1.2 to 1.3 is not. An installed version
  // that cannot be read, such as "unknown", is never reported as major.
  EXPECT_TRUE(
      h.adapter.planUpdate(Kind::gem, h.ruby, "rails", "2.0.0", "1.9.0", h.tools)->isMajorChange);
  EXPECT_TRUE(
      h.adapter.planUpdate(Kind::gem, h.ruby, "rails", "0.4", "0.3", h.tools)->isMajorChange);
  EXPECT_FALSE(
      h.adapter.planUpdate(Kind::gem, h.ruby, "rails", "1.3", "1.2", h.tools)->isMajorChange);
  EXPECT_FALSE(
      h.adapter.planUpdate(Kind::gem, h.ruby, "rails", "2.0", "unknown", h.tools)->isMajorChange);

  struct Case {
    Kind kind;
    std::string prefix, message;
  };
  TempDir empty;
  Home bare;
  bare.dir.mkdir("home");
  // Home's constructor wrote cargo and rustup scripts. Deleting ~/.cargo makes both missing, and
  // the gem case uses ~/ruby, which has no gem.
  fs::remove_all(bare.home + "/.cargo");
  for (const auto& c : std::vector<Case>{
           {Kind::gem, bare.home + "/ruby", "No gem command in ~/ruby/bin."},
           {Kind::composerGlobal, "", "Composer or PHP was not found on this Mac."},
           {Kind::pipx, "", "pipx was not found on this Mac."},
           {Kind::uvTool, "", "uv was not found on this Mac."},
           {Kind::cargo, "", "No cargo in ~/.cargo/bin."},
           {Kind::rustToolchain, "", "No rustup in ~/.cargo/bin."},
           {Kind::goBinary, "", "Go was not found on this Mac."},
           {Kind::pnpmGlobal, "", "pnpm was not found on this Mac."},
           {Kind::bunGlobal, "", "Bun was not found on this Mac."},
           {Kind::formula, "", "Not handled by this adapter."},
       }) {
    SCOPED_TRACE(toString(c.kind));
    // Go needs a full path to pass validation, so the error tested is the missing-Go one and not a
    // name error.
    const std::string name = c.kind == Kind::goBinary ? "example.com/x/y" : "pkg";
    // An empty Tools makes every tool-based kind report that its manager is missing.
    auto plan = bare.adapter.planUpdate(c.kind, c.prefix, name, "2.0.0", "1.0.0", Tools());
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().message, c.message);
  }
  EXPECT_TRUE(bare.runner->commands().empty());
}

TEST(LanguagePackagePlans, InstallTrimsInputAndFollowsTheTarget) {
  Home h;
  const auto targets = h.adapter.targets(h.tools);
  auto targetOf = [&](Kind kind) {
    return *std::ranges::find_if(targets, [&](const auto& t) { return t.kind == kind; });
  };
  // Whitespace is trimmed from both fields and the leading v is removed, so " v2.220.0 " becomes
  // 2.220.0 in the title, the -v argument and the candidate fingerprint.
  auto gem = h.adapter.planInstall(targetOf(Kind::gem), " \tfastlane ", " v2.220.0 ", h.tools);
  ASSERT_TRUE(gem) << gem.error().message;
  EXPECT_EQ(gem->title, "Install fastlane 2.220.0");
  EXPECT_EQ(onlyCommand(*gem).arguments,
            (std::vector<std::string>{"install", "fastlane", "-v", "2.220.0", "--no-document"}));
  // An install plan's scope is the target's label, not the update scope text.
  EXPECT_EQ(gem->scope, "Ruby gem \u00b7 ~/.rbenv/versions/3.3.0");
  EXPECT_EQ(gem->effects.back(), "Installs exactly version 2.220.0.");
  EXPECT_EQ(gem->warnings,
            (std::vector<std::string>{"This downloads and runs code published under the name "
                                      "\u201cfastlane\u201d. Check the spelling: look-alike names "
                                      "are a common way to distribute malware."}));
  EXPECT_EQ(gem->fingerprint, (Fingerprint{{"installed", "absent"}, {"candidate", "2.220.0"}}));

  // A version of just "v" trims to nothing, so the plan installs the newest version, with no
  // version in the title, the arguments, expectedVersion or the fingerprint.
  auto newest = h.adapter.planInstall(targetOf(Kind::pipx), "httpie", "v", h.tools);
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->title, "Install httpie");
  EXPECT_FALSE(newest->subject.expectedVersion);
  EXPECT_EQ(onlyCommand(*newest).arguments, (std::vector<std::string>{"install", "httpie"}));
  EXPECT_EQ(newest->effects.back(),
            "Installs the newest version the registry offers when the command runs.");
  EXPECT_EQ(newest->fingerprint, (Fingerprint{{"installed", "absent"}}));

  // An empty version -m listing means no Go program is found, so the install is not refused as
  // already present.
  h.runner->onPrefix("/opt/homebrew/bin/go version -m", FakeRunner::ok(""));
  auto go = h.adapter.planInstall(targetOf(Kind::goBinary), "golang.org/x/tools/gopls",
                                  std::nullopt, h.tools);
  ASSERT_TRUE(go);
  // With no version Go installs @latest. An explicit 0.16.2 gets a v prefix after the @.
  EXPECT_EQ(onlyCommand(*go).arguments,
            (std::vector<std::string>{"install", "golang.org/x/tools/gopls@latest"}));
  auto goV = h.adapter.planInstall(targetOf(Kind::goBinary), "golang.org/x/tools/gopls", "0.16.2",
                                   h.tools);
  EXPECT_EQ(onlyCommand(*goV).arguments,
            (std::vector<std::string>{"install", "golang.org/x/tools/gopls@v0.16.2"}));

  // Scoped names are accepted for install even though registry lookups skip them.
  auto pnpm = h.adapter.planInstall(targetOf(Kind::pnpmGlobal), "@biomejs/biome", "1.9.0", h.tools);
  ASSERT_TRUE(pnpm);
  EXPECT_EQ(onlyCommand(*pnpm).arguments,
            (std::vector<std::string>{"add", "-g", "@biomejs/biome@1.9.0"}));

  // typescript comes from the pnpm manifest and rails from the gemspec written by Home, so both
  // are refused with their installed versions.
  auto already =
      h.adapter.planInstall(targetOf(Kind::pnpmGlobal), "typescript", std::nullopt, h.tools);
  ASSERT_FALSE(already);
  EXPECT_EQ(already.error().message,
            "typescript 5.4.0 is already installed here. Look for it in Updates.");
  auto rails = h.adapter.planInstall(targetOf(Kind::gem), "rails", std::nullopt, h.tools);
  EXPECT_EQ(rails.error().message,
            "rails 7.1.0 is already installed here. Look for it in Updates.");

  // With the gem script gone, the install message uses this wording, unlike planUpdate's "No gem
  // command in …".
  fs::remove(h.ruby + "/bin/gem");
  EXPECT_EQ(
      h.adapter.planInstall(targetOf(Kind::gem), "fastlane", std::nullopt, h.tools).error().message,
      "The RubyGems command needed for this was not found on this Mac.");
  // Built by hand because targets() does not list a rustToolchain entry. The expected message is
  // the missing-rustup one.
  LanguagePackageAdapter::Target rust{Kind::rustToolchain, h.home + "/.rustup", "x", "y"};
  EXPECT_EQ(h.adapter.planInstall(rust, "stable", std::nullopt, h.tools).error().message,
            "The rustup command needed for this was not found on this Mac.");
}

TEST(LanguagePackagePlans, RemovalRoutesTimeoutsAndRefusals) {
  Home h;
  struct Case {
    ManagedPackage package;
    std::vector<std::string> arguments;
    double timeout;
  };
  // Each removable kind gets its own arguments and time-out. Gem removes all versions and their
  // executables, and Composer passes --no-interaction just as the update plan does.
  for (const auto& c : std::vector<Case>{
           {package(Kind::gem, "rails", "7.1.0", h.ruby),
            {"uninstall", "rails", "--all", "--executables"},
            300},
           {package(Kind::composerGlobal, "a/b", "1.0", h.home + "/.composer"),
            {"global", "remove", "a/b", "--no-interaction"},
            600},
           {package(Kind::pipx, "black", "24.1", "p"), {"uninstall", "black"}, 300},
           {package(Kind::uvTool, "ruff", "0.5", "p"), {"tool", "uninstall", "ruff"}, 300},
           {package(Kind::cargo, "bat", "0.24", h.home + "/.cargo"), {"uninstall", "bat"}, 300},
           {package(Kind::pnpmGlobal, "typescript", "5.4.0", "p"),
            {"remove", "-g", "typescript"},
            900},
           {package(Kind::bunGlobal, "typescript", "5.4.0", "p"),
            {"remove", "-g", "typescript"},
            300},
       }) {
    SCOPED_TRACE(toString(c.package.kind));
    auto plan = h.adapter.planRemove(c.package, h.tools);
    ASSERT_TRUE(plan) << plan.error().message;
    EXPECT_EQ(onlyCommand(*plan).arguments, c.arguments);
    EXPECT_EQ(onlyCommand(*plan).timeout, c.timeout);
    EXPECT_EQ(plan->title, "Remove " + c.package.name + " " + c.package.version);
    EXPECT_EQ(plan->kind, OperationPlan::Kind::uninstall);
    EXPECT_FALSE(plan->requiresNetwork);
    EXPECT_EQ(plan->effects.back(), "No project's own dependencies are touched.");
    // goal=absent in subject.extra marks the plan as a removal, which verify uses to judge success
    // by absence.
    EXPECT_EQ(plan->subject.extra.at("goal"), "absent");
  }
  // The removal scope text for gem differs from the update scope text for the same prefix.
  EXPECT_EQ(h.adapter.planRemove(package(Kind::gem, "rails", "7.1.0", h.ruby), h.tools)->scope,
            "RubyGems in ~/.rbenv/versions/3.3.0");
  // Go programs and rustup toolchains are refused, matching canRemove.
  EXPECT_EQ(
      h.adapter.planRemove(package(Kind::goBinary, "golang.org/x/tools/gopls", "v1", "p"), h.tools)
          .error()
          .message,
      "Benchloft does not remove go install packages.");
  EXPECT_EQ(h.adapter.planRemove(package(Kind::rustToolchain, "stable", "1.80", "p"), h.tools)
                .error()
                .message,
            "Benchloft does not remove rustup packages.");
  // With no tools, removal fails on the missing pipx command before anything runs.
  EXPECT_EQ(h.adapter.planRemove(package(Kind::pipx, "black", "1", "p"), Tools()).error().message,
            "The pipx command needed for this was not found on this Mac.");
}

TEST(LanguagePackageVerifier, VerifyTable) {
  Home h;
  // Builds a pnpm subject at ~/Library/pnpm, where typescript 5.4.0 is installed and "gone" is
  // not.
  auto subject = [&](std::string name, std::optional<std::string> expected, bool removal) {
    PlanSubject s{"language-packages",
                  std::move(name),
                  h.home + "/Library/pnpm",
                  std::move(expected),
                  {{"kind", "pnpmGlobal"}}};
    if (removal) s.extra["goal"] = "absent";
    return s;
  };
  struct Case {
    PlanSubject subject;
    Verification expected;
  };
  // For removals, success means absent. For installs with an expected version, an observed version
  // at or above it passes: 5.4.0 meets 5.3.0 but not 5.6.0. Without an expected version, any
  // install passes. "absent" is reported whenever the package is not listed.
  for (const auto& c : std::vector<Case>{
           {subject("typescript", std::nullopt, true),
            {"5.4.0", false, "typescript 5.4.0 is still installed."}},
           {subject("gone", std::nullopt, true), {"absent", true, "gone is no longer installed."}},
           {subject("typescript", "5.3.0", false),
            {"5.4.0", true, "typescript 5.4.0 is installed."}},
           {subject("typescript", "5.4.0", false),
            {"5.4.0", true, "typescript 5.4.0 is installed."}},
           {subject("typescript", "5.6.0", false),
            {"5.4.0", false, "Observed 5.4.0 after the command."}},
           {subject("gone", "1.0", false),
            {"absent", false, "Observed no install after the command."}},
           {subject("typescript", std::nullopt, false),
            {"5.4.0", true, "typescript 5.4.0 is installed."}},
           {subject("gone", std::nullopt, false),
            {"absent", false, "gone is not listed after the command."}},
       }) {
    SCOPED_TRACE(c.subject.name + " " + c.subject.expectedVersion.value_or("-"));
    EXPECT_EQ(h.adapter.verify(c.subject), c.expected);
  }
  // A kind the adapter cannot read finds nothing installed, in verify and in fingerprint alike.
  PlanSubject odd = subject("typescript", std::nullopt, false);
  odd.extra["kind"] = "nonsense";
  EXPECT_EQ(h.adapter.verify(odd).observed, "absent");
  EXPECT_EQ(h.adapter.fingerprint(odd), (Fingerprint{{"installed", "absent"}}));
  // The fingerprint pairs the installed version with the expected version as its candidate.
  EXPECT_EQ(h.adapter.fingerprint(subject("typescript", "5.6.3", false)),
            (Fingerprint{{"installed", "5.4.0"}, {"candidate", "5.6.3"}}));
  // Go programs are read through the go path the plan carried.
  PlanSubject go{"language-packages",
                 "golang.org/x/tools/gopls",
                 h.home + "/go/bin",
                 std::nullopt,
                 {{"kind", "goBinary"}, {"go", "/custom/go"}}};
  // A program file in ~/go/bin gives verify something to inspect with go version -m.
  h.dir.script("home/go/bin/gopls", "exit 0\n");
  h.runner->onPrefix("/custom/go version -m", FakeRunner::ok(""));
  (void)h.adapter.verify(go);
  ASSERT_FALSE(h.runner->commands().empty());
  // The recorded /custom/go was run instead of the go from Home's tools.
  EXPECT_EQ(h.runner->commands().back().executable, "/custom/go");
}

}  // namespace
}  // namespace benchloft
