/*
 * Checks the report of an update check in two ways. Directly, it builds an UpdateCheck from
 * sources and item rows and compares the exact text of HeadlessCLI::updatesReport. End to end, it
 * starts the built executable with --updates through runBenchloft. In a copied sandbox the whole
 * output must match a stored file. On the real machine only the shape of each line is checked.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CLI/HeadlessReports.h"
#include "Core/Text.h"
#include "support/Fakes.h"

namespace benchloft {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;
using State = UpdateItem::State;

// Builds one UpdateItem for the tables below; isMajor is false unless asked, so among the rows
// here only the node row gets the "(major)" suffix.
UpdateItem row(std::string name, State state, std::string installed,
               std::optional<std::string> candidate, bool major = false) {
  UpdateItem item;
  item.name = std::move(name);
  item.state = state;
  item.installed = std::move(installed);
  item.candidate = std::move(candidate);
  item.isMajor = major;
  return item;
}

// The expected text below shows the rules: every source gets a line marked [ok] or [FAILED]; a
// path inside layout.home is shortened to "~", but a folder whose name only starts with the same
// characters keeps its full path; a missing candidate prints as "?".
TEST(UpdatesReport, SourcesThenRowsThatNeedAttention) {
  MachineLayout layout;
  layout.home = "/Users/ana";
  UpdateCheck check;
  check.sources = {
      {"Homebrew", "/opt/homebrew", true, "Compared with Homebrew's local metadata."},
      {"npm", "/Users/ana/.nvm/versions/node/v20.11.0", false,
       "npm could not reach the registry: Timed out"},
      {"pipx", "/Users/ana2/.local/pipx", true, "Compared with the Python package index."},
  };
  check.items = {
      row("git", State::available, "2.45.2", "2.47.1"),
      row("node", State::available, "22.12.0", "23.4.0", true),
      row("python@3.12", State::pinned, "3.12.1", "3.12.8"),
      row("wget", State::upToDate, "1.25.0", std::nullopt),
      row("typescript", State::checkFailed, "5.7.2", std::nullopt),
      row("old", State::needsRuntime, "2.0.0", std::nullopt),
      row("Python", State::notManaged, "unknown", std::nullopt),
      // Text from outside cannot start a line of its own or act on the terminal.
      row("evil\nname", State::checkFailed, "1\x1b[31m", std::nullopt),
  };
  // Rows keep their input order, and only the upToDate and notManaged rows (wget and Python) are
  // left out. In the last row the newline is written as \n and the escape character as \e, so that
  // row stays on one line.
  EXPECT_EQ(HeadlessCLI::updatesReport(check, layout),
            "[ok] Homebrew /opt/homebrew: Compared with Homebrew's local metadata.\n"
            "[FAILED] npm ~/.nvm/versions/node/v20.11.0: npm could not reach the registry: Timed "
            "out\n"
            "[ok] pipx /Users/ana2/.local/pipx: Compared with the Python package index.\n"
            "  available git 2.45.2 -> 2.47.1\n"
            "  available node 22.12.0 -> 23.4.0 (major)\n"
            "  pinned python@3.12 3.12.1 -> 3.12.8\n"
            "  checkFailed typescript 5.7.2 -> ?\n"
            "  needsRuntime old 2.0.0 -> ?\n"
            "  checkFailed evil\\nname 1\\e[31m -> ?\n");
  // An empty check prints nothing at all, not even a source line.
  EXPECT_EQ(HeadlessCLI::updatesReport(UpdateCheck{}, layout), "");
}

// ---- The built executable, end to end --------------------------------------------------------

CommandResult runBenchloft(const std::optional<fs::path>& sandbox) {
  // Display variables are removed so that the executable cannot reach a screen.
  Environment base = ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment());
  base.erase("DISPLAY");
  base.erase("WAYLAND_DISPLAY");
  // The real machine's own PATH, so that its tools are found as a user's shell would.
  if (!sandbox) base["PATH"] = ProcessRunner::processEnvironment()["PATH"];
  ProcessRunner runner(base);
  Command command;
  command.executable = BENCHLOFT_EXECUTABLE;
  command.arguments = {"--updates"};
  if (sandbox) command.environment = {{"BENCHLOFT_SANDBOX", sandbox->string()}};
  // A long timeout and a large output cap, because the real-machine run asks whatever tools are
  // installed.
  command.timeout = 240;
  command.maxOutputBytes = 4'000'000;
  return runner.run(command);
}

// The expected report is kept beside this test with the sandbox folder written as @SANDBOX@.
// After changing sandbox/, regenerate it with
//   BENCHLOFT_SANDBOX=$PWD/sandbox build/dev/benchloft --updates |
//     sed "s|$PWD/sandbox|@SANDBOX@|g" > tests/CLI/sandbox-updates.txt
TEST(UpdatesReportEndToEnd, SandboxReportIsExact) {
  TempDir temp;
  const fs::path root = temp.path() / "sandbox";
  // copy_symlinks keeps the sandbox's links as links instead of copying their targets; the data
  // folder is removed so that the final check can show the report made no store folder.
  fs::copy(fs::path(BENCHLOFT_SOURCE_DIR) / "sandbox", root,
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::remove_all(root / "data");
  // A metadata refresh would bring this; the report must not run one.
  temp.write("sandbox/opt/homebrew/Library/Taps/benchloft/homebrew-sandbox/pending.tsv",
             "formula\tgettext\t0.23.1\thttps://www.gnu.org/software/gettext/\tGNU gettext\t\n");
  // The stored file holds @SANDBOX@ so it does not depend on the temporary path; replaceAll puts
  // this run's copied root back in its place.
  const std::string expected = replaceAll(
      testing::readFile(fs::path(BENCHLOFT_SOURCE_DIR) / "tests/CLI/sandbox-updates.txt"),
      "@SANDBOX@", root.string());
  // An empty expected text would let an empty output pass, so a missing or unread file stops the
  // test here.
  ASSERT_FALSE(expected.empty());

  const CommandResult result = runBenchloft(root);
  EXPECT_EQ(result.outcome, CommandResult::Outcome(CommandResult::Exited{0}))
      << result.failureSummary();
  EXPECT_EQ(result.stderrText, "");
  EXPECT_EQ(result.stdoutText, expected);
  // The planted pending file is still there and no data folder exists: the report reads what is on
  // disk and changes neither.
  EXPECT_TRUE(
      fs::exists(root / "opt/homebrew/Library/Taps/benchloft/homebrew-sandbox/pending.tsv"));
  EXPECT_FALSE(fs::exists(root / "data"));
}

// This machine's own tools (a rustup toolchain, npm globals, whatever is installed): the report
// runs, refreshes nothing and ends with 0.
TEST(UpdatesReportEndToEnd, RunsOnThisMachine) {
  const CommandResult result = runBenchloft(std::nullopt);
  EXPECT_EQ(result.outcome, CommandResult::Outcome(CommandResult::Exited{0}))
      << result.failureSummary() << "\n"
      << result.stderrText;
  EXPECT_EQ(result.stderrText, "");
  EXPECT_TRUE(result.stdoutText.starts_with("context: ")) << result.stdoutText;
  // Each non-empty line after "context: " must be a source line or one of the four row states that
  // are reported; an upToDate or notManaged row would fail here.
  for (const auto& line : splitAt(result.stdoutText, '\n')) {
    if (line.empty() || line.starts_with("context: ")) continue;
    const bool source = line.starts_with("[ok] ") || line.starts_with("[FAILED] ");
    const bool item = line.starts_with("  available ") || line.starts_with("  pinned ") ||
                      line.starts_with("  checkFailed ") || line.starts_with("  needsRuntime ");
    EXPECT_TRUE(source || item) << line;
  }
}

}  // namespace
}  // namespace benchloft
