// Under a real X server (the xvfb runs of the test command): the global shortcut's key grab,
// pressed by xdotool and refused while another client holds it, the floating panel's workspace
// property and frame, and the tray popup. Skipped on the offscreen runs.

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QSystemTrayIcon>
#include <QToolButton>
#include <cstdlib>
#include <memory>

#include "support/app/GuiSupport.h"
#include "support/app/QuickPanelSupport.h"
#include "UI/Window/BenchloftApp.h"
#include "App/HotKeyCenter.h"
#include "UI/Window/MenuBarItem.h"
#include "Desktop/X11HotKeys.h"
#include "support/ChildProcess.h"

namespace benchloft::testing {
namespace {

bool onX11() { return qgetenv("QT_QPA_PLATFORM") == "xcb"; }

struct Free {
  void operator()(void* p) const { std::free(p); }
};

// A second X client of the test's own.
class OtherClient {
 public:
  OtherClient() : connection_(xcb_connect(nullptr, nullptr)) {}
  ~OtherClient() { xcb_disconnect(connection_); }
  [[nodiscard]] bool ok() const { return xcb_connection_has_error(connection_) == 0; }
  [[nodiscard]] xcb_window_t root() const {
    return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }

  // Grabs the key of `keysym` with exactly `modifiers` on the root window; true when granted.
  bool grab(std::uint32_t keysym, std::uint16_t modifiers) {
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
    std::unique_ptr<xcb_keycode_t, Free> codes(xcb_key_symbols_get_keycode(symbols, keysym));
    xcb_key_symbols_free(symbols);
    if (!codes || *codes == XCB_NO_SYMBOL) return false;
    std::unique_ptr<xcb_generic_error_t, Free> error(xcb_request_check(
        connection_, xcb_grab_key_checked(connection_, 1, root(), modifiers, *codes,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    return !error;
  }

  // Maps a window of this client and gives it the keyboard focus (another application comes
  // to the front).
  void takeFocus() {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const xcb_window_t window = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(connection_, window);
    std::unique_ptr<xcb_generic_error_t, Free> error(xcb_request_check(
        connection_, xcb_set_input_focus_checked(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window,
                                                 XCB_CURRENT_TIME)));
    xcb_flush(connection_);
  }

  // The window's _NET_WM_DESKTOP, as any other client (a pager) reads it.
  std::optional<std::uint32_t> desktop(xcb_window_t window) {
    const char name[] = "_NET_WM_DESKTOP";
    std::unique_ptr<xcb_intern_atom_reply_t, Free> atom(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr));
    if (!atom) return std::nullopt;
    std::unique_ptr<xcb_get_property_reply_t, Free> value(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 1),
        nullptr));
    if (!value || xcb_get_property_value_length(value.get()) != 4) return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(value.get()));
  }

 private:
  xcb_connection_t* connection_;
};

struct XFrame {
  ModelHarness harness;
  FakePrompts prompts;
  FakeDesktop desktop;
  std::unique_ptr<AppFrame> frame;
  explicit XFrame(bool tray = false) {
    frame = std::make_unique<AppFrame>(AppFrame::Parts{harness.dependencies(), &prompts, &desktop,
                                                       tray, std::make_shared<X11HotKeys>()});
  }
  ~XFrame() {
    frame->model().waitForSaves();
    frame.reset();
    QApplication::setQuitOnLastWindowClosed(false);
  }
};

bool xdotool(const std::string& keys) {
  ChildProcess run({"/usr/bin/xdotool", "key", keys});
  return run.waitExit() == 0;
}

// The default shortcut is grabbed for real; xdotool's Super+Shift+D shows the panel and a
// second press hides it. A combination another client holds is refused with the sentence that
// names this system, and nothing of it stays grabbed.
TEST(XvfbQuickPanel, GlobalShortcutGrabAndRefusal) {
  if (!onX11()) GTEST_SKIP() << "needs the X server of the xvfb run";
  XFrame x;
  x.frame->openMainWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&x.frame->window()));
  EXPECT_EQ(x.frame->hotKeys().statusMessage(), "Registered.");

  ASSERT_TRUE(xdotool("super+shift+d"));
  ASSERT_TRUE(waitUntil([&] {
    auto* panel = x.frame->commandCenter().panel();
    return panel && panel->isVisible() && panel->isActiveWindow();
  }));
  ASSERT_TRUE(xdotool("super+shift+d"));
  EXPECT_TRUE(waitUntil([&] { return !x.frame->commandCenter().panel()->isVisible(); }));

  // Another client takes Ctrl+Alt+K first.
  OtherClient other;
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(other.grab('k', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
  AppSettings settings = x.frame->model().settings();
  settings.hotKeyLetter = "K";
  settings.hotKeyModifiers = {"control", "option"};
  x.frame->model().setSettings(settings);
  x.frame->hotKeys().apply(x.frame->model().settings());
  EXPECT_EQ(x.frame->hotKeys().statusMessage().toStdString(),
            x.frame->model().layout().systemName +
                " refused this combination (it is probably used by another app). Pick a "
                "different one.");
  // Ours was given back whole: the other client may take the Caps Lock variant too.
  EXPECT_TRUE(other.grab('k', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_LOCK));

  // And a free one registers again, with Caps Lock on as well as off.
  settings.hotKeyLetter = "J";
  x.frame->model().setSettings(settings);
  x.frame->hotKeys().apply(x.frame->model().settings());
  EXPECT_EQ(x.frame->hotKeys().statusMessage(), "Registered.");
  EXPECT_FALSE(other.grab('j', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_LOCK));
}

// A pinned panel is shown at start without the focus and carries "all workspaces"; unpinned,
// the property goes (no window manager here names a current workspace).
TEST(XvfbQuickPanel, PinnedPanelIsOnEveryWorkspace) {
  if (!onX11()) GTEST_SKIP() << "needs the X server of the xvfb run";
  PanelHarness h;
  AppSettings settings = h.model->settings();
  settings.panelPinned = true;
  h.model->setSettings(settings);
  h.controller->restoreIfPinned(*h.model);
  CommandPanel* panel = h.controller->panel();
  ASSERT_TRUE(panel);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
  OtherClient pager;
  ASSERT_TRUE(pager.ok());
  const auto window = static_cast<xcb_window_t>(panel->winId());
  EXPECT_TRUE(
      waitUntil([&] { return pager.desktop(window) == CommandCenterController::kAllDesktops; }));

  child<QToolButton>(panel->view(), "quickPin")->click();
  EXPECT_EQ(h.model->settings().panelPinned, false);
  EXPECT_TRUE(waitUntil([&] { return !pager.desktop(window).has_value(); }));
}

// Another application taking the focus hides the panel, unless it is pinned.
TEST(XvfbQuickPanel, AnotherApplicationInFrontHidesTheUnpinnedPanel) {
  if (!onX11()) GTEST_SKIP() << "needs the X server of the xvfb run";
  for (const bool pinned : {false, true}) {
    PanelHarness h;
    AppSettings settings = h.model->settings();
    settings.panelPinned = pinned;
    h.model->setSettings(settings);
    h.panel();
    CommandPanel* panel = h.controller->panel();
    ASSERT_TRUE(waitUntil([&] { return panel->isActiveWindow(); }));
    OtherClient other;
    ASSERT_TRUE(other.ok());
    other.takeFocus();
    ASSERT_TRUE(
        waitUntil([] { return QGuiApplication::applicationState() != Qt::ApplicationActive; }));
    settle(300);
    EXPECT_EQ(panel->isVisible(), pinned) << pinned;
    if (pinned) {
      // The shortcut then brings it forward (it is not the focused window): no hiding.
      h.controller->toggle(*h.model);
      EXPECT_TRUE(panel->isVisible());
    }
  }
}

// The first showing sits 60 px above the middle of the screen; a panel the user moved comes
// back where it was left, in a new controller (a new start).
TEST(XvfbQuickPanel, MovedFrameIsRestored) {
  if (!onX11()) GTEST_SKIP() << "needs the X server of the xvfb run";
  ModelHarness harness;
  AppModel model(harness.dependencies());
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  {
    CommandCenterController first;
    first.toggle(model);
    CommandPanel* panel = first.panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    EXPECT_EQ(panel->x() + panel->width() / 2, area.x() + area.width() / 2);
    EXPECT_EQ(panel->geometry().top(),
              area.y() + area.height() / 2 - 60 - CommandCenterController::kInitialHeight);
    panel->move(200, 150);
    ASSERT_TRUE(waitUntil([&] { return panel->pos() == QPoint(200, 150); }));
  }
  CommandCenterController second;
  second.toggle(model);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(second.panel()));
  EXPECT_EQ(second.panel()->pos(), QPoint(200, 150));
  EXPECT_EQ(second.panel()->frameGeometry().topLeft(), QPoint(200, 150));
  model.waitForSaves();
}

// With a tray, activating its icon shows the quick panel as a popup beside the icon.
TEST(XvfbQuickPanel, TrayActivationShowsThePopup) {
  if (!onX11()) GTEST_SKIP() << "needs the X server of the xvfb run";
  if (qgetenv("BENCHLOFT_EXPECT_TRAY") != "1") GTEST_SKIP() << "this run has no tray";
  ASSERT_TRUE(waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
  XFrame x(true);
  x.frame->openMainWindow();
  ASSERT_TRUE(x.frame->tray());
  QSystemTrayIcon* icon = x.frame->tray()->icon();
  // The tray host places itself (and its icons) once it runs; wait until the icon stays put.
  QRect anchor;
  ASSERT_TRUE(waitUntil([&] {
    const QRect now = icon->geometry();
    settle(100);
    anchor = icon->geometry();
    return anchor.isValid() && anchor == now;
  }));
  emit icon->activated(QSystemTrayIcon::Trigger);
  MenuBarPopup* popup = x.frame->menuBarPopup();
  ASSERT_TRUE(popup);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
  const QRect frame = popup->geometry();
  // Beside the icon: touching its column and just under or over it.
  EXPECT_TRUE((frame.left() <= anchor.center().x() && anchor.center().x() <= frame.right()) ||
              frame.left() == popup->screen()->availableGeometry().left() ||
              frame.right() == popup->screen()->availableGeometry().right())
      << frame.x() << "," << frame.y() << " icon " << anchor.x() << "," << anchor.y();
  EXPECT_TRUE(std::abs(frame.top() - anchor.bottom()) <= 8 ||
              std::abs(frame.bottom() - anchor.top()) <= 8)
      << frame.y() << "+" << frame.height() << " icon " << anchor.y() << "+" << anchor.height()
      << " area " << popup->screen()->availableGeometry().y() << "+"
      << popup->screen()->availableGeometry().height();
  QTest::keyClick(popup->view()->field(), Qt::Key_Escape);  // empty field: closes
  EXPECT_TRUE(waitUntil([&] { return !popup->isVisible(); }));
}

}  // namespace
}  // namespace benchloft::testing
