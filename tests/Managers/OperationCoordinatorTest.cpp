#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <set>
#include <thread>
#include <tuple>

#include "Core/Redactor.h"
#include "Managers/OperationCoordinator.h"
#include "support/Fakes.h"

namespace benchloft {
namespace {

using testing::FakeRunner;
using testing::FixedClock;
using testing::TempDir;
using Status = OperationRecord::Status;

const TimePoint kNow = *parseISO8601("2026-12-14T07:48:46Z");
const std::string kHome = "/Users/dev";
const std::string kArrow = "\u2192";

// A point where a worker thread stops until the test opens it. The test learns that the worker
// got there through waitArrived(); a stop request on the worker's token ends the wait early.
class Gate {
 public:
  // Returns false when `stop` was requested, whether or not the gate was opened by then.
  bool pass(std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    arrived_ = true;
    changed_.notify_all();
    changed_.wait(lock, stop, [this] { return open_; });
    return !stop.stop_requested();
  }
  void waitArrived() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return arrived_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  bool arrived_ = false;
  bool open_ = false;
};

class EventLog {
 public:
  void add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  [[nodiscard]] std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  [[nodiscard]] bool has(const std::string& event) const {
    auto all = events();
    return std::find(all.begin(), all.end(), event) != all.end();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

// A verifier whose answers the test sets per subject name; it logs every read and may hold a
// fingerprint read at a gate.
class FakeVerifier final : public PlanVerifier {
 public:
  explicit FakeVerifier(EventLog& log) : log_(log) {}

  void set(const std::string& name, Fingerprint current, Verification verification) {
    std::lock_guard lock(mutex_);
    targets_[name] = Target{std::move(current), std::move(verification), nullptr};
  }
  void holdFingerprint(const std::string& name, Gate* gate) {
    std::lock_guard lock(mutex_);
    targets_[name].fingerprintGate = gate;
  }

  Fingerprint fingerprint(const PlanSubject& subject) override {
    log_.add("fingerprint:" + subject.name);
    Target target = find(subject.name);
    if (target.fingerprintGate) target.fingerprintGate->pass();
    return target.current;
  }
  Verification verify(const PlanSubject& subject) override {
    log_.add("verify:" + subject.name);
    return find(subject.name).verification;
  }

 private:
  struct Target {
    Fingerprint current;
    Verification verification;
    Gate* fingerprintGate = nullptr;
  };
  Target find(const std::string& name) {
    std::lock_guard lock(mutex_);
    return targets_[name];
  }

  EventLog& log_;
  std::mutex mutex_;
  std::map<std::string, Target> targets_;
};

// Runs nothing: logs each command and answers success, or the result set for its executable;
// an executable with a gate waits there, and ends as cancelled when the run is stopped.
class GateRunner final : public CommandRunning {
 public:
  explicit GateRunner(EventLog& log) : log_(log) {}
  // Set up before any run; read-only while runs are in progress.
  std::map<std::string, Gate*> gates;
  std::map<std::string, CommandResult> results;

 protected:
  CommandResult execute(const Command& command, const OutputHandler& onOutput,
                        std::stop_token stop) override {
    log_.add("run:" + command.executable);
    if (auto it = gates.find(command.executable); it != gates.end()) {
      if (!it->second->pass(stop)) return CommandResult{CommandResult::Cancelled{}, {}, {}, false};
    }
    auto it = results.find(command.executable);
    CommandResult result = it == results.end() ? FakeRunner::ok() : it->second;
    if (onOutput && !result.stdoutText.empty()) onOutput(result.stdoutText);
    return result;
  }

 private:
  EventLog& log_;
};

Command command(const std::string& executable, std::vector<std::string> arguments = {}) {
  Command c;
  c.executable = executable;
  c.arguments = std::move(arguments);
  return c;
}

OperationPlan makePlan(const std::string& name, std::vector<PlanStep> steps,
                       Fingerprint fingerprint = {{"installed", "1.0"}},
                       const std::string& managerID = "homebrew",
                       const std::string& location = "/opt/homebrew") {
  OperationPlan plan;
  plan.kind = OperationPlan::Kind::upgrade;
  plan.title = "Upgrade " + name;
  plan.managerName = "Homebrew";
  plan.scope = "Global for the prefix " + location;
  plan.target = name;
  plan.steps = std::move(steps);
  plan.subject = PlanSubject{managerID, name, location, std::nullopt, {}};
  plan.fingerprint = std::move(fingerprint);
  plan.createdAt = kNow;
  return plan;
}

std::vector<PlanStep> commandSteps(std::initializer_list<const char*> executables) {
  std::vector<PlanStep> steps;
  for (const char* executable : executables) {
    steps.push_back(PlanStep::command(command(executable), "Step."));
  }
  return steps;
}

// ---- Outcomes of one run -------------------------------------------------------------------

class OperationCoordinatorTest : public ::testing::Test {
 protected:
  OperationCoordinatorTest() {
    verifier->set("wget", {{"installed", "1.0"}}, {"2.0", true, "wget is now 2.0."});
  }

  OperationCoordinator& coordinator() {
    if (!coordinator_) {
      coordinator_ = std::make_unique<OperationCoordinator>(
          runner, OperationCoordinator::Registry{{"homebrew", verifier}, {"file", files}}, clock,
          home);
    }
    return *coordinator_;
  }

  EventLog log;
  std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
  std::shared_ptr<FakeVerifier> verifier = std::make_shared<FakeVerifier>(log);
  std::shared_ptr<FileVerifier> files = std::make_shared<FileVerifier>();
  std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>(kNow);
  std::string home = kHome;

 private:
  std::unique_ptr<OperationCoordinator> coordinator_;
};

TEST_F(OperationCoordinatorTest, NoVerifierRunsAndReadsNothing) {
  auto plan = makePlan("wget", commandSteps({"/bin/one"}), {{"installed", "1.0"}}, "herd", "/p");
  plan.managerName = "Laravel Herd";
  std::stop_source cancelled;
  cancelled.request_stop();
  auto record = coordinator().execute(plan, nullptr, cancelled.get_token());
  EXPECT_EQ(record.status, Status::failed);
  EXPECT_EQ(record.message, "No verifier is registered for Laravel Herd.");
  EXPECT_EQ(record.stepsCompleted, 0);
  EXPECT_EQ(record.stepCount, 1);
  EXPECT_EQ(record.before, "1.0");
  EXPECT_FALSE(record.observed);
  EXPECT_FALSE(record.stateChanged);
  EXPECT_EQ(record.commands, std::vector<std::string>{"/bin/one"});
  EXPECT_EQ(record.outputTail, "");
  EXPECT_TRUE(runner->commands().empty());
  EXPECT_TRUE(log.events().empty());
}

TEST_F(OperationCoordinatorTest, AlreadyCancelledRunsAndReadsNothing) {
  std::stop_source cancelled;
  cancelled.request_stop();
  auto record = coordinator().execute(makePlan("wget", commandSteps({"/bin/one"})), nullptr,
                                      cancelled.get_token());
  EXPECT_EQ(record.status, Status::cancelled);
  EXPECT_EQ(record.message, "Cancelled before anything ran.");
  EXPECT_EQ(record.observed, "1.0");
  EXPECT_FALSE(record.stateChanged);
  EXPECT_TRUE(runner->commands().empty());
  EXPECT_TRUE(log.events().empty());
}

TEST_F(OperationCoordinatorTest, RevalidationRefusesAChangedTarget) {
  struct Case {
    const char* name;
    Fingerprint planned;
    Fingerprint current;
    Status status;
    std::optional<std::string> observed;
    bool changed;
    std::string message;
  };
  const std::string refused = "The target changed since you reviewed this plan (";
  const std::string tail = "). Nothing was run. Review the updated plan.";
  const Case cases[] = {
      {"keys in ascending order, a missing key is none",
       {{"installed", "1.0"}, {"pinned", "no"}},
       {{"installed", "1.1"}},
       Status::planChanged,
       "1.1",
       false,
       refused + "installed: 1.0 " + kArrow + " 1.1; pinned: no " + kArrow + " none" + tail},
      {"already at the candidate",
       {{"installed", "1.0"}, {"candidate", "2.0"}},
       {{"installed", "2.0"}, {"candidate", "none"}},
       Status::succeeded,
       "2.0",
       true,
       "Already at 2.0. Another operation updated it, usually as a dependency of an earlier "
       "item. Nothing was run for this one."},
      {"an unknown candidate is never reached",
       {{"installed", "1.0"}, {"candidate", "unknown"}},
       {{"installed", "unknown"}},
       Status::planChanged,
       "unknown",
       false,
       refused + "candidate: unknown " + kArrow + " none; installed: 1.0 " + kArrow + " unknown" +
           tail},
      {"a current state without installed",
       {{"installed", "1.0"}},
       {{"state", "broken"}},
       Status::planChanged,
       std::nullopt,
       false,
       refused + "installed: 1.0 " + kArrow + " none; state: none " + kArrow + " broken" + tail},
  };
  for (const auto& c : cases) {
    verifier->set("wget", c.current, {"9.9", true, "unused"});
    auto record = coordinator().execute(makePlan("wget", commandSteps({"/bin/one"}), c.planned));
    EXPECT_EQ(record.status, c.status) << c.name;
    EXPECT_EQ(record.message, c.message) << c.name;
    EXPECT_EQ(record.observed, c.observed) << c.name;
    EXPECT_EQ(record.stateChanged, c.changed) << c.name;
    EXPECT_EQ(record.stepsCompleted, 0) << c.name;
    EXPECT_EQ(record.before, "1.0") << c.name;
  }
  EXPECT_TRUE(runner->commands().empty());
  EXPECT_FALSE(log.has("verify:wget"));
}

TEST_F(OperationCoordinatorTest, StepOutcomes) {
  struct Case {
    const char* name;
    std::vector<CommandResult> results;  // for /bin/s1, /bin/s2, /bin/s3
    Verification verification;
    Status status;
    int completed;
    int ran;
    std::string message;
  };
  const Verification unchanged{"1.0", false, "wget is still 1.0."};
  const Verification moved{"2.0", true, "wget is now 2.0."};
  const Verification unreadable{std::nullopt, false, "wget could not be read."};
  const auto ok = FakeRunner::ok();
  const auto cancelled = CommandResult{CommandResult::Cancelled{}, {}, {}, false};
  const Case cases[] = {
      {"all ran, confirmed", {ok, ok, ok}, moved, Status::succeeded, 3, 3, "wget is now 2.0."},
      {"all ran, not confirmed",
       {ok, ok, ok},
       unchanged,
       Status::failed,
       3,
       3,
       "The command finished, but verification did not confirm the result. wget is still 1.0."},
      {"first step exits 1",
       {FakeRunner::exit(1, "", "warming\nboom\n"), ok, ok},
       unchanged,
       Status::failed,
       0,
       1,
       "Exited with code 1: boom. The installation was re-read and is unchanged."},
      {"second step fails after a change",
       {ok, FakeRunner::exit(2), ok},
       moved,
       Status::failed,
       1,
       2,
       "Exited with code 2. The state did change: now 2.0. Review before retrying."},
      {"a failure that loses the target",
       {FakeRunner::exit(2), ok, ok},
       unreadable,
       Status::failed,
       0,
       1,
       "Exited with code 2. The state did change: now absent. Review before retrying."},
      {"a time-out is a failure",
       {ok, CommandResult{CommandResult::TimedOut{}, {}, {}, false}, ok},
       unchanged,
       Status::failed,
       1,
       2,
       "Timed out. The installation was re-read and is unchanged."},
      {"a launch failure",
       {CommandResult::launchFailed("No such file"), ok, ok},
       unchanged,
       Status::failed,
       0,
       1,
       "Could not start: No such file. The installation was re-read and is unchanged."},
      {"the runner reports a cancellation",
       {ok, cancelled, ok},
       unchanged,
       Status::cancelled,
       1,
       2,
       "Cancelled after 1 of 3 step(s). No change was observed."},
      {"a cancellation after a change",
       {ok, ok, cancelled},
       moved,
       Status::cancelled,
       2,
       3,
       "Cancelled after 2 of 3 step(s). State changed before the cancellation took effect: now "
       "2.0."},
  };
  for (const auto& c : cases) {
    runner = std::make_shared<FakeRunner>();
    runner->on("/bin/s1", c.results[0]);
    runner->on("/bin/s2", c.results[1]);
    runner->on("/bin/s3", c.results[2]);
    verifier->set("wget", {{"installed", "1.0"}}, c.verification);
    OperationCoordinator coordinator(runner, {{"homebrew", verifier}}, clock, home);
    auto record =
        coordinator.execute(makePlan("wget", commandSteps({"/bin/s1", "/bin/s2", "/bin/s3"})));
    EXPECT_EQ(record.status, c.status) << c.name;
    EXPECT_EQ(record.stepsCompleted, c.completed) << c.name;
    EXPECT_EQ(record.stepCount, 3) << c.name;
    EXPECT_EQ(runner->commands().size(), static_cast<std::size_t>(c.ran)) << c.name;
    EXPECT_EQ(record.message, c.message) << c.name;
    EXPECT_EQ(record.observed, c.verification.observed) << c.name;
    EXPECT_EQ(record.stateChanged, c.verification.observed != std::optional<std::string>("1.0"))
        << c.name;
    EXPECT_EQ(record.commands, (std::vector<std::string>{"/bin/s1", "/bin/s2", "/bin/s3"}))
        << c.name;
  }
}

TEST_F(OperationCoordinatorTest, PlanWithoutStepsIsVerifiedAtOnce) {
  for (const auto& [verification, status] :
       {std::pair{Verification{"1.0", true, "Nothing to do."}, Status::succeeded},
        std::pair{Verification{"1.0", false, "Not there."}, Status::failed}}) {
    verifier->set("wget", {{"installed", "1.0"}}, verification);
    auto record = coordinator().execute(makePlan("wget", {}));
    EXPECT_EQ(record.status, status);
    EXPECT_EQ(record.stepsCompleted, 0);
    EXPECT_EQ(record.stepCount, 0);
    EXPECT_TRUE(record.commands.empty());
  }
}

TEST_F(OperationCoordinatorTest, RecordCarriesThePlanAndTheClock) {
  auto plan = makePlan("wget", commandSteps({"/bin/s1"}));
  auto record = coordinator().execute(plan);
  EXPECT_EQ(record.planID, plan.id);
  EXPECT_NE(record.id, plan.id);
  EXPECT_EQ(record.title, "Upgrade wget");
  EXPECT_EQ(record.managerName, "Homebrew");
  EXPECT_EQ(record.target, "wget");
  EXPECT_EQ(record.startedAt, kNow);
  EXPECT_EQ(record.finishedAt, kNow);
  // A second run of the same plan is a new run with a new record.
  auto again = coordinator().execute(plan);
  EXPECT_NE(again.id, record.id);
  EXPECT_EQ(again.planID, plan.id);
}

TEST_F(OperationCoordinatorTest, OutputIsStreamedAndKeptInTheTail) {
  runner->on("/bin/s1", FakeRunner::ok("out-1\n", "err-1\n"), "chunk-1");
  runner->on("/bin/s2", FakeRunner::exit(3, "out-2", "err-2"));
  std::mutex mutex;
  std::vector<std::string> pieces;
  auto record = coordinator().execute(makePlan("wget", commandSteps({"/bin/s1", "/bin/s2"})),
                                      [&](std::string_view piece) {
                                        std::lock_guard lock(mutex);
                                        pieces.emplace_back(piece);
                                      });
  EXPECT_EQ(pieces, (std::vector<std::string>{"chunk-1", "out-2", "err-2"}));
  // Standard output then standard error of every command that ran, the failing one included.
  EXPECT_EQ(record.outputTail, "out-1\nerr-1\nout-2err-2");
  EXPECT_EQ(record.status, Status::failed);
}

TEST_F(OperationCoordinatorTest, TailKeepsTheLast40Lines) {
  auto lines = [](int from, int to, bool trailingBreak) {
    std::string text;
    for (int i = from; i <= to; ++i) {
      if (i > from) text += "\n";
      text += "line " + std::to_string(i);
    }
    if (trailingBreak) text += "\n";
    return text;
  };
  const std::string longLine(20'000, 'y');
  struct Case {
    const char* name;
    std::string output;
    std::string tail;
  };
  const Case cases[] = {
      {"100 lines", lines(1, 100, false), lines(61, 100, false)},
      {"100 lines and a trailing break", lines(1, 100, true), lines(62, 100, true)},
      {"exactly 40 lines", lines(1, 40, false), lines(1, 40, false)},
      {"no line break", longLine, longLine},
      {"nothing", "", ""},
  };
  for (const auto& c : cases) {
    auto fake = std::make_shared<FakeRunner>();
    fake->on("/bin/s1", FakeRunner::ok(c.output));
    OperationCoordinator coordinator(fake, {{"homebrew", verifier}}, clock, home);
    auto record = coordinator.execute(makePlan("wget", commandSteps({"/bin/s1"})));
    EXPECT_EQ(record.outputTail, c.tail) << c.name;
  }
}

TEST_F(OperationCoordinatorTest, SecretsAndTheHomeFolderNeverReachTheRecord) {
  const std::string token = "ghp_abcdefghijklmnopqrstuvwxyz0123456789";
  Command login = command("/Users/dev/.local/bin/tool", {"--password=hunter2secret", token});
  runner->on(
      login.display(),
      FakeRunner::exit(1, "saved to /Users/dev/.npmrc\nAuthorization: Bearer abcdef123456789\n",
                       "token=" + token + " rejected for /Users/dev/app"));
  auto record = coordinator().execute(makePlan("wget", {PlanStep::command(login, "Log in.")}));
  ASSERT_EQ(record.commands.size(), 1u);
  EXPECT_EQ(record.commands[0], Redactor::redact(login.display(), kHome));
  std::string everything = record.commands[0] + "\n" + record.outputTail + "\n" + record.message;
  for (const std::string& secret : {token, std::string("hunter2secret"),
                                    std::string("abcdef123456789"), std::string("/Users/dev")}) {
    EXPECT_EQ(everything.find(secret), std::string::npos) << secret << " in\n" << everything;
  }
  EXPECT_TRUE(record.commands[0].starts_with("~/.local/bin/tool"));
  EXPECT_NE(record.outputTail.find("saved to ~/.npmrc"), std::string::npos);
  EXPECT_TRUE(record.message.starts_with("Exited with code 1: token="));
  EXPECT_NE(record.message.find("rejected for ~/app. The state did change: now 2.0."),
            std::string::npos);
  // The live stream is the caller's to show; only the record is redacted.
}

TEST_F(OperationCoordinatorTest, FileStepsAreWrittenAtomicallyAndVerified) {
  TempDir dir;
  home = dir.path().string();
  const auto path = (dir.path() / "app/.nvmrc").string();
  dir.write("app/.nvmrc", "18\n");
  auto plan =
      makePlan(".nvmrc", {PlanStep::writeFile(path, "20\n", "Pin Node 20.")},
               files->fingerprint(PlanSubject{"file", ".nvmrc", path, "20", {}}), "file", path);
  plan.subject.expectedVersion = "20";
  auto record = coordinator().execute(plan);
  EXPECT_EQ(record.status, Status::succeeded);
  EXPECT_EQ(record.message, ".nvmrc now contains 20.");
  EXPECT_EQ(record.before, "18");
  EXPECT_EQ(record.observed, "20");
  EXPECT_TRUE(record.stateChanged);
  EXPECT_EQ(record.stepsCompleted, 1);
  EXPECT_EQ(record.commands, std::vector<std::string>{"write ~/app/.nvmrc \u2190 20"});
  EXPECT_EQ(record.outputTail, "Wrote ~/app/.nvmrc\n");
  EXPECT_EQ(testing::readFile(path), "20\n");
  // Nothing but the file itself is left in its folder.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(dir.path() / "app")) {
    ++entries;
  }
  EXPECT_EQ(entries, 1);
  EXPECT_TRUE(runner->commands().empty());
}

// A file plan's states are the file's content: what an .npmrc plan records holds no token, and
// a long file is shortened with a note.
// A .nvmrc that links into a dotfiles folder: the plan changes the linked file, and the link
// stays a link.
TEST_F(OperationCoordinatorTest, AFileStepChangesTheFileALinkLeadsTo) {
  TempDir dir;
  home = dir.path().string();
  const auto target = dir.write("dotfiles/nvmrc", "18\n");
  const auto path = (dir.path() / "app/.nvmrc").string();
  dir.mkdir("app");
  std::filesystem::create_symlink("../dotfiles/nvmrc", path);
  PlanSubject subject{"file", ".nvmrc", path, "20", {}};
  auto plan = makePlan(".nvmrc", {PlanStep::writeFile(path, "20\n", "Pin Node 20.")},
                       files->fingerprint(subject), "file", path);
  plan.subject = subject;
  const auto record = coordinator().execute(plan);
  EXPECT_EQ(record.status, Status::succeeded) << record.message;
  EXPECT_EQ(record.before, "18");
  EXPECT_EQ(record.observed, "20");
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_EQ(testing::readFile(target), "20\n");
}

TEST_F(OperationCoordinatorTest, FilePlanStatesReachTheRecordRedactedAndShortened) {
  TempDir dir;
  home = dir.path().string();
  const std::string oldToken = "npm_oldOLDold0123456789abcdefABCDEF";
  const std::string newToken = "npm_newNEWnew0123456789abcdefABCDEF";
  const auto path = (dir.path() / ".npmrc").string();
  dir.write(".npmrc", "//registry.npmjs.org/:_authToken=" + oldToken + "\n");
  const std::string wanted = "//registry.npmjs.org/:_authToken=" + newToken;
  PlanSubject subject{"file", ".npmrc", path, wanted, {}};
  auto plan = makePlan(".npmrc", {PlanStep::writeFile(path, wanted + "\n", "Log in to npm.")},
                       files->fingerprint(subject), "file", path);
  plan.subject = subject;
  const auto record = coordinator().execute(plan);
  EXPECT_EQ(record.status, Status::succeeded) << record.message;
  // An npm token alone is shown as a token.
  EXPECT_EQ(record.before, "//registry.npmjs.org/:_authToken=<redacted-token>");
  EXPECT_EQ(record.observed, "//registry.npmjs.org/:_authToken=<redacted-token>");
  EXPECT_EQ(record.message,
            ".npmrc now contains //registry.npmjs.org/:_authToken=<redacted-token>.");
  const std::string everything =
      Json(record).dump() + record.commands.front() + record.outputTail + record.message;
  for (const std::string& secret :
       {oldToken, newToken, std::string("oldOLD"), std::string("newNEW")}) {
    EXPECT_EQ(everything.find(secret), std::string::npos) << secret << " in " << everything;
  }

  // Changed behind the plan's back: the refusal names the states, redacted too.
  dir.write(".npmrc", "//registry.npmjs.org/:_authToken=" + oldToken + "\n");
  auto stale = plan;
  stale.id = Uuid::random();
  dir.write(".npmrc", "password=" + oldToken + "\n");
  const auto refused = coordinator().execute(stale);
  EXPECT_EQ(refused.status, Status::planChanged);
  EXPECT_EQ(refused.message.find("oldOLD"), std::string::npos) << refused.message;
  EXPECT_NE(refused.message.find("installed: //registry.npmjs.org/:_authToken=<redacted-token> "
                                 "\u2192 password=<redacted-token>"),
            std::string::npos)
      << refused.message;

  // A long file: the record keeps its start and says how much was left out.
  const auto longPath = (dir.path() / "notes.txt").string();
  const std::string longText(5000, 'x');
  PlanSubject longSubject{"file", "notes.txt", longPath, std::nullopt, {}};
  auto longPlan = makePlan("notes.txt", {PlanStep::writeFile(longPath, longText, "Write.")},
                           files->fingerprint(longSubject), "file", longPath);
  longPlan.subject = longSubject;
  const auto longRecord = coordinator().execute(longPlan);
  EXPECT_EQ(longRecord.status, Status::succeeded);
  EXPECT_EQ(longRecord.observed, std::string(200, 'x') + " \u2026 (4800 more characters)");
  EXPECT_EQ(longRecord.message,
            "notes.txt now contains " + std::string(200, 'x') + " \u2026 (4800 more characters).");
}

TEST_F(OperationCoordinatorTest, FileStepFailuresStopTheRun) {
  TempDir dir;
  home = dir.path().string();
  struct Case {
    const char* name;
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"missing folder", (dir.path() / "gone/.nvmrc").string(),
       "Could not write ~/gone/.nvmrc: No such file or directory. The installation was re-read "
       "and is unchanged."},
      {"relative path", "app/.nvmrc",
       "Could not write app/.nvmrc: The path is not absolute. The installation was re-read and "
       "is unchanged."},
  };
  for (const auto& c : cases) {
    auto plan = makePlan(".nvmrc",
                         {PlanStep::writeFile(c.path, "20\n", "Pin."),
                          PlanStep::command(command("/bin/after"), "Never runs.")},
                         {{"installed", "absent"}}, "file", c.path);
    auto record = coordinator().execute(plan);
    EXPECT_EQ(record.status, Status::failed) << c.name;
    EXPECT_EQ(record.message, c.message) << c.name;
    EXPECT_EQ(record.stepsCompleted, 0) << c.name;
    EXPECT_EQ(record.observed, "absent") << c.name;
    EXPECT_FALSE(record.stateChanged) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "gone"));
  EXPECT_TRUE(runner->commands().empty());
}

TEST_F(OperationCoordinatorTest, RecordHandlerIsCalledOnceAfterTheRunLeftRunning) {
  std::vector<OperationRecord> handled;
  bool stillRunning = true;
  coordinator().setRecordHandler([&](const OperationRecord& record) {
    stillRunning = coordinator().runningPlanIDs().contains(record.planID);
    handled.push_back(record);
  });
  auto plan = makePlan("wget", commandSteps({"/bin/s1"}));
  auto record = coordinator().execute(plan);
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0], record);
  EXPECT_FALSE(stillRunning);
  EXPECT_TRUE(coordinator().runningPlanIDs().empty());

  int replaced = 0;
  coordinator().setRecordHandler([&](const OperationRecord&) { ++replaced; });
  (void)coordinator().execute(plan);
  EXPECT_EQ(handled.size(), 1u);
  EXPECT_EQ(replaced, 1);
}

// Throws from the fingerprint or the verification, a standard exception or anything else.
class ThrowingVerifier final : public PlanVerifier {
 public:
  enum class Where { fingerprint, verify };
  ThrowingVerifier(Where where, bool standard) : where_(where), standard_(standard) {}
  Fingerprint fingerprint(const PlanSubject&) override {
    if (where_ == Where::fingerprint) raise();
    return {{"installed", "1.0"}};
  }
  Verification verify(const PlanSubject&) override {
    raise();
    return {};
  }

 private:
  void raise() const {
    if (standard_) throw std::runtime_error("disk gone");
    throw 42;
  }
  Where where_;
  bool standard_;
};

TEST_F(OperationCoordinatorTest, AThrowingVerifierStillEndsWithARecord) {
  using Where = ThrowingVerifier::Where;
  const std::tuple<Where, bool, const char*> cases[] = {
      {Where::fingerprint, true, "The operation stopped unexpectedly: disk gone."},
      {Where::fingerprint, false, "The operation stopped unexpectedly: an unknown error."},
      {Where::verify, false, "The operation stopped unexpectedly: an unknown error."},
  };
  for (const auto& [where, standard, message] : cases) {
    OperationCoordinator coordinator(
        runner, {{"homebrew", std::make_shared<ThrowingVerifier>(where, standard)}}, clock, home);
    auto plan = makePlan("wget", commandSteps({"/bin/s1"}));
    auto record = coordinator.execute(plan);
    EXPECT_EQ(record.status, Status::failed) << message;
    EXPECT_EQ(record.message, message);
    EXPECT_EQ(record.planID, plan.id);
    // The plan and its key are free again.
    EXPECT_TRUE(coordinator.runningPlanIDs().empty());
    EXPECT_EQ(coordinator.execute(plan).status, Status::failed);
  }
}

// ---- The operation log -----------------------------------------------------------------------

class OperationCoordinatorLogTest : public OperationCoordinatorTest {
 protected:
  // A new coordinator over the test's log; the one made before goes.
  OperationCoordinator& logged(std::shared_ptr<PlanVerifier> homebrew = nullptr) {
    logged_ = std::make_unique<OperationCoordinator>(
        runner, OperationCoordinator::Registry{{"homebrew", homebrew ? homebrew : verifier}}, clock,
        home, operationLog);
    return *logged_;
  }
  [[nodiscard]] std::vector<OperationRecord> stored() const {
    return DataStore(dir.path())
        .load<std::vector<OperationRecord>>(OperationLog::kDocumentName)
        .value_or(std::vector<OperationRecord>{});
  }

  TempDir dir;
  std::shared_ptr<OperationLog> operationLog =
      OperationLog::open(std::make_shared<DataStore>(dir.path()));

 private:
  std::unique_ptr<OperationCoordinator> logged_;
};

TEST_F(OperationCoordinatorLogTest, ARunIsLoggedPendingAfterEachStepAndReplacedByItsEnd) {
  struct Case {
    const char* name;
    CommandResult second;
    Verification verification;
    Status status;
    int completed;
  };
  const auto ok = FakeRunner::ok("second\n");
  const Case cases[] = {
      {"succeeded", ok, {"2.0", true, "wget is now 2.0."}, Status::succeeded, 2},
      {"the second step fails",
       FakeRunner::exit(1, "", "boom\n"),
       {"1.0", false, "still."},
       Status::failed,
       1},
      {"not confirmed", ok, {"1.0", false, "wget is still 1.0."}, Status::failed, 2},
      {"cancelled in the second step",
       CommandResult{CommandResult::Cancelled{}, {}, {}, false},
       {"1.0", false, "still."},
       Status::cancelled,
       1},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(operationLog->clear());
    verifier->set("wget", {{"installed", "1.0"}}, c.verification);
    // What the log's document holds while each step runs.
    std::vector<std::vector<OperationRecord>> during;
    runner->onAny([&](const Command& command) {
      during.push_back(stored());
      return command.executable == "/bin/s1" ? FakeRunner::ok("first\n") : c.second;
    });
    std::vector<OperationRecord> handled;
    OperationCoordinator& coordinator = logged();
    coordinator.setRecordHandler([&](const OperationRecord&) { handled = stored(); });
    const auto record = coordinator.execute(makePlan("wget", commandSteps({"/bin/s1", "/bin/s2"})));
    EXPECT_EQ(record.status, c.status) << c.name;
    EXPECT_EQ(record.stepsCompleted, c.completed) << c.name;

    ASSERT_EQ(during.size(), 2u) << c.name;
    for (int step = 0; step < 2; ++step) {
      ASSERT_EQ(during[step].size(), 1u) << c.name;
      const OperationRecord& pending = during[step][0];
      EXPECT_EQ(pending.id, record.id) << c.name;
      EXPECT_EQ(pending.status, Status::pending) << c.name;
      EXPECT_EQ(pending.stepsCompleted, step) << c.name;
      EXPECT_EQ(pending.stepCount, 2) << c.name;
      EXPECT_EQ(pending.commands, record.commands) << c.name;
      EXPECT_EQ(pending.before, "1.0") << c.name;
      EXPECT_EQ(pending.outputTail, step == 0 ? "" : "first\n") << c.name;
      EXPECT_EQ(pending.message, "Running: " + std::to_string(step) + " of 2 step(s) finished.")
          << c.name;
    }
    // The end replaced the pending record before the handler saw it.
    EXPECT_EQ(stored(), std::vector<OperationRecord>{record}) << c.name;
    EXPECT_EQ(handled, std::vector<OperationRecord>{record}) << c.name;
  }
}

TEST_F(OperationCoordinatorLogTest, RunsThatChangeNothingAreLoggedOnlyAtTheirEnd) {
  runner->onAny([&](const Command&) {
    ADD_FAILURE() << "nothing should run";
    return FakeRunner::ok();
  });
  std::stop_source cancelled;
  cancelled.request_stop();
  auto noVerifier = makePlan("wget", commandSteps({"/bin/s1"}), {{"installed", "1.0"}}, "herd");
  auto changed = makePlan("wget", commandSteps({"/bin/s1"}), {{"installed", "0.9"}});
  OperationCoordinator& coordinator = logged();
  std::vector<OperationRecord> records = {
      coordinator.execute(noVerifier),
      coordinator.execute(changed),
      coordinator.execute(makePlan("wget", commandSteps({"/bin/s1"})), nullptr,
                          cancelled.get_token()),
  };
  std::reverse(records.begin(), records.end());
  EXPECT_EQ(stored(), records);
  for (const auto& record : records) EXPECT_NE(record.status, Status::pending);
}

TEST_F(OperationCoordinatorLogTest, AThrowingVerificationReplacesThePendingRecord) {
  runner->onAny([](const Command&) { return FakeRunner::ok("done\n"); });
  auto throwing = std::make_shared<ThrowingVerifier>(ThrowingVerifier::Where::verify, true);
  const auto record = logged(throwing).execute(makePlan("wget", commandSteps({"/bin/s1"})));
  EXPECT_EQ(record.status, Status::failed);
  EXPECT_EQ(record.message, "The operation stopped unexpectedly: disk gone.");
  // The run's own record: the steps that ran are still in it.
  EXPECT_EQ(record.stepsCompleted, 1);
  EXPECT_EQ(record.outputTail, "done\n");
  EXPECT_EQ(stored(), std::vector<OperationRecord>{record});
}

// ---- Concurrency ---------------------------------------------------------------------------

class OperationCoordinatorConcurrencyTest : public ::testing::Test {
 protected:
  OperationCoordinatorConcurrencyTest() {
    for (const char* name : {"p1", "p2", "p3", "a", "b"}) {
      verifier->set(name, {{"installed", "1.0"}}, {"1.0", true, std::string(name) + " checked."});
    }
    coordinator = std::make_unique<OperationCoordinator>(
        runner, OperationCoordinator::Registry{{"homebrew", verifier}}, clock, kHome);
    coordinator->setRecordHandler([this](const OperationRecord& record) {
      std::lock_guard lock(handledMutex);
      handled.push_back(record);
    });
  }

  void TearDown() override {
    // Whatever a failed expectation left waiting is let go, so that no thread is left behind.
    for (auto& gate : gates) gate.open();
    threads.clear();
  }

  Gate& gate(const std::string& executable) {
    Gate& gate = gates.emplace_back();
    runner->gates[executable] = &gate;
    return gate;
  }

  std::future<OperationRecord> start(const OperationPlan& plan, std::stop_token stop = {}) {
    std::packaged_task<OperationRecord()> task(
        [this, plan, stop] { return coordinator->execute(plan, nullptr, stop); });
    auto future = task.get_future();
    threads.emplace_back(std::move(task));
    return future;
  }

  // Polls state that has no notification of its own; yields instead of sleeping.
  template <typename Predicate>
  static void waitUntil(Predicate predicate) {
    while (!predicate()) std::this_thread::yield();
  }

  void waitUntilRunning(const OperationPlan& plan) {
    waitUntil([&] { return coordinator->runningPlanIDs().contains(plan.id); });
  }

  std::vector<OperationRecord> handledRecords() {
    std::lock_guard lock(handledMutex);
    return handled;
  }

  EventLog log;
  std::deque<Gate> gates;
  std::shared_ptr<GateRunner> runner = std::make_shared<GateRunner>(log);
  std::shared_ptr<FakeVerifier> verifier = std::make_shared<FakeVerifier>(log);
  std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>(kNow);
  std::unique_ptr<OperationCoordinator> coordinator;
  std::mutex handledMutex;
  std::vector<OperationRecord> handled;
  std::vector<std::jthread> threads;  // joined before the coordinator goes
};

TEST_F(OperationCoordinatorConcurrencyTest, ASecondCallerJoinsTheRunAndCannotCancelIt) {
  Gate& held = gate("/bin/held");
  auto plan = makePlan("p1", commandSteps({"/bin/held"}));
  auto first = start(plan);
  held.waitArrived();

  std::stop_source joinerStop;
  auto second = start(plan, joinerStop.get_token());
  waitUntil([&] { return coordinator->callersOf(plan.id) == 2; });
  joinerStop.request_stop();  // would cancel the run if the joiner could
  held.open();

  OperationRecord a = first.get();
  OperationRecord b = second.get();
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.status, Status::succeeded);
  EXPECT_EQ(log.events(),
            (std::vector<std::string>{"fingerprint:p1", "run:/bin/held", "verify:p1"}));
  threads.clear();
  EXPECT_EQ(handledRecords().size(), 1u);
  EXPECT_EQ(coordinator->callersOf(plan.id), 0);
}

TEST_F(OperationCoordinatorConcurrencyTest, OneKeyRunsInCallOrderEvenAfterCancelAndFailure) {
  Gate& held = gate("/bin/held");
  runner->results["/bin/fails"] = FakeRunner::exit(1);
  auto p1 = makePlan("p1", commandSteps({"/bin/held"}));
  auto p2 = makePlan("p2", commandSteps({"/bin/fails"}));
  auto p3 = makePlan("p3", commandSteps({"/bin/works"}));

  auto r1 = start(p1);
  held.waitArrived();
  auto r2 = start(p2);
  waitUntilRunning(p2);
  auto r3 = start(p3);
  waitUntilRunning(p3);
  // Both later plans are queued behind the first; neither has read its target yet.
  EXPECT_EQ(log.events(), (std::vector<std::string>{"fingerprint:p1", "run:/bin/held"}));
  coordinator->cancel(p1.id);

  EXPECT_EQ(r1.get().status, Status::cancelled);
  EXPECT_EQ(r2.get().status, Status::failed);
  EXPECT_EQ(r3.get().status, Status::succeeded);
  EXPECT_EQ(log.events(),
            (std::vector<std::string>{"fingerprint:p1", "run:/bin/held", "verify:p1",
                                      "fingerprint:p2", "run:/bin/fails", "verify:p2",
                                      "fingerprint:p3", "run:/bin/works", "verify:p3"}));
}

TEST_F(OperationCoordinatorConcurrencyTest, DifferentKeysRunInParallel) {
  Gate& heldA = gate("/bin/a");
  Gate& heldB = gate("/bin/b");
  // Same manager, different locations: different keys.
  auto a =
      makePlan("a", commandSteps({"/bin/a"}), {{"installed", "1.0"}}, "homebrew", "/opt/homebrew");
  auto b =
      makePlan("b", commandSteps({"/bin/b"}), {{"installed", "1.0"}}, "homebrew", "/usr/local");
  auto ra = start(a);
  auto rb = start(b);
  // Both runs stand inside a step at the same time.
  heldA.waitArrived();
  heldB.waitArrived();
  EXPECT_EQ(coordinator->runningPlanIDs(), (std::set<Uuid>{a.id, b.id}));
  heldB.open();
  EXPECT_EQ(rb.get().status, Status::succeeded);  // b finishes while a is still held
  heldA.open();
  EXPECT_EQ(ra.get().status, Status::succeeded);
}

TEST_F(OperationCoordinatorConcurrencyTest, CancellingDuringTheStepsByCallerOrByPlanID) {
  for (bool byCaller : {true, false}) {
    log.clear();
    Gate& held = gate("/bin/s2");
    auto plan = makePlan("p1", commandSteps({"/bin/s1", "/bin/s2", "/bin/s3"}));
    std::stop_source caller;
    auto result = start(plan, caller.get_token());
    held.waitArrived();
    if (byCaller) {
      caller.request_stop();
    } else {
      coordinator->cancel(plan.id);
    }
    auto record = result.get();
    EXPECT_EQ(record.status, Status::cancelled) << byCaller;
    EXPECT_EQ(record.stepsCompleted, 1) << byCaller;
    EXPECT_EQ(record.message, "Cancelled after 1 of 3 step(s). No change was observed.")
        << byCaller;
    EXPECT_EQ(log.events(), (std::vector<std::string>{"fingerprint:p1", "run:/bin/s1",
                                                      "run:/bin/s2", "verify:p1"}))
        << byCaller;
  }
  // Cancelling a plan that is not running does nothing.
  coordinator->cancel(Uuid::random());
}

TEST_F(OperationCoordinatorConcurrencyTest, CancellingAQueuedRunEndsItBeforeAnythingRan) {
  for (bool byCaller : {true, false}) {
    log.clear();
    Gate& held = gate("/bin/held");
    auto p1 = makePlan("p1", commandSteps({"/bin/held"}));
    auto p2 = makePlan("p2", commandSteps({"/bin/s1"}));
    auto r1 = start(p1);
    held.waitArrived();
    std::stop_source caller;
    auto r2 = start(p2, caller.get_token());
    waitUntilRunning(p2);
    if (byCaller) {
      caller.request_stop();
    } else {
      coordinator->cancel(p2.id);
    }
    held.open();  // the queued run still waits for the first one to end
    EXPECT_EQ(r1.get().status, Status::succeeded) << byCaller;
    auto record = r2.get();
    EXPECT_EQ(record.status, Status::cancelled) << byCaller;
    EXPECT_EQ(record.message, "Cancelled before anything ran.") << byCaller;
    EXPECT_EQ(record.observed, "1.0") << byCaller;
    EXPECT_FALSE(log.has("fingerprint:p2")) << byCaller;
    EXPECT_FALSE(log.has("run:/bin/s1")) << byCaller;
  }
}

TEST_F(OperationCoordinatorConcurrencyTest, CancellingWhileTheFingerprintIsRead) {
  struct Case {
    const char* name;
    Fingerprint current;
    Status status;
    std::string message;
  };
  const Case cases[] = {
      {"unchanged: nothing runs, verified",
       {{"installed", "1.0"}},
       Status::cancelled,
       "Cancelled after 0 of 1 step(s). No change was observed."},
      {"changed: refused as without the cancellation",
       {{"installed", "1.1"}},
       Status::planChanged,
       "The target changed since you reviewed this plan (installed: 1.0 " + kArrow +
           " 1.1). Nothing was run. Review the updated plan."},
  };
  for (const auto& c : cases) {
    log.clear();
    Gate& reading = gates.emplace_back();
    verifier->set("p1", c.current, {"1.0", true, "p1 checked."});
    verifier->holdFingerprint("p1", &reading);
    auto plan = makePlan("p1", commandSteps({"/bin/s1"}));
    std::stop_source caller;
    auto result = start(plan, caller.get_token());
    reading.waitArrived();
    caller.request_stop();
    reading.open();
    auto record = result.get();
    EXPECT_EQ(record.status, c.status) << c.name;
    EXPECT_EQ(record.message, c.message) << c.name;
    EXPECT_EQ(record.stepsCompleted, 0) << c.name;
    EXPECT_FALSE(log.has("run:/bin/s1")) << c.name;
    EXPECT_EQ(log.has("verify:p1"), c.status == Status::cancelled) << c.name;
  }
}

TEST_F(OperationCoordinatorConcurrencyTest, RunsAtTheSameTimeShareTheLogWithoutLosingRecords) {
  TempDir dir;
  auto store = std::make_shared<DataStore>(dir.path());
  auto operationLog = OperationLog::open(store);
  auto stored = [&] {
    return store->load<std::vector<OperationRecord>>(OperationLog::kDocumentName)
        .value_or(std::vector<OperationRecord>{});
  };
  coordinator = std::make_unique<OperationCoordinator>(
      runner, OperationCoordinator::Registry{{"homebrew", verifier}}, clock, kHome, operationLog);
  coordinator->setRecordHandler([this, operationLog](const OperationRecord& record) {
    // The record is in the log before the handler hears of it.
    const auto kept = operationLog->records();
    EXPECT_NE(std::find(kept.begin(), kept.end(), record), kept.end());
    std::lock_guard lock(handledMutex);
    handled.push_back(record);
  });

  // Two plans of different keys, both in their second step at once: both are pending.
  Gate& heldA = gate("/bin/held-a");
  Gate& heldB = gate("/bin/held-b");
  auto a = start(makePlan("a", commandSteps({"/bin/s1", "/bin/held-a"}), {{"installed", "1.0"}},
                          "homebrew", "/prefix/a"));
  auto b = start(makePlan("b", commandSteps({"/bin/s1", "/bin/held-b"}), {{"installed", "1.0"}},
                          "homebrew", "/prefix/b"));
  heldA.waitArrived();
  heldB.waitArrived();
  auto both = stored();
  ASSERT_EQ(both.size(), 2u);
  for (const auto& record : both) {
    EXPECT_EQ(record.status, Status::pending);
    EXPECT_EQ(record.stepsCompleted, 1);
  }
  heldA.open();
  heldB.open();
  const auto first = a.get();
  const auto second = b.get();
  threads.clear();
  auto ended = stored();
  ASSERT_EQ(ended.size(), 2u);
  EXPECT_EQ(ended, operationLog->records());
  EXPECT_EQ(ended, (std::vector<OperationRecord>{handledRecords()[1], handledRecords()[0]}));
  for (const auto& record : {first, second}) {
    EXPECT_TRUE(std::find(ended.begin(), ended.end(), record) != ended.end());
  }

  // Many runs on many threads: every record arrives, none is left pending.
  ASSERT_TRUE(operationLog->clear());
  std::vector<std::future<OperationRecord>> results;
  for (int i = 0; i < 24; ++i) {
    results.push_back(
        start(makePlan("a", commandSteps({"/bin/s1", "/bin/s2"}), {{"installed", "1.0"}},
                       "homebrew", "/prefix/" + std::to_string(i % 6))));
  }
  std::set<Uuid> ids;
  for (auto& result : results) ids.insert(result.get().id);
  threads.clear();
  ended = stored();
  EXPECT_EQ(ended.size(), ids.size());
  for (const auto& record : ended) {
    EXPECT_TRUE(ids.contains(record.id));
    EXPECT_EQ(record.status, Status::succeeded);
  }
}

TEST_F(OperationCoordinatorConcurrencyTest, ManyCallersManyKeysEachRunOnce) {
  // Four keys, each with five plans, each plan executed by two callers at once.
  std::vector<OperationPlan> plans;
  for (int key = 0; key < 4; ++key) {
    for (int i = 0; i < 5; ++i) {
      verifier->set("k" + std::to_string(key), {{"installed", "1.0"}}, {"1.0", true, "ok."});
      plans.push_back(makePlan("k" + std::to_string(key), commandSteps({"/bin/s1"}),
                               {{"installed", "1.0"}}, "homebrew",
                               "/prefix/" + std::to_string(key)));
    }
  }
  std::vector<std::future<OperationRecord>> results;
  for (const auto& plan : plans) {
    results.push_back(start(plan));
    results.push_back(start(plan));
  }
  std::map<Uuid, std::set<Uuid>> recordsByPlan;
  for (std::size_t i = 0; i < results.size(); ++i) {
    auto record = results[i].get();
    EXPECT_EQ(record.status, Status::succeeded);
    recordsByPlan[record.planID].insert(record.id);
  }
  threads.clear();
  // Two callers of a plan get one record unless the second came after the first had finished.
  std::size_t runs = 0;
  for (const auto& [plan, ids] : recordsByPlan) runs += ids.size();
  EXPECT_EQ(handledRecords().size(), runs);
  EXPECT_EQ(recordsByPlan.size(), plans.size());
  EXPECT_TRUE(coordinator->runningPlanIDs().empty());
}

}  // namespace
}  // namespace benchloft
