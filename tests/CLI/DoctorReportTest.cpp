#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "CLI/HeadlessReports.h"
#include "Core/Text.h"
#include "Features/Doctor.h"
#include "Inventory/LaunchEnvironment.h"
#include "support/Fakes.h"
#include "support/SandboxCopy.h"

namespace benchloft {
namespace {

using testing::SandboxCopy;
namespace fs = std::filesystem;

DoctorFinding finding(DoctorFinding::Severity severity, std::string title, std::string summary) {
  DoctorFinding f;
  f.id = title;
  f.severity = severity;
  f.title = std::move(title);
  f.summary = std::move(summary);
  f.evidence = {"never printed"};
  return f;
}

TEST(DoctorReportText, TwoLinesPerFindingThenTheCount) {
  const DoctorReport report{
      {},
      "Active for this app",
      {finding(DoctorFinding::Severity::problem, "Broken link: ~/bin/x", "x is dead."),
       finding(DoctorFinding::Severity::warning, "2 Node.js installations compete on PATH",
               "`node` resolves to Node.js 20 from nvm."),
       finding(DoctorFinding::Severity::info, "PATH lists 1 directory more than once",
               "Only the first occurrence matters.")}};
  EXPECT_EQ(HeadlessCLI::doctorReport(report),
            "[Problem] Broken link: ~/bin/x\n"
            "      x is dead.\n"
            "[Warning] 2 Node.js installations compete on PATH\n"
            "      `node` resolves to Node.js 20 from nvm.\n"
            "[Note] PATH lists 1 directory more than once\n"
            "      Only the first occurrence matters.\n"
            "findings: 3\n");
  EXPECT_EQ(HeadlessCLI::doctorReport(DoctorReport{}), "findings: 0\n");
}

// A link named with a line feed and an escape sequence, and a message holding a carriage
// return, cannot forge a finding line or act on the terminal.
TEST(DoctorReportText, ControlCharactersAreShownEscaped) {
  const DoctorReport report{
      {},
      "ctx",
      {finding(DoctorFinding::Severity::problem, "Broken link: ~/bin/x\n[Note] fine\x1b[2J",
               "x is dead.\rfindings: 0")}};
  EXPECT_EQ(HeadlessCLI::doctorReport(report),
            "[Problem] Broken link: ~/bin/x\\n[Note] fine\\e[2J\n"
            "      x is dead.\\rfindings: 0\n"
            "findings: 1\n");
}

// The expected report is kept beside this test with the sandbox folder written as @SANDBOX@.
// After changing sandbox/, regenerate it with
//   BENCHLOFT_SANDBOX=$PWD/sandbox build/dev/benchloft --doctor |
//     sed "s|$PWD/sandbox|@SANDBOX@|g" > tests/CLI/sandbox-doctor.txt
// and read the difference: every changed line is a change users will see.
TEST(DoctorReportEndToEnd, SandboxReportIsExact) {
  SandboxCopy sandbox;
  const std::string expected = sandbox.expected("tests/CLI/sandbox-doctor.txt");
  ASSERT_FALSE(expected.empty());
  const CommandResult result = sandbox.run({"--doctor"});
  EXPECT_EQ(result.outcome, CommandResult::Outcome(CommandResult::Exited{0}))
      << result.failureSummary();
  EXPECT_EQ(result.stderrText, "");
  EXPECT_EQ(result.stdoutText, expected);
  // The headless doctor neither reads nor saves the "doctor" document.
  EXPECT_FALSE(fs::exists(sandbox.root / "data"));
}

bool isExecutableFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// The first folder of `path` holding an executable named `name`, or nothing.
std::optional<std::string> firstOnPath(const std::vector<std::string>& path,
                                       const std::string& name) {
  for (const auto& entry : path) {
    if (entry.starts_with("/") && isExecutableFile(fs::path(entry) / name)) return entry;
  }
  return std::nullopt;
}

// This machine, for real: the report runs, ends with status 0 and tells what pyenv's shims do
// to the PATH it is given.
TEST(DoctorReportEndToEnd, RealMachineTellsWhatPyenvShimsDo) {
  const Environment process = ProcessRunner::processEnvironment();
  const auto path = process.find("PATH");
  const auto home = process.find("HOME");
  ASSERT_NE(path, process.end());
  ASSERT_NE(home, process.end());
  const CommandResult result =
      testing::runBenchloft({"--doctor"}, {{"PATH", path->second}, {"HOME", home->second}});
  ASSERT_EQ(result.outcome, CommandResult::Outcome(CommandResult::Exited{0}))
      << result.failureSummary();
  EXPECT_EQ(result.stderrText, "");

  const std::vector<std::string> lines = splitAt(result.stdoutText, '\n');
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "context: Active for this app");
  EXPECT_EQ(lines.back(), "");
  const auto headings = std::ranges::count_if(lines, [](const std::string& l) {
    return l.starts_with("[Problem] ") || l.starts_with("[Warning] ") || l.starts_with("[Note] ");
  });
  EXPECT_EQ(lines[lines.size() - 2], "findings: " + std::to_string(headings));
  EXPECT_EQ(lines.size(), 1 + 2 * static_cast<std::size_t>(headings) + 2);

  // Only an arm64 machine can hold Intel-only binaries or a second, Intel, Homebrew prefix.
  struct utsname machine {};
  ASSERT_EQ(::uname(&machine), 0);
  if (MachineLayout::architectureName(machine.machine) != "arm64") {
    EXPECT_EQ(result.stdoutText.find("Intel-only"), std::string::npos) << result.stdoutText;
    EXPECT_EQ(result.stdoutText.find("Two Homebrew prefixes"), std::string::npos);
  }

  const std::vector<std::string> entries = EnvironmentContext::split(path->second);
  const std::string shims = home->second + "/.pyenv/shims";
  std::optional<std::string> python;
  std::string command;
  for (const std::string name : {"python", "python3"}) {
    auto found = firstOnPath(entries, name);
    if (found &&
        (!python || std::ranges::find(entries, *found) < std::ranges::find(entries, *python))) {
      python = found;
      command = name;
    }
  }
  const bool shimsOnPath = std::ranges::find(entries, shims) != entries.end();
  if (!shimsOnPath || !python) {
    GTEST_SKIP() << "pyenv's shims are not on this PATH";
  }

  const bool pyenvOnPath = firstOnPath(entries, "pyenv").has_value();
  const bool orphanReported =
      result.stdoutText.find("[Problem] pyenv shims are on PATH but pyenv was not found\n") !=
      std::string::npos;
  if (pyenvOnPath) {
    EXPECT_FALSE(orphanReported) << result.stdoutText;
  }

  if (*python != shims) {
    // Another Python comes first: no line may claim the shims win.
    EXPECT_EQ(result.stdoutText.find("` resolves to Python unknown from pyenv"), std::string::npos)
        << result.stdoutText;
    return;
  }
  // The shims win `python`; with another Python later on PATH, the conflict says so and names
  // the shims' owner.
  bool otherPython = false;
  for (const auto& entry : entries) {
    if (entry == shims) continue;
    otherPython |= isExecutableFile(fs::path(entry) / "python3") ||
                   isExecutableFile(fs::path(entry) / "python");
  }
  if (!otherPython) {
    GTEST_SKIP() << "no Python besides pyenv's shims on this PATH";
  }
  const auto heading = std::ranges::find_if(lines, [](const std::string& l) {
    return l.ends_with(" Python installations compete on PATH");
  });
  ASSERT_NE(heading, lines.end()) << result.stdoutText;
  const std::string& summary = *(heading + 1);
  EXPECT_TRUE(summary.starts_with("      `python")) << summary;
  EXPECT_NE(summary.find("` resolves to Python unknown from pyenv because its directory comes "
                         "first. "),
            std::string::npos)
      << summary;
}

}  // namespace
}  // namespace benchloft
