// What the window pays on its own thread: publishing a finished scan of 2,000 installations and
// a check of 500 update rows (the goal is one frame, 16 ms), and creating the model with every
// document present (goal 50 ms).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <filesystem>

#include "UI/AppModel.h"

namespace benchloft {
namespace {

namespace fs = std::filesystem;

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

InventorySnapshot bigSnapshot() {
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

UpdateCheck bigCheck() {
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

AppModel::Dependencies dependencies(const Folder& folder) {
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
  dependencies.startRepeating = [](std::chrono::seconds, std::function<void()>) {};
  return dependencies;
}

void BM_PublishScanAndCheck(benchmark::State& state) {
  Folder folder;
  AppModel model(dependencies(folder));
  const InventorySnapshot snapshot = bigSnapshot();
  const UpdateCheck check = bigCheck();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    model.waitForSaves();  // the writer's work is not the window's
    InventorySnapshot next = snapshot;
    UpdateCheck nextCheck = check;
    next.capturedAt += std::chrono::seconds(++round);  // a different value each time
    nextCheck.checkedAt += std::chrono::seconds(round);
    state.ResumeTiming();
    model.publishSnapshot(std::move(next));
    model.publishUpdateCheck(std::move(nextCheck), false);
  }
  model.waitForSaves();
  state.SetLabel("goal < 16 ms on the GUI thread");
}
BENCHMARK(BM_PublishScanAndCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CreateWithEveryDocument(benchmark::State& state) {
  Folder folder;
  {
    DataStore store(folder.path / "store");
    store.save(bigSnapshot(), "inventory");
    store.save(bigCheck(), "updates");
    std::vector<OperationRecord> log(200);
    for (auto& record : log) {
      record.title = "Upgrade pkg";
      record.commands = {"/opt/homebrew/bin/brew upgrade pkg"};
      record.message = "Upgraded and verified.";
    }
    store.save(log, "operations");
    AppSettings settings;
    for (int i = 0; i < 300; ++i)
      settings.notifiedKeys.push_back("update|pkg|" + std::to_string(i));
    store.save(settings, "settings");
    std::vector<DomainMonitor> monitors;
    for (int i = 0; i < 20; ++i) {
      monitors.push_back(DomainMonitor::make("host" + std::to_string(i) + ".test", std::nullopt,
                                             std::chrono::system_clock::now()));
    }
    store.save(monitors, "monitors");
    DoctorReport report;
    report.contextLabel = "Active for this app";
    store.save(report, "doctor");
    store.save(QuickToolsState{}, "quicktools");
  }
  for (auto _ : state) {
    AppModel model(dependencies(folder));
    benchmark::DoNotOptimize(model.snapshot());
    state.PauseTiming();
    model.waitForSaves();
    state.ResumeTiming();
  }
  state.SetLabel("goal < 50 ms");
}
BENCHMARK(BM_CreateWithEveryDocument)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace benchloft

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
