// What the window costs its own thread with the 2,000-installation inventory: creating the main
// window and painting it the first time (goal 150 ms), switching sections with the page made
// afresh (goal: median within one frame, 16 ms) and opening the review sheet (goal 16 ms).

#include <benchmark/benchmark.h>

#include <QApplication>

#include "AppBenchSupport.h"
#include "Desktop/DesktopServices.h"
#include "UI/Window/MainWindow.h"
#include "UI/Kit/Prompts.h"

namespace benchloft {
namespace {

struct Window {
  Folder folder;
  DialogPrompts prompts;
  XdgDesktopServices desktop;
  AppModel model{dependencies(folder)};
  Window() { model.setSnapshot(bigSnapshot()); }
};

void BM_CreateAndFirstPaint(benchmark::State& state) {
  Window w;
  for (auto _ : state) {
    MainWindow window(w.model, w.prompts, w.desktop);
    benchmark::DoNotOptimize(window.grab());
  }
  state.SetLabel("goal < 150 ms");
}
BENCHMARK(BM_CreateAndFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SectionSwitch(benchmark::State& state) {
  Window w;
  MainWindow window(w.model, w.prompts, w.desktop);
  window.show();
  QApplication::processEvents();
  const auto& sections = allSections();
  std::size_t i = 0;
  for (auto _ : state) {
    w.model.setSection(sections[i++ % sections.size()]);
    QApplication::processEvents();  // the old page goes, the new one lays out and paints
    benchmark::DoNotOptimize(window.currentScreen()->grab());
  }
  state.SetLabel("goal: median < 16 ms");
}
BENCHMARK(BM_SectionSwitch)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// One section's page made afresh (from Overview), to see which page costs most.
void BM_SwitchTo(benchmark::State& state) {
  Window w;
  MainWindow window(w.model, w.prompts, w.desktop);
  window.show();
  QApplication::processEvents();
  const AppSection section = allSections()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::string(title(section)));
  for (auto _ : state) {
    w.model.setSection(section);
    QApplication::processEvents();
    benchmark::DoNotOptimize(window.currentScreen()->grab());
    state.PauseTiming();
    w.model.setSection(AppSection::overview);
    QApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SwitchTo)->DenseRange(0, 12)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenReviewSheet(benchmark::State& state) {
  Window w;
  MainWindow window(w.model, w.prompts, w.desktop);
  window.show();
  QApplication::processEvents();
  OperationPlan plan;
  plan.title = "Upgrade node";
  plan.managerName = "Homebrew";
  plan.scope = "/opt/homebrew";
  plan.target = "node";
  Command command;
  command.executable = "/opt/homebrew/bin/brew";
  command.arguments = {"upgrade", "node"};
  plan.steps = {PlanStep::command(command, "Upgrades node and what it needs.")};
  plan.effects = {"node 22.1.0 becomes 22.2.0.", "Dependants keep working."};
  plan.warnings = {"Running servers keep the old version until restarted."};
  plan.fingerprint = {{"installed", "22.1.0"}, {"pinned", "no"}, {"candidate", "22.2.0"}};
  for (auto _ : state) {
    w.model.setActiveReview(std::make_shared<PlanReview>(plan, Planner{}));
    QApplication::processEvents();
    benchmark::DoNotOptimize(window.reviewSheet()->grab());
    state.PauseTiming();
    w.model.setActiveReview(nullptr);
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.SetLabel("goal < 16 ms");
}
BENCHMARK(BM_OpenReviewSheet)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace benchloft

int main(int argc, char** argv) { return benchloft::runWindowBenchmarks(argc, argv); }
