// How the quick-answers card shows its state: the answer panel, the feedback line and the
// shortcut buttons' captions.
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "Inventory/MachineWording.h"
#include "UI/Inventory/QuickStartCard.h"
#include "UI/Kit/IconProvider.h"
#include "UI/Kit/TextLayout.h"

namespace benchloft {

using Theme::TextStyle;

namespace {

// The icon name and state colour that mark one answer tone.
struct ToneLook {
  std::string_view symbol;
  StateColor color;
};

// ok maps to a green check, warning to an orange triangle and failure to a red octagon.
ToneLook toneLook(QuickAnswer::Tone tone) {
  switch (tone) {
    case QuickAnswer::Tone::ok:
      return {"checkmark.circle.fill", StateColor::green};
    case QuickAnswer::Tone::warning:
      return {"exclamationmark.triangle.fill", StateColor::orange};
    case QuickAnswer::Tone::failure:
      return {"xmark.octagon.fill", StateColor::red};
  }
  // Reached only for a tone value outside the three cases, which is then drawn like ok.
  return {"checkmark.circle.fill", StateColor::green};
}

// The shaded panel of an answer.
class AnswerFrame final : public QFrame {
 public:
  explicit AnswerFrame(QWidget* parent) : QFrame(parent) {}

 protected:
  // Paints only a rounded fill with an 8-pixel radius, in the brand colour at 0.12. The base
  // paintEvent is not called, so no frame of its own is drawn.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(path, Theme::fill(StateColor::brand, 0.12));
  }
};

// A headline of at most two lines that gets smaller (to 0.6 of its size) before it is cut.
class Headline final : public QLabel {
 public:
  Headline(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // base_ is the monospaced face at title2's point size, in semibold; fit() scales down from
    // this size.
    base_ = Theme::font(TextStyle::monospaced);
    base_.setPointSizeF(Theme::font(TextStyle::title2).pointSizeF());
    base_.setWeight(QFont::DemiBold);
    setFont(base_);
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setWrappingPolicy(this, QSizePolicy::Ignored);
    limitLines(this, 2);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    // Refits after every resize, so the size follows the available width. Setting new text alone
    // does not call fit().
    fit();
  }

 private:
  void fit() {
    // The width is clamped to at least 1 so that a label not yet laid out can still be measured.
    const int width = std::max(1, contentsRect().width());
    QFont chosen = base_;
    // Steps down from 1.0 by 0.05, which tries nine sizes from 1.0 to 0.6; the 1e-9 slack keeps
    // 0.6 despite drift in the repeated subtraction. The first size that passes both tests wins.
    // If none passes, chosen ends at the 0.6 size.
    for (double scale = 1.0; scale >= 0.6 - 1e-9; scale -= 0.05) {
      QFont f = base_;
      f.setPointSizeF(base_.pointSizeF() * scale);
      chosen = f;
      const QFontMetrics fm(f);
      // The 100000-pixel-tall box lets the measurement report the full wrapped height instead of
      // clipping it.
      const QRect needed = fm.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text());
      // Both tests must pass. A single long word, such as a hostname, can fit within two lines of
      // height and still be wider than the label; in that case the loop keeps shrinking.
      if (needed.height() <= fm.lineSpacing() * 2 && fm.horizontalAdvance(longestWord()) <= width)
        break;
    }
    // The font is set only when it differs, to avoid a needless relayout.
    if (chosen != font()) setFont(chosen);
  }
  // Splits only on spaces and measures by character count; on a tie the earlier word is kept.
  QString longestWord() const {
    QString longest;
    for (const QString& word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      if (word.size() > longest.size()) longest = word;
    }
    return longest;
  }
  QFont base_;
};

}  // namespace

// Redraws the whole card from its fields. Every state change ends here, and changed() is emitted
// last.
void QuickStartCard::render() {
  go_->setVisible(!query_.empty());
  go_->setEnabled(!busy_);
  working_->setVisible(busy_);

  // An answer is shown only while the field holds exactly the question it answered. Editing hides
  // it and brings back the hint, but answer_ is kept, so typing the same text again shows it once
  // more.
  const bool showAnswer = answer_ && answered_ == query_;
  if (answerView_) {
    // The old panel is dropped and a new one built on each render, so copy marks stay current.
    // deleteLater defers destruction to the event loop, which matters when render runs from a
    // click on one of the panel's own buttons.
    answerView_->hide();
    answerView_->deleteLater();
    answerView_ = nullptr;
  }
  if (showAnswer) {
    answerView_ = result(*answer_);
    // Index 0 places the panel above the hint label, which is hidden in this case.
    static_cast<QVBoxLayout*>(feedback_->layout())->insertWidget(0, answerView_);
    feedbackText_->hide();
  } else {
    const QString text = feedbackText();
    feedbackText_->setText(text);
    feedbackText_->setVisible(!text.isEmpty());
  }
  renderShortcuts();
  // publicIP_ is an optional expected. The failure line shows only after a lookup has failed, and
  // it clears once a later lookup succeeds.
  const bool failed = publicIP_ && !*publicIP_;
  failure_->setVisible(failed);
  if (failed) failureText_->setText(qs(publicIP_->error().message));
  emit changed();
}

void QuickStartCard::renderShortcuts() {
  // A button is marked when its address equals copied_, so copying the same address from an answer
  // also marks the shortcut.
  const std::string marked = " \u00b7 copied";
  if (publicIP_ && *publicIP_) {
    const std::string& address = **publicIP_;
    publicButton_->setText(qs("Public IP " + address + (copied_ == address ? marked : "")));
  } else {
    publicButton_->setText(askingIP_ ? QStringLiteral("Asking…")
                                     : QStringLiteral("Copy public IP"));
  }
  publicButton_->setAccessibleName(publicButton_->text());
  // Disabled while a lookup is asking, matching copyPublicIP's guard against a second lookup.
  publicButton_->setEnabled(!askingIP_);

  // Only the first IPv4 address gets a button; when there is none, the button is hidden.
  const auto local = localShortcut(local_);
  localButton_->setVisible(local.has_value());
  if (local) {
    localButton_->setText(
        qs("Local IP " + local->address + (copied_ == local->address ? marked : "")));
    localButton_->setAccessibleName(localButton_->text());
    localButton_->setToolTip(qs("Copies " + MachineWording::current().thisMachine() +
                                "'s address on " + local->interface));
  }
}

// Builds a new panel parented to feedback_. It holds a tone-coloured title row, the headline with
// optional Copy and follow-up buttons, up to kLineLimit label/value rows and an optional note.
QWidget* QuickStartCard::result(const QuickAnswer& answer) {
  auto* view = new AnswerFrame(feedback_);
  view->setObjectName(QStringLiteral("answer"));
  view->setAccessibleName(QStringLiteral("Answer"));
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(6);

  const ToneLook look = toneLook(answer.tone);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(5);
  auto* toneIcon = new QLabel(view);
  toneIcon->setObjectName(QStringLiteral("answerTone"));
  toneIcon->setPixmap(tintedSymbol(look.symbol, Theme::color(look.color), 12));
  titleRow->addWidget(toneIcon);
  auto* title = new QLabel(qs(answer.title), view);
  title->setObjectName(QStringLiteral("answerTitle"));
  title->setTextFormat(Qt::PlainText);
  QFont titleFont = Theme::font(TextStyle::caption);
  titleFont.setWeight(QFont::Medium);
  title->setFont(titleFont);
  Theme::setForeground(title, Theme::color(look.color));
  titleRow->addWidget(title, 1);
  column->addLayout(titleRow);

  auto* headlineRow = new QHBoxLayout;
  headlineRow->setSpacing(8);
  auto* headline = new Headline(qs(answer.headline), view);
  headline->setObjectName(QStringLiteral("answerHeadline"));
  headlineRow->addWidget(headline, 1, Qt::AlignTop);
  if (answer.copyText) {
    // The text is copied into the click lambda, so the button copies what it showed even after
    // answer_ changes. The caption reads "Copied" while copied_ matches this text.
    const std::string text = *answer.copyText;
    auto* copyButton =
        new QPushButton(copied_ == text ? QStringLiteral("Copied") : QStringLiteral("Copy"), view);
    copyButton->setObjectName(QStringLiteral("answerCopy"));
    copyButton->setAccessibleName(copyButton->text());
    connect(copyButton, &QPushButton::clicked, this, [this, text] { copy(text); });
    headlineRow->addWidget(copyButton, 0, Qt::AlignTop);
  }
  if (answer.followUp) {
    const CenterAction action = *answer.followUp;
    auto* follow = new QPushButton(captionText(action.title), view);
    follow->setObjectName(QStringLiteral("answerFollowUp"));
    follow->setAccessibleName(qs(action.title));
    // The action is captured by value and passed to the model when clicked.
    connect(follow, &QPushButton::clicked, this, [this, action] { model_.perform(action); });
    headlineRow->addWidget(follow, 0, Qt::AlignTop);
  }
  column->addLayout(headlineRow);

  // Only the first kLineLimit lines get rows; any further lines are not built.
  const std::size_t shown = std::min(answer.lines.size(), kLineLimit);
  for (std::size_t i = 0; i < shown; ++i) {
    const QuickAnswer::Line& line = answer.lines[i];
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* label = makeText(qs(line.label), TextStyle::callout, true, view);
    label->setObjectName(QStringLiteral("answerLineLabel"));
    // A fixed 130-pixel label column keeps the values aligned across rows.
    label->setFixedWidth(130);
    row->addWidget(label, 0, Qt::AlignTop);
    // Lines with tone ok get no mark. Any other tone gets the warning mark only if it is warning,
    // and otherwise the failure mark.
    if (line.tone != QuickAnswer::Tone::ok) {
      const bool warning = line.tone == QuickAnswer::Tone::warning;
      auto* mark = new QLabel(view);
      mark->setObjectName(QStringLiteral("answerLineMark"));
      mark->setPixmap(tintedSymbol(warning ? "exclamationmark.triangle.fill" : "xmark.octagon.fill",
                                   Theme::color(warning ? StateColor::orange : StateColor::red),
                                   12));
      // The mark is an image only, so the accessible name carries its meaning.
      mark->setAccessibleName(warning ? QStringLiteral("Attention") : QStringLiteral("Problem"));
      row->addWidget(mark, 0, Qt::AlignTop);
    }
    auto* value = makeText(qs(line.value), TextStyle::monospaced, false, view);
    value->setObjectName(QStringLiteral("answerLineValue"));
    // The value uses the monospaced face at callout's point size, so it matches the size of its
    // label.
    value->setFont([] {
      QFont f = Theme::font(TextStyle::monospaced);
      f.setPointSizeF(Theme::font(TextStyle::callout).pointSizeF());
      return f;
    }());
    setWrappingPolicy(value, QSizePolicy::Ignored);
    limitLines(value, 2);
    row->addWidget(value, 1, Qt::AlignTop);
    column->addLayout(row);
  }
  if (answer.note) {
    auto* note = makeText(qs(*answer.note), TextStyle::callout, true, view);
    note->setObjectName(QStringLiteral("answerNote"));
    column->addWidget(note);
  }
  return view;
}

}  // namespace benchloft
