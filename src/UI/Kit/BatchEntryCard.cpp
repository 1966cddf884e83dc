/*
 * Builds and updates the card for one batch entry. The card shows a header row, the command
 * preview, an outcome line and a before/now line. The header row holds either a busy indicator or
 * a status symbol, then the title, an optional "Major" badge and a show/hide toggle. The
 * constructor builds every widget once, then calls setEntry and setExpanded, so the first look
 * comes from the same code that later reports use. setEntry only changes visibility, pixmap and
 * text, so the sheet can call it on each report without rebuilding. setExpanded creates or
 * destroys the plan-details widget from the plan copied at construction.
 */
#include "UI/Kit/BatchEntryCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "UI/Kit/BatchSheet.h"
#include "UI/Kit/Controls.h"
#include "UI/Kit/ViewKit.h"

namespace benchloft {

using Theme::TextStyle;
using Status = OperationRecord::Status;

namespace {

// One wording per record status. It is used both as the status symbol's accessible name and as the
// prefix of the outcome line.
std::string statusText(Status status) {
  switch (status) {
    case Status::succeeded:
      return "Completed and verified";
    case Status::failed:
      return "Failed";
    case Status::cancelled:
      return "Cancelled";
    case Status::planChanged:
      return "Needs a new review";
    case Status::pending:
      return "Not started";
    case Status::interrupted:
      return "Interrupted";
  }
  // Reached only for a status value outside the listed enumerators; it falls back to the pending
  // wording.
  return "Not started";
}

struct SymbolLook {
  const char* symbol;
  StateColor color;
};

// No record gives a secondary circle. Only succeeded and failed have their own symbols; every
// other status (cancelled, planChanged, pending, interrupted) shares the orange triangle.
SymbolLook statusSymbol(const BatchEntry& entry) {
  if (!entry.record) return {"circle", StateColor::secondary};
  switch (entry.record->status) {
    case Status::succeeded:
      return {"checkmark.circle.fill", StateColor::green};
    case Status::failed:
      return {"xmark.octagon.fill", StateColor::red};
    default:
      return {"exclamationmark.triangle.fill", StateColor::orange};
  }
}

}  // namespace

BatchEntryCard::BatchEntryCard(AppModel& model, BatchSheet& sheet, const BatchEntry& entry,
                               bool expanded, QWidget* parent)
    : Card(QString(), parent), model_(model), entryID_(entry.id), plan_(entry.plan) {
  setObjectName(QStringLiteral("batchEntry"));
  setProperty("entryID", qs(entry.id));
  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("entryStatus"));
  status_->setFixedSize(16, 16);
  // Both the status label and the busy indicator sit in the row; setEntry keeps exactly one of
  // them visible.
  busy_ = new BusyIndicator(this, 14);
  head->addWidget(status_);
  head->addWidget(busy_);
  auto* title = new WrappingLabel(qs(entry.title), this);
  title->setObjectName(QStringLiteral("entryTitle"));
  title->setTextFormat(Qt::PlainText);
  Theme::style(title, TextStyle::headline);
  head->addWidget(title, 1);
  if (entry.plan.isMajorChange) {
    auto* major = new Badge(QStringLiteral("Major"), "exclamationmark.triangle.fill",
                            StateColor::orange, this);
    major->setObjectName(QStringLiteral("entryMajor"));
    head->addWidget(major);
  }
  toggle_ = new LinkButton(QString(), this);
  toggle_->setObjectName(QStringLiteral("entryToggle"));
  // The sheet is captured by reference, so the card must not outlive it. Clicking does not open or
  // close this card directly: the sheet decides and calls setExpanded on the cards involved.
  connect(toggle_, &QPushButton::clicked, this,
          [&sheet, id = entry.id] { sheet.toggleExpanded(id); });
  head->addWidget(toggle_);
  body()->addLayout(head);

  auto* preview =
      makeText(qs(entry.plan.commandPreview()), TextStyle::monospacedCaption, false, this);
  preview->setObjectName(QStringLiteral("entryCommands"));
  body()->addWidget(preview);

  // Created empty; setEntry fills the outcome and the states and shows them only once a record
  // exists.
  outcome_ = makeText(QString(), TextStyle::callout, false, this);
  outcome_->setObjectName(QStringLiteral("entryOutcome"));
  body()->addWidget(outcome_);
  states_ = makeText(QString(), TextStyle::monospacedCaption, true, this);
  states_->setObjectName(QStringLiteral("entryStates"));
  body()->addWidget(states_);

  // setEntry runs before setExpanded, so the status and outcome are set before any details widget
  // is appended below them.
  setEntry(entry);
  setExpanded(expanded);
}

void BatchEntryCard::setEntry(const BatchEntry& entry) {
  busy_->setVisible(entry.isRunning);
  status_->setVisible(!entry.isRunning);
  // While the entry runs, the status label is hidden and keeps its previous pixmap and name.
  if (!entry.isRunning) {
    const SymbolLook look = statusSymbol(entry);
    status_->setPixmap(symbolPixmap(look.symbol, look.color, 16));
    status_->setAccessibleName(
        qs(entry.record ? statusText(entry.record->status) : std::string("Not run yet")));
  }
  // Without a record, both lines are hidden; their old text is left in place, not cleared.
  outcome_->setVisible(entry.record.has_value());
  states_->setVisible(entry.record.has_value());
  if (entry.record) {
    outcome_->setText(qs(statusText(entry.record->status) + ": " + entry.record->message));
    // A missing state prints "?". For example, a before value of 1.2 and no observed value give
    // "Before 1.2 · now ?".
    states_->setText(qs("Before " + entry.record->before.value_or("?") + " \u00B7 now " +
                        entry.record->observed.value_or("?")));
  }
}

void BatchEntryCard::setExpanded(bool expanded) {
  // The text is refreshed even when the state is unchanged, so a repeated call still sets the
  // right label.
  toggle_->setText(expanded ? QStringLiteral("Hide plan") : QStringLiteral("Show plan"));
  toggle_->setAccessibleName(toggle_->text());
  // Returns early when the details already match the request: shown for true, absent for false.
  if (expanded == (details_ != nullptr)) return;
  if (!expanded) {
    // The widget is hidden at once, and deleteLater frees it only when control returns to the
    // event loop.
    details_->hide();
    details_->deleteLater();
    details_ = nullptr;
    return;
  }
  details_ = new QWidget(this);
  details_->setObjectName(QStringLiteral("entryDetails"));
  auto* column = new QVBoxLayout(details_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(
      new Field(&model_, QStringLiteral("Manager"), qs(plan_.managerName), false, false, details_));
  column->addWidget(
      new Field(&model_, QStringLiteral("Scope"), qs(plan_.scope), false, false, details_));
  // Effects come first, then warnings, in one bullet list.
  std::vector<std::string> lines = plan_.effects;
  lines.insert(lines.end(), plan_.warnings.begin(), plan_.warnings.end());
  column->addWidget(new Bullets(lines, "circle.fill", StateColor::secondary, details_));
  body()->addWidget(details_);
}

}  // namespace benchloft
