/*
 * Wraps a system tray icon for the AppModel. The icon's context menu is filled once by AppActions,
 * and its tooltip follows the model's count of available updates. A click or double click on the
 * icon calls the activate callback.
 */
#include "UI/Window/MenuBarItem.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include "UI/Window/AppActions.h"
#include "App/AppModel.h"
#include "UI/Kit/IconProvider.h"

namespace benchloft {

// The menu has no Qt parent and is owned through menu_; the icon is a child of this object. Only
// Trigger and DoubleClick call activate; a Context activation is left to the context menu. An
// empty callback is skipped.
MenuBarItem::MenuBarItem(AppModel& model, const AppActions& actions, std::function<void()> activate,
                         QObject* parent)
    : QObject(parent),
      model_(model),
      menu_(std::make_unique<QMenu>()),
      icon_(new QSystemTrayIcon(this)) {
  menu_->setObjectName(QStringLiteral("trayMenu"));
  actions.fillTrayMenu(menu_.get());
  icon_->setObjectName(QStringLiteral("trayIcon"));
  icon_->setIcon(IconProvider::icon("chevron.right.2"));
  icon_->setContextMenu(menu_.get());
  connect(icon_, &QSystemTrayIcon::activated, this,
          [activate = std::move(activate)](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
              if (activate) activate();
            }
          });
  connect(&model_, &AppModel::updateCheckChanged, this, [this] { update(); });
  update();
  icon_->show();
}

MenuBarItem::~MenuBarItem() = default;

QString MenuBarItem::tooltip(int availableUpdates) {
  // Zero or a negative count gives the bare name; 1 gives "Benchloft, 1 updates available".
  if (availableUpdates < 1) return QStringLiteral("Benchloft");
  return QStringLiteral("Benchloft, ") + QString::number(availableUpdates) +
         QStringLiteral(" updates available");
}

bool MenuBarItem::isAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void MenuBarItem::update() { icon_->setToolTip(tooltip(model_.availableUpdateCount())); }

}  // namespace benchloft
