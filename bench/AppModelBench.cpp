// What the window pays on its own thread: publishing a finished scan of 2,000 installations and
// a check of 500 update rows (the goal is one frame, 16 ms), and creating the model with every
// document present (goal 50 ms).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <filesystem>

#include "AppBenchSupport.h"
#include "UI/AppModel.h"

namespace benchloft {
namespace {

namespace fs = std::filesystem;

void BM_PublishScanAndCheck(benchmark::State& state) {
  Folder folder;
  AppModel model(dependencies(folder));
  const InventorySnapshot snapshot = bigSnapshot();
  const UpdateCheck check = bigCheck();
  int round = 0;
  for (auto _ : state) {
    // Copies are made while the clock is stopped, so only the two publish calls are timed. Any
    // saves that the previous round's publishes started are drained here as well.
    state.PauseTiming();
    model.waitForSaves();  // the writer's work is not the window's
    InventorySnapshot next = snapshot;
    UpdateCheck nextCheck = check;
    // Shifting both times by the round number, one second per round (round 3 adds 3 s), makes each
    // published snapshot and check differ from the one before.
    next.capturedAt += std::chrono::seconds(++round);  // a different value each time
    nextCheck.checkedAt += std::chrono::seconds(round);
    state.ResumeTiming();
    model.publishSnapshot(std::move(next));
    model.publishUpdateCheck(std::move(nextCheck), false);
  }
  // Lets the last round's saves finish before the model is destroyed, and the folder after it.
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
  // Each round times building a model that reads every saved document. Waiting for its saves is
  // untimed, but its destruction at the end of the body is timed.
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
  // This is set before QApplication is built, because that is when Qt picks its platform, so no
  // display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
