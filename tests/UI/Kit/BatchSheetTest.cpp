/*
 * Drives the batch sheet end to end in an offscreen window. Each test builds a BatchSession from
 * script entries or update items, opens it through openBatch, then clicks and presses keys and
 * polls until the session's phase reaches the one it checks. BatchHarness owns the window, a
 * scratch folder, the session, the sheet pointer and a count of close callbacks, which is how
 * tests see the sheet dismissed. Checks reach the sheet only through widget object names such as
 * batchConfirm, stageHeader and batchSummary, so renaming one on the sheet breaks these tests.
 * Scripts write to "$1", and tests inspect the matching .txt files in the folder.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>

#include "support/app/UpdatesSupport.h"

namespace benchloft::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Phase = BatchSession::Phase;

struct BatchHarness {
  WindowHarness w;
  // The folder lives under the sandbox's temporary path and is created by the constructor, so
  // every harness starts with its own empty folder.
  fs::path folder = w.harness.sandbox.temp.path() / "batch";
  std::shared_ptr<BatchSession> session;
  BatchSheet* sheet = nullptr;
  // Incremented by the close callback handed to openBatch; tests wait for it to reach exactly 1 to
  // see the sheet closed once.
  int closed = 0;

  BatchHarness() {
    // The first inventory scan must be finished before a sheet opens. EXPECT is used rather than
    // ASSERT because gtest's ASSERT cannot be used in a constructor.
    EXPECT_TRUE(w.scanned());
    fs::create_directories(folder);
  }

  void open(std::shared_ptr<BatchSession> made) {
    session = std::move(made);
    // The callback captures this, so the harness must outlive the sheet's closing.
    sheet = openBatch(*w.model, session, w.screen(), [this] { ++closed; });
  }

  QPushButton* button(const char* name) const { return sheet->findChild<QPushButton*>(name); }
  // isVisibleTo(sheet) judges visibility relative to the sheet, so the answer does not depend on
  // the sheet's own window state. A missing button counts as not visible.
  bool visible(const char* name) const {
    auto* b = button(name);
    return b && b->isVisibleTo(sheet);
  }
  // Only headers currently visible are kept, in findChildren order, so the list matches what a
  // user sees rather than every stage the sheet built.
  std::vector<std::string> stageHeaders() const {
    std::vector<std::string> out;
    for (auto* header : sheet->findChildren<QLabel*>("stageHeader")) {
      if (header->isVisibleTo(sheet)) out.push_back(header->text().toStdString());
    }
    return out;
  }
  bool finished() const { return session->phase() == Phase::finished; }
};

// Names are 1-based: three scripts give item1, item2 and item3, each planned to write
// folder/item1.txt and so on.
std::vector<BatchEntry> entriesFor(const fs::path& folder,
                                   const std::vector<std::string>& scripts) {
  std::vector<BatchEntry> entries;
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    const std::string name = "item" + std::to_string(i + 1);
    entries.push_back(entryOf(filePlan(folder / (name + ".txt"), scripts[i], name)));
  }
  return entries;
}

// Table-driven: each case gets a fresh harness and folder so one run's files and summary cannot
// leak into the next.
TEST(BatchSheet, ARunThroughTheCoordinatorIsGroupedByStageAndSummarised) {
  struct Case {
    const char* name;
    std::vector<std::string> scripts;
    std::string headline;
    std::vector<std::string> groups;
    std::vector<std::string> summaryLines;  // object names shown in the summary card
    // Expected count on the retry button. It also decides whether the retry button and the retry
    // note must appear at all.
    int retryable;
  };
  const std::vector<Case> cases = {
      {"every entry completes",
       {"printf one > \"$1\"", "printf two > \"$1\"", "printf three > \"$1\""},
       "All 3 completed and verified",
       {"Completed \u00B7 3"},
       {"summaryCompleted"},
       0},
      {"the middle one fails without a change",
       {"printf one > \"$1\"", "echo broken >&2; exit 3", "printf three > \"$1\""},
       "2 of 3 completed",
       {"Needs attention \u00B7 1", "Completed \u00B7 2"},
       {"summaryCompleted", "summaryFailed"},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BatchHarness h;
    // With no update items and no left-out lines, the session opens directly in review with the
    // given entries.
    h.open(std::make_shared<BatchSession>("Batch update", std::vector<UpdateItem>{},
                                          std::vector<std::string>{},
                                          entriesFor(h.folder, c.scripts)));
    EXPECT_EQ(h.session->phase(), Phase::review);
    EXPECT_EQ(h.button("batchConfirm")->text().toStdString(), "Confirm 3 operations");
    EXPECT_TRUE(h.button("batchConfirm")->isEnabled());
    EXPECT_EQ(h.sheet->findChildren<QWidget*>("batchEntry").size(), 3);

    int finishes = 0;
    bool finishedBeforeRescan = false;
    // The hook records that it fires exactly once. At that moment the phase must already be
    // finished, the stored summary must equal the one passed, and the follow-up rescan must not
    // have started.
    h.session->onFinish = [&](const BatchSummary& summary) {
      ++finishes;
      finishedBeforeRescan = h.session->phase() == Phase::finished &&
                             h.session->summary() == summary && !h.w.model->isScanning();
    };
    // A rescan flips isScanning on and then off, so at least two signals prove it ran to
    // completion.
    QSignalSpy scans(h.w.model.get(), &AppModel::isScanningChanged);
    QTest::mouseClick(h.button("batchConfirm"), Qt::LeftButton);
    EXPECT_EQ(h.session->phase(), Phase::running);
    EXPECT_TRUE(h.visible("batchStop"));
    EXPECT_FALSE(h.visible("batchCancel"));
    // kSlow because the entries run as real processes.
    ASSERT_TRUE(waitUntil([&] { return h.finished(); }, kSlow));
    settle();  // cards added to a shown sheet appear on the next pass of the event loop

    EXPECT_EQ(h.session->summary()->headline(), c.headline);
    EXPECT_EQ(h.sheet->findChild<QLabel*>("batchFooter")->text().toStdString(), c.headline);
    EXPECT_EQ(h.stageHeaders(), c.groups);
    auto* summary = findShown<Card>(h.sheet, "batchSummary");
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->titleLabel()->text().toStdString(), c.headline);
    // Each of the four summary lines is checked both ways: it must exist only when the case lists
    // it.
    for (const char* line :
         {"summaryCompleted", "summaryChanged", "summaryFailed", "summaryPending"}) {
      const bool expected =
          std::find(c.summaryLines.begin(), c.summaryLines.end(), line) != c.summaryLines.end();
      EXPECT_EQ(summary->findChild<QWidget*>(line) != nullptr, expected) << line;
    }
    // Either wording is accepted because the failing case completes item1 and item3, while the
    // clean case completes all three.
    EXPECT_TRUE(shows(summary, "Completed and verified: item1, item3") ||
                shows(summary, "Completed and verified: item1, item2, item3"));
    EXPECT_EQ(h.visible("batchRetry"), c.retryable > 0);
    EXPECT_EQ(summary->findChild<QWidget*>("summaryRetryNote") != nullptr, c.retryable > 0);
    if (c.retryable > 0) {
      EXPECT_EQ(h.button("batchRetry")->text().toStdString(),
                "Prepare retry of " + std::to_string(c.retryable));
      EXPECT_TRUE(shows(summary, "Failed with no change: item2"));
    }
    EXPECT_TRUE(h.visible("batchDone"));
    EXPECT_EQ(finishes, 1);
    EXPECT_TRUE(finishedBeforeRescan);
    // The inventory is scanned again after the run.
    ASSERT_TRUE(waitUntil([&] { return scans.count() >= 2 && !h.w.model->isScanning(); }, kSlow));
    // The retry count is part of the file name so the two cases do not overwrite each other's
    // screenshot.
    captureForReview(h.sheet,
                     std::string("batch-finished-") + std::to_string(c.retryable) + ".png");
    QTest::mouseClick(h.button("batchDone"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return h.closed == 1; }));
  }
}

// Item2 writes a marker and then sleeps, so Stop lands while it runs. Item1 is already done and
// items 3 and 4 have not started, which gives one entry in each stage.
TEST(BatchSheet, StopDuringTheSecondOfFourCancelsItThroughTheCoordinator) {
  BatchHarness h;
  const fs::path marker = h.folder / "started";
  auto entries =
      entriesFor(h.folder, {"printf one > \"$1\"",
                            "printf go > '" + marker.string() + "'; sleep 30; printf late > \"$1\"",
                            "printf three > \"$1\"", "printf four > \"$1\""});
  h.open(std::make_shared<BatchSession>("Restore from profile", std::vector<UpdateItem>{},
                                        std::vector<std::string>{}, std::move(entries),
                                        std::vector<std::string>{"item9: not in the catalog"}));
  QTest::mouseClick(h.button("batchConfirm"), Qt::LeftButton);
  // Waiting for the marker proves item2 has started before the stages are checked.
  ASSERT_TRUE(waitUntil([&] { return fs::exists(marker); }, kSlow));
  ASSERT_TRUE(waitUntil([&] {
    // Settling inside the predicate gives the sheet an event-loop pass to add its cards before
    // each poll.
    settle(10);
    return h.stageHeaders().size() == 3;
  }));
  EXPECT_EQ(h.stageHeaders(), (std::vector<std::string>{"Running \u00B7 1", "Pending \u00B7 2",
                                                        "Completed \u00B7 1"}));
  // While it runs the sheet stays: no Cancel or Done, and Escape does not close it.
  EXPECT_TRUE(h.visible("batchStop"));
  EXPECT_FALSE(h.visible("batchCancel"));
  EXPECT_FALSE(h.visible("batchDone"));
  // Both Escape and a direct close() must be ignored while the run is in progress.
  QTest::keyClick(h.sheet, Qt::Key_Escape);
  h.sheet->close();
  settle();
  EXPECT_TRUE(h.sheet->isVisible());

  QTest::mouseClick(h.button("batchStop"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return h.finished(); }, kSlow));
  settle();
  const auto& summary = *h.session->summary();
  EXPECT_EQ(summary.headline(), "1 of 4 completed \u00B7 cancelled \u00B7 2 not started");
  // entries[1] is item2, the entry that was running when Stop was pressed.
  EXPECT_EQ(summary.entries[1].record->status, OperationRecord::Status::cancelled);
  // item2.txt is absent because its script was stopped before the late write; item3 never ran.
  EXPECT_FALSE(fs::exists(h.folder / "item2.txt"));
  EXPECT_FALSE(fs::exists(h.folder / "item3.txt"));
  EXPECT_EQ(h.stageHeaders(), (std::vector<std::string>{"Needs attention \u00B7 1",
                                                        "Pending \u00B7 2", "Completed \u00B7 1"}));
  EXPECT_TRUE(shows(h.sheet, "Not started: item3, item4"));
  // 3 = the cancelled item2 plus the two entries that never started.
  EXPECT_EQ(h.button("batchRetry")->text().toStdString(), "Prepare retry of 3");

  // Without an update check, ready plans that are not Homebrew installs cannot be rebuilt.
  ASSERT_FALSE(h.w.model->updateCheck());
  QTest::mouseClick(h.button("batchRetry"), Qt::LeftButton);
  // The retry passes through preparing, where plans are rebuilt, and comes back to review.
  ASSERT_TRUE(waitUntil([&] { return h.session->phase() == Phase::review; }, kSlow));
  settle();
  EXPECT_FALSE(h.session->summary());
  // All three entries are rejected as no longer offered, so the entries are empty and problems
  // holds one line per entry.
  EXPECT_TRUE(h.session->entries().empty());
  EXPECT_EQ(h.session->problems(),
            (std::vector<std::string>{
                "Write item2: no longer offered after re-reading the installation, so there is "
                "nothing to retry.",
                "Write item3: no longer offered after re-reading the installation, so there is "
                "nothing to retry.",
                "Write item4: no longer offered after re-reading the installation, so there is "
                "nothing to retry."}));
  // Left-out lines from the first session are not carried into the retry.
  EXPECT_FALSE(shows(h.sheet, "item9: not in the catalog"));
  EXPECT_EQ(h.button("batchConfirm")->text().toStdString(), "Confirm 0 operations");
  EXPECT_FALSE(h.button("batchConfirm")->isEnabled());
  QTest::mouseClick(h.button("batchCancel"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return h.closed == 1; }));
}

// Two update items yield no plan: jq is up to date, and wget is available but has no candidate.
// Each becomes a problem line of the form "name: reason". The third constructor argument holds
// lines left out on purpose.
TEST(BatchSheet, ItemsThatCannotBePlannedBecomeProblemLines) {
  BatchHarness h;
  UpdateItem current;
  current.id = "formula|/x|jq";
  current.name = "jq";
  current.installed = "1.7.1";
  current.state = UpdateItem::State::upToDate;
  current.reason = "Homebrew reports nothing newer.";
  // Copied from jq so only the fields that differ need to be set.
  UpdateItem unknown = current;
  unknown.id = "formula|/x|wget";
  unknown.name = "wget";
  unknown.state = UpdateItem::State::available;
  unknown.reason = "No candidate was reported.";
  h.open(std::make_shared<BatchSession>("Batch update", std::vector<UpdateItem>{current, unknown},
                                        std::vector<std::string>{"git: Pinned: held back."}));
  // Planning completes asynchronously, so the test waits for review before reading entries.
  ASSERT_TRUE(waitUntil([&] { return h.session->phase() == Phase::review; }, kSlow));
  settle();
  EXPECT_TRUE(h.session->entries().empty());
  EXPECT_EQ(h.session->problems(), (std::vector<std::string>{"jq: Homebrew reports nothing newer.",
                                                             "wget: No candidate was reported."}));
  EXPECT_TRUE(shows(h.sheet, "Could not be planned"));
  EXPECT_TRUE(shows(h.sheet, "Left out on purpose"));
  EXPECT_TRUE(shows(h.sheet, "git: Pinned: held back."));
  // The preparing indicator must be gone once review is reached.
  EXPECT_FALSE(h.sheet->findChild<QWidget*>("batchPreparing"));
  EXPECT_EQ(h.button("batchConfirm")->text().toStdString(), "Confirm 0 operations");
  EXPECT_FALSE(h.button("batchConfirm")->isEnabled());
  QTest::keyClick(h.sheet, Qt::Key_Return);  // nothing to confirm
  EXPECT_EQ(h.session->phase(), Phase::review);
  // Unlike during a run, Escape in review closes the sheet.
  QTest::keyClick(h.sheet, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return h.closed == 1; }));
}

// expanded() names the open entry. Opening another entry closes the first, and clicking the open
// one collapses it, leaving expanded() empty.
TEST(BatchSheet, ShowPlanOpensOneEntryAtATime) {
  BatchHarness h;
  h.open(std::make_shared<BatchSession>(
      "Prepare Python environment", std::vector<UpdateItem>{}, std::vector<std::string>{},
      entriesFor(h.folder, {"printf one > \"$1\"", "printf two > \"$1\""})));
  auto toggles = h.sheet->findChildren<QPushButton*>("entryToggle");
  ASSERT_EQ(toggles.size(), 2);
  EXPECT_EQ(toggles[0]->text(), "Show plan");
  QTest::mouseClick(toggles[0], Qt::LeftButton);
  EXPECT_EQ(h.sheet->expanded(), "item1");
  EXPECT_EQ(toggles[0]->text(), "Hide plan");
  QTest::mouseClick(toggles[1], Qt::LeftButton);
  EXPECT_EQ(h.sheet->expanded(), "item2");
  EXPECT_EQ(toggles[0]->text(), "Show plan");
  EXPECT_EQ(toggles[1]->text(), "Hide plan");
  settle();
  QList<QWidget*> details;
  for (auto* shown : h.sheet->findChildren<QWidget*>("entryDetails")) {
    if (shown->isVisibleTo(h.sheet)) details << shown;
  }
  ASSERT_EQ(details.size(), 1);
  // The heading and note come from the plan that filePlan built for the entry.
  EXPECT_TRUE(shows(details.front(), "Test files"));
  EXPECT_TRUE(shows(details.front(), "Only for tests."));
  EXPECT_EQ(unnamedFocusable(h.sheet), std::vector<std::string>{});
  QTest::mouseClick(toggles[1], Qt::LeftButton);
  EXPECT_FALSE(h.sheet->expanded());
  // One entry reads singular.
  h.session->setEntries({h.session->entries().front()});
  EXPECT_EQ(h.button("batchConfirm")->text().toStdString(), "Confirm 1 operation");
  captureForReview(h.sheet, "batch-review.png");
}

// Both installs are planned through the brew service first. jq is then installed directly with
// brew, so prepareRetry must re-plan wget and turn jq into a problem line.
TEST(BatchSheet, ARetryPlansHomebrewInstallsAgainUnlessInstalledMeanwhile) {
  BatchHarness h;
  const auto& snapshot = *h.w.model->snapshot();
  ASSERT_FALSE(snapshot.brewPrefixes.empty());
  const std::string prefix = snapshot.brewPrefixes.front();
  const auto& brew = h.w.model->services().brew;
  std::vector<BatchEntry> entries;
  for (const char* token : {"jq", "wget"}) {
    auto plan = brew.planInstall(prefix, token, false);
    ASSERT_TRUE(plan) << plan.error().message;
    BatchEntry entry = entryOf(std::move(*plan));
    entry.id = token;
    entries.push_back(std::move(entry));
  }
  // jq arrives by another road before the retry.
  const auto installed =
      ProcessRunner(ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()))
          .run(Command{prefix + "/bin/brew", {"install", "jq"}, {}, {}, 60});
  ASSERT_TRUE(installed.succeeded()) << installed.stderrText;

  h.open(std::make_shared<BatchSession>("Prepare AI Developer environment",
                                        std::vector<UpdateItem>{}, std::vector<std::string>{},
                                        entries));
  BatchSummary summary{entries, true};  // neither ran
  BatchFlow::prepareRetry(*h.w.model, h.session, summary);
  // prepareRetry switches to preparing at once and returns; the new plans arrive later.
  EXPECT_EQ(h.session->phase(), Phase::preparing);
  ASSERT_TRUE(waitUntil([&] { return h.session->phase() == Phase::review; }, kSlow));
  // Only wget survives, because jq is installed by now.
  ASSERT_EQ(h.session->entries().size(), 1u);
  EXPECT_EQ(h.session->entries()[0].id, "wget");
  EXPECT_EQ(h.session->problems(),
            (std::vector<std::string>{"jq: already installed now; nothing to retry."}));
}

}  // namespace
}  // namespace benchloft::testing
