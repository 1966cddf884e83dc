#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Core/CommandRunner.h"
#include "Core/Text.h"
#include "support/Fakes.h"

namespace benchloft {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A copy of the repository's sample Mac, without its store folder, and the built executable run
// over it with no window system in reach.
struct Sandbox {
  TempDir temp;
  fs::path root = temp.path() / "sandbox";

  Sandbox() {
    fs::copy(fs::path(BENCHLOFT_SOURCE_DIR) / "sandbox", root,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::remove_all(root / "data");
  }

  CommandResult run(std::vector<std::string> arguments, std::optional<std::string> cwd = {}) const {
    Environment base = ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment());
    base.erase("DISPLAY");
    base.erase("WAYLAND_DISPLAY");
    base.erase("QT_QPA_PLATFORM");
    ProcessRunner runner(base);
    Command command;
    command.executable = BENCHLOFT_EXECUTABLE;
    command.arguments = std::move(arguments);
    command.environment = {{"BENCHLOFT_SANDBOX", root.string()}};
    command.workingDirectory = std::move(cwd);
    command.timeout = 120;
    command.maxOutputBytes = 4'000'000;
    return runner.run(command);
  }

  [[nodiscard]] std::string project() const { return (root / "home/Projects/storefront").string(); }
};

void writeFile(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

constexpr std::string_view kContext = "context: Sandbox (simulated data)\n";

// The expected report is kept beside this test with the sandbox folder written as @SANDBOX@.
// After changing sandbox/, regenerate it with
//   BENCHLOFT_SANDBOX=$PWD/sandbox build/dev/benchloft --inspect
//     $PWD/sandbox/home/Projects/storefront | sed "s|$PWD/sandbox|@SANDBOX@|g"
//     > tests/CLI/sandbox-inspect.txt
// and read the difference: every changed line is a change users will see.
TEST(InspectReportEndToEnd, SandboxProjectReportIsExact) {
  Sandbox sandbox;
  const std::string expected = replaceAll(
      testing::readFile(fs::path(BENCHLOFT_SOURCE_DIR) / "tests/CLI/sandbox-inspect.txt"),
      "@SANDBOX@", sandbox.root.string());
  ASSERT_FALSE(expected.empty());

  // Absolute, and relative to the working folder. A folder that cannot be inspected, and words
  // after the folder, stop the report before its scan (StartChecksTest).
  for (const auto& [arguments, cwd] :
       std::vector<std::pair<std::vector<std::string>, std::optional<std::string>>>{
           {{"--inspect", sandbox.project()}, std::nullopt},
           {{"--inspect", "home/Projects/storefront"}, sandbox.root.string()},
           {{"--inspect", "storefront/"}, (sandbox.root / "home/Projects").string()},
       }) {
    const CommandResult result = sandbox.run(arguments, cwd);
    EXPECT_EQ(result.outcome, CommandResult::Outcome(CommandResult::Exited{0}))
        << result.failureSummary();
    EXPECT_EQ(result.stderrText, "");
    EXPECT_EQ(result.stdoutText, expected) << arguments[1];
  }
  // The web shop the snapshot tour inspects, kept in sandbox-inspect-shop.txt the same way: a
  // satisfied requirement beside mismatches that have per-project switches.
  const CommandResult shop = sandbox.run({"--inspect", (sandbox.root / "home/code/shop").string()});
  EXPECT_EQ(shop.outcome, CommandResult::Outcome(CommandResult::Exited{0}))
      << shop.failureSummary();
  EXPECT_EQ(shop.stdoutText, replaceAll(testing::readFile(fs::path(BENCHLOFT_SOURCE_DIR) /
                                                          "tests/CLI/sandbox-inspect-shop.txt"),
                                        "@SANDBOX@", sandbox.root.string()));
  // Inspection reads and writes no store document and changes nothing in the project.
  EXPECT_FALSE(fs::exists(sandbox.root / "data"));
}

// A project's files are outside input: their text reaches the report escaped, so a version file
// cannot retitle or clear the terminal or fake report lines.
TEST(InspectReportEndToEnd, ProjectTextCannotActOnTheTerminal) {
  Sandbox sandbox;
  const fs::path project = sandbox.root / "home/hostile";
  fs::create_directories(project);
  writeFile(project / ".nvmrc", "\x1b]0;owned\x07\x1b[2J lts\n");
  writeFile(project / "package.json",
            R"({"packageManager": "pnpm\r\n[satisfied] node|fake: ok\u009b"})");
  const CommandResult result = sandbox.run({"--inspect", project.string()});
  ASSERT_TRUE(result.succeeded()) << result.failureSummary();
  EXPECT_EQ(result.stdoutText,
            std::string(kContext) +
                "files read: .nvmrc, package.json\n"
                "[unknown] node|.nvmrc: \u201c\\e]0;owned\\x07\\e[2J lts\u201d is an alias that "
                "only its manager can resolve, so it cannot be compared offline.\n"
                "  note: package.json requests the package manager pnpm\\r\\n[satisfied] "
                "node|fake: ok\\u{9B}.\n");
}

// Format characters are invisible yet reorder or hide what follows them: a right-to-left
// override and a byte-order mark are shown escaped like control characters.
TEST(InspectReportEndToEnd, FormatCharactersAreShownEscaped) {
  Sandbox sandbox;
  const fs::path project = sandbox.root / "home/bidi";
  fs::create_directories(project);
  writeFile(project / ".nvmrc", "\xEF\xBB\xBFlts/iron\u202E\n");
  writeFile(project / "package.json", R"({"packageManager": "pnpm\u202eexe.9\ufeff"})");
  const CommandResult result = sandbox.run({"--inspect", project.string()});
  ASSERT_TRUE(result.succeeded()) << result.failureSummary();
  EXPECT_EQ(result.stdoutText.find("\u202E"), std::string::npos) << result.stdoutText;
  EXPECT_EQ(result.stdoutText.find("\uFEFF"), std::string::npos) << result.stdoutText;
  EXPECT_NE(result.stdoutText.find("\\u{FEFF}lts/iron\\u{202E}"), std::string::npos)
      << result.stdoutText;
  EXPECT_NE(result.stdoutText.find("pnpm\\u{202E}exe.9\\u{FEFF}."), std::string::npos)
      << result.stdoutText;
}

}  // namespace
}  // namespace benchloft
