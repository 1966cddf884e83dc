/*
 * Tests three parts of the inventory scanner's version probing. The first is mayProbe, which
 * decides whether a found executable may be run at all. The second is probe, which builds the
 * version command, runs it through the scanner's runner and turns the output or failure into a
 * version, an evidence text and an optional issue. The third is precedence, which explains in
 * words how PATH order picks the winning copy of a command. Most tests use a FakeRunner that
 * records each command and returns canned results; one test runs real scripts from a temporary
 * folder through a ProcessRunner. Each case changes only the fields it tests on a copy of the
 * fixture's scanner.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "Inventory/Scanner.h"
#include "Inventory/ToolCatalog.h"
#include "Inventory/VersionProbe.h"
#include "support/Fakes.h"

namespace benchloft {
namespace {

using testing::FakeRunner;
using testing::TempDir;
namespace fs = std::filesystem;

// Base layout for every test: a home inside the temporary folder, arm64, and developer tools
// present; cases override fields on copies.
MachineLayout layoutAt(const fs::path& home) {
  MachineLayout layout;
  layout.home = home.string();
  layout.machineArch = "arm64";
  layout.developerToolsInstalled = true;
  layout.includeSystemDefaults = false;
  layout.isSandbox = true;
  return layout;
}

// Builds a homebrew-owned global installation with a single visible path at the given PATH index;
// its id joins the tool id and the path with "|". The cases pass std::nullopt for a copy that is
// not on PATH.
Installation installationOf(const std::string& toolID, const std::string& path,
                            std::optional<int> pathIndex = 0) {
  Installation installation;
  installation.toolID = toolID;
  installation.toolName = toolID;
  installation.executableName = fs::path(path).filename().string();
  installation.id = toolID + "|" + path;
  installation.resolvedPath = path;
  installation.visiblePaths = {VisiblePath{path, pathIndex, false}};
  installation.owner = OwnerKind::homebrew;
  installation.scope = InstallScope::global;
  return installation;
}

struct ProbeFixture : ::testing::Test {
  TempDir temp;
  // Shared so that tests can read back the commands the scanner asked it to run.
  std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
  InventoryScanner scanner{layoutAt(temp.path() / "home"), runner, ToolCatalog::all(), true};
};

// ---- mayProbe ------------------------------------------------------------------------------

TEST_F(ProbeFixture, MayProbeFollowsTheRulesInOrder) {
  // Both scripts start with the default mode; open is then made world-writable.
  const std::string plain = temp.script("bin/tool", "echo 1.0").string();
  const std::string open = temp.script("bin/open-tool", "echo 1.0").string();
  ::chmod(open.c_str(), 0777);
  // This file is never created, so reading its attributes fails.
  const std::string missing = (temp.path() / "bin/gone").string();

  struct Case {
    const char* name;
    std::string path;
    OwnerKind owner;
    InstallScope scope;
    std::optional<int> pathIndex;
    bool probeUnidentified;
    bool developerTools;
    ProbeDecision expected;
    bool stubs = true;
  };
  using namespace VersionProbe;
  // The cases follow the order in which the rules are checked. A shim is refused even when it is
  // world-writable, so the shim rule comes before the file checks. The installer-stub rule refuses
  // the xcodeTools entry only when the layout has stubs and developer tools are missing. The owner
  // and PATH rules for unidentified files come last. An allowed decision carries an empty reason.
  const Case cases[] = {
      {"shim, even when world-writable",
       open,
       OwnerKind::pyenv,
       InstallScope::perDirectory,
       0,
       true,
       true,
       {false, std::string(shimReason)}},
      {"installer stub without developer tools",
       "/usr/bin/env",
       OwnerKind::xcodeTools,
       InstallScope::system,
       0,
       true,
       false,
       {false, std::string(installerStubReason)}},
      {"stub once developer tools exist",
       "/usr/bin/env",
       OwnerKind::xcodeTools,
       InstallScope::system,
       0,
       true,
       true,
       {true, ""}},
      {"no stubs on this system (Linux)",
       "/usr/bin/env",
       OwnerKind::xcodeTools,
       InstallScope::system,
       0,
       true,
       false,
       {true, ""},
       false},
      {"attributes unreadable",
       missing,
       OwnerKind::homebrew,
       InstallScope::global,
       0,
       true,
       true,
       {false, std::string(unreadableReason)}},
      {"world-writable with a known owner",
       open,
       OwnerKind::homebrew,
       InstallScope::global,
       0,
       true,
       true,
       {false, std::string(worldWritableReason)}},
      {"known owner",
       plain,
       OwnerKind::homebrew,
       InstallScope::global,
       std::nullopt,
       false,
       true,
       {true, ""}},
      {"unidentified with the setting off",
       plain,
       OwnerKind::unknown,
       InstallScope::unknown,
       0,
       false,
       true,
       {false, std::string(settingOffReason)}},
      {"unidentified outside PATH",
       plain,
       OwnerKind::unknown,
       InstallScope::unknown,
       std::nullopt,
       true,
       true,
       {false, std::string(outsidePathReason)}},
      {"unidentified, own file, on PATH",
       plain,
       OwnerKind::unknown,
       InstallScope::unknown,
       3,
       true,
       true,
       {true, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation installation = installationOf("node", c.path, c.pathIndex);
    installation.owner = c.owner;
    installation.scope = c.scope;
    // Working on a copy keeps the fixture's scanner unchanged between cases.
    InventoryScanner probeScanner = scanner;
    probeScanner.probeUnidentified = c.probeUnidentified;
    probeScanner.layout.developerToolsInstalled = c.developerTools;
    probeScanner.layout.hasDeveloperToolStubs = c.stubs;
    EXPECT_EQ(probeScanner.mayProbe(installation), c.expected);
  }
}

TEST_F(ProbeFixture, UnidentifiedFileOfAnotherUserIsNotRun) {
  const std::string foreign = temp.script("bin/foreign", "echo 1.0").string();
  // Giving the file to uid 54321 needs privileges; without them the test is skipped rather than
  // failed.
  if (::chown(foreign.c_str(), 54321, 54321) != 0) {
    GTEST_SKIP() << "needs to be able to give a file to another user (root)";
  }
  Installation installation = installationOf("node", foreign, 0);
  installation.owner = OwnerKind::unknown;
  EXPECT_EQ(scanner.mayProbe(installation),
            (ProbeDecision{false, std::string(VersionProbe::foreignOwnerReason)}));
  // A file owned by root is fine: it is as trusted as the system itself.
  Installation rootOwned = installationOf("node", fs::canonical("/bin/sh").string(), 0);
  rootOwned.owner = OwnerKind::unknown;
  EXPECT_TRUE(scanner.mayProbe(rootOwned).allowed);
}

// ---- probe ---------------------------------------------------------------------------------

TEST_F(ProbeFixture, BuildsTheVersionCommandOfTheTool) {
  const std::string file = temp.script("real/java", "").string();
  // Every command succeeds with "1.0", so only the recorded command matters here.
  runner->onAny([](const Command&) { return FakeRunner::ok("1.0\n"); });

  struct Case {
    std::string toolID;
    std::vector<std::string> arguments;
  };
  // The arguments come from the tool's catalog row: java uses -version and go uses version. An id
  // that is not in the catalog falls back to --version.
  for (const Case& c : {Case{"java", {"-version"}}, Case{"go", {"version"}},
                        Case{"node", {"--version"}}, Case{"not-in-catalog", {"--version"}}}) {
    Installation installation = installationOf(c.toolID, file, 2);
    // Started through its first visible path, the way a shell reaches it.
    installation.visiblePaths = {VisiblePath{"/visible/first", 1, true},
                                 VisiblePath{"/visible/second", 4, false}};
    (void)scanner.probe(installation, 0);
    ASSERT_FALSE(runner->commands().empty());
    const Command command = runner->commands().back();
    // The first listed visible path is run, not the resolved file behind it.
    EXPECT_EQ(command.executable, "/visible/first");
    EXPECT_EQ(command.arguments, c.arguments) << c.toolID;
    // In each case the probe passes no environment and no working directory, and it sets an 8
    // second timeout and an 8000 byte output cap.
    EXPECT_TRUE(command.environment.empty());
    EXPECT_FALSE(command.workingDirectory.has_value());
    EXPECT_EQ(command.timeout, 8.0);
    EXPECT_EQ(command.maxOutputBytes, 8000);
  }

  // Without a visible path the resolved file itself is run.
  Installation hidden = installationOf("node", file, 0);
  hidden.visiblePaths.clear();
  (void)scanner.probe(hidden, 0);
  EXPECT_EQ(runner->commands().back().executable, file);
}

TEST_F(ProbeFixture, ReadsTheVersionOrReportsWhyNot) {
  const std::string file = temp.script("home/.local/bin/node", "").string();
  struct Case {
    const char* name;
    CommandResult result;
    std::optional<std::string> version;
    std::string evidence;
    bool issue;
  };
  // Shared prefix of every failure evidence; the home folder is shown as ~.
  const std::string from = "Could not read a version from ~/.local/bin/node: ";
  CommandResult timedOut;
  timedOut.outcome = CommandResult::TimedOut{};
  // A version may come from the first stdout line, from stderr alone or from a later line. A
  // non-zero exit discards a version found in the output and quotes the last stderr line, "really"
  // from "broken\nreally\n". Truncated output with no version is reported against the 8000 byte
  // cap even though the exit code is 0. A cancelled run gives evidence but no issue.
  const Case cases[] = {
      {"first line", FakeRunner::ok("v22.1.0\n"), "22.1.0", "Reported by `node --version`.", false},
      {"standard error only (java -version)",
       FakeRunner::ok("", "openjdk version \"17.0.15\" 2025-04-15\nOpenJDK Runtime\n"), "17.0.15",
       "Reported by `node --version`.", false},
      {"a later line", FakeRunner::ok("Welcome!\nnode 20.11.1 (arm64)\n"), "20.11.1",
       "Reported by `node --version`.", false},
      {"non-zero exit despite a version", FakeRunner::exit(3, "v1.2.3\n", "broken\nreally\n"),
       std::nullopt, from + "Exited with code 3: really.", true},
      {"exit 0 without a version", FakeRunner::ok("hello\n"), std::nullopt, from + "Succeeded.",
       true},
      {"time-out", timedOut, std::nullopt, from + "Timed out.", true},
      {"launch failure", CommandResult::launchFailed("Permission denied"), std::nullopt,
       from + "Could not start: Permission denied.", true},
      // Output cut at the cap without a version line did not simply succeed.
      {"output over the cap", CommandResult{CommandResult::Exited{0}, "x", "", true}, std::nullopt,
       from + "No version in the first 8000 bytes of output.", true},
      // The quoted error line passes the redactor like every other recorded text.
      {"secret in the error line",
       FakeRunner::exit(1, "",
                        "auth failed: token=s3cr3t-value for " + scanner.layout.home + "/.npmrc"),
       std::nullopt, from + "Exited with code 1: auth failed: token=<redacted> for ~/.npmrc.",
       true},
      // A cancelled probe is not a failed one: no issue, so a cancelled scan reads as
      // incomplete.
      {"cancelled", CommandResult{CommandResult::Cancelled{}, "", "", false}, std::nullopt,
       from + "Cancelled.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake = std::make_shared<FakeRunner>();
    // A fresh fake for each case keeps each case's result and recorded commands separate.
    fake->onAny([&](const Command&) { return c.result; });
    InventoryScanner probeScanner = scanner;
    probeScanner.runner = fake;
    Installation installation = installationOf("node", file, 0);
    // The index 7 is handed back unchanged in the result, which lets callers match each result to
    // the installation it belongs to.
    const ProbeResult result = probeScanner.probe(installation, 7);
    EXPECT_EQ(result.index, 7u);
    EXPECT_EQ(result.version, c.version);
    EXPECT_EQ(result.versionEvidence, c.evidence);
    if (c.issue) {
      ASSERT_TRUE(result.issue.has_value());
      // A failure issue carries the kind probeFailed, the resolved file, the same text as the
      // evidence, and the tool id.
      EXPECT_EQ(*result.issue, (ScanIssue{ScanIssue::Kind::probeFailed, file, c.evidence, "node"}));
    } else {
      EXPECT_FALSE(result.issue.has_value());
    }
  }
}

TEST_F(ProbeFixture, RefusedProbeRunsNothing) {
  const std::string open = temp.script("bin/node", "echo 1.0").string();
  ::chmod(open.c_str(), 0777);
  Installation installation = installationOf("node", open, 0);
  // The world-writable file is refused before anything runs: the refusal reason becomes the
  // evidence, and the issue has the kind probeSkipped.
  const ProbeResult skipped = scanner.probe(installation, 2);
  EXPECT_FALSE(skipped.version);
  EXPECT_EQ(skipped.versionEvidence, VersionProbe::worldWritableReason);
  EXPECT_EQ(skipped.issue, (ScanIssue{ScanIssue::Kind::probeSkipped, open,
                                      std::string(VersionProbe::worldWritableReason), "node"}));

  // A shim gets the reason as evidence but no issue: shims are never expected to be run.
  installation.scope = InstallScope::perDirectory;
  const ProbeResult shim = scanner.probe(installation, 2);
  EXPECT_EQ(shim.versionEvidence, VersionProbe::shimReason);
  EXPECT_FALSE(shim.issue.has_value());
  // Neither refused probe reached the runner.
  EXPECT_TRUE(runner->commands().empty());
}

// Real child processes: what the probe reads from programs that misbehave.
TEST_F(ProbeFixture, RealProgramsThatMisbehave) {
  // The real runner gets a minimal environment built from this process's environment.
  auto real = std::make_shared<ProcessRunner>(
      ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
  InventoryScanner realScanner = scanner;
  realScanner.runner = real;

  struct Case {
    const char* name;
    const char* body;
    std::optional<std::string> version;
  };
  const Case cases[] = {
      // Megabytes of output: cut at the cap, the first line still counts.
      {"floods", "echo 'tool 4.5.6'; head -c 5000000 /dev/zero | tr '\\0' x", "4.5.6"},
      // Invalid UTF-8 around the version.
      {"invalid UTF-8", "printf '\\377\\376 tool \\200 7.8.9\\n'", "7.8.9"},
      {"stderr only", "echo 'java version \"21.0.2\"' >&2", "21.0.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case body becomes an executable script named after the case.
    const std::string file = temp.script(std::string("bin/") + c.name, c.body).string();
    const ProbeResult result = realScanner.probe(installationOf("node", file, 0), 0);
    EXPECT_EQ(result.version, c.version) << result.versionEvidence;
    // A version that is read raises no issue, even when the output was cut at the cap, as the
    // flood case shows.
    EXPECT_FALSE(result.issue.has_value());
  }
}

// ---- precedence ----------------------------------------------------------------------------

InventoryScanner::Candidate candidate(const std::string& executable, const std::string& path,
                                      std::optional<int> index) {
  // A node candidate whose visible and resolved paths are the same. index is the 0-based PATH
  // position, or std::nullopt when the path is off PATH.
  InventoryScanner::Candidate c;
  c.tool = *ToolCatalog::tool("node");
  c.executable = executable;
  c.visible = VisiblePath{path, index, false};
  c.resolved = path;
  return c;
}

TEST(Precedence, TextsForFirstMatchShadowedAndOffPath) {
  MachineLayout layout;
  layout.home = "/Users/ana";
  // No runner is given, since precedence only builds text.
  const InventoryScanner scanner{layout, nullptr, ToolCatalog::all(), true};
  EnvironmentContext context;
  // Seven entries. The text counts from 1, so index 1 is printed as "PATH entry 2 of 7".
  context.pathEntries = {"/usr/local/bin",        "/opt/homebrew/bin", "/usr/bin", "/bin",
                         "/Users/ana/.local/bin", "/Users/ana2/bin",   "/sbin"};

  const auto brew = candidate("node", "/opt/homebrew/bin/node", 1);
  const auto local = candidate("node", "/Users/ana/.local/bin/node", 4);
  const auto lookalike = candidate("node", "/Users/ana2/bin/node", 5);
  // Maps each command name to the candidate that PATH resolution picks.
  InventoryScanner::Winners winners{{"node", brew}};

  // local, at index 4, loses to brew at index 1, so the text reads "entry 2" ahead of "entry 5",
  // and the home prefix is shown as ~.
  EXPECT_EQ(scanner.precedence({local}, winners, context),
            "Shadowed: `node` resolves to /opt/homebrew/bin/node because /opt/homebrew/bin is "
            "PATH entry 2, ahead of PATH entry 5 of 7 (~/.local/bin).");
  EXPECT_EQ(scanner.precedence({brew}, winners, context),
            "First match for `node`: PATH entry 2 of 7 (/opt/homebrew/bin). PATH is searched in "
            "order and the first match wins.");
  // The group is described by its earliest copy: here the winner itself.
  EXPECT_EQ(scanner.precedence({local, brew}, winners, context),
            scanner.precedence({brew}, winners, context));
  // A path that only starts with the home folder's letters is printed in full.
  EXPECT_EQ(scanner.precedence({lookalike}, winners, context),
            "Shadowed: `node` resolves to /opt/homebrew/bin/node because /opt/homebrew/bin is "
            "PATH entry 2, ahead of PATH entry 6 of 7 (/Users/ana2/bin).");
  // A candidate without a PATH index gets the off-PATH text whatever the winners are.
  EXPECT_EQ(scanner.precedence(
                {candidate("node", "/Users/ana/.nvm/versions/node/v1/bin/node", std::nullopt)},
                winners, context),
            "Not on the observed PATH. It only runs when called by its full path or after a "
            "manager activates it.");
  // No winner for the name: still the first-match text, counted from 1.
  const auto first = candidate("nodejs", "/usr/local/bin/nodejs", 0);
  // With no winner recorded, the candidate is described as the first match, and index 0 is printed
  // as entry 1.
  EXPECT_EQ(scanner.precedence({first}, {}, context),
            "First match for `nodejs`: PATH entry 1 of 7 (/usr/local/bin). PATH is searched in "
            "order and the first match wins.");
}

}  // namespace
}  // namespace benchloft
