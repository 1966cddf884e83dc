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
  // A problem that stops what was asked for: an error, not a question, so it has one button.
  // `done` runs once it was closed, whichever way (the button, Escape, the window's close).
  struct Problem {
    QString title;
    QString message;
    QString closeText = QStringLiteral("OK");
  };
  virtual void showProblem(QWidget* parent, const Problem& problem, std::function<void()> done) = 0;
  // One line of text asked with a sentence above a labelled field; absent when cancelled.
  struct TextQuestion {
    QString title;       // the heading (and the window's title)
    QString message;     // the sentence above the field
    QString fieldLabel;  // the field's label; empty: none
    QString initial;
    QString confirmText = QStringLiteral("OK");
  };
  virtual void askText(QWidget* parent, const TextQuestion& question,
                       std::function<void(std::optional<std::string>)> answer) = 0;
  void askText(QWidget* parent, const QString& title, const QString& message,
               const QString& initial, std::function<void(std::optional<std::string>)> answer);
  // A file or folder picker: what may be chosen, and the words it shows.
  struct Picker {
    enum class Choose { files, folders, filesAndFolders };
    Choose choose = Choose::files;
    bool multiple = false;
    QString title;        // a short window title; empty: one that says what is chosen
    QString message;      // a sentence shown above the list; empty: none
    QString confirmText;  // the accept button; empty: the toolkit's own ("Open", "Choose")
    QString filter;       // in the file dialog's form ("Images (*.png)"); empty: every file
    QString startFolder;  // empty: the home folder
    bool showHidden = false;
  };
  // The chosen paths in the order given; empty when cancelled.
  virtual void choose(QWidget* parent, const Picker& picker,
                      std::function<void(std::vector<std::string>)> answer) = 0;

  // One folder, starting in the home folder, with `message` above the list.
  void chooseFolder(QWidget* parent, const QString& message, const QString& confirmText,
                    std::function<void(std::optional<std::string>)> answer);
  // Existing files; empty when cancelled. `filter` in the file dialog's form ("Images (*.png)").
  void chooseFiles(QWidget* parent, const QString& title, const QString& filter, bool multiple,
                   std::function<void(std::vector<std::string>)> answer);
  virtual void chooseSaveFile(QWidget* parent, const QString& title, const QString& suggestedName,
                              std::function<void(std::optional<std::string>)> answer) = 0;
};

// The real dialogs: window-modal, opened with open().
class DialogPrompts final : public Prompts {
 public:
  void confirm(QWidget* parent, const Confirmation& question,
               std::function<void(bool)> answer) override;
  void showProblem(QWidget* parent, const Problem& problem, std::function<void()> done) override;
  using Prompts::askText;
  void askText(QWidget* parent, const TextQuestion& question,
               std::function<void(std::optional<std::string>)> answer) override;
  void choose(QWidget* parent, const Picker& picker,
              std::function<void(std::vector<std::string>)> answer) override;
  void chooseSaveFile(QWidget* parent, const QString& title, const QString& suggestedName,
                      std::function<void(std::optional<std::string>)> answer) override;
};

}  // namespace benchloft
