#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace benchloft {

// Every confirmation, name prompt and file picker of the screens goes through this interface,
// so a test can pre-answer it. Answers arrive later through the callback; nothing here blocks
// or runs a nested event loop (a user could start the same operation twice).
class Prompts {
 public:
  virtual ~Prompts() = default;

  struct Confirmation {
    QString title;
    QString message;
    QString confirmText = QStringLiteral("OK");
    bool destructive = false;
  };
  virtual void confirm(QWidget* parent, const Confirmation& question,
                       std::function<void(bool)> answer) = 0;
  // One line of text; absent when the user cancels.
  virtual void askText(QWidget* parent, const QString& title, const QString& message,
                       const QString& initial,
                       std::function<void(std::optional<std::string>)> answer) = 0;
  virtual void chooseFolder(QWidget* parent, const QString& message, const QString& confirmText,
                            std::function<void(std::optional<std::string>)> answer) = 0;
  // Existing files; empty when cancelled. `filter` in the file dialog's form ("Images (*.png)").
  virtual void chooseFiles(QWidget* parent, const QString& title, const QString& filter,
                           bool multiple, std::function<void(std::vector<std::string>)> answer) = 0;
  virtual void chooseSaveFile(QWidget* parent, const QString& title, const QString& suggestedName,
                              std::function<void(std::optional<std::string>)> answer) = 0;
};

// The real dialogs: window-modal, opened with open().
class DialogPrompts final : public Prompts {
 public:
  void confirm(QWidget* parent, const Confirmation& question,
               std::function<void(bool)> answer) override;
  void askText(QWidget* parent, const QString& title, const QString& message,
               const QString& initial,
               std::function<void(std::optional<std::string>)> answer) override;
  void chooseFolder(QWidget* parent, const QString& message, const QString& confirmText,
                    std::function<void(std::optional<std::string>)> answer) override;
  void chooseFiles(QWidget* parent, const QString& title, const QString& filter, bool multiple,
                   std::function<void(std::vector<std::string>)> answer) override;
  void chooseSaveFile(QWidget* parent, const QString& title, const QString& suggestedName,
                      std::function<void(std::optional<std::string>)> answer) override;
};

}  // namespace benchloft
