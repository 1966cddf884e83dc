// A 50 MB JSON document put into the Quick Tools page's editor, in the real main window, by
// each way text comes in: Ctrl+V, the editor's context-menu Paste, a drop, and the card's Paste
// button. The clipboard (or the dragged data) holds the document before the round starts, as it
// would after a copy in another application.
//
// Goal: the window thread stays free from the paste until the text is painted: the longest
// event it handles takes at most 50 ms of its processor time (the wall time and the longest gap
// between the ticks of a 1 ms timer on that thread are printed beside it). The text is shown
// read-only (it is far beyond what the editor edits); the time to the painted text is printed.
// Prints the figures and exits non-zero when the goal is missed.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "AppBenchSupport.h"
#include "Desktop/DesktopServices.h"
#include "UI/Kit/Prompts.h"
#include "UI/QuickTools/JSONBenchSupport.h"
#include "UI/QuickTools/JSONEditor.h"
#include "UI/QuickTools/QuickToolsView.h"
#include "UI/Window/MainWindow.h"

namespace benchloft {
namespace {

using namespace jsonbench;

struct Round {
  bool ok = false;
  double seconds = 0;      // from the paste to the painted text
  double eventCpuMs = 0;   // the longest event, in the window thread's processor time
  double eventWallMs = 0;  // the same, wall time
  double gapMs = 0;        // the longest gap between 1 ms timer ticks
};

// Runs `paste` from the event loop and waits until the editor shows `expectedBytes`, painted,
// and a moment after (the measured longest line arrives then).
Round measure(QuickToolsView& page, std::size_t expectedBytes, const std::function<void()>& paste) {
  auto* app = static_cast<TimedApp*>(qApp);
  JSONEditor* editor = page.jsonEditor();
  QEventLoop loop;
  QTimer ticks;
  ticks.setTimerType(Qt::PreciseTimer);
  ticks.setInterval(1);
  Steady::time_point last = Steady::now();
  Steady::duration gap{};
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    const auto now = Steady::now();
    gap = std::max(gap, now - last);
    last = now;
  });
  Round round;
  Steady::time_point start;
  const auto connection = QObject::connect(editor, &JSONEditor::displayed, [&] {
    if (editor->isPreparing() || editor->text()->size() != expectedBytes) return;
    editor->largeView()->viewport()->repaint();
    round.seconds = seconds(Steady::now() - start);
    round.ok = true;
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
  });
  app->longestWallMs = app->longestCpuMs = 0;
  app->recording = true;
  last = Steady::now();
  ticks.start();
  QTimer::singleShot(5, &loop, [&] {
    start = Steady::now();
    paste();
  });
  QTimer::singleShot(120'000, &loop, &QEventLoop::quit);
  loop.exec();
  ticks.stop();
  app->recording = false;
  QObject::disconnect(connection);
  round.eventCpuMs = app->longestCpuMs;
  round.eventWallMs = app->longestWallMs;
  round.gapMs = seconds(gap) * 1000;
  return round;
}

// Empties the editor and waits until the page is quiet again (its check of the last text done).
void reset(QuickToolsView& page) {
  JSONEditor* editor = page.jsonEditor();
  editor->setText(nullptr);
  const auto start = Steady::now();
  while ((editor->isPreparing() || page.isFormatting()) && seconds(Steady::now() - start) < 60) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  QEventLoop settle;
  QTimer::singleShot(300, &settle, &QEventLoop::quit);
  settle.exec();
}

}  // namespace
}  // namespace benchloft

int main(int argc, char** argv) {
  using namespace benchloft;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TimedApp app(argc, argv);

  const std::string raw = document(50u * 1000 * 1000);
  const QString characters = QString::fromStdString(raw);
  std::printf("Document: %.1f MB of JSON\n", static_cast<double>(raw.size()) / 1e6);

  Folder folder;
  DialogPrompts prompts;
  XdgDesktopServices desktop;
  AppModel model(dependencies(folder));
  model.setQuickTab("json");
  model.setSection(AppSection::quickTools);
  MainWindow window(model, prompts, desktop);
  window.show();
  QCoreApplication::processEvents();
  auto* page = qobject_cast<QuickToolsView*>(window.currentScreen());
  if (!page) {
    std::printf("the Quick Tools page did not open\n");
    return 1;
  }
  std::printf("Model: %s\n", kFixedSnapshotNote);
  JSONEditor* editor = page->jsonEditor();
  QPlainTextEdit* plain = editor->plainEditor();

  struct Way {
    const char* name;
    std::function<void()> paste;
  };
  QMimeData dragged;
  dragged.setText(characters);
  const Way ways[] = {
      {"Ctrl+V",
       [plain] {
         QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QStringLiteral("v"));
         QCoreApplication::sendEvent(plain, &press);
       }},
      {"context menu Paste",
       [plain] {
         std::unique_ptr<QMenu> menu(plain->createStandardContextMenu());
         if (auto* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
           paste->trigger();
         }
       }},
      {"drop",
       [plain, &dragged] {
         QWidget* viewport = plain->viewport();
         QDragEnterEvent enter(QPoint(4, 4), Qt::CopyAction, &dragged, Qt::LeftButton,
                               Qt::NoModifier);
         QCoreApplication::sendEvent(viewport, &enter);
         QDragMoveEvent move(QPoint(4, 4), Qt::CopyAction, &dragged, Qt::LeftButton,
                             Qt::NoModifier);
         QCoreApplication::sendEvent(viewport, &move);
         QDropEvent drop(QPointF(4, 4), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
         QCoreApplication::sendEvent(viewport, &drop);
       }},
      {"Paste button",
       [page] {
         if (auto* button = page->findChild<QAbstractButton*>(QStringLiteral("pasteJSON"))) {
           button->click();
         }
       }},
  };

  constexpr int kRounds = 3;
  bool ok = true;
  double worstCpu = 0;
  for (const Way& way : ways) {
    Round worst;
    double fastest = 1e9;
    bool shown = true;
    for (int i = 0; i < kRounds; ++i) {
      reset(*page);
      QApplication::clipboard()->setText(characters);
      plain->setFocus();
      const Round round = measure(*page, raw.size(), way.paste);
      if (!round.ok || !editor->isReadOnlyView()) shown = false;
      fastest = std::min(fastest, round.seconds);
      worst.eventCpuMs = std::max(worst.eventCpuMs, round.eventCpuMs);
      worst.eventWallMs = std::max(worst.eventWallMs, round.eventWallMs);
      worst.gapMs = std::max(worst.gapMs, round.gapMs);
    }
    if (!shown) {
      std::printf("%s: the pasted text did not show read-only\n", way.name);
      ok = false;
      continue;
    }
    std::printf(
        "%s: painted after %.3f s (best of %d); longest event on the window thread %.1f ms of "
        "its processor time (goal <= 50 ms), %.1f ms wall; longest gap between 1 ms timer ticks "
        "%.1f ms\n",
        way.name, fastest, kRounds, worst.eventCpuMs, worst.eventWallMs, worst.gapMs);
    worstCpu = std::max(worstCpu, worst.eventCpuMs);
  }
  if (worstCpu > 50) ok = false;
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
