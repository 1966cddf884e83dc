/*
 * A window-modal dialog that shows a BatchSession and drives it through its phases. A scrolling
 * column holds the title, a preparing row, the summary card, the entry cards and the note cards.
 * The footer holds a text and every phase's buttons, and updateFooter shows only the current
 * phase's set. Phase, summary and problem signals rebuild the column from scratch. Entry signals
 * go through updateEntries, which touches only the cards whose progress changed and moves them
 * between stage groups. shown_ and cards_ are kept index for index with the entries the cards were
 * last updated from.
 */
#include "UI/Kit/BatchSheet.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "App/AppModel.h"
#include "UI/Kit/BatchEntryCard.h"
#include "UI/Kit/Controls.h"
#include "UI/Kit/ViewKit.h"

namespace benchloft {

using Theme::TextStyle;
using Phase = BatchSession::Phase;

namespace {

// The order of the groups on screen. groups_ itself is indexed by each stage's enum value, not by
// its position here.
constexpr std::array<BatchStage, 4> kStageOrder{BatchStage::running, BatchStage::attention,
                                                BatchStage::pending, BatchStage::completed};

// Subject names joined with commas: for "git" and "node" the result is "git, node"; no entries
// give an empty string.
std::string joinedNames(const std::vector<BatchEntry>& entries) {
  std::string out;
  for (const auto& entry : entries) {
    if (!out.empty()) out += ", ";
    out += entry.plan.subject.name;
  }
  return out;
}

bool sameProgress(const BatchEntry& a, const BatchEntry& b) {
  // Title and plan are ignored: only the id, the running flag and the record decide whether a card
  // needs setEntry.
  return a.id == b.id && a.isRunning == b.isRunning && a.record == b.record;
}

}  // namespace

// --- sheet ---

BatchSheet::BatchSheet(AppModel& model, std::shared_ptr<BatchSession> session, QWidget* parent)
    : QDialog(parent), model_(model), session_(std::move(session)) {
  setObjectName(QStringLiteral("batchSheet"));
  setWindowTitle(qs(session_->title()));
  setWindowModality(Qt::WindowModal);
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  resize(kIdealWidth, kIdealHeight);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  // The scroll area gets stretch 1, so the divider and footer stay at the bottom at any height.
  outer->addWidget(buildScrollArea(), 1);
  outer->addWidget(makeDivider(this));
  outer->addLayout(buildFooter());
  // Signals are connected before the first rebuild, so a change published after construction is
  // not missed.
  connectSession();
  rebuild();
}

// The scrolling column that holds the title, the cards and the notes.
QWidget* BatchSheet::buildScrollArea() {
  auto* scroll = new ContentScroll(this);
  scroll->setObjectName(QStringLiteral("batchScroll"));
  scroll->setAccessibleName(qs(session_->title()));
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* inner = new QWidget(scroll);
  // column_ lives on the inner widget; rebuild takes that widget as the parent of everything it
  // adds.
  column_ = new QVBoxLayout(inner);
  column_->setContentsMargins(20, 20, 20, 20);
  column_->setSpacing(12);
  column_->setAlignment(Qt::AlignTop);
  scroll->setWidget(inner);
  return scroll;
}

// The footer text and every phase's buttons; updateFooter shows those of the current phase.
QLayout* BatchSheet::buildFooter() {
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(14, 14, 14, 14);
  bar->setSpacing(8);
  footer_ = makeText(QString(), TextStyle::callout, true, this);
  footer_->setObjectName(QStringLiteral("batchFooter"));
  bar->addWidget(footer_, 1);
  // Names come from the initial text; confirm_ and retry_ start empty and get their names in
  // updateFooter. Auto-default is off on every button, so Return is left to keyPressEvent.
  auto add = [&](QPushButton* button, const char* name) {
    button->setObjectName(QString::fromUtf8(name));
    button->setAccessibleName(button->text());
    button->setAutoDefault(false);
    bar->addWidget(button);
    return button;
  };
  cancel_ = add(new QPushButton(QStringLiteral("Cancel"), this), "batchCancel");
  confirm_ = add(new ProminentButton(QString(), this), "batchConfirm");
  stop_ = add(new QPushButton(QStringLiteral("Stop after the current step"), this), "batchStop");
  retry_ = add(new QPushButton(QString(), this), "batchRetry");
  done_ = add(new ProminentButton(QStringLiteral("Done"), this), "batchDone");

  // done(Rejected) closes directly without going through reject(); Cancel is shown only in
  // preparing and review.
  connect(cancel_, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
  connect(confirm_, &QPushButton::clicked, this, [this] { confirm(); });
  connect(stop_, &QPushButton::clicked, this, [this] {
    // Only requests a stop; the dialog stays in running until the run reports.
    if (session_->task) session_->task->request_stop();
  });
  connect(retry_, &QPushButton::clicked, this, [this] {
    // Guarded because the button is hidden but still connected in other phases; prepareRetry
    // copies what it needs before clearing the summary.
    if (session_->phase() == Phase::finished && session_->summary()) {
      BatchFlow::prepareRetry(model_, session_, *session_->summary());
    }
  });
  connect(done_, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
  return bar;
}

void BatchSheet::connectSession() {
  // These three signals rebuild the whole column; entry changes use the cheaper path below.
  connect(session_.get(), &BatchSession::phaseChanged, this, [this] { rebuild(); });
  connect(session_.get(), &BatchSession::summaryChanged, this, [this] { rebuild(); });
  connect(session_.get(), &BatchSession::problemsChanged, this, [this] { rebuild(); });
  connect(session_.get(), &BatchSession::entriesChanged, this, [this] { updateEntries(); });
}

bool BatchSheet::isRunning() const { return session_->phase() == Phase::running; }

void BatchSheet::toggleExpanded(const std::string& entryID) {
  const std::optional<std::string> before = expanded_;
  // Toggling the open id closes it; any other id opens that card and closes the previous one, so
  // at most one card is open.
  expanded_ = expanded_ == entryID ? std::nullopt : std::optional<std::string>(entryID);
  for (std::size_t i = 0; i < cards_.size() && i < shown_.size(); ++i) {
    const std::string& id = shown_[i].id;
    // Only the two cards whose state can change are told, and only while shown_ and cards_ line
    // up.
    if (id == before || id == expanded_) cards_[i]->setExpanded(expanded_ == id);
  }
}

void BatchSheet::rebuild() {
  clearLayout(column_);
  // The stored card and group pointers refer to widgets just removed, so they are dropped with
  // them.
  cards_.clear();
  groups_.clear();
  QWidget* host = column_->parentWidget();
  const Phase phase = session_->phase();

  addTitle(host);
  // The order of sections: title, preparing row, summary, entries, then problems and exclusions.
  if (phase == Phase::preparing) addPreparingRow(host);
  if (const auto& summary = session_->summary()) addSummaryCard(*summary, host);
  addEntryCards(phase, host);
  addNoteCards(host);
  updateFooter();
}

void BatchSheet::addTitle(QWidget* host) {
  auto* title = new WrappingLabel(qs(session_->title()), host);
  title->setObjectName(QStringLiteral("batchTitle"));
  title->setTextFormat(Qt::PlainText);
  Theme::style(title, TextStyle::title2);
  column_->addWidget(title);
}

void BatchSheet::addPreparingRow(QWidget* host) {
  auto* row = new QWidget(host);
  row->setObjectName(QStringLiteral("batchPreparing"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(new BusyIndicator(row, 14));
  line->addWidget(
      makeText(QStringLiteral("Preparing one plan per item\u2026"), TextStyle::body, true, row), 1);
  column_->addWidget(row);
}

void BatchSheet::addSummaryCard(const BatchSummary& summary, QWidget* host) {
  auto* card = new Card(qs(summary.headline()), host);
  card->setObjectName(QStringLiteral("batchSummary"));
  struct Line {
    std::vector<BatchEntry> entries;
    const char* text;
    const char* symbol;
    StateColor color;
    const char* name;
  };
  const Line lines[] = {
      {summary.completed(), "Completed and verified: ", "checkmark.seal.fill", StateColor::green,
       "summaryCompleted"},
      {summary.changedWithoutSuccess(), "Changed but did not finish cleanly: ",
       "exclamationmark.triangle.fill", StateColor::orange, "summaryChanged"},
      {summary.failedUnchanged(), "Failed with no change: ", "xmark.octagon.fill", StateColor::red,
       "summaryFailed"},
      {summary.pending(), "Not started: ", "pause.circle", StateColor::secondary, "summaryPending"},
  };
  for (const auto& line : lines) {
    // Empty categories get no line. For example, a run where all entries completed shows only the
    // green line.
    if (line.entries.empty()) continue;
    QWidget* label = makeSymbolLabel(line.symbol, qs(line.text + joinedNames(line.entries)),
                                     line.color, TextStyle::body, card);
    label->setObjectName(QString::fromUtf8(line.name));
    card->body()->addWidget(label);
  }
  // Shown under the same condition that makes updateFooter show the retry button.
  if (!summary.retryable().empty()) {
    auto* note = makeText(QStringLiteral("Items that did not complete can be retried. Their "
                                         "plans are rebuilt from the current state first."),
                          TextStyle::callout, true, card);
    note->setObjectName(QStringLiteral("summaryRetryNote"));
    card->body()->addWidget(note);
  }
  column_->addWidget(card);
}

// In running and finished one group per stage; before that every card in entry order.
void BatchSheet::addEntryCards(Phase phase, QWidget* host) {
  const auto& entries = session_->entries();
  auto makeCard = [&](const BatchEntry& entry, QWidget* parent) {
    auto* card = new BatchEntryCard(model_, *this, entry, expanded_ == entry.id, parent);
    cards_.push_back(card);
    return card;
  };
  if (phase == Phase::running || phase == Phase::finished) {
    // Every header and card is a child of the column itself, each group a layout in it: a
    // card that changes stage moves between two layouts and is never re-parented, so only
    // that card and the column's geometry change.
    groups_.resize(kStageOrder.size());
    for (const BatchStage stage : kStageOrder) {
      Group& group = groups_[static_cast<std::size_t>(stage)];
      group.header = new QLabel(host);
      group.header->setObjectName(QStringLiteral("stageHeader"));
      group.header->setProperty("stage", qs(toString(stage)));
      group.header->setTextFormat(Qt::PlainText);
      group.header->setContentsMargins(0, 4, 0, 0);
      QFont font = Theme::font(TextStyle::callout);
      font.setWeight(QFont::DemiBold);
      group.header->setFont(font);
      Theme::setForeground(group.header, Theme::secondaryText());
      column_->addWidget(group.header);
      group.cards = new QVBoxLayout;
      group.cards->setSpacing(12);
      column_->addLayout(group.cards);
    }
    // Within each group, cards keep the entries' order.
    for (const auto& entry : entries) {
      Group& group = groups_[static_cast<std::size_t>(stageOf(entry))];
      group.cards->addWidget(makeCard(entry, host));
    }
  } else {
    for (const auto& entry : entries) column_->addWidget(makeCard(entry, host));
  }
  // shown_ now matches cards_ index for index, which updateEntries relies on.
  shown_ = entries;
  updateGroups();
}

void BatchSheet::addNoteCards(QWidget* host) {
  if (!session_->problems().empty()) {
    auto* card = new Card(QStringLiteral("Could not be planned"), host);
    card->setObjectName(QStringLiteral("batchProblems"));
    card->body()->addWidget(
        new Bullets(session_->problems(), "xmark.circle", StateColor::red, card));
    column_->addWidget(card);
  }
  if (!session_->excluded().empty()) {
    auto* card = new Card(QStringLiteral("Left out on purpose"), host);
    card->setObjectName(QStringLiteral("batchExcluded"));
    card->body()->addWidget(
        new Bullets(session_->excluded(), "circle.fill", StateColor::secondary, card));
    column_->addWidget(card);
  }
}

void BatchSheet::updateEntries() {
  const auto& entries = session_->entries();
  // The same ids in the same order. Anything else, such as a retry's new plan list, rebuilds the
  // column.
  const bool sameSet =
      entries.size() == shown_.size() &&
      std::equal(entries.begin(), entries.end(), shown_.begin(),
                 [](const BatchEntry& a, const BatchEntry& b) { return a.id == b.id; });
  if (!sameSet || cards_.size() != entries.size()) {
    rebuild();
    return;
  }
  // Only the entries whose progress changed are touched: a run reports the whole list after
  // every step, and a long batch must not rebuild every card each time.
  std::array<int, 4> counts{};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const BatchEntry& entry = entries[i];
    const BatchStage stage = stageOf(entry);
    if (!sameProgress(entry, shown_[i])) {
      BatchEntryCard* card = cards_[i];
      card->setEntry(entry);
      const BatchStage before = stageOf(shown_[i]);
      // No groups exist in preparing and review, so cards are only updated in place there.
      if (!groups_.empty() && before != stage) {
        groups_[static_cast<std::size_t>(before)].cards->removeWidget(card);
        groups_[static_cast<std::size_t>(stage)].cards->insertWidget(
            counts[static_cast<std::size_t>(stage)], card);
      }
    }
    // Counted for every entry, changed or not, so insert positions account for unchanged cards
    // too.
    ++counts[static_cast<std::size_t>(stage)];
  }
  shown_ = entries;
  updateGroups();
  // The footer depends on the entry count and phase, so it is refreshed with them.
  updateFooter();
}

void BatchSheet::updateGroups() {
  if (groups_.empty()) return;
  std::array<int, 4> counts{};
  for (const auto& entry : shown_) ++counts[static_cast<std::size_t>(stageOf(entry))];
  for (const BatchStage stage : kStageOrder) {
    Group& group = groups_[static_cast<std::size_t>(stage)];
    const int count = counts[static_cast<std::size_t>(stage)];
    // The header reads the stage name, a middle dot and the count, such as "… · 2"; a group with
    // no cards hides its header.
    group.header->setText(qs(toString(stage)) + QStringLiteral(" \u00B7 ") +
                          QString::number(count));
    group.header->setAccessibleName(group.header->text());
    group.header->setVisible(count > 0);
  }
}

void BatchSheet::updateFooter() {
  const Phase phase = session_->phase();
  footer_->setText(qs(BatchFlow::footer(*session_)));
  const std::size_t count = session_->entries().size();
  confirm_->setText(qs(BatchFlow::confirmText(count)));
  confirm_->setAccessibleName(confirm_->text());
  // Confirm is disabled when no entry could be planned.
  confirm_->setEnabled(count > 0);
  std::size_t retryable = 0;
  if (phase == Phase::finished && session_->summary()) {
    retryable = session_->summary()->retryable().size();
  }
  retry_->setText(QStringLiteral("Prepare retry of ") + QString::number(retryable));
  retry_->setAccessibleName(retry_->text());
  // Preparing shows Cancel; review shows Cancel and Confirm; running shows Stop; finished shows
  // Done, plus Retry when something is retryable.
  cancel_->setVisible(phase == Phase::preparing || phase == Phase::review);
  confirm_->setVisible(phase == Phase::review);
  stop_->setVisible(phase == Phase::running);
  retry_->setVisible(phase == Phase::finished && retryable > 0);
  done_->setVisible(phase == Phase::finished);
}

void BatchSheet::confirm() {
  // Guarded because Return also calls this; both paths need a review phase and at least one entry.
  if (session_->phase() != Phase::review || session_->entries().empty()) return;
  BatchFlow::run(model_, session_, session_->entries());
}

void BatchSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Planning starts only on the first show; showing the sheet again does not plan again.
  if (started_) return;
  started_ = true;
  // Planning belongs to this sheet: closing it stops the planning and drops what it made.
  if (session_->phase() == Phase::preparing) {
    // The sheet is the receiver, so closing it stops the planning.
    BatchFlow::prepare(model_, session_, session_->items(), this);
  }
}

void BatchSheet::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // A Return still held from the control that opened the sheet repeats into it: only a
    // fresh press confirms.
    if (!event->isAutoRepeat()) {
      // Return confirms in review and closes in finished; in preparing and running it is consumed
      // and does nothing.
      if (session_->phase() == Phase::review) {
        confirm();
      } else if (session_->phase() == Phase::finished) {
        done(QDialog::Accepted);
      }
    }
    // Accepted here so QDialog's own Return handling never sees it.
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);  // Escape reaches reject()
}

void BatchSheet::reject() {
  if (isRunning()) return;  // stays open until the run has finished
  QDialog::reject();
}

void BatchSheet::closeEvent(QCloseEvent* event) {
  // The window's close request is refused while a run is in progress, just as reject() refuses
  // Escape.
  if (isRunning()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

BatchSheet* openBatch(AppModel& model, std::shared_ptr<BatchSession> session, QWidget* parent,
                      std::function<void()> closed) {
  auto* sheet = new BatchSheet(model, std::move(session), parent);
  // The sheet deletes itself after closing; a running batch keeps the session alive through its
  // own reference.
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  // finished fires for both accept and reject, so the caller's callback runs on any close; the
  // sheet is the connection's context.
  QObject::connect(sheet, &QDialog::finished, sheet, [closed = std::move(closed)](int) {
    if (closed) closed();
  });
  // open() shows the sheet window-modally and returns at once, so the pointer comes back while the
  // sheet is open.
  sheet->open();
  return sheet;
}

}  // namespace benchloft
