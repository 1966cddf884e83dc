/*
 * Checks that every control a user can focus or press, every sheet and every panel window has a
 * name a screen reader can say. A WindowHarness drives the main window through each section and
 * second state. Each sheet is opened in turn, checked, then closed. Both quick panels are checked
 * empty and with a preset answer. Each check appends `nameless` report lines to one list that is
 * compared with empty only at the end, so a single run lists every missing name. New dialogs are
 * found by comparing the visible dialogs before and after a prompt call.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <functional>

#include "UI/Inventory/PackageInstallSheet.h"
#include "UI/Kit/Accessibility.h"
#include "UI/QuickPanel/CommandCenterPanel.h"
#include "UI/QuickPanel/QuickPanelView.h"
#include "UI/QuickTools/QuickToolsView.h"
#include "UI/Remote/SFTPSheets.h"
#include "support/MissingProgram.h"
#include "support/app/AccessibilitySupport.h"
#include "support/app/UpdatesSupport.h"

namespace benchloft::testing {
namespace {

// The dialog a call opened over the window: the visible dialog that was not there before.
QDialog* openedDialog(QWidget* window, const std::vector<QDialog*>& before) {
  // Top-level dialogs are searched first, skipping those whose window is the main window itself.
  // Then the main window's own child dialogs are searched. Null means nothing new appeared.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(top);
    if (!dialog || !dialog->isVisible() || dialog->window() == window) continue;
    if (std::find(before.begin(), before.end(), dialog) == before.end()) return dialog;
  }
  for (auto* dialog : window->findChildren<QDialog*>()) {
    if (dialog->isVisible() && std::find(before.begin(), before.end(), dialog) == before.end())
      return dialog;
  }
  return nullptr;
}

// The snapshot covers only visible dialogs that are children of the window.
std::vector<QDialog*> shownDialogs(QWidget* window) {
  std::vector<QDialog*> shown;
  for (auto* dialog : window->findChildren<QDialog*>()) {
    if (dialog->isVisible()) shown.push_back(dialog);
  }
  return shown;
}

// Every section's screen, every sheet and both quick panels: no control a user can focus or
// press, and no window, goes without a name a screen reader can say.
TEST(Accessibility, EveryControlSheetAndWindowHasAName) {
  WindowHarness w;
  ASSERT_TRUE(w.scanned());
  // A banner is set so that its controls are checked along with each screen.
  w.model->setBanner("A message");
  QWidget* window = w.window.get();
  std::vector<std::string> found;
  // Events are processed first so that a screen just switched to is laid out before it is scanned.
  // The ASSERT returns only from this lambda.
  auto check = [&](QWidget* root, const std::string& where) {
    ASSERT_TRUE(root) << where;
    QApplication::processEvents();
    for (auto& line : nameless(root, where)) found.push_back(std::move(line));
  };

  // The screens, each as it first shows.
  for (AppSection section : allSections()) {
    w.model->setSection(section);
    check(window, "screen " + sectionSlug(section));
  }
  // Screens in a second state: the detail of an installation, the packages list, each tool of
  // Quick Tools.
  w.model->setSection(AppSection::installed);
  // front() requires the harness to have scanned at least one installation.
  w.model->setSelectedInstallationID(w.model->snapshot()->installations.front().id);
  check(window, "installed, an installation's detail");
  if (auto* packages = w.find<QAbstractButton>("showPackages")) packages->click();
  check(window, "installed, packages");
  w.model->setSection(AppSection::quickTools);
  for (const auto& tab : QuickToolsView::kTabs) {
    w.model->setQuickTab(std::string(tab.id));
    check(window, "quick tools " + std::string(tab.id));
  }

  // The sheets, each as it opens; the field's clear buttons are named after the field.
  struct Sheet {
    std::string name;
    std::function<QDialog*()> open;
    QString title;  // the name its window must have; empty: any
  };
  DialogPrompts dialogs;
  const auto target = w.harness.sandbox.temp.path() / "out.txt";
  const auto batchFolder = w.harness.sandbox.temp.path() / "batch";
  std::filesystem::create_directories(batchFolder);
  // Takes a snapshot of the shown dialogs, runs the request, lets the dialog appear, and returns
  // whichever dialog is new. A prompt that opens nothing yields null, which fails the ASSERT below
  // with the sheet's name.
  auto prompt = [&](std::function<void()> ask) {
    const auto before = shownDialogs(window);
    ask();
    QApplication::processEvents();
    return openedDialog(window, before);
  };
  const std::vector<Sheet> sheets = {
      {"plan review",
       [&]() -> QDialog* {
         // If the review does not complete, null is returned, and the sheet fails by name below.
         if (!await(w.model->review(plannerOf(shellPlan(target, "printf x > \"$1\""))))) {
           return nullptr;
         }
         return w.window->reviewSheet();
       },
       "Write out.txt"},
      {"batch",
       [&]() -> QDialog* {
         auto session = std::make_shared<BatchSession>(
             "Batch update", std::vector<UpdateItem>{}, std::vector<std::string>{},
             std::vector<BatchEntry>{entryOf(filePlan(batchFolder / "a.txt", "true", "a"))});
         return openBatch(*w.model, session, window, {});
       },
       "Batch update"},
      {"install a package",
       [&]() -> QDialog* {
         auto* sheet = new PackageInstallSheet(
             *w.model,
             {{ManagedPackage::Kind::gem, "/Users/dev/.rbenv/versions/3.3.0",
               "Ruby gem · ~/.rbenv/versions/3.3.0", "rails"}},
             {}, window);
         // Deleting on close means reject destroys the sheet, which is why the loop holds it in a
         // QPointer.
         sheet->setAttribute(Qt::WA_DeleteOnClose);
         sheet->open();
         return sheet;
       },
       "Install a package"},
      {"confirmation",
       [&] {
         return prompt([&] {
           dialogs.confirm(window, {QStringLiteral("Remove the server?"), QStringLiteral("Sure?")},
                           [](bool) {});
         });
       },
       ""},
      {"text question",
       [&] {
         return prompt([&] {
           dialogs.askText(window,
                           {QStringLiteral("New folder"),
                            QStringLiteral("Name the folder."),
                            QStringLiteral("Name"),
                            {},
                            QStringLiteral("Create")},
                           [](std::optional<std::string>) {});
         });
       },
       "New folder"},
      {"file picker",
       [&] {
         return prompt([&] {
           Prompts::Picker picker;
           picker.choose = Prompts::Picker::Choose::filesAndFolders;
           picker.multiple = true;
           dialogs.choose(window, picker, [](std::vector<std::string>) {});
         });
       },
       ""},
      {"save picker",
       [&] {
         return prompt([&] {
           dialogs.chooseSaveFile(window, QStringLiteral("Export"), QStringLiteral("a.json"),
                                  [](std::optional<std::string>) {});
         });
       },
       "Export"},
  };
  for (const Sheet& sheet : sheets) {
    // The QPointer turns null if the sheet deletes itself, which the wait after closing accepts as
    // closed.
    QPointer<QDialog> dialog = sheet.open();
    ASSERT_TRUE(dialog) << sheet.name;
    ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); })) << sheet.name;
    check(dialog, "sheet " + sheet.name);
    if (!sheet.title.isEmpty()) EXPECT_EQ(ss(spokenName(dialog)), ss(sheet.title)) << sheet.name;
    // The review sheet is closed through the model by clearing the active review, not by rejecting
    // the dialog.
    if (sheet.name == "plan review") {
      w.model->setActiveReview(nullptr);
    } else {
      dialog->reject();
    }
    ASSERT_TRUE(waitUntil([&] { return dialog.isNull() || !dialog->isVisible(); })) << sheet.name;
  }

  // The tray's panel and the floating one, empty and with an answer.
  QuickPanelView::Options options;
  options.localAddresses = [] {
    return std::vector<LocalAddress>{{"eth0", "192.168.1.20", "IPv4"}};
  };
  options.quit = [] {};
  QuickAnswer answer;
  answer.title = "Node.js";
  answer.headline = "v20.11.1";
  answer.lines = {{"Path", "/opt/homebrew/bin/node"}};
  answer.copyText = "v20.11.1";
  // Each panel is checked twice, the second time with a preset query and answer, so the answer's
  // rows and copy control are scanned too.
  for (bool answered : {false, true}) {
    QuickPanelView::Options shown = options;
    if (answered) {
      shown.presetQuery = "node";
      shown.presetAnswer = answer;
    }
    const std::string state = answered ? " with an answer" : "";
    // A new controller per pass makes toggle open a fresh floating panel with this pass's options.
    CommandCenterController controller(shown);
    controller.toggle(*w.model);
    ASSERT_TRUE(controller.panel());
    (void)QTest::qWaitForWindowExposed(controller.panel());
    check(controller.panel(), "floating panel" + state);
    MenuBarPopup popup(*w.model, shown);
    popup.showNear(QRect(100, 0, 20, 20));
    (void)QTest::qWaitForWindowExposed(&popup);
    check(&popup, "tray panel" + state);
    popup.hide();
  }

  // The list holds one line per nameless control, sheet or window across all the screens above.
  EXPECT_EQ(found, std::vector<std::string>());
}

// The remote-files screen and its sheets: the server form, the host key and the passphrase
// sheets, and the browser of a connected server.
TEST(Accessibility, RemoteFilesScreenAndSheetsHaveNames) {
  RemoteWindow r;
  // Skips the test when the loopback SSH server cannot run.
  if (!r.skipReason.empty()) BENCHLOFT_MISSING_PROGRAM() << r.skipReason;
  QWidget* window = r.w->window.get();
  std::vector<std::string> found;
  auto check = [&](QWidget* root, const std::string& where) {
    QApplication::processEvents();
    for (auto& line : nameless(root, where)) found.push_back(std::move(line));
  };

  r.w->find<QPushButton>("addServerButton")->click();
  QPointer<QDialog> form = window->findChild<QDialog*>("serverForm");
  ASSERT_TRUE(form);
  ASSERT_TRUE(waitUntil([&] { return form->isVisible(); }));
  check(form, "sheet add a server");
  // The sheet is called by its title.
  EXPECT_EQ(ss(spokenName(form)), ss(form->findChild<QLabel*>("formTitle")->text()));
  form->reject();
  ASSERT_TRUE(waitUntil([&] { return form.isNull() || !form->isVisible(); }));

  // A first connection asks to trust the key.
  r.w->model->services().secretBox->setSecret(LoopbackSshd::kPassphrase, r.server.id.toString());
  ASSERT_TRUE(await(r.sftp().connect(r.server)));
  ASSERT_TRUE(waitUntil([&] { return r.view()->hostKeySheet() != nullptr; }, kSlow));
  QPointer<QDialog> hostKey = r.view()->hostKeySheet();
  check(hostKey, "sheet host key");
  EXPECT_EQ(ss(spokenName(hostKey)), ss(hostKey->findChild<QLabel*>("sheetTitle")->text()));
  // Trusting the key lets the connection list files, after which the browser appears and the
  // connected screen is scanned.
  hostKey->findChild<QPushButton*>("trustButton")->click();
  ASSERT_TRUE(waitUntil([&] { return r.sftp().listing().has_value(); }, kSlow));
  ASSERT_TRUE(waitUntil([&] { return r.view()->browser() != nullptr; }));
  check(window, "screen remote files, connected");

  // Without the passphrase at hand, a connection asks for it.
  (void)r.sftp().disconnect();
  // Removing the stored secret makes the next connect ask for the passphrase.
  r.w->model->services().secretBox->removeSecret(r.server.id.toString());
  ASSERT_TRUE(await(r.sftp().connect(r.server)));
  ASSERT_TRUE(waitUntil([&] { return r.view()->secretSheet() != nullptr; }, kSlow));
  QPointer<QDialog> secret = r.view()->secretSheet();
  check(secret, "sheet passphrase");
  EXPECT_EQ(ss(spokenName(secret)), ss(secret->findChild<QLabel*>("sheetTitle")->text()));
  secret->reject();

  EXPECT_EQ(found, std::vector<std::string>());
}

// A field's clear button is called after the field, or by the name the field gives it.
TEST(Accessibility, ClearButtonsAreNamedAfterTheirField) {
  struct Case {
    QString fieldName;
    QString hint;
    QString given;
    QString spoken;
  };
  // Each case gives the field's accessible name, its placeholder, an optional explicit name and
  // the expected spoken name. An explicit name wins ("Clear search"). A field with neither a name
  // nor a hint is "Clear text". A field named "URL" keeps its capitals.
  for (const Case& c :
       {Case{"Filter installations", "Filter", "", "Clear filter"},
        Case{"Search tools and actions", "Search tools and actions", "Clear search",
             "Clear search"},
        Case{"Domain, IP address or URL", "Domain, IP or URL — e.g. https://example.com", "",
             "Clear domain, IP address or URL"},
        Case{"", "", "", "Clear text"}, Case{"URL", "", "", "Clear URL"}}) {
    QLineEdit field;
    field.setAccessibleName(c.fieldName);
    field.setPlaceholderText(c.hint);
    field.setClearButtonEnabled(true);
    if (!c.given.isEmpty()) Accessibility::setClearButtonName(&field, c.given);
    field.show();
    // Text is typed so that the clear button is shown and has something to clear.
    field.setText(QStringLiteral("typed"));
    QWidget* button = Accessibility::clearButton(&field);
    ASSERT_TRUE(button) << c.fieldName.toStdString();
    EXPECT_EQ(ss(spokenName(button)), ss(c.spoken)) << ss(c.fieldName);
  }
}

}  // namespace
}  // namespace benchloft::testing
