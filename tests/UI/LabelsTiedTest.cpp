/*
 * Walks every screen and sheet the application can show and checks that each input control with a
 * text label beside it is tied to that label, both as the label's buddy and through the
 * accessibility tree's label relation. The screens and sheets come from scenes(), a list of show
 * and close steps run in order on one shared WindowHarness. For each shown widget, untied() finds
 * the input controls, asks captionOf() for the caption by walking Qt layouts, and checks the tie
 * with labelledBy(). It also records every passing pair so the test can confirm that known
 * captions were really reached. A second test checks the caption helper on one horizontal row.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QBoxLayout>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <functional>
#include <map>

#include "App/SnapshotFixture.h"
#include "UI/Inventory/PackageInstallSheet.h"
#include "UI/Kit/DiagnosticsKit.h"
#include "UI/QuickPanel/QuickPanelView.h"
#include "UI/QuickTools/QuickToolsView.h"
#include "UI/Remote/SFTPSheets.h"
#include "UI/Remote/SFTPView.h"
#include "UI/Updates/DiscoverView.h"
#include "UI/Window/PlanReviewSheet.h"
#include "UI/Workbench/MonitorsView.h"
#include "support/app/DiagnosticsScreensSupport.h"
#include "support/app/UpdatesSupport.h"

// Every control shown with a caption beside it (a label before it in its row, or its form row's
// label) is tied to that caption, so the accessibility tree reads the caption as its label. On
// Linux a non-editable list names itself by its current entry; without the tie a screen reader
// hears "Width" where the screen says "Resize by".

namespace benchloft::testing {
namespace {

namespace fs = std::filesystem;

bool takesInput(QWidget* widget) {
  // Scroll bars are turned away first because QScrollBar is a QAbstractSlider and would otherwise
  // pass the slider check below.
  if (qobject_cast<QScrollBar*>(widget)) return false;
  if (qobject_cast<QLineEdit*>(widget)) {
    // The editor inside a list or a spin box is part of that control.
    QWidget* parent = widget->parentWidget();
    // A line edit counts only on its own; one whose parent is a combo box or spin box is that
    // control's inner editor, and the outer control is checked instead.
    return !qobject_cast<QComboBox*>(parent) && !qobject_cast<QAbstractSpinBox*>(parent);
  }
  // Buttons, labels, views and plain containers fall through to false, so only value-taking
  // controls are checked.
  return qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
         qobject_cast<QAbstractSlider*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
         qobject_cast<QTextEdit*>(widget);
}

// A label that reads as a caption: words, not a picture.
QLabel* captionIn(QLayoutItem* item) {
  // A null item or a layout item with no widget gives no caption.
  auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
  // Hidden labels and labels whose text is blank after trimming (such as picture labels) are not
  // captions.
  if (!label || label->isHidden() || label->text().trimmed().isEmpty()) return nullptr;
  return label;
}

// The layout under `layout` (itself included) that holds `item` (a widget or a layout) directly,
// with the item's index in it.
QLayout* holderOf(QLayout* layout, const std::function<bool(QLayoutItem*)>& isItem, int* index) {
  // Searches depth first; nested layout items recurse, and widget items have no layout, so
  // recursion stops at them.
  if (!layout) return nullptr;
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (isItem(item)) {
      *index = i;
      return layout;
    }
    if (QLayout* found = holderOf(item->layout(), isItem, index)) return found;
  }
  return nullptr;
}

// The label of the form row whose field is `item`, if `holder` is a form.
QLabel* formCaption(QLayout* holder, int index) {
  auto* form = qobject_cast<QFormLayout*>(holder);
  if (!form) return nullptr;
  int row = -1;
  QFormLayout::ItemRole role{};
  // QFormLayout reports row -1 for an index it does not hold.
  form->getItemPosition(index, &row, &role);
  // Only a field cell has a caption; label cells and spanning rows yield none.
  if (row < 0 || role != QFormLayout::FieldRole) return nullptr;
  return captionIn(form->itemAt(row, QFormLayout::LabelRole));
}

// The caption shown beside `control`: the label right before it in a row, the label of its form
// row, or, for the first control of a row that is itself a form row's field, that row's label.
QLabel* captionOf(QWidget* control) {
  QWidget* parent = control->parentWidget();
  if (!parent) return nullptr;
  int index = -1;
  // Only the parent's own layout tree is searched, so a control placed without a layout has no
  // caption.
  QLayout* holder = holderOf(
      parent->layout(), [control](QLayoutItem* item) { return item->widget() == control; }, &index);
  if (!holder) return nullptr;
  // Form rows are tried first because a form's label sits in a separate role, not in the cell to
  // the left.
  if (QLabel* form = formCaption(holder, index)) return form;
  if (auto* grid = qobject_cast<QGridLayout*>(holder)) {
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    // Only the cell directly left in the same row counts: a control at row 2, column 1 takes its
    // caption from row 2, column 0, and column 0 has none.
    return column > 0 ? captionIn(grid->itemAtPosition(row, column - 1)) : nullptr;
  }
  // Only horizontal boxes put a caption beside a control; in a vertical box the label sits above
  // and is not matched here.
  auto* box = qobject_cast<QBoxLayout*>(holder);
  if (!box || (box->direction() != QBoxLayout::LeftToRight &&
               box->direction() != QBoxLayout::RightToLeft)) {
    return nullptr;
  }
  // Walks left past spacers and hidden widgets; the first other item decides. In [label
  // "Key"][stretch][combo] the label is found; if another control or a nested layout comes first,
  // the answer is null.
  for (int i = index - 1; i >= 0; --i) {
    QLayoutItem* item = box->itemAt(i);
    if (item->spacerItem() || (item->widget() && item->widget()->isHidden())) continue;
    return captionIn(item);
  }
  // First in its row: the row may be a form row's field (a layout, or a box widget's layout).
  int rowIndex = -1;
  // Reached only when nothing visible precedes the control. This first case covers a row box
  // nested as a layout item in the parent's layout.
  QLayout* outer = holderOf(
      parent->layout(), [box](QLayoutItem* item) { return item->layout() == box; }, &rowIndex);
  if (outer) return formCaption(outer, rowIndex);
  // Second case: the box is the parent widget's own layout, so the parent widget itself may be the
  // field of a form row one level up.
  if (box == parent->layout() && parent->parentWidget()) {
    QLayout* grand = holderOf(
        parent->parentWidget()->layout(),
        [parent](QLayoutItem* item) { return item->widget() == parent; }, &rowIndex);
    if (grand) return formCaption(grand, rowIndex);
  }
  return nullptr;
}

// Picks a monitor as a user does: a click on its row.
bool selectMonitor(QWidget* screen, const Uuid& id) {
  // A null screen, or a failed click on the list named monitorsList, returns false so the scene
  // reports it could not be shown.
  return screen && clickRow(screen->findChild<QAbstractItemView*>("monitorsList"), id.toString());
}

bool labelledBy(QWidget* control, QLabel* caption) {
  // The buddy alone is not enough; the accessibility interface has to list the caption among the
  // objects that label this control.
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
  if (!iface) return false;
  for (const auto& [other, relation] : iface->relations(QAccessible::Label)) {
    if (other && other->object() == caption) return true;
  }
  return false;
}

std::string describe(QWidget* widget) {
  // Class name plus object name, so a failure names the control even when its object name is
  // empty.
  return std::string(widget->metaObject()->className()) + " '" +
         widget->objectName().toStdString() + "'";
}

struct Tied {
  // Scene name, control object name and caption text of one passing pair; the final check matches
  // all three.
  std::string scene;
  std::string objectName;
  std::string caption;
};

// Walks what `root` shows: every captioned control must be tied to its caption. Adds the tied
// ones to `tied` and returns the failures.
std::vector<std::string> untied(const std::string& scene, QWidget* root, std::vector<Tied>& tied) {
  // Delivers queued calls that show widgets; without this, controls revealed by a queued call
  // would still be hidden and skipped.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);  // queued shows
  std::vector<std::string> failures;
  QWidget* window = root->window();
  for (QWidget* control : root->findChildren<QWidget*>()) {
    // isVisibleTo(window) judges visibility within the window, so a control hidden by an ancestor
    // is skipped.
    if (!takesInput(control) || !control->isVisibleTo(window)) continue;
    QLabel* caption = captionOf(control);
    if (!caption || !caption->isVisibleTo(window)) continue;
    const std::string text = caption->text().toStdString();
    // Both ties are required; either one missing is a failure.
    if (caption->buddy() != control || !labelledBy(control, caption)) {
      failures.push_back(scene + ": " + describe(control) + " beside the caption \"" + text +
                         "\" is not tied to it" +
                         (caption->buddy() == control ? " (a buddy, but not beside it)" : ""));
      continue;
    }
    // Only passing pairs are recorded, so an expected entry missing later means the control was
    // never reached or failed here.
    tied.push_back({scene, control->objectName().toStdString(), text});
  }
  return failures;
}

// One shared window over the sample Mac; each scene brings a screen or sheet on and gives the
// widget to walk (null: the scene could not be shown, which fails).
struct Scene {
  std::string name;
  std::function<QWidget*(WindowHarness&)> show;
  // Scenes that change nothing shared need no closing step.
  std::function<void(WindowHarness&)> close = [](WindowHarness&) {};
};

QWidget* section(WindowHarness& w, AppSection s) {
  w.model->setSection(s);
  return w.screen();
}

std::vector<Scene> scenes(const fs::path& scratch) {
  std::vector<Scene> out;
  // One scene per application section, named by its title.
  for (AppSection s : allSections()) {
    out.push_back({std::string(title(s)), [s](WindowHarness& w) { return section(w, s); }});
  }
  out.push_back({"Installed, a selected installation", [](WindowHarness& w) -> QWidget* {
                   const auto found = w.model->snapshot()->installationsOf("php");
                   // The sample snapshot must hold a php installation; without one the scene
                   // returns null and the test stops.
                   if (found.empty()) return nullptr;
                   w.model->setSelectedInstallationID(found.front().id);
                   return section(w, AppSection::installed);
                 }});
  out.push_back({"Installed, packages", [](WindowHarness& w) -> QWidget* {
                   QWidget* screen = section(w, AppSection::installed);
                   auto* packages = screen->findChild<QAbstractButton*>("showPackages");
                   if (!packages) return nullptr;
                   packages->click();
                   return screen;
                 }});
  for (const auto& tab : QuickToolsView::kTabs) {
    const std::string id(tab.id);
    out.push_back({"Quick Tools, " + std::string(tab.title), [id](WindowHarness& w) {
                     w.model->setQuickTab(id);
                     // The ip, json, ports and images tabs get an empty input; every other tab
                     // gets a host with a port.
                     w.model->setQuickInput(id == "ip" || id == "json" || id == "ports" ||
                                                    id == "images"
                                                ? ""
                                                : "example.com:8443");
                     return section(w, AppSection::quickTools);
                   }});
  }
  out.push_back({"Quick Tools, Images with images",
                 [](WindowHarness& w) {
                   // Swaps in the images sample; the close step sets the fixture back to null so
                   // later scenes see the default sample.
                   w.model->setFixture(
                       std::make_shared<const SnapshotFixture>(SnapshotFixture::Samples::images()));
                   w.model->setQuickTab("images");
                   return section(w, AppSection::quickTools);
                 },
                 [](WindowHarness& w) { w.model->setFixture(nullptr); }});
  out.push_back({"Discover, Python packages", [](WindowHarness& w) -> QWidget* {
                   auto* view = qobject_cast<DiscoverView*>(section(w, AppSection::discover));
                   if (!view) return nullptr;
                   view->select("python-packages");
                   return view;
                 }});
  out.push_back({"Services & Ports, a port in use",
                 [](WindowHarness& w) {
                   w.model->setFixture(std::make_shared<const SnapshotFixture>(
                       SnapshotFixture::Samples::port3000()));
                   w.model->setPortQuery("3000");
                   return section(w, AppSection::services);
                 },
                 [](WindowHarness& w) { w.model->setFixture(nullptr); }});
  out.push_back({"Domain Monitor, a selected monitor", [](WindowHarness& w) -> QWidget* {
                   const DomainMonitor monitor =
                       SnapshotFixture::Samples::monitor(w.harness.clock->now());
                   w.model->setMonitors({monitor});
                   QWidget* view = section(w, AppSection::monitors);
                   return selectMonitor(view, monitor.id) ? view : nullptr;
                 }});
  out.push_back({"SFTP, a connected folder",
                 [](WindowHarness& w) {
                   w.model->setFixture(
                       std::make_shared<const SnapshotFixture>(SnapshotFixture::Samples::sftp()));
                   return section(w, AppSection::sftp);
                 },
                 [](WindowHarness& w) {
                   (void)w.model->sftp().disconnect();
                   w.model->setFixture(nullptr);
                 }});
  out.push_back({"SFTP, the server form",
                 [](WindowHarness& w) -> QWidget* {
                   auto* view = qobject_cast<SFTPView*>(section(w, AppSection::sftp));
                   auto* add = view ? view->findChild<QPushButton*>("addServerButton") : nullptr;
                   if (!add) return nullptr;
                   add->click();
                   if (!view->serverForm()) return nullptr;
                   // Key sign-in shows the key file row too.
                   auto* auth = view->serverForm()->findChild<QComboBox*>("serverAuth");
                   // If "Key file" were missing, findText would give -1 and the list would be
                   // cleared, leaving out the key file row that the expected list needs.
                   auth->setCurrentIndex(auth->findText("Key file"));
                   return view->serverForm();
                 },
                 [](WindowHarness& w) {
                   if (auto* view = qobject_cast<SFTPView*>(w.screen())) {
                     if (view->serverForm()) view->serverForm()->reject();
                   }
                 }});
  // A QPointer becomes null if the dialog is deleted, so the close step skips a sheet that is
  // already gone; it is shared so that show and close see the same pointer.
  auto secret = std::make_shared<QPointer<QDialog>>();
  out.push_back({"SFTP, the secret sheet",
                 [secret](WindowHarness& w) {
                   SFTPServer server = SnapshotFixture::Samples::remoteServer();
                   server.auth = SFTPServer::Auth::password;
                   *secret = new SecretSheet(server, w.window.get());
                   (*secret)->open();
                   return secret->data();
                 },
                 [secret](WindowHarness&) {
                   if (*secret) (*secret)->reject();
                 }});
  out.push_back({"The review sheet",
                 [scratch](WindowHarness& w) -> QWidget* {
                   (void)w.model->review(
                       plannerOf(shellPlan(scratch / "reviewed.txt", "printf x > \"$1\"")));
                   // The review is prepared asynchronously, so the sheet is polled for up to kSlow
                   // before the scene gives up.
                   if (!waitUntil([&] { return w.window->reviewSheet() != nullptr; }, kSlow)) {
                     return nullptr;
                   }
                   return w.window->reviewSheet();
                 },
                 [](WindowHarness& w) { w.model->setActiveReview(nullptr); }});
  auto batch = std::make_shared<QPointer<QDialog>>();
  out.push_back({"The batch sheet",
                 [scratch, batch](WindowHarness& w) {
                   std::vector<BatchEntry> entries = {
                       entryOf(filePlan(scratch / "one.txt", "printf 1 > \"$1\"", "one"))};
                   *batch = openBatch(*w.model,
                                      std::make_shared<BatchSession>(
                                          "Batch update", std::vector<UpdateItem>{},
                                          std::vector<std::string>{}, std::move(entries)),
                                      w.screen(), [] {});
                   return batch->data();
                 },
                 [batch](WindowHarness&) {
                   if (*batch) (*batch)->reject();
                 }});
  // The sheet is owned here; resetting the pointer in the close step destroys it.
  auto install = std::make_shared<std::unique_ptr<PackageInstallSheet>>();
  out.push_back({"The package install sheet",
                 [install](WindowHarness& w) {
                   using Target = LanguagePackageAdapter::Target;
                   *install = std::make_unique<PackageInstallSheet>(
                       *w.model,
                       std::vector<Target>{
                           {ManagedPackage::Kind::gem, "/Users/dev/.gem", "Ruby gem", "rails"}},
                       LanguagePackageAdapter::Tools{}, w.window.get());
                   (*install)->open();
                   return install->get();
                 },
                 [install](WindowHarness&) { install->reset(); }});
  out.push_back({"A text question (the name of a new folder)",
                 [](WindowHarness& w) -> QWidget* {
                   Prompts::TextQuestion question;
                   question.title = QStringLiteral("New folder");
                   question.message = QStringLiteral("In /var/www/shop/public");
                   question.fieldLabel = QStringLiteral("Name");
                   DialogPrompts().askText(w.window.get(), question, [](auto) {});
                   // The answer callback is ignored; the dialog is found by its object name
                   // because askText returns nothing to hold.
                   return w.window->findChild<QDialog*>(QStringLiteral("textPrompt"));
                 },
                 [](WindowHarness& w) {
                   if (auto* dialog = w.window->findChild<QDialog*>(QStringLiteral("textPrompt"))) {
                     dialog->reject();
                   }
                 }});
  // Owned like the install sheet and destroyed by the close step.
  auto panel = std::make_shared<std::unique_ptr<QuickPanelView>>();
  out.push_back({"The quick panel",
                 [panel](WindowHarness& w) {
                   QuickPanelView::Options options;
                   options.localAddresses = [] {
                     return SnapshotFixture::Samples::localAddresses();
                   };
                   options.quit = [] {};
                   *panel = std::make_unique<QuickPanelView>(*w.model, std::move(options));
                   (*panel)->show();
                   (*panel)->field()->setText(QStringLiteral("node"));
                   return panel->get();
                 },
                 [panel](WindowHarness&) { panel->reset(); }});
  return out;
}

TEST(LabelsTied, EveryCaptionedControlOnEveryScreenAndSheetIsTiedToItsCaption) {
  WindowHarness w;
  // Scenes rely on the first scan's snapshot, so nothing runs without it.
  ASSERT_TRUE(w.scanned());
  TempDir scratch;
  std::vector<Tied> tied;
  for (const Scene& scene : scenes(scratch.path())) {
    SCOPED_TRACE(scene.name);
    QWidget* root = scene.show(w);
    // ASSERT ends the whole test, so a scene that cannot be shown stops the scenes after it.
    ASSERT_NE(root, nullptr) << scene.name << " could not be shown";
    // Lets pending layout and show work finish before the walk, and again after closing so the
    // next scene starts clean.
    settle();
    for (const std::string& failure : untied(scene.name, root, tied)) ADD_FAILURE() << failure;
    scene.close(w);
    settle();
  }

  // The walk finds what the screens caption, including the lists that read as their value.
  const std::vector<Tied> expected = {
      {"Quick Tools, Images", "resizeBy", "Resize by"},
      {"Quick Tools, Images", "format", "Format"},
      {"Quick Tools, Images", "quality", "Quality"},
      {"Settings", "updateSchedule", "Check for tool updates"},
      {"Settings", "hotKeyLetter", "Key"},
      {"Domain Monitor, a selected monitor", "monitorInterval", "Check every"},
      {"SFTP, the server form", "serverName", "Name"},
      {"SFTP, the server form", "serverAuth", "Sign in with"},
      {"SFTP, the server form", "serverKeyPath", "Key file"},
      {"SFTP, the secret sheet", "secretField", "Password"},
      {"The package install sheet", "installTarget", "Install with"},
      {"The package install sheet", "installVersion", "Version"},
      {"A text question (the name of a new folder)", "textPromptField", "Name"},
  };
  // Each expected pair must have been recorded; extra tied pairs are allowed.
  for (const Tied& want : expected) {
    const bool found = std::any_of(tied.begin(), tied.end(), [&](const Tied& t) {
      return t.scene == want.scene && t.objectName == want.objectName && t.caption == want.caption;
    });
    EXPECT_TRUE(found) << want.scene << ": '" << want.objectName << "' tied to \"" << want.caption
                       << "\" was not found";
  }
}

// The caption helper: a caption made for a control is its label, and the control gets the
// caption's words as its name (mnemonic marks and a closing colon dropped) unless it has one.
TEST(LabelsTied, TheCaptionHelperTiesAndNames) {
  struct Case {
    // The caption text given, an accessible name set beforehand (empty means none), and the name
    // the list should end up with.
    QString caption;
    QString ownName;
    QString name;
  };
  // "&Format:" gives "Format" (mnemonic mark and colon dropped), "Save && quit" gives "Save &
  // quit" (the doubled mark is one literal ampersand), and a name set beforehand is kept.
  const std::vector<Case> cases = {
      {"Resize by", "", "Resize by"},
      {"&Format:", "", "Format"},
      {"Save && quit", "", "Save & quit"},
      {"Quality", "Image quality", "Image quality"},
  };
  for (const Case& c : cases) {
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    auto* list = new QComboBox(&row);
    list->addItems({"Width", "Height"});
    if (!c.ownName.isEmpty()) list->setAccessibleName(c.ownName);
    // The caption is made before either widget is added to the layout; adding it is what gives it
    // the row as parent.
    QLabel* caption = makeCaption(c.caption, list);
    layout->addWidget(caption);
    layout->addWidget(list);
    EXPECT_EQ(caption->parentWidget(), &row);
    EXPECT_EQ(caption->buddy(), list);
    EXPECT_TRUE(labelledBy(list, caption)) << c.caption.toStdString();
    EXPECT_EQ(list->accessibleName(), c.name) << c.caption.toStdString();
    // The helper's caption must also be what the layout walk finds, through the horizontal box
    // path.
    EXPECT_EQ(captionOf(list), caption);
  }
}

}  // namespace
}  // namespace benchloft::testing
