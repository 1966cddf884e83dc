#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QToolButton>

#include "App/AppEvents.h"
#include "App/HotKeyCenter.h"
#include "UI/Window/BenchloftApp.h"
#include "support/app/GuiSupport.h"
#include "support/app/QuickPanelSupport.h"

namespace benchloft::testing {
namespace {

using Surface = QuickPanelView::Surface;

QuickAnswer card(std::string title, std::optional<std::string> copyText,
                 std::optional<CenterAction> followUp = std::nullopt) {
  QuickAnswer a;
  a.title = std::move(title);
  a.headline = "headline";
  a.copyText = std::move(copyText);
  a.followUp = std::move(followUp);
  return a;
}

// A port question is answered from this machine's listening ports (the real lsof), no sooner
// than 0.14 s after the last key, with "Looking…" until then.
TEST(QuickPanel, PortQuestionIsAnsweredAfterTheLastKey) {
  QTcpServer listener;
  ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
  const QString port = QString::number(listener.serverPort());

  PanelHarness h(false);
  QuickPanelView* view = h.panel();
  QTest::keyClicks(view->field(), QStringLiteral("port ") + port);
  QElapsedTimer sinceLastKey;
  sinceLastKey.start();
  EXPECT_EQ(labelText(view, "answerPrompt"), "Looking…");
  ASSERT_TRUE(waitUntil([&] { return view->answer().has_value(); }, kSlow));
  EXPECT_GE(sinceLastKey.elapsed(), QuickPanelView::kAnswerDelayMilliseconds);
  EXPECT_EQ(view->answer()->title, "Port " + port.toStdString());
  EXPECT_EQ(view->answer()->copyText, std::to_string(::getpid()));
  EXPECT_FALSE(view->busy());
  EXPECT_EQ(labelText(view, "answerHint"), "↩ copy");
}

// A host question shows what Return would do and asks nothing before it (loopback DNS); the
// lookup is then recorded in the history unless the history is off.
TEST(QuickPanel, HostQuestionWaitsForReturnAndIsRecordedPerSetting) {
  for (const bool history : {true, false}) {
    LoopbackDnsServer dns;
    dns.add({"example.test", "MX", 300, "10 mail.example.test"});
    PanelHarness h(false, [&](AppModel::Dependencies& d) {
      d.dnsServer = "127.0.0.1";
      d.dnsServerPort = dns.port();
    });
    AppSettings settings = h.model->settings();
    settings.historyEnabled = history;
    h.model->setSettings(settings);
    QuickPanelView* view = h.panel();
    QTest::keyClicks(view->field(), QStringLiteral("mx example.test"));
    EXPECT_EQ(labelText(view, "answerPrompt"), "Press ↩ to look up MX records of example.test");
    settle(3 * QuickPanelView::kAnswerDelayMilliseconds);
    EXPECT_EQ(dns.questionCount(), 0u);
    EXPECT_FALSE(view->busy());

    press(view, Qt::Key_Return);
    EXPECT_TRUE(view->busy());
    EXPECT_EQ(labelText(view, "answerPrompt"), "Asking…");
    ASSERT_TRUE(waitUntil([&] { return view->answer().has_value(); }, kSlow));
    EXPECT_GE(dns.questionCount(), 1u);
    EXPECT_NE(view->answer()->headline.find("mail.example.test"), std::string::npos)
        << view->answer()->headline;
    EXPECT_TRUE(child<QPushButton>(view, "answerAskAgain")->isVisibleTo(view));
    if (history) {
      ASSERT_EQ(h.model->quick().history.size(), 1u);
      EXPECT_EQ(h.model->quick().history.front().tool, "dns");
      EXPECT_EQ(h.model->quick().history.front().input, "example.test");
    } else {
      EXPECT_TRUE(h.model->quick().history.empty());
    }
  }
}

// An answer that arrives after the question changed is dropped and records nothing; the lookup
// was asked to stop when the question changed. A repeated Return stops the lookup it replaces;
// a held (auto-repeating) Return starts nothing.
TEST(QuickPanel, StaleAndReplacedAnswersAreDropped) {
  PanelHarness h;
  AppSettings settings = h.model->settings();
  settings.historyEnabled = true;
  h.model->setSettings(settings);
  h.gate->card = [](const QuickIntent&) { return card("Ping", std::nullopt); };
  h.gate->setHold(true);
  QuickPanelView* view = h.panel();

  QTest::keyClicks(view->field(), QStringLiteral("ping example.test"));
  press(view, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return h.gate->asked() == 1; }));
  QTest::keyClicks(view->field(), QStringLiteral("x"));  // another host now
  EXPECT_FALSE(view->busy());
  h.gate->release();
  ASSERT_TRUE(waitUntil([&] { return h.gate->answered() == 1; }));
  settle();
  EXPECT_FALSE(view->answer());
  EXPECT_EQ(h.gate->stopsSeen(), 1);
  EXPECT_TRUE(h.model->quick().history.empty());

  // Return twice: the first lookup is stopped, only the second one's answer is shown.
  press(view, Qt::Key_Return);
  press(view, Qt::Key_Return);
  for (int i = 0; i < 5; ++i) press(view, Qt::Key_Return, true);  // held: nothing more
  ASSERT_TRUE(waitUntil([&] { return h.gate->asked() == 3; }));
  h.gate->release();
  h.gate->release();
  ASSERT_TRUE(waitUntil([&] { return view->answer().has_value(); }));
  settle();
  EXPECT_EQ(h.gate->asked(), 3);
  EXPECT_EQ(h.gate->stopsSeen(), 2);
  EXPECT_EQ(h.model->quick().history.size(), 1u);
  EXPECT_EQ(h.model->quick().history.front().tool, "ping");
}

// Return on the card copies (again and again), follows up, or asks; on an action row it runs
// the action; on a row that no longer exists it does nothing.
TEST(QuickPanel, ReturnTable) {
  const CenterAction doctor{"open|doctor", "Doctor", "", "stethoscope",
                            CenterAction::Open{AppSection::doctor}};
  struct Case {
    const char* name;
    QString query;
    std::optional<QuickAnswer> answer;  // the scripted answer; none: the question is not asked
    int downs;                          // Down presses before Return
    std::function<void(PanelHarness&, QuickPanelView*)> check;
  };
  const std::vector<Case> cases = {
      {"copies the answer's text twice", "port 4321", card("Port 4321", "4321"), 0,
       [](PanelHarness&, QuickPanelView* view) {
         EXPECT_EQ(QGuiApplication::clipboard()->text(), "4321");
         EXPECT_EQ(labelText(view, "answerHint"), "Copied");
         QGuiApplication::clipboard()->setText("other");
         press(view, Qt::Key_Return);
         EXPECT_EQ(QGuiApplication::clipboard()->text(), "4321");
       }},
      {"follows up without copy text", "port 4321", card("Port 4321", std::nullopt, doctor), 0,
       [](PanelHarness& h, QuickPanelView* view) {
         EXPECT_EQ(h.model->section(), AppSection::doctor);
         EXPECT_FALSE(view->window()->isVisible());  // the panel closed first
       }},
      {"asks a question not answered yet", "ping example.test", std::nullopt, 0,
       [](PanelHarness& h, QuickPanelView*) {
         EXPECT_TRUE(waitUntil([&] { return h.gate->asked() == 1; }));
       }},
      {"runs the selected action", "", std::nullopt, 1,
       [](PanelHarness& h, QuickPanelView* view) {
         // The empty field's second row checks for updates.
         EXPECT_EQ(view->actions()[1].id, ActionIndex::updatesAction().id);
         EXPECT_EQ(h.model->section(), AppSection::updates);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelHarness h;
    if (c.answer) h.gate->card = [a = *c.answer](const QuickIntent&) { return a; };
    QuickPanelView* view = h.panel();
    h.model->setSection(AppSection::collections);
    QTest::keyClicks(view->field(), c.query);
    if (c.answer) {
      ASSERT_TRUE(waitUntil([&] { return view->answer().has_value(); }));
    }
    for (int i = 0; i < c.downs; ++i) press(view, Qt::Key_Down);
    press(view, Qt::Key_Return);
    c.check(h, view);
  }

  // A row that went away: the list got shorter under the selection.
  PanelHarness h;
  QuickPanelView* view = h.panel();
  for (int i = 0; i < 3; ++i) press(view, Qt::Key_Down);
  EXPECT_EQ(view->index(), 3);
  h.model->setSection(AppSection::collections);
  AppSettings settings = h.model->settings();
  settings.recentProjects = {};
  h.model->setSettings(settings);
  ASSERT_LT(view->rowCount(), 5);
  QTest::keyClicks(view->field(), QStringLiteral("zzqx"));
  EXPECT_EQ(view->index(), 0);
  press(view, Qt::Key_Return);
  EXPECT_EQ(h.model->section(), AppSection::collections);
}

// Up and Down stay within the rows; Escape clears the text first, then closes the panel (a
// pinned one stays).
TEST(QuickPanel, KeyboardClampsAndEscape) {
  PanelHarness h;
  QuickPanelView* view = h.panel();
  const int rows = view->rowCount();
  ASSERT_EQ(rows, 4);  // the empty field's suggestions
  for (int i = 0; i < 10; ++i) press(view, Qt::Key_Down);
  EXPECT_EQ(view->index(), rows - 1);
  EXPECT_TRUE(
      child<QWidget>(view, "actionRow3")->findChild<QLabel*>("actionMark")->isVisibleTo(view));
  for (int i = 0; i < 10; ++i) press(view, Qt::Key_Up);
  EXPECT_EQ(view->index(), 0);

  QTest::keyClicks(view->field(), QStringLiteral("zzqxv qqq"));  // nothing matches
  EXPECT_EQ(view->rowCount(), 0);
  EXPECT_TRUE(child<QLabel>(view, "noAnswer")->isVisibleTo(view));
  press(view, Qt::Key_Down);
  EXPECT_EQ(view->index(), 0);

  press(view, Qt::Key_Escape);
  EXPECT_EQ(view->query(), "");
  EXPECT_TRUE(h.controller->panel()->isVisible());
  press(view, Qt::Key_Escape);
  EXPECT_FALSE(h.controller->panel()->isVisible());

  AppSettings settings = h.model->settings();
  settings.panelPinned = true;
  h.model->setSettings(settings);
  h.panel();
  press(view, Qt::Key_Escape);
  EXPECT_TRUE(h.controller->panel()->isVisible());
}

// How many actions are suggested: 4 for an empty field, 6 for text that asks nothing, 3 beside
// an answer, none for JSON (whose card is its only row).
TEST(QuickPanel, SuggestionCaps) {
  PanelHarness h;
  ASSERT_TRUE(h.scanned());
  auto view = h.standalone();
  struct Case {
    QString query;
    bool intent;
    std::size_t most;
    bool some;  // at least one suggestion
  };
  const std::vector<Case> cases = {{"", false, 4, true},
                                   {"e", false, 6, true},
                                   {"port 8080", true, 3, true},
                                   {"node", true, 3, false},
                                   {"{\"a\": [1, 2]}", true, 0, false}};
  for (const Case& c : cases) {
    view->setQuery(c.query);
    EXPECT_EQ(view->intent().has_value(), c.intent) << c.query.toStdString();
    EXPECT_LE(view->actions().size(), c.most) << c.query.toStdString();
    if (c.some) {
      EXPECT_FALSE(view->actions().empty()) << c.query.toStdString();
    }
  }
  EXPECT_EQ(view->rowCount(), 1);
  EXPECT_FALSE(child<QLabel>(view.get(), "noAnswer")->isVisibleTo(view.get()));
  // A tool question does not suggest the installations its card already shows.
  view->setQuery("node");
  for (const auto& action : view->actions()) {
    EXPECT_FALSE(std::holds_alternative<CenterAction::ShowInstallation>(action.kind)) << action.id;
  }
}

// An answer shows its first eight lines, with a symbol only on the lines that need attention.
TEST(QuickPanel, AnswerShowsEightOfTwelveLines) {
  PanelHarness h;
  h.gate->card = [](const QuickIntent&) {
    QuickAnswer a = card("Listening ports", std::nullopt);
    for (int i = 0; i < 12; ++i) {
      a.lines.push_back({":" + std::to_string(3000 + i), "node · pid " + std::to_string(i),
                         i == 1 ? QuickAnswer::Tone::warning : QuickAnswer::Tone::ok});
    }
    a.note = "12 ports.";
    return a;
  };
  QuickPanelView* view = h.panel();
  QTest::keyClicks(view->field(), QStringLiteral("ports"));
  ASSERT_TRUE(waitUntil([&] { return view->answer().has_value(); }));
  int shown = 0;
  for (int i = 0; i < 12; ++i) {
    auto* line = child<QWidget>(view, ("answerLine" + std::to_string(i)).c_str());
    if (line && line->isVisibleTo(view)) ++shown;
  }
  EXPECT_EQ(shown, 8);
  auto* second = child<QWidget>(view, "answerLine1");
  EXPECT_TRUE(second->findChild<QLabel*>("lineIcon")->isVisibleTo(view));
  EXPECT_EQ(second->findChild<QLabel*>("lineIcon")->accessibleName(), "Attention");
  EXPECT_FALSE(
      child<QWidget>(view, "answerLine0")->findChild<QLabel*>("lineIcon")->isVisibleTo(view));
  EXPECT_EQ(child<QWidget>(view, "answerLine0")->findChild<QToolButton*>("lineCopy")->toolTip(),
            "Copy :3000");
  EXPECT_EQ(labelText(view, "answerNote"), "12 ports.");
}

// The glance: the local IPv4 address, "No inventory yet" before a scan, the update count link
// (none at 0, singular at 1), and the tray's footer with its tool count and Refresh.
TEST(QuickPanel, GlanceUpdateCountAndFooter) {
  PanelHarness h;
  auto view = h.standalone();
  auto items = view->glanceItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], std::make_pair(QString("Local IP"), QString("192.168.1.20")));
  EXPECT_TRUE(child<QLabel>(view.get(), "glanceNoInventory")->isVisibleTo(view.get()));
  EXPECT_FALSE(child<QLabel>(view.get(), "footerTools")->isVisibleTo(view.get()));

  auto* updates = child<QPushButton>(view.get(), "glanceUpdates");
  for (const int count : {0, 1, 2}) {
    UpdateCheck check;
    check.checkedAt = h.harness.clock->now();
    for (int i = 0; i < count; ++i) {
      UpdateItem item;
      item.id = "formula|/opt/homebrew|pkg" + std::to_string(i);
      item.name = "pkg" + std::to_string(i);
      item.state = UpdateItem::State::available;
      check.items.push_back(item);
    }
    h.model->setUpdateCheck(check);
    EXPECT_EQ(updates->isVisibleTo(view.get()), count > 0) << count;
    if (count == 1) {
      EXPECT_EQ(updates->text(), "1 update available");
    }
    if (count == 2) {
      EXPECT_EQ(updates->text(), "2 updates available");
    }
  }
  h.model->setSection(AppSection::collections);
  updates->click();
  EXPECT_EQ(h.model->section(), AppSection::updates);
  EXPECT_FALSE(view->isVisible());  // the tray's window closed

  view->show();
  ASSERT_TRUE(h.scanned());
  EXPECT_FALSE(child<QLabel>(view.get(), "glanceNoInventory")->isVisibleTo(view.get()));
  items = view->glanceItems();
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(items[1].first, "Node.js");
  const QString tools = labelText(view.get(), "footerTools");
  EXPECT_TRUE(
      tools.startsWith(QString::number(h.model->snapshot()->toolCount()) + " tools · scanned "))
      << tools.toStdString();
  auto* refresh = child<QPushButton>(view.get(), "footerRefresh");
  EXPECT_TRUE(refresh->isEnabled());
  h.model->setIsScanning(true);
  EXPECT_FALSE(refresh->isEnabled());
  h.model->setIsScanning(false);
  EXPECT_TRUE(refresh->isEnabled());
  // The floating panel has no footer.
  EXPECT_FALSE(child<QWidget>(h.panel(), "footer"));
}

// A copy shows "Copied" for 1.4 s, counted from the first of two quick copies.
TEST(QuickPanel, CopiedMarkLastsFromTheFirstCopy) {
  PanelHarness h;
  auto view = h.standalone();
  QElapsedTimer since;
  since.start();
  view->copy("192.168.1.20");
  EXPECT_TRUE(view->copied());
  EXPECT_TRUE(child<QLabel>(view.get(), "glanceCopied")->isVisibleTo(view.get()));
  settle(400);
  view->copy("192.168.1.20");
  ASSERT_TRUE(waitUntil([&] { return !view->copied(); }));
  EXPECT_LT(since.elapsed(), QuickPanelView::kCopiedMilliseconds + 350);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "192.168.1.20");
}

// A preset answer is shown from the start and typing asks nothing by itself; Return still does.
TEST(QuickPanel, PresetAnswer) {
  PanelHarness h;
  auto o = h.options();
  o.surface = Surface::panel;
  o.presetQuery = "port 5432";
  o.presetAnswer = card("Port 5432", "812");
  QuickPanelView view(*h.model, o);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  EXPECT_EQ(view.query(), "port 5432");
  ASSERT_TRUE(view.answer());
  EXPECT_EQ(view.answer()->title, "Port 5432");
  QTest::keyClicks(view.field(), QStringLiteral("1"));
  settle(3 * QuickPanelView::kAnswerDelayMilliseconds);
  EXPECT_EQ(h.gate->asked(), 0);
  press(&view, Qt::Key_Return);
  EXPECT_TRUE(waitUntil([&] { return h.gate->asked() == 1; }));
}

// --- the floating panel's controller ---

// The first showing is centred, its lower edge 60 px above the middle of the screen; a toggle
// announces itself (the panel's question is cleared); the pin flips the saved setting.
TEST(CommandCenter, PlacementToggleAndPin) {
  PanelHarness h;
  CommandPanel* panel = h.controller->ensure(*h.model);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(panel->x() + panel->width() / 2, area.x() + area.width() / 2);
  EXPECT_EQ(panel->geometry().bottom() + 1, area.y() + area.height() / 2 - 60);
  EXPECT_FALSE(panel->isVisible());

  QSignalSpy announced(&AppEvents::instance(), &AppEvents::toggleCommandCenter);
  QuickPanelView* view = h.panel();
  EXPECT_EQ(announced.count(), 1);
  ASSERT_TRUE(waitUntil([&] { return panel->isActiveWindow(); }));
  QTest::keyClicks(view->field(), QStringLiteral("node"));
  h.controller->toggle(*h.model);  // shown and focused: hides
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(announced.count(), 1);
  h.controller->toggle(*h.model);  // up again, with a fresh question
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(announced.count(), 2);
  EXPECT_EQ(view->query(), "");
  h.controller->panel()->hide();

  auto* pin = child<QToolButton>(view, "quickPin");
  EXPECT_EQ(pin->accessibleName(), "Pin panel on top");
  pin->click();
  EXPECT_EQ(h.model->settings().panelPinned, true);
  EXPECT_EQ(pin->accessibleName(), "Unpin panel");
  EXPECT_EQ(pin->toolTip(), "Pinned: stays on top of other apps. Click to unpin.");
  h.model->waitForSaves();
  const auto saved = h.model->services().store->load<AppSettings>(AppSettings::kDocumentName);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->panelPinned, true);
  pin->click();
  EXPECT_EQ(h.model->settings().panelPinned, false);
}

// The height follows the content with the top edge kept, except for 40 px or less and for no
// change at all.
TEST(CommandCenter, HeightFollowsTheContent) {
  PanelHarness h;
  CommandPanel* panel = h.controller->ensure(*h.model);
  panel->setGeometry(100, 100, QuickPanelView::kWidth, 300);
  struct Case {
    int content;
    int height;
  };
  for (const Case& c : std::vector<Case>{{40, 300}, {12, 300}, {300, 300}, {41, 41}, {500, 500}}) {
    h.controller->fitHeight(c.content);
    EXPECT_EQ(panel->geometry(), QRect(100, 100, QuickPanelView::kWidth, c.height)) << c.content;
  }
  // And the panel does it by itself when an answer makes the content taller.
  h.gate->card = [](const QuickIntent&) {
    QuickAnswer a = card("Lines", std::nullopt);
    for (int i = 0; i < 8; ++i) a.lines.push_back({"L" + std::to_string(i), "value"});
    return a;
  };
  QuickPanelView* view = h.panel();
  ASSERT_TRUE(waitUntil([&] { return panel->height() == panel->contentHeight(); }));
  const int before = panel->height();
  const int top = panel->geometry().top();
  QTest::keyClicks(view->field(), QStringLiteral("ports"));
  ASSERT_TRUE(waitUntil([&] { return view->answer().has_value(); }));
  EXPECT_TRUE(waitUntil(
      [&] { return panel->height() > before && panel->height() == panel->contentHeight(); }));
  EXPECT_EQ(panel->geometry().top(), top);
}

// Losing the focus to another application hides the panel unless it is pinned; a pin changed
// on the settings page is applied to the panel that exists.
TEST(CommandCenter, DeactivationHidesUnlessPinned) {
  PanelHarness h;
  h.panel();
  CommandPanel* panel = h.controller->panel();
  emit qApp->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_TRUE(waitUntil([&] { return !panel->isVisible(); }));

  // Pinned on the settings page (which knows nothing of the panel but announces the change).
  WindowHarness w;
  CommandCenterController controller(h.options());
  controller.toggle(*w.model);
  panel = controller.panel();
  w.model->setSection(AppSection::settings);
  auto* pin = w.find<QCheckBox>("panelPinned");
  ASSERT_TRUE(pin);
  pin->click();
  EXPECT_EQ(w.model->settings().panelPinned, true);
  EXPECT_TRUE(controller.isPinned());
  panel->show();
  emit qApp->applicationStateChanged(Qt::ApplicationInactive);
  settle(200);
  EXPECT_TRUE(panel->isVisible());
  emit qApp->applicationStateChanged(Qt::ApplicationActive);
}

// At start only a pinned panel is made and shown; a saved frame puts it back, but not one that
// no screen shows any more, nor a document that does not read.
TEST(CommandCenter, RestoreAtStartAndSavedFrames) {
  {
    PanelHarness h;
    h.controller->restoreIfPinned(*h.model);
    EXPECT_FALSE(h.controller->panel());
  }
  struct Case {
    std::string document;
    bool used;
  };
  const std::vector<Case> cases = {
      {R"({"x": 40, "y": 30, "width": 560, "height": 200})", true},
      {R"({"x": 90000, "y": 90000, "width": 560, "height": 200})", false},
      {R"({"x": 40, "y": 30, "width": 560})", false},
      {R"({"x": 1e30, "y": 30, "width": 560, "height": 200})", false},
      {"not json", false},
  };
  for (const Case& c : cases) {
    PanelHarness h;
    std::filesystem::create_directories(h.harness.store);
    ASSERT_TRUE(
        DataStore::writeAtomically(h.harness.store / "BenchloftQuickPanel.json", c.document));
    AppSettings settings = h.model->settings();
    settings.panelPinned = true;
    h.model->setSettings(settings);
    h.controller->restoreIfPinned(*h.model);
    CommandPanel* panel = h.controller->panel();
    ASSERT_TRUE(panel) << c.document;
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->pos() == QPoint(40, 30), c.used) << c.document;
  }
}

// The tray popup stays beside its icon and inside the screen.
TEST(MenuBarPopup, Placement) {
  const QRect screen(0, 0, 1280, 800);
  const QSize size(560, 300);
  struct Case {
    QRect icon;
    QPoint at;
  };
  const std::vector<Case> cases = {
      {{1200, 0, 24, 24}, {720, 28}},    // top bar, near the right edge: under it, clamped
      {{600, 776, 24, 24}, {332, 472}},  // bottom panel: above it
      {{0, 300, 24, 24}, {0, 328}},      // left edge
      {{600, 700, 24, 24}, {332, 396}},  // no room below: above
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MenuBarPopup::placement(c.icon, size, screen), c.at) << c.icon.y();
  }
}

// The frame's wiring: a press of the registered shortcut toggles the floating panel, the tray's
// activation shows the quick panel as a popup (with the footer), and its float button hands
// over to the floating panel.
TEST(AppFrame, ShortcutAndTrayReachTheQuickPanel) {
  struct Keys final : HotKeyRegistering {
    int registered = 0;
    bool registerKey(const std::string&, const std::vector<std::string>&) override {
      ++registered;
      return true;
    }
    void unregisterKey() override {}
  };
  ModelHarness harness;
  FakePrompts prompts;
  FakeDesktop desktop;
  auto keys = std::make_shared<Keys>();
  AppFrame frame({harness.dependencies(), &prompts, &desktop, false, keys});
  frame.openMainWindow();
  EXPECT_EQ(keys->registered, 1);
  EXPECT_EQ(frame.hotKeys().statusMessage(), "Registered.");
  EXPECT_FALSE(frame.commandCenter().panel());  // not pinned: nothing made at start

  keys->onPress();
  ASSERT_TRUE(frame.commandCenter().panel());
  EXPECT_TRUE(frame.commandCenter().panel()->isVisible());

  frame.showMenuBarPanel();
  MenuBarPopup* popup = frame.menuBarPopup();
  ASSERT_TRUE(popup);
  EXPECT_TRUE(popup->isVisible());
  EXPECT_EQ(popup->view()->surface(), Surface::menuBar);
  EXPECT_TRUE(child<QWidget>(popup, "footer"));
  frame.commandCenter().panel()->hide();
  child<QToolButton>(popup, "quickFloat")->click();
  EXPECT_FALSE(popup->isVisible());
  EXPECT_TRUE(frame.commandCenter().panel()->isVisible());
  frame.model().waitForSaves();
}

// The floating panel has no window-manager frame: its own 1-px edge in the palette's mid colour
// keeps it apart from a window of the same colour behind it, on every side, at any height.
TEST(QuickPanel, FloatingPanelDrawsAnEdgeInTheMidColour) {
  PanelHarness h;
  h.panel();
  CommandPanel* panel = h.controller->panel();
  ASSERT_NE(panel, nullptr);
  const QColor mid = panel->palette().color(QPalette::Mid);
  for (const int height : {CommandCenterController::kInitialHeight, 400}) {
    SCOPED_TRACE(height);
    panel->resize(QuickPanelView::kWidth, height);
    const QImage image = panel->grab().toImage();
    const int w = image.width() - 1, hh = image.height() - 1;
    for (const QPoint& at : {QPoint(0, hh / 2), QPoint(w, hh / 2), QPoint(w / 2, 0),
                             QPoint(w / 2, hh), QPoint(0, 0), QPoint(w, hh)}) {
      EXPECT_EQ(image.pixelColor(at).rgb(), mid.rgb()) << at.x() << "," << at.y();
    }
    // Inside the edge the panel's own background shows.
    EXPECT_NE(image.pixelColor(1, hh / 2).rgb(), mid.rgb());
  }
}

}  // namespace
}  // namespace benchloft::testing
