// The quick panel's cost per keystroke on the window's thread with the 2,000-installation
// inventory: the key reaches the field, the question is recognised, the action index ranks,
// and the card, glance and rows are brought up to date (goal: median < 1 ms, p99 < 4 ms).
// A second figure adds the layout pass that follows before the next paint. The wall time and
// the thread's processor time are both printed: on a busy machine the wall time's tail is the
// scheduler's time slice, not the work.
// Run: scripts/bench QuickPanelBench

#include <time.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "AppBenchSupport.h"
#include "UI/QuickPanel/QuickPanelView.h"

namespace {

using Steady = std::chrono::steady_clock;

double threadMillis() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Figures {
  std::vector<double> wall, cpu;
  void add(double w, double c) {
    wall.push_back(w);
    cpu.push_back(c);
  }
  void print(const char* what) {
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    const auto at = [](const std::vector<double>& v, double q) {
      return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
    };
    std::printf(
        "%s: median %.3f ms, p99 %.3f ms, max %.3f ms (processor: median %.3f ms, p99 "
        "%.3f ms)\n",
        what, at(wall, 0.5), at(wall, 0.99), wall.back(), at(cpu, 0.5), at(cpu, 0.99));
  }
};

void key(QLineEdit* field, Qt::Key code, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
  QApplication::sendEvent(field, &press);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace benchloft;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Folder folder;
  AppModel model(dependencies(folder));
  model.setSnapshot(bigSnapshot());
  std::printf("Model: %s\n", kFixedSnapshotNote);

  QuickPanelView::Options options;
  options.surface = QuickPanelView::Surface::menuBar;
  // Answers are not part of a keystroke; none is computed here.
  options.answerer = [](const QuickIntent&, const InventorySnapshot*, TimePoint, std::stop_token) {
    return QuickAnswer{};
  };
  options.localAddresses = [] {
    return std::vector<LocalAddress>{{"eth0", "192.168.1.20", "IPv4"}};
  };
  QuickPanelView view(model, options);
  view.show();
  QApplication::processEvents();
  QLineEdit* field = view.field();

  const std::vector<std::string> questions = {"dns example.org", "8080",
                                              "my ip",           "node",
                                              "which python?",   "port 5432",
                                              "cert github.com", "update",
                                              "prepare stack",   "listening ports",
                                              "~/Projects",      "tool1234",
                                              "ruby -v",         "{\"a\": [1, 2, 3]}"};
  Figures keystroke, withLayout, ranking;
  const ActionIndex& index = model.services().index;
  const InventorySnapshot* snapshot = &*model.snapshot();
  std::size_t rows = 0;
  for (int round = 0; round < 20; ++round) {
    for (const auto& question : questions) {
      for (std::size_t i = 0; i <= question.size(); ++i) {
        const bool clear = i == question.size();  // Escape empties the field for the next one
        const auto start = Steady::now();
        const double cpuStart = threadMillis();
        if (clear) {
          key(field, Qt::Key_Escape, {});
        } else {
          key(field, Qt::Key_unknown, QString::fromUtf8(question.substr(i, 1).c_str()));
        }
        const double wall =
            std::chrono::duration<double, std::milli>(Steady::now() - start).count();
        const double cpu = threadMillis() - cpuStart;
        keystroke.add(wall, cpu);
        // The layout pass the next paint needs.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        withLayout.add(std::chrono::duration<double, std::milli>(Steady::now() - start).count(),
                       threadMillis() - cpuStart);
        rows += static_cast<std::size_t>(view.rowCount());
        // What of it is the action index's ranking alone (the core's share).
        const std::string text = field->text().toStdString();
        const auto rankStart = Steady::now();
        const double rankCpu = threadMillis();
        [[maybe_unused]] const auto ranked =
            index.results(text, snapshot, {}, folder.path.string());
        ranking.add(std::chrono::duration<double, std::milli>(Steady::now() - rankStart).count(),
                    threadMillis() - rankCpu);
      }
      // Let the window catch up (paints, the stopped answer timer) between questions.
      QApplication::processEvents();
    }
  }
  std::printf("keystrokes: %zu over 2,000 installations (%zu rows shown)\n", keystroke.wall.size(),
              rows);
  keystroke.print("per keystroke (intent, ranking, card update)");
  withLayout.print("with the layout pass");
  ranking.print("of which the action index's ranking");
  std::printf("goal: median < 1 ms, p99 < 4 ms\n");
  return 0;
}
