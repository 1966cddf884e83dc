#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Managers/OperationCoordinator.h"
#include "Managers/OperationPlan.h"
#include "Managers/Updates.h"

namespace benchloft {

// Which update rows may enter a batch of several updates.
struct BatchPolicy {
  bool excludeMajor = false;  // the user's "exclude major changes from batches" setting

  // Available rows, without major changes while excludeMajor is set; in input order.
  [[nodiscard]] std::vector<UpdateItem> eligible(const std::vector<UpdateItem>& rows) const;
  // Pinned rows ("Pinned: " + reason) and, while excludeMajor is set, available major changes
  // ("Major change <installed> → <candidate>: review it on its own."); in input order.
  [[nodiscard]] std::vector<std::pair<UpdateItem, std::string>> excluded(
      const std::vector<UpdateItem>& rows) const;
};

// One reviewed plan of a batch, with the record of its last run.
struct BatchEntry {
  std::string id;  // what the entry changes: an update row's id, a profile item's id
  std::string title;
  OperationPlan plan;
  std::optional<OperationRecord> record;  // absent until the entry has run
  bool isRunning = false;

  bool operator==(const BatchEntry&) const = default;
};

// How a batch screen groups entries, in this order.
enum class BatchStage { running, attention, pending, completed };

// "Running", "Needs attention", "Pending", "Completed".
[[nodiscard]] std::string toString(BatchStage stage);
[[nodiscard]] std::optional<BatchStage> batchStageFromString(std::string_view text);
[[nodiscard]] BatchStage stageOf(const BatchEntry& entry);

// The entries of a batch after a run, each with its final record.
struct BatchSummary {
  std::vector<BatchEntry> entries;
  bool wasCancelled = false;  // the run stopped before it had passed the last entry

  // Each list keeps batch order.
  [[nodiscard]] std::vector<BatchEntry> completed() const;
  // Not succeeded, but the state did change.
  [[nodiscard]] std::vector<BatchEntry> changedWithoutSuccess() const;
  // Failed, cancelled or plan changed, with the state unchanged.
  [[nodiscard]] std::vector<BatchEntry> failedUnchanged() const;
  [[nodiscard]] std::vector<BatchEntry> pending() const;
  // Not run, or failed, cancelled or plan changed: what a retry runs again.
  [[nodiscard]] std::vector<BatchEntry> retryable() const;
  // "All 3 completed and verified", or "1 of 3 completed · cancelled · 2 not started".
  [[nodiscard]] std::string headline() const;

  bool operator==(const BatchSummary&) const = default;
};

// Runs a batch's entries one after another through the coordinator. Running the entries of a
// summary again is the retry: entries that already succeeded are skipped.
class BatchRunner {
 public:
  // Receives the whole entry list after each change; called on the runner's thread. The list is
  // lent for the call: copy what must outlive it.
  using UpdateHandler = std::function<void(const std::vector<BatchEntry>&)>;

  explicit BatchRunner(std::shared_ptr<OperationCoordinator> coordinator)
      : coordinator(std::move(coordinator)) {}

  std::shared_ptr<OperationCoordinator> coordinator;

  // Never fails: every outcome is in the records. Requesting stop cancels the entry that runs
  // (its record says so) and starts no further entry.
  [[nodiscard]] BatchSummary run(std::vector<BatchEntry> entries, const UpdateHandler& onUpdate,
                                 std::stop_token stop = {}) const;
};

}  // namespace benchloft
