/*
 * Tests for the updates screen. They feed hand-built checks into the window model, or run a real
 * check, then read the view's list model, detail pane, selection bar and batch sheet; hand-built
 * rows come from row and are wrapped by checkOf. UpdatesHarness wraps a scanned window already
 * switched to the updates section. It walks the list model's rows by role to report headers, note
 * rows and tickable rows, and to tick a row by its display name. Most tests call setUpdateCheck or
 * start a check, then settle() before reading widgets. The static helpers subtitle and
 * failedSources are also tested directly, without a window.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include "UI/Kit/Controls.h"
#include "UI/Updates/UpdatesBatchBar.h"
#include "UI/Updates/UpdatesView.h"
#include "support/app/UpdatesSupport.h"

namespace benchloft::testing {
namespace {

using namespace std::chrono_literals;
using State = UpdateItem::State;

// Builds a Homebrew formula row whose id joins source, prefix and name with '|', so two calls with
// the same name give the same id. The reason text is derived from the name, so each row's detail
// differs; by default there is no candidate and the row is not major.
UpdateItem row(const std::string& name, State state, std::string installed = "1.0.0",
               std::optional<std::string> candidate = std::nullopt, bool major = false) {
  UpdateItem item;
  item.id = "formula|/opt/homebrew|" + name;
  item.source = UpdateItem::Source::formula;
  item.name = name;
  item.prefix = "/opt/homebrew";
  item.installed = std::move(installed);
  item.candidate = std::move(candidate);
  item.state = state;
  item.isMajor = major;
  item.reason = "Because of " + name + ".";
  return item;
}

// Every check gets the same fixed time, one hour before the "now" used in SubtitleForms, which is
// where "checked 1 hour ago" comes from. Passing refreshed as false marks a check made from local
// metadata only.
UpdateCheck checkOf(std::vector<UpdateItem> items, bool refreshed = true,
                    std::vector<UpdateSourceResult> sources = {}) {
  UpdateCheck check;
  // The parse result is dereferenced unchecked, so the literal must stay valid ISO 8601.
  check.checkedAt = *parseISO8601("2026-12-14T07:00:00Z");
  check.items = std::move(items);
  check.sources = std::move(sources);
  check.refreshedMetadata = refreshed;
  return check;
}

// The constructor needs a finished scan and switches to the updates section, because view() only
// finds an UpdatesView while that section is on screen.
struct UpdatesHarness {
  WindowHarness w;
  UpdatesHarness() {
    EXPECT_TRUE(w.scanned());
    w.model->setSection(AppSection::updates);
  }
  // qobject_cast gives null when the current screen is not an UpdatesView, so a test that changes
  // section must not use this afterwards.
  UpdatesView* view() const { return qobject_cast<UpdatesView*>(w.screen()); }
  QPushButton* button(const char* name) const { return findShown<QPushButton>(w.screen(), name); }
  // The header rows of the list, in order.
  std::vector<std::string> sections() const {
    std::vector<std::string> out;
    auto* list = view()->listModel();
    // Gives an empty list when the view has no list model yet.
    if (!list) return out;
    for (int r = 0; r < list->rowCount(); ++r) {
      const QModelIndex index = list->index(r);
      // Header rows are told apart by IsHeaderRole, and their display text carries the count, such
      // as "Available (1)".
      if (index.data(UpdatesListModel::IsHeaderRole).toBool())
        out.push_back(index.data().toString().toStdString());
    }
    return out;
  }
  // The full texts of the failed sources' note rows, in order.
  std::vector<std::string> notes() const {
    std::vector<std::string> out;
    auto* list = view()->listModel();
    for (int r = 0; r < list->rowCount(); ++r) {
      const QModelIndex index = list->index(r);
      // The display text of a note row is shortened, so the whole message is read from the tooltip
      // role instead.
      if (index.data(UpdatesListModel::IsNoteRole).toBool())
        out.push_back(index.data(Qt::ToolTipRole).toString().toStdString());
    }
    return out;
  }
  // The rows that carry a tick box in selection mode.
  std::vector<std::string> tickable() const {
    std::vector<std::string> out;
    auto* list = view()->listModel();
    for (int r = 0; r < list->rowCount(); ++r) {
      const QModelIndex index = list->index(r);
      // A row has a tick box exactly when CheckStateRole returns a valid variant; every other row
      // returns an invalid QVariant.
      if (index.data(Qt::CheckStateRole).isValid())
        out.push_back(index.data().toString().toStdString());
    }
    return out;
  }
  // Ticks the first row whose display text equals name, going through setData as the model's own
  // tick path. Header texts such as "Available (2)" cannot match the tool names used here.
  void tick(const std::string& name) {
    auto* list = view()->listModel();
    for (int r = 0; r < list->rowCount(); ++r) {
      const QModelIndex index = list->index(r);
      if (index.data().toString().toStdString() == name) {
        list->setData(index, Qt::Checked, Qt::CheckStateRole);
        return;
      }
    }
    // A misspelt name fails the test rather than silently ticking nothing.
    ADD_FAILURE() << "no row " << name;
  }
};

// subtitle is static and takes the clock as an argument, so the wording is fixed: 08:00 against
// the 07:00 stamp from checkOf gives "1 hour ago".
TEST(UpdatesView, SubtitleForms) {
  const TimePoint now = *parseISO8601("2026-12-14T08:00:00Z");
  const UpdateItem failed = row("ruff", State::checkFailed);
  struct Case {
    std::optional<UpdateCheck> check;
    std::string expected;
  };
  // No check asks the user to check. One available row plus the failed row listed twice gives 1
  // confirmed and 2 unknown, since each listed row counts. An empty unrefreshed check gives zero
  // counts and adds "from local metadata".
  const std::vector<Case> cases = {
      {std::nullopt, "Ask each manager what is eligible"},
      {checkOf({row("git", State::available, "2.45.2", "2.47.1"), failed, failed}, true),
       "1 confirmed \u00B7 2 unknown \u00B7 checked 1 hour ago"},
      {checkOf({}, false),
       "0 confirmed \u00B7 0 unknown \u00B7 checked 1 hour ago from local "
       "metadata"},
  };
  for (const auto& c : cases) EXPECT_EQ(UpdatesView::subtitle(c.check, now), c.expected);
}

TEST(UpdatesView, SectionsAndButtonStatesFollowTheCheck) {
  UpdatesHarness h;
  // Without a check.
  EXPECT_EQ(h.view()->subtitleLabel()->text(), "Ask each manager what is eligible");
  EXPECT_TRUE(shows(h.w.screen(), "Not checked yet"));
  // Selection mode cannot start before any check exists.
  EXPECT_FALSE(h.button("selectSeveral")->isEnabled());

  struct Case {
    const char* name;
    UpdateCheck check;
    std::vector<std::string> sections;
    bool selectSeveral;
    std::string showAll;
    std::vector<std::string> sectionsWithAll;
    std::vector<std::string> warnings;
  };
  // Up-to-date rows stay hidden until showUpToDate is ticked, and that box's label counts them.
  // Sections come in a fixed order whatever the item order, and a major change still counts under
  // Available. Here selectSeveral is on with two available rows and off with one or none. Only
  // sources whose third field is false give note rows, and they appear even with no items.
  const std::vector<Case> cases = {
      {"one available keeps selection mode off",
       checkOf({row("git", State::available, "2.45.2", "2.47.1"), row("jq", State::upToDate)}),
       {"Available (1)"},
       false,
       "Show up-to-date items (1)",
       {"Available (1)", "Up to date (1)"},
       {}},
      {"every state, in the table's order",
       checkOf({row("a", State::notManaged), row("b", State::checkFailed),
                row("c", State::needsRuntime), row("d", State::pinned, "1", "2"),
                row("e", State::available, "1", "2"), row("f", State::available, "1", "3", true)}),
       {"Available (2)", "Pinned (1)", "Needs a newer runtime (1)", "Could not be checked (1)",
        "Not managed by Benchloft (1)"},
       true,
       "Show up-to-date items (0)",
       {"Available (2)", "Pinned (1)", "Needs a newer runtime (1)", "Could not be checked (1)",
        "Not managed by Benchloft (1)"},
       {}},
      {"all up to date shows nothing until asked",
       checkOf({row("jq", State::upToDate), row("wget", State::upToDate)}),
       {},
       false,
       "Show up-to-date items (2)",
       {"Up to date (2)"},
       {}},
      {"failed sources give rows in order, even without items",
       checkOf({}, false,
               {{"Homebrew", "/opt/homebrew", false, "brew update failed."},
                {"npm", "/usr/local", true, ""},
                {"RubyGems", "/usr/local", false, "The registry did not answer."}}),
       {},
       false,
       "Show up-to-date items (0)",
       {},
       {"Homebrew: brew update failed.", "RubyGems: The registry did not answer."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h.w.model->setUpdateCheck(c.check);
    settle();
    auto* view = h.view();
    // A Fatal tester checks the model's consistency now and for as long as it lives, so the
    // show-all toggles below are checked too.
    QAbstractItemModelTester tester(view->listModel(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(h.sections(), c.sections);
    EXPECT_EQ(h.button("selectSeveral")->isEnabled(), c.selectSeveral);
    auto* showAll = findShown<QCheckBox>(view, "showUpToDate");
    ASSERT_TRUE(showAll);
    EXPECT_EQ(showAll->text().toStdString(), c.showAll);
    EXPECT_EQ(h.notes(), c.warnings);
    // Turning show-all on must add the Up to date header only when such rows exist. Turning it off
    // again resets the shared harness for the next case.
    showAll->setChecked(true);
    EXPECT_EQ(h.sections(), c.sectionsWithAll);
    showAll->setChecked(false);
  }
}

TEST(UpdatesView, DetailFieldsLinksAndShowInstallation) {
  UpdatesHarness h;
  const auto& snapshot = *h.w.model->snapshot();
  // A real installation of git is needed so that showInstallation has something to reveal.
  const auto gits = snapshot.installationsOf("git");
  ASSERT_FALSE(gits.empty());
  const Installation git = gits.front();

  UpdateItem available = row("git", State::available, "2.45.2", "2.47.1");
  available.toolID = "git";
  // Giving the row the installation's own prefix lets the view match it to that installation.
  available.prefix = git.managerPrefix.value_or(git.resolvedPath);
  available.releaseNotes = "https://example.org/git/2.47.1";
  // A non-web scheme, which must be shown only as text and never become a link.
  available.homepage = "javascript:alert(1)";
  available.dependencies = {"gettext", "pcre2"};
  UpdateItem noCandidate = row("wget", State::available);
  // Not an address at all, so the detail shows no release-notes control.
  noCandidate.releaseNotes = "not an address";
  UpdateItem runtime = row("eslint", State::needsRuntime, "8.0.0");
  runtime.newestRelease = "9.1.0";
  UpdateItem current = row("jq", State::upToDate);
  // Its tool id has no installation, so no showInstallation button may appear.
  current.toolID = "jq";  // no such installation
  UpdateItem major = row("node", State::available, "22.12.0", "23.4.0", true);
  h.w.model->setUpdateCheck(checkOf({available, noCandidate, runtime, current, major}));
  auto* view = h.view();

  struct Case {
    UpdateItem item;
    std::string eligible;
    bool review;
    bool showInstallation;
    std::string reasonTitle;
  };
  // Eligible reads the candidate when there is one. It reads "Unknown" for an available row
  // without one, a runtime message for needsRuntime and "Nothing newer" when up to date. Only an
  // available row with a candidate offers review, and the reason heading depends on whether any
  // action is offered.
  const std::vector<Case> cases = {
      {available, "2.47.1", true, true, "Why it is offered"},
      {noCandidate, "Unknown", false, false, "Why it is offered"},
      {runtime, "None for this Node", false, false, "Why there is no action"},
      {current, "Nothing newer", false, false, "Why there is no action"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item.name);
    view->select(c.item.id);
    settle();
    auto* detail = findShown<QWidget>(view, "updateDetail");
    ASSERT_TRUE(detail);
    auto* versions = findShown<Card>(detail, "versionsCard");
    ASSERT_TRUE(versions);
    std::map<std::string, std::string> fields;
    for (auto* field : versions->findChildren<Field*>()) {
      // Fields are keyed by the accessible name of their value label, so the map is read by field
      // title.
      fields[field->valueLabel()->accessibleName().toStdString()] = field->value().toStdString();
    }
    EXPECT_EQ(fields["Installed"], c.item.installed);
    EXPECT_EQ(fields["Eligible"], c.eligible);
    EXPECT_EQ(fields["Manager"], "Homebrew");
    EXPECT_EQ(fields["Target"], c.item.prefix);
    // contains is used here because operator[] would insert an empty entry and make every field
    // look present.
    EXPECT_EQ(fields.contains("Newest release"), c.item.newestRelease.has_value());
    // Only required to be non-empty, so its exact wording is not pinned here.
    EXPECT_FALSE(fields["Checked"].empty());
    EXPECT_TRUE(shows(detail, c.reasonTitle));
    EXPECT_EQ(findShown<QPushButton>(detail, "reviewUpdate") != nullptr, c.review);
    EXPECT_EQ(findShown<QPushButton>(detail, "showInstallation") != nullptr, c.showInstallation);
  }

  // The git row: a web address is a link, any other scheme only text, a non-address nothing.
  view->select(available.id);
  settle();
  auto* detail = findShown<QWidget>(view, "updateDetail");
  EXPECT_TRUE(shows(detail, "gettext, pcre2"));
  auto* notes = findShown<QPushButton>(detail, "releaseNotes");
  ASSERT_TRUE(notes);
  // The click must pass exactly the release-notes address to the desktop layer, once.
  QTest::mouseClick(notes, Qt::LeftButton);
  EXPECT_EQ(h.w.desktop.opened, (std::vector<std::string>{"https://example.org/git/2.47.1"}));
  // The javascript homepage gets no button; its text is shown instead.
  EXPECT_FALSE(findShown<QPushButton>(detail, "homepage"));
  EXPECT_TRUE(shows(detail, "Homepage: javascript:alert(1)"));
  view->select(noCandidate.id);
  settle();
  EXPECT_FALSE(findShown<QWidget>(findShown<QWidget>(view, "updateDetail"), "releaseNotes"));

  // A major change adds a warning naming the installed and candidate versions joined by an arrow.
  view->select(major.id);
  settle();
  EXPECT_TRUE(shows(findShown<QWidget>(view, "updateDetail"),
                    "Major change: 22.12.0 \u2192 23.4.0. Read the release notes; projects "
                    "pinned to the old line may need changes."));

  // No focusable control in the view may be left without an accessible name.
  EXPECT_EQ(unnamedFocusable(view), std::vector<std::string>{});

  // Show installation selects the installation, then the section.
  view->select(available.id);
  settle();
  // One click must both select the installation and switch to the installed section.
  QTest::mouseClick(findShown<QPushButton>(view, "showInstallation"), Qt::LeftButton);
  EXPECT_EQ(h.w.model->selectedInstallationID(), git.id);
  EXPECT_EQ(h.w.model->section(), AppSection::installed);
}

// Selection mode runs over all eight states, so the tick rules are checked against every kind of
// row.
TEST(UpdatesView, SelectionModeTicksOnlyAvailableRowsAndBuildsTheBatch) {
  UpdatesHarness h;
  const UpdateItem git = row("git", State::available, "2.45.2", "2.47.1");
  const UpdateItem pcre = row("pcre2", State::available, "10.42", "10.44");
  const UpdateItem node = row("node", State::available, "22.12.0", "23.4.0", true);
  UpdateItem pinned = row("python@3.12", State::pinned, "3.12.1", "3.12.8");
  pinned.reason = "Pinned in Homebrew.";
  h.w.model->setUpdateCheck(
      checkOf({git, pcre, node, pinned, row("ruff", State::checkFailed), row("jq", State::upToDate),
               row("x", State::notManaged), row("y", State::needsRuntime)}));
  auto* view = h.view();
  // Showing up-to-date rows puts jq on screen, to prove up-to-date rows get no tick box either.
  findShown<QCheckBox>(view, "showUpToDate")->setChecked(true);
  QTest::mouseClick(h.button("selectSeveral"), Qt::LeftButton);
  EXPECT_EQ(h.button("selectSeveral")->text(), "Done selecting");
  // Only available rows can be ticked, the major node included. Pinned, failed, up-to-date,
  // unmanaged and needsRuntime rows cannot.
  EXPECT_EQ(h.tickable(), (std::vector<std::string>{"git", "pcre2", "node"}));
  // The button counts the ticks, singular for one, and is disabled at zero.
  EXPECT_EQ(h.button("reviewBatch")->text(), "Review 0 updates\u2026");
  EXPECT_FALSE(h.button("reviewBatch")->isEnabled());

  // A click on the tick box ticks.
  auto* list = view->listView();
  // rowOf returns an optional, dereferenced on the assumption that git's row exists. The click
  // lands at the centre of the delegate's own tickRect for that row, so it follows the painted
  // geometry.
  const QRect gitRow =
      list->visualRect(view->listModel()->index(*view->listModel()->rowOf(git.id)));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    UpdatesRowDelegate::tickRect(gitRow).center());
  EXPECT_EQ(view->batchSelection(), (std::set<std::string>{git.id}));
  EXPECT_EQ(h.button("reviewBatch")->text(), "Review 1 update\u2026");
  EXPECT_EQ(unnamedFocusable(view), std::vector<std::string>{});
  // Leaving and entering again starts with no ticks.
  QTest::mouseClick(h.button("selectSeveral"), Qt::LeftButton);
  QTest::mouseClick(h.button("selectSeveral"), Qt::LeftButton);
  EXPECT_TRUE(view->batchSelection().empty());

  struct Case {
    bool leaveMajorOut;
    std::string selectEligible;
    std::set<std::string> ticked;
  };
  // The leaveMajorOut box writes straight to excludeMajorInBatch. It also changes what
  // selectEligible ticks: 2 rows without node, 3 with it.
  for (const Case& c : {Case{true, "Select eligible (2)", {git.id, pcre.id}},
                        Case{false, "Select eligible (3)", {git.id, pcre.id, node.id}}}) {
    SCOPED_TRACE(c.leaveMajorOut);
    auto* leave = findShown<QCheckBox>(view, "leaveMajorOut");
    leave->setChecked(c.leaveMajorOut);
    EXPECT_EQ(h.w.model->settings().excludeMajorInBatch, c.leaveMajorOut);
    EXPECT_EQ(h.button("selectEligible")->text().toStdString(), c.selectEligible);
    QTest::mouseClick(h.button("selectEligible"), Qt::LeftButton);
    EXPECT_EQ(view->batchSelection(), c.ticked);
  }

  // Majors left out, but node ticked by hand: it is planned, so not also "left out".
  findShown<QCheckBox>(view, "leaveMajorOut")->setChecked(true);
  QTest::mouseClick(h.button("selectEligible"), Qt::LeftButton);
  h.tick("node");
  view->reviewBatch();
  ASSERT_TRUE(view->batch());
  auto session = view->batch();
  EXPECT_EQ(session->title(), "Batch update");
  ASSERT_EQ(session->items().size(), 3u);
  EXPECT_EQ(session->items()[2].name, "node");
  EXPECT_EQ(session->excluded(),
            (std::vector<std::string>{"python@3.12: Pinned: Pinned in Homebrew."}));
  auto* sheet = h.w.window->findChild<BatchSheet*>();
  ASSERT_TRUE(sheet);
  // Rejecting the sheet clears the batch asynchronously, so the test waits before reviewing again.
  sheet->done(QDialog::Rejected);
  ASSERT_TRUE(waitUntil([&] { return !view->batch(); }));

  // Without node ticked, the available major change is listed as left out.
  QTest::mouseClick(h.button("selectEligible"), Qt::LeftButton);
  view->reviewBatch();
  EXPECT_EQ(
      view->batch()->excluded(),
      (std::vector<std::string>{"node: Major change 22.12.0 \u2192 23.4.0: review it on its own.",
                                "python@3.12: Pinned: Pinned in Homebrew."}));
  h.w.window->findChild<BatchSheet*>()->done(QDialog::Rejected);
  ASSERT_TRUE(waitUntil([&] { return !view->batch(); }));

  // Ticks whose rows are no longer available give an empty batch that opens in review.
  h.w.model->setUpdateCheck(checkOf({row("git", State::upToDate), row("pcre2", State::upToDate)}));
  EXPECT_TRUE(view->batchMode());
  view->reviewBatch();
  ASSERT_TRUE(view->batch());
  EXPECT_TRUE(view->batch()->items().empty());
  EXPECT_EQ(view->batch()->phase(), BatchSession::Phase::review);
}

// Check, review one Homebrew row, confirm, and see it up to date after the re-check: the
// stand-in brew upgrades its Cellar for real.
TEST(UpdatesView, CheckReviewConfirmAndTheRowIsUpToDateAfterTheRecheck) {
  UpdatesHarness h;
  // Ctrl+U on the window starts a check. While it runs, checkNow is disabled and the
  // updatesChecking widget is shown.
  QTest::keyClick(h.w.window.get(), Qt::Key_U, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return h.w.model->isCheckingUpdates(); }));
  EXPECT_FALSE(h.button("checkNow")->isEnabled());
  EXPECT_TRUE(findShown<QWidget>(h.view(), "updatesChecking"));
  ASSERT_TRUE(waitUntil([&] { return h.w.model->updateCheck() && !h.w.model->isCheckingUpdates(); },
                        kSlow));
  settle();
  const auto& check = *h.w.model->updateCheck();
  // Looks for git among the check's available rows, so the test depends on git being outdated in
  // the scanned environment.
  const auto git = std::find_if(check.items.begin(), check.items.end(), [](const UpdateItem& i) {
    return i.name == "git" && i.state == State::available;
  });
  ASSERT_NE(git, check.items.end());
  const std::string id = git->id;
  auto* view = h.view();
  auto* list = view->listView();
  const QModelIndex index = view->listModel()->index(*view->listModel()->rowOf(id));
  // A click on the row centre selects it, and Return on the list then runs the detail's default
  // action, which opens a review.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
  EXPECT_EQ(view->selected(), id);
  settle();
  QTest::keyClick(list, Qt::Key_Return);  // the detail's default action
  ASSERT_TRUE(waitUntil([&] { return h.w.model->activeReview() != nullptr; }, kSlow));
  auto review = h.w.model->activeReview();
  EXPECT_EQ(review->plan().subject.name, "git");
  auto* sheet = h.w.window->reviewSheet();
  ASSERT_TRUE(sheet);
  QTest::mouseClick(sheet->findChild<QPushButton*>("reviewConfirm"), Qt::LeftButton);
  ASSERT_TRUE(
      waitUntil([&] { return review->phase().kind == PlanReview::Phase::Kind::finished; }, kSlow));
  settle();
  // On failure the run record's message is printed, to show why it did not verify.
  EXPECT_TRUE(shows(sheet, "Completed and verified")) << review->phase().record->message;
  // The run is followed by a scan and a check without refreshing metadata.
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto& now = h.w.model->updateCheck();
        if (!now || h.w.model->isCheckingUpdates()) return false;
        const auto it = std::find_if(now->items.begin(), now->items.end(),
                                     [&](const UpdateItem& i) { return i.id == id; });
        return it != now->items.end() && it->state == State::upToDate;
      },
      kSlow));
  sheet->done(QDialog::Accepted);
  settle();
  // After the re-check the detail reads the candidate version as installed.
  EXPECT_TRUE(shows(view, "2.47.1"));  // the detail now reads the new version
  // Up-to-date rows are hidden by default, so the box is ticked before rowOf can find the row.
  findShown<QCheckBox>(view, "showUpToDate")->setChecked(true);
  const QModelIndex upToDate = view->listModel()->index(*view->listModel()->rowOf(id));
  // StateRole carries the enum as an int.
  EXPECT_EQ(static_cast<State>(upToDate.data(UpdatesListModel::StateRole).toInt()),
            State::upToDate);
  captureForReview(h.w.window.get(), "updates-after-run.png");
}

// Two Homebrew rows through selection mode and the batch sheet, all the way to the re-check.
TEST(UpdatesView, SeveralUpdatesRunAsOneBatch) {
  UpdatesHarness h;
  ASSERT_TRUE(await(h.w.model->checkUpdates(false, false)));
  settle();
  auto* view = h.view();
  QTest::mouseClick(h.button("selectSeveral"), Qt::LeftButton);
  h.tick("git");
  h.tick("pcre2");
  QTest::mouseClick(h.button("reviewBatch"), Qt::LeftButton);
  auto session = view->batch();
  ASSERT_TRUE(session);
  auto* sheet = h.w.window->findChild<BatchSheet*>();
  // The batch sheet only reaches review once every plan is built, which can take a while, hence
  // kSlow.
  ASSERT_TRUE(waitUntil([&] { return session->phase() == BatchSession::Phase::review; }, kSlow));
  // If the entry count differs, the first problem is printed to explain it.
  ASSERT_EQ(session->entries().size(), 2u)
      << (session->problems().empty() ? std::string() : session->problems()[0]);
  settle();
  captureForReview(sheet, "batch-update-review.png");
  QTest::keyClick(sheet, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return session->phase() == BatchSession::Phase::finished; }, kSlow));
  EXPECT_EQ(session->summary()->headline(), "All 2 completed and verified");
  // Waits for the scan and re-check that follow the run to finish. After them, three available
  // rows remain.
  ASSERT_TRUE(waitUntil(
      [&] {
        return !h.w.model->isScanning() && !h.w.model->isCheckingUpdates() &&
               h.w.model->availableUpdateCount() == 3;  // gh, node and visual-studio-code remain
      },
      kSlow));
  // Both rows are up to date now and show no tick: the bar says so once the sheet is done.
  QTest::mouseClick(sheet->findChild<QPushButton*>("batchDone"), Qt::LeftButton);
  // Closing the sheet ends the batch but keeps selection mode. The ticks on the rows now up to
  // date vanish, so the counter drops to zero.
  ASSERT_TRUE(waitUntil([&] { return !view->batch(); }));
  EXPECT_TRUE(view->batchMode());
  EXPECT_EQ(h.tickable(), (std::vector<std::string>{"gh", "node", "visual-studio-code"}));
  EXPECT_EQ(h.button("reviewBatch")->text(), "Review 0 updates\u2026");
  EXPECT_FALSE(h.button("reviewBatch")->isEnabled());
}

// At the smallest window the selection bar wraps its buttons to a second row instead of
// cutting them, and its caption keeps both lines.
TEST(UpdatesView, SelectionBarShowsEveryControlWholeAtTheMinimumWindowSize) {
  UpdatesHarness h;
  std::vector<UpdateItem> items;
  // Twelve rows make the longest counter text, "Review 12 updates…".
  for (int i = 0; i < 12; ++i) {
    items.push_back(row("tool" + std::to_string(i), State::available, "1.0.0", "1.1.0"));
  }
  h.w.model->setUpdateCheck(checkOf(items));
  QTest::mouseClick(h.button("selectSeveral"), Qt::LeftButton);
  QTest::mouseClick(h.button("selectEligible"), Qt::LeftButton);
  ASSERT_EQ(h.button("reviewBatch")->text(), "Review 12 updates\u2026");
  // Both sizes are checked: each control must be at least as wide as its size hint and lie wholly
  // inside the bar.
  for (const QSize size : {QSize(1000, 640), QSize(1440, 900)}) {
    SCOPED_TRACE(size.width());
    h.w.window->resize(size);
    settle();
    QWidget* bar = h.view()->batchBar();
    ASSERT_TRUE(bar && bar->isVisible());
    for (const char* name : {"leaveMajorOut", "selectEligible", "reviewBatch"}) {
      SCOPED_TRACE(name);
      auto* control = findShown<QWidget>(bar, name);
      ASSERT_TRUE(control);
      EXPECT_GE(control->width(), control->sizeHint().width());
      const QRect inBar(control->mapTo(bar, QPoint(0, 0)), control->size());
      EXPECT_TRUE(bar->rect().contains(inBar))
          << inBar.x() << "+" << inBar.width() << " in " << bar->width();
    }
    auto* caption = findShown<QLabel>(bar, "batchBarCaption");
    ASSERT_TRUE(caption);
    // The caption must be tall enough for its width's heightForWidth, so its second line is not
    // clipped.
    EXPECT_GE(caption->height(), caption->heightForWidth(caption->width()));
  }
  // The smallest window needs the second row.
  h.w.window->resize(1000, 640);
  settle();
  EXPECT_TRUE(h.view()->batchBar()->wrapped());
}

TEST(UpdatesView, FailedSourcesKeepTheirNotesThroughChecksThatDidNotAskThemAgain) {
  // The message has two lines, so the note row's shortened text can be checked against the whole
  // message.
  const UpdateSourceResult npm{"npm", "/usr/local", false,
                               "npm could not reach the registry: Exited with code 1\nsecond line"};
  const UpdateSourceResult gems{"RubyGems", "/usr/local/ruby", false,
                                "The registry did not answer."};
  UpdateItem typescript = row("typescript", State::checkFailed);
  typescript.prefix = "/usr/local";
  UpdateItem rails = row("rails", State::checkFailed);
  rails.prefix = "/usr/local/ruby";
  // In these cases each failed row shares its source's prefix: typescript goes with npm, rails
  // with RubyGems.
  struct Case {
    const char* name;
    std::vector<UpdateSourceResult> earlier;
    UpdateCheck check;
    std::vector<std::string> kept;  // ids
  };
  // The rules shown: a check's own failures are kept. An unrefreshed check keeps earlier failures
  // only while failed rows under their prefix remain. A refreshed check keeps a source only if it
  // failed again.
  const std::vector<Case> cases = {
      {"a check's own failures",
       {},
       checkOf({typescript}, true, {npm, gems}),
       {npm.id(), gems.id()}},
      {"not asked again, rows still unknown",
       {npm, gems},
       checkOf({typescript, rails}, false, {}),
       {npm.id(), gems.id()}},
      {"asked again and answered",
       {npm},
       checkOf({row("typescript", State::upToDate)}, true, {{"npm", "/usr/local", true, "ok"}}),
       {}},
      {"asked again and failed anew",
       {npm},
       checkOf({typescript}, true, {{"npm", "/usr/local", false, "new"}}),
       {npm.id()}},
      {"not asked again, its rows gone", {npm, gems}, checkOf({rails}, false, {}), {gems.id()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> kept;
    // failedSources is static and merges the earlier sources with the new check, keeping their
    // order.
    for (const auto& source : UpdatesView::failedSources(c.earlier, c.check)) {
      kept.push_back(source.id());
    }
    EXPECT_EQ(kept, c.kept);
  }

  // On the screen: one short line per source with the rows it explains, the whole text on
  // demand, and still there after a check without a refresh.
  UpdatesHarness h;
  h.w.model->setUpdateCheck(
      checkOf({row("git", State::available, "1", "2"), typescript}, true, {npm}));
  settle();
  auto* list = h.view()->listModel();
  std::vector<std::string> shape;
  for (int r = 0; r < list->rowCount(); ++r) {
    const QModelIndex index = list->index(r);
    shape.push_back(index.data().toString().toStdString());
  }
  // The note row sits under the failed header, before the rows it explains. It shows only the
  // message's first line, followed by a space and an ellipsis.
  EXPECT_EQ(shape,
            (std::vector<std::string>{
                "Available (1)", "git", "Could not be checked (1)",
                "npm: npm could not reach the registry: Exited with code 1 \u2026", "typescript"}));
  EXPECT_EQ(h.notes(), (std::vector<std::string>{"npm: " + npm.message}));
  // noteID gives the selection id of a source's note row. Its detail holds the whole message and
  // lists the failed rows under it.
  h.view()->select(UpdatesListModel::noteID(npm));
  settle();
  auto* message = findShown<QLabel>(h.view(), "sourceMessage");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->text().toStdString(), npm.message);
  EXPECT_TRUE(shows(h.view(), "typescript"));  // the rows it explains

  // A later unrefreshed check with no sources still has typescript failing, so npm's note must
  // survive.
  UpdateItem later = typescript;
  later.reason = "Not checked yet. npm needs the registry; use Check now.";
  h.w.model->setUpdateCheck(checkOf({row("git", State::upToDate), later}, false, {}));
  settle();
  EXPECT_EQ(h.notes(), (std::vector<std::string>{"npm: " + npm.message}));
}

}  // namespace
}  // namespace benchloft::testing
