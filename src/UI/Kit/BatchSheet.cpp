#include "UI/Kit/BatchSheet.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <array>

#include "App/AppModel.h"
#include "App/Continuation.h"
#include "App/ScreenWork.h"
#include "UI/Kit/Controls.h"
#include "UI/Kit/ViewKit.h"

namespace benchloft {

using Theme::TextStyle;
using Status = OperationRecord::Status;
using Phase = BatchSession::Phase;

namespace {

constexpr std::array<BatchStage, 4> kStageOrder{BatchStage::running, BatchStage::attention,
                                                BatchStage::pending, BatchStage::completed};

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
  }
  return "Not started";
}

struct SymbolLook {
  const char* symbol;
  StateColor color;
};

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

std::string joinedNames(const std::vector<BatchEntry>& entries) {
  std::string out;
  for (const auto& entry : entries) {
    if (!out.empty()) out += ", ";
    out += entry.plan.subject.name;
  }
  return out;
}

// A planned entry that has not run.
BatchEntry plannedEntry(std::string id, OperationPlan plan) {
  BatchEntry entry;
  entry.id = std::move(id);
  entry.title = plan.title;
  entry.plan = std::move(plan);
  return entry;
}

bool sameProgress(const BatchEntry& a, const BatchEntry& b) {
  return a.id == b.id && a.isRunning == b.isRunning && a.record == b.record;
}

}  // namespace

// --- BatchSession ---

BatchSession::BatchSession(std::string title, std::vector<UpdateItem> items,
                           std::vector<std::string> excluded, std::vector<BatchEntry> entries,
                           std::vector<std::string> problems, QObject* parent)
    : QObject(parent),
      title_(std::move(title)),
      items_(std::move(items)),
      excluded_(std::move(excluded)),
      phase_(items_.empty() ? Phase::review : Phase::preparing),
      entries_(std::move(entries)),
      problems_(std::move(problems)) {}

void BatchSession::setPhase(Phase value) {
  if (phase_ == value) return;
  phase_ = value;
  emit phaseChanged();
}

void BatchSession::setEntries(std::vector<BatchEntry> value) {
  if (entries_ == value) return;
  entries_ = std::move(value);
  emit entriesChanged();
}

void BatchSession::setProblems(std::vector<std::string> value) {
  if (problems_ == value) return;
  problems_ = std::move(value);
  emit problemsChanged();
}

void BatchSession::setSummary(std::optional<BatchSummary> value) {
  if (summary_ == value) return;
  summary_ = std::move(value);
  emit summaryChanged();
}

// --- flow ---

namespace BatchFlow {

namespace {

struct Planned {
  std::vector<BatchEntry> entries;
  std::vector<std::string> problems;
};

void publishPlanned(BatchSession& session, Planned planned) {
  session.setEntries(std::move(planned.entries));
  session.setProblems(std::move(planned.problems));
  session.setPhase(Phase::review);
}

}  // namespace

void prepare(AppModel& model, const std::shared_ptr<BatchSession>& session,
             std::vector<UpdateItem> items, QObject* receiver) {
  std::weak_ptr<BatchSession> weak = session;
  (void)runForScreen(
      model, receiver,
      [service = model.services().updatesService, items = std::move(items)](std::stop_token stop) {
        Planned out;
        for (const auto& item : items) {
          if (stop.stop_requested()) break;
          auto plan = service.plan(item, stop);
          if (plan) {
            out.entries.push_back(plannedEntry(item.id, std::move(*plan)));
          } else {
            out.problems.push_back(item.name + ": " + plan.error().message);
          }
        }
        return out;
      },
      [weak](Planned planned) {
        if (auto shown = weak.lock()) publishPlanned(*shown, std::move(planned));
      });
}

void run(AppModel& model, const std::shared_ptr<BatchSession>& session,
         std::vector<BatchEntry> entries) {
  session->setPhase(Phase::running);
  auto source = std::make_shared<std::stop_source>();
  session->task = source;
  std::weak_ptr<BatchSession> weak = session;
  AppModel* m = &model;
  BatchRunner runner(model.services().coordinator);
  auto ran =
      QtConcurrent::run(&model.workers(), [runner, entries = std::move(entries), source, weak, m,
                                           modelStop = model.stopToken()]() mutable {
        std::stop_callback forward(modelStop, [source] { source->request_stop(); });
        // Each report is queued to the GUI thread as it is made, so the reports and the final
        // summary arrive there in the order the runner produced them.
        auto report = [weak, m](const std::vector<BatchEntry>& list) {
          QMetaObject::invokeMethod(
              m,
              [weak, list] {
                if (auto shown = weak.lock()) shown->setEntries(list);
              },
              Qt::QueuedConnection);
        };
        return runner.run(std::move(entries), report, source->get_token());
      });
  // The session stays alive until its run has reported, even when its sheet is gone.
  (void)after(m, ran, [m, session](BatchSummary summary) -> QFuture<void> {
    session->setEntries(summary.entries);
    session->setSummary(summary);
    session->setPhase(Phase::finished);
    if (session->onFinish) session->onFinish(summary);
    return m->afterOperation();
  });
}

void prepareRetry(AppModel& model, const std::shared_ptr<BatchSession>& session,
                  const BatchSummary& summary) {
  // The summary may be the session's own, which is cleared below.
  std::vector<BatchEntry> retryable = summary.retryable();
  session->setPhase(Phase::preparing);
  session->setSummary(std::nullopt);
  const std::vector<UpdateItem> current =
      model.updateCheck() ? model.updateCheck()->items : std::vector<UpdateItem>{};
  auto planned = QtConcurrent::run(
      &model.workers(), [service = model.services().updatesService, brew = model.services().brew,
                         current, retryable = std::move(retryable), stop = model.stopToken()]() {
        Planned out;
        for (const auto& old : retryable) {
          const auto item = std::find_if(current.begin(), current.end(),
                                         [&](const UpdateItem& i) { return i.id == old.id; });
          if (item != current.end() && item->state == UpdateItem::State::available) {
            auto plan = service.plan(*item, stop);
            if (plan) {
              out.entries.push_back(plannedEntry(old.id, std::move(*plan)));
            } else {
              out.problems.push_back(item->name + ": " + plan.error().message);
            }
            continue;
          }
          const PlanSubject& subject = old.plan.subject;
          if (old.plan.kind == OperationPlan::Kind::install && subject.managerID == "homebrew") {
            const auto cask = subject.extra.find("cask");
            const bool isCask = cask != subject.extra.end() && cask->second == "1";
            auto plan = brew.planInstall(subject.location, subject.name, isCask, stop);
            if (!plan) {
              out.problems.push_back(subject.name + ": " + plan.error().message);
            } else if (const auto installed = plan->fingerprint.find("installed");
                       installed != plan->fingerprint.end() && installed->second == "absent") {
              out.entries.push_back(plannedEntry(old.id, std::move(*plan)));
            } else {
              out.problems.push_back(subject.name + ": already installed now; nothing to retry.");
            }
            continue;
          }
          out.problems.push_back(old.title +
                                 ": no longer offered after re-reading the installation, so "
                                 "there is nothing to retry.");
        }
        return out;
      });
  (void)after(&model, planned,
              [session](Planned result) { publishPlanned(*session, std::move(result)); });
}

std::string confirmText(std::size_t count) {
  return "Confirm " + std::to_string(count) + " operation" + (count == 1 ? "" : "s");
}

std::string footer(const BatchSession& session) {
  switch (session.phase()) {
    case Phase::preparing:
      return "";
    case Phase::review:
      return "Operations run one at a time. Each is revalidated before it runs and verified "
             "after.";
    case Phase::running:
      return "Running. A failure does not stop independent items.";
    case Phase::finished:
      return session.summary() ? session.summary()->headline() : "";
  }
  return "";
}

}  // namespace BatchFlow

// --- entry card ---

class BatchEntryCard final : public Card {
 public:
  BatchEntryCard(AppModel& model, BatchSheet& sheet, const BatchEntry& entry, bool expanded,
                 QWidget* parent)
      : Card(QString(), parent), model_(model), entryID_(entry.id), plan_(entry.plan) {
    setObjectName(QStringLiteral("batchEntry"));
    setProperty("entryID", qs(entry.id));
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("entryStatus"));
    status_->setFixedSize(16, 16);
    busy_ = new BusyIndicator(this, 14);
    head->addWidget(status_);
    head->addWidget(busy_);
    auto* title = new QLabel(qs(entry.title), this);
    title->setObjectName(QStringLiteral("entryTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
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
    connect(toggle_, &QPushButton::clicked, this,
            [&sheet, id = entry.id] { sheet.toggleExpanded(id); });
    head->addWidget(toggle_);
    body()->addLayout(head);

    auto* preview =
        makeText(qs(entry.plan.commandPreview()), TextStyle::monospacedCaption, false, this);
    preview->setObjectName(QStringLiteral("entryCommands"));
    body()->addWidget(preview);

    outcome_ = makeText(QString(), TextStyle::callout, false, this);
    outcome_->setObjectName(QStringLiteral("entryOutcome"));
    body()->addWidget(outcome_);
    states_ = makeText(QString(), TextStyle::monospacedCaption, true, this);
    states_->setObjectName(QStringLiteral("entryStates"));
    body()->addWidget(states_);

    setEntry(entry);
    setExpanded(expanded);
  }

  void setEntry(const BatchEntry& entry) {
    busy_->setVisible(entry.isRunning);
    status_->setVisible(!entry.isRunning);
    if (!entry.isRunning) {
      const SymbolLook look = statusSymbol(entry);
      status_->setPixmap(symbolPixmap(look.symbol, look.color, 16));
      status_->setAccessibleName(
          qs(entry.record ? statusText(entry.record->status) : std::string("Not run yet")));
    }
    outcome_->setVisible(entry.record.has_value());
    states_->setVisible(entry.record.has_value());
    if (entry.record) {
      outcome_->setText(qs(statusText(entry.record->status) + ": " + entry.record->message));
      states_->setText(qs("Before " + entry.record->before.value_or("?") + " \u00B7 now " +
                          entry.record->observed.value_or("?")));
    }
  }

  void setExpanded(bool expanded) {
    toggle_->setText(expanded ? QStringLiteral("Hide plan") : QStringLiteral("Show plan"));
    toggle_->setAccessibleName(toggle_->text());
    if (expanded == (details_ != nullptr)) return;
    if (!expanded) {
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
    column->addWidget(new Field(&model_, QStringLiteral("Manager"), qs(plan_.managerName), false,
                                false, details_));
    column->addWidget(
        new Field(&model_, QStringLiteral("Scope"), qs(plan_.scope), false, false, details_));
    std::vector<std::string> lines = plan_.effects;
    lines.insert(lines.end(), plan_.warnings.begin(), plan_.warnings.end());
    column->addWidget(new Bullets(lines, "circle.fill", StateColor::secondary, details_));
    body()->addWidget(details_);
  }

 private:
  AppModel& model_;
  std::string entryID_;
  OperationPlan plan_;
  QLabel* status_ = nullptr;
  BusyIndicator* busy_ = nullptr;
  LinkButton* toggle_ = nullptr;
  QLabel* outcome_ = nullptr;
  QLabel* states_ = nullptr;
  QWidget* details_ = nullptr;
};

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
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("batchScroll"));
  scroll->setAccessibleName(qs(session_->title()));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* inner = new QWidget(scroll);
  column_ = new QVBoxLayout(inner);
  column_->setContentsMargins(20, 20, 20, 20);
  column_->setSpacing(12);
  column_->setAlignment(Qt::AlignTop);
  scroll->setWidget(inner);
  outer->addWidget(scroll, 1);
  outer->addWidget(makeDivider(this));

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(14, 14, 14, 14);
  bar->setSpacing(8);
  footer_ = makeText(QString(), TextStyle::callout, true, this);
  footer_->setObjectName(QStringLiteral("batchFooter"));
  bar->addWidget(footer_, 1);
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
  outer->addLayout(bar);

  connect(cancel_, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
  connect(confirm_, &QPushButton::clicked, this, [this] { confirm(); });
  connect(stop_, &QPushButton::clicked, this, [this] {
    if (session_->task) session_->task->request_stop();
  });
  connect(retry_, &QPushButton::clicked, this, [this] {
    if (session_->phase() == Phase::finished && session_->summary()) {
      BatchFlow::prepareRetry(model_, session_, *session_->summary());
    }
  });
  connect(done_, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });

  connect(session_.get(), &BatchSession::phaseChanged, this, [this] { rebuild(); });
  connect(session_.get(), &BatchSession::summaryChanged, this, [this] { rebuild(); });
  connect(session_.get(), &BatchSession::problemsChanged, this, [this] { rebuild(); });
  connect(session_.get(), &BatchSession::entriesChanged, this, [this] { updateEntries(); });
  rebuild();
}

bool BatchSheet::isRunning() const { return session_->phase() == Phase::running; }

void BatchSheet::toggleExpanded(const std::string& entryID) {
  const std::optional<std::string> before = expanded_;
  expanded_ = expanded_ == entryID ? std::nullopt : std::optional<std::string>(entryID);
  for (std::size_t i = 0; i < cards_.size() && i < shown_.size(); ++i) {
    const std::string& id = shown_[i].id;
    if (id == before || id == expanded_) cards_[i]->setExpanded(expanded_ == id);
  }
}

void BatchSheet::rebuild() {
  clearLayout(column_);
  cards_.clear();
  groups_.clear();
  QWidget* host = column_->parentWidget();
  const Phase phase = session_->phase();

  auto* title = new QLabel(qs(session_->title()), host);
  title->setObjectName(QStringLiteral("batchTitle"));
  title->setTextFormat(Qt::PlainText);
  title->setWordWrap(true);
  Theme::style(title, TextStyle::title2);
  column_->addWidget(title);

  if (phase == Phase::preparing) {
    auto* row = new QWidget(host);
    row->setObjectName(QStringLiteral("batchPreparing"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new BusyIndicator(row, 14));
    line->addWidget(
        makeText(QStringLiteral("Preparing one plan per item\u2026"), TextStyle::body, true, row),
        1);
    column_->addWidget(row);
  }

  if (const auto& summary = session_->summary()) {
    auto* card = new Card(qs(summary->headline()), host);
    card->setObjectName(QStringLiteral("batchSummary"));
    struct Line {
      std::vector<BatchEntry> entries;
      const char* text;
      const char* symbol;
      StateColor color;
      const char* name;
    };
    const Line lines[] = {
        {summary->completed(), "Completed and verified: ", "checkmark.seal.fill", StateColor::green,
         "summaryCompleted"},
        {summary->changedWithoutSuccess(), "Changed but did not finish cleanly: ",
         "exclamationmark.triangle.fill", StateColor::orange, "summaryChanged"},
        {summary->failedUnchanged(), "Failed with no change: ", "xmark.octagon.fill",
         StateColor::red, "summaryFailed"},
        {summary->pending(), "Not started: ", "pause.circle", StateColor::secondary,
         "summaryPending"},
    };
    for (const auto& line : lines) {
      if (line.entries.empty()) continue;
      QWidget* label = makeSymbolLabel(line.symbol, qs(line.text + joinedNames(line.entries)),
                                       line.color, TextStyle::body, card);
      label->setObjectName(QString::fromUtf8(line.name));
      card->body()->addWidget(label);
    }
    if (!summary->retryable().empty()) {
      auto* note = makeText(QStringLiteral("Items that did not complete can be retried. Their "
                                           "plans are rebuilt from the current state first."),
                            TextStyle::callout, true, card);
      note->setObjectName(QStringLiteral("summaryRetryNote"));
      card->body()->addWidget(note);
    }
    column_->addWidget(card);
  }

  const auto& entries = session_->entries();
  auto makeCard = [&](const BatchEntry& entry, QWidget* parent) {
    auto* card = new BatchEntryCard(model_, *this, entry, expanded_ == entry.id, parent);
    cards_.push_back(card);
    return card;
  };
  if (phase == Phase::running || phase == Phase::finished) {
    groups_.resize(kStageOrder.size());
    for (const BatchStage stage : kStageOrder) {
      Group& group = groups_[static_cast<std::size_t>(stage)];
      group.box = new QWidget(host);
      group.box->setObjectName(QString::fromStdString("stage-" + toString(stage)));
      auto* box = new QVBoxLayout(group.box);
      box->setContentsMargins(0, 4, 0, 0);
      box->setSpacing(12);
      group.header = new QLabel(group.box);
      group.header->setObjectName(QStringLiteral("stageHeader"));
      group.header->setTextFormat(Qt::PlainText);
      QFont font = Theme::font(TextStyle::callout);
      font.setWeight(QFont::DemiBold);
      group.header->setFont(font);
      Theme::setForeground(group.header, Theme::secondaryText());
      box->addWidget(group.header);
      group.cards = new QVBoxLayout;
      group.cards->setSpacing(12);
      box->addLayout(group.cards);
      column_->addWidget(group.box);
    }
    for (const auto& entry : entries) {
      Group& group = groups_[static_cast<std::size_t>(stageOf(entry))];
      group.cards->addWidget(makeCard(entry, group.box));
    }
  } else {
    for (const auto& entry : entries) column_->addWidget(makeCard(entry, host));
  }
  shown_ = entries;
  updateGroups();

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
  updateFooter();
}

void BatchSheet::updateEntries() {
  const auto& entries = session_->entries();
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
      if (!groups_.empty() && before != stage) {
        groups_[static_cast<std::size_t>(before)].cards->removeWidget(card);
        Group& target = groups_[static_cast<std::size_t>(stage)];
        card->setParent(target.box);
        target.cards->insertWidget(counts[static_cast<std::size_t>(stage)], card);
        card->show();
      }
    }
    ++counts[static_cast<std::size_t>(stage)];
  }
  shown_ = entries;
  updateGroups();
  updateFooter();
}

void BatchSheet::updateGroups() {
  if (groups_.empty()) return;
  std::array<int, 4> counts{};
  for (const auto& entry : shown_) ++counts[static_cast<std::size_t>(stageOf(entry))];
  for (const BatchStage stage : kStageOrder) {
    Group& group = groups_[static_cast<std::size_t>(stage)];
    const int count = counts[static_cast<std::size_t>(stage)];
    group.header->setText(qs(toString(stage)) + QStringLiteral(" \u00B7 ") +
                          QString::number(count));
    group.header->setAccessibleName(group.header->text());
    group.box->setVisible(count > 0);
  }
}

void BatchSheet::updateFooter() {
  const Phase phase = session_->phase();
  footer_->setText(qs(BatchFlow::footer(*session_)));
  const std::size_t count = session_->entries().size();
  confirm_->setText(qs(BatchFlow::confirmText(count)));
  confirm_->setAccessibleName(confirm_->text());
  confirm_->setEnabled(count > 0);
  std::size_t retryable = 0;
  if (phase == Phase::finished && session_->summary()) {
    retryable = session_->summary()->retryable().size();
  }
  retry_->setText(QStringLiteral("Prepare retry of ") + QString::number(retryable));
  retry_->setAccessibleName(retry_->text());
  cancel_->setVisible(phase == Phase::preparing || phase == Phase::review);
  confirm_->setVisible(phase == Phase::review);
  stop_->setVisible(phase == Phase::running);
  retry_->setVisible(phase == Phase::finished && retryable > 0);
  done_->setVisible(phase == Phase::finished);
}

void BatchSheet::confirm() {
  if (session_->phase() != Phase::review || session_->entries().empty()) return;
  BatchFlow::run(model_, session_, session_->entries());
}

void BatchSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (started_) return;
  started_ = true;
  // Planning belongs to this sheet: closing it stops the planning and drops what it made.
  if (session_->phase() == Phase::preparing) {
    BatchFlow::prepare(model_, session_, session_->items(), this);
  }
}

void BatchSheet::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // A Return still held from the control that opened the sheet repeats into it: only a
    // fresh press confirms.
    if (!event->isAutoRepeat()) {
      if (session_->phase() == Phase::review) {
        confirm();
      } else if (session_->phase() == Phase::finished) {
        done(QDialog::Accepted);
      }
    }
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
  if (isRunning()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

BatchSheet* openBatch(AppModel& model, std::shared_ptr<BatchSession> session, QWidget* parent,
                      std::function<void()> closed) {
  auto* sheet = new BatchSheet(model, std::move(session), parent);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(sheet, &QDialog::finished, sheet, [closed = std::move(closed)](int) {
    if (closed) closed();
  });
  sheet->open();
  return sheet;
}

}  // namespace benchloft
