/*
 * Checks the headless side of the command line, from choosing a report and wording command-line
 * problems to formatting the inventory report, then runs the built executable over a sandbox copy.
 * The pure functions `requestedReport`, `isRequested`, `commandLineProblem` and `inventoryReport`
 * are fed hand-built arguments and snapshots. The end-to-end tests look only at exit status,
 * stdout and stderr. They also require that no `data` store folder appears under the sandbox root.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CLI/HeadlessReports.h"
#include "Core/Text.h"
#include "support/Fakes.h"
#include "support/SandboxCopy.h"

namespace benchloft {
namespace {

using testing::SandboxCopy;
using testing::TempDir;
namespace fs = std::filesystem;
using Report = HeadlessCLI::Report;

// Only the word right after the program name is matched, exactly and case-sensitively. Whatever
// follows it, even another report option, never changes the choice, and an option placed later
// counts for nothing.
TEST(HeadlessArguments, OnlyTheFirstArgumentSelectsAReport) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<Report> expected;
  };
  const Case cases[] = {
      {{"benchloft"}, std::nullopt},
      {{"benchloft", "--inventory"}, Report::inventory},
      {{"benchloft", "--inventory", "--doctor", "extra"}, Report::inventory},
      {{"benchloft", "--updates"}, Report::updates},
      {{"benchloft", "--doctor"}, Report::doctor},
      {{"benchloft", "--inspect"}, Report::inspect},
      {{"benchloft", "--inspect", "/tmp/project"}, Report::inspect},
      {{"benchloft", "--INVENTORY"}, std::nullopt},
      {{"benchloft", "-inventory"}, std::nullopt},
      {{"benchloft", "inventory"}, std::nullopt},
      {{"benchloft", "--inventory="}, std::nullopt},
      {{"benchloft", "/Users/ana/project"}, std::nullopt},
      {{"benchloft", "", "--inventory"}, std::nullopt},
      {{"benchloft", "--verbose", "--inventory"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HeadlessCLI::requestedReport(c.arguments), c.expected)
        << ::testing::PrintToString(c.arguments);
    // `isRequested` must agree with `requestedReport` in every case, so it is true exactly when
    // some report is chosen.
    EXPECT_EQ(HeadlessCLI::isRequested(c.arguments), c.expected.has_value());
  }
}

TEST(HeadlessArguments, NothingRunsWithoutAReport) {
  std::ostringstream out;
  std::ostringstream err;
  // "--Inventory" selects nothing, so `run` returns 2 and writes the usage to the error stream
  // alone, with stdout left empty.
  EXPECT_EQ(HeadlessCLI::run({"benchloft", "--Inventory"}, {}, out, err), 2);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), HeadlessCLI::usage());
}

// A report option takes exactly its own words; without one, only the options the window's
// toolkit reads itself may stand on the command line. Anything else is named, never ignored.
TEST(HeadlessArguments, ProblemsOfTheCommandLine) {
  struct Case {
    std::vector<std::string> arguments;
    // An empty optional means the command line is accepted; otherwise this is the one-line message
    // naming the offending word.
    std::optional<std::string> problem;
  };
  // Messages quote the offending word with control characters escaped, as the "--\e[2J" case
  // shows. Toolkit options that take a value consume the next word, which is why "-platform" alone
  // is a problem and "-platform=offscreen" is unknown.
  const Case cases[] = {
      {{"benchloft"}, std::nullopt},
      {{"benchloft", "--inventory"}, std::nullopt},
      {{"benchloft", "--doctor"}, std::nullopt},
      {{"benchloft", "--inspect", "/tmp/project"}, std::nullopt},
      {{"benchloft", "--inspect", ""}, std::nullopt},  // the folder is judged on its own
      {{"benchloft", "--inspect"}, "--inspect needs the folder to inspect."},
      {{"benchloft", "--inventory", "--doctor"},
       "unexpected argument \"--doctor\" after --inventory."},
      {{"benchloft", "--inspect", "a", "b"}, "unexpected argument \"b\" after --inspect."},
      {{"benchloft", "--inventroy"}, "unknown option \"--inventroy\"."},
      {{"benchloft", "--inspect=/tmp/project"}, "unknown option \"--inspect=/tmp/project\"."},
      {{"benchloft", "--INVENTORY"}, "unknown option \"--INVENTORY\"."},
      {{"benchloft", "-inventory"}, "unknown option \"-inventory\"."},
      {{"benchloft", "inventory"}, "unexpected argument \"inventory\"."},
      {{"benchloft", ""}, "unexpected argument \"\"."},
      {{"benchloft", "--verbose", "--inventory"}, "unknown option \"--verbose\"."},
      {{"benchloft", "--\x1b[2J"}, "unknown option \"--\\e[2J\"."},
      // The toolkit's own options, as it reads them: "-" or "--", a value as the next word,
      // "=value" where it takes one.
      {{"benchloft", "-platform", "offscreen"}, std::nullopt},
      {{"benchloft", "--platform", "offscreen", "-reverse", "-style=Fusion"}, std::nullopt},
      {{"benchloft", "-style", "Fusion", "--widgetcount", "-qwindowtitle", "x"}, std::nullopt},
      {{"benchloft", "-session", "abc", "-display", ":1", "-nograb"}, std::nullopt},
      {{"benchloft", "-platform"}, "the option \"-platform\" needs a value."},
      {{"benchloft", "-platform=offscreen"}, "unknown option \"-platform=offscreen\"."},
      {{"benchloft", "-style", "Fusion", "extra"}, "unexpected argument \"extra\"."},
      {{"benchloft", "-stlye", "Fusion"}, "unknown option \"-stlye\"."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HeadlessCLI::commandLineProblem(c.arguments), c.problem)
        << ::testing::PrintToString(c.arguments);
  }
}

// Builds an `Installation` from positional arguments in the order the report prints them, so each
// case below reads as one report line.
Installation installation(std::string toolName, std::optional<std::string> version, OwnerKind owner,
                          InstallScope scope, std::string resolved,
                          std::vector<std::string> architectures,
                          std::vector<std::string> activeFor, std::string precedence) {
  Installation i;
  i.toolName = std::move(toolName);
  i.version = std::move(version);
  i.owner = owner;
  i.scope = scope;
  i.resolvedPath = std::move(resolved);
  i.architectures = std::move(architectures);
  i.activeFor = std::move(activeFor);
  i.precedence = std::move(precedence);
  return i;
}

// Traced: "*" leads only entries with a non-empty `activeFor`. A missing version prints "?". The
// home prefix becomes "~" only for paths inside the home folder, so "/Users/ana2/…" and
// "/Users/ana" itself stay unchanged. Architectures are joined by commas, and an empty list leaves
// a trailing space.
TEST(InventoryReport, LinesForInstallationsCountsAndIssues) {
  MachineLayout layout;
  layout.home = "/Users/ana";
  InventorySnapshot snapshot;
  snapshot.installations = {
      installation("Node.js", "22.1.0", OwnerKind::homebrew, InstallScope::global,
                   "/opt/homebrew/Cellar/node/22.1.0/bin/node", {"arm64"}, {"node"},
                   "First match."),
      installation("Python", std::nullopt, OwnerKind::pyenv, InstallScope::perDirectory,
                   "/Users/ana/.pyenv/shims/python3", {}, {}, ""),
      installation("Rust", "1.79.0", OwnerKind::cargo, InstallScope::user,
                   "/Users/ana2/.cargo/bin/rustc", {"x86_64", "arm64"}, {"rustc"}, "Shadowed."),
      installation("Go", "1.22", OwnerKind::pythonOrg, InstallScope::virtualEnvironment,
                   "/Users/ana", {}, {}, "Not on PATH."),
  };
  // Packages are only counted, so three default entries are enough to print "packages: 3".
  snapshot.packages.resize(3);
  // Each issue prints as "  ! kind: message". Its path and tool name never appear in the report.
  snapshot.issues = {
      {ScanIssue::Kind::brokenLink, "/Users/ana/bin/node",
       "node in ~/bin is a link to ~/old/node, which no longer exists.", "node"},
      {ScanIssue::Kind::probeSkipped, "/x", "Not asked: the file is writable by any user.",
       std::nullopt},
  };
  const std::string expected =
      "* Node.js 22.1.0 [Homebrew/global] /opt/homebrew/Cellar/node/22.1.0/bin/node arm64\n"
      "      First match.\n"
      "  Python ? [pyenv/perDirectory] ~/.pyenv/shims/python3 \n"
      "      \n"
      "* Rust 1.79.0 [cargo install/user] /Users/ana2/.cargo/bin/rustc x86_64,arm64\n"
      "      Shadowed.\n"
      "  Go 1.22 [" +
      displayName(OwnerKind::pythonOrg) +
      "/virtualEnvironment] /Users/ana \n"
      "      Not on PATH.\n"
      "packages: 3  issues: 2\n"
      "  ! brokenLink: node in ~/bin is a link to ~/old/node, which no longer exists.\n"
      "  ! probeSkipped: Not asked: the file is writable by any user.\n";
  EXPECT_EQ(HeadlessCLI::inventoryReport(snapshot, layout), expected);
  // With nothing in the snapshot, only the count line remains.
  EXPECT_EQ(HeadlessCLI::inventoryReport(InventorySnapshot{}, layout), "packages: 0  issues: 0\n");
}

TEST(InventoryReport, ControlCharactersFromOutputAndFileNamesAreShownEscaped) {
  MachineLayout layout;
  layout.home = "/Users/ana";
  InventorySnapshot snapshot;
  // The version, path and precedence each carry ESC, LF, CR or BEL. They must come out as \e, \n,
  // \r and \x07, so every installation still takes exactly two lines.
  snapshot.installations = {installation("Deno", "1.0\x1B[2J", OwnerKind::unknown,
                                         InstallScope::user, "/Users/ana/bin/de\nno", {}, {},
                                         "First match.\r\x1B]0;title\x07")};
  // The message embeds a line feed followed by text shaped like an issue line. Escaped, it stays
  // on its own issue line and cannot pass for a second issue.
  snapshot.issues = {{ScanIssue::Kind::probeFailed, "/x",
                      "Could not read a version from ~/bin/deno: Exited with code 1: "
                      "\x1B[31mred\n  ! brokenLink: fake",
                      "deno"}};
  const std::string report = HeadlessCLI::inventoryReport(snapshot, layout);
  EXPECT_EQ(report,
            "  Deno 1.0\\e[2J [Unknown/user] ~/bin/de\\nno \n"
            "      First match.\\r\\e]0;title\\x07\n"
            "packages: 0  issues: 1\n"
            "  ! probeFailed: Could not read a version from ~/bin/deno: Exited with code 1: "
            "\\e[31mred\\n  ! brokenLink: fake\n");
}

// ---- The built executable, end to end --------------------------------------------------------

// The expected report is kept beside this test with the sandbox folder written as @SANDBOX@.
// After changing sandbox/, regenerate it with
//   BENCHLOFT_SANDBOX=$PWD/sandbox build/run/benchloft --inventory |
//     sed "s|$PWD/sandbox|@SANDBOX@|g" > tests/CLI/sandbox-inventory.txt
// and read the difference: every changed line is a change users will see.
TEST(InventoryReportEndToEnd, SandboxReportIsExact) {
  SandboxCopy sandbox;
  const std::string expected = sandbox.expected("tests/CLI/sandbox-inventory.txt");
  ASSERT_FALSE(expected.empty());

  // The run must exit with status 0 and print nothing on stderr, and stdout must equal the stored
  // file with its sandbox path filled in.
  const CommandResult result = sandbox.run({"--inventory"});
  EXPECT_EQ(result.outcome, CommandResult::Outcome(CommandResult::Exited{0}))
      << result.failureSummary();
  EXPECT_EQ(result.stderrText, "");
  EXPECT_EQ(result.stdoutText, expected);
  // The report reads and writes no store document, so it never makes the store folder.
  EXPECT_FALSE(fs::exists(sandbox.root / "data"));
}

// No report option, or only the toolkit's own options, take the window road; without a display
// it says so in one sentence, touches no store and ends with status 1. (Anything else on the
// command line is refused with the usage: StartChecksTest.)
TEST(InventoryReportEndToEnd, WithoutAReportOptionTheWindowRoadNeedsADisplay) {
  SandboxCopy sandbox;
  // Two command lines take the window road: no arguments at all, and only the toolkit's "-style
  // Fusion" pair.
  for (const auto& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"-style", "Fusion"}}) {
    const CommandResult result = sandbox.run(arguments);
    // `value_or(0)` makes a run with no exit status fail here too, while the check below pins the
    // status to exactly 1.
    EXPECT_NE(result.exitStatus().value_or(0), 0);
    EXPECT_EQ(result.stdoutText, "");
    // The refusal is a single sentence, so stderr must hold exactly one line feed.
    EXPECT_EQ(std::ranges::count(result.stderrText, '\n'), 1) << result.stderrText;
    EXPECT_EQ(result.exitStatus(), 1);
    EXPECT_NE(result.stderrText.find("no display was found"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(sandbox.root / "data"));
}

// A tool's error line reaches the report through the probe's failure text: its escape sequences
// and line feeds are shown escaped, so it can neither clear the terminal nor fake report lines.
TEST(InventoryReportEndToEnd, AToolsErrorLineCannotActOnTheTerminal) {
  SandboxCopy sandbox;
  const fs::path deno = sandbox.root / "usr/local/bin/deno";
  {
    // The fake deno prints to stderr a title-setting OSC sequence, a clear-screen sequence, a
    // carriage return and a forged issue line, then exits 3. The inner braces close the stream so
    // the script is complete before it is made executable and run.
    std::ofstream script(deno);
    script << "#!/bin/sh\nprintf 'first\\n\\033]0;owned\\007\\033[2J\\r  ! brokenLink: fake' >&2\n"
              "exit 3\n";
  }
  // Mode 0755 lets the inventory scan execute the script as a probe.
  fs::permissions(deno, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const CommandResult result = sandbox.run({"--inventory"});
  // A failing probe does not fail the report: it still exits successfully and shows up as an
  // issue.
  ASSERT_TRUE(result.succeeded()) << result.failureSummary();
  // No raw ESC or BEL byte may reach stdout; they appear only in their escaped forms checked next.
  EXPECT_EQ(result.stdoutText.find('\x1B'), std::string::npos);
  EXPECT_EQ(result.stdoutText.find('\x07'), std::string::npos);
  EXPECT_NE(result.stdoutText.find("Exited with code 3: \\e]0;owned\\x07\\e[2J\\r  ! "
                                   "brokenLink: fake."),
            std::string::npos)
      << result.stdoutText;
  // The forged "  ! brokenLink" text must never start a line of its own, which proves the carriage
  // return and line feeds were escaped.
  for (const auto& line : splitAt(result.stdoutText, '\n')) {
    EXPECT_FALSE(line.starts_with("  ! brokenLink: fake")) << line;
  }
}

}  // namespace
}  // namespace benchloft
