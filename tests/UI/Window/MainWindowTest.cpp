/*
 * Exercises the main window through a harness that builds the app model and its window together.
 * The tests drive the model (section, banner, update check, reviews) and check that the widgets
 * follow, then drive the widgets with clicks and key events and check that the model follows.
 * Scans, plan runs and the snapshot tour finish asynchronously, so checks wait on `scanned()`,
 * `await` or `waitUntil` before asserting. Some tests change process-wide state: the application
 * style, the palette, the icon theme name and the current machine wording. Each of those tests
 * puts that state back at its end, so later tests start from the plain setup.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>
#include <functional>

#include "Inventory/MachineWording.h"
#include "UI/Kit/IconProvider.h"
#include "UI/Kit/Theme.h"
#include "UI/Kit/ViewKit.h"
#include "UI/QuickPanel/QuickPanelView.h"
#include "UI/Window/Sidebar.h"
#include "support/app/GuiSupport.h"

namespace benchloft::testing {
namespace {

// Checks the binding in both directions. Setting the model's section must select exactly one
// sidebar row and show the screen named "screen-" plus the section slug. Clicking a row must set
// the model's section.
TEST(MainWindow, SidebarAndSectionFollowEachOther) {
  WindowHarness w;
  EXPECT_EQ(w.window->objectName(), "main");
  EXPECT_EQ(w.window->windowTitle(), "Benchloft");
  auto* sidebar = w.window->sidebar();
  auto* rows = w.window->sidebarModel();
  // In Fatal mode the tester aborts at the first breach of the item-model contract it sees while
  // the sections change below.
  QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::Fatal);

  for (AppSection section : allSections()) {
    w.model->setSection(section);
    const QModelIndexList selected = sidebar->selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(rows->section(selected.front().row()), section);
    EXPECT_EQ(w.screen()->objectName().toStdString(), "screen-" + sectionSlug(section));
  }
  // A click on a row sets the section.
  const QRect doctor = sidebar->visualRect(rows->index(rows->row(AppSection::doctor)));
  QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, doctor.center());
  EXPECT_EQ(w.model->section(), AppSection::doctor);
  // Ctrl+click on the selected row and a click on empty space keep a section selected.
  QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, Qt::ControlModifier, doctor.center());
  EXPECT_EQ(w.model->section(), AppSection::doctor);
  EXPECT_EQ(sidebar->selectionModel()->selectedIndexes().size(), 1);
  QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {},
                    QPoint(10, sidebar->viewport()->height() - 5));
  EXPECT_EQ(w.model->section(), AppSection::doctor);
  EXPECT_EQ(sidebar->selectionModel()->selectedIndexes().size(), 1);
  // Headers and the gap are not sections.
  const QModelIndex header = rows->index(rows->row(AppSection::quickTools) + 1);
  EXPECT_FALSE(header.flags().testFlag(Qt::ItemIsSelectable));
  EXPECT_EQ(header.data().toString(), SidebarModel::kGroupHeader);
}

}  // namespace
}  // namespace benchloft::testing

namespace benchloft::testing {
namespace {

using Kind = PlanReview::Phase::Kind;

// Builds the i-th update row in the available state. The id joins three parts with "|", so each i
// gives a distinct id; for example, i = 2 gives "formula|/opt/homebrew|pkg2".
UpdateItem availableRow(int i) {
  UpdateItem item;
  item.id = "formula|/opt/homebrew|pkg" + std::to_string(i);
  item.name = "pkg" + std::to_string(i);
  item.installed = "1.0";
  item.candidate = "1.1";
  item.state = UpdateItem::State::available;
  return item;
}

// With no available updates, the badge role holds an empty QVariant and the spoken text is only
// the section name. With three, the badge is 3 and the accessible text appends "3 updates
// available".
TEST(MainWindow, UpdatesBadgeShowsTheCountAndReadsItOut) {
  WindowHarness w(true, false);
  auto* rows = w.window->sidebarModel();
  const QModelIndex updates = rows->index(rows->row(AppSection::updates));
  struct Case {
    int available;
    QVariant badge;
    QString spoken;
  };
  for (const Case& c :
       {Case{0, QVariant(), "Updates"}, Case{3, QVariant(3), "Updates, 3 updates available"}}) {
    UpdateCheck check;
    for (int i = 0; i < c.available; ++i) check.items.push_back(availableRow(i));
    // Each case sets a whole new check, so the items of the earlier case do not carry over.
    w.model->setUpdateCheck(check);
    EXPECT_EQ(updates.data(SidebarModel::BadgeRole), c.badge) << c.available;
    EXPECT_EQ(updates.data(Qt::AccessibleTextRole).toString(), c.spoken);
  }
}

// Runs once inside and once outside the sandbox. The sandbox notice follows the mode, while the
// banner behaves the same in both: it shows on `setBanner` and goes away when dismissed.
TEST(MainWindow, BannerAndSandboxNotice) {
  for (bool sandbox : {true, false}) {
    WindowHarness w(sandbox);
    EXPECT_EQ(w.find("sandboxNotice")->isVisible(), sandbox);
    EXPECT_FALSE(w.find("banner")->isVisible());
    w.model->setBanner("Homebrew refused the plan.");
    EXPECT_TRUE(w.find("banner")->isVisible());
    EXPECT_EQ(w.find<QLabel>("bannerText")->text(), "Homebrew refused the plan.");
    // The section is changed while the banner is up, so the final check shows that dismissing
    // clears only the banner and leaves the chosen section alone.
    w.model->setSection(AppSection::doctor);
    auto* dismiss = w.find<QToolButton>("dismissBanner");
    EXPECT_EQ(dismiss->accessibleName(), "Dismiss message");
    dismiss->click();
    EXPECT_FALSE(w.model->banner());
    EXPECT_FALSE(w.find("banner")->isVisible());
    EXPECT_EQ(w.model->section(), AppSection::doctor);
  }
}

// A one-letter query is capped at nine suggestions. Return performs the first suggestion and
// clears the field. A query with no matches makes Return do nothing and keeps the text.
TEST(MainWindow, SearchOffersNineAndReturnPerformsTheFirst) {
  WindowHarness w;
  ASSERT_TRUE(w.scanned());
  auto* search = w.window->searchField();
  search->setFocus();
  // "e" matches many sections and tools: only nine are offered.
  QTest::keyClicks(search, "e");
  const auto offered = w.window->suggestions();
  ASSERT_EQ(offered.size(), 9u);
  auto* list = w.find<QListWidget>("searchSuggestions");
  EXPECT_EQ(list->count(), 9);

  search->clear();
  QTest::keyClicks(search, "doctor");
  // Read before Return, because performing the action clears the field.
  const auto first = w.window->suggestions().front();
  QTest::keyClick(search, Qt::Key_Return);
  EXPECT_EQ(first.kind, CenterAction::Kind(CenterAction::Open{AppSection::doctor}));
  EXPECT_EQ(w.model->section(), AppSection::doctor);
  EXPECT_TRUE(search->text().isEmpty());

  // The field is empty after the previous Return, so the whole query is typed from scratch.
  QTest::keyClicks(search, "zzqqxx-nothing");
  EXPECT_TRUE(w.window->suggestions().empty());
  QTest::keyClick(search, Qt::Key_Return);
  EXPECT_EQ(search->text(), "zzqqxx-nothing");
  EXPECT_EQ(w.model->section(), AppSection::doctor);
}

TEST(MainWindow, SearchSuggestionsByKeyboardAlone) {
  WindowHarness w;
  ASSERT_TRUE(w.scanned());
  auto* search = w.window->searchField();
  auto* list = w.find<QListWidget>("searchSuggestions");
  // The action index is asked for the empty query directly, with the snapshot, the saved recent
  // projects and HOME. The list shown on focus must equal the first nine of those results.
  const QByteArray home = qgetenv("HOME");
  const auto expected = w.model->services().index.results(
      "", &*w.model->snapshot(), w.model->settings().recentProjects,
      std::string_view(home.constData(), home.size()));
  ASSERT_GE(expected.size(), 5u);
  auto titles = [&] {
    std::vector<std::string> shown;
    for (int i = 0; i < list->count(); ++i) shown.push_back(ss(list->item(i)->text()));
    return shown;
  };
  std::vector<std::string> emptyOffer;
  // Each list item reads title, newline, subtitle, and at most nine are offered.
  for (std::size_t i = 0; i < std::min<std::size_t>(expected.size(), 9); ++i)
    emptyOffer.push_back(expected[i].title + "\n" + expected[i].subtitle);

  // An empty field offers the empty query's actions as soon as it has the focus; blanks too.
  search->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }));
  EXPECT_EQ(titles(), emptyOffer);
  // Blanks count as an empty query, so the offer stays the same.
  QTest::keyClicks(search, "   ");
  EXPECT_TRUE(list->isVisible());
  EXPECT_EQ(titles(), emptyOffer);

  // Escape closes the list, Down opens it again; Down, Down, Up walks it.
  QTest::keyClick(search, Qt::Key_Escape);
  EXPECT_FALSE(list->isVisible());
  // Trace implied by the expectation: the first Down only reopens the list, the next two reach
  // rows 0 and 1, the third reaches row 2, and Up comes back to row 1.
  QTest::keyClick(search, Qt::Key_Down);
  EXPECT_TRUE(list->isVisible());
  QTest::keyClick(search, Qt::Key_Down);
  QTest::keyClick(search, Qt::Key_Down);
  QTest::keyClick(search, Qt::Key_Down);
  QTest::keyClick(search, Qt::Key_Up);
  EXPECT_EQ(list->currentRow(), 1);
  // Up from the first row goes round to the last.
  QTest::keyClick(search, Qt::Key_Up);
  QTest::keyClick(search, Qt::Key_Up);
  EXPECT_EQ(list->currentRow(), list->count() - 1);
  QTest::keyClick(search, Qt::Key_Down);
  QTest::keyClick(search, Qt::Key_Down);
  EXPECT_EQ(list->currentRow(), 1);
  // Return takes the row walked to ("Check for updates", the second fixed action).
  QTest::keyClick(search, Qt::Key_Return);
  EXPECT_EQ(w.model->section(), AppSection::updates);
  EXPECT_TRUE(search->text().isEmpty());

  // Without a row walked to, Return on an empty field takes the first (refresh: the section
  // stays).
  w.model->setSection(AppSection::doctor);
  search->setFocus(Qt::TabFocusReason);
  QTest::keyClick(search, Qt::Key_Return);
  EXPECT_EQ(w.model->section(), AppSection::doctor);
  EXPECT_TRUE(w.model->isScanning());
  EXPECT_TRUE(search->text().isEmpty());
}

TEST(MainWindow, SearchShortensHomeOnlyAsAWholeFolder) {
  // The subtitle of a tool row shows its path; home is written "~" only when the path lies
  // below it, not when it merely starts with the same letters.
  InventorySnapshot snapshot;
  Installation inside, beside;
  inside.id = "git|/home/al/bin/git";
  inside.toolID = "git";
  inside.toolName = "Git";
  inside.executableName = "git";
  inside.resolvedPath = "/home/al/bin/git";
  inside.activeFor = {"app"};
  beside = inside;
  beside.id = "git|/home/alice/bin/git";
  beside.resolvedPath = "/home/alice/bin/git";
  snapshot.installations = {inside, beside};
  // Home is given as "/home/al", so "/home/alice" shares its first letters without lying below it.
  const ActionIndex index("a service");
  const auto found = index.results("git", &snapshot, {}, "/home/al");
  std::vector<std::string> subtitles;
  for (const auto& a : found) {
    if (std::holds_alternative<CenterAction::ShowInstallation>(a.kind))
      subtitles.push_back(a.subtitle);
  }
  ASSERT_EQ(subtitles.size(), 2u);
  // The two tool rows are expected in the order the snapshot lists the installations.
  EXPECT_NE(subtitles[0].find("~/bin/git"), std::string::npos);
  EXPECT_NE(subtitles[1].find("/home/alice/bin/git"), std::string::npos);
}

TEST(MainWindow, RefreshIsDisabledWhileScanning) {
  WindowHarness w;
  auto* refresh = w.find<QToolButton>("refresh");
  // The start-up scan may already be over when the test looks. The test either sees a scan running
  // within kSlow or finds a snapshot already taken. The disabled check is made only while the scan
  // is still running.
  ASSERT_TRUE(waitUntil([&] { return w.model->isScanning(); }, kSlow) || w.model->snapshot());
  if (w.model->isScanning()) EXPECT_FALSE(refresh->isEnabled());
  ASSERT_TRUE(w.scanned());
  EXPECT_TRUE(refresh->isEnabled());
  // A click starts a fresh scan, and the button must be disabled at once, not later.
  refresh->click();
  EXPECT_TRUE(w.model->isScanning());
  EXPECT_FALSE(refresh->isEnabled());
  ASSERT_TRUE(w.scanned());
  EXPECT_TRUE(refresh->isEnabled());
}

// Waits for the first scan in its constructor, so a review never races it. `open` hands the model
// a planner for a shell plan that writes to out.txt in the sandbox's temp folder, waits for the
// review future, and returns the model's active review. That may be an earlier review if one is
// still running. `key` sends a key press straight to the sheet, and `autoRepeat` marks it as
// coming from a held key.
struct SheetHarness : WindowHarness {
  std::filesystem::path target = harness.sandbox.temp.path() / "out.txt";
  SheetHarness() { EXPECT_TRUE(scanned()); }
  std::shared_ptr<PlanReview> open(const std::string& script, int* calls = nullptr) {
    EXPECT_TRUE(await(model->review(plannerOf(shellPlan(target, script), calls))));
    return model->activeReview();
  }
  PlanReviewSheet* sheet() { return window->reviewSheet(); }
  void key(int key, bool autoRepeat = false) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
    // `sendEvent` delivers the event synchronously, so the review's phase can be checked on the
    // next line.
    QApplication::sendEvent(sheet(), &press);
  }
};

// The title is taken from the target's file name. A second review reuses the same sheet widget and
// points it at the new review.
TEST(PlanReviewSheet, ShowsThePlanAndASecondReviewReplacesItsContent) {
  SheetHarness h;
  auto first = h.open("printf one > \"$1\"");
  ASSERT_TRUE(h.sheet());
  EXPECT_TRUE(h.sheet()->isVisible());
  EXPECT_TRUE(h.sheet()->isModal());
  auto* title = h.sheet()->findChild<QLabel*>("reviewTitle");
  EXPECT_EQ(title->text(), "Write out.txt");
  EXPECT_TRUE(h.sheet()->findChild<QWidget*>("whatWillRun")->isVisible());
  EXPECT_TRUE(h.sheet()->findChild<QWidget*>("knownEffects")->isVisible());
  // The check-before-confirming part is not even created for this plan, so `findChild` returns
  // null.
  EXPECT_FALSE(h.sheet()->findChild<QWidget*>("checkBeforeConfirming"));
  EXPECT_FALSE(h.sheet()->findChild<QWidget*>("outputCard")->isVisible());
  captureForReview(h.sheet(), "plan-review-sheet.png");

  auto* sheet = h.sheet();
  auto second = h.open("printf two > \"$1\"");
  ASSERT_NE(first, second);
  EXPECT_EQ(h.sheet(), sheet);
  EXPECT_EQ(h.sheet()->review(), second);
}

TEST(PlanReviewSheet, KeysByPhase) {
  // Return confirms in review; a Return repeating from the key that opened it does not. Escape
  // closes in review, stops while running (the sheet stays) and closes when finished.
  SheetHarness h;
  // The `sleep 30` keeps a run alive long enough to see it running and to stop it.
  auto review = h.open("sleep 30; printf x > \"$1\"");
  // A repeated Return, as from the key still held after opening the sheet, must not confirm.
  h.key(Qt::Key_Return, /*autoRepeat=*/true);
  EXPECT_EQ(review->phase().kind, Kind::review);
  h.key(Qt::Key_Escape);
  // Escape during review closes the sheet and clears the active review. The review never ran, so
  // it stays in the review phase.
  ASSERT_TRUE(waitUntil([&] { return !h.model->activeReview(); }));
  EXPECT_EQ(review->phase().kind, Kind::review);

  review = h.open("printf started; sleep 30; printf x > \"$1\"");
  h.key(Qt::Key_Return);
  EXPECT_EQ(review->phase().kind, Kind::running);
  auto* sheet = h.sheet();
  ASSERT_TRUE(sheet);
  EXPECT_FALSE(sheet->close());  // a close while running is refused
  // Escape while running stops the step. The record ends cancelled, the sheet stays up on its
  // result with the retry caption, and a second Escape then closes it.
  h.key(Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return review->phase().kind == Kind::finished; }, kSlow));
  EXPECT_EQ(h.model->activeReview(), review);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(review->phase().record->status, OperationRecord::Status::cancelled);
  EXPECT_EQ(sheet->findChild<QPushButton*>("reviewReplan")->text(), "Prepare a retry");
  h.key(Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return !h.model->activeReview(); }));
}

TEST(PlanReviewSheet, OutputCardAppearsWithTheFirstOutputAndTheResultFollows) {
  SheetHarness h;
  auto review = h.open("printf 'hello from the step\\n'; printf done > \"$1\"");
  // Confirms through the button itself rather than through the model.
  h.sheet()->findChild<QPushButton*>("reviewConfirm")->click();
  ASSERT_TRUE(waitUntil([&] { return review->phase().kind == Kind::finished; }, kSlow));
  auto* output = h.sheet()->findChild<QLabel*>("outputText");
  ASSERT_TRUE(output);
  EXPECT_TRUE(h.sheet()->findChild<QWidget*>("outputCard")->isVisible());
  EXPECT_NE(output->text().indexOf("hello from the step"), -1);
  EXPECT_EQ(h.sheet()->findChild<QLabel*>("resultTitle")->text(), "Completed and verified");
  // A succeeded record gets an empty replan caption (see ReplanCaptions), so the button is hidden.
  EXPECT_FALSE(h.sheet()->findChild<QPushButton*>("reviewReplan")->isVisible());
  captureForReview(h.sheet(), "plan-result-sheet.png");
  // On a finished sheet, Return closes it and the active review clears.
  h.key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !h.model->activeReview(); }));
}

// planChanged asks for the updated plan, and failed or cancelled offers a retry. Succeeded,
// pending, and any status without a planner give an empty caption.
TEST(PlanReviewSheet, ReplanCaptions) {
  struct Case {
    OperationRecord::Status status;
    bool planner;
    QString caption;
  };
  const std::vector<Case> cases = {
      {OperationRecord::Status::planChanged, true, "Review updated plan"},
      {OperationRecord::Status::failed, true, "Prepare a retry"},
      {OperationRecord::Status::cancelled, true, "Prepare a retry"},
      {OperationRecord::Status::succeeded, true, ""},
      {OperationRecord::Status::pending, true, ""},
      {OperationRecord::Status::planChanged, false, ""},
  };
  for (const auto& c : cases) {
    OperationRecord record;
    record.status = c.status;
    EXPECT_EQ(PlanReviewSheet::replanCaption(record, c.planner), c.caption)
        << toString(c.status) << " planner " << c.planner;
  }
}

// While one run is active, a newly requested review does not take over. The model keeps returning
// the running review, the sheet keeps showing it, and a banner says a run is still running.
TEST(PlanReviewSheet, APlanReadyWhileAnotherRunsDoesNotReplaceIt) {
  SheetHarness h;
  auto running = h.open("printf started; sleep 30; printf x > \"$1\"");
  h.model->confirm(running);
  ASSERT_EQ(running->phase().kind, Kind::running);
  auto late = h.open("printf two > \"$1\"");
  EXPECT_EQ(late, running);
  EXPECT_EQ(h.sheet()->review(), running);
  ASSERT_TRUE(h.model->banner());
  EXPECT_NE(h.model->banner()->find("still running"), std::string::npos);
  // Cancelling stops the `sleep 30` step before the test ends.
  h.model->cancel(running);
  ASSERT_TRUE(waitUntil([&] { return running->phase().kind == Kind::finished; }, kSlow));
}

TEST(MainWindow, EveryFocusableWidgetHasAnAccessibleName) {
  WindowHarness w;
  ASSERT_TRUE(w.scanned());
  // The banner is set so its dismiss button is among the widgets checked in every section.
  w.model->setBanner("A message");
  for (AppSection section : allSections()) {
    w.model->setSection(section);
    QApplication::processEvents();
    for (QWidget* widget : w.window->findChildren<QWidget*>()) {
      // Only widgets reachable by Tab count: both TabFocus and StrongFocus contain the TabFocus
      // bit.
      if (!widget->isVisibleTo(w.window.get()) || !(widget->focusPolicy() & Qt::TabFocus)) continue;
      if (!widget->isEnabled()) continue;
      // Scroll-area viewports are skipped, because the scroll area around each one carries the
      // name.
      if (qobject_cast<QAbstractScrollArea*>(widget->parentWidget())) continue;  // viewports
      EXPECT_FALSE(widget->accessibleName().isEmpty())
          << sectionSlug(section) << ": " << widget->metaObject()->className() << " "
          << widget->objectName().toStdString();
    }
  }
}

// Only an absolute folder in sandbox mode starts the tour. A relative folder, non-sandbox mode, an
// unset variable and an empty value all leave it off.
TEST(SnapshotTour, OnlyAnAbsoluteFolderInSandboxModeStartsIt) {
  struct Case {
    std::optional<std::string> folder;
    bool sandbox;
    bool starts;
  };
  for (const Case& c :
       {Case{"/tmp/shots", true, true}, Case{"shots", true, false},
        Case{"/tmp/shots", false, false}, Case{std::nullopt, true, false}, Case{"", true, false}}) {
    Environment environment;
    // `nullopt` leaves the variable unset, which is a different case from setting it to "".
    if (c.folder) environment["BENCHLOFT_SNAPSHOT_DIR"] = *c.folder;
    EXPECT_EQ(SnapshotTour::requestedFolder(environment, c.sandbox).has_value(), c.starts)
        << c.folder.value_or("(unset)") << " sandbox " << c.sandbox;
  }
}

// The images of a whole tour, in the order they are written (without the plan images, which
// need an available "gh" update).
std::vector<std::string> tourImages() {
  std::vector<std::string> files;
  // Appends "<prefix>-<slug>.png" for each section in the given order; for example, ("screen",
  // {overview}) gives "screen-overview.png".
  auto screens = [&](std::string prefix, std::initializer_list<AppSection> sections) {
    for (AppSection s : sections) files.push_back(prefix + "-" + sectionSlug(s) + ".png");
  };
  screens("screen", {AppSection::overview, AppSection::installed, AppSection::updates,
                     AppSection::discover, AppSection::quickTools});
  // The order here must match the tour's writing order exactly, because the test compares the
  // whole vectors.
  files.push_back("screen-detail-installed.png");
  for (const char* card :
       {"ip-idle", "ip", "dns-input", "dns-a", "dns-mx", "dns-txt", "ping", "tls", "json-minified",
        "json-formatted", "json-broken", "json-invalid", "ports", "images"}) {
    files.push_back(std::string("demo-") + card + ".png");
  }
  files.push_back("screen-sftp.png");
  files.push_back("demo-sftp.png");
  screens("screen",
          {AppSection::doctor, AppSection::projects, AppSection::migration, AppSection::services,
           AppSection::monitors, AppSection::collections, AppSection::settings});
  files.push_back("demo-services-ports.png");
  files.push_back("demo-domain-monitor.png");
  // (the plan images, when gh is offered, come here)
  for (const char* panel :
       {"panel-empty", "panel-tool", "panel-json", "panel-ip-ask", "panel-ip", "menubar"}) {
    files.push_back(std::string(panel) + ".png");
  }
  files.push_back("focus-list-row.png");
  files.push_back("focus-list-tab.png");
  return files;
}

TEST(SnapshotTour, WritesEveryImageInOrderAndRestoresTheMonitors) {
  WindowHarness w;
  ASSERT_TRUE(w.scanned());
  // Switched off and checked just now, so the start-up schedule leaves it alone while the tour
  // runs: only the tour could change the saved list.
  DomainMonitor kept = DomainMonitor::make("kept.example", std::nullopt, w.harness.clock->now());
  kept.enabled = false;
  kept.lastCheckAt = w.harness.clock->now();
  w.model->setMonitors({kept});
  // Waiting for saves makes the snapshot of monitors.json hold this list rather than an earlier
  // file.
  w.model->waitForSaves();
  const std::string monitorsBefore = readFile(w.harness.store / "monitors.json");
  const auto folder = w.harness.sandbox.temp.path() / "shots";
  int finished = -1;
  SnapshotTour::Options options;
  // Returns a future that is already finished, so every pause in the tour resolves at once.
  options.wait = [](double) {
    QPromise<void> p;
    p.start();
    p.finish();
    return p.future();
  };
  options.finish = [&](int status) { finished = status; };
  ASSERT_TRUE(SnapshotTour::runIfRequested(*w.model, {{"BENCHLOFT_SNAPSHOT_DIR", folder.string()}},
                                           options));
  // `finished` becomes 0 only when the tour reports status 0, and it has up to three minutes to do
  // so.
  ASSERT_TRUE(waitUntil([&] { return finished == 0; }, std::chrono::minutes(3)));
  const Json manifest = parseJson(readFile(folder / "manifest.json")).value_or(Json());
  std::vector<std::string> files;
  for (const auto& image : manifest["images"]) files.push_back(image["file"]);
  // Plan images need an available gh update, so they are dropped before the comparison.
  std::erase_if(files, [](const std::string& f) { return f.starts_with("plan-"); });
  EXPECT_EQ(files, tourImages());
  for (const auto& file : files) {
    QImage image(QString::fromStdString((folder / file).string()));
    // Quick-panel images and the menubar image have the panel's width, and every other image has
    // the main window's default size.
    if (file.starts_with("panel-") || file == "menubar.png") {
      EXPECT_EQ(image.width(), QuickPanelView::kWidth) << file;
    } else {
      EXPECT_EQ(image.size(), QSize(MainWindow::kDefaultWidth, MainWindow::kDefaultHeight)) << file;
    }
  }
  // The manifest says what each image shows.
  const auto overview =
      std::find_if(manifest["images"].begin(), manifest["images"].end(),
                   [](const Json& j) { return j["file"] == "screen-overview.png"; });
  ASSERT_NE(overview, manifest["images"].end());
  const auto names = (*overview)["objectNames"].get<std::vector<std::string>>();
  EXPECT_NE(std::find(names.begin(), names.end(), "screen-overview"), names.end());
  EXPECT_EQ((*overview)["section"], "overview");
  // The sample monitor was shown and saved only for its image.
  w.model->waitForSaves();
  // The saved file must be byte-for-byte what it was before, and the model must have left its
  // fixture state.
  EXPECT_EQ(readFile(w.harness.store / "monitors.json"), monitorsBefore);
  EXPECT_FALSE(w.model->fixture());
}

}  // namespace
}  // namespace benchloft::testing

namespace benchloft::testing {
namespace {

// Every symbol a screen can ask for resolves in the bundled theme (light and dark), so a missing
// name fails here instead of drawing the generic icon.
TEST(Icons, EverySymbolThatCanReachAScreenResolvesInTheTheme) {
  // The theme's folders are added on first use; this test may be the first user.
  IconProvider::install();
  // The current theme name is kept so it can be restored after the switch between breeze and
  // breeze-dark.
  const QString theme = QIcon::themeName();
  for (const char* name : {"breeze", "breeze-dark"}) {
    QIcon::setThemeName(QString::fromLatin1(name));
    for (const std::string& symbol : IconProvider::knownSymbols()) {
      EXPECT_TRUE(QIcon::hasThemeIcon(QString::fromStdString(IconProvider::themeName(symbol))))
          << name << ": " << symbol << " -> " << IconProvider::themeName(symbol);
    }
  }
  QIcon::setThemeName(theme);
  // The sections, the state badges and the index's actions name symbols the table knows.
  std::vector<std::string> named;
  for (AppSection section : allSections()) named.emplace_back(symbol(section));
  for (auto state : {UpdateItem::State::available, UpdateItem::State::pinned,
                     UpdateItem::State::upToDate, UpdateItem::State::checkFailed,
                     UpdateItem::State::notManaged, UpdateItem::State::needsRuntime}) {
    // Both values of `major` are tried, because the badge look is asked for each one.
    for (bool major : {false, true})
      named.push_back(std::string(stateBadgeLook(state, major).symbol));
  }
  WindowHarness w;
  ASSERT_TRUE(w.scanned());
  // Each query can yield different kinds of action; the symbols of all of them are collected.
  for (const char* query : {"", "node", "8080", "example.com", "/tmp", "doctor", "json"}) {
    for (const auto& action :
         w.model->services().index.results(query, &*w.model->snapshot(), {}, "/tmp")) {
      named.push_back(action.symbol);
    }
  }
  for (const std::string& symbol : named) {
    EXPECT_FALSE(IconProvider::themeName(symbol).empty()) << symbol;
  }
  // And every screen, drawn over the sample Mac, asked only for symbols that resolve.
  for (AppSection section : allSections()) {
    w.model->setSection(section);
    // Grabbing paints the screen, which makes it request its icons; IconProvider records any
    // symbol it had to fall back for.
    w.window->grab();
  }
  EXPECT_EQ(IconProvider::fellBackSymbols(), std::vector<std::string>());
}

// Where the keyboard focus is shows on the sidebar, the lists and the buttons, in the light and
// the dark palette: the focused control is drawn with the palette's highlight around it.
TEST(MainWindow, KeyboardFocusIsVisibleInBothPalettes) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  ASSERT_TRUE(app);
  // The other tests run with the plain style: it comes back afterwards.
  const QString style = QApplication::style()->name();
  const QPalette palette = QApplication::palette();
  const QString icons = QIcon::themeName();
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    Theme::apply(*app, dark);
    WindowHarness w;
    ASSERT_TRUE(w.scanned());
    w.model->setSection(AppSection::installed);
    QApplication::processEvents();
    w.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    // The window has seen the keyboard move the focus, as after a Tab press.
    w.window->setAttribute(Qt::WA_KeyboardFocusChange);
    auto* list = w.find<QAbstractItemView>("installationsList");
    ASSERT_TRUE(list);
    // The first child of the first top-level row, because the list groups its rows under parents.
    const QModelIndex firstRow = list->model()->index(0, 0, list->model()->index(0, 0));
    ASSERT_TRUE(firstRow.isValid());
    struct Case {
      const char* name;
      QWidget* widget;
      std::function<void()> prepare;
    };
    const std::vector<Case> cases = {
        {"sidebar", w.window->sidebar(), {}},
        {"list row", list,
         [&] { list->selectionModel()->setCurrentIndex(firstRow, QItemSelectionModel::NoUpdate); }},
        {"refresh button", w.find("refresh"), {}},
        {"check box", w.find("onPathOnly"), {}},
    };
    for (const Case& c : cases) {
      ASSERT_TRUE(c.widget) << c.name;
      // Focus goes to the window first, so that each widget is grabbed unfocused before it takes
      // the focus.
      w.window->setFocus(Qt::MouseFocusReason);
      if (c.prepare) c.prepare();
      const QImage before = c.widget->grab().toImage();
      c.widget->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(waitUntil([&] { return c.widget->hasFocus(); })) << c.name;
      const QImage after = c.widget->grab().toImage();
      // `framePixels(before, after)` must exceed 20 for the focus to count as visible.
      EXPECT_GT(framePixels(before, after), 20) << c.name;
    }
  }
  // Restores the saved style, palette and icon theme so the tests that follow run under the plain
  // setup.
  QApplication::setStyle(QStyleFactory::create(style));
  QApplication::setPalette(palette);
  QIcon::setThemeName(icons);
}

// Outside the sandbox on a Linux machine no screen calls the machine a Mac.
TEST(MainWindow, NoScreenSaysMacOnAMachineThatIsNotOne) {
  WindowHarness w(false, true, [](AppModel::Dependencies& d) {
    // Replaces the system name in the launch layout the model is built with, so the machine
    // wording becomes non-Mac.
    d.launch->layout.systemName = "Debian GNU/Linux";
  });
  ASSERT_TRUE(w.scanned());
  EXPECT_FALSE(MachineWording::current().isMac());
  std::vector<std::string> found;
  for (AppSection section : allSections()) {
    w.model->setSection(section);
    QApplication::processEvents();
    const auto contents = SnapshotTour::visibleContents(w.window.get());
    for (const std::string& text : contents.texts) {
      if (text.find("Mac") != std::string::npos || text.find("macOS") != std::string::npos) {
        found.push_back(sectionSlug(section) + ": " + text);
      }
    }
  }
  EXPECT_EQ(found, std::vector<std::string>());
  // Resets the global wording so later tests do not inherit the Linux one.
  MachineWording::setCurrent({});
}

}  // namespace
}  // namespace benchloft::testing
