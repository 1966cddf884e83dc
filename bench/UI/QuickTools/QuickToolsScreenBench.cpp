// Formatting a 50 MB JSON document from the Quick Tools page, in the real main window:
//
// - the window thread stays free while it runs: the longest event it handles from the press of
//   Format until the formatted text is painted takes at most 16 ms of its processor time (the
//   gaps between the ticks of a 1 ms timer on that thread are printed beside it);
// - the formatted text is painted within 1.2x the formatter's own time for the same document.
//   Compared in processor time (best of the rounds), which the load of other processes does not
//   inflate; the wall-clock figures are printed beside it.
//
// Then the editor's own stall: documents of 1 to 8 MB set as editable documents and typed into,
// the longest window-thread event beside the editor's limit (goal: under 50 ms within it).
//
// Also measured the same way: the document handed to the page by another screen (the model's
// openJSON, as the quick answers do) while the window shows another section, so that the page is
// made afresh with it and formats it on arrival; no window-thread event over 50 ms. Rounds of the
// formatter alone and of the page alternate.
//
// First of all, the switch to the page from another section, with each tab as the one it opens
// on: the window thread's processor time from the switch to the painted page (goal: 16 ms).
// Prints the figures and exits non-zero when a goal is missed.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextCursor>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "AppBenchSupport.h"
#include "Desktop/DesktopServices.h"
#include "QuickTools/LocalTools.h"
#include "UI/Kit/Prompts.h"
#include "UI/QuickTools/JSONBenchSupport.h"
#include "UI/QuickTools/JSONEditor.h"
#include "UI/QuickTools/QuickToolsView.h"
#include "UI/Window/MainWindow.h"

namespace benchloft {
namespace {

using namespace jsonbench;

// Processor time of every thread of this process: unlike the wall clock, the load of other
// processes on the machine does not inflate it.
double processSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The longest time the window thread went without serving its 1 ms timer.
class StallProbe {
 public:
  StallProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const auto now = Steady::now();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
  }
  void start() {
    longest_ = {};
    last_ = Steady::now();
    timer_.start();
  }
  void stop() {
    const auto now = Steady::now();
    longest_ = std::max(longest_, now - last_);
    timer_.stop();
  }
  [[nodiscard]] double longestMs() const { return seconds(longest_) * 1000; }

 private:
  QTimer timer_;
  Steady::time_point last_;
  Steady::duration longest_{};
};

struct Round {
  double seconds = 0;
  double cpuSeconds = 0;   // processor time of the whole process from the press to the paint
  double stallMs = 0;      // longest gap between timer ticks (includes waiting for a processor)
  double eventWallMs = 0;  // longest single event handled
  double eventCpuMs = 0;   // the same, in the thread's processor time
  bool ok = false;
};

// Runs `trigger` from the event loop and waits until the page's editor shows `expectedBytes` of
// formatted text, painted. The page is looked up after the trigger: handed a document from another
// screen, the window makes the page afresh. With `probe` a 1 ms timer ticks on the window thread
// meanwhile (the gaps between its ticks); without it the thread sleeps between events, so that
// the processor time counted is the work's alone.
Round measure(const std::function<QuickToolsView*()>& currentPage, std::size_t expectedBytes,
              const std::function<void()>& trigger, bool probe) {
  StallProbe ticks;
  QEventLoop loop;
  bool shown = false;
  Steady::time_point start, end;
  double cpuStart = 0, cpuEnd = 0;
  QPointer<QuickToolsView> page;
  QMetaObject::Connection connection;
  auto* app = static_cast<TimedApp*>(qApp);
  app->longestWallMs = app->longestCpuMs = 0;
  if (probe) ticks.start();
  app->recording = true;
  // The press is an event of the loop, like a click.
  QTimer::singleShot(probe ? 5 : 0, &loop, [&] {
    start = Steady::now();
    cpuStart = processSeconds();
    trigger();
    page = currentPage();
    if (!page) {
      loop.quit();
      return;
    }
    JSONEditor* editor = page->jsonEditor();
    connection = QObject::connect(editor, &JSONEditor::displayed, [&, editor] {
      if (editor->isPreparing() || editor->text()->size() != expectedBytes) return;
      editor->largeView()->viewport()->repaint();
      end = Steady::now();
      cpuEnd = processSeconds();
      shown = true;
      // One more tick after the paint: its gap belongs to the run too.
      QTimer::singleShot(probe ? 20 : 0, &loop, &QEventLoop::quit);
    });
  });
  QTimer::singleShot(120'000, &loop, &QEventLoop::quit);
  loop.exec();
  if (probe) ticks.stop();
  app->recording = false;
  QObject::disconnect(connection);
  Round round;
  round.ok = shown && page && !page->isFormatting();
  round.seconds = seconds(end - start);
  round.cpuSeconds = cpuEnd - cpuStart;
  round.stallMs = probe ? ticks.longestMs() : 0;
  round.eventWallMs = app->longestWallMs;
  round.eventCpuMs = app->longestCpuMs;
  return round;
}

// Puts the raw document into the editor and waits until it shows and its validity mark has been
// worked out (not measured): the page checks a large text off the window thread after typing
// pauses, and that check would otherwise share the processors with the formatting measured.
void load(QuickToolsView& page, const std::shared_ptr<const std::string>& raw) {
  JSONEditor* editor = page.jsonEditor();
  editor->setText(raw);
  auto* valid = page.findChild<QWidget*>(QStringLiteral("jsonValid"));
  const auto start = Steady::now();
  while (editor->isPreparing() || page.isFormatting() ||
         (!raw->empty() && !valid->isVisibleTo(&page) && seconds(Steady::now() - start) < 60)) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
}

// The editor's stall: a formatted document of `bytes` is set as an editable document (made ready
// off the window thread, as the page does) and then typed into, a key every 30 ms, and the
// page's check of the edited text runs after typing pauses. The longest event of the window
// thread from the setting to the end of the check, in its processor time and wall time.
struct EditRound {
  std::size_t bytes = 0;
  std::size_t lines = 0;
  double setCpuMs = 0, setWallMs = 0;
  double editCpuMs = 0, editWallMs = 0;
};

void runFor(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

EditRound measureEditing(QuickToolsView& page, const std::shared_ptr<const std::string>& text) {
  auto* app = static_cast<TimedApp*>(qApp);
  JSONEditor* editor = page.jsonEditor();
  EditRound round;
  round.bytes = text->size();
  round.lines = static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n')) + 1;
  auto prepared = QtConcurrent::run([text] { return JSONEditor::prepareEditable(text); }).result();
  app->longestWallMs = app->longestCpuMs = 0;
  app->recording = true;
  QTimer::singleShot(0, editor, [editor, &prepared] { editor->show(std::move(prepared)); });
  runFor(400);
  app->recording = false;
  round.setCpuMs = app->longestCpuMs;
  round.setWallMs = app->longestWallMs;

  QPlainTextEdit* plain = editor->plainEditor();
  QTextCursor cursor(plain->document());
  cursor.movePosition(QTextCursor::Start);
  cursor.movePosition(QTextCursor::Down, QTextCursor::MoveAnchor, 3);
  cursor.movePosition(QTextCursor::EndOfLine);
  plain->setTextCursor(cursor);
  app->longestWallMs = app->longestCpuMs = 0;
  app->recording = true;
  for (int i = 0; i < 10; ++i) {
    QTimer::singleShot(30 * i, plain, [plain] {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
      QCoreApplication::sendEvent(plain, &press);
    });
  }
  // The typing, the pause after it and the check of the edited text.
  const auto start = Steady::now();
  runFor(30 * 10 + 400);
  auto* valid = page.findChild<QWidget*>(QStringLiteral("jsonValid"));
  while (!valid->isVisibleTo(&page) && seconds(Steady::now() - start) < 60) runFor(20);
  app->recording = false;
  round.editCpuMs = app->longestCpuMs;
  round.editWallMs = app->longestWallMs;
  return round;
}

}  // namespace
}  // namespace benchloft

int main(int argc, char** argv) {
  using namespace benchloft;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TimedApp app(argc, argv);

  const auto raw = std::make_shared<const std::string>(document(50u * 1000 * 1000));
  std::printf("Document: %.1f MB of JSON\n", static_cast<double>(raw->size()) / 1e6);

  Folder folder;
  DialogPrompts prompts;
  XdgDesktopServices desktop;
  AppModel model(dependencies(folder));
  model.setQuickTab("json");
  model.setSection(AppSection::quickTools);
  MainWindow window(model, prompts, desktop);
  window.show();
  QCoreApplication::processEvents();
  // The page on screen: the window makes it afresh whenever the section changes to it.
  const auto currentPage = [&window] {
    return qobject_cast<QuickToolsView*>(window.currentScreen());
  };
  if (!currentPage()) {
    std::printf("the Quick Tools page did not open\n");
    return 1;
  }

  // The model shows a fixed snapshot: nothing scans this machine beside the rounds.
  std::printf("Model: %s\n", kFixedSnapshotNote);

  // Switching to the page from another section, with each tab as the one it opens on: the page
  // made afresh, the old one deleted, the new one laid out and painted (the window thread's
  // processor time, median of the rounds; goal: within a frame, 16 ms).
  bool ok = true;
  {
    double worstCpu = 0;
    std::printf(
        "Section switch to the page, from Overview (median, window-thread processor time "
        "/ wall):");
    for (const auto& tab : QuickToolsView::kTabs) {
      model.setQuickTab(std::string(tab.id));
      std::vector<double> cpu, wall;
      for (int round = 0; round < 9; ++round) {
        model.setSection(AppSection::overview);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const auto start = Steady::now();
        const double cpuStart = TimedApp::threadSeconds();
        model.setSection(AppSection::quickTools);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        (void)window.currentScreen()->grab();
        cpu.push_back((TimedApp::threadSeconds() - cpuStart) * 1000);
        wall.push_back(seconds(Steady::now() - start) * 1000);
      }
      std::ranges::sort(cpu);
      std::ranges::sort(wall);
      std::printf(" %s %.1f / %.1f ms;", std::string(tab.id).c_str(), cpu[cpu.size() / 2],
                  wall[wall.size() / 2]);
      worstCpu = std::max(worstCpu, cpu[cpu.size() / 2]);
    }
    std::printf(" worst %.1f ms (goal <= 16 ms)\n", worstCpu);
    if (worstCpu > 16) ok = false;
    model.setQuickTab("json");
    QCoreApplication::processEvents();
  }
  const auto format = [&currentPage] {
    return currentPage()->findChild<QPushButton*>(QStringLiteral("formatJSON"));
  };

  // The formatter alone, called exactly as the page calls it: on one of the model's workers, on
  // the text the editor holds, its result kept as the text the editor will show (and let go
  // only after the time is taken).
  std::size_t formattedBytes = 0;
  double formatterCpu = 1e9;
  auto formatAlone = [&] {
    const JSONEditor::Snapshot snapshot{raw, {}};
    const auto start = Steady::now();
    const double cpu = processSeconds();
    auto formatted = QtConcurrent::run(&model.workers(), [snapshot] {
                       auto result =
                           JSONTool::format(*snapshot.text(), JSONTool::Style::pretty, "  ");
                       return result ? std::make_shared<const std::string>(std::move(*result))
                                     : JSONEditor::Text();
                     }).result();
    const double took = seconds(Steady::now() - start);
    formatterCpu = std::min(formatterCpu, processSeconds() - cpu);
    formattedBytes = formatted ? formatted->size() : 0;
    return took;
  };
  if (formatAlone(); formattedBytes == 0) {
    std::printf("the document does not format\n");
    return 1;
  }
  {
    auto formatted =
        std::make_shared<const std::string>(*JSONTool::format(*raw, JSONTool::Style::pretty, "  "));
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
      const auto start = Steady::now();
      auto prepared = JSONEditor::prepare(formatted);
      best = std::min(best, seconds(Steady::now() - start));
    }
    std::printf("Making the formatted text ready for the editor (line index): %.3f s\n", best);
  }

  // Rounds of the formatter alone and of the page alternate, so that a change in the machine's
  // load weighs on both; the best of each is compared.
  constexpr int kRounds = 6;
  double formatter = 1e9;
  Round page1, page2;
  double eventCpu1 = 0, eventWall1 = 0, gap1 = 0, eventCpu2 = 0, eventWall2 = 0, gap2 = 0;
  bool allShown = true;
  auto keep = [&](const Round& round, Round& best, double& cpu, double& wall, double& gap) {
    if (!round.ok) allShown = false;
    cpu = std::max(cpu, round.eventCpuMs);
    wall = std::max(wall, round.eventWallMs);
    gap = std::max(gap, round.stallMs);
    if (!best.ok || (round.ok && round.cpuSeconds < best.cpuSeconds)) {
      const double wall = best.ok ? std::min(best.seconds, round.seconds) : round.seconds;
      best = round;
      best.seconds = wall;
    } else if (round.ok) {
      best.seconds = std::min(best.seconds, round.seconds);
    }
  };
  for (int i = 0; i < kRounds; ++i) {
    formatter = std::min(formatter, formatAlone());
    // Odd rounds run the tick probe, even rounds count processor time undisturbed.
    const bool probe = i % 2 == 1;
    load(*currentPage(), raw);
    keep(measure(
             currentPage, formattedBytes, [&format] { format()->click(); }, probe),
         page1, eventCpu1, eventWall1, gap1);
    // Another screen hands over a text it owns: the window is on another section, and the Quick
    // Tools page is made afresh with the text. The copy this benchmark needs for that (its
    // document is shared by all rounds) is made before the measured events, and the page that
    // held the last text is gone before them too.
    model.setSection(AppSection::overview);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::string handed = *raw;
    keep(measure(
             currentPage, formattedBytes, [&model, &handed] { model.openJSON(std::move(handed)); },
             probe),
         page2, eventCpu2, eventWall2, gap2);
  }
  std::printf("JSONTool pretty, alone as the page calls it: %.3f s (%.1f MB out)\n", formatter,
              static_cast<double>(formattedBytes) / 1e6);
  if (!allShown) {
    std::printf("the formatted text did not always show\n");
    std::printf("FAIL\n");
    return 1;
  }
  // Goals: the window thread's own work (its longest event, in its processor time) and the
  // processor time from the press to the painted result against the formatter's. The wall-clock
  // figures are printed beside them; on a machine loaded by other processes they also hold time
  // the threads waited for a processor.
  const double cpuRatio = page1.cpuSeconds / formatterCpu;
  std::printf(
      "Format pressed on the page: %.3f s of processor time to the painted result, %.2fx the "
      "formatter's %.3f s (goal <= 1.2x); longest event on the window thread %.1f ms of its "
      "processor time (goal <= 16 ms)\n",
      page1.cpuSeconds, cpuRatio, formatterCpu, eventCpu1);
  std::printf(
      "  wall clock: %.3f s to the painted result against %.3f s for the formatter alone "
      "(%.2fx); longest event %.1f ms, longest gap between 1 ms timer ticks %.1f ms\n",
      page1.seconds, formatter, page1.seconds / formatter, eventWall1, gap1);
  if (cpuRatio > 1.2 || eventCpu1 > 16) ok = false;
  std::printf(
      "Handed over by another screen (openJSON): %.3f s of processor time (%.2fx), %.3f s wall; "
      "longest event on the window thread %.1f ms of its processor time (goal <= 50 ms), "
      "%.1f ms wall\n",
      page2.cpuSeconds, page2.cpuSeconds / formatterCpu, page2.seconds, eventCpu2, eventWall2);
  if (eventCpu2 > 50) ok = false;

  // Editing in place: where the editor's limit lies. Documents of a few sizes, each formatted,
  // set as editable documents whatever their size; the longest event while setting and while
  // typing (goal: under 50 ms up to the editor's limit).
  load(*currentPage(), std::make_shared<const std::string>());
  std::printf("Editing in place (the editor's limit: %zu MB or %zu lines):\n",
              JSONEditor::kEditableBytes / (1024 * 1024), JSONEditor::kEditableLines);
  for (const std::size_t megabytes : {1u, 2u, 4u, 8u}) {
    auto formatted = JSONTool::format(document(megabytes * 1024 * 1024 * 55 / 100),
                                      JSONTool::Style::pretty, "  ");
    if (!formatted) continue;
    auto text = std::make_shared<const std::string>(std::move(*formatted));
    const EditRound round = measureEditing(*currentPage(), text);
    const bool withinLimit =
        round.bytes <= JSONEditor::kEditableBytes && round.lines <= JSONEditor::kEditableLines;
    std::printf(
        "  %.1f MB, %zu lines%s: setting %.1f ms (%.1f ms wall), typing and its check %.1f ms "
        "(%.1f ms wall) longest event of the window thread in its processor time\n",
        static_cast<double>(round.bytes) / 1e6, round.lines,
        withinLimit ? "" : " (above the limit)", round.setCpuMs, round.setWallMs, round.editCpuMs,
        round.editWallMs);
    if (withinLimit && round.editCpuMs > 50) ok = false;
    load(*currentPage(), std::make_shared<const std::string>());
  }

  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
