/*
 * Checks that each toggle and exclusive choice on the app's screens has the same effect whether it
 * is clicked or driven through its accessibility action, and that the screens' own updates from
 * the model never come back as user changes. The first test walks a list of Screen entries in
 * order: show brings a screen into the shared window and returns its root, controls builds Control
 * records against that root, and sameEffect compares the effect strings after a click, its undo,
 * and the same two steps done through the accessibility interface. The second test runs Case
 * entries as show, change, settle and check. It uses QSignalSpy counts to prove that each model
 * change is signalled once and that no request only a user may cause follows it.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <functional>

#include "App/AppEvents.h"
#include "App/SnapshotFixture.h"
#include "Features/Migration.h"
#include "UI/Inventory/InstalledScreen.h"
#include "UI/Kit/DiagnosticsKit.h"
#include "UI/QuickTools/ImageShrinkTool.h"
#include "UI/QuickTools/QuickToolsKit.h"
#include "UI/QuickTools/QuickToolsView.h"
#include "UI/Remote/SFTPSheets.h"
#include "UI/Remote/SFTPView.h"
#include "UI/Updates/UpdatesView.h"
#include "UI/Workbench/MigrationView.h"
#include "UI/Workbench/MonitorsView.h"
#include "support/app/DiagnosticsScreensSupport.h"
#include "support/app/GuiSupport.h"

// Mouse, keyboard, voice control and switch access reach a control in different ways: a click, a
// key, or the accessibility tree's action (a check box's "toggle", a button's "press"). The
// screens answer the control's change of state, so each way has the one effect; and the screens'
// own setting of a control from the model never comes back as the user's change.

namespace benchloft::testing {
namespace {

namespace fs = std::filesystem;

// Does what a screen reader, voice control or a switch does: the control's accessibility
// action, "toggle" where it has one (check boxes, toggle buttons), else "press".
void accessibleAction(QAbstractButton* control) {
  // The interface is looked up on every call. A control with no accessible interface or no action
  // interface fails here, and ASSERT_TRUE then leaves only this helper, so the caller continues
  // and its expectations report the missing change as well.
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
  ASSERT_TRUE(iface);
  QAccessibleActionInterface* actions = iface->actionInterface();
  ASSERT_TRUE(actions);
  const QStringList names = actions->actionNames();
  // Toggle is chosen whenever the control lists it, so a check box that offers both toggle and
  // press is driven by toggle, and a plain push button falls back to press.
  const QString name = names.contains(QAccessibleActionInterface::toggleAction())
                           ? QAccessibleActionInterface::toggleAction()
                           : QAccessibleActionInterface::pressAction();
  // Checked after the choice because press may be missing too; the failure message lists every
  // action name the control does expose.
  ASSERT_TRUE(names.contains(name)) << names.join(", ").toStdString();
  actions->doAction(name);
}

// Returns the first child of root with that object name that would be visible in root's window, or
// nullptr. Screens can hold several widgets with one name while rebuilding, so hidden ones are
// skipped; T defaults to QWidget for callers that only test presence.
template <typename T = QWidget>
T* visible(QWidget* root, const char* name) {
  // Delivers queued meta-calls first, so widgets shown through queued connections are already
  // visible when isVisibleTo is asked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);  // queued shows
  for (T* widget : root->findChildren<T*>(QString::fromUtf8(name))) {
    if (widget->isVisibleTo(root->window())) return widget;
  }
  return nullptr;
}

// Picks a monitor as a user does: a click on its row.
bool selectMonitor(QWidget* screen, const Uuid& id) {
  // A null screen gives false without any lookup; otherwise the result is whatever clickRow
  // reports for the monitorsList view and the monitor's id as text.
  return screen && clickRow(screen->findChild<QAbstractItemView*>("monitorsList"), id.toString());
}

// Waits for pending saves, then decodes settings.json from the harness store, so effects read what
// was written rather than the model's memory. A file that does not decode yields default
// AppSettings.
AppSettings savedSettings(WindowHarness& w) {
  w.model->waitForSaves();
  const auto saved =
      decodeJson<AppSettings>(std::string_view(readFile(w.harness.store / "settings.json")));
  return saved ? *saved : AppSettings{};
}

// Renders a bool as on or off so that effects compare as plain strings.
std::string flag(bool on) { return on ? "on" : "off"; }

// Joins with commas and no spaces: control and shift give control,shift, and an empty list gives
// an empty string. Adding or removing one modifier therefore always changes the string.
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
  return out;
}

// The titles of the cards a page shows: which Quick Tools tab is on screen.
std::string shownCards(QWidget* root) {
  // Flushes queued calls so a tab switch has shown its cards. Then each visible card's title is
  // appended with a trailing |, in findChildren order, so two tabs showing different cards give
  // different strings and no visible card gives an empty one.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  std::string out;
  for (Card* card : root->findChildren<Card*>()) {
    if (card->isVisibleTo(root->window()) && card->titleLabel()) {
      out += card->titleLabel()->text().toStdString() + "|";
    }
  }
  return out;
}

// One control: the button acted on, the one that sets it back (itself for a check box, the
// first choice for a row of exclusive choices), and what it changes.
struct Control {
  // name and undo are object names looked up with visible; effect returns a string read fresh on
  // every call, compared before and after each action.
  std::string name;
  std::string undo;
  std::function<std::string()> effect;
};

// A screen brought on in the shared window, and its controls.
struct Screen {
  // show brings the screen up and returns the root its controls live under, or nullptr when it
  // cannot. controls is called only after show succeeds, with that root, so it may capture widgets
  // found in it.
  std::string name;
  std::function<QWidget*()> show;
  std::function<std::vector<Control>(QWidget*)> controls;
};

// Polls effect through waitUntil until it equals wanted or ten seconds pass; the by-reference
// capture is sound because waitUntil finishes before settles returns.
bool settles(const std::function<std::string()>& effect, const std::string& wanted) {
  return waitUntil([&] { return effect() == wanted; }, std::chrono::seconds(10));
}

// The click and the accessibility action of one control have the same effect, and so do the
// click and the action that set it back.
void sameEffect(const std::string& screen, QWidget* root, const Control& control) {
  // The trace names screen and control, so a failure inside the shared loop points at the exact
  // button.
  SCOPED_TRACE(screen + ": " + control.name);
  // Both buttons must already be visible before anything is pressed; for a row of exclusive
  // choices the undo is another button of the same row.
  auto* button = visible<QAbstractButton>(root, control.name.c_str());
  auto* undo = visible<QAbstractButton>(root, control.undo.c_str());
  ASSERT_TRUE(button) << "not shown";
  ASSERT_TRUE(undo) << control.undo << " not shown";
  ASSERT_TRUE(button->isEnabled());
  // The baseline must change on the click and be restored exactly by the undo. That way the
  // accessibility actions start from the same state the click did.
  const std::string before = control.effect();
  button->click();
  ASSERT_TRUE(waitUntil([&] { return control.effect() != before; }, std::chrono::seconds(10)))
      << "a click changes nothing: " << before;
  // The click's result is the target the accessibility action must reach.
  const std::string clicked = control.effect();
  undo->click();
  ASSERT_TRUE(settles(control.effect, before)) << control.effect();

  // For a check box, button and undo are the same widget, so its toggle action runs twice: the
  // first must match the click and the second must return to before.
  accessibleAction(button);
  EXPECT_TRUE(settles(control.effect, clicked))
      << "the accessibility action left " << control.effect() << " where a click gives " << clicked;
  accessibleAction(undo);
  EXPECT_TRUE(settles(control.effect, before))
      << "the accessibility action left " << control.effect() << " where a click gives " << before;
}

// Builds a formula item whose id joins source, prefix and name with |. Only available items get a
// candidate, 2.0.0 when major and 1.1.0 otherwise, so an up-to-date item has none.
UpdateItem updateItem(const std::string& name, UpdateItem::State state, bool major = false) {
  UpdateItem item;
  item.id = "formula|/opt/homebrew|" + name;
  item.source = UpdateItem::Source::formula;
  item.name = name;
  item.prefix = "/opt/homebrew";
  item.installed = "1.0.0";
  if (state == UpdateItem::State::available) item.candidate = major ? "2.0.0" : "1.1.0";
  item.state = state;
  item.isMajor = major;
  item.reason = "Because of " + name + ".";
  return item;
}

// Two available items, node being the major one, and jq up to date. The major item gives the batch
// selection's leave-major-out option something to act on.
UpdateCheck sampleCheck() {
  UpdateCheck check;
  check.checkedAt = *parseISO8601("2026-12-14T07:00:00Z");
  // git available, node available as a major update, jq up to date.
  check.items = {updateItem("git", UpdateItem::State::available),
                 updateItem("node", UpdateItem::State::available, true),
                 updateItem("jq", UpdateItem::State::upToDate)};
  check.refreshedMetadata = true;
  return check;
}

TEST(ControlActions, EveryToggleAndChoiceActsTheSameByClickAndByAccessibilityAction) {
  WindowHarness w;
  // A completed scan is required so every screen below has a snapshot to show.
  ASSERT_TRUE(w.scanned());
  AppModel& model = *w.model;
  // Settings saved once, so every effect below is read back from the file; the shortcut is on,
  // which enables its modifier keys.
  AppSettings start = model.settings();
  // Flips the check interval so the stored settings differ from the defaults and a save happens:
  // 24 becomes 168, and any other value becomes 24.
  start.updateCheckHours = start.updateCheckHours == 24 ? 168 : 24;
  start.hotKeyEnabled = true;
  model.setSettings(start);
  // saved turns a reader of AppSettings into an effect that reloads the saved file each time it is
  // called, rather than a value captured now.
  auto saved = [&w](std::function<std::string(const AppSettings&)> read) {
    return [&w, read] { return read(savedSettings(w)); };
  };

  // A terminal snapshot makes the context picker of Installed appear.
  InventorySnapshot terminal = *model.snapshot();
  // A copy of the current snapshot marked as a terminal context. Its label is what the context
  // picker shows.
  terminal.context.kind = EnvironmentContext::Kind::terminal;
  terminal.context.label = "Terminal (zsh)";
  model.setTerminalSnapshot(terminal);
  model.setUpdateCheck(sampleCheck());
  const DomainMonitor monitor = SnapshotFixture::Samples::monitor(w.harness.clock->now());
  // One monitor is installed so the Domain Monitor screen has a row to select.
  model.setMonitors({monitor});
  auto monitorFact = [&model](std::function<std::string(const DomainMonitor&)> read) {
    return [&model, read] {
      return model.monitors().empty() ? std::string("<none>") : read(model.monitors().front());
    };
  };
  // A migration profile with two formula items is written to a temporary folder. The Migration
  // screen imports it through a queued prompt answer, so restoreItem has items to select.
  TempDir profiles;
  MigrationManifest profile;
  profile.createdAt = w.harness.clock->now();
  profile.sourceArchitecture = "x86_64";
  profile.sourceMacOS = "macOS 15.2";
  profile.items = {{ManifestItem::Kind::formula, "ripgrep", "14.1.1", "Homebrew", ""},
                   {ManifestItem::Kind::formula, "wget", "1.25.0", "Homebrew", ""}};
  const fs::path profileFile = profiles.write("old-mac.json", encodeJson(profile));

  // Set by each Quick Tools show callback and captured by reference in the DNS and Images effects,
  // so they read the view current when they run.
  QuickToolsView* tools = nullptr;
  std::vector<Screen> screens = {
      {"Settings", [&] { return (model.setSection(AppSection::settings), w.screen()); },
       [&](QWidget* root) {
         // The fields are counted under the adapter group's parent, or under the whole root when
         // the group is not visible.
         QWidget* group = visible(root, "adapterGroup");
         QWidget* body = group ? group->parentWidget() : root;
         return std::vector<Control>{
             {"notifications", "notifications",
              saved([](const AppSettings& s) { return flag(s.notificationsEnabled); })},
             {"probeUnidentified", "probeUnidentified",
              saved([](const AppSettings& s) { return flag(s.probeUnidentified); })},
             {"historyEnabled", "historyEnabled",
              saved([](const AppSettings& s) { return flag(s.historyEnabled); })},
             {"panelPinned", "panelPinned",
              saved([](const AppSettings& s) { return flag(s.panelPinned.value_or(false)); })},
             {"modifier-control", "modifier-control",
              saved([](const AppSettings& s) { return joined(s.hotKeyModifiers); })},
             {"modifier-shift", "modifier-shift",
              saved([](const AppSettings& s) { return joined(s.hotKeyModifiers); })},
             {"hotKeyEnabled", "hotKeyEnabled",
              saved([](const AppSettings& s) { return flag(s.hotKeyEnabled); })},
             {"adapterGroup", "adapterGroup",
              [body] {
                // The effect is the number of visible fields, which the adapter group toggle
                // changes by showing or hiding its fields.
                int fields = 0;
                for (Field* f : body->findChildren<Field*>()) fields += f->isVisibleTo(body);
                return std::to_string(fields);
              }},
         };
       }},
      {"Quick Tools",
       [&] {
         // Starting on ip gives every other tab something to change from, and quickTab-ip is the
         // undo for each of them.
         model.setQuickTab("ip");
         model.setSection(AppSection::quickTools);
         tools = qobject_cast<QuickToolsView*>(w.screen());
         return w.screen();
       },
       [&](QWidget* root) {
         std::vector<Control> out;
         // One Control per tab except ip. The effect pairs the model's tab with the titles on
         // screen, so a model change without a page change, or the reverse, is caught.
         for (const auto& tab : QuickToolsView::kTabs) {
           if (tab.id == "ip") continue;
           out.push_back({"quickTab-" + std::string(tab.id), "quickTab-ip",
                          [&model, root] { return model.quickTab() + ":" + shownCards(root); }});
         }
         return out;
       }},
      {"Quick Tools, DNS",
       [&] {
         // The DNS tab starts on record type A, since clicking recordType-A must return the effect
         // to its first value after MX or TXT.
         model.setQuickTab("dns");
         model.setSection(AppSection::quickTools);
         tools = qobject_cast<QuickToolsView*>(w.screen());
         return w.screen();
       },
       [&](QWidget*) {
         return std::vector<Control>{
             {"recordType-MX", "recordType-A", [&tools] { return tools->state().recordType; }},
             {"recordType-TXT", "recordType-A", [&tools] { return tools->state().recordType; }},
         };
       }},
      {"Quick Tools, Images",
       [&] {
         // The Images tab shows the shrink tool, whose keepMetadata setting is read straight from
         // the tool.
         model.setQuickTab("images");
         model.setSection(AppSection::quickTools);
         tools = qobject_cast<QuickToolsView*>(w.screen());
         return w.screen();
       },
       [&](QWidget*) {
         return std::vector<Control>{
             {"keepMetadata", "keepMetadata",
              [&tools] { return flag(tools->imageTool()->settings().keepMetadata); }},
         };
       }},
      {"Installed", [&] { return (model.setSection(AppSection::installed), w.screen()); },
       [&](QWidget* root) {
         // onPathOnly changes the filter proxy's visible count. showPackages is read as whether
         // the packages list shows. contextTerminal, undone by contextThisApp, is read as whether
         // the shown snapshot is the model's terminal snapshot, compared by address.
         auto* screen = qobject_cast<InstalledScreen*>(root);
         return std::vector<Control>{
             {"onPathOnly", "onPathOnly",
              [screen] { return std::to_string(screen->installationsFilter()->visibleCount()); }},
             {"showPackages", "showPackages",
              [root] { return flag(visible(root, "packagesList") != nullptr); }},
             {"contextTerminal", "contextThisApp",
              [screen, &model] {
                return flag(screen->shownSnapshot() == &*model.terminalSnapshot());
              }},
         };
       }},
      {"Updates", [&] { return (model.setSection(AppSection::updates), w.screen()); },
       [&](QWidget* root) {
         // showUpToDate is read as the row count of the list model, which grows when up-to-date
         // items are included.
         auto* view = qobject_cast<UpdatesView*>(root);
         return std::vector<Control>{
             {"showUpToDate", "showUpToDate",
              [view] { return std::to_string(view->listModel()->rowCount()); }},
         };
       }},
      {"Updates, selecting several",
       [&] {
         // Entering selection mode first is what makes leaveMajorOut visible; its effect is read
         // back from the saved settings.
         model.setSection(AppSection::updates);
         visible<QAbstractButton>(w.screen(), "selectSeveral")->click();
         return w.screen();
       },
       [&](QWidget*) {
         return std::vector<Control>{
             {"leaveMajorOut", "leaveMajorOut",
              saved([](const AppSettings& s) { return flag(s.excludeMajorInBatch); })},
         };
       }},
      {"Domain Monitor",
       [&] {
         // A row that cannot be clicked gives nullptr, which the loop below turns into a failed
         // assertion naming the screen.
         model.setSection(AppSection::monitors);
         return selectMonitor(w.screen(), monitor.id) ? w.screen() : nullptr;
       },
       [&](QWidget*) {
         return std::vector<Control>{
             {"monitorEnabled", "monitorEnabled",
              monitorFact([](const DomainMonitor& m) { return flag(m.enabled); })},
             {"recordMX", "recordMX",
              monitorFact([](const DomainMonitor& m) { return joined(m.recordTypes); })},
             {"monitorCertificate", "monitorCertificate",
              monitorFact([](const DomainMonitor& m) { return flag(m.checkCertificate); })},
         };
       }},
      {"Migration",
       [&]() -> QWidget* {
         // loads counts the view's loaded signal. The queued prompt answer is the profile path the
         // import button's file prompt receives, and show returns nullptr if no load arrives
         // within kSlow.
         model.setSection(AppSection::migration);
         auto* view = qobject_cast<MigrationView*>(w.screen());
         int loads = 0;
         QObject::connect(view, &MigrationView::loaded, [&loads] { ++loads; });
         w.prompts.answers.push_back(std::vector<std::string>{profileFile.string()});
         visible<QAbstractButton>(view, "importProfile")->click();
         if (!waitUntil([&] { return loads > 0; }, kSlow)) return nullptr;
         return view;
       },
       [&](QWidget* root) {
         auto* view = qobject_cast<MigrationView*>(root);
         return std::vector<Control>{
             {"restoreItem", "restoreItem",
              [view] { return std::to_string(view->selection().size()); }},
         };
       }},
      {"SFTP",
       [&] {
         // The sample fixture goes in before the section opens, so the hidden-file and preview
         // toggles act on a connected view.
         model.setFixture(
             std::make_shared<const SnapshotFixture>(SnapshotFixture::Samples::sftp()));
         model.setSection(AppSection::sftp);
         return w.screen();
       },
       [&](QWidget*) {
         return std::vector<Control>{
             {"hiddenFiles", "hiddenFiles", [&model] { return flag(model.sftp().showHidden()); }},
             {"previewToggle", "previewToggle",
              [&model] { return flag(model.sftp().showPreview()); }},
         };
       }},
      {"SFTP, the server form",
       [&]() -> QWidget* {
         (void)model.sftp().disconnect();
         // Disconnecting and clearing the fixture brings back the add-server button. The form it
         // opens becomes the root its controls are looked up under.
         model.setFixture(nullptr);
         model.setSection(AppSection::sftp);
         auto* view = qobject_cast<SFTPView*>(w.screen());
         visible<QAbstractButton>(view, "addServerButton")->click();
         if (!view->serverForm()) return nullptr;
         auto* auth = view->serverForm()->findChild<QComboBox*>("serverAuth");
         // Choosing Key file authentication brings the keyHasPassphrase box into the form before
         // the controls are gathered.
         auth->setCurrentIndex(auth->findText("Key file"));
         return view->serverForm();
       },
       [&](QWidget* root) {
         auto* form = qobject_cast<ServerForm*>(root);
         return std::vector<Control>{
             {"keyHasPassphrase", "keyHasPassphrase",
              [form] { return flag(form->record().keyHasPassphrase); }},
         };
       }},
  };

  // Screens share one window and run in list order; an ASSERT here ends the test at the first
  // screen that cannot be shown.
  for (const Screen& screen : screens) {
    SCOPED_TRACE(screen.name);
    QWidget* root = screen.show();
    ASSERT_NE(root, nullptr) << screen.name << " could not be shown";
    for (const Control& control : screen.controls(root)) sameEffect(screen.name, root, control);
  }
  // No click or accessibility action on any screen may leave a review open.
  EXPECT_EQ(model.activeReview(), nullptr);
}

// What the screens set from the model shows the model's value and is not taken for the user's
// change: no second change of the model, no request the user did not make.
TEST(ControlActions, TheModelsOwnChangesDoNotComeBackAsTheUsers) {
  WindowHarness w;
  ASSERT_TRUE(w.scanned());
  AppModel& model = *w.model;
  model.setUpdateCheck(sampleCheck());

  // Each case shows its screen, makes the model change what that screen shows, and then checks
  // that the widgets mirror the model.
  struct Case {
    std::string name;
    std::function<QWidget*()> show;
    std::function<void(QWidget*)> change;  // the model changes what the screen shows
    std::function<void(QWidget*)> check;
  };
  // The spies exist before any case and are cleared in change, so each count covers one model
  // change and the settling after it.
  QSignalSpy settingsChanges(&model, &AppModel::settingsChanged);
  QSignalSpy pins(&AppEvents::instance(), &AppEvents::panelPinChanged);
  QSignalSpy monitorChanges(&model, &AppModel::monitorsChanged);
  QSignalSpy tabChanges(&model, &AppModel::quickTabChanged);
  QSignalSpy queryChanges(&model, &AppModel::portQueryChanged);
  const DomainMonitor monitor = SnapshotFixture::Samples::monitor(w.harness.clock->now());
  // wanted carries over from case to case: the Updates case flips excludeMajorInBatch on top of
  // what the Settings case stored, so savedSettings must equal the whole struct.
  AppSettings wanted = model.settings();

  const std::vector<Case> cases = {
      {"Settings", [&] { return (model.setSection(AppSection::settings), w.screen()); },
       [&](QWidget*) {
         // Every field the Settings screen shows is changed at once, so any widget that echoes its
         // new value back would add a second settingsChanged.
         wanted.notificationsEnabled = true;
         wanted.probeUnidentified = !wanted.probeUnidentified;
         wanted.historyEnabled = !wanted.historyEnabled;
         wanted.panelPinned = true;
         wanted.hotKeyEnabled = true;
         wanted.hotKeyModifiers = {"command", "option", "shift"};
         wanted.hotKeyLetter = "K";
         wanted.updateCheckHours = 168;
         settingsChanges.clear();
         model.setSettings(wanted);
       },
       [&](QWidget* root) {
         // Exactly one settingsChanged shows that setting the check boxes and combos from the
         // model did not call setSettings again.
         EXPECT_EQ(settingsChanges.count(), 1);
         EXPECT_EQ(savedSettings(w), wanted);
         EXPECT_EQ(model.settings(), wanted);
         // Only a user's tick asks the system for permission to notify.
         EXPECT_EQ(w.harness.notifications->requests, 0);
         // Setting panelPinned from the model must not emit the app-wide pin change that a user's
         // tick sends.
         EXPECT_EQ(pins.count(), 0);
         EXPECT_TRUE(visible<QCheckBox>(root, "notifications")->isChecked());
         EXPECT_TRUE(visible<QCheckBox>(root, "panelPinned")->isChecked());
         // The modifiers are command, option and shift, so option is checked and control is not.
         EXPECT_TRUE(visible<QAbstractButton>(root, "modifier-option")->isChecked());
         EXPECT_FALSE(visible<QAbstractButton>(root, "modifier-control")->isChecked());
         EXPECT_EQ(visible<QComboBox>(root, "hotKeyLetter")->currentText(), "K");
         // An interval of 168 hours is shown as Weekly.
         EXPECT_EQ(visible<QComboBox>(root, "updateSchedule")->currentText(), "Weekly");
       }},
      {"Updates, selecting several",
       [&] {
         model.setSection(AppSection::updates);
         // The null check lets a missing selectSeveral still return the screen, so the case fails
         // on leaveMajorOut instead of crashing here.
         if (auto* select = visible<QAbstractButton>(w.screen(), "selectSeveral")) select->click();
         return w.screen();
       },
       [&](QWidget*) {
         wanted.excludeMajorInBatch = !wanted.excludeMajorInBatch;
         settingsChanges.clear();
         model.setSettings(wanted);
       },
       [&](QWidget* root) {
         // One signal and a file equal to wanted: the leaveMajorOut box set from the model did not
         // save again.
         EXPECT_EQ(settingsChanges.count(), 1);
         EXPECT_EQ(savedSettings(w), wanted);
         auto* leave = visible<QCheckBox>(root, "leaveMajorOut");
         ASSERT_TRUE(leave);
         EXPECT_EQ(leave->isChecked(), wanted.excludeMajorInBatch);
       }},
      {"Quick Tools",
       [&] {
         model.setQuickTab("ip");
         model.setSection(AppSection::quickTools);
         return w.screen();
       },
       [&](QWidget*) {
         tabChanges.clear();
         model.setQuickTab("dns");
       },
       [&](QWidget* root) {
         // One quickTabChanged: switching the tab picker to dns did not report a second tab
         // change.
         EXPECT_EQ(tabChanges.count(), 1);
         EXPECT_EQ(model.quickTab(), "dns");
         auto* page = qobject_cast<QuickToolsView*>(root);
         EXPECT_EQ(page->tabPicker()->current(), "dns");
         // The record type the page sets is shown, and not picked again.
         QSignalSpy redraws(page, &QuickToolsView::stateChanged);
         // One stateChanged: the record type picker, set to MX, did not feed its new choice back
         // into the page.
         page->setRecordType("MX");
         EXPECT_EQ(redraws.count(), 1);
         auto* picker = visible<quicktools::SegmentedPicker>(root, "recordTypePicker");
         ASSERT_TRUE(picker);
         EXPECT_EQ(picker->current(), "MX");
       }},
      {"Domain Monitor",
       [&] {
         model.setMonitors({monitor});
         model.setSection(AppSection::monitors);
         return selectMonitor(w.screen(), monitor.id) ? w.screen() : nullptr;
       },
       [&](QWidget*) {
         // Every field the monitor pane shows changes in one setMonitors call, so one
         // monitorsChanged proves the combo, spin box and check boxes were set without writing
         // back.
         DomainMonitor changed = monitor;
         changed.enabled = !changed.enabled;
         changed.checkCertificate = !changed.checkCertificate;
         changed.intervalHours = 12;
         changed.expiryThresholdDays = 5;
         changed.recordTypes = {"MX"};
         monitorChanges.clear();
         model.setMonitors({changed});
       },
       [&](QWidget* root) {
         EXPECT_EQ(monitorChanges.count(), 1);
         ASSERT_EQ(model.monitors().size(), 1u);
         const DomainMonitor& shown = model.monitors().front();
         EXPECT_EQ(shown.intervalHours, 12);
         EXPECT_EQ(shown.expiryThresholdDays, 5);
         EXPECT_EQ(shown.recordTypes, std::vector<std::string>{"MX"});
         // An interval of 12 is shown as 12 hours in the combo.
         EXPECT_EQ(visible<QComboBox>(root, "monitorInterval")->currentText(), "12 hours");
         EXPECT_EQ(visible<QSpinBox>(root, "monitorThreshold")->value(), 5);
         EXPECT_EQ(visible<QCheckBox>(root, "monitorEnabled")->isChecked(), shown.enabled);
       }},
      {"Services & Ports", [&] { return (model.setSection(AppSection::services), w.screen()); },
       [&](QWidget*) {
         queryChanges.clear();
         // One portQueryChanged, and the field shows 3000: filling the field from the model did
         // not emit another query.
         model.setPortQuery("3000");
       },
       [&](QWidget* root) {
         EXPECT_EQ(queryChanges.count(), 1);
         EXPECT_EQ(visible<QLineEdit>(root, "portField")->text(), "3000");
       }},
      {"Installed", [&] { return (model.setSection(AppSection::installed), w.screen()); },
       [&](QWidget*) {
         // A terminal snapshot appears while Installed is open; the screen must keep showing the
         // app's own snapshot.
         InventorySnapshot terminal = *model.snapshot();
         terminal.context.kind = EnvironmentContext::Kind::terminal;
         model.setTerminalSnapshot(terminal);
       },
       [&](QWidget* root) {
         // The picker appears on this app's context; the terminal is not chosen for the user.
         auto* screen = qobject_cast<InstalledScreen*>(root);
         EXPECT_EQ(screen->shownSnapshot(), &*model.snapshot());
         EXPECT_TRUE(visible<QAbstractButton>(root, "contextThisApp")->isChecked());
         EXPECT_FALSE(visible<QAbstractButton>(root, "contextTerminal")->isChecked());
       }},
  };
  // Cases run in order in one window; settle lets queued updates land before check reads the
  // widgets.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* root = c.show();
    ASSERT_TRUE(root);
    c.change(root);
    settle();
    c.check(root);
    // No model change may open a review.
    EXPECT_EQ(model.activeReview(), nullptr);
  }
}

}  // namespace
}  // namespace benchloft::testing
