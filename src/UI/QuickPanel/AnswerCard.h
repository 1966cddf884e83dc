#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "QuickTools/QuickAnswer.h"
#include "UI/QuickPanel/QuickPanelParts.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace benchloft {

namespace quickpanel {
class Headline;
class LineRow;
}  // namespace quickpanel

// The quick panel's answer card: while a question waits, one prompt line ("Looking…", or what
// Return would ask); once answered, the tone and title, the headline, up to kLineLimit lines,
// the details, a note and the Copy, follow-up and Ask again buttons. It draws what the panel
// gives it and reports its buttons; the panel decides what they do.
class AnswerCard final : public quickpanel::Rounded {
  Q_OBJECT

 public:
  static constexpr std::size_t kLineLimit = 8;

  // How the panel stands around the answer shown.
  struct AnswerState {
    bool selected = false;       // the card is the selected row (Return acts on it)
    bool copied = false;         // a copy happened in the last moments
    bool busy = false;           // a lookup is in flight
    bool askedOnReturn = false;  // the question leaves this machine, so it can be asked again
  };

  explicit AnswerCard(QWidget* parent);

  // The fill of the selected or of an unselected card.
  void setSelected(bool selected);
  // The question waits for its answer: `symbol` and `text` on the prompt line.
  void showWaiting(const std::string& symbol, const QString& text);
  void showAnswer(const QuickAnswer& answer, const AnswerState& state);

 signals:
  // The copy button of the answer line holding `value`.
  void lineCopyRequested(const std::string& value);
  void copyClicked();
  void followUpClicked();
  void askAgainClicked();

 private:
  void buildPrompt();
  void buildTitle();
  void buildLines();
  void buildDetails();
  void buildButtons();

  QWidget* prompt_ = nullptr;
  QLabel* promptIcon_ = nullptr;
  QLabel* promptText_ = nullptr;
  std::string promptSymbol_;
  QWidget* titleRow_ = nullptr;
  QLabel* titleIcon_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* hint_ = nullptr;
  std::optional<QuickAnswer::Tone> titleTone_;
  quickpanel::Headline* headline_ = nullptr;
  std::vector<quickpanel::LineRow*> lines_;
  QPlainTextEdit* body_ = nullptr;
  QLabel* note_ = nullptr;
  QWidget* buttons_ = nullptr;
  QPushButton* copy_ = nullptr;
  QPushButton* followUp_ = nullptr;
  QPushButton* askAgain_ = nullptr;
};

}  // namespace benchloft
