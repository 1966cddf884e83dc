#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Features/Batch.h"
#include "Managers/Updates.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace benchloft {

class AppModel;
class BatchEntryCard;

// The state of one batch of reviewed plans: the plans, what could not be planned, what was
// left out, and where the batch stands. Lives on the GUI thread; owned by the screen that made
// it, kept alive by a run in progress until that run has reported.
class BatchSession final : public QObject {
  Q_OBJECT

 public:
  enum class Phase { preparing, review, running, finished };

  // A session with items plans them when its sheet opens (preparing); one without items shows
  // the given entries and problems at once (review).
  BatchSession(std::string title, std::vector<UpdateItem> items, std::vector<std::string> excluded,
               std::vector<BatchEntry> entries = {}, std::vector<std::string> problems = {},
               QObject* parent = nullptr);

  [[nodiscard]] const Uuid& id() const { return id_; }
  [[nodiscard]] const std::string& title() const { return title_; }
  [[nodiscard]] const std::vector<UpdateItem>& items() const { return items_; }
  [[nodiscard]] const std::vector<std::string>& excluded() const { return excluded_; }

  [[nodiscard]] Phase phase() const { return phase_; }
  void setPhase(Phase value);
  [[nodiscard]] const std::vector<BatchEntry>& entries() const { return entries_; }
  void setEntries(std::vector<BatchEntry> value);
  [[nodiscard]] const std::vector<std::string>& problems() const { return problems_; }
  void setProblems(std::vector<std::string> value);
  [[nodiscard]] const std::optional<BatchSummary>& summary() const { return summary_; }
  void setSummary(std::optional<BatchSummary> value);

  // The run in progress (or the last one): stopping it cancels the plan that runs through the
  // coordinator and starts no further entry.
  std::shared_ptr<std::stop_source> task;
  // Called on the GUI thread after every finished run (retries included), once the run's
  // entries, summary and phase are published and before the inventory is scanned again.
  std::function<void(const BatchSummary&)> onFinish;

 signals:
  void phaseChanged();
  void entriesChanged();
  void problemsChanged();
  void summaryChanged();

 private:
  Uuid id_ = Uuid::random();
  std::string title_;
  std::vector<UpdateItem> items_;
  std::vector<std::string> excluded_;
  Phase phase_;
  std::vector<BatchEntry> entries_;
  std::vector<std::string> problems_;
  std::optional<BatchSummary> summary_;
};

// What moves a session through its phases. Each result is published on the GUI thread.
namespace BatchFlow {
// Plans the items one after another; then publishes the entries, the problems and the review
// phase at once. `receiver` bounds the work: when it goes away first, planning stops and
// nothing is published.
void prepare(AppModel& model, const std::shared_ptr<BatchSession>& session,
             std::vector<UpdateItem> items, QObject* receiver);
// Runs the entries one at a time through the model's coordinator. Every report replaces the
// session's entries in the order the runner made them; at the end: entries, summary, finished,
// onFinish, then the model's refresh after an operation. Returns at once.
void run(AppModel& model, const std::shared_ptr<BatchSession>& session,
         std::vector<BatchEntry> entries);
// Plans again what a finished run did not complete and returns the session to review. Not
// bound to the sheet: it finishes even when the sheet has closed.
void prepareRetry(AppModel& model, const std::shared_ptr<BatchSession>& session,
                  const BatchSummary& summary);
// "Confirm 3 operations", "Confirm 1 operation".
[[nodiscard]] std::string confirmText(std::size_t count);
// The footer text of the session's phase.
[[nodiscard]] std::string footer(const BatchSession& session);
}  // namespace BatchFlow

// The sheet of one batch: plans, reviews, runs, summarises and retries it. Window-modal, opened
// with open(); it cannot be dismissed while the batch runs.
class BatchSheet final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMinimumWidth = 660;
  static constexpr int kMinimumHeight = 500;
  static constexpr int kIdealWidth = 720;
  static constexpr int kIdealHeight = 640;

  BatchSheet(AppModel& model, std::shared_ptr<BatchSession> session, QWidget* parent);

  [[nodiscard]] const std::shared_ptr<BatchSession>& session() const { return session_; }
  [[nodiscard]] const std::optional<std::string>& expanded() const { return expanded_; }
  // Opens the plan details of one entry (closing any other), or closes them.
  void toggleExpanded(const std::string& entryID);

 public slots:
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void rebuild();
  void updateEntries();
  void updateGroups();
  void updateFooter();
  void confirm();
  [[nodiscard]] bool isRunning() const;

  AppModel& model_;
  std::shared_ptr<BatchSession> session_;
  std::optional<std::string> expanded_;
  bool started_ = false;

  QVBoxLayout* column_ = nullptr;
  QLabel* footer_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* confirm_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPushButton* retry_ = nullptr;
  QPushButton* done_ = nullptr;

  // The cards in entry order, and the stage groups of the running and finished phases.
  struct Group {
    QWidget* box = nullptr;
    QLabel* header = nullptr;
    QVBoxLayout* cards = nullptr;
  };
  std::vector<BatchEntryCard*> cards_;
  std::vector<Group> groups_;  // indexed by BatchStage, empty outside running and finished
  std::vector<BatchEntry> shown_;
};

// Opens the sheet for a session over the parent's window. The sheet deletes itself when it
// closes and then calls `closed` (the creator drops its session there).
BatchSheet* openBatch(AppModel& model, std::shared_ptr<BatchSession> session, QWidget* parent,
                      std::function<void()> closed = {});

}  // namespace benchloft
