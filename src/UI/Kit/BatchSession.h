#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Features/Batch.h"
#include "Managers/Updates.h"

namespace benchloft {

class AppModel;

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

}  // namespace benchloft
