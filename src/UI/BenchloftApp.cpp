/*
 * Starts the desktop application. It first checks that a display can be reached; if not, it prints
 * a sentence that points to the command-line reports and exits with status 1. Otherwise it builds
 * the Qt application, the model and the main window and runs the event loop. The environment map
 * is copied, so a change made here, such as the offscreen platform for the snapshot tour, reaches
 * Qt through setenv and reaches the model through the copy. Pending saves are awaited after the
 * loop ends, before the exit status is returned.
 */
#include "UI/BenchloftApp.h"

#include <QApplication>
#include <QLocale>
#include <cstdio>
#include <cstdlib>

#include "UI/AppModel.h"
#include "UI/DesktopServices.h"
#include "UI/IconProvider.h"
#include "UI/MainWindow.h"
#include "UI/Prompts.h"
#include "UI/Snapshots.h"
#include "UI/Theme.h"

namespace benchloft {

namespace {

std::string value(const Environment& environment, const std::string& name) {
  const auto it = environment.find(name);
  return it == environment.end() ? std::string() : it->second;
}

}  // namespace

// Decides by QT_QPA_PLATFORM: an empty value needs X11 or Wayland, an xcb value needs DISPLAY and
// a wayland value needs WAYLAND_DISPLAY. Any other platform, such as offscreen, is taken to need
// neither. DISPLAY alone with QT_QPA_PLATFORM=wayland therefore gives the message.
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

int BenchloftApp::run(int argc, char** argv, const Environment& environment) {
  Environment env = environment;
  // The tour draws offscreen unless told otherwise, so it needs no display and every run
  // draws the same pixels.
  if (SnapshotTour::requestedFolder(env, !value(env, "BENCHLOFT_SANDBOX").empty()) &&
      value(env, "QT_QPA_PLATFORM").empty()) {
    // setenv has to happen before QApplication is built, since Qt picks its platform then; the
    // copied map is updated as well, so missingDisplay and the model see the same value.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    env["QT_QPA_PLATFORM"] = "offscreen";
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

  DialogPrompts prompts;
  XdgDesktopServices desktop;
  AppModel::Dependencies dependencies;
  dependencies.processEnvironment = env;
  AppModel model(std::move(dependencies));
  MainWindow window(model, prompts, desktop);
  window.show();
  SnapshotTour::runIfRequested(model, env);

  const int status = QApplication::exec();
  // The event loop has returned; waiting here lets saves still in progress finish before the
  // process exits.
  model.waitForSaves();
  return status;
}

}  // namespace benchloft
