#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QIcon>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QStringListModel>
#include <QStyle>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <functional>

#include "UI/Kit/Theme.h"
#include "UI/QuickPanel/CommandCenterPanel.h"
#include "UI/QuickPanel/QuickPanelView.h"
#include "UI/QuickTools/QuickToolsView.h"
#include "UI/Remote/SFTPFileTable.h"
#include "support/MissingProgram.h"
#include "support/app/AccessibilitySupport.h"

namespace benchloft::testing {
namespace {

bool activate(QWidget* window) {
  window->activateWindow();
  QApplication::setActiveWindow(window);
  return QTest::qWaitForWindowActive(window);
}

// The first control of the screen in the window's Tab order.
QWidget* firstControl(QWidget* window, QWidget* screen) {
  const auto stops = tabStops(window);
  QWidget* at = screen;
  for (std::size_t i = 0; i < 4 * window->findChildren<QWidget*>().size(); ++i) {
    at = at->nextInFocusChain();
    if (screen->isAncestorOf(at) && std::find(stops.begin(), stops.end(), at) != stops.end())
      return at;
  }
  return nullptr;
}

// From the screen's first control, Tab reaches every control of the window and comes back.
void expectTabCycle(QWidget* window, QWidget* screen, const std::string& where) {
  QApplication::processEvents();
  QWidget* start = firstControl(window, screen);
  ASSERT_TRUE(start) << where << ": the screen has no control";
  const int limit = 3 * static_cast<int>(tabStops(window).size()) + 10;
  const TabWalk walk = walkTabs(start, limit);
  ASSERT_FALSE(walk.visited.empty()) << where << ": " << describe(start) << " takes no focus";
  std::string last = walk.visited.empty() ? "" : describe(walk.visited.back());
  EXPECT_TRUE(walk.cameBack) << where << ": Tab from " << describe(start)
                             << " never came back; it stays in " << last;
  EXPECT_EQ(unreached(window, walk), std::vector<std::string>()) << where;
}

TEST(Accessibility, TabReachesEveryControlOfEveryScreenAndComesBack) {
  WindowHarness w;
  ASSERT_TRUE(w.scanned());
  ASSERT_TRUE(activate(w.window.get()));
  struct Case {
    std::string name;
    AppSection section;
    std::function<void()> prepare;
  };
  std::vector<Case> cases;
  for (AppSection section : allSections()) cases.push_back({sectionSlug(section), section, {}});
  cases.push_back(
      {"installed, an installation's detail", AppSection::installed,
       [&] { w.model->setSelectedInstallationID(w.model->snapshot()->installations.front().id); }});
  cases.push_back({"installed, packages", AppSection::installed,
                   [&] { w.find<QAbstractButton>("showPackages")->click(); }});
  for (const auto& tab : QuickToolsView::kTabs) {
    const std::string id(tab.id);
    cases.push_back(
        {"quick tools " + id, AppSection::quickTools, [&, id] { w.model->setQuickTab(id); }});
  }
  for (const Case& c : cases) {
    w.model->setSection(c.section);
    if (c.prepare) c.prepare();
    expectTabCycle(w.window.get(), w.screen(), c.name);
  }
}

// The connected remote-files screen with files listed: Tab goes through the files table and
// on to the rest (Disconnect, the path field, Download, …); the arrow keys move inside it.
TEST(Accessibility, TabLeavesTheRemoteFilesTable) {
  RemoteWindow r;
  if (!r.skipReason.empty()) BENCHLOFT_MISSING_PROGRAM() << r.skipReason;
  ASSERT_TRUE(r.prepareSignIn());
  ASSERT_TRUE(r.connected());
  QWidget* window = r.w->window.get();
  ASSERT_TRUE(activate(window));
  SFTPFileTable* table = r.view()->browser()->table();
  ASSERT_TRUE(waitUntil([&] { return table->model()->rowCount() >= 4; }));
  expectTabCycle(window, r.w->screen(), "remote files, connected");

  table->setFocus(Qt::TabFocusReason);
  const int row = table->currentIndex().row();
  QTest::keyClick(table, Qt::Key_Down);
  EXPECT_EQ(table->currentIndex().row(), row + 1);
  QTest::keyClick(table, Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget(), table);
}

// Keeps the application's style for the test and puts the plain one back afterwards, as the
// other tests run with it.
struct AppStyle {
  QString style = QApplication::style()->name();
  QPalette palette = QApplication::palette();
  QString icons = QIcon::themeName();
  AppStyle() { Theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()), false); }
  ~AppStyle() {
    QApplication::setStyle(QStyleFactory::create(style));
    QApplication::setPalette(palette);
    QIcon::setThemeName(icons);
  }
};

// Every list, table and tree shows where the focus is as soon as it arrives by the keyboard,
// also before any row was current: the first row in view becomes current (not selected).
TEST(Accessibility, EveryListShowsTheFocusWhenItArrivesWithNoCurrentRow) {
  AppStyle style;
  WindowHarness w;
  ASSERT_TRUE(w.scanned());
  QWidget* window = w.window.get();
  ASSERT_TRUE(activate(window));
  int views = 0;
  auto checkViews = [&](const std::string& where) {
    QApplication::processEvents();
    for (auto* view : window->findChildren<QAbstractItemView*>()) {
      if (!view->isVisible() || !view->isEnabled() || !(view->focusPolicy() & Qt::TabFocus))
        continue;
      SCOPED_TRACE(where + ": " + describe(view));
      ++views;
      window->setFocus(Qt::MouseFocusReason);
      view->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
      const QModelIndexList selected = view->selectionModel()->selectedIndexes();
      window->setAttribute(Qt::WA_KeyboardFocusChange);
      const QImage before = view->grab().toImage();
      view->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(waitUntil([&] { return view->hasFocus(); }));
      const QImage after = view->grab().toImage();
      EXPECT_GT(framePixels(before, after), 20);
      // Focus is not a choice: what was selected stays so, nothing more.
      EXPECT_EQ(view->selectionModel()->selectedIndexes(), selected);
      const bool rows = view->model() && view->model()->rowCount(view->rootIndex()) > 0;
      EXPECT_EQ(view->currentIndex().isValid(), rows);
    }
  };
  for (AppSection section : allSections()) {
    w.model->setSection(section);
    checkViews(sectionSlug(section));
  }
  w.model->setSection(AppSection::installed);
  w.find<QAbstractButton>("showPackages")->click();
  checkViews("installed, packages");
  w.model->setSection(AppSection::quickTools);
  for (const auto& tab : QuickToolsView::kTabs) {
    w.model->setQuickTab(std::string(tab.id));
    checkViews("quick tools " + std::string(tab.id));
  }
  // The Installed list, the first report of this: Tab onto it before any row was chosen.
  w.model->setSection(AppSection::installed);
  w.model->setSelectedInstallationID(std::nullopt);
  auto* list = w.find<QAbstractItemView>("installationsList");
  ASSERT_TRUE(list);
  window->setFocus(Qt::MouseFocusReason);
  EXPECT_FALSE(list->currentIndex().isValid());
  list->setFocus(Qt::TabFocusReason);
  const QModelIndex first = list->model()->index(0, 0, list->model()->index(0, 0));
  EXPECT_EQ(list->currentIndex(), first);
  EXPECT_TRUE(list->selectionModel()->selectedIndexes().isEmpty());
  EXPECT_FALSE(w.model->selectedInstallationID());
  EXPECT_GE(views, 8);
}

// A list frames itself while it has the keyboard focus, also when it has no row and when its
// rows' painter draws no focus; not when the mouse put the focus there.
TEST(Accessibility, AFocusedListFramesItself) {
  // Rows painted as bare text, with no focus frame.
  struct PlainRows final : QStyledItemDelegate {
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
      painter->drawText(option.rect, index.data().toString());
    }
  };
  AppStyle style;
  for (bool withRows : {false, true}) {
    SCOPED_TRACE(withRows ? "rows without a focus frame" : "no rows");
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    layout->addWidget(field);
    auto* view = new QListView(&window);
    QStringListModel rows(withRows ? QStringList{"one", "two"} : QStringList{});
    view->setModel(&rows);
    view->setItemDelegate(new PlainRows(view));
    layout->addWidget(view);
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(activate(&window));
    field->setFocus(Qt::TabFocusReason);
    window.setAttribute(Qt::WA_KeyboardFocusChange);
    const QImage before = view->grab().toImage();
    view->setFocus(Qt::TabFocusReason);
    EXPECT_GT(framePixels(before, view->grab().toImage()), 400);
    EXPECT_EQ(view->currentIndex().row(), withRows ? 0 : -1);
    field->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(framePixels(before, view->grab().toImage()), 0);
    window.setAttribute(Qt::WA_KeyboardFocusChange, false);
    view->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(framePixels(before, view->grab().toImage()), 0);
  }
}

// Both quick panels by the keyboard alone: Tab reaches every link and button and comes back to
// the field; Return and Space each press the focused one.
TEST(Accessibility, QuickPanelsByKeyboard) {
  ModelHarness harness;
  AppModel model(harness.dependencies());
  QuickPanelView::Options options;
  options.localAddresses = [] {
    return std::vector<LocalAddress>{{"eth0", "192.168.1.20", "IPv4"}};
  };
  options.quit = [] {};
  CommandCenterController controller(options);
  options.controller = &controller;
  MenuBarPopup popup(model, options);

  struct Case {
    std::string name;
    std::function<QWidget*()> show;  // shows the panel (again) and gives its window
  };
  const std::vector<Case> cases = {
      {"tray panel",
       [&]() -> QWidget* {
         if (!popup.isVisible()) popup.showNear(QRect(100, 0, 20, 20));
         return &popup;
       }},
      {"floating panel",
       [&]() -> QWidget* {
         if (!controller.panel() || !controller.panel()->isVisible()) controller.toggle(model);
         return controller.panel();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* panel = c.show();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(activate(panel));
    auto* view = panel->findChild<QuickPanelView*>();
    ASSERT_TRUE(view);
    panel->setAttribute(Qt::WA_KeyboardFocusChange);
    const TabWalk walk = walkTabs(view->field(), 60);
    EXPECT_TRUE(walk.cameBack);
    EXPECT_EQ(unreached(panel, walk), std::vector<std::string>());
    if (walk.visited.size() > 1) {
      walk.visited[1]->setFocus(Qt::TabFocusReason);
      captureForReview(
          panel,
          "quick-panel-tab-" + std::string(c.name == "tray panel" ? "tray" : "floating") + ".png");
    }
    std::vector<QPointer<QAbstractButton>> buttons;
    std::vector<std::string> names;
    for (QWidget* stop : tabStops(panel)) {
      if (auto* button = qobject_cast<QAbstractButton*>(stop)) {
        buttons.emplace_back(button);
        names.push_back(button->objectName().toStdString());
      }
    }
    if (c.name == "tray panel") {
      for (const char* link : {"footerOpen", "footerRefresh", "footerQuit"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), link), names.end()) << link;
      }
    }
    for (const QPointer<QAbstractButton>& button : buttons) {
      for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        ASSERT_TRUE(button);
        SCOPED_TRACE(describe(button) + (key == Qt::Key_Return ? " Return" : " Space"));
        // Pressing may close the panel (Open Benchloft, an action): it is shown again.
        panel = c.show();
        ASSERT_TRUE(activate(panel));
        if (!button->isVisible() || !button->isEnabled()) continue;
        button->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), button);
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        QTest::keyClick(button, key);
        EXPECT_EQ(clicked.count(), 1);
      }
    }
    panel->hide();
  }
  model.waitForSaves();
}

}  // namespace
}  // namespace benchloft::testing
