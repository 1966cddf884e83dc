#pragma once

#include <QObject>
#include <QString>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "App/AppModel.h"
#include "Core/CommandRunner.h"

namespace benchloft {

class AppActions;
class CommandCenterController;
class HotKeyCenter;
class HotKeyRegistering;
class DesktopServices;
class MainWindow;
class MenuBarItem;
class MenuBarPopup;
class Prompts;

// The frame of the windowed application: one model, one main window, the registered actions in
// the menu bar and the tray, and what reopens the window (the tray, a notification click,
// another launch).
class AppFrame final : public QObject {
  Q_OBJECT

 public:
  struct Parts {
    AppModel::Dependencies dependencies;
    Prompts* prompts = nullptr;
    DesktopServices* desktop = nullptr;
    bool tray = true;  // make the tray item when the desktop has a tray
    // The system's global-shortcut service; none by default.
    std::shared_ptr<HotKeyRegistering> hotKeyRegistrar;
  };

  explicit AppFrame(Parts parts, QObject* parent = nullptr);
  ~AppFrame() override;

  [[nodiscard]] AppModel& model() const { return *model_; }
  [[nodiscard]] MainWindow& window() const { return *window_; }
  [[nodiscard]] AppActions& actions() const { return *actions_; }
  [[nodiscard]] MenuBarItem* tray() const { return tray_.get(); }
  [[nodiscard]] HotKeyCenter& hotKeys() const { return *hotKeys_; }
  // The floating quick panel's owner (the global shortcut and Quick Panel toggle it).
  [[nodiscard]] CommandCenterController& commandCenter() const { return *commandCenter_; }
  // The tray's quick panel popup; none until the tray icon was first activated.
  [[nodiscard]] MenuBarPopup* menuBarPopup() const { return popup_.get(); }
  // What activating the tray icon does: the quick panel as a popup beside the icon.
  void showMenuBarPanel();

  // Shows the main window and brings it forward, out of a minimised state; every road that
  // opens the window (another launch, the tray, a notification, the menus) ends here. A window
  // the user closed comes back as a fresh one over the same model.
  void openMainWindow();
  // A click on one of our notifications: updates open the Updates section, anything else the
  // Domain Monitor; the window opens also when there is no model any more.
  static void routeNotificationClick(AppModel* model, const QString& identifier,
                                     const std::function<void()>& openWindow);
  // Ends the event loop once every pending save has reached the disk.
  void quit();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void makeWindow();

  std::unique_ptr<AppModel> model_;
  Prompts* prompts_ = nullptr;
  DesktopServices* desktop_ = nullptr;
  bool windowClosed_ = false;
  std::unique_ptr<MainWindow> window_;
  AppActions* actions_ = nullptr;
  HotKeyCenter* hotKeys_ = nullptr;
  CommandCenterController* commandCenter_ = nullptr;
  std::unique_ptr<MenuBarItem> tray_;
  std::unique_ptr<MenuBarPopup> popup_;
};

// The windowed application's entry: checks for a display, keeps to one instance per store,
// builds the frame and runs the event loop; returns the process's exit status.
class BenchloftApp {
 public:
  // The one sentence printed instead of starting when no display can be reached; nothing when
  // the platform the process would use needs none or has one.
  [[nodiscard]] static std::optional<std::string> missingDisplay(const Environment& environment);

  // The launch environment of the window, or the one sentence why it must not start: a
  // BENCHLOFT_SANDBOX that names no folder (LaunchEnvironment::tryResolve), or a snapshot tour
  // asked for outside a sandbox or into a folder that cannot be made or written. Makes the
  // tour's folder.
  [[nodiscard]] static std::expected<LaunchEnvironment, std::string> startEnvironment(
      const Environment& environment);
  // Shows that sentence through `prompts` and calls `done` once it was read.
  static void showStartProblem(Prompts& prompts, const std::string& sentence,
                               std::function<void()> done);

  static int run(int argc, char** argv, const Environment& environment);
};

}  // namespace benchloft
