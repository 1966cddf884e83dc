// Every screen, and the panel, over a model that goes away before it or after it. A screen's work
// runs on the model's workers; the model's destructor lets running work finish, and its result
// then waits in the event queue for a screen that may still be there. Nothing may reach the
// model once it is gone (the test binary runs under AddressSanitizer, which reports any read).

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "App/AppEvents.h"
#include "UI/QuickPanel/QuickPanelView.h"
#include "UI/QuickTools/QuickToolsView.h"
#include "UI/Window/Screens.h"
#include "support/app/GuiSupport.h"
#include "support/app/QuickPanelSupport.h"

namespace benchloft::testing {
namespace {

using namespace std::chrono_literals;

enum class Order { modelFirst, screenFirst };

const char* name(Order order) {
  return order == Order::modelFirst ? "model first" : "screen first";
}

// Takes both apart in `order`, letting the event loop run in between: results of work that was
// under way arrive then.
// `pending`: how long what the widget has put off (a timer) takes to come due.
void takeApart(Order order, std::unique_ptr<AppModel>& model, std::unique_ptr<QWidget>& widget,
               std::chrono::milliseconds pending = 0ms) {
  const int wait = static_cast<int>((pending + 150ms).count());
  if (order == Order::modelFirst) {
    model.reset();
    settle(wait);
    // The minute's renewal of relative dates ("3 minutes ago") comes whatever went before.
    emit AppEvents::instance().minuteTick();
    settle(20);
    widget.reset();
  } else {
    widget.reset();
    settle(wait);
    model.reset();
  }
  settle(20);
}

// A JSON document the page formats off the window thread.
std::string largeJSON() {
  std::string text = "[";
  for (int i = 0; i < 20000; ++i) {
    if (i) text += ",";
    text += "{\"id\":" + std::to_string(i) + ",\"name\":\"n" + std::to_string(i) + "\"}";
  }
  return text + "]";
}

struct ScreenCase {
  std::string name;
  AppSection section;
  // What the model holds before the screen is made (work a screen starts when it appears).
  std::function<void(AppModel&)> before = [](AppModel&) {};
  // What is done on the screen once made (work started by a hand).
  std::function<void(AppModel&, QWidget&)> after = [](AppModel&, QWidget&) {};
};

TEST(ScreenLifetime, EveryScreenAndItsModelGoInEitherOrder) {
  ModelHarness harness;
  // One scan of the sample Mac, shown by every model below: screens that read a snapshot start
  // their work on it.
  std::optional<InventorySnapshot> snapshot;
  {
    AppModel scanning(harness.dependencies());
    ASSERT_TRUE(await(scanning.refreshInventory()));
    snapshot = scanning.snapshot();
    scanning.waitForSaves();
  }
  ASSERT_TRUE(snapshot);

  std::vector<ScreenCase> setups;
  for (const AppSection section : allSections()) {
    setups.push_back({sectionSlug(section), section});
  }
  // Work under way on the screens that start some by themselves or at a hand.
  setups.push_back({"overview with a question", AppSection::overview, [](AppModel&) {},
                    [](AppModel&, QWidget& screen) {
                      // Drawn again when the interfaces arrive; the question reads the model.
                      auto* field = screen.findChild<QLineEdit*>(QStringLiteral("quickQuestion"));
                      ASSERT_NE(field, nullptr);
                      field->setText(QStringLiteral("node"));
                    }});
  setups.push_back({"quick tools reading ports", AppSection::quickTools,
                    [](AppModel& model) { model.setQuickTab("ports"); }});
  setups.push_back({"quick tools formatting", AppSection::quickTools,
                    [](AppModel& model) { model.setQuickTab("json"); },
                    [](AppModel& model, QWidget& screen) {
                      model.openJSON(largeJSON());
                      auto* page = qobject_cast<QuickToolsView*>(&screen);
                      ASSERT_NE(page, nullptr);
                      EXPECT_TRUE(page->isFormatting());
                    }});
  setups.push_back({"quick tools images", AppSection::quickTools,
                    [](AppModel& model) { model.setQuickTab("images"); }});
  setups.push_back({"services looking up a port", AppSection::services,
                    [](AppModel& model) { model.setPortQuery("1"); }});

  for (const ScreenCase& setup : setups) {
    for (const Order order : {Order::modelFirst, Order::screenFirst}) {
      SCOPED_TRACE(setup.name + ", " + name(order));
      FakePrompts prompts;
      FakeDesktop desktop;
      auto model = std::make_unique<AppModel>(harness.dependencies());
      model->setSnapshot(snapshot);
      setup.before(*model);
      std::unique_ptr<QWidget> screen(
          makeScreen(setup.section, ScreenContext{*model, prompts, desktop}, nullptr));
      setup.after(*model, *screen);
      takeApart(order, model, screen);
    }
  }
}

// The quick panel with a lookup under way, a question waiting for its delay after a key, and a
// copy mark that clears itself later.
TEST(ScreenLifetime, QuickPanelAndItsModelGoInEitherOrder) {
  for (const Order order : {Order::modelFirst, Order::screenFirst}) {
    SCOPED_TRACE(name(order));
    ModelHarness harness;
    auto gate = std::make_shared<AnswerGate>();
    auto model = std::make_unique<AppModel>(harness.dependencies());
    QuickPanelView::Options options;
    options.answerer = gate->answerer(gate);
    options.localAddresses = [] { return sampleAddresses(); };
    options.quit = [] {};
    auto view = std::make_unique<QuickPanelView>(*model, std::move(options));
    // Held until the model or the panel is about to go, so that the answer is still on its way.
    gate->setHold(true);
    QTest::keyClicks(view->field(), QStringLiteral("port 1"));
    ASSERT_TRUE(waitUntil([&] { return gate->asked() > 0; }));
    EXPECT_TRUE(view->busy());
    gate->setHold(false);
    view->copy("192.0.2.1");
    // One more key: the next question waits for its delay.
    QTest::keyClick(view->field(), Qt::Key_2);
    std::unique_ptr<QWidget> widget(view.release());
    takeApart(order, model, widget, std::chrono::milliseconds(QuickPanelView::kCopiedMilliseconds));
  }
}

}  // namespace
}  // namespace benchloft::testing
