// What the Updates screen and the batch sheet cost the window's thread: building the Updates
// screen from a check of 500 rows, laid out (goal: one frame, 16 ms), opening it with its first
// paint (for reference), and one batch card moving to another stage while a batch of 50 entries
// runs, laid out again (goal 4 ms).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>

#include "AppBenchSupport.h"
#include "Desktop/DesktopServices.h"
#include "UI/Kit/BatchSheet.h"
#include "UI/Kit/Prompts.h"
#include "UI/Updates/UpdatesView.h"
#include "UI/Window/MainWindow.h"

namespace benchloft {
namespace {

// 500 rows in every state, with sources of which two failed.
UpdateCheck mixedCheck() {
  UpdateCheck check = bigCheck();
  const UpdateItem::State states[] = {
      UpdateItem::State::available,  UpdateItem::State::pinned,
      UpdateItem::State::upToDate,   UpdateItem::State::checkFailed,
      UpdateItem::State::notManaged, UpdateItem::State::needsRuntime};
  for (std::size_t i = 0; i < check.items.size(); ++i) {
    check.items[i].state = states[i % 6];
    check.items[i].isMajor = i % 12 == 0;
  }
  check.sources = {{"Homebrew", "/opt/homebrew", true, ""},
                   {"npm", "/usr/local", false, "npm could not reach the registry."},
                   {"RubyGems", "/usr/local", false, "The registry did not answer."}};
  return check;
}

struct Window {
  Folder folder;
  DialogPrompts prompts;
  XdgDesktopServices desktop;
  AppModel model{dependencies(folder)};
  std::unique_ptr<MainWindow> window;
  Window() {
    model.setUpdateCheck(mixedCheck());
    window = std::make_unique<MainWindow>(model, prompts, desktop);
    window->show();
    QApplication::processEvents();
  }
};

void BM_BuildUpdatesScreen(benchmark::State& state) {
  Window w;
  QWidget* area = w.window->centralWidget();
  for (auto _ : state) {
    auto* screen = makeUpdatesScreen(w.window->context(), area);
    screen->resize(960, 700);
    screen->show();
    // Its layout settled, as before the first frame.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    benchmark::DoNotOptimize(screen->findChild<QListView*>()->model()->rowCount());
    state.PauseTiming();
    delete screen;
    state.ResumeTiming();
  }
  state.SetLabel("500 rows; goal < 16 ms");
}
BENCHMARK(BM_BuildUpdatesScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenUpdates(benchmark::State& state) {
  Window w;
  timeOpeningSection(state, w, AppSection::updates);
  state.SetLabel("500 rows, first paint included; for reference");
}
BENCHMARK(BM_OpenUpdates)->Unit(benchmark::kMillisecond)->UseRealTime();

// A batch of 50 entries in its running phase: each round the running entry gets its record and
// the next one starts, as the runner reports it.
void BM_BatchCardUpdate(benchmark::State& state) {
  Window w;
  std::vector<BatchEntry> entries;
  for (int i = 0; i < 50; ++i) {
    BatchEntry entry;
    entry.id = "formula|/opt/homebrew|pkg" + std::to_string(i);
    entry.title = "Upgrade pkg" + std::to_string(i) + " to 1.1." + std::to_string(i);
    entry.plan.title = entry.title;
    entry.plan.managerName = "Homebrew";
    entry.plan.subject.name = "pkg" + std::to_string(i);
    Command command;
    command.executable = "/opt/homebrew/bin/brew";
    command.arguments = {"upgrade", "--formula", entry.plan.subject.name};
    entry.plan.steps.push_back(PlanStep::command(command, ""));
    entries.push_back(std::move(entry));
  }
  auto session = std::make_shared<BatchSession>("Batch update", std::vector<UpdateItem>{},
                                                std::vector<std::string>{}, entries);
  auto* sheet = openBatch(w.model, session, w.window.get());
  session->setPhase(BatchSession::Phase::running);
  QApplication::processEvents();
  OperationRecord done;
  done.status = OperationRecord::Status::succeeded;
  done.message = "Upgraded and verified.";
  done.before = "1.0";
  done.observed = "1.1";
  // Each round is one report of the runner, so one entry changes stage: the running entry
  // gets its record (Running to Completed), or the next one starts (Pending to Running).
  std::size_t current = 0;
  bool running = false;
  for (auto _ : state) {
    state.PauseTiming();
    if (!running && current == entries.size()) {  // start over with every entry pending again
      for (auto& entry : entries) entry.record.reset();
      session->setEntries(entries);
      QApplication::processEvents();
      current = 0;
    }
    if (running) {
      entries[current].isRunning = false;
      entries[current].record = done;
      ++current;
    } else {
      entries[current].isRunning = true;
    }
    running = !running;
    state.ResumeTiming();
    session->setEntries(entries);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  }
  sheet->hide();
  state.SetLabel("50 entries; goal < 4 ms");
}
BENCHMARK(BM_BatchCardUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace benchloft

int main(int argc, char** argv) { return benchloft::runWindowBenchmarks(argc, argv); }
