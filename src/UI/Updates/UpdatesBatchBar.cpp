/*
 * Builds the selection-mode bar of the Updates screen: a tick box and two buttons on a first row,
 * an initially hidden second row, and a caption under both. The bar re-emits the controls' own
 * signals as its signals. setCounts refreshes the tick box and button texts. Because longer texts
 * or a narrower pane can stop the three controls fitting on one row, setCounts and resizeEvent
 * both call arrange. arrange moves the two buttons between the rows, and minimumSizeHint reports
 * the width of the wrapped layout.
 */
#include "UI/Updates/UpdatesBatchBar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "UI/Kit/Controls.h"
#include "UI/Kit/ViewKit.h"

namespace benchloft {

using Theme::TextStyle;

namespace {

constexpr int kMargin = 10;
constexpr int kSpacing = 6;
// Room kept between the tick box and the buttons when they share a row.
constexpr int kGap = 12;

}  // namespace

UpdatesBatchBar::UpdatesBatchBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("batchBar"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  column->setSpacing(kSpacing);
  // The bar's own minimum is the wrapped one (minimumSizeHint), not one long row.
  column->setSizeConstraint(QLayout::SetNoConstraint);

  // Tick box, stretch, then the buttons, so the buttons sit at the right edge while they share
  // this row.
  first_ = new QHBoxLayout;
  first_->setSpacing(kSpacing);
  leaveMajorOut_ = new QCheckBox(QStringLiteral("Leave major versions out"), this);
  leaveMajorOut_->setObjectName(QStringLiteral("leaveMajorOut"));
  leaveMajorOut_->setAccessibleName(leaveMajorOut_->text());
  first_->addWidget(leaveMajorOut_);
  first_->addStretch(1);
  selectEligible_ = new QPushButton(this);
  selectEligible_->setObjectName(QStringLiteral("selectEligible"));
  reviewBatch_ = new ProminentButton(QString(), this);
  reviewBatch_->setObjectName(QStringLiteral("reviewBatch"));
  first_->addWidget(selectEligible_);
  first_->addWidget(reviewBatch_);
  column->addLayout(first_);

  // The second row starts with only a stretch and stays hidden until arrange moves the buttons in;
  // they are appended after the stretch, so they stay right-aligned there too.
  secondRow_ = new QWidget(this);
  secondRow_->setObjectName(QStringLiteral("batchBarButtons"));
  second_ = new QHBoxLayout(secondRow_);
  second_->setContentsMargins(0, 0, 0, 0);
  second_->setSpacing(kSpacing);
  second_->addStretch(1);
  secondRow_->hide();
  column->addWidget(secondRow_);

  caption_ = makeText(
      QStringLiteral("Pinned items are never included. Each update is still verified on its own."),
      TextStyle::caption, true, this);
  caption_->setObjectName(QStringLiteral("batchBarCaption"));
  column->addWidget(caption_);

  connect(leaveMajorOut_, &QCheckBox::toggled, this, &UpdatesBatchBar::excludeMajorToggled);
  connect(selectEligible_, &QPushButton::clicked, this, &UpdatesBatchBar::selectEligibleClicked);
  connect(reviewBatch_, &QPushButton::clicked, this, &UpdatesBatchBar::reviewClicked);
}

void UpdatesBatchBar::setCounts(bool excludeMajor, std::size_t eligible, std::size_t ticked) {
  {
    // Blocks toggled only while the state is set from outside, so showing the owner's setting does
    // not emit excludeMajorToggled back to the owner.
    const QSignalBlocker block(leaveMajorOut_);
    leaveMajorOut_->setChecked(excludeMajor);
  }
  selectEligible_->setText(QStringLiteral("Select eligible (") + QString::number(eligible) +
                           QStringLiteral(")"));
  selectEligible_->setAccessibleName(selectEligible_->text());
  reviewBatch_->setText(
      QStringLiteral("Review ") + QString::number(ticked) +
      (ticked == 1 ? QStringLiteral(" update\u2026") : QStringLiteral(" updates\u2026")));
  reviewBatch_->setAccessibleName(reviewBatch_->text());
  // With nothing ticked, the review button keeps its text ("Review 0 updates…") but cannot be
  // pressed.
  reviewBatch_->setEnabled(ticked > 0);
  // Longer texts may no longer fit on one row.
  arrange(width());
}

// The stretch between the tick box and the buttons takes no width here; kGap stands in for it. For
// example, margins 20 + box 180 + gap 12 + buttons 140 + 6 + 130 gives 488, and any narrower width
// wraps.
int UpdatesBatchBar::oneRowWidth() const {
  return 2 * kMargin + leaveMajorOut_->sizeHint().width() + kGap +
         selectEligible_->sizeHint().width() + kSpacing + reviewBatch_->sizeHint().width();
}

// Once wrapped, each row holds either the tick box alone or the two buttons, so the narrowest
// usable bar is the wider of those two plus the margins.
QSize UpdatesBatchBar::minimumSizeHint() const {
  const int controls =
      std::max(leaveMajorOut_->sizeHint().width(),
               selectEligible_->sizeHint().width() + kSpacing + reviewBatch_->sizeHint().width());
  return {2 * kMargin + controls, QWidget::minimumSizeHint().height()};
}

void UpdatesBatchBar::arrange(int width) {
  const bool wrap = width < oneRowWidth();
  // wrapped_ starts false, matching the constructor's one-row placement; the early return keeps
  // repeated resizes from moving widgets that are already in place.
  if (wrap == wrapped_) return;
  wrapped_ = wrap;
  QHBoxLayout* from = wrap ? first_ : second_;
  QHBoxLayout* to = wrap ? second_ : first_;
  for (QWidget* button :
       {static_cast<QWidget*>(selectEligible_), static_cast<QWidget*>(reviewBatch_)}) {
    from->removeWidget(button);
    to->addWidget(button);
  }
  secondRow_->setVisible(wrap);
  // Lets the parent layout ask for the new height after the row count changes.
  updateGeometry();
}

void UpdatesBatchBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange(event->size().width());
}

}  // namespace benchloft
