// What the window costs its own thread with the 2,000-installation inventory (a fixed snapshot:
// nothing scans, schedules or fetches while it is timed): creating the main window and painting
// it the first time (goal 150 ms), switching sections with the page made afresh (goal: every
// page within one frame, 16 ms) and opening the review sheet (goal 16 ms).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "AppBenchSupport.h"
#include "Desktop/DesktopServices.h"
#include "UI/Kit/Prompts.h"
#include "UI/Window/MainWindow.h"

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

// Every section's page made afresh (from Overview, and Overview from Settings), seven times
// each: each page's median, wall and window-thread processor time, and the worst page (goal:
// every page within one frame, 16 ms).
double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

void BM_SectionSwitch(benchmark::State& state) {
  Window w;
  MainWindow window(w.model, w.prompts, w.desktop);
  window.show();
  QApplication::processEvents();
  const auto& sections = allSections();
  FramePainter frame;
  std::vector<std::vector<double>> wall(sections.size()), cpu(sections.size());
  for (auto _ : state) {
    double roundMs = 0;
    for (std::size_t i = 0; i < sections.size(); ++i) {
      const AppSection section = sections[i];
      w.model.setSection(section == AppSection::overview ? AppSection::settings
                                                         : AppSection::overview);
      QApplication::processEvents();
      const auto start = std::chrono::steady_clock::now();
      const double cpuStart = threadCpuMs();
      w.model.setSection(section);
      QApplication::processEvents();  // the old page goes, the new one lays out
      frame.finish(window.currentScreen());
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      wall[i].push_back(ms);
      cpu[i].push_back(threadCpuMs() - cpuStart);
      roundMs += ms;
    }
    state.SetIterationTime(roundMs / 1e3 / static_cast<double>(sections.size()));
  }
  std::size_t worst = 0;
  std::printf("Section switch, median of %zu per page (wall / window-thread processor time):\n",
              wall.front().size());
  for (std::size_t i = 0; i < sections.size(); ++i) {
    std::printf("  %-22s %7.1f ms  %7.1f ms\n", std::string(title(sections[i])).c_str(),
                median(wall[i]), median(cpu[i]));
    if (median(wall[i]) > median(wall[worst])) worst = i;
  }
  state.counters["worst_page_ms"] = median(wall[worst]);
  state.counters["worst_page_cpu_ms"] = median(cpu[worst]);
  state.SetLabel("worst page: " + std::string(title(sections[worst])) +
                 "; goal: every page < 16 ms");
}
BENCHMARK(BM_SectionSwitch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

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
  FramePainter frame;
  for (auto _ : state) {
    w.model.setActiveReview(std::make_shared<PlanReview>(plan, Planner{}));
    QApplication::processEvents();  // shown, laid out, and painted by its first expose
    frame.finish(window.reviewSheet());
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
