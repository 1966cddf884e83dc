/*
 * Tests batch updating in three layers. BatchPolicy decides which update rows are eligible for a
 * batch and gives a reason for each excluded one. stageOf and BatchSummary turn each entry's
 * running flag and record into a stage, lists and a headline. BatchRunner runs plans through a
 * real OperationCoordinator that executes shell scripts in a temporary folder and verifies their
 * result. The runner tests require that entries run in order, that a failure does not stop the
 * rest, and that a rerun runs only entries without success. They also require that a stop token
 * cancels the running entry and leaves the later ones unstarted.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "Features/Batch.h"
#include "support/Fakes.h"

namespace benchloft {
namespace {

using testing::TempDir;
using Status = OperationRecord::Status;
using State = UpdateItem::State;
namespace fs = std::filesystem;

// ---- Policy --------------------------------------------------------------------------------

UpdateItem row(std::string name, State state, bool major, std::optional<std::string> candidate,
               std::string reason = "Why.") {
  // The id is built from a fixed prefix plus the name, and installed is always "1.9.2" so the
  // major-change reasons have a known left-hand version.
  UpdateItem item;
  item.id = "formula|/opt/homebrew|" + name;
  item.name = std::move(name);
  item.state = state;
  item.isMajor = major;
  item.installed = "1.9.2";
  item.candidate = std::move(candidate);
  item.reason = std::move(reason);
  return item;
}

std::vector<std::string> names(const std::vector<UpdateItem>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.name);
  return out;
}

TEST(BatchPolicy, EligibleAndExcludedRows) {
  const std::vector<UpdateItem> rows = {
      row("minor", State::available, false, "1.9.3"),
      row("major", State::available, true, "2.0.0"),
      row("pinned", State::pinned, false, "1.9.3", "Pinned with `brew pin`."),
      row("current", State::upToDate, false, std::nullopt),
      row("failed", State::checkFailed, true, std::nullopt),
      row("nocandidate", State::available, true, std::nullopt),
      row("runtime", State::needsRuntime, false, std::nullopt),
  };
  // With false, major changes stay eligible; rows that are up to date, failed to check or need a
  // runtime are neither eligible nor excluded.
  BatchPolicy keep{false};
  EXPECT_EQ(names(keep.eligible(rows)),
            (std::vector<std::string>{"minor", "major", "nocandidate"}));
  auto excluded = keep.excluded(rows);
  ASSERT_EQ(excluded.size(), 1u);
  EXPECT_EQ(excluded[0].first.name, "pinned");
  // The excluded reason is the row's own reason prefixed with "Pinned: ".
  EXPECT_EQ(excluded[0].second, "Pinned: Pinned with `brew pin`.");

  // With true, every major row is excluded as well; exclusions keep input order: major, pinned,
  // nocandidate.
  BatchPolicy strict{true};
  EXPECT_EQ(names(strict.eligible(rows)), (std::vector<std::string>{"minor"}));
  excluded = strict.excluded(rows);
  ASSERT_EQ(excluded.size(), 3u);
  EXPECT_EQ(excluded[0].second, "Major change 1.9.2 \u2192 2.0.0: review it on its own.");
  EXPECT_EQ(excluded[1].first.name, "pinned");
  // A missing candidate version is shown as "?".
  EXPECT_EQ(excluded[2].second, "Major change 1.9.2 \u2192 ?: review it on its own.");
}

// ---- Stages and summaries ------------------------------------------------------------------

OperationRecord record(Status status, bool changed = false) {
  OperationRecord r;
  r.status = status;
  r.stateChanged = changed;
  return r;
}

BatchEntry entry(std::string id, std::optional<OperationRecord> rec = std::nullopt,
                 bool running = false) {
  BatchEntry e;
  e.id = std::move(id);
  e.title = "Entry " + e.id;
  e.record = std::move(rec);
  e.isRunning = running;
  return e;
}

std::vector<std::string> ids(const std::vector<BatchEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.id);
  return out;
}

TEST(BatchSummary, StagesListsAndHeadlines) {
  // A running entry reads as running even if it still holds a record from an earlier run.
  EXPECT_EQ(stageOf(entry("a", std::nullopt, true)), BatchStage::running);
  EXPECT_EQ(stageOf(entry("a", record(Status::failed), true)), BatchStage::running);
  EXPECT_EQ(stageOf(entry("a")), BatchStage::pending);
  EXPECT_EQ(stageOf(entry("a", record(Status::succeeded))), BatchStage::completed);
  // Any record other than succeeded, here a pending one, needs attention.
  EXPECT_EQ(stageOf(entry("a", record(Status::pending))), BatchStage::attention);
  for (BatchStage stage :
       {BatchStage::running, BatchStage::attention, BatchStage::pending, BatchStage::completed}) {
    EXPECT_EQ(batchStageFromString(toString(stage)), stage);
  }
  EXPECT_EQ(toString(BatchStage::attention), "Needs attention");
  // The name lookup is case-sensitive: the lowercased title is not found.
  EXPECT_EQ(batchStageFromString("needs attention"), std::nullopt);

  // The trailing false marks the batch as not cancelled.
  BatchSummary summary{
      {entry("ok", record(Status::succeeded)), entry("failed", record(Status::failed)),
       entry("half", record(Status::failed, true)), entry("cancelled", record(Status::cancelled)),
       entry("changed", record(Status::planChanged)), entry("stuck", record(Status::pending)),
       entry("stuckChanged", record(Status::pending, true)), entry("waiting")},
      false};
  EXPECT_EQ(ids(summary.completed()), (std::vector<std::string>{"ok"}));
  // Entries that changed state without succeeding, whatever their status.
  EXPECT_EQ(ids(summary.changedWithoutSuccess()),
            (std::vector<std::string>{"half", "stuckChanged"}));
  // Failed, cancelled and planChanged records that left the state unchanged; "stuck", pending and
  // unchanged, falls in none of these lists.
  EXPECT_EQ(ids(summary.failedUnchanged()),
            (std::vector<std::string>{"failed", "cancelled", "changed"}));
  EXPECT_EQ(ids(summary.pending()), (std::vector<std::string>{"waiting"}));
  // Everything not succeeded except entries whose record is pending: the unstarted "waiting" is
  // retried, "stuck" and "stuckChanged" are not.
  EXPECT_EQ(ids(summary.retryable()),
            (std::vector<std::string>{"failed", "half", "cancelled", "changed", "waiting"}));

  struct Case {
    BatchSummary summary;
    std::string headline;
  };
  // Every entry succeeding, including none at all, gives the "All N" form. Otherwise the headline
  // counts completed of total, then adds a cancelled segment if the batch was cancelled, then the
  // count of entries without a record.
  const std::vector<Case> cases = {
      {BatchSummary{{}, false}, "All 0 completed and verified"},
      {BatchSummary{{entry("a", record(Status::succeeded))}, true}, "All 1 completed and verified"},
      {summary, "1 of 8 completed \u00B7 1 not started"},
      {BatchSummary{{entry("a", record(Status::succeeded)), entry("b", record(Status::succeeded)),
                     entry("c", record(Status::cancelled)), entry("d"), entry("e")},
                    true},
       "2 of 5 completed \u00B7 cancelled \u00B7 2 not started"},
      {BatchSummary{{entry("a", record(Status::failed))}, false}, "0 of 1 completed"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.summary.headline(), c.headline);
}

// ---- Runner through the real coordinator ---------------------------------------------------

// Plans that set a version file from 1.0 to 2.0 through a stand-in script (file, name, version),
// verified by the file verifier. The scripts log each run by name; "fail.sh" fails until the test
// creates the file "fixed".
struct BatchFixture {
  // Holds the scripts, the state files, the run log and the coordinator's working folder for one
  // test.
  TempDir dir;
  fs::path log = dir.path() / "runs.log";
  // Guards handled both where the record handler appends and where handledCount reads.
  std::mutex recordsMutex;
  std::vector<OperationRecord> handled;
  std::shared_ptr<OperationCoordinator> coordinator;

  BatchFixture() {
    const std::string logPath = log.string();
    // Appends the name ($2) to the log, then writes the version ($3) into the state file ($1).
    dir.script("bin/set.sh", "echo \"$2\" >> '" + logPath + "'\nprintf '%s\\n' \"$3\" > \"$1\"\n");
    // Logs its name, then exits 1 with an error on stderr unless the "fixed" file exists; only
    // then does it write the version.
    dir.script("bin/fail.sh", "echo \"$2\" >> '" + logPath + "'\n[ -f '" +
                                  (dir.path() / "fixed").string() +
                                  "' ] || { echo 'Error: download failed' >&2; exit 1; }\n"
                                  "printf '%s\\n' \"$3\" > \"$1\"\n");
    // Marks its start, then waits (as its own process, so a stop reaches it at once).
    dir.script("bin/slow.sh", "echo \"$2\" >> '" + logPath + "'\nexec sleep 60\n");
    auto runner = std::make_shared<ProcessRunner>(
        ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()), 1.0);
    // The registry key "file" matches the first field of each plan's PlanSubject, which picks
    // FileVerifier to check the result.
    coordinator = std::make_shared<OperationCoordinator>(
        runner, OperationCoordinator::Registry{{"file", std::make_shared<FileVerifier>()}},
        std::make_shared<SystemClock>(), dir.path().string());
    // Each finished operation reports here once, which is what handledCount counts.
    coordinator->setRecordHandler([this](const OperationRecord& record) {
      std::lock_guard lock(recordsMutex);
      handled.push_back(record);
    });
  }

  // Writes "1.0" into a fresh state file and plans one command step that should leave "2.0" in it.
  // The entry id is the name, and it starts with no record and not running.
  BatchEntry make(const std::string& name, const std::string& script) {
    const fs::path file = dir.write("state/" + name, "1.0\n");
    OperationPlan plan;
    plan.kind = OperationPlan::Kind::upgrade;
    plan.title = "Upgrade " + name + " to 2.0";
    plan.managerName = "Stand-in";
    plan.target = file.string();
    plan.subject = PlanSubject{"file", name, file.string(), "2.0", {}};
    // The fingerprint records the installed version the plan was made against.
    plan.fingerprint = Fingerprint{{"installed", "1.0"}};
    Command command;
    command.executable = (dir.path() / "bin" / script).string();
    command.arguments = {file.string(), name, "2.0"};
    command.timeout = 120;
    plan.steps.push_back(PlanStep::command(command, "Set the version."));
    // Returns a pending entry: no record yet and not running.
    return BatchEntry{name, plan.title, plan, std::nullopt, false};
  }

  std::string runs() const { return testing::readFile(log); }
  std::size_t handledCount() {
    std::lock_guard lock(recordsMutex);
    return handled.size();
  }
};

TEST(BatchRunner, FailedEntryDoesNotStopTheBatchAndRetryRunsOnlyIt) {
  BatchFixture f;
  BatchRunner runner(f.coordinator);
  std::vector<BatchEntry> entries = {f.make("alpha", "set.sh"), f.make("beta", "fail.sh"),
                                     f.make("gamma", "set.sh")};
  std::vector<std::vector<BatchStage>> updates;
  auto onUpdate = [&](const std::vector<BatchEntry>& list) {
    std::vector<BatchStage> stages;
    for (const auto& e : list) stages.push_back(stageOf(e));
    updates.push_back(stages);
  };
  // Runs all three entries even though the second fails.
  BatchSummary first = runner.run(entries, onUpdate);
  EXPECT_FALSE(first.wasCancelled);
  // The log proves all three scripts ran, in entry order.
  EXPECT_EQ(f.runs(), "alpha\nbeta\ngamma\n");
  ASSERT_EQ(first.entries.size(), 3u);
  EXPECT_EQ(first.entries[0].record->status, Status::succeeded) << first.entries[0].record->message;
  EXPECT_EQ(first.entries[1].record->status, Status::failed);
  // fail.sh exits before writing, so the state file still holds "1.0".
  EXPECT_FALSE(first.entries[1].record->stateChanged);
  EXPECT_EQ(first.entries[2].record->status, Status::succeeded);
  for (const auto& e : first.entries) EXPECT_FALSE(e.isRunning);
  EXPECT_EQ(first.headline(), "2 of 3 completed");
  EXPECT_EQ(ids(first.retryable()), (std::vector<std::string>{"beta"}));
  // Running, then its record, for each entry.
  using S = BatchStage;
  // Two updates per entry: one when it starts running and one when its record arrives.
  EXPECT_EQ(updates, (std::vector<std::vector<S>>{{S::running, S::pending, S::pending},
                                                  {S::completed, S::pending, S::pending},
                                                  {S::completed, S::running, S::pending},
                                                  {S::completed, S::attention, S::pending},
                                                  {S::completed, S::attention, S::running},
                                                  {S::completed, S::attention, S::completed}}));
  // One record per entry that ran.
  EXPECT_EQ(f.handledCount(), 3u);

  // The retry runs the failed entry alone; its record is replaced.
  f.dir.write("fixed", "");
  updates.clear();
  // Takes the first run's entries with their records, so only beta, the single retryable entry,
  // runs again.
  BatchSummary retry = runner.run(first.entries, onUpdate);
  EXPECT_EQ(f.runs(), "alpha\nbeta\ngamma\nbeta\n");
  // Running, then its record, for beta alone.
  EXPECT_EQ(updates.size(), 2u);
  EXPECT_EQ(retry.entries[1].record->status, Status::succeeded);
  // Alpha keeps the record from the first run, untouched.
  EXPECT_EQ(retry.entries[0].record, first.entries[0].record);
  EXPECT_EQ(retry.headline(), "All 3 completed and verified");

  // Everything succeeded already: nothing runs, no callback.
  updates.clear();
  BatchSummary again = runner.run(retry.entries, onUpdate);
  EXPECT_TRUE(updates.empty());
  EXPECT_EQ(again, retry);
  // The third run added no record to the coordinator's count.
  EXPECT_EQ(f.handledCount(), 4u);

  // An empty batch gives no callbacks and the "All 0" headline.
  BatchSummary empty = runner.run({}, onUpdate);
  EXPECT_TRUE(updates.empty());
  EXPECT_FALSE(empty.wasCancelled);
  EXPECT_EQ(empty.headline(), "All 0 completed and verified");
}

TEST(BatchRunner, StopWhileTheSecondEntryRuns) {
  BatchFixture f;
  BatchRunner runner(f.coordinator);
  std::vector<BatchEntry> entries = {f.make("alpha", "set.sh"), f.make("beta", "slow.sh"),
                                     f.make("gamma", "set.sh"), f.make("delta", "set.sh")};
  std::stop_source stop;
  // Stops once the slow script has really started.
  std::jthread watcher([&](std::stop_token own) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!own.stop_requested() && std::chrono::steady_clock::now() < deadline) {
      if (fs::exists(f.log) && testing::readFile(f.log) == "alpha\nbeta\n") {
        stop.request_stop();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  // No update callback is passed here.
  BatchSummary summary = runner.run(entries, nullptr, stop.get_token());
  watcher.request_stop();
  EXPECT_TRUE(summary.wasCancelled);
  ASSERT_TRUE(summary.entries[0].record);
  EXPECT_EQ(summary.entries[0].record->status, Status::succeeded);
  ASSERT_TRUE(summary.entries[1].record);
  EXPECT_EQ(summary.entries[1].record->status, Status::cancelled);
  // Entries after the stopped one never start, so they have no record.
  EXPECT_FALSE(summary.entries[2].record);
  EXPECT_FALSE(summary.entries[3].record);
  EXPECT_EQ(summary.headline(), "1 of 4 completed \u00B7 cancelled \u00B7 2 not started");
  // Every entry that ran left its record with the coordinator.
  EXPECT_EQ(f.handledCount(), 2u);
  EXPECT_EQ(f.runs(), "alpha\nbeta\n");
}

TEST(BatchRunner, StoppedBeforeItStartsRunsNothing) {
  BatchFixture f;
  BatchRunner runner(f.coordinator);
  std::stop_source stop;
  // Stopped before run is called.
  stop.request_stop();
  int calls = 0;
  BatchSummary summary = runner.run(
      {f.make("a", "set.sh"), f.make("b", "set.sh"), f.make("c", "set.sh")},
      [&](const std::vector<BatchEntry>&) { ++calls; }, stop.get_token());
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(summary.wasCancelled);
  EXPECT_EQ(summary.headline(), "0 of 3 completed \u00B7 cancelled \u00B7 3 not started");
  // The log file is only created by a script, so its absence shows none ran.
  EXPECT_FALSE(fs::exists(f.log));
  EXPECT_EQ(f.handledCount(), 0u);
}

}  // namespace
}  // namespace benchloft
