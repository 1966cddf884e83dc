#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace benchloft {

class AppActions;
class AppModel;

// The menu-bar item, as a tray icon here: a tooltip with the count of available updates, a
// context menu of the registered actions (many tray hosts deliver only the menu), and a click
// that shows the quick panel near the icon.
class MenuBarItem final : public QObject {
  Q_OBJECT

 public:
  MenuBarItem(AppModel& model, const AppActions& actions, std::function<void()> activate,
              QObject* parent = nullptr);
  ~MenuBarItem() override;

  // "Benchloft", or "Benchloft, N updates available" (plural also for one).
  [[nodiscard]] static QString tooltip(int availableUpdates);
  [[nodiscard]] static bool isAvailable();
  [[nodiscard]] QSystemTrayIcon* icon() const { return icon_; }
  [[nodiscard]] QMenu* menu() const { return menu_.get(); }

 private:
  void update();

  AppModel& model_;
  std::unique_ptr<QMenu> menu_;
  QSystemTrayIcon* icon_;
};

}  // namespace benchloft
