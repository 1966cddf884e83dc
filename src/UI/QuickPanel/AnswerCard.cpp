/*
 * Builds every child widget once, in a fixed vertical order, and then switches between a waiting
 * view and an answer view only by showing and hiding them. The waiting view is the prompt row
 * alone. The answer view fills the title row, the headline, as many line rows as the answer has
 * lines, and the details, note and buttons. Headline fits its text to two lines by shrinking its
 * font. Each LineRow keeps its line's raw value, which its copy button reports through the card's
 * lineCopyRequested signal. Most updates compare with what is already shown before they set
 * anything.
 */
#include "UI/QuickPanel/AnswerCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "UI/Kit/DiagnosticsKit.h"
#include "UI/Kit/IconProvider.h"
#include "UI/Kit/ViewKit.h"

namespace benchloft {

namespace quickpanel {

using Theme::TextStyle;
using Tone = QuickAnswer::Tone;

// The answer's headline: at most two lines, shrinking to 0.6 of its size before it is cut.
class Headline final : public QLabel {
 public:
  // The Ignored horizontal policy keeps a long headline from widening the card, and
  // height-for-width lets the layout ask for its wrapped height.
  explicit Headline(QWidget* parent) : QLabel(parent), base_(monospaced(TextStyle::title2)) {
    base_.setWeight(QFont::DemiBold);
    setObjectName(QStringLiteral("answerHeadline"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFont(base_);
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  void setFull(const QString& text) {
    // The same non-empty text skips the refit; an empty text always refits.
    if (text == full_ && !text.isEmpty()) return;
    full_ = text;
    fit();
  }
  [[nodiscard]] const QString& full() const { return full_; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    // Refits only on a width other than the one last fitted; fittedWidth_ starts at -1, so the
    // first resize always fits.
    if (event->size().width() != fittedWidth_) fit();
  }

 private:
  void fit() {
    // Measures at no less than 200 px, so a fit before the first layout (width 0) still gives a
    // usable size.
    const int width = std::max(contentsRect().width(), 200);
    fittedWidth_ = contentsRect().width();
    QFont f = base_;
    QString shown = full_;
    // Each pass lowers the font by a tenth of the base size, down to a floor of 0.6. A 20 pt base
    // tries 20, 18, 16, 14 and then 12, stopping at the first size that wraps to two lines or
    // fewer.
    for (double scale = 1.0;; scale -= 0.1) {
      f.setPointSizeF(base_.pointSizeF() * std::max(scale, 0.6));
      const QFontMetrics m(f);
      // The box is made very tall so the measured height is never clipped; the full text is
      // measured, not the shown text.
      const int height =
          m.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, full_).height();
      if (height <= 2 * m.lineSpacing()) break;
      if (scale <= 0.6) {
        // Still more than two lines at the smallest size: cut the end.
        shown = m.elidedText(full_, Qt::ElideRight, 2 * width - m.averageCharWidth() * 4);
        break;
      }
    }
    // Font and text are set only when they differ, which avoids a needless relayout on every fit.
    if (font() != f) setFont(f);
    if (text() != shown) QLabel::setText(shown);
  }

  QFont base_;
  QString full_;
  int fittedWidth_ = -1;
};

// One line of the answer: label, attention symbol, value, copy button.
class LineRow final : public QWidget {
 public:
  LineRow(int number, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("answerLine%1").arg(number));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    label_ = label({}, TextStyle::callout, true, this, "lineLabel");
    // A fixed label width lines the values up across all rows.
    label_->setFixedWidth(110);
    label_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("lineIcon"));
    value_ = label({}, TextStyle::callout, false, this, "lineValue");
    value_->setWordWrap(true);
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    value_->setSizePolicy(policy);
    // The value shows at most two lines, plus 2 px of slack.
    value_->setMaximumHeight(2 * QFontMetrics(value_->font()).lineSpacing() + 2);
    copy_ = new QToolButton(this);
    copy_->setObjectName(QStringLiteral("lineCopy"));
    copy_->setAutoRaise(true);
    copy_->setFocusPolicy(kPanelButtonFocus);
    copy_->setIcon(IconProvider::icon("doc.on.doc"));
    copy_->setIconSize(QSize(12, 12));
    row->addWidget(label_, 0, Qt::AlignTop);
    row->addWidget(icon_, 0, Qt::AlignTop);
    row->addWidget(value_, 1, Qt::AlignTop);
    row->addWidget(copy_, 0, Qt::AlignTop);
  }

  void set(const QuickAnswer::Line& line) {
    // The raw value is what the copy button reports, not the label text.
    value = line.value;
    setLabel(label_, qs(line.label));
    setLabel(value_, qs(line.value));
    // A line labelled "Path" gets the tool tip and accessible name "Copy path".
    const QString help = QStringLiteral("Copy ") + qs(line.label).toLower();
    if (copy_->toolTip() != help) {
      copy_->setToolTip(help);
      copy_->setAccessibleName(help);
    }
    // tone_ starts empty, so the first set always draws the icon; after that, the pixmap is
    // redrawn only when the tone changes.
    if (line.tone != tone_) {
      tone_ = line.tone;
      if (line.tone == Tone::ok) {
        icon_->clear();
        icon_->setAccessibleName({});
      } else {
        icon_->setPixmap(
            diagnostics::symbolPixmap(toneSymbol(line.tone), toneColor(line.tone), 12));
        icon_->setAccessibleName(line.tone == Tone::warning ? QStringLiteral("Attention")
                                                            : QStringLiteral("Problem"));
      }
    }
    // An ok line shows no symbol.
    setShown(icon_, line.tone != Tone::ok);
  }

  [[nodiscard]] QToolButton* copyButton() const { return copy_; }
  std::string value;

 private:
  QLabel* label_;
  QLabel* icon_;
  QLabel* value_;
  QToolButton* copy_;
  std::optional<Tone> tone_;
};

}  // namespace quickpanel

using namespace quickpanel;
using Theme::TextStyle;

// The layout must exist before the build steps, which add to it through layout(); their order is
// the card's top-to-bottom order.
AnswerCard::AnswerCard(QWidget* parent) : Rounded(8, parent) {
  setObjectName(QStringLiteral("answerCard"));
  setAccessibleName(QStringLiteral("Answer"));
  auto* card = new QVBoxLayout(this);
  card->setContentsMargins(10, 10, 10, 10);
  card->setSpacing(6);
  buildPrompt();
  buildTitle();
  buildLines();
  buildDetails();
  buildButtons();
}

void AnswerCard::buildPrompt() {
  prompt_ = new QWidget(this);
  prompt_->setObjectName(QStringLiteral("answerPromptRow"));
  auto* promptRow = new QHBoxLayout(prompt_);
  promptRow->setContentsMargins(0, 0, 0, 0);
  promptIcon_ = new QLabel(prompt_);
  promptText_ = label({}, TextStyle::callout, true, prompt_, "answerPrompt");
  promptText_->setWordWrap(true);
  promptRow->addWidget(promptIcon_);
  promptRow->addWidget(promptText_, 1);
  layout()->addWidget(prompt_);
}

void AnswerCard::buildTitle() {
  titleRow_ = new QWidget(this);
  auto* titleRow = new QHBoxLayout(titleRow_);
  titleRow->setContentsMargins(0, 0, 0, 0);
  titleRow->setSpacing(4);
  titleIcon_ = new QLabel(titleRow_);
  title_ = label({}, TextStyle::caption, false, titleRow_, "answerTitle");
  QFont titleFont = Theme::font(TextStyle::caption);
  titleFont.setWeight(QFont::Medium);
  title_->setFont(titleFont);
  hint_ = label({}, TextStyle::caption, true, titleRow_, "answerHint");
  titleRow->addWidget(titleIcon_);
  titleRow->addWidget(title_);
  titleRow->addStretch(1);
  titleRow->addWidget(hint_);
  layout()->addWidget(titleRow_);

  headline_ = new Headline(this);
  layout()->addWidget(headline_);
}

void AnswerCard::buildLines() {
  // All kLineLimit rows are made up front and reused. The lambda reads line->value at click time,
  // so it reports whatever the latest set() stored.
  for (std::size_t i = 0; i < kLineLimit; ++i) {
    auto* line = new LineRow(static_cast<int>(i), this);
    connect(line->copyButton(), &QToolButton::clicked, this,
            [this, line] { emit lineCopyRequested(line->value); });
    lines_.push_back(line);
    layout()->addWidget(line);
  }
}

void AnswerCard::buildDetails() {
  body_ = new QPlainTextEdit(this);
  body_->setObjectName(QStringLiteral("answerBody"));
  body_->setAccessibleName(QStringLiteral("Details"));
  body_->setReadOnly(true);
  // A fixed height with a permanent scroll bar keeps the card's height steady whatever the length
  // of the details.
  body_->setFixedHeight(150);
  body_->setFont(monospaced(TextStyle::caption));
  body_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  body_->setFrameShape(QFrame::NoFrame);
  QPalette bodyPalette = body_->palette();
  QColor bodyBase = bodyPalette.color(QPalette::Window);
  // The base is the window colour at half opacity, so the details sit on a faint shade of the
  // card.
  bodyBase.setAlphaF(0.5f);
  bodyPalette.setColor(QPalette::Base, bodyBase);
  body_->setPalette(bodyPalette);
  layout()->addWidget(body_);

  note_ = makeText({}, TextStyle::caption, true, this);
  note_->setObjectName(QStringLiteral("answerNote"));
  layout()->addWidget(note_);
}

void AnswerCard::buildButtons() {
  buttons_ = new QWidget(this);
  auto* buttons = new QHBoxLayout(buttons_);
  buttons->setContentsMargins(0, 0, 0, 0);
  copy_ = smallButton(QStringLiteral("Copy"), "answerCopy", buttons_);
  connect(copy_, &QPushButton::clicked, this, &AnswerCard::copyClicked);
  followUp_ = smallButton({}, "answerFollowUp", buttons_);
  connect(followUp_, &QPushButton::clicked, this, &AnswerCard::followUpClicked);
  askAgain_ = smallButton(QStringLiteral("Ask again"), "answerAskAgain", buttons_);
  connect(askAgain_, &QPushButton::clicked, this, &AnswerCard::askAgainClicked);
  buttons->addWidget(copy_);
  buttons->addWidget(followUp_);
  buttons->addWidget(askAgain_);
  buttons->addStretch(1);
  layout()->addWidget(buttons_);
}

void AnswerCard::setSelected(bool selected) {
  // A selected card gets the brand colour at 0.16; an unselected one gets the primary fill at
  // 0.05.
  setFill(selected ? Theme::fill(StateColor::brand, 0.16) : primaryFill(0.05));
}

void AnswerCard::showWaiting(const std::string& symbol, const QString& text) {
  setShown(prompt_, true);
  setShown(titleRow_, false);
  setShown(headline_, false);
  for (LineRow* line : lines_) setShown(line, false);
  setShown(body_, false);
  setShown(note_, false);
  setShown(buttons_, false);
  // The symbol's pixmap is redrawn only when the symbol changes.
  if (symbol != promptSymbol_) {
    promptSymbol_ = symbol;
    promptIcon_->setPixmap(diagnostics::symbolPixmap(symbol, StateColor::secondary, 14));
  }
  setLabel(promptText_, text);
}

void AnswerCard::showAnswer(const QuickAnswer& a, const AnswerState& state) {
  setShown(prompt_, false);
  setShown(titleRow_, true);
  setShown(headline_, true);
  // titleTone_ starts empty, so the first answer always sets the icon and the title colour.
  if (titleTone_ != a.tone) {
    titleTone_ = a.tone;
    titleIcon_->setPixmap(diagnostics::symbolPixmap(toneSymbol(a.tone), toneColor(a.tone), 12));
    Theme::setForeground(title_, Theme::color(toneColor(a.tone)));
  }
  setLabel(title_, qs(a.title));
  QString hint;
  // "Copied" wins over everything else. Otherwise a hint shows only for an answer with copy text,
  // with "↩" when Return would copy it; with neither, the hint is empty.
  if (state.copied) {
    hint = QStringLiteral("Copied");
  } else if (a.copyText) {
    hint = state.selected ? QStringLiteral("↩ copy") : QStringLiteral("copy");
  }
  setLabel(hint_, hint);
  headline_->setFull(qs(a.headline));
  // Rows past the answer's line count are hidden; lines past kLineLimit are never shown.
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const bool shown = i < a.lines.size();
    if (shown) lines_[i]->set(a.lines[i]);
    setShown(lines_[i], shown);
  }
  setShown(body_, a.body.has_value());
  // The text is replaced only when it differs, so a repeated answer does not reload the details.
  if (a.body && body_->toPlainText() != qs(*a.body)) body_->setPlainText(qs(*a.body));
  setShown(note_, a.note.has_value());
  if (a.note) setLabel(note_, qs(*a.note));
  setShown(copy_, a.copyText.has_value());
  setShown(followUp_, a.followUp.has_value());
  if (a.followUp) {
    const QString title = qs(a.followUp->title);
    // "Services & Ports": a button reads a lone "&" as its keyboard mnemonic.
    followUp_->setText(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
    // The accessible name keeps the title as written, without the doubled "&".
    followUp_->setAccessibleName(title);
  }
  setShown(askAgain_, state.askedOnReturn);
  askAgain_->setEnabled(!state.busy);
  // The row hides when none of its three buttons would show.
  setShown(buttons_, a.copyText || a.followUp || state.askedOnReturn);
}

}  // namespace benchloft
