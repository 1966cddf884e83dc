// What the window pays on its own thread: publishing a finished scan of 2,000 installations and
// a check of 500 update rows (the goal is one frame, 16 ms), creating the model with every
// document present (goal 50 ms), and the longest stall while a hostile project is inspected.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "AppBenchSupport.h"
#include "App/AppModel.h"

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

// Inspecting a cloned project whose every declaration holds 1.9 MB of version terms, as the
// window does after each scan: the figure is the longest time the GUI thread went without
// handling its events while the inspection ran (goal: one frame, 16 ms).
void BM_InspectHostileProject(benchmark::State& state) {
  Folder folder;
  AppModel model(dependencies(folder));
  model.publishSnapshot(bigSnapshot());
  const fs::path project = folder.path / "home/cloned";
  fs::create_directories(project);
  std::string terms;
  while (terms.size() < 1'900'000) terms += "1 ";
  for (const char* name : {".nvmrc", ".node-version", ".python-version", ".ruby-version",
                           ".java-version", ".tool-versions"}) {
    std::ofstream(project / name) << (std::string(name) == ".tool-versions" ? "nodejs " : "")
                                  << terms << "\n";
  }
  std::ofstream(project / "package.json") << R"({"engines": {"node": ")" << terms << R"("}})";
  double longestStall = 0;
  for (auto _ : state) {
    QElapsedTimer sinceEvent;
    double stall = 0;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      stall = std::max(stall, static_cast<double>(sinceEvent.nsecsElapsed()) / 1e6);
      sinceEvent.restart();
    });
    tick.start();
    sinceEvent.start();
    QFuture<void> inspected = model.inspectProject(project.string(), false);
    while (!inspected.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    stall = std::max(stall, static_cast<double>(sinceEvent.nsecsElapsed()) / 1e6);
    longestStall = std::max(longestStall, stall);
  }
  model.waitForSaves();
  state.counters["longest_gui_stall_ms"] = longestStall;
  state.SetLabel("goal: GUI thread never stalls more than 16 ms");
}
BENCHMARK(BM_InspectHostileProject)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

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

int main(int argc, char** argv) { return benchloft::runWindowBenchmarks(argc, argv); }
