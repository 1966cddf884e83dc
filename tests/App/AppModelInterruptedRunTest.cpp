/*
 * Tests how the model treats its stored operation log across process lifetimes. A record left
 * pending by a killed run is marked interrupted when the model loads and is saved back at once,
 * while a run in progress is written as pending and replaced under the same id by its finished
 * record. storedLog reads the log straight from the data store, bypassing the model, and
 * leftPending builds the half-done record the first test loads.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/app/AppModelSupport.h"

namespace benchloft::testing {
namespace {

namespace fs = std::filesystem;
using Status = OperationRecord::Status;
using Kind = PlanReview::Phase::Kind;

// A missing or unreadable document gives an empty list.
std::vector<OperationRecord> storedLog(const fs::path& store) {
  return DataStore(store)
      .load<std::vector<OperationRecord>>(OperationLog::kDocumentName)
      .value_or(std::vector<OperationRecord>{});
}

// A run a killed process left in the log: pending, one of two steps done.
OperationRecord leftPending() {
  OperationRecord record;
  record.title = "Upgrade wget";
  record.managerName = "Homebrew";
  record.target = "wget";
  record.commands = {"brew upgrade wget", "brew link wget"};
  record.startedAt = *parseISO8601("2026-12-14T07:00:00Z");
  record.finishedAt = *parseISO8601("2026-12-14T07:00:05Z");
  record.status = Status::pending;
  // One of two steps done, which the interrupted message reports as "during step 2 of 2".
  record.stepsCompleted = 1;
  record.stepCount = 2;
  record.before = "1.24.5";
  record.message = "Running: 1 of 2 step(s) finished.";
  record.outputTail = "==> Upgrading wget\n";
  return record;
}

TEST(AppModelInterruptedRun, APendingRunIsShownInterruptedAndTheStartScans) {
  ModelHarness harness;
  OperationRecord done = leftPending();
  // Given its own id so the two records differ by id as well as by title and status.
  done.id = Uuid::random();
  done.title = "Upgrade jq";
  done.status = Status::succeeded;
  done.message = "jq is now 1.7.";
  const OperationRecord pending = leftPending();
  ASSERT_TRUE(
      DataStore(harness.store).save(std::vector<OperationRecord>{pending, done}, "operations"));

  AppModel model(harness.dependencies());
  ASSERT_EQ(model.operations().size(), 2u);
  // The pending record keeps its place first; status and message are rewritten while its progress
  // and output tail stay.
  const OperationRecord& shown = model.operations()[0];
  EXPECT_EQ(shown.id, pending.id);
  EXPECT_EQ(shown.status, Status::interrupted);
  EXPECT_EQ(shown.message,
            "Interrupted: Benchloft stopped while this ran, during step 2 of 2. What it changed "
            "is shown by the next scan.");
  EXPECT_EQ(shown.stepsCompleted, 1);
  EXPECT_EQ(shown.outputTail, pending.outputTail);
  // A record that had already ended is left unchanged.
  EXPECT_EQ(model.operations()[1], done);
  // Saved at once, so a second start finds nothing pending.
  EXPECT_EQ(storedLog(harness.store), model.operations());

  // The start scans, which shows what the interrupted run changed.
  model.start();
  EXPECT_TRUE(waitUntil([&] { return model.snapshot() && !model.isScanning(); }, kSlow));
}

TEST(AppModelInterruptedRun, ARunningPlanIsInTheStoredLogUntilItsEndReplacesIt) {
  ModelHarness harness;
  // Held by pointer so it can be destroyed before a second model loads the same store.
  auto model = std::make_unique<AppModel>(harness.dependencies());
  model->start();
  ASSERT_TRUE(waitUntil([&] { return model->snapshot() && !model->isScanning(); }, kSlow));
  const fs::path target = harness.sandbox.temp.path() / "out.txt";
  const fs::path go = harness.sandbox.temp.path() / "out.txt.go";
  // Waits (at most 30 s) until the test lets it finish.
  const std::string script =
      "printf 'started\\n'; i=0; while [ ! -e \"$1.go\" ] && [ \"$i\" -lt 600 ]; do sleep 0.05;"
      " i=$((i + 1)); done; printf done > \"$1\"";
  ASSERT_TRUE(await(model->review(plannerOf(shellPlan(target, script)))));
  auto review = model->activeReview();
  ASSERT_TRUE(review);
  model->confirm(review);
  // Waiting for "started" makes sure the run began before the disk is read.
  ASSERT_TRUE(waitUntil([&] { return review->output().find("started") != std::string::npos; }));

  // On disk while it runs; the screens list it once it has ended.
  auto running = storedLog(harness.store);
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0].status, Status::pending);
  EXPECT_EQ(running[0].title, "Write out.txt");
  EXPECT_EQ(running[0].stepsCompleted, 0);
  EXPECT_EQ(running[0].stepCount, 1);
  // The model's own list stays empty while the run goes on, though the disk has the pending
  // record.
  EXPECT_TRUE(model->operations().empty());

  // Creating the .go file lets the script write its output and end.
  std::ofstream(go) << "go";
  ASSERT_TRUE(await(model->runningTask()));
  ASSERT_EQ(review->phase().kind, Kind::finished);
  EXPECT_EQ(review->phase().record->status, Status::succeeded) << review->phase().record->message;
  ASSERT_TRUE(waitUntil([&] { return model->operations().size() == 1; }));
  // Flushes queued saves so the disk comparison sees the finished record.
  model->waitForSaves();
  // The finished record replaced the pending one under the same id rather than adding a second.
  EXPECT_EQ(model->operations()[0].id, running[0].id);
  EXPECT_EQ(storedLog(harness.store), model->operations());

  // The next start finds nothing to mark.
  model.reset();
  // A new model on the same store finds a finished record and leaves it succeeded.
  AppModel again(harness.dependencies());
  ASSERT_EQ(again.operations().size(), 1u);
  EXPECT_EQ(again.operations()[0].status, Status::succeeded);
}

}  // namespace
}  // namespace benchloft::testing
