#include "UI/Window/BenchloftApp.h"

#include <unistd.h>

#include <QApplication>
#include <QLocale>
#include <QMenuBar>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "App/AppEvents.h"
#include "App/HotKeyCenter.h"
#include "Core/Text.h"
#include "Desktop/DesktopServices.h"
#include "Desktop/SingleInstance.h"
#include "Desktop/UserNotifications.h"
#include "Desktop/X11HotKeys.h"
#include "UI/Kit/Accessibility.h"
#include "UI/Kit/IconProvider.h"
#include "UI/Kit/Prompts.h"
#include "UI/Kit/Theme.h"
#include "UI/QuickPanel/CommandCenterPanel.h"
#include "UI/Tour/Snapshots.h"
#include "UI/Window/AppActions.h"
#include "UI/Window/MainWindow.h"
#include "UI/Window/MenuBarItem.h"

namespace benchloft {

namespace {

std::string value(const Environment& environment, const std::string& name) {
  const auto it = environment.find(name);
  return it == environment.end() ? std::string() : it->second;
}

// SIGTERM and SIGINT end the event loop like Quit, so pending saves still land.
int gSignalPipe[2] = {-1, -1};
void onTerminate(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(gSignalPipe[1], &byte, 1);
}

}  // namespace

// --- AppFrame ---

AppFrame::AppFrame(Parts parts, QObject* parent) : QObject(parent) {
  if (!parts.dependencies.chooseFolder && parts.prompts) {
    parts.dependencies.chooseFolder = [this, prompts = parts.prompts](
                                          const std::string& message, const std::string& confirm,
                                          std::function<void(std::optional<std::string>)> answer) {
      prompts->chooseFolder(window_.get(), QString::fromStdString(message),
                            QString::fromStdString(confirm), std::move(answer));
    };
  }
  model_ = std::make_unique<AppModel>(std::move(parts.dependencies));
  QuickPanelView::Options panelOptions;
  panelOptions.quit = [this] { quit(); };
  commandCenter_ = new CommandCenterController(panelOptions, this);
  actions_ = new AppActions(*model_,
                            {[this] { commandCenter_->toggle(*model_); },
                             [this] { openMainWindow(); }, [this] { quit(); }},
                            this);
  if (!parts.hotKeyRegistrar) parts.hotKeyRegistrar = std::make_shared<NoHotKeys>();
  hotKeys_ = new HotKeyCenter(parts.hotKeyRegistrar, model_->layout().systemName, this);
  hotKeys_->onPress = [this] { commandCenter_->toggle(*model_); };
  prompts_ = parts.prompts;
  desktop_ = parts.desktop;
  makeWindow();

  if (parts.tray && MenuBarItem::isAvailable()) {
    tray_ = std::make_unique<MenuBarItem>(*model_, *actions_, [this] { showMenuBarPanel(); });
  }
  // Without a tray nothing could bring a closed window back: closing it quits.
  QApplication::setQuitOnLastWindowClosed(tray_ == nullptr);
  connect(&AppEvents::instance(), &AppEvents::openMainWindow, this, [this] { openMainWindow(); });
}

AppFrame::~AppFrame() {
  tray_.reset();
  popup_.reset();
  // The panel's frame is written while the model (and its store) is still there.
  delete commandCenter_;
  commandCenter_ = nullptr;
  window_.reset();
  if (model_) model_->waitForSaves();
}

void AppFrame::makeWindow() {
  window_ = std::make_unique<MainWindow>(*model_, *prompts_, *desktop_);
  window_->setHotKeyCenter(hotKeys_);
  window_->setMinimumSize(1000, 640);
  actions_->fillMenuBar(window_->menuBar());
  window_->menuBar()->setObjectName(QStringLiteral("menuBar"));
  for (QAction* action : actions_->all()) window_->addAction(action);
  window_->installEventFilter(this);
  windowClosed_ = false;
}

bool AppFrame::eventFilter(QObject* watched, QEvent* event) {
  // Hiding or minimising keeps the window; closing it ends it, so opening it again gives a
  // fresh one (empty search, screens made anew) over the same model.
  if (window_ && watched == window_.get() && event->type() == QEvent::Close &&
      event->isAccepted()) {
    windowClosed_ = true;
  }
  return QObject::eventFilter(watched, event);
}

void AppFrame::openMainWindow() {
  if (windowClosed_) {
    // Deleted once the event that asked for the window has been handled: the request may come
    // from inside the old window.
    window_->removeEventFilter(this);
    window_.release()->deleteLater();
    makeWindow();
  }
  // The saved shortcut takes effect when the window first appears (nothing when unchanged).
  hotKeys_->apply(model_->settings());
  window_->bringForward();
  // A pinned floating panel comes back with the window, without taking the focus.
  commandCenter_->restoreIfPinned(*model_);
}

void AppFrame::showMenuBarPanel() {
  if (!popup_) {
    QuickPanelView::Options options;
    options.controller = commandCenter_;
    options.quit = [this] { quit(); };
    popup_ = std::make_unique<MenuBarPopup>(*model_, std::move(options));
  }
  popup_->showNear(tray_ ? tray_->icon()->geometry() : QRect());
}

void AppFrame::routeNotificationClick(AppModel* model, const QString& identifier,
                                      const std::function<void()>& openWindow) {
  if (model) {
    model->setSection(identifier.startsWith(QStringLiteral("update|")) ? AppSection::updates
                                                                       : AppSection::monitors);
  }
  if (openWindow) openWindow();
}

void AppFrame::quit() {
  model_->waitForSaves();
  QCoreApplication::quit();
}

// --- BenchloftApp ---

std::optional<std::string> BenchloftApp::missingDisplay(const Environment& environment) {
  const std::string platform = value(environment, "QT_QPA_PLATFORM");
  const bool x11 = !value(environment, "DISPLAY").empty();
  const bool wayland = !value(environment, "WAYLAND_DISPLAY").empty();
  bool reachable = true;
  if (platform.empty()) {
    reachable = x11 || wayland;
  } else if (platform.starts_with("xcb")) {
    reachable = x11;
  } else if (platform.starts_with("wayland")) {
    reachable = wayland;
  }
  if (reachable) return std::nullopt;
  return "Benchloft cannot open its window: no display was found (neither DISPLAY nor "
         "WAYLAND_DISPLAY is set). The reports work without one: benchloft --inventory, "
         "--updates, --doctor or --inspect <directory>.";
}

std::expected<LaunchEnvironment, std::string> BenchloftApp::startEnvironment(
    const Environment& environment) {
  auto launch = LaunchEnvironment::tryResolve(environment);
  const std::string shots = value(environment, "BENCHLOFT_SNAPSHOT_DIR");
  if (!launch || shots.empty()) return launch;
  const std::string named = "BENCHLOFT_SNAPSHOT_DIR \"" + escapeControlCharacters(shots) + "\"";
  // The tour confirms a real plan, so it never runs on this machine.
  if (!launch->layout.isSandbox) {
    return std::unexpected(named +
                           " asks for the snapshot tour, which runs only in a sandbox: set "
                           "BENCHLOFT_SANDBOX too, or unset BENCHLOFT_SNAPSHOT_DIR.");
  }
  if (!shots.starts_with('/')) {
    return std::unexpected(named + " is relative and the working folder cannot be found.");
  }
  std::error_code error;
  std::filesystem::create_directories(shots, error);
  if (!std::filesystem::is_directory(shots)) {
    return std::unexpected(named + " cannot be made a folder" +
                           (error ? " (" + error.message() + ")" : std::string()) + ".");
  }
  if (::access(shots.c_str(), W_OK | X_OK) != 0) {
    return std::unexpected(named + " cannot be written (" + std::strerror(errno) + ").");
  }
  return launch;
}

void BenchloftApp::showStartProblem(Prompts& prompts, const std::string& sentence,
                                    std::function<void()> done) {
  Prompts::Problem problem;
  problem.title = QStringLiteral("Benchloft cannot start");
  problem.message = QString::fromStdString(sentence);
  problem.closeText = QStringLiteral("Quit");
  prompts.showProblem(nullptr, problem, std::move(done));
}

int BenchloftApp::run(int argc, char** argv, const Environment& environment) {
  Environment env = environment;
  // A relative tour folder lies below the working folder, as a shell user expects.
  if (auto shots = env.find("BENCHLOFT_SNAPSHOT_DIR");
      shots != env.end() && !shots->second.empty() && !shots->second.starts_with('/')) {
    std::error_code error;
    const auto here = std::filesystem::current_path(error);
    if (!error) shots->second = (here / shots->second).lexically_normal().string();
  }
  const bool tour =
      SnapshotTour::requestedFolder(env, !value(env, "BENCHLOFT_SANDBOX").empty()).has_value();
  // The tour draws offscreen unless told otherwise, so it needs no display and every run
  // draws the same pixels.
  if (tour && value(env, "QT_QPA_PLATFORM").empty()) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    env["QT_QPA_PLATFORM"] = "offscreen";
  }
  // Checked before anything is made: a sandbox that names no folder must never turn into this
  // machine, whose tools every plan would then change.
  const auto launch = startEnvironment(env);
  if (!launch) {
    std::fprintf(stderr, "%s\n", launch.error().c_str());
    // Without a screen (no display, or offscreen: the tour, tests) nobody could answer a
    // dialog: the line is all.
    if (missingDisplay(env) || value(env, "QT_QPA_PLATFORM").starts_with("offscreen")) return 2;
  }
  if (const auto sentence = missingDisplay(env)) {
    std::fprintf(stderr, "%s\n", sentence->c_str());
    return 1;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Benchloft"));
  QApplication::setApplicationDisplayName(QStringLiteral("Benchloft"));
  QApplication::setDesktopFileName(QStringLiteral("benchloft"));
  // Dates and numbers are en_US whatever the user's settings: the product's texts are English.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  IconProvider::install();
  Theme::apply(app, false);
  Accessibility::install(app);

  if (!launch) {
    // "-platform offscreen" on the command line is known only now.
    if (QGuiApplication::platformName() != QStringLiteral("offscreen")) {
      DialogPrompts startPrompts;
      showStartProblem(startPrompts, launch.error(), [] { QCoreApplication::exit(2); });
      QApplication::exec();
    }
    return 2;
  }

  AppModel::Dependencies dependencies;
  dependencies.processEnvironment = env;
  dependencies.launch = *launch;

  // One running application per store folder.
  std::string runtime = value(env, "XDG_RUNTIME_DIR");
  if (runtime.empty())
    runtime = (std::filesystem::temp_directory_path() / ("benchloft-" + std::to_string(::getuid())))
                  .string();
  SingleInstance instance(runtime, launch->storeDirectory);
  if (instance.handOffToRunning()) return 0;

  auto notifications =
      std::make_shared<FreedesktopNotifications>(QApplication::desktopFileName().toStdString());
  dependencies.notifications = notifications;

  DialogPrompts prompts;
  XdgDesktopServices desktop;
  // The global shortcut needs an X11 display; elsewhere every shortcut is refused.
  std::shared_ptr<HotKeyRegistering> hotKeys;
  if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
    hotKeys = std::make_shared<X11HotKeys>();
  }
  AppFrame frame({std::move(dependencies), &prompts, &desktop, !tour, hotKeys});
  QObject::connect(&instance, &SingleInstance::showRequested, &frame,
                   [&frame] { frame.openMainWindow(); });
  QObject::connect(notifications.get(), &FreedesktopNotifications::activated, &frame,
                   [&frame](const QString& identifier) {
                     AppFrame::routeNotificationClick(&frame.model(), identifier,
                                                      [&frame] { frame.openMainWindow(); });
                   });

  if (::pipe(gSignalPipe) == 0) {
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &frame, [&frame] { frame.quit(); });
    std::signal(SIGTERM, onTerminate);
    std::signal(SIGINT, onTerminate);
  }

  frame.openMainWindow();
  SnapshotTour::runIfRequested(frame.model(), env);
  const int status = QApplication::exec();
  frame.model().waitForSaves();
  return status;
}

}  // namespace benchloft
