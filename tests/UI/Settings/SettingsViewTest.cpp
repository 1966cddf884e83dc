/*
 * Tests the settings screen: each control writes settings.json at once, the operation log, the
 * pasted and probed terminal PATH, the shortcut card and the about card. SettingsHarness puts a
 * HotKeyCenter backed by FakeHotKeys into the window and then opens the settings section. Its
 * saved() reads the settings back from disk, not from the model, so every check proves that the
 * write really happened. Prompts are answered from the harness's queued answers, which are
 * consumed in click order.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "App/HotKeyCenter.h"
#include "UI/Settings/SettingsView.h"
#include "support/MissingProgram.h"
#include "support/app/GuiSupport.h"

namespace benchloft::testing {
namespace {

// Registers what it is asked to, refusing the combinations named in `taken`.
class FakeHotKeys final : public HotKeyRegistering {
 public:
  // Entries use the same form registerKey builds, e.g. "D|control,option,", so a refusal matches
  // only that exact key and modifier order.
  std::vector<std::string> taken;
  std::vector<std::string> registered;  // "key|mods" of every registration
  int unregistered = 0;
  // Joins the key and every modifier with a trailing comma: "D" with {"control","option"} becomes
  // "D|control,option,". A taken combination returns false and is not recorded; any other is
  // appended to registered and accepted.
  bool registerKey(const std::string& key, const std::vector<std::string>& modifiers) override {
    std::string joined = key + "|";
    for (const auto& m : modifiers) joined += m + ",";
    if (std::find(taken.begin(), taken.end(), joined) != taken.end()) return false;
    registered.push_back(joined);
    return true;
  }
  void unregisterKey() override { ++unregistered; }
};

struct SettingsHarness : WindowHarness {
  std::shared_ptr<FakeHotKeys> keys = std::make_shared<FakeHotKeys>();
  // The system name given here is the one the refusal message quotes in ShortcutCard.
  HotKeyCenter hotKeys{keys, "Debian GNU/Linux"};
  SettingsHarness() {
    window->setHotKeyCenter(&hotKeys);
    model->setSection(AppSection::settings);
  }
  // Waits for pending saves first, so the file holds the last control change before it is read and
  // decoded from the harness's store directory.
  AppSettings saved() {
    model->waitForSaves();
    return decodeJson<AppSettings>(std::string_view(readFile(harness.store / "settings.json")))
        .value();
  }
};

TEST(SettingsView, EveryControlIsSavedAtOnce) {
  SettingsHarness h;
  auto* schedule = h.find<QComboBox>("updateSchedule");
  ASSERT_TRUE(schedule);
  schedule->setCurrentIndex(schedule->findText("Weekly"));
  EXPECT_EQ(h.saved().updateCheckHours, 168);
  schedule->setCurrentIndex(schedule->findText("Only when I ask"));
  EXPECT_EQ(h.saved().updateCheckHours, 0);
  EXPECT_EQ(h.find<QLabel>("scheduleLine")->text(),
            "No check is scheduled. Use Check now in Updates whenever you want.");

  struct Toggle {
    const char* name;
    std::function<bool(const AppSettings&)> read;
  };
  // Each checkbox's object name is paired with the field it writes; panelPinned is optional and
  // reads as false when absent.
  const std::vector<Toggle> toggles = {
      {"probeUnidentified", [](const AppSettings& s) { return s.probeUnidentified; }},
      {"historyEnabled", [](const AppSettings& s) { return s.historyEnabled; }},
      {"hotKeyEnabled", [](const AppSettings& s) { return s.hotKeyEnabled; }},
      {"panelPinned", [](const AppSettings& s) { return s.panelPinned.value_or(false); }},
  };
  // Each box is clicked twice from its current state, so both the flip and the return to the old
  // value must reach the file.
  for (const auto& t : toggles) {
    auto* box = h.find<QCheckBox>(t.name);
    ASSERT_TRUE(box) << t.name;
    const bool before = t.read(h.model->settings());
    box->click();
    EXPECT_EQ(t.read(h.saved()), !before) << t.name;
    box->click();
    EXPECT_EQ(t.read(h.saved()), before) << t.name;
  }
  // A pin switched on and off again is stored as false, not left out.
  EXPECT_EQ(h.saved().panelPinned, std::optional<bool>(false));

  // 27 entries are the 26 letters plus Space; with A at 0 and S at 18, Space sits at 19 and T
  // moves to 20.
  auto* key = h.find<QComboBox>("hotKeyLetter");
  ASSERT_EQ(key->count(), 27);
  EXPECT_EQ(key->itemText(19), "Space");  // between S and T
  key->setCurrentIndex(key->findText("K"));
  EXPECT_EQ(h.saved().hotKeyLetter, "K");
}

// 45 records are logged: odd numbers succeed and even ones fail. The page is left and reopened
// before the counts label is read.
TEST(SettingsView, OperationLogShowsTheThirtyNewest) {
  SettingsHarness h;
  for (int i = 1; i <= 45; ++i) {
    OperationRecord record;
    record.title = "run " + std::to_string(i);
    record.status = i % 2 ? OperationRecord::Status::succeeded : OperationRecord::Status::failed;
    h.model->log(record);
  }
  h.model->setSection(AppSection::overview);
  h.model->setSection(AppSection::settings);
  EXPECT_EQ(h.find<QLabel>("historyCounts")->text(), "0 recent host(s), 45 operation record(s).");
  h.find<QPushButton>("toggleLog")->click();
  const auto entries = h.screen()->findChildren<QWidget*>("logEntry");
  // The 30 newest of 45 run from "run 45" down to "run 16" (45 − 30 + 1), newest first.
  ASSERT_EQ(entries.size(), 30);
  // visibleContents collects only shown widgets, so the test waits until the last entry is visible
  // before reading it.
  ASSERT_TRUE(waitUntil([&] { return entries.back()->isVisible(); }));
  const auto first = SnapshotTour::visibleContents(entries.front()).texts;
  const auto last = SnapshotTour::visibleContents(entries.back()).texts;
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(first.front(), "run 45");
  EXPECT_EQ(last.front(), "run 16");
  EXPECT_EQ(h.find<QPushButton>("toggleLog")->text(), "Hide operation log");

  // Clearing asks first; the answer "no" keeps everything.
  h.prompts.answers.push_back(false);
  h.find<QPushButton>("clearHistory")->click();
  ASSERT_EQ(h.prompts.asked.back().title, "Clear recent hosts and the operation log?");
  EXPECT_EQ(h.model->operations().size(), 45u);
  h.prompts.answers.push_back(true);
  h.find<QPushButton>("clearHistory")->click();
  EXPECT_TRUE(h.model->operations().empty());
  EXPECT_TRUE(h.find<QLabel>("logEmpty"));
}

// A single word without a slash and empty text leave the button off; colon lists are accepted even
// with empty segments. The last text, ":/usr/bin::/bin:", splits into empty, /usr/bin, empty, /bin
// and empty, and is stored as 2 entries.
TEST(SettingsView, PastedPath) {
  SettingsHarness h;
  auto* field = h.find<QLineEdit>("pastedPath");
  auto* use = h.find<QPushButton>("usePastedPath");
  struct Case {
    const char* text;
    bool enabled;
  };
  for (const Case& c : {Case{"usr", false}, Case{"", false}, Case{"/usr/bin:/bin", true},
                        Case{":/usr/bin::/bin:", true}}) {
    field->setText(c.text);
    EXPECT_EQ(use->isEnabled(), c.enabled) << c.text;
  }
  use->click();
  // The model sets the path after the click returns, so the test polls with the slow timeout.
  ASSERT_TRUE(waitUntil([&] { return h.model->settings().terminalPath.has_value(); }, kSlow));
  ASSERT_TRUE(waitUntil([&] { return field->text().isEmpty(); }, kSlow));
  EXPECT_EQ(h.model->settings().terminalPathSource, "pasted by you");
  auto* stored = h.find<QLabel>("storedPathText");
  ASSERT_TRUE(waitUntil([&] { return stored->isVisible(); }));
  EXPECT_TRUE(stored->text().startsWith("Terminal PATH with 2 entries, pasted by you on "))
      << stored->text().toStdString();
  h.find<QPushButton>("forgetPath")->click();
  ASSERT_TRUE(waitUntil([&] { return !h.model->settings().terminalPath; }, kSlow));
}

// The default harness runs in sandbox mode, where the probe button is off; a harness with sandbox
// mode off enables it.
TEST(SettingsView, LoginShellProbeAsksFirstAndIsOffInTheSandbox) {
  {
    SettingsHarness sandboxed;
    EXPECT_FALSE(sandboxed.find<QPushButton>("probeLoginShell")->isEnabled());
  }
  // The rest runs a real login shell, so a machine without /bin/bash is reported through the
  // missing-program macro.
  if (!std::filesystem::exists("/bin/bash")) BENCHLOFT_MISSING_PROGRAM() << "no bash";
  WindowHarness w(/*sandboxMode=*/false);
  w.model->setSection(AppSection::settings);
  auto* probe = w.find<QPushButton>("probeLoginShell");
  ASSERT_TRUE(probe->isEnabled());
  w.prompts.answers.push_back(false);  // declined: nothing runs
  probe->click();
  ASSERT_EQ(w.prompts.asked.back().title, "Run your login shell once?");
  EXPECT_FALSE(w.find<QLabel>("terminalMessage")->isVisible());
  w.prompts.answers.push_back(true);
  probe->click();
  auto* message = w.find<QLabel>("terminalMessage");
  ASSERT_TRUE(waitUntil([&] { return message->isVisible(); }, kSlow));
  // Either the PATH was read or the model says why not; the page shows the model's answer.
  if (message->text() == "Terminal PATH captured.") {
    EXPECT_TRUE(w.model->settings().terminalPath.has_value());
  } else {
    EXPECT_FALSE(message->text().isEmpty());
  }
}

// apply registers the default settings first, giving Shift+Super+D. Each step toggles one
// modifier: removing command leaves Shift+D, removing shift leaves no modifier, and adding control
// gives Ctrl+D.
TEST(SettingsView, ShortcutCard) {
  SettingsHarness h;
  h.hotKeys.apply(h.model->settings());
  auto* line = h.find<QLabel>("currentShortcut");
  EXPECT_EQ(line->text(), "Current shortcut: Shift+Super+D. Registered.");

  struct Step {
    const char* modifier;  // toggled
    const char* line;
  };
  const std::vector<Step> steps = {
      {"command", "Current shortcut: Shift+D. Registered."},
      {"shift", "Current shortcut: D. Choose at least one modifier key."},
      {"control", "Current shortcut: Ctrl+D. Registered."},
  };
  for (const auto& step : steps) {
    h.find<QToolButton>((std::string("modifier-") + step.modifier).c_str())->click();
    EXPECT_EQ(line->text(), step.line) << step.modifier;
  }
  EXPECT_EQ(h.saved().hotKeyModifiers, std::vector<std::string>{"control"});

  // A combination the system refuses names this system.
  h.keys->taken = {"D|control,option,"};
  h.find<QToolButton>("modifier-option")->click();
  EXPECT_EQ(line->text(),
            "Current shortcut: Ctrl+Alt+D. Debian GNU/Linux refused this combination (it is "
            "probably used by another app). Pick a different one.");

  // Off: the row is disabled, the stored shortcut still shown, the status empty.
  h.find<QCheckBox>("hotKeyEnabled")->click();
  EXPECT_FALSE(h.find("shortcutRow")->isEnabled());
  EXPECT_EQ(line->text(), "Current shortcut: Ctrl+Alt+D. ");
}

// Only two registrations happen: the first case, and Space with control, where "bogus" is dropped.
// The reordered modifiers, the empty modifiers, the lowercase letter and the disabled case
// register nothing.
TEST(HotKeyCenter, DescriptorsAndStatus) {
  auto keys = std::make_shared<FakeHotKeys>();
  HotKeyCenter center(keys, "Debian GNU/Linux");
  struct Case {
    std::string letter;
    std::vector<std::string> modifiers;
    bool enabled;
    QString status;
  };
  const std::vector<Case> cases = {
      {"D", {"command", "shift"}, true, "Registered."},
      {"D", {"shift", "command"}, true, "Registered."},  // same descriptor: nothing changes
      {"D", {}, true, "Choose at least one modifier key."},
      {"d", {"command"}, true, "Choose one of the keys offered: A to Z or Space."},
      {"Space", {"control", "bogus"}, true, "Registered."},
      {"Space", {"control"}, false, ""},
  };
  for (const auto& c : cases) {
    AppSettings s;
    s.hotKeyLetter = c.letter;
    s.hotKeyModifiers = c.modifiers;
    s.hotKeyEnabled = c.enabled;
    center.apply(s);
    EXPECT_EQ(center.statusMessage(), c.status) << c.letter;
  }
  EXPECT_EQ(keys->registered.size(), 2u);  // the reordered modifiers did not register again
  // describe puts modifiers in a fixed order, drops duplicates and unknown names, and shows
  // "command" as Super.
  EXPECT_EQ(HotKeyCenter::describe("D", {"command", "shift", "command"}), "Shift+Super+D");
  EXPECT_EQ(HotKeyCenter::describe("Space", {"control"}), "Ctrl+Space");
  EXPECT_EQ(HotKeyCenter::describe("K", {"bogus"}), "K");
}

// The about card lists the build kind, the bundle state and the store path. The website button
// goes through the fake desktop, and the app-update check is off.
TEST(SettingsView, AboutCardAndWebsite) {
  SettingsHarness h;
  const auto texts = SnapshotTour::visibleContents(h.find("cardAbout")).texts;
  EXPECT_NE(std::find(texts.begin(), texts.end(), "development"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Not running from an app bundle"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), h.harness.store.string()), texts.end());
  h.find<QPushButton>("website")->click();
  EXPECT_EQ(h.desktop.opened, std::vector<std::string>{kWebsite});
  EXPECT_FALSE(h.find<QPushButton>("checkAppUpdates")->isEnabled());
}

}  // namespace
}  // namespace benchloft::testing
