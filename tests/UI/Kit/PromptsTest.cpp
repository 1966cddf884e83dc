/*
 * Exercises DialogPrompts against the real Qt dialogs, offscreen. Each test calls a prompt with a
 * callback and finds the dialog it opened by object name through shownDialog. It then checks the
 * dialog's labels, modes and buttons, answers by keys, clicks, accept or reject, and checks what
 * reached the callback. Answers land in optionals, so a callback that never ran is told apart from
 * one that received nothing. PromptsHarness keeps a shown parent window and closes any other
 * visible top-level window on destruction, so a dialog left open by a failed check does not leak
 * into later tests.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <set>

#include "UI/Kit/Prompts.h"
#include "support/Fakes.h"
#include "support/app/DBusPeer.h"
#include "support/app/GuiSupport.h"

// The real dialogs behind the prompts, offscreen: what they show and what they answer.

namespace benchloft::testing {
namespace {

namespace fs = std::filesystem;

// Qt may mark a mnemonic in standard button text, so "&Cancel" becomes "Cancel" before comparing.
QString withoutMnemonic(QString text) { return text.remove(QLatin1Char('&')); }

struct PromptsHarness {
  // Declared before prompts, so the parent is destroyed after it.
  QWidget parent;
  DialogPrompts prompts;
  PromptsHarness() {
    // Sized and shown so the window-modal dialogs have a visible parent to attach to.
    parent.resize(800, 600);
    parent.show();
  }
  ~PromptsHarness() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window != &parent && window->isVisible()) window->close();
    }
    // Deletes closed dialogs that are waiting for deferred deletion now, rather than leaving them
    // until an event loop turn that may never come.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

// One text question answered four ways: typed text with Return, the confirm button, Cancel and
// Escape.
TEST(DialogPrompts, TheNameQuestionHasItsSentenceLabelAndButtons) {
  PromptsHarness h;
  Prompts::TextQuestion question;
  question.title = QStringLiteral("Rename index.php");
  question.message =
      QStringLiteral("You will see the exact command before anything changes on the server.");
  question.fieldLabel = QStringLiteral("Name");
  question.initial = QStringLiteral("index.php");
  question.confirmText = QStringLiteral("Review plan");

  struct Case {
    const char* name;
    std::function<void(QDialog*)> answer;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"Return takes the typed name as typed",
       [](QDialog* dialog) {
         auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("textPromptField"));
         field->setText(QStringLiteral(" home.php "));
         QTest::keyClick(field, Qt::Key_Return);
       },
       " home.php "},
      {"the confirm button",
       [](QDialog* dialog) {
         dialog->findChild<QPushButton*>(QStringLiteral("textPromptConfirm"))->click();
       },
       "index.php"},
      {"Cancel",
       [](QDialog* dialog) {
         dialog->findChild<QPushButton*>(QStringLiteral("textPromptCancel"))->click();
       },
       std::nullopt},
      {"Escape",
       [](QDialog* dialog) {
         QTest::keyClick(dialog->findChild<QLineEdit*>(QStringLiteral("textPromptField")),
                         Qt::Key_Escape);
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Shared so the callback's copy stays valid. The double optional separates "callback never
    // ran" from "ran with a cancel".
    auto answered = std::make_shared<std::optional<std::optional<std::string>>>();
    h.prompts.askText(&h.parent, question,
                      [answered](std::optional<std::string> typed) { *answered = typed; });
    auto* dialog = shownDialog<QDialog>("textPrompt");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("textPromptTitle"))->text(),
              question.title);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("textPromptMessage"))->text(),
              question.message);
    auto* label = dialog->findChild<QLabel*>(QStringLiteral("textPromptLabel"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "Name");
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("textPromptField"));
    EXPECT_EQ(label->buddy(), field);
    EXPECT_EQ(field->text(), "index.php");
    // The sentence stands above the field.
    EXPECT_LT(dialog->findChild<QLabel*>(QStringLiteral("textPromptMessage"))->y(),
              field->mapTo(dialog, QPoint(0, 0)).y());
    auto* confirm = dialog->findChild<QPushButton*>(QStringLiteral("textPromptConfirm"));
    EXPECT_EQ(confirm->text(), "Review plan");
    EXPECT_TRUE(confirm->isDefault());
    EXPECT_EQ(withoutMnemonic(
                  dialog->findChild<QPushButton*>(QStringLiteral("textPromptCancel"))->text()),
              "Cancel");
    // Exactly two buttons: confirm and cancel.
    EXPECT_TRUE(dialog->findChildren<QPushButton*>().size() == 2);
    c.answer(dialog);
    ASSERT_TRUE(*answered);
    EXPECT_EQ(**answered, c.expected);
    // Flushing deletion here means the next iteration's shownDialog cannot find the previous
    // dialog.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// A picker that accepts files and folders with multiple selection, tried with a folder, a folder
// plus a file, and a file. The accept button must keep the picker's own text throughout.
TEST(DialogPrompts, AFilesAndFoldersPickerTakesBothAndKeepsItsButton) {
  PromptsHarness h;
  TempDir local;
  const fs::path notes = local.write("notes.md", "# notes\n");
  const fs::path assets = local.mkdir("assets");
  Prompts::Picker picker;
  picker.choose = Prompts::Picker::Choose::filesAndFolders;
  picker.multiple = true;
  picker.confirmText = QStringLiteral("Review upload");
  picker.startFolder = QString::fromStdString(local.path().string());

  struct Case {
    const char* name;
    std::set<std::string> selected;
  };
  const Case cases[] = {
      {"a folder alone", {assets.string()}},
      {"a folder and a file", {assets.string(), notes.string()}},
      {"a file alone", {notes.string()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answered = std::make_shared<std::optional<std::vector<std::string>>>();
    h.prompts.choose(&h.parent, picker,
                     [answered](std::vector<std::string> chosen) { *answered = chosen; });
    auto* dialog = shownDialog<QFileDialog>("filePicker");
    ASSERT_TRUE(dialog);
    // Only the non-native dialog has child widgets that can be found by name and clicked.
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(picker.startFolder).canonicalPath());
    EXPECT_EQ(dialog->windowTitle(), "Choose Files or Folders");

    // The folder's entries arrive from the file system model's own thread.
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_TRUE(list);
    // Two rows are expected: notes.md and assets.
    ASSERT_TRUE(waitUntil([&] { return list->model()->rowCount(list->rootIndex()) == 2; }));
    // Clicked as a user would: the second with Ctrl held.
    list->selectionModel()->clearSelection();
    // The first matching row is clicked plainly and any later one with Ctrl, so the selection
    // grows instead of being replaced. Rows outside the case are skipped.
    bool first = true;
    for (int row = 0; row < 2; ++row) {
      const QModelIndex index = list->model()->index(row, 0, list->rootIndex());
      // Builds the full path from the displayed name so it can be compared with the case's paths.
      const std::string path = local.path().string() + "/" + index.data().toString().toStdString();
      if (!c.selected.contains(path)) continue;
      QTest::mouseClick(list->viewport(), Qt::LeftButton,
                        first ? Qt::NoModifier : Qt::ControlModifier,
                        list->visualRect(index).center());
      first = false;
    }
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QPushButton* accept = buttons->button(QDialogButtonBox::Open);
    ASSERT_TRUE(accept);
    // Qt says "Open" while a folder is selected; the picker keeps its own word.
    EXPECT_EQ(accept->text(), "Review upload");
    EXPECT_TRUE(accept->isEnabled());
    accept->click();
    ASSERT_TRUE(waitUntil([&] { return answered->has_value(); }));
    // Compared as sets because the order of the returned paths is not part of the check.
    EXPECT_EQ(std::set<std::string>((*answered)->begin(), (*answered)->end()), c.selected);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Cancelled: nothing.
  auto answered = std::make_shared<std::optional<std::vector<std::string>>>();
  h.prompts.choose(&h.parent, picker,
                   [answered](std::vector<std::string> chosen) { *answered = chosen; });
  auto* dialog = shownDialog<QFileDialog>("filePicker");
  ASSERT_TRUE(dialog);
  dialog->reject();
  // The callback has run by the time reject returns, so no wait is needed.
  ASSERT_TRUE(*answered);
  EXPECT_TRUE((*answered)->empty());
}

TEST(DialogPrompts, PickersSayWhatTheirButtonDoes) {
  // Declared before the dialogs' owner, so that a dialog a failed check left open answers into
  // something that still exists.
  std::optional<std::optional<std::string>> folder;
  std::optional<std::vector<std::string>> files;
  PromptsHarness h;
  TempDir local;
  local.write("photo.png", "not really");
  local.write("notes.txt", "notes");

  // A folder picker with a sentence: a short title, the sentence as its label, the home folder
  // to start from.
  const QString sentence = QStringLiteral(
      "Choose a repository. Benchloft reads its declaration files and runs nothing inside it.");
  h.prompts.chooseFolder(&h.parent, sentence, QStringLiteral("Inspect"),
                         [&](std::optional<std::string> chosen) { folder = chosen; });
  auto* dialog = shownDialog<QFileDialog>("filePicker");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->windowTitle(), "Choose a Folder");
  auto* message = dialog->findChild<QLabel*>(QStringLiteral("pickerMessage"));
  ASSERT_TRUE(message);
  EXPECT_EQ(message->text(), sentence);
  EXPECT_TRUE(message->isVisible());
  // With no start folder given, the folder picker opens in the home folder.
  EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir::home().canonicalPath());
  EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Inspect");
  EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
  dialog->reject();
  ASSERT_TRUE(folder);
  // Cancel calls back with an empty answer rather than not calling back.
  EXPECT_FALSE(*folder);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // Files only, with the image shrinker's button: a folder opens instead of being taken.
  Prompts::Picker images;
  images.multiple = true;
  images.confirmText = QStringLiteral("Add");
  images.filter = QStringLiteral("Images (*.png *.jpg)");
  images.startFolder = QString::fromStdString(local.path().string());
  h.prompts.choose(&h.parent, images, [&](std::vector<std::string> chosen) { files = chosen; });
  dialog = shownDialog<QFileDialog>("filePicker");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Add");
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
  EXPECT_EQ(dialog->nameFilters(), QStringList{"Images (*.png *.jpg)"});
  EXPECT_EQ(dialog->windowTitle(), "Choose Files");
  // Without a sentence, no message label is created.
  EXPECT_FALSE(dialog->findChild<QLabel*>(QStringLiteral("pickerMessage")));
  dialog->selectFile(QStringLiteral("photo.png"));
  // accept is called by name through the meta-object system, which reaches the file dialog's own
  // accept slot.
  QMetaObject::invokeMethod(dialog, "accept");
  ASSERT_TRUE(waitUntil([&] { return files.has_value(); }));
  // A single selected file comes back as one full path.
  EXPECT_EQ(*files, std::vector<std::string>{(local.path() / "photo.png").string()});
}

}  // namespace
}  // namespace benchloft::testing
