/*
 * Exercises the Homebrew adapter at three levels. The first is the exact commands it builds. The
 * second is the parsers that read brew's JSON and dry-run text from canned CommandResults. The
 * third is plans, fingerprints and verification against a prefix laid out on disk in a temporary
 * folder. FakeRunner answers commands by exact line or by prefix and records what ran, so tests
 * can assert that refused input runs nothing. The last group copies the repository's sandbox, runs
 * real processes through ProcessRunner and carries plans through an OperationCoordinator to check
 * that the Cellar really changes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Managers/Homebrew.h"
#include "Managers/OperationCoordinator.h"
#include "support/Fakes.h"

namespace benchloft {
namespace {

namespace fs = std::filesystem;
using testing::FakeRunner;
using testing::TempDir;

// Fixes the architecture to arm64, leaves out system default locations and marks the layout as
// sandboxed, so the layout names only the home and prefixes passed in.
MachineLayout layoutAt(const fs::path& home, std::vector<std::string> prefixes = {}) {
  MachineLayout layout;
  layout.home = home.string();
  layout.machineArch = "arm64";
  layout.brewPrefixes = std::move(prefixes);
  layout.includeSystemDefaults = false;
  layout.isSandbox = true;
  return layout;
}

// Results without an exit status: both outputs are empty and the last field false, for the timeout
// and cancel paths.
CommandResult timedOut() { return CommandResult{CommandResult::TimedOut{}, {}, {}, false}; }
CommandResult cancelled() { return CommandResult{CommandResult::Cancelled{}, {}, {}, false}; }

// A Homebrew prefix in a temporary folder: an executable brew (never run by the fakes), a
// Cellar, a Caskroom and the pin folder.
struct BrewFixture {
  TempDir dir;
  // Declaration order matters: prefix reads dir, and adapter reads runner and prefix, so these
  // members must stay in this order.
  std::string prefix = (dir.path() / "homebrew").string();
  std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
  HomebrewAdapter adapter{runner, layoutAt(dir.path() / "home", {prefix})};

  // Creates brew as an executable script so the prefix has a brew binary; the install test on a
  // folder without one shows the "not installed" message instead.
  BrewFixture() { dir.script("homebrew/bin/brew", "exit 0\n"); }

  // A keg is a version folder under Cellar/name and a cask a version folder under Caskroom/token;
  // the prefix tests read installed versions from these folders while the runner records no
  // command.
  void keg(const std::string& name, const std::string& version) {
    dir.mkdir("homebrew/Cellar/" + name + "/" + version);
  }
  void cask(const std::string& token, const std::string& version) {
    dir.mkdir("homebrew/Caskroom/" + token + "/" + version);
  }
  // Builds the full command line FakeRunner matches on: the brew path inside this prefix, a space,
  // then the arguments.
  std::string line(const std::string& arguments) const { return prefix + "/bin/brew " + arguments; }
};

// ---- Commands ------------------------------------------------------------------------------

TEST(HomebrewCommands, ExactArgumentsEnvironmentTimeoutsAndCaps) {
  // Query commands carry all four variables. The refresh case below expects only two of them,
  // without HOMEBREW_NO_AUTO_UPDATE or HOMEBREW_NO_EMOJI.
  const Environment quiet{{"HOMEBREW_NO_AUTO_UPDATE", "1"},
                          {"HOMEBREW_NO_ENV_HINTS", "1"},
                          {"HOMEBREW_NO_COLOR", "1"},
                          {"HOMEBREW_NO_EMOJI", "1"}};
  struct Case {
    Command command;
    std::vector<std::string> arguments;
    Environment environment;
    double timeout;
    int64_t cap;
  };
  const std::string P = "/opt/homebrew";
  // Each case fixes executable, arguments, environment, timeout and output cap: update gets 240
  // and 256,000 bytes, queries 60 and 2,000,000, dry runs 90. The third argument of infoCommand
  // picks --cask for true, --formula for false, and neither for nullopt; dryRunCommand appends
  // --dry-run after the arguments it is given.
  const std::vector<Case> cases = {
      {HomebrewAdapter::refreshCommand(P),
       {"update", "--quiet"},
       {{"HOMEBREW_NO_ENV_HINTS", "1"}, {"HOMEBREW_NO_COLOR", "1"}},
       240,
       256'000},
      {HomebrewAdapter::outdatedCommand(P, {"git", "node"}),
       {"outdated", "--json=v2", "git", "node"},
       quiet,
       60,
       2'000'000},
      {HomebrewAdapter::infoCommand(P, {"git"}, true),
       {"info", "--json=v2", "--cask", "git"},
       quiet,
       60,
       2'000'000},
      {HomebrewAdapter::infoCommand(P, {"git"}, false),
       {"info", "--json=v2", "--formula", "git"},
       quiet,
       60,
       2'000'000},
      {HomebrewAdapter::infoCommand(P, {"a", "b"}, std::nullopt),
       {"info", "--json=v2", "a", "b"},
       quiet,
       60,
       2'000'000},
      {HomebrewAdapter::dryRunCommand(P, {"upgrade", "--formula", "git"}),
       {"upgrade", "--formula", "git", "--dry-run"},
       quiet,
       90,
       2'000'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command.display());
    EXPECT_EQ(c.command.executable, "/opt/homebrew/bin/brew");
    EXPECT_EQ(c.command.arguments, c.arguments);
    EXPECT_EQ(c.command.environment, c.environment);
    EXPECT_EQ(c.command.timeout, c.timeout);
    EXPECT_EQ(c.command.maxOutputBytes, c.cap);
    // None of these commands sets a working directory.
    EXPECT_FALSE(c.command.workingDirectory);
  }
}

// refreshMetadata hands back brew's failure exactly as the runner returned it, with no wrapping or
// message of its own.
TEST(HomebrewCommands, RefreshReturnsTheResultUnchanged) {
  BrewFixture f;
  f.runner->on(f.line("update --quiet"), FakeRunner::exit(1, "", "fatal: unable to access"));
  auto result = f.adapter.refreshMetadata(f.prefix);
  EXPECT_EQ(result, FakeRunner::exit(1, "", "fatal: unable to access"));
}

// ---- Outdated ------------------------------------------------------------------------------

TEST(HomebrewOutdated, CannedOutputs) {
  // Every failure message starts with this text, followed by either the result's failure summary
  // or the read failure.
  const std::string prefix = "brew outdated did not return a result: ";
  struct Case {
    const char* label;
    CommandResult result;
    std::optional<std::vector<BrewOutdated>> expected;
    std::string failure;
  };
  // The odd entries show the parser's rules. Broken lacks current_version and the last formula
  // lacks a name, so both are dropped. A single installed_versions string becomes a one-item list.
  // Numeric versions are dropped, leaving jq with none. A pinned value that is not a boolean reads
  // as not pinned.
  const std::string both = R"({"formulae":[
      {"name":"git","installed_versions":["2.45.0","2.46.0"],"current_version":"2.47.1","pinned":true},
      {"name":"wget","installed_versions":"1.24.5","current_version":"1.25.0","pinned":"yes"},
      {"name":"broken","installed_versions":["1.0"]},
      {"installed_versions":["1.0"],"current_version":"2.0"},
      {"name":"jq","installed_versions":[1,2],"current_version":"1.7.1"}],
    "casks":[{"name":"visual-studio-code","installed_versions":["1.95.0"],"current_version":"1.96.0"}]})";
  // Fields in order: name, cask flag, installed versions, candidate and pinned. Formulae come
  // before casks.
  const std::vector<BrewOutdated> bothParsed = {
      {"git", false, {"2.45.0", "2.46.0"}, "2.47.1", true},
      {"wget", false, {"1.24.5"}, "1.25.0"},
      {"jq", false, {}, "1.7.1"},
      {"visual-studio-code", true, {"1.95.0"}, "1.96.0"},
  };
  // A run that did not complete (timeout, cancel, launch failure) fails even when JSON was
  // printed. For a completed run, JSON holding at least one list of the right type wins over the
  // exit status. Only when that JSON cannot be read does a non-zero exit supply the message; with
  // exit 0 the message is the read failure.
  const std::vector<Case> cases = {
      // brew's exit status says whether something is outdated, not whether it listed: the
      // listing is read whatever the status.
      {"exit 1 with JSON counts when names were given", FakeRunner::exit(1, both), bothParsed, ""},
      {"exit 1 of a whole listing counts too", FakeRunner::exit(1, both), bothParsed, ""},
      {"exit 2 with the lists counts too", FakeRunner::exit(2, R"({"formulae":[],"casks":[]})"),
       std::vector<BrewOutdated>{}, ""},
      {"exit 1 with an object without the lists", FakeRunner::exit(1, R"({"error":"x"})", "boom"),
       std::nullopt, prefix + "Exited with code 1: boom"},
      {"exit 0 with JSON", FakeRunner::ok(both), bothParsed, ""},
      {"exit 0 with JSON, whole listing", FakeRunner::ok(both), bothParsed, ""},
      {"nothing outdated", FakeRunner::ok(R"({"formulae":[],"casks":[]})"),
       std::vector<BrewOutdated>{}, ""},
      {"entries of the wrong shape are skipped", FakeRunner::ok(R"({"formulae":[1],"casks":[]})"),
       std::vector<BrewOutdated>{}, ""},
      {"lists missing or mistyped", FakeRunner::ok(R"({"formulae":{"git":1}})"), std::nullopt,
       prefix + "its output could not be read."},
      {"an object without the lists", FakeRunner::ok(R"({"error":"no"})"), std::nullopt,
       prefix + "its output could not be read."},
      {"one list is enough", FakeRunner::ok(R"({"formulae":[]})"), std::vector<BrewOutdated>{}, ""},
      {"a list of the wrong type", FakeRunner::ok(R"({"formulae":[],"casks":{}})"), std::nullopt,
       prefix + "its output could not be read."},
      {"empty output", FakeRunner::ok(""), std::nullopt, prefix + "its output could not be read."},
      {"malformed JSON", FakeRunner::exit(1, R"({"formulae":[)", "Error: No such keg: foo"),
       std::nullopt, prefix + "Exited with code 1: Error: No such keg: foo"},
      {"top level is an array", FakeRunner::ok("[]"), std::nullopt,
       prefix + "its output could not be read."},
      {"timed out", timedOut(), std::nullopt, prefix + "Timed out"},
      {"cancelled", cancelled(), std::nullopt, prefix + "Cancelled"},
      {"not launched", CommandResult::launchFailed("No such file or directory"), std::nullopt,
       prefix + "Could not start: No such file or directory"},
      {"timed out after printing JSON",
       CommandResult{CommandResult::TimedOut{}, R"({"formulae":[],"casks":[]})", ""}, std::nullopt,
       prefix + "Timed out"},
  };
  // When a list was expected but parsing failed, the assertion prints the error message, so a
  // mismatch shows why.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto parsed = HomebrewAdapter::parseOutdated(c.result);
    if (c.expected) {
      ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
      EXPECT_EQ(*parsed, *c.expected);
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error().message, c.failure);
    }
  }
}

// Runs a real process against a folder without brew; the launch error text comes from the system,
// so only the fixed start of the message is compared.
TEST(HomebrewOutdated, MissingBrewIsReportedThroughTheLaunchFailure) {
  TempDir dir;
  auto runner = std::make_shared<ProcessRunner>(ProcessRunner::processEnvironment());
  HomebrewAdapter adapter(runner, layoutAt(dir.path()));
  auto result = adapter.outdated((dir.path() / "nowhere").string(), {});
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().message.starts_with(
      "brew outdated did not return a result: Could not start: "))
      << result.error().message;
}

// ---- Info ----------------------------------------------------------------------------------

TEST(HomebrewInfo, EmptyNameListRunsNothing) {
  // With no names, info returns an empty list without running any command.
  BrewFixture f;
  EXPECT_TRUE(f.adapter.info(f.prefix, {}, std::nullopt).empty());
  EXPECT_TRUE(f.runner->commands().empty());
}

TEST(HomebrewInfo, FormulaeThenCasks) {
  // Casks come first in the JSON but formulae come first in the result. Formulae without a name
  // and casks without a token are dropped. A revision of 1 is appended as _1, while 0 adds
  // nothing. Dependencies given as a string instead of an array read as none. Bottle tags are the
  // keys of bottle.stable.files in sorted order.
  const std::string json = R"({"casks":[
      {"token":"visual-studio-code","version":"1.96.0","homepage":"https://code.visualstudio.com/",
       "desc":"Open-source code editor","depends_on":{"macos":">= 10.15"}},
      {"name":["no token"],"version":"1"}],
    "formulae":[
      {"name":"git","versions":{"stable":"2.47.1"},"revision":0,"homepage":"https://git-scm.com",
       "dependencies":["gettext","pcre2"],"desc":"Distributed revision control system",
       "bottle":{"stable":{"files":{"x86_64_sonoma":{},"arm64_sequoia":{},"arm64_sonoma":{}}}}},
      {"name":"wget","versions":{"stable":"1.25.0"},"revision":1,"dependencies":"openssl@3",
       "bottle":{"stable":{}}},
      {"full_name":"nameless"},
      {"name":"bare","versions":{"stable":null},"revision":"2","homepage":7}]})";
  auto infos = HomebrewAdapter::parseInfo(json);
  ASSERT_EQ(infos.size(), 4u);
  // Fields in order: name, cask flag, version, homepage, dependencies, description and bottle
  // tags.
  EXPECT_EQ(infos[0], (BrewInfo{"git",
                                false,
                                "2.47.1",
                                "https://git-scm.com",
                                {"gettext", "pcre2"},
                                "Distributed revision control system",
                                {"arm64_sequoia", "arm64_sonoma", "x86_64_sonoma"}}));
  EXPECT_EQ(infos[1], (BrewInfo{"wget", false, "1.25.0_1", std::nullopt, {}, std::nullopt, {}}));
  // A null stable version reads as an empty version, and a homepage that is not a string reads as
  // none.
  EXPECT_EQ(infos[2], (BrewInfo{"bare", false, "", std::nullopt, {}, std::nullopt, {}}));
  EXPECT_EQ(infos[3], (BrewInfo{"visual-studio-code",
                                true,
                                "1.96.0",
                                "https://code.visualstudio.com/",
                                {},
                                "Open-source code editor",
                                {}}));
}

// Every unreadable or failed answer, a launch failure included, gives an empty list rather than an
// error. A fresh fixture per result keeps the answers scripted into each runner apart.
TEST(HomebrewInfo, UnreadableOutputGivesNoMetadata) {
  for (const auto& result :
       {FakeRunner::ok(""), FakeRunner::ok("not json"), FakeRunner::ok("[1,2]"),
        FakeRunner::exit(1, "", "Error: No available formula with the name \"nope\"."), timedOut(),
        CommandResult::launchFailed("gone")}) {
    BrewFixture f;
    f.runner->onPrefix(f.line("info"), result);
    EXPECT_TRUE(f.adapter.info(f.prefix, {"nope"}, false).empty()) << result.failureSummary();
  }
}

// A non-zero exit with readable JSON still yields its entries, and a formula carrying only a name
// is enough to parse.
TEST(HomebrewInfo, ReadsTheOutputWhateverTheStatus) {
  BrewFixture f;
  f.runner->on(f.line("info --json=v2 --formula git"),
               FakeRunner::exit(1, R"({"formulae":[{"name":"git"}]})", "Warning: something"));
  auto infos = f.adapter.info(f.prefix, {"git"}, false);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].name, "git");
}

// ---- Dry run -------------------------------------------------------------------------------

TEST(HomebrewDryRun, KeepsOnlyMeaningfulLines) {
  // Only the "a -> b" lines from stdout and the Error line from stderr are kept, trimmed of
  // indentation and trailing tabs. The ==> headers, blank or whitespace-only lines, progress lines
  // and stderr warnings are all dropped.
  CommandResult result = FakeRunner::exit(1,
                                          "==> Would upgrade 2 outdated packages:\n"
                                          "  git 2.45.0 -> 2.47.1\t\n"
                                          "\n"
                                          "pcre2 10.42 -> 10.44\n"
                                          "\u2714 Bottle git (2.47.1)\n"
                                          "==> Downloading https://ghcr.io/v2/homebrew/core/git\n"
                                          "Fetching DOWNLOAD manifest\n"
                                          "   \t  \n",
                                          "Warning: git 2.45.0 is pinned\n"
                                          "Error: Not upgrading 1 pinned package\n");
  EXPECT_EQ(HomebrewAdapter::dryRunLines(result),
            (std::vector<std::string>{"git 2.45.0 -> 2.47.1", "pcre2 10.42 -> 10.44",
                                      "Error: Not upgrading 1 pinned package"}));
  // A run that did not complete yields no lines at all.
  EXPECT_TRUE(HomebrewAdapter::dryRunLines(timedOut()).empty());
}

// ---- Reading the prefix --------------------------------------------------------------------

TEST(HomebrewPrefix, InstalledVersionKeepsFormulaeAndCasksApart) {
  // Formula and cask folders of one name stay separate (27.3.1 vs 4.36.0). The highest of several
  // kegs wins (2.47.1 over 2.45.0). A differently cased name finds nothing, and a missing prefix
  // gives nullopt. All of this comes from folders alone, since the runner records no command.
  BrewFixture f;
  f.keg("docker", "27.3.1");
  f.cask("docker", "4.36.0");
  f.keg("git", "2.45.0");
  f.keg("git", "2.47.1");
  EXPECT_EQ(f.adapter.installedVersion(f.prefix, "docker", false), "27.3.1");
  EXPECT_EQ(f.adapter.installedVersion(f.prefix, "docker", true), "4.36.0");
  EXPECT_EQ(f.adapter.installedVersion(f.prefix, "git", false), "2.47.1");
  EXPECT_EQ(f.adapter.installedVersion(f.prefix, "git", true), std::nullopt);
  EXPECT_EQ(f.adapter.installedVersion(f.prefix, "Git", false), std::nullopt);
  EXPECT_EQ(f.adapter.installedVersion(f.prefix + "/missing", "git", false), std::nullopt);
  EXPECT_TRUE(f.runner->commands().empty());
}

// isPinned looks at the entry itself, not at what it points to, so a dangling symlink and a plain
// file both count as pins.
TEST(HomebrewPrefix, PinIncludesDanglingLinks) {
  BrewFixture f;
  f.dir.mkdir("homebrew/var/homebrew/pinned");
  fs::create_symlink("../../../Cellar/node/22.0.0",
                     fs::path(f.prefix) / "var/homebrew/pinned/node");  // target never existed
  f.dir.write("homebrew/var/homebrew/pinned/jq", "");
  EXPECT_TRUE(f.adapter.isPinned(f.prefix, "node"));
  EXPECT_TRUE(f.adapter.isPinned(f.prefix, "jq"));
  EXPECT_FALSE(f.adapter.isPinned(f.prefix, "git"));
  EXPECT_FALSE(f.adapter.isPinned(f.prefix + "/missing", "node"));
}

// ---- Upgrade plans -------------------------------------------------------------------------

TEST(HomebrewUpgradePlan, FieldsStepAndFingerprint) {
  // Planning runs two scripted commands: the dry run for the list of other upgrades and outdated
  // for the fingerprint's candidate. The adapter is rebuilt with a fixed clock so createdAt can be
  // compared exactly.
  BrewFixture f;
  f.keg("git", "2.45.0");
  f.runner->on(f.line("upgrade --formula git --dry-run"),
               FakeRunner::ok("==> Would upgrade 3 outdated packages:\n"
                              "git 2.45.0 -> 2.47.1\n"
                              "gettext 0.22 -> 0.22.5\n"
                              "pcre2 10.42 -> 10.44\n"
                              "libiconv\n"));
  f.runner->on(f.line("outdated --json=v2 git"),
               FakeRunner::exit(1, R"({"formulae":[{"name":"git","installed_versions":["2.45.0"],
                   "current_version":"2.47.1","pinned":false}],"casks":[]})"));
  testing::FixedClock clock(TimePoint{std::chrono::seconds(1'800'000'000)});
  HomebrewAdapter adapter(f.runner, f.adapter.layout, std::make_shared<testing::FixedClock>(clock));
  auto plan = adapter.planUpgrade(f.prefix, "git", false, "2.45.0", "2.47.1", {"gettext", "pcre2"});
  ASSERT_TRUE(plan.has_value()) << plan.error().message;
  EXPECT_EQ(plan->kind, OperationPlan::Kind::upgrade);
  EXPECT_EQ(plan->title, "Upgrade git to 2.47.1");
  EXPECT_EQ(plan->managerName, "Homebrew");
  EXPECT_EQ(plan->scope, "Global for the prefix " + f.prefix);
  EXPECT_EQ(plan->target, f.prefix);
  EXPECT_TRUE(plan->requiresNetwork);
  EXPECT_EQ(plan->createdAt, clock.now());
  // Effects in order: the change itself, its reach, the other packages from the dry run, the
  // declared dependencies and a closing note. Git's own line and the arrowless libiconv line are
  // left out of the other packages.
  EXPECT_EQ(plan->effects,
            (std::vector<std::string>{
                "Upgrades git from 2.45.0 to 2.47.1 in " + f.prefix + ".",
                "Every project and shell that uses this Homebrew prefix will see the new version.",
                "Homebrew also plans to upgrade: gettext 0.22 -> 0.22.5, pcre2 10.42 -> 10.44",
                "Known dependencies: gettext, pcre2",
                "Dependents may be upgraded too; the final resolution is only known when brew "
                "runs."}));
  EXPECT_TRUE(plan->warnings.empty());
  EXPECT_FALSE(plan->isMajorChange);
  EXPECT_EQ(plan->subject,
            (PlanSubject{
                "homebrew", "git", f.prefix, "2.47.1", {{"operation", "upgrade"}, {"cask", "0"}}}));
  // The fingerprint holds the brew path, the version read from the Cellar, the pin state as yes or
  // no, and the candidate taken from outdated.
  EXPECT_EQ(plan->fingerprint, (Fingerprint{{"brew", f.prefix + "/bin/brew"},
                                            {"installed", "2.45.0"},
                                            {"pinned", "no"},
                                            {"candidate", "2.47.1"}}));
  // Exactly one command step: upgrade with --formula and without --dry-run, the quiet environment,
  // a timeout of 1800 and the 2,000,000-byte cap.
  ASSERT_EQ(plan->steps.size(), 1u);
  const auto* step = plan->steps[0].asCommand();
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->note, "Upgrade through the manager that owns this install.");
  EXPECT_EQ(step->command.executable, f.prefix + "/bin/brew");
  EXPECT_EQ(step->command.arguments, (std::vector<std::string>{"upgrade", "--formula", "git"}));
  EXPECT_EQ(step->command.environment, HomebrewAdapter::quietEnvironment());
  EXPECT_EQ(step->command.timeout, 1800);
  EXPECT_EQ(step->command.maxOutputBytes, 2'000'000);
  EXPECT_FALSE(step->command.workingDirectory);
}

TEST(HomebrewUpgradePlan, MajorChangeWarning) {
  struct Case {
    const char* installed;
    const char* candidate;
    bool major;
  };
  // The only major case moves the first number from 1 to 2. A minor bump, a non-numeric installed
  // version such as HEAD, or a non-numeric candidate gives no warning.
  for (const auto& c : std::vector<Case>{{"1.9.2", "2.0.0", true},
                                         {"2.0.0", "2.1.0", false},
                                         {"HEAD", "2.0.0", false},
                                         {"1.0", "latest", false}}) {
    SCOPED_TRACE(std::string(c.installed) + " -> " + c.candidate);
    BrewFixture f;
    // No answers are scripted for this runner, yet the plan is still expected to be built.
    auto plan = f.adapter.planUpgrade(f.prefix, "tool", false, c.installed, c.candidate, {});
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->isMajorChange, c.major);
    if (c.major) {
      EXPECT_EQ(plan->warnings, (std::vector<std::string>{
                                    "Major version change (1.9.2 \u2192 2.0.0). Projects pinned "
                                    "to the old line may break."}));
    } else {
      EXPECT_TRUE(plan->warnings.empty());
    }
  }
}

TEST(HomebrewUpgradePlan, OtherUpgradesDependenciesAndFailedDryRun) {
  BrewFixture f;
  std::vector<std::string> dependencies;
  // Thirteen dependencies, of which the effect line lists only the first twelve.
  for (int i = 1; i <= 13; ++i) dependencies.push_back("dep" + std::to_string(i));
  // The formula's own line is left out even with an arrow; lines without an arrow never count.
  f.runner->on(f.line("upgrade --cask tool --dry-run"),
               FakeRunner::ok("tool 1.0 -> 2.0\ntools 1 -> 2\nsomething else\n"));
  auto plan = f.adapter.planUpgrade(f.prefix, "tool", true, "1.0", "1.1", dependencies);
  ASSERT_TRUE(plan.has_value());
  // tools survives because only a line for the exact name tool is excluded, not names that merely
  // start with it.
  EXPECT_EQ(plan->effects[2], "Homebrew also plans to upgrade: tools 1 -> 2");
  EXPECT_EQ(plan->effects[3],
            "Known dependencies: dep1, dep2, dep3, dep4, dep5, dep6, dep7, dep8, dep9, dep10, "
            "dep11, dep12");
  EXPECT_EQ(plan->subject.extra.at("cask"), "1");
  EXPECT_EQ(plan->steps[0].asCommand()->command.arguments,
            (std::vector<std::string>{"upgrade", "--cask", "tool"}));

  BrewFixture failing;
  // Only commands starting with upgrade get the timeout; outdated has no scripted answer either.
  failing.runner->onPrefix(failing.line("upgrade"), timedOut());
  auto quiet = failing.adapter.planUpgrade(failing.prefix, "tool", false, "1.0", "1.1", {});
  ASSERT_TRUE(quiet.has_value());
  // With no dry-run lines and no dependencies, both of those effects are left out, leaving three.
  // With no keg in this fixture, installed reads absent.
  EXPECT_EQ(quiet->effects.size(), 3u);
  // outdated failed too: the candidate cannot be known.
  EXPECT_EQ(quiet->fingerprint.at("candidate"), "unknown");
  EXPECT_EQ(quiet->fingerprint.at("installed"), "absent");
}

TEST(HomebrewUpgradePlan, NameThatCouldBeReadAsAnOptionIsRefused) {
  // Names that start with a dash, are empty, or contain shell characters or path parts are refused
  // before any command runs. The message quotes the name in curly quotes.
  for (const char* name : {"--force", "-v", "", "git; rm -rf /", "../x"}) {
    BrewFixture f;
    auto plan = f.adapter.planUpgrade(f.prefix, name, false, "1.0", "2.0", {});
    ASSERT_FALSE(plan.has_value()) << name;
    EXPECT_EQ(plan.error().message,
              std::string("\u201c") + name + "\u201d is not a valid Homebrew name.");
    EXPECT_TRUE(f.runner->commands().empty());
  }
}

// ---- Install plans -------------------------------------------------------------------------

TEST(HomebrewInstallPlan, InvalidTokensAreRefusedBeforeAnythingRuns) {
  // Refused tokens include uppercase, a leading dot, 82 characters, empty, a leading dash, a
  // slash, a space and a trailing newline. The length limit falls between the 81 accepted below
  // and these 82.
  for (const std::string& token :
       {std::string("Wget"), std::string(".hidden"), std::string(82, 'a'), std::string(""),
        std::string("-s"), std::string("tap/formula"), std::string("name with space"),
        std::string("wget\n")}) {
    BrewFixture f;
    auto plan = f.adapter.planInstall(f.prefix, token, false);
    ASSERT_FALSE(plan.has_value()) << token;
    EXPECT_EQ(plan.error().message, "\u201c" + token + "\u201d is not a valid Homebrew name.");
    EXPECT_TRUE(f.runner->commands().empty());
  }
  BrewFixture f;
  // Every command gets a formulae answer, so valid tokens pass the metadata step and only the name
  // check decides.
  f.runner->fallback = FakeRunner::ok(R"({"formulae":[{"name":"x"}]})");
  EXPECT_TRUE(f.adapter.planInstall(f.prefix, std::string(81, 'a'), false).has_value());
  EXPECT_TRUE(f.adapter.planInstall(f.prefix, "python@3.12", false).has_value());
  EXPECT_TRUE(f.adapter.planInstall(f.prefix, "c++-tool_1.2", false).has_value());
}

TEST(HomebrewInstallPlan, MissingBrewAndMissingMetadata) {
  TempDir dir;
  auto runner = std::make_shared<FakeRunner>();
  HomebrewAdapter adapter(runner, layoutAt(dir.path()));
  // The check for brew in the prefix comes first; this prefix folder does not even exist, and
  // nothing runs.
  auto missing = adapter.planInstall((dir.path() / "none").string(), "wget", false);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message,
            "Homebrew is not installed at " + (dir.path() / "none").string() + ".");
  EXPECT_TRUE(runner->commands().empty());

  // The sentence names the cause: an unknown name is not a network problem.
  struct Case {
    CommandResult answer;
    bool cask;
    std::string message;
  };
  // An empty list or unreadable JSON means no metadata. Brew's "No available formula/cask" error
  // text maps to a "has no formula/cask named" message. Any other failure is passed on after
  // "could not describe" with the result's failure summary.
  const std::vector<Case> cases = {
      {FakeRunner::ok(R"({"formulae":[],"casks":[]})"), false,
       "Homebrew has no metadata for wget."},
      {FakeRunner::exit(1, "", "Error: No available formula with the name \"wget\"."), false,
       "Homebrew has no formula named wget."},
      {FakeRunner::exit(1, "", "Error: No available cask with the name \"wget\"."), true,
       "Homebrew has no cask named wget."},
      {FakeRunner::exit(1, "", "curl: (6) Could not resolve host"), false,
       "Homebrew could not describe wget: Exited with code 1: curl: (6) Could not resolve host"},
      {timedOut(), false, "Homebrew could not describe wget: Timed out"},
      {FakeRunner::ok("{"), false, "Homebrew has no metadata for wget."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    BrewFixture f;
    f.runner->fallback = c.answer;
    auto plan = f.adapter.planInstall(f.prefix, "wget", c.cask);
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error().message, c.message);
  }
}

TEST(HomebrewInstallPlan, FormulaUsesHomebrewsNameAndLimitsTheLists) {
  BrewFixture f;
  std::string deps;
  for (int i = 1; i <= 16; ++i)
    deps += std::string(i > 1 ? "," : "") + "\"d" + std::to_string(i) + "\"";
  f.runner->on(f.line("info --json=v2 --formula python3"),
               FakeRunner::ok(R"({"formulae":[{"name":"python@3.13","versions":{"stable":"3.13.1"},
                   "dependencies":[)" +
                              deps + "]}]}"));
  std::string dryRun = "==> Would install 22 formulae:\n";
  for (int i = 1; i <= 22; ++i) dryRun += "f" + std::to_string(i) + " 1.0\n";
  f.runner->on(f.line("install --formula python@3.13 --dry-run"), FakeRunner::ok(dryRun));
  auto plan = f.adapter.planInstall(f.prefix, "python3", false);
  ASSERT_TRUE(plan.has_value()) << plan.error().message;
  EXPECT_EQ(plan->kind, OperationPlan::Kind::install);
  EXPECT_EQ(plan->title, "Install python@3.13 3.13.1");
  // Install subjects carry no expected version.
  EXPECT_EQ(plan->subject, (PlanSubject{"homebrew",
                                        "python@3.13",
                                        f.prefix,
                                        std::nullopt,
                                        {{"operation", "install"}, {"cask", "0"}}}));
  ASSERT_EQ(plan->effects.size(), 4u);
  EXPECT_EQ(plan->effects[0], "Installs python@3.13 3.13.1 into " + f.prefix + ".");
  EXPECT_EQ(plan->effects[1],
            "It becomes available to every shell that has " + f.prefix + "/bin on PATH.");
  std::string expectedLines = "Homebrew reports it would install: f1 1.0";
  for (int i = 2; i <= 20; ++i) expectedLines += ", f" + std::to_string(i) + " 1.0";
  EXPECT_EQ(plan->effects[2], expectedLines);
  std::string expectedDeps = "Declared dependencies: d1";
  for (int i = 2; i <= 15; ++i) expectedDeps += ", d" + std::to_string(i);
  EXPECT_EQ(plan->effects[3], expectedDeps);
  EXPECT_TRUE(plan->warnings.empty());
  EXPECT_FALSE(plan->isMajorChange);
  EXPECT_EQ(plan->steps[0].asCommand()->command.arguments,
            (std::vector<std::string>{"install", "--formula", "python@3.13"}));
  EXPECT_EQ(plan->steps[0].asCommand()->note, "Install the reviewed item.");
  // An install fingerprint has no candidate key, and installed reads absent because no keg exists
  // yet.
  EXPECT_EQ(
      plan->fingerprint,
      (Fingerprint{{"brew", f.prefix + "/bin/brew"}, {"installed", "absent"}, {"pinned", "no"}}));
}

// Here the four effects are the install, its reach, the dry-run line and the cask note about
// /Applications; the metadata lists no dependencies.
TEST(HomebrewInstallPlan, CaskHasFiveEffectsAtMost) {
  BrewFixture f;
  f.runner->on(f.line("info --json=v2 --cask visual-studio-code"),
               FakeRunner::ok(R"({"casks":[{"token":"visual-studio-code","version":"1.96.0"}]})"));
  f.runner->on(f.line("install --cask visual-studio-code --dry-run"),
               FakeRunner::ok("==> Would install 1 cask:\nvisual-studio-code 1.96.0\n"));
  auto plan = f.adapter.planInstall(f.prefix, "visual-studio-code", true);
  ASSERT_TRUE(plan.has_value());
  ASSERT_EQ(plan->effects.size(), 4u);
  EXPECT_EQ(plan->effects.back(),
            "Casks may place an app in /Applications or link a binary into " + f.prefix + "/bin.");
  EXPECT_EQ(plan->steps[0].asCommand()->command.arguments,
            (std::vector<std::string>{"install", "--cask", "visual-studio-code"}));
  EXPECT_EQ(plan->subject.extra.at("cask"), "1");
}

// ---- Verifier ------------------------------------------------------------------------------

TEST(HomebrewVerifier, FingerprintCandidate) {
  struct Case {
    const char* label;
    CommandResult outdated;
    const char* candidate;
  };
  // The candidate comes from a fresh outdated run. It is the current_version of the entry whose
  // name equals the subject's exactly, or none when no such entry is listed (git-lfs does not
  // match git), or unknown when brew failed.
  for (const auto& c : std::vector<Case>{
           {"still outdated",
            FakeRunner::exit(1, R"({"formulae":[{"name":"git","current_version":"2.47.1"}]})"),
            "2.47.1"},
           {"no longer outdated", FakeRunner::ok(R"({"formulae":[],"casks":[]})"), "none"},
           {"other name only",
            FakeRunner::exit(1, R"({"formulae":[{"name":"git-lfs","current_version":"3"}]})"),
            "none"},
           {"brew failed", timedOut(), "unknown"}}) {
    SCOPED_TRACE(c.label);
    BrewFixture f;
    f.keg("git", "2.45.0");
    f.runner->on(f.line("outdated --json=v2 git"), c.outdated);
    PlanSubject subject{
        "homebrew", "git", f.prefix, "2.47.1", {{"operation", "upgrade"}, {"cask", "0"}}};
    EXPECT_EQ(f.adapter.fingerprint(subject), (Fingerprint{{"brew", f.prefix + "/bin/brew"},
                                                           {"installed", "2.45.0"},
                                                           {"pinned", "no"},
                                                           {"candidate", c.candidate}}));
  }
  TempDir dir;
  HomebrewAdapter adapter(std::make_shared<FakeRunner>(), layoutAt(dir.path()));
  // An install subject against a prefix that does not exist: brew reads missing, installed absent,
  // and, as for install plans, no candidate key appears.
  PlanSubject install{"homebrew",
                      "git",
                      (dir.path() / "gone").string(),
                      std::nullopt,
                      {{"operation", "install"}, {"cask", "0"}}};
  EXPECT_EQ(adapter.fingerprint(install),
            (Fingerprint{{"brew", "missing"}, {"installed", "absent"}, {"pinned", "no"}}));
}

TEST(HomebrewVerifier, Verification) {
  BrewFixture f;
  f.keg("git", "2.47.1");
  f.cask("zed", "0.160.0");
  // Builds an upgrade subject when an expected version is given and an install subject otherwise;
  // the cask flag chooses Cellar or Caskroom.
  const auto upgrade = [&](std::string name, std::optional<std::string> expected, bool cask) {
    return PlanSubject{
        "homebrew",
        std::move(name),
        f.prefix,
        std::move(expected),
        {{"operation", expected ? "upgrade" : "install"}, {"cask", cask ? "1" : "0"}}};
  };
  // A matching version confirms. A different one reports both versions, and git looked up as a
  // cask is absent. An install subject, which has no expected version, is confirmed by any
  // installed version, as zed shows.
  EXPECT_EQ(f.adapter.verify(upgrade("git", "2.47.1", false)),
            (Verification{"2.47.1", true, "git 2.47.1 is installed in " + f.prefix + "."}));
  EXPECT_EQ(f.adapter.verify(upgrade("git", "2.48.0", false)),
            (Verification{"2.47.1", false, "Expected 2.48.0 but 2.47.1 is installed."}));
  EXPECT_EQ(f.adapter.verify(upgrade("git", std::nullopt, true)),
            (Verification{"absent", false, "git is not present in " + f.prefix + "."}));
  EXPECT_EQ(f.adapter.verify(upgrade("zed", std::nullopt, true)),
            (Verification{"0.160.0", true, "zed 0.160.0 is installed in " + f.prefix + "."}));
  // A cask's version folders compare as versions: 100.0 is newer than 99.0.
  f.cask("chrome", "99.0");
  f.cask("chrome", "100.0");
  EXPECT_EQ(f.adapter.verify(upgrade("chrome", "100.0", true)),
            (Verification{"100.0", true, "chrome 100.0 is installed in " + f.prefix + "."}));
  EXPECT_EQ(f.adapter.installedVersion(f.prefix, "chrome", true), "100.0");
  // No command ran: verify and installedVersion read the disk only.
  EXPECT_TRUE(f.runner->commands().empty());
}

// ---- End to end with the sandbox's stand-in brew -------------------------------------------

// A temporary copy of the repository's sandbox with one formula of the test's own: benchtool
// 1.4.2 installed and linked, 2.0.0 offered by the sandbox tap.
struct SandboxCopy {
  TempDir dir;
  fs::path root = dir.path() / "sandbox";
  std::string prefix = (root / "opt/homebrew").string();

  // Copies the sandbox keeping symlinks as links, then adds benchtool 1.4.2 as a keg with an
  // executable and links it through opt and bin. A benchtool 2.0.0 row is appended to the tap
  // index so the formula shows up as outdated.
  SandboxCopy() {
    fs::copy(fs::path(BENCHLOFT_SOURCE_DIR) / "sandbox", root,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::create_directories(root / "home");
    dir.script("sandbox/opt/homebrew/Cellar/benchtool/1.4.2/bin/benchtool",
               "echo \"benchtool 1.4.2\"\n");
    fs::create_directories(fs::path(prefix) / "opt");
    fs::create_directories(fs::path(prefix) / "bin");
    fs::create_symlink("../Cellar/benchtool/1.4.2", fs::path(prefix) / "opt/benchtool");
    fs::create_symlink("../Cellar/benchtool/1.4.2/bin/benchtool",
                       fs::path(prefix) / "bin/benchtool");
    auto index = fs::path(prefix) / "Library/Taps/benchloft/homebrew-sandbox/index.tsv";
    std::string text = testing::readFile(index);
    dir.write(fs::relative(index, dir.path()),
              text + "formula\tbenchtool\t2.0.0\thttps://example.org/benchtool\tA sample tool\t\n");
  }
};

// Reads outdated and info from the sandbox's brew, plans with the candidate and dependencies they
// return, then executes the plan through the coordinator. The Cellar folder, the opt link and the
// linked binary must all have moved to 2.0.0.
TEST(HomebrewSandbox, UpgradeThroughTheCoordinatorChangesTheCellar) {
  SandboxCopy sandbox;
  auto runner = std::make_shared<ProcessRunner>(ProcessRunner::processEnvironment());
  auto adapter =
      std::make_shared<HomebrewAdapter>(runner, layoutAt(sandbox.root / "home", {sandbox.prefix}));

  auto outdated = adapter->outdated(sandbox.prefix, {});
  ASSERT_TRUE(outdated.has_value()) << outdated.error().message;
  auto entry = std::find_if(outdated->begin(), outdated->end(),
                            [](const BrewOutdated& item) { return item.name == "benchtool"; });
  ASSERT_NE(entry, outdated->end());
  EXPECT_EQ(entry->installed, std::vector<std::string>{"1.4.2"});
  EXPECT_EQ(entry->candidate, "2.0.0");
  auto infos = adapter->info(sandbox.prefix, {"benchtool"}, false);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].stable, "2.0.0");

  auto plan = adapter->planUpgrade(sandbox.prefix, "benchtool", false, "1.4.2", "2.0.0",
                                   infos[0].dependencies);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->fingerprint.at("installed"), "1.4.2");
  EXPECT_EQ(plan->fingerprint.at("candidate"), "2.0.0");

  // The adapter is registered under "homebrew", the same name the plan's subject carries.
  OperationCoordinator coordinator(runner, {{"homebrew", adapter}}, std::make_shared<SystemClock>(),
                                   (sandbox.root / "home").string());
  auto record = coordinator.execute(*plan);
  EXPECT_EQ(record.status, OperationRecord::Status::succeeded) << record.message << "\n"
                                                               << record.outputTail;
  EXPECT_EQ(record.before, "1.4.2");
  EXPECT_EQ(record.observed, "2.0.0");
  EXPECT_TRUE(record.stateChanged);
  EXPECT_EQ(record.message, "benchtool 2.0.0 is installed in " + sandbox.prefix + ".");
  EXPECT_TRUE(fs::is_directory(fs::path(sandbox.prefix) / "Cellar/benchtool/2.0.0"));
  EXPECT_FALSE(fs::exists(fs::path(sandbox.prefix) / "Cellar/benchtool/1.4.2"));
  EXPECT_EQ(fs::read_symlink(fs::path(sandbox.prefix) / "opt/benchtool"),
            "../Cellar/benchtool/2.0.0");
  EXPECT_EQ(
      runner->run(Command{sandbox.prefix + "/bin/benchtool", {}, {}, {}, 10, 10'000}).stdoutText,
      "benchtool 2.0.0\n");

  // Running the same plan again succeeds with no steps run, since the installed version already
  // matches the target.
  auto again = coordinator.execute(*plan);
  EXPECT_EQ(again.status, OperationRecord::Status::succeeded);
  EXPECT_TRUE(again.message.starts_with("Already at ")) << again.message;
  EXPECT_EQ(again.stepsCompleted, 0);
}

// brew names a formula from another tap by its tap-qualified name; the upgrade keeps that name
// for brew and reads the Cellar folder of the formula itself.
TEST(HomebrewSandbox, TapQualifiedNameUpgradesThroughTheStandIn) {
  // A name with an owner and a tap passes the upgrade check; the fingerprint reads the Cellar
  // folder named by its last part, while brew gets the full name.
  SandboxCopy sandbox;
  auto runner = std::make_shared<ProcessRunner>(ProcessRunner::processEnvironment());
  auto adapter =
      std::make_shared<HomebrewAdapter>(runner, layoutAt(sandbox.root / "home", {sandbox.prefix}));
  const std::string name = "benchloft/sandbox/benchtool";
  auto plan = adapter->planUpgrade(sandbox.prefix, name, false, "1.4.2", "2.0.0", {});
  ASSERT_TRUE(plan.has_value()) << plan.error().message;
  EXPECT_EQ(plan->fingerprint.at("installed"), "1.4.2");
  EXPECT_EQ(plan->fingerprint.at("pinned"), "no");
  EXPECT_EQ(plan->fingerprint.at("candidate"), "2.0.0");
  EXPECT_EQ(plan->steps[0].asCommand()->command.arguments,
            (std::vector<std::string>{"upgrade", "--formula", name}));

  OperationCoordinator coordinator(runner, {{"homebrew", adapter}}, std::make_shared<SystemClock>(),
                                   (sandbox.root / "home").string());
  auto record = coordinator.execute(*plan);
  EXPECT_EQ(record.status, OperationRecord::Status::succeeded) << record.message << "\n"
                                                               << record.outputTail;
  EXPECT_EQ(record.observed, "2.0.0");
  EXPECT_TRUE(fs::is_directory(fs::path(sandbox.prefix) / "Cellar/benchtool/2.0.0"));

  // A pin is found under the formula's own folder.
  fs::create_directories(fs::path(sandbox.prefix) / "var/homebrew/pinned");
  fs::create_symlink("../../../Cellar/benchtool/2.0.0",
                     fs::path(sandbox.prefix) / "var/homebrew/pinned/benchtool");
  // fingerprint re-reads the pin folder each time, so the new link turns pinned to yes.
  EXPECT_EQ(adapter->fingerprint(plan->subject).at("pinned"), "yes");
}

// isValidName accepts plain names only. isValidUpgradeName also allows exactly three
// slash-separated parts, none starting with a dash and none with spaces or newlines. cellarName is
// the text after the last slash and is checked only where the upgrade check passes.
TEST(HomebrewNames, UpgradesAcceptTapQualifiedNamesButNeverOptions) {
  struct Case {
    std::string name;
    bool valid;
    bool upgrade;
    std::string cellar;
  } cases[] = {
      {"git", true, true, "git"},
      {"python@3.12", true, true, "python@3.12"},
      {"owner/tap/name", false, true, "name"},
      {"benchloft/sandbox/benchtool", false, true, "benchtool"},
      {"-owner/tap/name", false, false, "name"},
      {"owner/-tap/name", false, false, "name"},
      {"owner/tap/-name", false, false, "-name"},
      {"owner/tap", false, false, "tap"},
      {"owner/tap/name/extra", false, false, "extra"},
      {"../../etc/passwd", false, false, "passwd"},
      {"owner/tap/na me", false, false, "na me"},
      {"owner/tap/name\n", false, false, ""},
      {"--force", false, false, "--force"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HomebrewAdapter::isValidName(c.name), c.valid) << c.name;
    EXPECT_EQ(HomebrewAdapter::isValidUpgradeName(c.name), c.upgrade) << c.name;
    if (c.upgrade) EXPECT_EQ(HomebrewAdapter::cellarName(c.name), c.cellar) << c.name;
  }
}

// A subject read back from a stored plan gets the planner's name check before its name reaches
// a path or brew's arguments.
TEST(HomebrewVerifier, ASubjectTheNameCheckRefusesRunsNothing) {
  // Even though a git keg exists, a subject that fails the upgrade name check yields the default
  // fingerprint (installed absent, candidate unknown) and an unconfirmed verification, with no
  // command run.
  BrewFixture f;
  f.keg("git", "2.45.0");
  for (const std::string name : {"--force", "-git", "../Cellar/git", "git\n", "a/b/c/d"}) {
    PlanSubject subject{
        "homebrew", name, f.prefix, "2.47.1", {{"operation", "upgrade"}, {"cask", "0"}}};
    EXPECT_EQ(f.adapter.fingerprint(subject), (Fingerprint{{"brew", f.prefix + "/bin/brew"},
                                                           {"installed", "absent"},
                                                           {"pinned", "no"},
                                                           {"candidate", "unknown"}}))
        << name;
    EXPECT_FALSE(f.adapter.verify(subject).confirmed) << name;
  }
  EXPECT_TRUE(f.runner->commands().empty());
}

// jq comes from the sandbox tap's metadata. Installing it through the coordinator leaves 1.7.1 in
// the Cellar, and a name the sandbox does not know gives the no-formula message.
TEST(HomebrewSandbox, InstallPlanAndDryRunFromTheStandIn) {
  SandboxCopy sandbox;
  auto runner = std::make_shared<ProcessRunner>(ProcessRunner::processEnvironment());
  auto adapter =
      std::make_shared<HomebrewAdapter>(runner, layoutAt(sandbox.root / "home", {sandbox.prefix}));
  auto plan = adapter->planInstall(sandbox.prefix, "jq", false);
  ASSERT_TRUE(plan.has_value()) << plan.error().message;
  EXPECT_EQ(plan->title, "Install jq 1.7.1");
  EXPECT_EQ(plan->effects[2], "Homebrew reports it would install: jq 1.7.1");
  EXPECT_EQ(plan->fingerprint.at("installed"), "absent");

  OperationCoordinator coordinator(runner, {{"homebrew", adapter}}, std::make_shared<SystemClock>(),
                                   (sandbox.root / "home").string());
  auto record = coordinator.execute(*plan);
  EXPECT_EQ(record.status, OperationRecord::Status::succeeded) << record.message;
  EXPECT_EQ(record.observed, "1.7.1");
  EXPECT_EQ(adapter->installedVersion(sandbox.prefix, "jq", false), "1.7.1");

  auto unknown = adapter->planInstall(sandbox.prefix, "no-such-formula", false);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message, "Homebrew has no formula named no-such-formula.");
}

}  // namespace
}  // namespace benchloft
