#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTimer>
#include <csignal>
#include <functional>
#include <thread>

#include "Desktop/SingleInstance.h"
#include "Desktop/UserNotifications.h"
#include "UI/Kit/ViewKit.h"
#include "UI/QuickPanel/CommandCenterPanel.h"
#include "UI/Window/AppActions.h"
#include "UI/Window/BenchloftApp.h"
#include "UI/Window/MainWindow.h"
#include "UI/Window/MenuBarItem.h"
#include "support/ChildProcess.h"
#include "support/app/GuiSupport.h"

namespace benchloft::testing {
namespace {

// A caption as a menu or a button draws it: "&&" is one "&", a lone "&" marks the next letter
// as the shortcut and is not drawn.
QString shownText(const QString& caption) {
  QString shown;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == QLatin1Char('&')) {
      if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&')) {
        shown += QLatin1Char('&');
        ++i;
      }
      continue;
    }
    shown += caption[i];
  }
  return shown;
}

struct FrameHarness {
  ModelHarness harness;
  FakePrompts prompts;
  FakeDesktop desktop;
  std::unique_ptr<AppFrame> frame;
  explicit FrameHarness(bool sandbox = true, bool tray = false) {
    frame = std::make_unique<AppFrame>(
        AppFrame::Parts{harness.dependencies(sandbox), &prompts, &desktop, tray});
  }
  QAction* action(const char* name) const {
    return frame->actions().action(QString::fromUtf8(name));
  }
};

TEST(AppActions, EveryCommandByName) {
  FrameHarness h;
  AppModel& model = h.frame->model();
  MainWindow& window = h.frame->window();
  struct Case {
    const char* name;
    QKeySequence shortcut;
    std::optional<AppSection> section;  // where the command leaves the model
    bool fronts;                        // shows the main window
  };
  const std::vector<Case> cases = {
      {"actionSettings", QKeySequence(Qt::CTRL | Qt::Key_Comma), AppSection::settings, true},
      {"actionRefreshInventory", QKeySequence(Qt::CTRL | Qt::Key_R), std::nullopt, false},
      {"actionCheckUpdatesNow", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U), AppSection::updates,
       false},
      {"actionSection1", QKeySequence(Qt::CTRL | Qt::Key_1), AppSection::overview, false},
      {"actionSection5", QKeySequence(Qt::CTRL | Qt::Key_5), AppSection::quickTools, false},
      {"actionSection9", QKeySequence(Qt::CTRL | Qt::Key_9), AppSection::services, false},
      {"actionQuickPanel", QKeySequence(Qt::CTRL | Qt::Key_K), std::nullopt, false},
      {"actionInspectProject", QKeySequence(), AppSection::projects, true},
      {"actionCopyPublicIP", QKeySequence(), std::nullopt, true},
      {"actionAbout", QKeySequence(), AppSection::settings, true},
      {"actionOpenBenchloft", QKeySequence(), std::nullopt, true},
  };
  for (const Case& c : cases) {
    QAction* a = h.action(c.name);
    ASSERT_TRUE(a) << c.name;
    EXPECT_EQ(a->shortcut(), c.shortcut) << c.name;
    EXPECT_TRUE(a->isEnabled()) << c.name;
    window.hide();
    model.setSection(AppSection::collections);
    a->trigger();
    if (c.section) EXPECT_EQ(model.section(), *c.section) << c.name;
    EXPECT_EQ(window.isVisible(), c.fronts) << c.name;
    if (std::string(c.name) == "actionQuickPanel") {
      // The floating quick panel comes up instead.
      ASSERT_TRUE(h.frame->commandCenter().panel());
      EXPECT_TRUE(h.frame->commandCenter().panel()->isVisible());
      h.frame->commandCenter().panel()->hide();
    }
    if (std::string(c.name) == "actionInspectProject") {
      ASSERT_FALSE(h.prompts.asked.empty() && h.harness.folderRequests.empty());
    }
  }
  // Without a self-update feed the command is there and disabled, in every state.
  for (bool updater : {false, true}) {
    EXPECT_EQ(AppActions::isEnabled("actionCheckBenchloftUpdates", {updater}), updater);
    EXPECT_TRUE(AppActions::isEnabled("actionCheckUpdatesNow", {updater}));
  }
  EXPECT_FALSE(h.action("actionCheckBenchloftUpdates")->isEnabled());
  // The menu bar holds File, View, Tools and Help, with the nine sections in View.
  QStringList menus;
  for (QAction* m : window.menuBar()->actions()) menus << m->text().remove('&');
  EXPECT_EQ(menus, QStringList({"File", "View", "Tools", "Help"}));
  auto* view = window.menuBar()->findChild<QMenu*>("menuView");
  ASSERT_TRUE(view);
  QStringList titles;
  for (QAction* a : view->actions()) {
    if (a->objectName().startsWith("actionSection")) titles << shownText(a->text());
  }
  EXPECT_EQ(titles, QStringList({"Overview", "Installed", "Updates", "Discover", "Quick Tools",
                                 "Doctor", "Projects", "Migration", "Services & Ports"}));
  // Shortcuts are shown the platform's way (Ctrl here).
  EXPECT_EQ(h.action("actionSettings")->shortcut().toString(QKeySequence::NativeText), "Ctrl+,");
}

TEST(CaptionText, DataWithAnAmpersandShowsAsTyped) {
  for (const QString& text : {QStringLiteral("Services & Ports"), QStringLiteral("R&D && more"),
                              QStringLiteral("no ampersand"), QStringLiteral("&")}) {
    EXPECT_EQ(shownText(captionText(text)), text);
  }
  // The rows of a menu draw the same text (the View menu showed "Services _Ports").
  FrameHarness h;
  EXPECT_EQ(shownText(h.action("actionSection9")->text()), "Services & Ports");
  EXPECT_EQ(h.action("actionSection9")->iconText(), "Services & Ports");
}

TEST(AppFrame, ClosingTheWindowGivesAFreshOneOverTheSameModel) {
  FrameHarness h;
  h.frame->openMainWindow();
  MainWindow* first = &h.frame->window();
  EXPECT_EQ(first->size(), QSize(1180, 760));
  EXPECT_EQ(first->minimumSize(), QSize(1000, 640));
  first->searchField()->setText(QStringLiteral("node"));
  h.frame->model().setSection(AppSection::projects);
  h.frame->model().setBanner("kept");
  QPointer<QWidget> oldScreen = first->currentScreen();

  // Hiding is not closing: the same window comes back with what it held.
  first->hide();
  h.action("actionOpenBenchloft")->trigger();
  EXPECT_EQ(&h.frame->window(), first);
  EXPECT_EQ(first->searchField()->text(), "node");

  ASSERT_TRUE(first->close());
  struct Road {
    const char* name;
    std::function<void()> open;
  };
  const std::vector<Road> roads = {
      {"tray or menu", [&] { h.action("actionOpenBenchloft")->trigger(); }},
      {"model", [&] { h.frame->model().showMainWindow(); }},
      {"notification",
       [&] {
         AppFrame::routeNotificationClick(&h.frame->model(), "tls|x",
                                          [&] { h.frame->openMainWindow(); });
       }},
  };
  for (const Road& road : roads) {
    QPointer<MainWindow> before = &h.frame->window();
    QPointer<QWidget> beforeScreen = before->currentScreen();
    before->searchField()->setText(QStringLiteral("typed"));
    ASSERT_TRUE(before->close());
    road.open();
    MainWindow& fresh = h.frame->window();
    EXPECT_NE(&fresh, before.data()) << road.name;
    EXPECT_TRUE(fresh.isVisible()) << road.name;
    EXPECT_TRUE(fresh.searchField()->text().isEmpty()) << road.name;
    EXPECT_NE(fresh.currentScreen(), beforeScreen.data()) << road.name;
    EXPECT_EQ(fresh.size(), QSize(1180, 760)) << road.name;
    // The model and its state stay.
    EXPECT_EQ(&fresh.context().model, &h.frame->model()) << road.name;
    EXPECT_EQ(h.frame->model().banner(), std::optional<std::string>("kept")) << road.name;
    // The old window goes once the event that asked for the new one is handled.
    // (A test runs outside the event loop: deferred deletes are sent by hand.)
    EXPECT_TRUE(waitUntil([&] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return before.isNull();
    })) << road.name;
  }
  EXPECT_TRUE(oldScreen.isNull());
  // The notification chose the monitor, and the fresh window shows it with the menus.
  EXPECT_EQ(h.frame->model().section(), AppSection::monitors);
  EXPECT_EQ(h.frame->window().currentScreen()->objectName(), "screen-domain-monitor");
  EXPECT_TRUE(h.frame->window().menuBar()->findChild<QMenu*>("menuView"));
}

TEST(MenuBarItem, TooltipCountsAvailableUpdates) {
  EXPECT_EQ(MenuBarItem::tooltip(0), "Benchloft");
  EXPECT_EQ(MenuBarItem::tooltip(1), "Benchloft, 1 updates available");
  EXPECT_EQ(MenuBarItem::tooltip(3), "Benchloft, 3 updates available");
}

TEST(NotificationClicks, UpdatesOpenUpdatesAndEverythingElseTheMonitor) {
  BENCHLOFT_REQUIRE_PRIVATE_BUS();
  DBusPeer peer;
  ASSERT_TRUE(peer.running()) << peer.error();
  FrameHarness h;
  FreedesktopNotifications notifications("benchloft");
  QObject::connect(&notifications, &FreedesktopNotifications::activated, h.frame.get(),
                   [&](const QString& identifier) {
                     AppFrame::routeNotificationClick(&h.frame->model(), identifier,
                                                      [&] { h.frame->openMainWindow(); });
                   });
  notifications.post("Update available: jq", "1.6 to 1.7.1", "update|formula|jq|1.7.1");
  notifications.post("example.test", "The certificate was renewed.", "tls|renewed|example.test");
  ASSERT_TRUE(peer.waitForNotifications(2));
  const auto posted = peer.notifications();

  struct Case {
    std::size_t index;
    AppSection expected;
  };
  for (const Case& c : {Case{0, AppSection::updates}, Case{1, AppSection::monitors}}) {
    h.frame->window().hide();
    h.frame->model().setSection(AppSection::overview);
    QSignalSpy clicks(&notifications, &FreedesktopNotifications::activated);
    ASSERT_TRUE(peer.invokeAction(posted[c.index]["id"].get<unsigned>()));
    ASSERT_TRUE(waitUntil([&] { return clicks.count() == 1; }));
    EXPECT_EQ(h.frame->model().section(), c.expected);
    EXPECT_TRUE(h.frame->window().isVisible());
  }
  // A click on another application's notification (an id we never posted) changes nothing.
  QSignalSpy clicks(&notifications, &FreedesktopNotifications::activated);
  ASSERT_TRUE(peer.invokeAction(9999));
  settle(200);
  EXPECT_EQ(clicks.count(), 0);

  // With the model gone the window still opens.
  bool opened = false;
  AppFrame::routeNotificationClick(nullptr, "update|x", [&] { opened = true; });
  EXPECT_TRUE(opened);
}

TEST(SingleInstance, ASecondLaunchOnOneStoreAsksTheFirstToShowItsWindow) {
  TempDir runtime;
  TempDir store;
  TempDir other;
  SingleInstance first(runtime.path(), store.path());
  ASSERT_FALSE(first.handOffToRunning());  // nobody runs yet: this one listens
  QSignalSpy shows(&first, &SingleInstance::showRequested);
  // The second launch blocks while it asks, so it runs on a thread of its own here.
  bool handedOff = false;
  std::thread second([&] {
    SingleInstance again(runtime.path(), store.path());
    handedOff = again.handOffToRunning();
  });
  ASSERT_TRUE(waitUntil([&] { return shows.count() == 1; }));
  second.join();
  EXPECT_TRUE(handedOff);
  // Another store folder is another application.
  SingleInstance elsewhere(runtime.path(), other.path());
  EXPECT_NE(elsewhere.socketPath(), first.socketPath());
}

TEST(SingleInstance, TwoProcessesOnOneSandboxTheSecondEndsAtOnce) {
  SandboxCopy sandbox;
  TempDir runtime;
  const Environment environment = {
      {"HOME", (sandbox.root / "home").string()},   {"BENCHLOFT_SANDBOX", sandbox.root.string()},
      {"XDG_RUNTIME_DIR", runtime.path().string()}, {"QT_QPA_PLATFORM", "offscreen"},
      {"ASAN_OPTIONS", "detect_leaks=0"},           {"PATH", "/usr/bin:/bin"}};
  std::vector<std::string> argv = {"/usr/bin/env", "-i"};
  for (const auto& [name, value] : environment) argv.push_back(name + "=" + value);
  argv.push_back(BENCHLOFT_EXECUTABLE);
  ChildProcess first(argv);
  // The first is listening once its socket exists.
  ASSERT_TRUE(waitUntil(
      [&] {
        std::error_code e;
        for (const auto& entry :
             std::filesystem::directory_iterator(runtime.path() / "benchloft", e)) {
          if (entry.path().extension() == ".sock") return true;
        }
        return false;
      },
      kSlow));
  const CommandResult second = runBenchloft({}, environment);
  EXPECT_TRUE(second.succeeded()) << second.failureSummary() << second.stderrText;
  EXPECT_FALSE(first.waitExit(std::chrono::milliseconds(200)).has_value());  // still running
  first.signal(SIGTERM);  // quits after its saves
  EXPECT_EQ(first.waitExit(kSlow), 0);
}

TEST(BenchloftApp, WithoutADisplayTheWindowRoadSaysSoAndTheReportsStillRun) {
  struct Case {
    Environment environment;
    bool refused;
  };
  const std::vector<Case> cases = {
      {{}, true},
      {{{"QT_QPA_PLATFORM", "xcb"}}, true},
      {{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":9"}}, false},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, false},
      {{{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":0"}}, true},
      {{{"QT_QPA_PLATFORM", "offscreen"}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BenchloftApp::missingDisplay(c.environment).has_value(), c.refused);
  }
  SandboxCopy sandbox;
  const CommandResult window =
      runBenchloft({}, {{"QT_QPA_PLATFORM", "xcb"}, {"BENCHLOFT_SANDBOX", sandbox.root.string()}});
  EXPECT_EQ(window.exitStatus(), 1) << window.failureSummary();
  EXPECT_NE(window.stderrText.find("DISPLAY"), std::string::npos);
  const CommandResult report = runBenchloft(
      {"--doctor"}, {{"QT_QPA_PLATFORM", "xcb"}, {"BENCHLOFT_SANDBOX", sandbox.root.string()}});
  EXPECT_TRUE(report.succeeded()) << report.failureSummary();
  EXPECT_NE(report.stdoutText.find("findings: "), std::string::npos);
}

// Under a real X server with a tray (the xvfb run of the test command starts trayer).
TEST(XvfbFrame, ClosingTheWindowKeepsTheAppWhileATrayExists) {
  if (qgetenv("QT_QPA_PLATFORM") != "xcb") GTEST_SKIP() << "needs the X server of the xvfb run";
  const bool trayWanted = qgetenv("BENCHLOFT_EXPECT_TRAY") == "1";
  if (trayWanted) {
    ASSERT_TRUE(waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
  }
  FrameHarness h(true, true);
  h.frame->openMainWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&h.frame->window()));
  EXPECT_EQ(h.frame->tray() != nullptr, trayWanted);
  EXPECT_EQ(QApplication::quitOnLastWindowClosed(), !trayWanted);
  if (trayWanted) {
    h.frame->window().close();
    ASSERT_TRUE(waitUntil([&] { return !h.frame->window().isVisible(); }));
    // The tray's menu brings the window back.
    auto* open = h.frame->tray()->menu()->actions().front();
    EXPECT_EQ(open->objectName(), "actionOpenBenchloft");
    open->trigger();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&h.frame->window()));
  } else {
    // Closing the window ends the application's event loop (a watchdog ends it otherwise,
    // with another status).
    QTimer::singleShot(0, &h.frame->window(), [&] { h.frame->window().close(); });
    QTimer::singleShot(10'000, [] { QCoreApplication::exit(2); });
    EXPECT_EQ(QApplication::exec(), 0);
  }
  QApplication::setQuitOnLastWindowClosed(false);  // the test binary goes on
}

// The real program under a real X server: a sandbox that names no folder is said on standard
// error and in the error dialog, and a key that presses its one button ends the start with
// status 2.
TEST(XvfbFrame, AStartProblemIsAnErrorThatAKeyCloses) {
  if (qgetenv("QT_QPA_PLATFORM") != "xcb") GTEST_SKIP() << "needs the X server of the xvfb run";
  for (const char* key : {"Escape", "Return", "space"}) {
    SCOPED_TRACE(key);
    TempDir home;
    std::vector<std::string> argv = {
        "/usr/bin/env",
        "-i",
        "DISPLAY=" + qEnvironmentVariable("DISPLAY").toStdString(),
        "XAUTHORITY=" + qEnvironmentVariable("XAUTHORITY").toStdString(),
        "QT_QPA_PLATFORM=xcb",
        "HOME=" + home.path().string(),
        "XDG_RUNTIME_DIR=" + home.path().string(),
        "BENCHLOFT_SANDBOX=/nonexistent/mac",
        "ASAN_OPTIONS=detect_leaks=0",
        "PATH=/usr/bin:/bin",
        BENCHLOFT_EXECUTABLE};
    ChildProcess app(argv);
    ASSERT_TRUE(app.waitForOutput("BENCHLOFT_SANDBOX \"/nonexistent/mac\" does not exist.", kSlow));
    // The dialog's window is named after its heading ("Benchloft cannot start — Benchloft").
    ChildProcess search({"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name",
                         "^Benchloft cannot start"});
    ASSERT_EQ(search.waitExit(kSlow), 0) << search.output() << app.output();
    const std::string window = search.output().substr(0, search.output().find('\n'));
    EXPECT_FALSE(app.waitExit(std::chrono::milliseconds(200)).has_value());  // waits to be read
    ChildProcess focus({"/usr/bin/xdotool", "windowfocus", "--sync", window, "key", key});
    EXPECT_EQ(focus.waitExit(), 0) << focus.output();
    EXPECT_EQ(app.waitExit(kSlow), 2) << app.output();
  }
}

// Every road that opens the window brings a minimised one back (there is no window manager in
// the test's X server, so the window's own state and visibility are what is checked).
TEST(XvfbFrame, EveryRoadBringsAMinimisedWindowBack) {
  if (qgetenv("QT_QPA_PLATFORM") != "xcb") GTEST_SKIP() << "needs the X server of the xvfb run";
  FrameHarness h;
  h.frame->openMainWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&h.frame->window()));
  TempDir runtime;
  TempDir store;
  SingleInstance first(runtime.path(), store.path());
  ASSERT_FALSE(first.handOffToRunning());
  QObject::connect(&first, &SingleInstance::showRequested, h.frame.get(),
                   [&] { h.frame->openMainWindow(); });
  struct Road {
    const char* name;
    std::function<void()> open;
  };
  const std::vector<Road> roads = {
      {"second launch",
       [&] {
         std::thread second([&] {
           SingleInstance again(runtime.path(), store.path());
           (void)again.handOffToRunning();
         });
         QSignalSpy shows(&first, &SingleInstance::showRequested);
         (void)waitUntil([&] { return shows.count() == 1; });
         second.join();
       }},
      {"tray Open Benchloft", [&] { h.action("actionOpenBenchloft")->trigger(); }},
      {"notification click",
       [&] {
         AppFrame::routeNotificationClick(&h.frame->model(), "update|formula|jq|1.7.1",
                                          [&] { h.frame->openMainWindow(); });
       }},
      {"Settings menu", [&] { h.action("actionSettings")->trigger(); }},
      {"Inspect a Project", [&] { h.action("actionInspectProject")->trigger(); }},
  };
  for (const Road& road : roads) {
    MainWindow& window = h.frame->window();
    window.showMinimized();
    ASSERT_TRUE(waitUntil([&] { return window.isMinimized(); })) << road.name;
    road.open();
    EXPECT_TRUE(waitUntil([&] { return !h.frame->window().isMinimized(); })) << road.name;
    EXPECT_FALSE(h.frame->window().windowState() & Qt::WindowMinimized) << road.name;
    EXPECT_TRUE(h.frame->window().isVisible()) << road.name;
  }
}

}  // namespace
}  // namespace benchloft::testing
