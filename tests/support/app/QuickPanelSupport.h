#pragma once

// The quick panel over a real application model on a copy of the sample Mac, with answers the
// test can script and hold.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AppModelSupport.h"
#include "UI/QuickPanel/CommandCenterPanel.h"
#include "UI/QuickPanel/QuickPanelView.h"

namespace benchloft::testing {

// Scripted answers: each question gets `card(intent)`; while `hold` is set an answer waits
// until the test releases one. Counts the questions asked and the stops seen when answering.
class AnswerGate {
 public:
  std::function<QuickAnswer(const QuickIntent&)> card = [](const QuickIntent&) {
    QuickAnswer a;
    a.title = "Scripted";
    a.headline = "scripted answer";
    return a;
  };

  QuickPanelView::Answerer answerer(std::shared_ptr<AnswerGate> self) {
    return [self](const QuickIntent& intent, const InventorySnapshot*, TimePoint,
                  std::stop_token stop) {
      std::unique_lock lock(self->mutex_);
      ++self->asked_;
      self->changed_.notify_all();
      self->changed_.wait(lock, [&] { return !self->hold_ || self->released_ > 0; });
      if (self->hold_) --self->released_;
      if (stop.stop_requested()) ++self->stopsSeen_;
      ++self->answered_;
      auto make = self->card;
      lock.unlock();
      return make(intent);
    };
  }

  void setHold(bool hold) {
    std::lock_guard lock(mutex_);
    hold_ = hold;
    changed_.notify_all();
  }
  void release() {
    std::lock_guard lock(mutex_);
    ++released_;
    changed_.notify_all();
  }
  [[nodiscard]] int asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  [[nodiscard]] int answered() {
    std::lock_guard lock(mutex_);
    return answered_;
  }
  [[nodiscard]] int stopsSeen() {
    std::lock_guard lock(mutex_);
    return stopsSeen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool hold_ = false;
  int released_ = 0;
  int asked_ = 0;
  int answered_ = 0;
  int stopsSeen_ = 0;
};

// The sample address list of the glance.
inline std::vector<LocalAddress> sampleAddresses() {
  return {{"eth0", "192.168.1.20", "IPv4"}, {"eth0", "fd00::20", "IPv6"}};
}

struct PanelHarness {
  ModelHarness harness;
  std::shared_ptr<AnswerGate> gate = std::make_shared<AnswerGate>();
  std::unique_ptr<AppModel> model;
  std::unique_ptr<CommandCenterController> controller;

  // `scripted` false: the real answer engine over the model's services.
  explicit PanelHarness(bool scripted = true,
                        const std::function<void(AppModel::Dependencies&)>& adjust = {}) {
    auto dependencies = harness.dependencies();
    if (adjust) adjust(dependencies);
    model = std::make_unique<AppModel>(std::move(dependencies));
    controller = std::make_unique<CommandCenterController>(options(scripted));
  }
  ~PanelHarness() {
    gate->setHold(false);
    controller.reset();
    model->waitForSaves();
    model.reset();
  }

  [[nodiscard]] QuickPanelView::Options options(bool scripted = true) {
    QuickPanelView::Options o;
    if (scripted) o.answerer = gate->answerer(gate);
    o.localAddresses = [] { return sampleAddresses(); };
    o.quit = [] {};
    return o;
  }

  // The floating panel's view, shown.
  QuickPanelView* panel() {
    controller->toggle(*model);
    QuickPanelView* view = controller->panel()->view();
    (void)QTest::qWaitForWindowExposed(controller->panel());
    return view;
  }

  // A view of its own (tray surface unless told), shown in a window of its own.
  std::unique_ptr<QuickPanelView> standalone(
      QuickPanelView::Surface surface = QuickPanelView::Surface::menuBar, bool scripted = true) {
    auto o = options(scripted);
    o.surface = surface;
    o.controller = controller.get();
    auto view = std::make_unique<QuickPanelView>(*model, std::move(o));
    view->show();
    (void)QTest::qWaitForWindowExposed(view.get());
    return view;
  }

  bool scanned() {
    (void)model->refreshInventory();
    return waitUntil([&] { return model->snapshot() && !model->isScanning(); }, kSlow);
  }
};

template <typename T = QWidget>
T* child(QWidget* root, const char* name) {
  return root->findChild<T*>(QString::fromUtf8(name));
}

inline QString labelText(QWidget* root, const char* name) {
  auto* l = child<QLabel>(root, name);
  return l ? l->text() : QString();
}

inline void press(QuickPanelView* view, Qt::Key key, bool autoRepeat = false) {
  QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
  QApplication::sendEvent(view->field(), &event);
}

}  // namespace benchloft::testing
