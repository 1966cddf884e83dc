// The built executable stops before it scans anything when its command line, the folder of
// --inspect or BENCHLOFT_SANDBOX cannot be used: one line on standard error, nothing on
// standard output, exit status 2. A sandbox whose only tool records each run tells a scan
// from none.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "CLI/HeadlessReports.h"
#include "Core/CommandRunner.h"
#include "support/Fakes.h"

namespace benchloft {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr const char* kNobody = "65534";

struct Machine {
  TempDir temp;
  fs::path sandbox = temp.path() / "mac";
  fs::path marker = temp.path() / "runs" / "node-ran";
  fs::path project = temp.path() / "project";
  fs::path file = temp.path() / "plain-file";
  fs::path locked = temp.path() / "locked";
  fs::path home = temp.path() / "home";

  Machine() {
    // Everything here is reachable by the unprivileged user some cases run as.
    fs::permissions(temp.path(),
                    fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
    temp.mkdir("runs");
    fs::permissions(temp.path() / "runs", fs::perms::all);
    temp.script("mac/usr/local/bin/node",
                "echo \"$*\" >> '" + marker.string() + "'\necho v20.11.0");
    temp.mkdir("mac/home");
    temp.mkdir("project");
    temp.write("plain-file", "x");
    temp.mkdir("locked");
    fs::permissions(locked, fs::perms::none);
    temp.mkdir("home");
  }

  [[nodiscard]] bool scanned() const { return fs::exists(marker); }

  struct Run {
    std::vector<std::string> arguments;
    std::optional<std::string> sandbox;  // BENCHLOFT_SANDBOX; nothing: unset
    Environment extra = {};
    bool unprivileged = false;  // run as nobody, for whom `locked` is really unreadable
  };

  CommandResult run(const Run& r) const {
    Environment base = ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment());
    base.erase("DISPLAY");
    base.erase("WAYLAND_DISPLAY");
    base.erase("QT_QPA_PLATFORM");
    base.erase("BENCHLOFT_SANDBOX");
    base.erase("BENCHLOFT_SNAPSHOT_DIR");
    ProcessRunner runner(base);
    Command command;
    command.executable = BENCHLOFT_EXECUTABLE;
    command.arguments = r.arguments;
    if (r.unprivileged) {
      command.executable = "/usr/bin/setpriv";
      command.arguments = {"--reuid", kNobody,          "--regid",
                           kNobody,   "--clear-groups", BENCHLOFT_EXECUTABLE};
      command.arguments.insert(command.arguments.end(), r.arguments.begin(), r.arguments.end());
    }
    command.environment = r.extra;
    // The real machine's store would be made below this home, were the start to go on.
    command.environment["HOME"] = home.string();
    command.environment["XDG_DATA_HOME"] = (home / "data").string();
    command.environment["XDG_RUNTIME_DIR"] = (home / "run").string();
    if (r.sandbox) command.environment["BENCHLOFT_SANDBOX"] = *r.sandbox;
    command.workingDirectory = temp.path().string();
    command.timeout = 60;
    return runner.run(command);
  }
};

// What every refused start shows: exit status 2, nothing on standard output, `line` as the
// only line on standard error (followed by the usage where `usage` says so), no scan.
void expectRefused(const Machine& machine, const CommandResult& result, const std::string& line,
                   bool usage = false) {
  EXPECT_EQ(result.outcome, CommandResult::Outcome(CommandResult::Exited{2}))
      << result.failureSummary();
  EXPECT_EQ(result.stdoutText, "");
  EXPECT_EQ(result.stderrText, line + "\n" + (usage ? HeadlessCLI::usage() : ""));
  EXPECT_FALSE(machine.scanned());
  EXPECT_TRUE(fs::is_empty(machine.home)) << "the start went on far enough to make files";
}

// Each start costs the sanitized executable a second or more before main: the cases of a table
// run at once.
template <typename Case, typename ToRun>
std::vector<CommandResult> runAll(const Machine& machine, const std::vector<Case>& cases,
                                  ToRun toRun) {
  std::vector<std::future<CommandResult>> running;
  for (const auto& c : cases) {
    running.push_back(
        std::async(std::launch::async, [&machine, run = toRun(c)] { return machine.run(run); }));
  }
  std::vector<CommandResult> results;
  for (auto& r : running) results.push_back(r.get());
  return results;
}

bool canDropPrivileges() { return ::geteuid() == 0 && fs::exists("/usr/bin/setpriv"); }

TEST(StartChecks, SandboxThatNamesNoFolderStopsTheReport) {
  Machine m;
  const std::string tail = ". Point it at a sandbox folder, or unset it to use this computer.";
  const std::string at = m.temp.path().string();
  struct Case {
    std::string value;
    std::string line;  // the sentence before the advice
    bool unprivileged = false;
  };
  std::vector<Case> cases = {
      {"missing", "BENCHLOFT_SANDBOX \"missing\" (" + at + "/missing) does not exist"},
      {"~/mac", "BENCHLOFT_SANDBOX \"~/mac\" (" + at + "/~/mac) does not exist"},
      {m.file.string(), "BENCHLOFT_SANDBOX \"" + m.file.string() + "\" is not a folder"},
      {m.file.string() + "/mac",
       "BENCHLOFT_SANDBOX \"" + m.file.string() + "/mac\" does not exist"},
  };
  if (canDropPrivileges()) {
    cases.push_back(
        {m.locked.string(),
         "BENCHLOFT_SANDBOX \"" + m.locked.string() + "\" cannot be read (Permission denied)",
         true});
  }
  const auto results = runAll(m, cases, [](const Case& c) {
    return Machine::Run{{"--inventory"}, c.value, {}, c.unprivileged};
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].value);
    expectRefused(m, results[i], cases[i].line + tail);
  }

  // A relative value that names the sandbox from the working folder is used, and scanned.
  const CommandResult used = m.run({{"--inventory"}, "mac"});
  EXPECT_EQ(used.outcome, CommandResult::Outcome(CommandResult::Exited{0}))
      << used.failureSummary();
  EXPECT_TRUE(used.stdoutText.starts_with("context: Sandbox (simulated data)\n"))
      << used.stdoutText;
  EXPECT_NE(used.stdoutText.find("Node.js 20.11.0"), std::string::npos) << used.stdoutText;
  EXPECT_TRUE(m.scanned());
}

TEST(StartChecks, InspectFolderThatCannotBeInspectedStopsBeforeTheScan) {
  Machine m;
  const std::string at = m.temp.path().string();
  struct Case {
    std::string folder;
    std::string line;
    bool unprivileged = false;
  };
  std::vector<Case> cases = {
      {"no-such-folder",
       "--inspect \"no-such-folder\" (" + at + "/no-such-folder) does not exist."},
      {m.file.string(), "--inspect \"" + m.file.string() + "\" is not a folder."},
      {"", "--inspect \"\": the folder name is empty."},
      // What a shell would have expanded reaches the program as it was written.
      {"~/nope", "--inspect \"~/nope\" (" + at +
                     "/~/nope) does not exist; \"~\" is expanded only by a shell."},
  };
  if (canDropPrivileges()) {
    cases.push_back({m.locked.string(),
                     "--inspect \"" + m.locked.string() + "\" cannot be read (Permission denied).",
                     true});
  }
  const auto results = runAll(m, cases, [&m](const Case& c) {
    return Machine::Run{{"--inspect", c.folder}, m.sandbox.string(), {}, c.unprivileged};
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].folder);
    expectRefused(m, results[i], cases[i].line);
  }
  // An empty BENCHLOFT_SANDBOX is no sandbox at all, not a bad one: the folder is judged.
  expectRefused(m, m.run({{"--inspect", "/dev/null"}, ""}),
                "--inspect \"/dev/null\" is not a folder.");

  // A folder that can be inspected is, relative ones from the working folder.
  const CommandResult inspected = m.run({{"--inspect", "project"}, m.sandbox.string()});
  EXPECT_EQ(inspected.outcome, CommandResult::Outcome(CommandResult::Exited{0}))
      << inspected.failureSummary();
  EXPECT_EQ(inspected.stdoutText, "context: Sandbox (simulated data)\nfiles read: \n");
  EXPECT_EQ(inspected.stderrText, "");
  EXPECT_TRUE(m.scanned());
}

TEST(StartChecks, CommandLineThatCannotBeFollowedPrintsTheUsage) {
  Machine m;
  struct Case {
    std::vector<std::string> arguments;
    std::string line;
  };
  // Every form is judged in HeadlessArguments.ProblemsOfTheCommandLine; here, what the
  // executable does with one.
  const std::vector<Case> cases = {
      {{"--inspect"}, "--inspect needs the folder to inspect."},
      {{"--inventroy"}, "unknown option \"--inventroy\"."},
      {{"--inspect=project"}, "unknown option \"--inspect=project\"."},
      {{"--inspect", "project", "--doctor"}, "unexpected argument \"--doctor\" after --inspect."},
  };
  const auto results = runAll(m, cases, [&m](const Case& c) {
    return Machine::Run{c.arguments, m.sandbox.string()};
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(::testing::PrintToString(cases[i].arguments));
    expectRefused(m, results[i], cases[i].line, true);
  }
}

// The window's start checks the same: it ends with the sentence on standard error (offscreen
// nobody could answer the dialog it shows on a screen) before any model exists, so nothing
// is scanned and no store folder is made.
TEST(StartChecks, WindowDoesNotStartOnAnUnusableSandboxOrTour) {
  Machine m;
  const std::string at = m.temp.path().string();
  const std::string sandboxTail =
      ". Point it at a sandbox folder, or unset it to use this computer.";
  const Environment offscreen = {{"QT_QPA_PLATFORM", "offscreen"}};
  struct Case {
    const char* name;
    Machine::Run run;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"missing sandbox",
       {{}, "missing", offscreen},
       "BENCHLOFT_SANDBOX \"missing\" (" + at + "/missing) does not exist" + sandboxTail},
      // The toolkit's own option reaches it; no display is needed to refuse.
      {"the toolkit's platform option",
       {{"-platform", "offscreen"}, m.file.string()},
       "BENCHLOFT_SANDBOX \"" + m.file.string() + "\" is not a folder" + sandboxTail},
      // The tour confirms a real plan: never on this machine.
      {"tour outside a sandbox",
       {{}, std::nullopt, {{"BENCHLOFT_SNAPSHOT_DIR", "shots"}, {"QT_QPA_PLATFORM", "offscreen"}}},
       "BENCHLOFT_SNAPSHOT_DIR \"" + at +
           "/shots\" asks for the snapshot tour, which runs only in a sandbox: set "
           "BENCHLOFT_SANDBOX too, or unset BENCHLOFT_SNAPSHOT_DIR."},
  };
  const auto results = runAll(m, cases, [](const Case& c) { return c.run; });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    expectRefused(m, results[i], cases[i].line);
  }
  EXPECT_FALSE(fs::exists(m.sandbox / "data"));
}

}  // namespace
}  // namespace benchloft
