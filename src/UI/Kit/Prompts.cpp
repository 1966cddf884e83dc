/*
 * Puts up the program's prompts as Qt dialogs that answer through callbacks instead of blocking.
 * The Prompts convenience forms fill a TextQuestion or Picker and pass it to the structured
 * askText or choose, which DialogPrompts implements. Each DialogPrompts method builds its dialog
 * on the heap and marks it to delete itself on close. Each is window-modal over a given parent and
 * application-modal without one, opens with open(), and reports the outcome from its finished
 * signal. An empty callback is allowed, and then nothing is reported. PickerDialog and addMessage
 * adapt Qt's widget file dialog so that it can take files and folders together and show a sentence
 * above its contents.
 */
#include "UI/Kit/Prompts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <tuple>

#include "UI/Kit/ViewKit.h"

namespace benchloft {

// ---------------------------------------------------------------------------------------------
// The convenience forms

void Prompts::askText(QWidget* parent, const QString& title, const QString& message,
                      const QString& initial,
                      std::function<void(std::optional<std::string>)> answer) {
  // Fields not set here, such as fieldLabel and confirmText, keep TextQuestion's defaults.
  TextQuestion question;
  question.title = title;
  question.message = message;
  question.initial = initial;
  askText(parent, question, std::move(answer));
}

void Prompts::chooseFolder(QWidget* parent, const QString& message, const QString& confirmText,
                           std::function<void(std::optional<std::string>)> answer) {
  Picker picker;
  picker.choose = Picker::Choose::folders;
  picker.message = message;
  picker.confirmText = confirmText;
  // Virtual environments and tool folders are often hidden (".venv").
  picker.showHidden = true;
  // Adapts choose's list to a single optional path. An empty list, which is what a cancel
  // produces, becomes nullopt; otherwise the first path is passed on.
  choose(parent, picker, [answer = std::move(answer)](std::vector<std::string> chosen) {
    if (!answer) return;
    if (chosen.empty()) {
      answer(std::nullopt);
    } else {
      answer(std::move(chosen.front()));
    }
  });
}

void Prompts::chooseFiles(QWidget* parent, const QString& title, const QString& filter,
                          bool multiple, std::function<void(std::vector<std::string>)> answer) {
  // Only the title, filter and multiple flag are set; the choice stays files and the other fields
  // keep their defaults.
  Picker picker;
  picker.title = title;
  picker.filter = filter;
  picker.multiple = multiple;
  choose(parent, picker, std::move(answer));
}

// ---------------------------------------------------------------------------------------------
// The real dialogs

namespace {

// The first chosen path once the dialog closes, nothing when it was cancelled.
void answerWithFirst(QFileDialog* dialog, std::function<void(std::optional<std::string>)> answer) {
  QObject::connect(dialog, &QFileDialog::finished, dialog,
                   [dialog, answer = std::move(answer)](int result) {
                     if (!answer) return;
                     const QStringList chosen = dialog->selectedFiles();
                     // An accepted dialog with no selected path also answers nullopt.
                     if (result == QDialog::Accepted && !chosen.isEmpty()) {
                       answer(chosen.front().toStdString());
                     } else {
                       answer(std::nullopt);
                     }
                   });
  // open() returns at once, and the answer arrives later from finished.
  dialog->open();
}

// Example: folders with multiple set gives "Choose Folders". Files leaves the switch through its
// break, so a single file gives "Choose a File". Files-and-folders ignores multiple.
QString defaultTitle(const Prompts::Picker& picker) {
  using Choose = Prompts::Picker::Choose;
  switch (picker.choose) {
    case Choose::folders:
      return picker.multiple ? QStringLiteral("Choose Folders") : QStringLiteral("Choose a Folder");
    case Choose::filesAndFolders:
      return QStringLiteral("Choose Files or Folders");
    case Choose::files:
      break;
  }
  return picker.multiple ? QStringLiteral("Choose Files") : QStringLiteral("Choose a File");
}

// Qt's file dialog chooses either files or folders. For both, the widget dialog is taken in
// files mode and its accept button takes the selected folders too, instead of entering them
// (a double click still enters a folder). Qt renames that button "Open" whenever a folder is
// selected; it keeps the picker's own words here.
class PickerDialog final : public QFileDialog {
 public:
  // foldersToo_ is true only for the files-and-folders choice; every other choice behaves as a
  // stock QFileDialog.
  PickerDialog(QWidget* parent, const Prompts::Picker& picker)
      : QFileDialog(parent),
        foldersToo_(picker.choose == Prompts::Picker::Choose::filesAndFolders),
        confirmText_(picker.confirmText) {}

  // Does nothing outside files-and-folders or without a confirm text. The button box is found by
  // object name, so a dialog without that child is left alone. The text is set only when it
  // differs, so the frequent signals that call this do not keep rewriting it.
  void keepConfirmText() {
    if (!foldersToo_ || confirmText_.isEmpty()) return;
    auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QPushButton* accept = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
    if (accept && accept->text() != confirmText_) accept->setText(confirmText_);
  }

  // In files mode, QFileDialog::accept would enter a selected folder instead of closing. When
  // every selected path exists, whether file or folder, QDialog::accept closes the dialog
  // directly. An empty selection, or a typed name that does not exist, still goes through
  // QFileDialog's own handling.
  void accept() override {
    if (foldersToo_) {
      const QStringList chosen = selectedFiles();
      const bool allExist =
          !chosen.isEmpty() && std::all_of(chosen.begin(), chosen.end(), [](const QString& path) {
            return QFileInfo::exists(path);
          });
      if (allExist) {
        QDialog::accept();
        return;
      }
    }
    QFileDialog::accept();
  }

 private:
  bool foldersToo_ = false;
  QString confirmText_;
};

// Puts the picker's sentence above everything else of the widget dialog.
void addMessage(QFileDialog* dialog, const QString& message) {
  // Only the widget dialog has a QGridLayout; otherwise the dialog is left without the message.
  auto* grid = qobject_cast<QGridLayout*>(dialog->layout());
  if (!grid) return;
  auto* label = new WrappingLabel(message, dialog);
  label->setObjectName(QStringLiteral("pickerMessage"));
  label->setTextFormat(Qt::PlainText);
  // Every item is taken out with its cell and span recorded. takeAt(0) is used each time because
  // removing an item shifts the rest down.
  std::vector<std::tuple<QLayoutItem*, int, int, int, int>> items;
  while (grid->count() > 0) {
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(0, &row, &column, &rows, &columns);
    items.emplace_back(grid->takeAt(0), row, column, rows, columns);
  }
  // The label spans the grid's full width, at least one column.
  const int width = std::max(1, grid->columnCount());
  grid->addWidget(label, 0, 0, 1, width);
  for (auto& [item, row, column, rows, columns] : items) {
    // Each item returns one row lower to make room for the label; an item that was at row 0,
    // column 0 goes to row 1, column 0.
    grid->addItem(item, row + 1, column, rows, columns);
  }
}

}  // namespace

void DialogPrompts::confirm(QWidget* parent, const Confirmation& question,
                            std::function<void(bool)> answer) {
  auto* box = new QMessageBox(parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName(QStringLiteral("confirmPrompt"));
  box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  // A destructive question gets the warning icon, the destructive role, and Cancel as its default
  // button, so pressing Enter does not confirm.
  box->setIcon(question.destructive ? QMessageBox::Warning : QMessageBox::Question);
  box->setText(question.title);
  box->setInformativeText(question.message);
  QPushButton* yes =
      box->addButton(question.confirmText,
                     question.destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
  QPushButton* no = box->addButton(QMessageBox::Cancel);
  box->setDefaultButton(question.destructive ? no : yes);
  // The answer is true only when the confirm button was clicked. Cancel, Escape or closing the
  // window all give false.
  QObject::connect(box, &QMessageBox::finished, box, [box, yes, answer = std::move(answer)](int) {
    if (answer) answer(box->clickedButton() == yes);
  });
  box->open();
}

void DialogPrompts::showProblem(QWidget* parent, const Problem& problem,
                                std::function<void()> done) {
  auto* box = new QMessageBox(parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName(QStringLiteral("problemPrompt"));
  box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  box->setIcon(QMessageBox::Critical);
  box->setText(problem.title);
  box->setInformativeText(problem.message);
  QPushButton* close = box->addButton(problem.closeText, QMessageBox::AcceptRole);
  box->setDefaultButton(close);
  // Escape and the window's close button press the one button too.
  box->setEscapeButton(close);
  // done runs however the box is closed, since every way out ends in finished.
  QObject::connect(box, &QMessageBox::finished, box, [done = std::move(done)](int) {
    if (done) done();
  });
  box->open();
}

void DialogPrompts::askText(QWidget* parent, const TextQuestion& question,
                            std::function<void(std::optional<std::string>)> answer) {
  auto* dialog = new QDialog(parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName(QStringLiteral("textPrompt"));
  dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  dialog->setWindowTitle(question.title);
  auto* column = new QVBoxLayout(dialog);
  // The title appears both as the window title and as a bold heading inside the dialog. The
  // heading is plain text, so markup in it shows literally.
  auto* heading = new WrappingLabel(question.title, dialog);
  heading->setObjectName(QStringLiteral("textPromptTitle"));
  heading->setTextFormat(Qt::PlainText);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  column->addWidget(heading);
  if (!question.message.isEmpty()) {
    auto* message = new WrappingLabel(question.message, dialog);
    message->setObjectName(QStringLiteral("textPromptMessage"));
    message->setTextFormat(Qt::PlainText);
    column->addWidget(message);
  }
  auto* field = new QLineEdit(question.initial, dialog);
  field->setObjectName(QStringLiteral("textPromptField"));
  // Without a field label, the field takes the title as its accessible name. With one, the label
  // becomes its buddy and names it.
  if (question.fieldLabel.isEmpty()) {
    field->setAccessibleName(question.title);
    column->addWidget(field);
  } else {
    auto* form = new QFormLayout;
    auto* label = new QLabel(question.fieldLabel, dialog);
    label->setObjectName(QStringLiteral("textPromptLabel"));
    label->setBuddy(field);
    field->setAccessibleName(question.fieldLabel);
    form->addRow(label, field);
    column->addLayout(form);
  }
  auto* buttons = new QDialogButtonBox(dialog);
  QPushButton* confirm = buttons->addButton(question.confirmText, QDialogButtonBox::AcceptRole);
  confirm->setObjectName(QStringLiteral("textPromptConfirm"));
  confirm->setDefault(true);
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  cancel->setObjectName(QStringLiteral("textPromptCancel"));
  column->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  QObject::connect(dialog, &QDialog::finished, dialog,
                   [field, answer = std::move(answer)](int result) {
                     if (!answer) return;
                     // An accepted dialog passes the field's text even when it is empty; only a
                     // cancel gives nullopt.
                     if (result == QDialog::Accepted) {
                       answer(field->text().toStdString());
                     } else {
                       answer(std::nullopt);
                     }
                   });
  // The initial text is selected, so typing replaces it.
  field->selectAll();
  field->setFocus();
  dialog->open();
}

void DialogPrompts::choose(QWidget* parent, const Picker& picker,
                           std::function<void(std::vector<std::string>)> answer) {
  using Choose = Picker::Choose;
  auto* dialog = new PickerDialog(parent, picker);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName(QStringLiteral("filePicker"));
  dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  dialog->setWindowTitle(picker.title.isEmpty() ? defaultTitle(picker) : picker.title);
  // The system's own dialog can neither take files and folders together nor show a sentence.
  if (picker.choose == Choose::filesAndFolders || !picker.message.isEmpty()) {
    dialog->setOption(QFileDialog::DontUseNativeDialog);
  }
  // Files and files-and-folders both use the existing-file modes. PickerDialog::accept is what
  // lets the second also take folders.
  switch (picker.choose) {
    case Choose::folders:
      dialog->setFileMode(QFileDialog::Directory);
      dialog->setOption(QFileDialog::ShowDirsOnly);
      break;
    case Choose::files:
    case Choose::filesAndFolders:
      dialog->setFileMode(picker.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
      break;
  }
  if (!picker.filter.isEmpty()) dialog->setNameFilter(picker.filter);
  // Hidden entries are added to the dialog's current filter rather than replacing it.
  if (picker.showHidden) dialog->setFilter(dialog->filter() | QDir::Hidden);
  // A start folder that is empty or not an existing directory falls back to the home folder.
  const QString start = picker.startFolder.isEmpty() || !QFileInfo(picker.startFolder).isDir()
                            ? QDir::homePath()
                            : picker.startFolder;
  dialog->setDirectory(start);
  if (!picker.confirmText.isEmpty()) dialog->setLabelText(QFileDialog::Accept, picker.confirmText);
  if (!picker.message.isEmpty()) addMessage(dialog, picker.message);
  // Qt retitles the accept button when the typed name changes, when the selection changes in
  // either view, or when a folder is entered, so keepConfirmText runs after each of these. The
  // children are looked up by their object names, and any that are not found are skipped.
  if (picker.choose == Choose::filesAndFolders) {
    auto keep = [dialog] { dialog->keepConfirmText(); };
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
      QObject::connect(name, &QLineEdit::textChanged, dialog, keep);
    }
    for (auto* view : {static_cast<QAbstractItemView*>(
                           dialog->findChild<QListView*>(QStringLiteral("listView"))),
                       static_cast<QAbstractItemView*>(
                           dialog->findChild<QTreeView*>(QStringLiteral("treeView")))}) {
      if (view && view->selectionModel()) {
        QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, dialog,
                         keep);
      }
    }
    QObject::connect(dialog, &QFileDialog::directoryEntered, dialog, keep);
  }
  QObject::connect(dialog, &QFileDialog::finished, dialog,
                   [dialog, answer = std::move(answer)](int result) {
                     if (!answer) return;
                     std::vector<std::string> chosen;
                     // A cancelled dialog answers with an empty list.
                     if (result == QDialog::Accepted) {
                       for (const QString& path : dialog->selectedFiles()) {
                         chosen.push_back(path.toStdString());
                       }
                     }
                     answer(std::move(chosen));
                   });
  dialog->open();
}

void DialogPrompts::chooseSaveFile(QWidget* parent, const QString& title,
                                   const QString& suggestedName,
                                   std::function<void(std::optional<std::string>)> answer) {
  // The dialog opens on the suggested name inside the home folder. AnyFile lets the user type a
  // name that does not exist yet.
  auto* dialog = new QFileDialog(parent, title, QDir::home().filePath(suggestedName));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName(QStringLiteral("savePrompt"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  answerWithFirst(dialog, std::move(answer));
}

}  // namespace benchloft
