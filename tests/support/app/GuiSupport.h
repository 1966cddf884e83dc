#pragma once

// The real main window over a real application model on a private copy of the sample Mac, with
// every prompt and desktop service answered by the test.

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "AppModelSupport.h"
#include "Desktop/DesktopServices.h"
#include "UI/Kit/Prompts.h"
#include "UI/Tour/Snapshots.h"
#include "UI/Window/MainWindow.h"

namespace benchloft::testing {

// The open dialog of that object name, once it shows.
template <typename T>
T* shownDialog(const char* objectName) {
  T* found = nullptr;
  (void)waitUntil([&] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->objectName() == QLatin1String(objectName) && window->isVisible())
        found = qobject_cast<T*>(window);
    }
    return found != nullptr;
  });
  return found;
}

// Answers prompts from a queue filled by the test; a question with no answer queued is kept
// pending and can be answered later (`answerPending`). Every question is recorded.
class FakePrompts final : public Prompts {
 public:
  using Answer = std::variant<bool, std::optional<std::string>, std::vector<std::string>>;
  struct Asked {
    // "confirm", "problem", "text", "folder", "files", "items" (files and folders), "save"
    std::string kind;
    QString title;
    QString message;
    QString confirmText;  // the accept button of a picker, a text question or a problem
    QString fieldLabel;   // a text question's field
    QString startFolder;  // a picker's
    bool multiple = false;
  };
  std::deque<Answer> answers;
  std::vector<Asked> asked;
  std::vector<std::function<void(Answer)>> pending;

  void confirm(QWidget*, const Confirmation& q, std::function<void(bool)> answer) override {
    ask(question("confirm", q.title, q.message, q.confirmText),
        [answer](Answer a) { answer(std::get<bool>(a)); });
  }
  // A problem is closed by any answer.
  void showProblem(QWidget*, const Problem& p, std::function<void()> done) override {
    ask(question("problem", p.title, p.message, p.closeText), [done](Answer) {
      if (done) done();
    });
  }
  using Prompts::askText;
  void askText(QWidget*, const TextQuestion& q,
               std::function<void(std::optional<std::string>)> answer) override {
    Asked asking = question("text", q.title, q.message, q.confirmText);
    asking.fieldLabel = q.fieldLabel;
    ask(std::move(asking), [answer](Answer a) { answer(std::get<std::optional<std::string>>(a)); });
  }
  // A folder picker is answered with an optional path, the others with a list of paths.
  void choose(QWidget*, const Picker& p,
              std::function<void(std::vector<std::string>)> answer) override {
    const char* kind = p.choose == Picker::Choose::folders           ? "folder"
                       : p.choose == Picker::Choose::filesAndFolders ? "items"
                                                                     : "files";
    Asked asking = question(kind, p.title, p.message, p.confirmText);
    asking.startFolder = p.startFolder;
    asking.multiple = p.multiple;
    ask(std::move(asking), [answer](Answer a) {
      if (auto* one = std::get_if<std::optional<std::string>>(&a)) {
        answer(*one ? std::vector<std::string>{**one} : std::vector<std::string>{});
      } else {
        answer(std::get<std::vector<std::string>>(a));
      }
    });
  }
  void chooseSaveFile(QWidget*, const QString& title, const QString& suggested,
                      std::function<void(std::optional<std::string>)> answer) override {
    ask(question("save", title, suggested),
        [answer](Answer a) { answer(std::get<std::optional<std::string>>(a)); });
  }

  void answerPending(Answer a) {
    ASSERT_FALSE(pending.empty());
    auto next = pending.front();
    pending.erase(pending.begin());
    next(std::move(a));
  }

 private:
  static Asked question(std::string kind, QString title, QString message,
                        QString confirmText = {}) {
    Asked asked;
    asked.kind = std::move(kind);
    asked.title = std::move(title);
    asked.message = std::move(message);
    asked.confirmText = std::move(confirmText);
    return asked;
  }
  void ask(Asked question, std::function<void(Answer)> deliver) {
    asked.push_back(std::move(question));
    if (answers.empty()) {
      pending.push_back(std::move(deliver));
      return;
    }
    Answer a = answers.front();
    answers.pop_front();
    deliver(std::move(a));
  }
};

// Records what the screens ask of the desktop; opens nothing.
class FakeDesktop final : public DesktopServices {
 public:
  std::vector<std::string> opened, revealed;
  std::vector<std::pair<std::string, std::string>> openedWith;  // application id, path
  std::vector<DesktopApplication> applications;

  bool openURL(const std::string& url) override {
    if (!isWebLink(url)) return false;
    opened.push_back(url);
    return true;
  }
  bool reveal(const std::string& path) override {
    revealed.push_back(path);
    return true;
  }
  std::vector<DesktopApplication> applicationsFor(const std::string&, std::size_t limit) override {
    auto out = applications;
    if (out.size() > limit) out.resize(limit);
    return out;
  }
  bool openWith(const DesktopApplication& app, const std::string& path) override {
    openedWith.emplace_back(app.id, path);
    return true;
  }
};

// A model over a sandbox copy and the main window around it (shown, offscreen).
struct WindowHarness {
  ModelHarness harness;
  FakePrompts prompts;
  FakeDesktop desktop;
  std::unique_ptr<AppModel> model;
  std::unique_ptr<MainWindow> window;

  // `adjust` changes the model's dependencies first (a loopback DNS server, a CA file, …).
  explicit WindowHarness(bool sandboxMode = true, bool show = true,
                         const std::function<void(AppModel::Dependencies&)>& adjust = {}) {
    AppModel::Dependencies dependencies = harness.dependencies(sandboxMode);
    if (adjust) adjust(dependencies);
    model = std::make_unique<AppModel>(std::move(dependencies));
    window = std::make_unique<MainWindow>(*model, prompts, desktop);
    if (show) {
      window->show();
      (void)QTest::qWaitForWindowExposed(window.get());
    }
  }
  ~WindowHarness() {
    window.reset();
    if (model) model->waitForSaves();
    model.reset();
  }

  // Waits for the first scan (started when the window was shown).
  bool scanned() {
    return waitUntil([&] { return model->snapshot() && !model->isScanning(); }, kSlow);
  }
  // The screen of the current section.
  [[nodiscard]] QWidget* screen() const { return window->currentScreen(); }
  template <typename T = QWidget>
  T* find(const char* objectName) const {
    return window->findChild<T*>(QString::fromUtf8(objectName));
  }
  ScreenContext context() { return window->context(); }
};

// Writes a dialog's (or any widget's) image into the build folder's images/ for review.
inline void captureForReview(QWidget* widget, const std::string& file) {
  std::error_code error;
  std::filesystem::create_directories(BENCHLOFT_TEST_IMAGES, error);
  SnapshotTour::writeImage(widget, BENCHLOFT_TEST_IMAGES, file, file);
}

// Pixels of a focus frame: changed by the focus and in the highlight (or, on a selected row,
// the highlighted text) colour.
inline int framePixels(const QImage& before, const QImage& after) {
  const QColor highlight = QApplication::palette().color(QPalette::Highlight);
  const QColor onSelection = QApplication::palette().color(QPalette::HighlightedText);
  int framed = 0;
  for (int y = 0; y < after.height() && y < before.height(); ++y) {
    for (int x = 0; x < after.width() && x < before.width(); ++x) {
      const QColor now = after.pixelColor(x, y);
      if (now == before.pixelColor(x, y)) continue;
      auto near = [&](const QColor& want) {
        return std::abs(now.red() - want.red()) + std::abs(now.green() - want.green()) +
                   std::abs(now.blue() - want.blue()) <
               40;
      };
      if (near(highlight) || near(onSelection)) ++framed;
    }
  }
  return framed;
}

}  // namespace benchloft::testing
