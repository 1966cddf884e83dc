#pragma once

// The real main window over a real application model on a private copy of the sample Mac, with
// every prompt and desktop service answered by the test.

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "AppModelSupport.h"
#include "Desktop/DesktopServices.h"
#include "UI/Window/MainWindow.h"
#include "UI/Kit/Prompts.h"
#include "UI/Tour/Snapshots.h"

namespace benchloft::testing {

// Answers prompts from a queue filled by the test; a question with no answer queued is kept
// pending and can be answered later (`answerPending`). Every question is recorded.
class FakePrompts final : public Prompts {
 public:
  using Answer = std::variant<bool, std::optional<std::string>, std::vector<std::string>>;
  struct Asked {
    std::string kind;  // "confirm", "text", "folder", "files", "save"
    QString title;
    QString message;
  };
  std::deque<Answer> answers;
  std::vector<Asked> asked;
  std::vector<std::function<void(Answer)>> pending;

  void confirm(QWidget*, const Confirmation& q, std::function<void(bool)> answer) override {
    ask("confirm", q.title, q.message, [answer](Answer a) { answer(std::get<bool>(a)); });
  }
  void askText(QWidget*, const QString& title, const QString& message, const QString&,
               std::function<void(std::optional<std::string>)> answer) override {
    ask("text", title, message,
        [answer](Answer a) { answer(std::get<std::optional<std::string>>(a)); });
  }
  void chooseFolder(QWidget*, const QString& message, const QString&,
                    std::function<void(std::optional<std::string>)> answer) override {
    ask("folder", message, {},
        [answer](Answer a) { answer(std::get<std::optional<std::string>>(a)); });
  }
  void chooseFiles(QWidget*, const QString& title, const QString&, bool,
                   std::function<void(std::vector<std::string>)> answer) override {
    ask("files", title, {}, [answer](Answer a) { answer(std::get<std::vector<std::string>>(a)); });
  }
  void chooseSaveFile(QWidget*, const QString& title, const QString& suggested,
                      std::function<void(std::optional<std::string>)> answer) override {
    ask("save", title, suggested,
        [answer](Answer a) { answer(std::get<std::optional<std::string>>(a)); });
  }

  void answerPending(Answer a) {
    ASSERT_FALSE(pending.empty());
    auto next = pending.front();
    pending.erase(pending.begin());
    next(std::move(a));
  }

 private:
  void ask(std::string kind, QString title, QString message, std::function<void(Answer)> deliver) {
    asked.push_back({std::move(kind), std::move(title), std::move(message)});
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

}  // namespace benchloft::testing
