#pragma once

#include <QFuture>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "Core/CommandRunner.h"
#include "Features/CommandCenter.h"

class QWidget;

namespace benchloft {

class AppModel;

// Drives the running application through a fixed script in sandbox mode and writes a PNG of
// each screen, with a manifest of what each image shows (its texts and object names), so the
// screens can be reviewed — and asserted on — without a person clicking through them.
namespace SnapshotTour {

struct Options {
  // Lets the screen settle without blocking the GUI thread: by default until the model is idle
  // (at most four times the seconds given); tests pass a zero wait.
  std::function<QFuture<void>(double seconds)> wait;
  // Ends the application once the script is done (after pending saves).
  std::function<void(int status)> finish;
};

// The folder of a requested tour: BENCHLOFT_SNAPSHOT_DIR when it begins with "/" and the model
// runs in sandbox mode; otherwise nothing.
[[nodiscard]] std::optional<std::string> requestedFolder(const Environment& environment,
                                                         bool isSandbox);

// Starts the tour when requested and returns at once; true when it started.
bool runIfRequested(AppModel& model, const Environment& environment, Options options = {});

// Shows the section, waits, and writes the main window as "<prefix>-<slug>.png".
QFuture<void> capture(AppSection section, const std::string& prefix, AppModel& model,
                      const std::string& folder, const Options& options);

// Draws a widget (a window, a dialog) into "<folder>/<file>" and records it in the folder's
// manifest.json under the section name given; false when nothing could be written.
bool writeImage(QWidget* widget, const std::string& folder, const std::string& file,
                const std::string& section);

// The fourteen sample states of the Quick Tools page, each written as "demo-<name>.png".
QFuture<void> demoCaptures(AppModel& model, const std::string& folder, const Options& options);
// When the update check offers "gh": its review, then its result after confirming, as
// "plan-review.png" and "plan-result.png"; nothing otherwise.
QFuture<void> planCaptures(AppModel& model, const std::string& folder, const Options& options);
// The quick panel in six preset states, each alone in a borderless window, written as
// "<name>.png" (panel-empty, panel-tool, panel-json, panel-ip-ask, panel-ip, menubar).
QFuture<void> panelCaptures(AppModel& model, const std::string& folder, const Options& options);
// The review sheet while one shows, else the active window.
[[nodiscard]] QWidget* reviewWindow();

// The first top-level window titled "Benchloft" that is not a dialog.
[[nodiscard]] QWidget* mainWindow();

// The visible texts and object names of a widget tree, in a stable order.
struct Contents {
  std::vector<std::string> texts;
  std::vector<std::string> objectNames;
};
[[nodiscard]] Contents visibleContents(QWidget* root);

}  // namespace SnapshotTour

}  // namespace benchloft
