/*
 * Builds every menu and tray command as a QAction parented to this object, each wired to a closure
 * that calls the model or one of the frame's hooks, and keeps them in registration order. Menus
 * look commands up by object name, so the same QAction can sit in both the menu bar and the tray
 * and shows one enabled state in both. Enabled states are recomputed for all actions from the
 * stored State, once after every command is registered and again on each setState.
 */
#include "UI/Window/AppActions.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "App/AppModel.h"
#include "UI/Kit/ViewKit.h"

namespace benchloft {

AppActions::AppActions(AppModel& model, Hooks hooks, QObject* parent)
    : QObject(parent), model_(model), hooks_(std::move(hooks)) {
  add("actionSettings", QStringLiteral("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma),
      [this] {
        model_.setSection(AppSection::settings);
        model_.showMainWindow();
      });
  // The empty effect never runs in practice: isEnabled keeps this command disabled unless
  // hasAppUpdater is set, and State defaults it to false.
  add("actionCheckBenchloftUpdates", QStringLiteral("Check for Benchloft Updates…"), {},
      [] {});  // no self-update on this platform: the command stays disabled
  add("actionRefreshInventory", QStringLiteral("Refresh Inventory"),
      QKeySequence(Qt::CTRL | Qt::Key_R), [this] { (void)model_.refreshInventory(); });
  add("actionCheckUpdatesNow", QStringLiteral("Check for Updates Now"),
      QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U), [this] {
        model_.setSection(AppSection::updates);
        (void)model_.checkUpdates(true, false);
      });
  // Only the first nine sections get commands, so allSections must hold at least nine entries;
  // indexing a shorter list would read past its end.
  const auto& sections = allSections();
  for (int i = 0; i < 9; ++i) {
    const AppSection section = sections[static_cast<std::size_t>(i)];
    // For example, i = 0 gives "actionSection1" with Ctrl+1, the name fillMenuBar later asks for
    // with "actionSection%1".arg(1).
    const std::string name = "actionSection" + std::to_string(i + 1);
    // Qt::Key_1 + i reaches Ctrl+9 at i = 8 because the digit key codes are consecutive.
    add(name.c_str(), captionText(title(section)), QKeySequence(Qt::CTRL | (Qt::Key_1 + i)),
        [this, section] { model_.setSection(section); });
  }
  add("actionQuickPanel", QStringLiteral("Quick Panel"), QKeySequence(Qt::CTRL | Qt::Key_K),
      [this] {
        // Each hook may be empty, in which case its command silently does nothing.
        if (hooks_.toggleQuickPanel) hooks_.toggleQuickPanel();
      });
  add("actionInspectProject", QStringLiteral("Inspect a Project…"), {}, [this] {
    // The CenterAction carries only the tag and the kind; its three string fields stay empty.
    model_.perform(CenterAction{"project", "", "", "", CenterAction::InspectProject{}});
  });
  add("actionCopyPublicIP", QStringLiteral("Copy Public IP"), {}, [this] {
    model_.perform(CenterAction{"ip", "", "", "", CenterAction::CopyPublicIP{}});
  });
  add("actionAbout", QStringLiteral("About Benchloft"), {}, [this] {
    // The about card lives on the settings page.
    model_.setSection(AppSection::settings);
    model_.showMainWindow();
  });
  add("actionOpenBenchloft", QStringLiteral("Open Benchloft"), {}, [this] {
    if (hooks_.openMainWindow) hooks_.openMainWindow();
  });
  add("actionQuit", QStringLiteral("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), [this] {
    if (hooks_.quit) hooks_.quit();
  });
  updateEnabled();
}

QAction* AppActions::add(const char* objectName, const QString& text, const QKeySequence& shortcut,
                         std::function<void()> effect) {
  auto* action = new QAction(text, this);
  action->setObjectName(QString::fromUtf8(objectName));
  if (!shortcut.isEmpty()) action->setShortcut(shortcut);
  // The effect is moved into the lambda, and the connection goes with this object, which also owns
  // the action.
  connect(action, &QAction::triggered, this, [effect = std::move(effect)] { effect(); });
  actions_.push_back(action);
  return action;
}

// A linear search over the registered actions that returns nullptr for an unknown name, so menu
// code depends on the names matching those given to add.
QAction* AppActions::action(const QString& objectName) const {
  for (QAction* a : actions_) {
    if (a->objectName() == objectName) return a;
  }
  return nullptr;
}

bool AppActions::isEnabled(const QString& objectName, const State& state) {
  if (objectName == QStringLiteral("actionCheckBenchloftUpdates")) return state.hasAppUpdater;
  // Every command other than the self-update one is always enabled, whatever the state.
  return true;
}

void AppActions::setState(State state) {
  state_ = state;
  updateEnabled();
}

void AppActions::updateEnabled() {
  // Each action's object name is the only key into isEnabled, so a command's enabled rule follows
  // its name.
  for (QAction* a : actions_) a->setEnabled(isEnabled(a->objectName(), state_));
}

void AppActions::fillMenuBar(QMenuBar* bar) const {
  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("menuFile"));
  file->addAction(action(QStringLiteral("actionSettings")));
  file->addSeparator();
  file->addAction(action(QStringLiteral("actionQuit")));

  QMenu* view = bar->addMenu(QStringLiteral("&View"));
  view->setObjectName(QStringLiteral("menuView"));
  view->addAction(action(QStringLiteral("actionRefreshInventory")));
  view->addAction(action(QStringLiteral("actionCheckUpdatesNow")));
  view->addSeparator();
  // These names must match the ones built in the constructor's loop, from actionSection1 to
  // actionSection9.
  for (int i = 1; i <= 9; ++i) view->addAction(action(QStringLiteral("actionSection%1").arg(i)));

  QMenu* tools = bar->addMenu(QStringLiteral("&Tools"));
  tools->setObjectName(QStringLiteral("menuTools"));
  tools->addAction(action(QStringLiteral("actionQuickPanel")));
  tools->addAction(action(QStringLiteral("actionInspectProject")));
  tools->addAction(action(QStringLiteral("actionCopyPublicIP")));

  QMenu* help = bar->addMenu(QStringLiteral("&Help"));
  help->setObjectName(QStringLiteral("menuHelp"));
  help->addAction(action(QStringLiteral("actionAbout")));
  help->addAction(action(QStringLiteral("actionCheckBenchloftUpdates")));
}

void AppActions::fillTrayMenu(QMenu* menu) const {
  menu->addAction(action(QStringLiteral("actionOpenBenchloft")));
  menu->addAction(action(QStringLiteral("actionQuickPanel")));
  menu->addAction(action(QStringLiteral("actionSettings")));
  menu->addAction(action(QStringLiteral("actionCheckUpdatesNow")));
  menu->addSeparator();
  menu->addAction(action(QStringLiteral("actionQuit")));
}

}  // namespace benchloft
