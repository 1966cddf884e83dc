/*
 * Tests the npm adapter, which manages the global packages of one Node prefix. It builds exact npm
 * and node commands from the prefix's bin folder and parses the JSON that npm outdated and npm
 * view print. It reads installed versions straight from lib/node_modules/<name>/package.json. It
 * also plans installs, updates and downgrades with warnings and a fingerprint. Most tests use
 * NodeFixture, an nvm-style prefix in a temporary home with a FakeRunner whose command log shows
 * whether anything ran. The last test builds a private prefix around this machine's node and npm
 * and installs from the real registry through OperationCoordinator. It skips rather than fails if
 * the registry stops answering.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Core/Versioning.h"
#include "Managers/NpmAdapter.h"
#include "Managers/OperationCoordinator.h"
#include "support/Fakes.h"
#include "support/MissingProgram.h"

namespace benchloft {
namespace {

namespace fs = std::filesystem;
using testing::FakeRunner;
using testing::TempDir;

// Results that carry only a TimedOut or Cancelled outcome with empty output, used to check that
// parsers treat them as failures.
CommandResult timedOut() { return CommandResult{CommandResult::TimedOut{}, {}, {}, false}; }
CommandResult cancelled() { return CommandResult{CommandResult::Cancelled{}, {}, {}, false}; }

// A Node prefix inside a temporary home folder: bin/node and bin/npm stand-ins (never run by the
// fakes) and a lib/node_modules with a few global packages.
struct NodeFixture {
  TempDir dir;
  std::string home = (dir.path() / "home").string();
  std::string prefix = home + "/.nvm/versions/node/v20.11.1";
  std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
  // Declared after home and runner, so both are initialised before the adapter; layout() reads
  // home.
  NpmAdapter adapter{runner, layout()};

  NodeFixture() {
    // The presence of bin/npm is what lets outdated and planInstall proceed, and it is what makes
    // the fingerprint report npm as present.
    dir.script("home/.nvm/versions/node/v20.11.1/bin/npm", "exit 0\n");
    dir.script("home/.nvm/versions/node/v20.11.1/bin/node", "exit 0\n");
    package("typescript", "5.6.3");
    package("@angular/cli", "18.2.1");
    package("npm", "10.2.4");
  }

  // The layout puts the prefix under home, which is why plans built from it show paths beginning
  // with ~.
  MachineLayout layout() const {
    MachineLayout layout;
    layout.home = home;
    layout.machineArch = "arm64";
    layout.isSandbox = true;
    return layout;
  }
  // Writes a minimal package.json with just a name and a version, which is enough for
  // installedVersion to report the package.
  void package(const std::string& name, const std::string& version) {
    dir.write("home/.nvm/versions/node/v20.11.1/lib/node_modules/" + name + "/package.json",
              R"({"name":")" + name + R"(","version":")" + version + R"("})");
  }
  // Formats the command line that the FakeRunner matches: the prefix's npm followed by the
  // arguments separated by spaces.
  std::string npm(const std::string& arguments) const { return prefix + "/bin/npm " + arguments; }
};

// ---- Commands ------------------------------------------------------------------------------

TEST(NpmCommands, ExactArgumentsTimeoutsAndCaps) {
  struct Case {
    Command command;
    std::string executable;
    std::vector<std::string> arguments;
    double timeout;
  };
  const std::string P = "/opt/homebrew";
  // Every command runs the prefix's own bin/npm or bin/node, with no extra environment and no
  // working directory. Timeouts grow with the work: 10 seconds for node --version, 30 for a
  // registry view, 60 for outdated and 900 for an install.
  for (const auto& c : std::vector<Case>{
           {NpmAdapter::outdatedCommand(P), P + "/bin/npm", {"outdated", "-g", "--json"}, 60},
           {NpmAdapter::newestReleaseCommand(P, "@scope/pkg"),
            P + "/bin/npm",
            {"view", "@scope/pkg@latest", "version", "engines.node", "--json"},
            30},
           {NpmAdapter::nodeVersionCommand(P), P + "/bin/node", {"--version"}, 10},
           {NpmAdapter::installCommand(P, "typescript", "5.7.2"),
            P + "/bin/npm",
            {"install", "-g", "typescript@5.7.2"},
            900},
       }) {
    SCOPED_TRACE(c.command.display());
    EXPECT_EQ(c.command.executable, c.executable);
    EXPECT_EQ(c.command.arguments, c.arguments);
    EXPECT_TRUE(c.command.environment.empty());
    EXPECT_FALSE(c.command.workingDirectory);
    EXPECT_EQ(c.command.timeout, c.timeout);
    // Output is capped at 256000 bytes for every one of these commands.
    EXPECT_EQ(c.command.maxOutputBytes, 256'000);
  }
}

// ---- Reading -------------------------------------------------------------------------------

TEST(NpmReading, InstalledVersionFromThePrefix) {
  NodeFixture f;
  // A scoped name maps to nested folders, so @angular/cli is read from
  // lib/node_modules/@angular/cli/package.json.
  EXPECT_EQ(f.adapter.installedVersion(f.prefix, "typescript"), "5.6.3");
  EXPECT_EQ(f.adapter.installedVersion(f.prefix, "@angular/cli"), "18.2.1");
  EXPECT_EQ(f.adapter.installedVersion(f.prefix, "npm"), std::nullopt);  // comes with Node
  // Lookup is case-sensitive. A prefix without node_modules yields nullopt.
  EXPECT_EQ(f.adapter.installedVersion(f.prefix, "TypeScript"), std::nullopt);
  EXPECT_EQ(f.adapter.installedVersion(f.home + "/elsewhere", "typescript"), std::nullopt);
  // Reading installed versions never goes through the runner.
  EXPECT_TRUE(f.runner->commands().empty());
}

TEST(NpmOutdated, CannedOutputs) {
  const std::string registry = "npm could not reach the registry: ";
  using Map = std::map<std::string, std::string>;
  struct Case {
    const char* label;
    CommandResult result;
    std::optional<Map> expected;
    std::string failure;
  };
  // Only entries that are objects with a string latest are kept, so typescript and @angular/cli
  // survive and the other three are dropped. The current and wanted fields do not affect the
  // result.
  const std::string listing = R"({
      "typescript": {"current": "5.6.3", "wanted": "5.6.3", "latest": "5.7.2"},
      "@angular/cli": {"current": "18.2.1", "latest": "19.0.5"},
      "no-latest": {"current": "1.0.0"},
      "numeric-latest": {"latest": 2},
      "not-an-object": "1.0.0"})";
  const Map parsed = {{"typescript", "5.7.2"}, {"@angular/cli", "19.0.5"}};
  // npm outdated exits with 1 when something is outdated, so exit codes 0 and 1 both parse. Exit
  // 2, an error member, empty output, malformed JSON and a top-level array all fail.
  for (const auto& c : std::vector<Case>{
           {"exit 1 lists outdated packages", FakeRunner::exit(1, listing), parsed, ""},
           {"exit 0 with nothing outdated", FakeRunner::ok("{}"), Map{}, ""},
           {"exit 2 fails", FakeRunner::exit(2, listing, "npm error code E404"), std::nullopt,
            registry + "Exited with code 2: npm error code E404"},
           {"an error member",
            FakeRunner::exit(1, R"({"error":{"code":"ENOTFOUND","summary":"getaddrinfo"}})"),
            std::nullopt, registry + "Exited with code 1"},
           {"empty output", FakeRunner::ok(""), std::nullopt, registry + "Succeeded"},
           {"malformed JSON", FakeRunner::exit(1, "{\"typescript\": {", "npm error"), std::nullopt,
            registry + "Exited with code 1: npm error"},
           {"an array", FakeRunner::ok("[]"), std::nullopt, registry + "Succeeded"},
           {"timed out", timedOut(), std::nullopt, registry + "Timed out"},
           {"cancelled", cancelled(), std::nullopt, registry + "Cancelled"},
           {"not launched", CommandResult::launchFailed("Permission denied"), std::nullopt,
            registry + "Could not start: Permission denied"},
       }) {
    SCOPED_TRACE(c.label);
    // A failure message is the registry text followed by the runner's summary of the result, with
    // any error text appended after a colon.
    auto result = NpmAdapter::parseOutdated(c.result);
    if (c.expected) {
      ASSERT_TRUE(result.has_value()) << result.error().message;
      EXPECT_EQ(*result, *c.expected);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message, c.failure);
    }
  }
}

TEST(NpmOutdated, RunsTheNpmOfThePrefixOrNothing) {
  NodeFixture f;
  // The fake answers only this exact command line.
  f.runner->on(f.npm("outdated -g --json"),
               FakeRunner::exit(1, R"({"typescript":{"latest":"5.7.2"}})"));
  auto result = f.adapter.outdated(f.prefix);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->at("typescript"), "5.7.2");

  // A prefix without bin/npm is refused before anything runs, so only the first call appears in
  // the log.
  auto missing = f.adapter.outdated(f.home + "/no-node");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "No npm executable in " + f.home + "/no-node/bin.");
  EXPECT_EQ(f.runner->commands().size(), 1u);
}

TEST(NpmNewestRelease, CannedOutputs) {
  struct Case {
    const char* label;
    CommandResult result;
    std::optional<NpmRelease> expected;
  };
  // version must be a string that parses as a version. engines.node is kept only when it is a
  // string. Any non-zero exit, timeout or output that cannot be parsed gives nullopt, with no
  // error message.
  for (const auto& c : std::vector<Case>{
           {"version and range", FakeRunner::ok(R"({"version":"5.7.2","engines.node":">=14.17"})"),
            NpmRelease{"5.7.2", ">=14.17"}},
           {"no engines", FakeRunner::ok(R"({"version":"1.0.0"})"), NpmRelease{"1.0.0", {}}},
           {"engines not a string",
            FakeRunner::ok(R"({"version":"1.0.0","engines.node":{"node":"1"}})"),
            NpmRelease{"1.0.0", {}}},
           {"version not a version", FakeRunner::ok(R"({"version":"latest"})"), std::nullopt},
           {"version not a string", FakeRunner::ok(R"({"version":7})"), std::nullopt},
           {"bare string", FakeRunner::ok(R"("5.7.2")"), std::nullopt},
           {"exit 1 with JSON", FakeRunner::exit(1, R"({"version":"1.0.0"})"), std::nullopt},
           {"malformed", FakeRunner::ok("{"), std::nullopt},
           {"empty", FakeRunner::ok(""), std::nullopt},
           {"timed out", timedOut(), std::nullopt},
       }) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(NpmAdapter::parseNewestRelease(c.result), c.expected);
  }
}

TEST(NpmNewestRelease, NameIsCheckedBeforeNpmRuns) {
  NodeFixture f;
  f.runner->fallback = FakeRunner::ok(R"({"version":"2.0.0"})");
  // The rejected names include uppercase letters, option-like text, a path, a space, an uppercase
  // scope, an empty name, a name with a version attached and a URL.
  for (const char* bad : {"TypeScript", "-g", "../x", "a b", "@Scope/pkg", "", "pkg@1.0.0",
                          "https://example.org/x.tgz"}) {
    EXPECT_EQ(f.adapter.newestRelease(f.prefix, bad), std::nullopt) << bad;
  }
  // The fallback would answer any command, so an empty log shows that each bad name was refused
  // before npm ran.
  EXPECT_TRUE(f.runner->commands().empty());
  // A valid name is sent to npm as name@latest, together with the two fields to print.
  EXPECT_EQ(f.adapter.newestRelease(f.prefix, "@angular/cli"), (NpmRelease{"2.0.0", {}}));
  EXPECT_EQ(f.runner->lines(), std::vector<std::string>{
                                   f.npm("view @angular/cli@latest version engines.node --json")});
}

TEST(NpmNodeVersion, CannedOutputs) {
  // The leading v is removed. A failed exit, text that is not a version or a timeout gives
  // nullopt.
  EXPECT_EQ(NpmAdapter::parseNodeVersion(FakeRunner::ok("v20.11.1\n")), "20.11.1");
  EXPECT_EQ(NpmAdapter::parseNodeVersion(FakeRunner::exit(1, "v20.11.1\n")), std::nullopt);
  EXPECT_EQ(NpmAdapter::parseNodeVersion(FakeRunner::ok("node\n")), std::nullopt);
  EXPECT_EQ(NpmAdapter::parseNodeVersion(timedOut()), std::nullopt);

  NodeFixture f;
  // Without bin/node, nothing is run.
  EXPECT_EQ(f.adapter.nodeVersion(f.home + "/no-node"), std::nullopt);
  EXPECT_TRUE(f.runner->commands().empty());
}

// ---- Plans ---------------------------------------------------------------------------------

TEST(NpmPlan, ReferencesThatAreNotAnExactVersionAreRefused) {
  struct Case {
    const char* name;
    const char* version;
  };
  // Ranges, tags, a v prefix, URLs, git and file specs, paths, newlines and shell separators are
  // refused as versions. Uppercase, option-like, relative-path and empty-scope names are refused
  // as well.
  for (const auto& c : std::vector<Case>{
           {"typescript", "1.0.0 beta"},
           {"typescript", "^5.0.0"},
           {"typescript", "latest"},
           {"typescript", "v5.7.2"},
           {"typescript", ""},
           {"typescript", "5.7.2 || 1.0.0"},
           {"typescript", "git+https://example.org/evil.git"},
           {"typescript", "1.0.0/../../x"},
           {"typescript", "file:../evil"},
           {"typescript", "https://example.org/evil-1.0.0.tgz"},
           {"typescript", "github:someone/evil"},
           {"typescript", "5.7.2\n"},
           {"typescript", "5.7.2;rm"},
           {"TypeScript", "5.7.2"},
           {"--global", "5.7.2"},
           {"../evil", "1.0.0"},
           {"@scope/", "1.0.0"},
       }) {
    SCOPED_TRACE(std::string(c.name) + "@" + c.version);
    // A fresh fixture for each case keeps the command log separate for every case.
    NodeFixture f;
    auto plan = f.adapter.planInstall(f.prefix, c.name, c.version, std::nullopt);
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error().message, std::string("\u201c") + c.name + "@" + c.version +
                                        "\u201d is not a valid npm package reference.");
    EXPECT_TRUE(f.runner->commands().empty());
  }
  // Prerelease tags, build metadata, a single number and a date-style prerelease all count as
  // exact versions.
  for (const char* version : {"1.0.0-beta.1", "1.0.0+build.5", "2", "0.0.0-20241201"}) {
    NodeFixture f;
    EXPECT_TRUE(f.adapter.planInstall(f.prefix, "@scope/pkg", version, std::nullopt).has_value())
        << version;
  }
}

TEST(NpmPlan, NoNpmInThePrefix) {
  NodeFixture f;
  auto plan = f.adapter.planInstall(f.home + "/bare", "typescript", "5.7.2", std::nullopt);
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error().message, "No npm executable in " + f.home + "/bare/bin.");
}

TEST(NpmPlan, InstallFields) {
  NodeFixture f;
  // The fixed clock pins createdAt, so the plan's timestamp can be compared exactly.
  testing::FixedClock clock(TimePoint{std::chrono::seconds(1'800'000'000)});
  NpmAdapter adapter(f.runner, f.layout(), std::make_shared<testing::FixedClock>(clock));
  auto plan = adapter.planInstall(f.prefix, "eslint", "9.17.0", std::nullopt);
  ASSERT_TRUE(plan.has_value()) << plan.error().message;
  // Scope and effects show the prefix under home with ~, while target keeps the full path.
  const std::string shown = "~/.nvm/versions/node/v20.11.1";
  EXPECT_EQ(plan->kind, OperationPlan::Kind::install);
  EXPECT_EQ(plan->title, "Install eslint@9.17.0");
  EXPECT_EQ(plan->managerName, "npm (global)");
  EXPECT_EQ(plan->scope, "Global packages of the Node at " + shown);
  EXPECT_EQ(plan->target, f.prefix);
  EXPECT_TRUE(plan->requiresNetwork);
  // No installed version is passed in, so the plan is an install and there is nothing to compare
  // for a major change.
  EXPECT_FALSE(plan->isMajorChange);
  EXPECT_EQ(plan->createdAt, clock.now());
  EXPECT_EQ(plan->effects,
            (std::vector<std::string>{
                "Installs eslint@9.17.0 into " + shown + "/lib/node_modules.",
                "Only shells that use this Node prefix see the change. Other Node versions keep "
                "their own global packages.",
                "npm resolves the package's dependencies when it runs."}));
  EXPECT_TRUE(plan->warnings.empty());
  EXPECT_EQ(plan->subject, (PlanSubject{"npm", "eslint", f.prefix, "9.17.0", {}}));
  // The fingerprint is read from disk when planning: eslint is not in node_modules, and bin/npm
  // exists.
  EXPECT_EQ(plan->fingerprint, (Fingerprint{{"installed", "absent"}, {"npm", "present"}}));
  ASSERT_EQ(plan->steps.size(), 1u);
  EXPECT_EQ(plan->steps[0].asCommand()->command,
            NpmAdapter::installCommand(f.prefix, "eslint", "9.17.0"));
  EXPECT_EQ(plan->steps[0].asCommand()->note,
            "Runs with the npm that belongs to this Node prefix.");
  // Planning only reads the prefix and runs nothing.
  EXPECT_TRUE(f.runner->commands().empty());
}

TEST(NpmPlan, UpdateAndDowngrade) {
  struct Case {
    const char* installed;
    const char* version;
    const char* title;
    std::vector<std::string> warnings;
    bool major;
  };
  // The fourth argument is the installed version as the caller sees it, and it alone decides the
  // title, warnings and major flag. For example, 4.2.1 to 3.0.0 is older and crosses a major
  // version, so both warnings appear. 4.2.1 to 4.2.0 only gives the downgrade warning. local-build
  // is not a version, so there is no comparison and the title says Update. The fingerprint still
  // reads the real 5.6.3 from disk.
  for (const auto& c : std::vector<Case>{
           {"4.2.1",
            "3.0.0",
            "Downgrade typescript to 3.0.0",
            {"This is a downgrade: 3.0.0 is older than the installed 4.2.1.",
             "Major version change (4.2.1 \u2192 3.0.0)."},
            true},
           {"4.2.1", "4.3.0", "Update typescript to 4.3.0", {}, false},
           {"4.2.1",
            "4.2.0",
            "Downgrade typescript to 4.2.0",
            {"This is a downgrade: 4.2.0 is older than the installed 4.2.1."},
            false},
           {"4.2.1",
            "5.0.0",
            "Update typescript to 5.0.0",
            {"Major version change (4.2.1 \u2192 5.0.0)."},
            true},
           {"local-build", "5.0.0", "Update typescript to 5.0.0", {}, false},
       }) {
    SCOPED_TRACE(std::string(c.installed) + " -> " + c.version);
    NodeFixture f;
    auto plan = f.adapter.planInstall(f.prefix, "typescript", c.version, std::string(c.installed));
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->kind, OperationPlan::Kind::upgrade);
    EXPECT_EQ(plan->title, c.title);
    EXPECT_EQ(plan->warnings, c.warnings);
    EXPECT_EQ(plan->isMajorChange, c.major);
    EXPECT_EQ(plan->fingerprint.at("installed"), "5.6.3");
  }
}

TEST(NpmPlan, PrefixOutsideHomeIsShownInFull) {
  TempDir dir;
  dir.script("node/bin/npm", "exit 0\n");
  MachineLayout layout;
  // Home does not contain the temporary prefix, so no ~ shortening applies.
  layout.home = "/Users/nobody";
  NpmAdapter adapter(std::make_shared<FakeRunner>(), layout);
  const std::string prefix = (dir.path() / "node").string();
  auto plan = adapter.planInstall(prefix, "eslint", "9.17.0", std::nullopt);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->scope, "Global packages of the Node at " + prefix);
  EXPECT_EQ(plan->effects[0], "Installs eslint@9.17.0 into " + prefix + "/lib/node_modules.");
}

TEST(NpmVerifier, FingerprintAndVerification) {
  NodeFixture f;
  PlanSubject subject{"npm", "typescript", f.prefix, "5.6.3", {}};
  EXPECT_EQ(f.adapter.fingerprint(subject),
            (Fingerprint{{"installed", "5.6.3"}, {"npm", "present"}}));
  // Verification reads package.json again and compares it with the expected version. Without an
  // expected version, any installed version confirms.
  EXPECT_EQ(f.adapter.verify(subject),
            (Verification{"5.6.3", true, "typescript 5.6.3 is installed for this Node prefix."}));
  subject.expectedVersion = "5.7.2";
  EXPECT_EQ(f.adapter.verify(subject),
            (Verification{"5.6.3", false, "Observed 5.6.3 after the command."}));
  subject.expectedVersion.reset();
  EXPECT_TRUE(f.adapter.verify(subject).confirmed);

  // Removing the package and bin/npm changes both fingerprint entries, and a package that is
  // absent is never confirmed.
  fs::remove_all(fs::path(f.prefix) / "lib/node_modules/typescript");
  fs::remove(fs::path(f.prefix) / "bin/npm");
  EXPECT_EQ(f.adapter.fingerprint(subject),
            (Fingerprint{{"installed", "absent"}, {"npm", "missing"}}));
  EXPECT_EQ(f.adapter.verify(subject),
            (Verification{"absent", false, "Observed no install after the command."}));
  EXPECT_TRUE(f.runner->commands().empty());
}

// ---- The real npm --------------------------------------------------------------------------

// A Node prefix of its own in a temporary folder: its node is this machine's, its npm is the
// machine's npm told to use this prefix (as the npm inside a Homebrew or nvm prefix does), with
// a private cache, so nothing outside the folder changes.
struct RealNodePrefix {
  TempDir dir;
  std::string prefix = (dir.path() / "node").string();
  std::string home = (dir.path() / "home").string();
  std::shared_ptr<ProcessRunner> runner;

  RealNodePrefix() {
    dir.mkdir("home");
    dir.mkdir("node/lib/node_modules");
    dir.mkdir("node/bin");
    // The prefix's node is a link to the system node, so nodeVersion for this prefix must match
    // the output of /usr/bin/node --version.
    fs::create_symlink("/usr/bin/node", fs::path(prefix) / "bin/node");
    // Resolves /usr/bin/npm through any symlinks to the file it points at, which the wrapper then
    // runs with the prefix's node.
    const std::string cli = fs::canonical("/usr/bin/npm").string();
    // The wrapper works out the prefix from its own location, so npm installs into and reads from
    // this folder and keeps its cache beside it. Update notices, funding messages and audits are
    // turned off.
    dir.script("node/bin/npm",
               "prefix=$(cd \"$(dirname \"$0\")/..\" && pwd)\n"
               "export npm_config_prefix=\"$prefix\"\n"
               "export npm_config_cache=\"$prefix/../npm-cache\"\n"
               "export npm_config_update_notifier=false npm_config_fund=false "
               "npm_config_audit=false\n"
               // A registry that stops answering fails each request within seconds instead
               // of npm's default of minutes per request.
               "export npm_config_fetch_timeout=20000 npm_config_fetch_retries=1 "
               "npm_config_fetch_retry_mintimeout=1000 npm_config_fetch_retry_maxtimeout=3000\n"
               "exec \"$prefix/bin/node\" '" +
                   cli + "' \"$@\"\n");
    auto environment = ProcessRunner::processEnvironment();
    // HOME points into the temporary folder, so npm's per-user files are created there too.
    environment["HOME"] = home;
    runner = std::make_shared<ProcessRunner>(environment);
  }

  MachineLayout layout() const {
    MachineLayout layout;
    layout.home = home;
    return layout;
  }
};

TEST(NpmRealRegistry, ReadsAndInstallsIntoATemporaryPrefix) {
  if (!fs::exists("/usr/bin/npm") || !fs::exists("/usr/bin/node")) {
    BENCHLOFT_MISSING_PROGRAM() << "npm is not installed on this machine";
  }
  RealNodePrefix node;
  // A small view request decides up front whether the registry answers at all.
  const Command probe{
      node.prefix + "/bin/npm", {"view", "is-number", "version"}, {}, {}, 30, 64'000};
  auto answer = node.runner->run(probe);
  if (!answer.succeeded()) {
    GTEST_SKIP() << "The npm registry does not answer: " << answer.failureSummary();
  }
  // A step that needs the registry and fails is a skip when the registry has stopped answering
  // since the probe, and a failure when it still answers.
  auto registryGone = [&] { return !node.runner->run(probe).succeeded(); };
  auto adapter = std::make_shared<NpmAdapter>(node.runner, node.layout());

  auto nodeVersion = adapter->nodeVersion(node.prefix);
  ASSERT_TRUE(nodeVersion.has_value());
  auto own = node.runner->run(Command{"/usr/bin/node", {"--version"}, {}, {}, 10, 64'000});
  // Both sides go through version parsing, so the v prefix that node prints does not affect the
  // comparison.
  EXPECT_EQ(*nodeVersion, Version::parse(own.stdoutText)->description());

  auto release = adapter->newestRelease(node.prefix, "is-number");
  if (!release && registryGone()) GTEST_SKIP() << "The npm registry stopped answering";
  ASSERT_TRUE(release.has_value());
  EXPECT_TRUE(Version::parse(release->version).has_value());

  // A new prefix has no global packages, so outdated must succeed with an empty map.
  auto empty = adapter->outdated(node.prefix);
  ASSERT_TRUE(empty.has_value()) << empty.error().message;
  EXPECT_TRUE(empty->empty());

  OperationCoordinator coordinator(node.runner, {{"npm", adapter}}, std::make_shared<SystemClock>(),
                                   node.home);
  // The later checks expect the registry's latest is-number to be newer than 6.0.0, so that
  // outdated reports it and an update follows.
  auto install = adapter->planInstall(node.prefix, "is-number", "6.0.0", std::nullopt);
  ASSERT_TRUE(install.has_value()) << install.error().message;
  // The plan allows npm 15 minutes; a test waits two at most.
  auto bounded = [](OperationPlan plan) {
    for (auto& step : plan.steps) {
      if (const auto* run = step.asCommand()) {
        Command command = run->command;
        command.timeout = 120;
        // The step is rebuilt with its original note, and only the timeout changes.
        step = PlanStep::command(command, run->note);
      }
    }
    return plan;
  };
  auto first = coordinator.execute(bounded(*install));
  if (first.status != OperationRecord::Status::succeeded && registryGone()) {
    GTEST_SKIP() << "The npm registry stopped answering: " << first.message;
  }
  ASSERT_EQ(first.status, OperationRecord::Status::succeeded) << first.message << "\n"
                                                              << first.outputTail;
  EXPECT_EQ(first.observed, "6.0.0");
  EXPECT_EQ(adapter->installedVersion(node.prefix, "is-number"), "6.0.0");

  auto outdated = adapter->outdated(node.prefix);
  if (!outdated && registryGone()) GTEST_SKIP() << "The npm registry stopped answering";
  ASSERT_TRUE(outdated.has_value()) << outdated.error().message;
  ASSERT_TRUE(outdated->contains("is-number"));
  // The latest version that outdated reports must equal the newest release that view returned
  // earlier.
  EXPECT_EQ(outdated->at("is-number"), release->version);

  // Passing 6.0.0 as the installed version makes this an update plan, and its title names the
  // newest version.
  auto update = adapter->planInstall(node.prefix, "is-number", release->version, "6.0.0");
  ASSERT_TRUE(update.has_value());
  EXPECT_EQ(update->title, "Update is-number to " + release->version);
  auto second = coordinator.execute(bounded(*update));
  if (second.status != OperationRecord::Status::succeeded && registryGone()) {
    GTEST_SKIP() << "The npm registry stopped answering: " << second.message;
  }
  EXPECT_EQ(second.status, OperationRecord::Status::succeeded) << second.message;
  // before is the version that was present before this run, the 6.0.0 from the first install.
  EXPECT_EQ(second.before, "6.0.0");
  EXPECT_EQ(second.observed, release->version);
  EXPECT_EQ(second.message,
            "is-number " + release->version + " is installed for this Node prefix.");
}

}  // namespace
}  // namespace benchloft
