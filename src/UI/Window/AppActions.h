#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;

namespace benchloft {

class AppModel;

// Every command of the menus and the tray, registered in one place: each a QAction with an
// object name, its shortcut, and an enabled state computed by one function.
class AppActions final : public QObject {
  Q_OBJECT

 public:
  // What the frame does for commands the model does not own.
  struct Hooks {
    std::function<void()> toggleQuickPanel;  // the floating quick panel
    std::function<void()> openMainWindow;    // show and front the main window
    std::function<void()> quit;              // quit after pending saves
  };

  // Facts the enabled states depend on.
  struct State {
    bool hasAppUpdater = false;  // never on Linux: the build does not update itself
  };

  AppActions(AppModel& model, Hooks hooks, QObject* parent = nullptr);

  [[nodiscard]] QAction* action(const QString& objectName) const;
  [[nodiscard]] const std::vector<QAction*>& all() const { return actions_; }
  // The enabled state of a command (by object name) in a given state.
  [[nodiscard]] static bool isEnabled(const QString& objectName, const State& state);
  void setState(State state);

  // The menu bar File / View / Tools / Help, and the tray's menu.
  void fillMenuBar(QMenuBar* bar) const;
  void fillTrayMenu(QMenu* menu) const;

 private:
  QAction* add(const char* objectName, const QString& text, const QKeySequence& shortcut,
               std::function<void()> effect);
  void updateEnabled();

  AppModel& model_;
  Hooks hooks_;
  State state_;
  std::vector<QAction*> actions_;
};

}  // namespace benchloft
