#pragma once

// What the window benchmarks share: a model over a throw-away folder whose desktop services
// stay quiet, and a large inventory and update check to show. The model shows a fixed snapshot:
// it never scans this machine, runs no scheduled work and asks no network, so a figure holds
// only what the screens cost (and the same 2,000 installations from the first round to the last).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QSet>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "App/AppModel.h"

namespace benchloft {

namespace fs = std::filesystem;

// What every window benchmark prints about its model.
inline constexpr const char* kFixedSnapshotNote =
    "fixed snapshot: no scan, no scheduled work, no network";

struct NoNetwork final : HTTPFetching {
  std::expected<HTTPResponse, std::string> get(const std::string&, double,
                                               std::stop_token) override {
    return std::unexpected("The benchmarks ask no network.");
  }
};

struct NoSecrets final : SecretStoring {
  std::optional<std::string> read(std::string_view) override { return std::nullopt; }
  bool save(std::string_view, std::string_view) override { return false; }
  void remove(std::string_view) override {}
};

struct QuietDesktop final : UserNotifying, WakeObserving {
  std::string bundleIdentifier() const override { return {}; }
  void requestAuthorization(std::function<void(std::expected<bool, std::string>)>) override {}
  void authorizationStatus(std::function<void(NotificationAuthorization)>) override {}
  void post(const std::string&, const std::string&, const std::string&) override {}
  void observe(std::function<void()>) override {}
};

inline InventorySnapshot bigSnapshot() {
  InventorySnapshot snapshot;
  snapshot.capturedAt = std::chrono::system_clock::now();
  snapshot.context.label = "Active for this app";
  for (int i = 0; i < 2000; ++i) {
    Installation installation;
    const std::string name = "tool" + std::to_string(i);
    installation.id = name + "|/opt/homebrew/Cellar/" + name + "/1.2." + std::to_string(i);
    installation.toolID = name;
    installation.toolName = name;
    installation.executableName = name;
    installation.versionEvidence = name + " version 1.2";
    installation.architectures = {"arm64"};
    installation.ownerEvidence = {"Cellar folder", "INSTALL_RECEIPT.json"};
    installation.activeFor = {name};
    installation.resolvedPath =
        "/opt/homebrew/Cellar/" + name + "/1.2." + std::to_string(i) + "/bin/" + name;
    installation.version = "1.2." + std::to_string(i);
    installation.visiblePaths.push_back({"/opt/homebrew/bin/" + name, i % 7, true});
    snapshot.installations.push_back(std::move(installation));
  }
  return snapshot;
}

inline UpdateCheck bigCheck() {
  UpdateCheck check;
  check.checkedAt = std::chrono::system_clock::now();
  for (int i = 0; i < 500; ++i) {
    UpdateItem item;
    item.id = "formula|/opt/homebrew|pkg" + std::to_string(i);
    item.name = "pkg" + std::to_string(i);
    item.prefix = "/opt/homebrew";
    item.installed = "1.0." + std::to_string(i);
    item.candidate = "1.1." + std::to_string(i);
    item.state = i % 3 == 0 ? UpdateItem::State::available : UpdateItem::State::upToDate;
    item.reason = "A newer version is in Homebrew's metadata.";
    item.dependencies = {"openssl@3", "zlib"};
    check.items.push_back(std::move(item));
  }
  return check;
}

struct Folder {
  fs::path path = fs::temp_directory_path() / ("benchloft-appmodel-" + std::to_string(getpid()));
  Folder() { fs::create_directories(path / "home"); }
  ~Folder() { fs::remove_all(path); }
};

inline AppModel::Dependencies dependencies(const Folder& folder) {
  AppModel::Dependencies dependencies;
  dependencies.processEnvironment = {{"HOME", (folder.path / "home").string()}};
  LaunchEnvironment launch = LaunchEnvironment::resolve(dependencies.processEnvironment);
  launch.layout.home = (folder.path / "home").string();
  launch.storeDirectory = folder.path / "store";
  dependencies.launch = launch;
  auto desktop = std::make_shared<QuietDesktop>();
  dependencies.notifications = desktop;
  dependencies.wake = desktop;
  dependencies.secrets = std::make_shared<NoSecrets>();
  dependencies.http = std::make_shared<NoNetwork>();
  dependencies.startRepeating = [](std::chrono::seconds, std::function<void()>) {};
  dependencies.fixedSnapshot = true;
  return dependencies;
}

// Paints a widget as one frame does, once a round: a paint that the round's events already
// gave it (a new window's first expose) counts, otherwise it is painted now. grab() would paint
// it a second time, into a pixmap, which no frame does.
class FramePainter final : public QObject {
 public:
  FramePainter() { qApp->installEventFilter(this); }
  ~FramePainter() override { qApp->removeEventFilter(this); }
  void finish(QWidget* widget) {
    if (!painted_.contains(widget)) widget->repaint();
    painted_.clear();
  }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted_.insert(object);
    return false;
  }

 private:
  QSet<QObject*> painted_;
};

// Opening a section of a shown window until its first frame is painted; each round goes back to
// Settings untimed. `Shown` has the benchmark's `model` and its `window`.
template <typename Shown>
void timeOpeningSection(benchmark::State& state, Shown& shown, AppSection section) {
  FramePainter frame;
  for (auto _ : state) {
    shown.model.setSection(section);
    QApplication::processEvents();
    frame.finish(shown.window->currentScreen());
    state.PauseTiming();
    shown.model.setSection(AppSection::settings);
    QApplication::processEvents();
    state.ResumeTiming();
  }
}

// The main of every window benchmark: offscreen Qt, then the registered benchmarks.
inline int runWindowBenchmarks(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The offscreen platform warns of every window that sets size hints; printing that to the
  // terminal would be timed with the window.
  qInstallMessageHandler(
      [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (text.contains(QStringLiteral("propagateSizeHints"))) return;
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
      });
  QApplication app(argc, argv);
  benchmark::AddCustomContext("model", kFixedSnapshotNote);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchloft
