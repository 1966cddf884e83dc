/*
 * Decides which update rows may enter a batch, groups batch entries into screen stages, summarizes
 * a finished run and runs the entries one by one. The runner walks the entries in order. For each
 * one it marks the entry running, publishes the list, executes the plan through the coordinator,
 * stores the record and publishes again. The summary then sorts those records into lists and a
 * headline. Because the runner skips entries that already succeeded, passing a summary's entries
 * back to run is the retry, and it takes the same path.
 */
#include "Features/Batch.h"

#include <algorithm>
#include <array>

namespace benchloft {

namespace {

using Status = OperationRecord::Status;

// One table serves both directions of stage naming, so a row here is both written by toString and
// parsed by batchStageFromString.
constexpr std::array<std::pair<BatchStage, const char*>, 4> kStageNames{{
    {BatchStage::running, "Running"},
    {BatchStage::attention, "Needs attention"},
    {BatchStage::pending, "Pending"},
    {BatchStage::completed, "Completed"},
}};

// The statuses a retry runs again; failedUnchanged and retryable both use this, so the two lists
// agree on what counts as retryable.
bool isRetryStatus(Status status) {
  return status == Status::failed || status == Status::cancelled || status == Status::planChanged;
}

// Copies the entries that pass keep into a new vector, keeping batch order.
template <typename Predicate>
std::vector<BatchEntry> select(const std::vector<BatchEntry>& entries, Predicate keep) {
  std::vector<BatchEntry> out;
  std::copy_if(entries.begin(), entries.end(), std::back_inserter(out), keep);
  return out;
}

}  // namespace

// ---- Policy --------------------------------------------------------------------------------

std::vector<UpdateItem> BatchPolicy::eligible(const std::vector<UpdateItem>& rows) const {
  std::vector<UpdateItem> out;
  for (const auto& row : rows) {
    // Only available rows pass; pinned rows are left out here and reported by excluded instead.
    if (row.state != UpdateItem::State::available) continue;
    if (excludeMajor && row.isMajor) continue;
    out.push_back(row);
  }
  return out;
}

std::vector<std::pair<UpdateItem, std::string>> BatchPolicy::excluded(
    const std::vector<UpdateItem>& rows) const {
  std::vector<std::pair<UpdateItem, std::string>> out;
  for (const auto& row : rows) {
    // Pinned is checked whatever excludeMajor says. Rows in states other than pinned or available
    // appear in neither list, so eligible and excluded together need not cover every row.
    if (row.state == UpdateItem::State::pinned) {
      out.emplace_back(row, "Pinned: " + row.reason);
    } else if (excludeMajor && row.state == UpdateItem::State::available && row.isMajor) {
      // A missing candidate shows as "?", e.g. "Major change 1.2 → ?: review it on its own."
      out.emplace_back(row, "Major change " + row.installed + " \u2192 " +
                                row.candidate.value_or("?") + ": review it on its own.");
    }
  }
  return out;
}

// ---- Stages --------------------------------------------------------------------------------

std::string toString(BatchStage stage) {
  for (const auto& [value, name] : kStageNames) {
    if (value == stage) return name;
  }
  // Reached only for a stage without a table row; it falls back to the pending name.
  return "Pending";
}

std::optional<BatchStage> batchStageFromString(std::string_view text) {
  for (const auto& [value, name] : kStageNames) {
    // Exact, case-sensitive match on the display name: "Pending" parses, "pending" gives nothing.
    if (text == name) return value;
  }
  return std::nullopt;
}

BatchStage stageOf(const BatchEntry& entry) {
  // Running is checked before the record, so an entry being retried after a failure shows as
  // running, not as needing attention.
  if (entry.isRunning) return BatchStage::running;
  if (!entry.record) return BatchStage::pending;
  if (entry.record->status == Status::succeeded) return BatchStage::completed;
  // Any record whose status is not succeeded lands here, whether failed, cancelled, plan changed
  // or another status.
  return BatchStage::attention;
}

// ---- Summary -------------------------------------------------------------------------------

std::vector<BatchEntry> BatchSummary::completed() const {
  return select(entries, [](const BatchEntry& e) {
    return e.record && e.record->status == Status::succeeded;
  });
}

std::vector<BatchEntry> BatchSummary::changedWithoutSuccess() const {
  return select(entries, [](const BatchEntry& e) {
    return e.record && e.record->status != Status::succeeded && e.record->stateChanged;
  });
}

// An entry with a retry status whose state changed goes to changedWithoutSuccess instead. A
// non-succeeded status outside the retry set with unchanged state is in neither list.
std::vector<BatchEntry> BatchSummary::failedUnchanged() const {
  return select(entries, [](const BatchEntry& e) {
    return e.record && isRetryStatus(e.record->status) && !e.record->stateChanged;
  });
}

std::vector<BatchEntry> BatchSummary::pending() const {
  return select(entries, [](const BatchEntry& e) { return !e.record; });
}

// Unlike failedUnchanged, this also keeps entries whose state changed, as long as their status is
// a retry status.
std::vector<BatchEntry> BatchSummary::retryable() const {
  return select(entries,
                [](const BatchEntry& e) { return !e.record || isRetryStatus(e.record->status); });
}

std::string BatchSummary::headline() const {
  const std::size_t n = entries.size();
  const auto k = static_cast<std::size_t>(std::count_if(
      entries.begin(), entries.end(),
      [](const BatchEntry& e) { return e.record && e.record->status == Status::succeeded; }));
  const auto p = static_cast<std::size_t>(
      std::count_if(entries.begin(), entries.end(), [](const BatchEntry& e) { return !e.record; }));
  // An empty batch has k == n == 0 and reads "All 0 completed and verified". With 3 entries, 1
  // succeeded, 2 without a record and a stop, the text is "1 of 3 completed · cancelled · 2 not
  // started".
  if (k == n) return "All " + std::to_string(n) + " completed and verified";
  std::string text = std::to_string(k) + " of " + std::to_string(n) + " completed";
  if (wasCancelled) text += " \u00B7 cancelled";
  if (p > 0) text += " \u00B7 " + std::to_string(p) + " not started";
  return text;
}

// ---- Runner --------------------------------------------------------------------------------

BatchSummary BatchRunner::run(std::vector<BatchEntry> entries, const UpdateHandler& onUpdate,
                              std::stop_token stop) const {
  // Captures entries by reference, so each call hands over the list as it stands at that moment.
  auto publish = [&] {
    if (onUpdate) onUpdate(entries);
  };
  bool stopped = false;
  for (std::size_t index = 0; index < entries.size(); ++index) {
    // Checked before each entry, so a stop between entries starts nothing more; entries after this
    // point keep whatever records they had.
    if (stop.stop_requested()) {
      stopped = true;
      break;
    }
    BatchEntry& entry = entries[index];
    // Succeeded entries are skipped without publishing; this skip is what makes rerunning a
    // summary a retry.
    if (entry.record && entry.record->status == Status::succeeded) continue;

    entry.isRunning = true;
    publish();
    OperationRecord record = coordinator->execute(entry.plan, nullptr, stop);
    entry.isRunning = false;
    entry.record = std::move(record);
    publish();

    // A cancelled record ends the batch even when no stop was requested. A stop that arrives
    // during execute ends it even if the entry succeeded. Either way wasCancelled is set, even
    // when this entry was the last one.
    if (entry.record->status == Status::cancelled || stop.stop_requested()) {
      stopped = true;
      break;
    }
  }
  return BatchSummary{std::move(entries), stopped};
}

}  // namespace benchloft
