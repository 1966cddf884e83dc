#include "UI/Kit/Prompts.h"

#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace benchloft {

namespace {

// The first chosen path once the dialog closes, nothing when it was cancelled.
void answerWithFirst(QFileDialog* dialog, std::function<void(std::optional<std::string>)> answer) {
  QObject::connect(dialog, &QFileDialog::finished, dialog,
                   [dialog, answer = std::move(answer)](int result) {
                     if (!answer) return;
                     const QStringList chosen = dialog->selectedFiles();
                     if (result == QDialog::Accepted && !chosen.isEmpty()) {
                       answer(chosen.front().toStdString());
                     } else {
                       answer(std::nullopt);
                     }
                   });
  dialog->open();
}

}  // namespace

void DialogPrompts::confirm(QWidget* parent, const Confirmation& question,
                            std::function<void(bool)> answer) {
  auto* box = new QMessageBox(parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName(QStringLiteral("confirmPrompt"));
  box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  box->setIcon(question.destructive ? QMessageBox::Warning : QMessageBox::Question);
  box->setText(question.title);
  box->setInformativeText(question.message);
  QPushButton* yes =
      box->addButton(question.confirmText,
                     question.destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
  QPushButton* no = box->addButton(QMessageBox::Cancel);
  box->setDefaultButton(question.destructive ? no : yes);
  QObject::connect(box, &QMessageBox::finished, box, [box, yes, answer = std::move(answer)](int) {
    if (answer) answer(box->clickedButton() == yes);
  });
  box->open();
}

void DialogPrompts::askText(QWidget* parent, const QString& title, const QString& message,
                            const QString& initial,
                            std::function<void(std::optional<std::string>)> answer) {
  auto* dialog = new QInputDialog(parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName(QStringLiteral("textPrompt"));
  dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  dialog->setWindowTitle(title);
  dialog->setLabelText(message);
  dialog->setTextValue(initial);
  QObject::connect(dialog, &QInputDialog::finished, dialog,
                   [dialog, answer = std::move(answer)](int result) {
                     if (!answer) return;
                     if (result == QDialog::Accepted) {
                       answer(dialog->textValue().toStdString());
                     } else {
                       answer(std::nullopt);
                     }
                   });
  dialog->open();
}

void DialogPrompts::chooseFolder(QWidget* parent, const QString& message,
                                 const QString& confirmText,
                                 std::function<void(std::optional<std::string>)> answer) {
  auto* dialog = new QFileDialog(parent, message, QDir::homePath());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName(QStringLiteral("folderPrompt"));
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  // Virtual environments and tool folders are often hidden (".venv").
  dialog->setFilter(dialog->filter() | QDir::Hidden);
  dialog->setLabelText(QFileDialog::Accept, confirmText);
  dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  answerWithFirst(dialog, std::move(answer));
}

void DialogPrompts::chooseFiles(QWidget* parent, const QString& title, const QString& filter,
                                bool multiple,
                                std::function<void(std::vector<std::string>)> answer) {
  auto* dialog = new QFileDialog(parent, title, QDir::homePath(), filter);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName(QStringLiteral("filesPrompt"));
  dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  QObject::connect(dialog, &QFileDialog::finished, dialog,
                   [dialog, answer = std::move(answer)](int result) {
                     if (!answer) return;
                     std::vector<std::string> files;
                     if (result == QDialog::Accepted) {
                       for (const QString& f : dialog->selectedFiles()) {
                         files.push_back(f.toStdString());
                       }
                     }
                     answer(std::move(files));
                   });
  dialog->open();
}

void DialogPrompts::chooseSaveFile(QWidget* parent, const QString& title,
                                   const QString& suggestedName,
                                   std::function<void(std::optional<std::string>)> answer) {
  auto* dialog = new QFileDialog(parent, title, QDir::home().filePath(suggestedName));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName(QStringLiteral("savePrompt"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  answerWithFirst(dialog, std::move(answer));
}

}  // namespace benchloft
