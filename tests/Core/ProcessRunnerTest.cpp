#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Core/CommandRunner.h"
#include "support/Fakes.h"

namespace benchloft {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using SteadyClock = std::chrono::steady_clock;

Command shell(std::string script, double timeout = 20, int64_t cap = 1'000'000) {
  Command command;
  command.executable = "/bin/sh";
  command.arguments = {"-c", std::move(script)};
  command.timeout = timeout;
  command.maxOutputBytes = cap;
  return command;
}

double secondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

std::set<std::string> lines(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.insert(line);
  return out;
}

size_t openDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

class ProcessRunnerTest : public ::testing::Test {
 protected:
  ProcessRunner runner{ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()), 0.5};
};

// ---- validation and launch failures ---------------------------------------------------------

TEST_F(ProcessRunnerTest, RefusesWhatCannotBeStarted) {
  TempDir dir;
  const auto plain = dir.write("notes.txt", "not a program\n").string();
  struct Case {
    std::string executable;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"sh", "Executable path must be absolute"},
      {"bin/sh", "Executable path must be absolute"},
      {"", "Executable path must be absolute"},
      {"/nonexistent/tool", "No executable at /nonexistent/tool"},
      {plain, "No executable at " + plain},
      {dir.path().string(), "No executable at " + dir.path().string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable);
    Command command;
    command.executable = c.executable;
    const auto result = runner.run(command);
    EXPECT_EQ(result, CommandResult::launchFailed(c.reason));
    EXPECT_EQ(result.failureSummary(), "Could not start: " + c.reason);
  }
}

TEST_F(ProcessRunnerTest, LaunchRefusedByTheSystemIsALaunchFailureThatLeaksNothing) {
  TempDir dir;
  const auto noInterpreter = dir.write("tool", "echo no interpreter line\n");
  std::filesystem::permissions(noInterpreter, std::filesystem::perms::owner_all);
  auto missingFolder = shell("echo never");
  missingFolder.workingDirectory = "/nonexistent/folder";
  Command notAProgram;
  notAProgram.executable = noInterpreter.string();
  const size_t before = openDescriptors();
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(runner.run(missingFolder), CommandResult::launchFailed("No such file or directory"));
    // Never handed to a shell as a fallback.
    EXPECT_EQ(runner.run(notAProgram), CommandResult::launchFailed("Exec format error"));
  }
  EXPECT_EQ(openDescriptors(), before);
}

TEST_F(ProcessRunnerTest, RunsInTheWorkingDirectoryWithStandardInputFromTheNullDevice) {
  TempDir dir;
  auto command = shell("pwd; readlink /proc/$$/fd/0; cat");
  command.workingDirectory = dir.path().string();
  const auto result = runner.run(command);
  ASSERT_TRUE(result.succeeded()) << result.failureSummary();
  EXPECT_EQ(result.stdoutText, std::filesystem::canonical(dir.path()).string() + "\n/dev/null\n");
}

// ---- output capture and the cap ------------------------------------------------------------

TEST_F(ProcessRunnerTest, KeepsBothStreamsUnderOneCap) {
  struct Case {
    std::string name;
    std::string script;
    int64_t cap;
    size_t keptOut;
    size_t keptErr;
    bool truncated;
  };
  const std::vector<Case> cases = {
      {"more than the cap", "head -c 10000 /dev/zero", 8000, 8000, 0, true},
      {"exactly the cap", "head -c 8000 /dev/zero", 8000, 8000, 0, false},
      {"split over both streams", "head -c 6000 /dev/zero; head -c 4000 /dev/zero >&2", 8000, 6000,
       2000, true},
      {"cap 0 with output", "printf x", 0, 0, 0, true},
      {"negative cap with output", "printf x >&2", -1, 0, 0, true},
      {"cap 0 without output", "true", 0, 0, 0, false},
      {"far beyond the cap, pipes keep draining", "head -c 20000000 /dev/zero", 8000, 8000, 0,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = runner.run(shell(c.script, 20, c.cap));
    EXPECT_TRUE(result.succeeded()) << result.failureSummary();
    EXPECT_EQ(result.stdoutText.size(), c.keptOut);
    EXPECT_EQ(result.stderrText.size(), c.keptErr);
    EXPECT_EQ(result.truncated, c.truncated);
  }
}

TEST_F(ProcessRunnerTest, OutputCallbackReceivesEachKeptPiece) {
  std::mutex mutex;
  std::string seen;
  auto sink = [&](std::string_view piece) {
    std::lock_guard guard(mutex);
    seen += piece;
  };
  const auto result = runner.run(shell("printf 'hello '; sleep 0.1; printf world"), sink);
  ASSERT_TRUE(result.succeeded());
  EXPECT_EQ(result.stdoutText, "hello world");
  EXPECT_EQ(seen, "hello world");

  seen.clear();
  const auto capped = runner.run(shell("printf 'hello world'", 20, 5), sink);
  EXPECT_EQ(capped.stdoutText, "hello");
  EXPECT_TRUE(capped.truncated);
  EXPECT_EQ(seen, "hello");

  seen.clear();
  const auto both = runner.run(shell("echo out; echo err >&2"), sink);
  EXPECT_EQ(lines(seen), (std::set<std::string>{"out", "err"}));
}

TEST_F(ProcessRunnerTest, InvalidUTF8IsReplacedInTextsAndPieces) {
  std::string seen;
  // The split character arrives whole in the stored text even though it spans two writes.
  const auto result =
      runner.run(shell("printf '\\377ok\\342\\202'; sleep 0.1; printf '\\254'; printf '\\200' >&2"),
                 [&](std::string_view piece) { seen += piece; });
  ASSERT_TRUE(result.succeeded());
  EXPECT_EQ(result.stdoutText, "\xEF\xBF\xBDok\xE2\x82\xAC");
  EXPECT_EQ(result.stderrText, "\xEF\xBF\xBD");
  // Each piece is decoded on its own: when the two writes arrive as two pieces (the usual
  // case) the split character reaches the callback as replacement characters; a loaded
  // machine may read both writes at once, and then the piece holds the whole character.
  EXPECT_TRUE(seen.starts_with("\xEF\xBF\xBDok\xEF\xBF\xBD") ||
              seen.starts_with("\xEF\xBF\xBDok\xE2\x82\xAC"))
      << seen;
}

// ---- exit status and summary ---------------------------------------------------------------

TEST_F(ProcessRunnerTest, ReportsExitStatusWithTheLastStandardErrorLine) {
  struct Case {
    std::string script;
    CommandResult::Outcome outcome;
    std::string summary;
  };
  const std::vector<Case> cases = {
      {"printf 'warning: old cache\\nerror: disk full\\n\\n' >&2; exit 3", CommandResult::Exited{3},
       "Exited with code 3: error: disk full"},
      {"exit 3", CommandResult::Exited{3}, "Exited with code 3"},
      {"printf '  \\n\\t\\n' >&2; exit 3", CommandResult::Exited{3}, "Exited with code 3"},
      {"echo noise >&2; exit 0", CommandResult::Exited{0}, "Succeeded"},
      {"kill -9 $$", CommandResult::Exited{9}, "Exited with code 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const auto result = runner.run(shell(c.script));
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.failureSummary(), c.summary);
  }
}

// ---- time-out, cancellation and stubborn children ------------------------------------------

TEST_F(ProcessRunnerTest, TimesOutAChildThatRunsTooLong) {
  const auto start = SteadyClock::now();
  const auto result = runner.run(shell("exec sleep 30", 0.3));
  EXPECT_EQ(result.outcome, CommandResult::Outcome{CommandResult::TimedOut{}});
  EXPECT_EQ(result.failureSummary(), "Timed out");
  EXPECT_LT(secondsSince(start), 10);
}

TEST_F(ProcessRunnerTest, KillsAChildThatIgnoresTheTerminationRequest) {
  // The shell ignores SIGTERM and hands that on to sleep through exec.
  const auto start = SteadyClock::now();
  const auto result = runner.run(shell("trap '' TERM; exec sleep 30", 0.3));
  EXPECT_EQ(result.outcome, CommandResult::Outcome{CommandResult::TimedOut{}});
  EXPECT_LT(secondsSince(start), 10);
}

// Whether the process is gone: no such pid, or only a zombie waiting for its new parent.
bool processIsGone(pid_t pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  std::string stat = testing::readFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

bool goneWithin(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = SteadyClock::now() + limit;
  while (!processIsGone(pid)) {
    if (SteadyClock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A time-out or a cancellation stops everything the child started, not only the child: a
// cancelled upgrade must not keep changing the machine while the next plan starts.
TEST_F(ProcessRunnerTest, StoppingARunEndsTheChildsWholeProcessGroup) {
  struct Case {
    const char* name;
    std::string script;
    bool cancel;
  } cases[] = {
      {"time-out, background job", "sleep 7 & echo $!; wait", false},
      {"time-out, background job that ignores the request",
       "(trap '' TERM; sleep 7; :) & echo $!; wait", false},
      {"cancellation, background job", "sleep 7 & echo $!; wait", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::stop_source stop;
    std::promise<void> started;
    std::once_flag once;
    const auto result = runner.run(
        shell(c.script, c.cancel ? 30 : 1),
        [&](std::string_view) {
          if (c.cancel) std::call_once(once, [&] { stop.request_stop(); });
        },
        stop.get_token());
    EXPECT_EQ(result.outcome, c.cancel ? CommandResult::Outcome{CommandResult::Cancelled{}}
                                       : CommandResult::Outcome{CommandResult::TimedOut{}});
    const pid_t grandchild = std::atoi(result.stdoutText.c_str());
    ASSERT_GT(grandchild, 0) << result.stdoutText;
    EXPECT_TRUE(goneWithin(grandchild, 5s)) << "pid " << grandchild << " still runs";
    ::kill(grandchild, SIGKILL);
  }
}

TEST_F(ProcessRunnerTest, CancelsARunningChild) {
  std::stop_source stop;
  std::promise<void> started;
  std::once_flag once;
  auto pending = std::async(std::launch::async, [&] {
    return runner.run(
        shell("echo started; exec sleep 30"),
        [&](std::string_view) { std::call_once(once, [&] { started.set_value(); }); },
        stop.get_token());
  });
  started.get_future().wait();
  const auto cancelledAt = SteadyClock::now();
  stop.request_stop();
  const auto result = pending.get();
  EXPECT_EQ(result.outcome, CommandResult::Outcome{CommandResult::Cancelled{}});
  EXPECT_EQ(result.stdoutText, "started\n");
  EXPECT_EQ(result.failureSummary(), "Cancelled");
  EXPECT_LT(secondsSince(cancelledAt), 10);
}

TEST_F(ProcessRunnerTest, CancelledBeforeTheStartStillEndsCancelled) {
  std::stop_source stop;
  stop.request_stop();
  const auto start = SteadyClock::now();
  const auto result = runner.run(shell("exec sleep 30"), stop.get_token());
  EXPECT_EQ(result.outcome, CommandResult::Outcome{CommandResult::Cancelled{}});
  EXPECT_LT(secondsSince(start), 10);
}

TEST_F(ProcessRunnerTest, CancellationWinsOverTheTimeOut) {
  // The child answers the time-out's termination request by saying so and carrying on, and
  // leaves on the next request. The cancellation waits for the child's own word that the
  // time-out has fired, so nothing depends on how busy the machine is; the long kill grace
  // keeps the forced kill out of the picture.
  ProcessRunner patient(runner.baseEnvironment(), 120);
  std::stop_source stop;
  std::promise<void> termSeen;
  std::once_flag once;
  std::mutex mutex;
  std::string seen;
  auto pending = std::async(std::launch::async, [&] {
    return patient.run(
        shell(R"(trap 'trap "exit 1" TERM; echo term' TERM; while :; do sleep 0.05; done)", 2),
        [&](std::string_view piece) {
          std::lock_guard guard(mutex);
          seen += piece;
          if (seen.contains("term")) std::call_once(once, [&] { termSeen.set_value(); });
        },
        stop.get_token());
  });
  ASSERT_EQ(termSeen.get_future().wait_for(120s), std::future_status::ready);
  stop.request_stop();
  const auto result = pending.get();
  EXPECT_EQ(result.outcome, CommandResult::Outcome{CommandResult::Cancelled{}});
  EXPECT_EQ(result.stdoutText, "term\n");
}

TEST_F(ProcessRunnerTest, AGrandchildHoldingThePipesDoesNotHoldUpTheResult) {
  // One background process sleeps long; another writes after the grace has run out, which
  // must reach neither the result nor the callback (the caller's sink may be gone by then).
  auto seen = std::make_shared<std::pair<std::mutex, std::string>>();
  const auto start = SteadyClock::now();
  const auto result = runner.run(shell("sleep 30 & echo $!; { sleep 2.5; echo late; } &"),
                                 [seen](std::string_view piece) {
                                   std::lock_guard guard(seen->first);
                                   seen->second += piece;
                                 });
  const double elapsed = secondsSince(start);
  ASSERT_TRUE(result.succeeded()) << result.failureSummary();
  const pid_t grandchild = std::stoi(result.stdoutText);
  EXPECT_GT(grandchild, 0);
  EXPECT_LT(elapsed, 10);
  std::this_thread::sleep_for(1500ms);
  {
    std::lock_guard guard(seen->first);
    EXPECT_EQ(seen->second, result.stdoutText);
  }
  // Ends the background drain of the still-open pipes too.
  ::kill(grandchild, SIGKILL);
}

// ---- environment ---------------------------------------------------------------------------

TEST_F(ProcessRunnerTest, ChildSeesOnlyTheMinimalEnvironmentAndItsOwnVariables) {
  ::setenv("BENCHLOFT_TEST_PRIVATE", "must-not-leak", 1);
  ProcessRunner fresh(ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
  ::unsetenv("BENCHLOFT_TEST_PRIVATE");
  Command command;
  command.executable = "/usr/bin/env";
  command.environment = {{"HOMEBREW_NO_AUTO_UPDATE", "1"}};
  const auto result = fresh.run(command);
  ASSERT_TRUE(result.succeeded()) << result.failureSummary();
  const std::set<std::string> allowed = {"HOME",   "USER", "LOGNAME",
                                         "TMPDIR", "LANG", "LC_ALL",
                                         "SHELL",  "PATH", "HOMEBREW_NO_AUTO_UPDATE"};
  for (const auto& line : lines(result.stdoutText)) {
    EXPECT_TRUE(allowed.contains(line.substr(0, line.find('=')))) << line;
  }
  const auto seen = lines(result.stdoutText);
  EXPECT_TRUE(seen.contains("PATH=/usr/bin:/usr/bin:/bin:/usr/sbin:/sbin"));
  EXPECT_TRUE(seen.contains("HOMEBREW_NO_AUTO_UPDATE=1"));
}

TEST_F(ProcessRunnerTest, CommandEnvironmentMayReplacePath) {
  Command command;
  command.executable = "/usr/bin/env";
  command.environment = {{"PATH", "/custom/bin"}};
  const auto result = runner.run(command);
  EXPECT_TRUE(lines(result.stdoutText).contains("PATH=/custom/bin"));
  EXPECT_FALSE(result.stdoutText.contains("/usr/sbin"));
}

TEST(ProcessRunner, MinimalEnvironmentCopiesSevenVariablesAndFixesPath) {
  const Environment from = {{"HOME", "/Users/dev"},  {"USER", "dev"},
                            {"LANG", "en_US.UTF-8"}, {"PATH", "/evil/bin"},
                            {"SECRET", "x"},         {"SHELL", "/bin/zsh"},
                            {"TMPDIR", "/tmp/"},     {"LC_ALL", "C"},
                            {"LOGNAME", "dev"},      {"DYLD_INSERT_LIBRARIES", "/x.dylib"}};
  const Environment expected = {{"HOME", "/Users/dev"},  {"USER", "dev"},
                                {"LANG", "en_US.UTF-8"}, {"SHELL", "/bin/zsh"},
                                {"TMPDIR", "/tmp/"},     {"LC_ALL", "C"},
                                {"LOGNAME", "dev"},      {"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"}};
  EXPECT_EQ(ProcessRunner::minimalEnvironment(from), expected);
  EXPECT_EQ(ProcessRunner::minimalEnvironment({}),
            (Environment{{"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"}}));
}

TEST(ProcessRunner, ComposesPathWithTheExecutablesFolderFirst) {
  struct Case {
    Environment base;
    std::string executable;
    Environment commandEnvironment;
    std::string path;
  };
  const Environment app = ProcessRunner::minimalEnvironment({});
  const std::vector<Case> cases = {
      {app, "/opt/homebrew/bin/brew", {}, "/opt/homebrew/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
      {app, "/tool", {}, "/:/usr/bin:/bin:/usr/sbin:/sbin"},
      {{}, "/usr/local/bin/node", {}, "/usr/local/bin:/usr/bin:/bin"},
      {app, "/opt/homebrew/bin/pnpm", {{"PATH", "/x"}}, "/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable);
    ProcessRunner runner(c.base);
    Command command;
    command.executable = c.executable;
    command.environment = c.commandEnvironment;
    EXPECT_EQ(runner.environmentFor(command).at("PATH"), c.path);
  }
}

// ---- concurrency ---------------------------------------------------------------------------

TEST_F(ProcessRunnerTest, ConcurrentRunsShareNoDescriptors) {
  // While other runs hold their pipes open, a child must see only its three standard streams.
  std::vector<std::jthread> busy;
  std::vector<CommandResult> busyResults(6);
  for (size_t i = 0; i < busyResults.size(); ++i) {
    busy.emplace_back([&, i] {
      busyResults[i] = runner.run(shell("echo " + std::to_string(i) + "; sleep 0.3"));
    });
  }
  for (int i = 0; i < 5; ++i) {
    const auto result = runner.run(shell("ls /proc/$$/fd"));
    ASSERT_TRUE(result.succeeded()) << result.failureSummary();
    EXPECT_EQ(result.stdoutText, "0\n1\n2\n");
  }
  busy.clear();
  for (size_t i = 0; i < busyResults.size(); ++i) {
    EXPECT_EQ(busyResults[i].stdoutText, std::to_string(i) + "\n");
  }
}

TEST_F(ProcessRunnerTest, RunsLeaveNoDescriptorsBehind) {
  const size_t before = openDescriptors();
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(runner.run(shell("echo out; echo err >&2")).succeeded());
  }
  EXPECT_EQ(runner.run(shell("exec sleep 30", 0.1)).outcome,
            CommandResult::Outcome{CommandResult::TimedOut{}});
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
}  // namespace benchloft
