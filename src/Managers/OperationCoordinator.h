#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Core/CommandRunner.h"
#include "Core/Store.h"
#include "Managers/OperationPlan.h"

namespace benchloft {

// The operation log, the store document "operations": the records of plan runs, newest first,
// at most kLimit. In a process it has this one writer: every change is made and saved while one
// lock is held, so runs that write at the same time never drop each other's records, and every
// save replaces the whole document atomically, so a kill at any moment leaves the last complete
// one. Safe to share between threads; every change waits for the disk, so the GUI thread hands
// them to a worker.
class OperationLog {
 public:
  static constexpr std::string_view kDocumentName = "operations";
  static constexpr std::size_t kLimit = 200;

  // Reads the log as a start of the application does. A record still pending there belongs to
  // a run that no process will finish any more (one store has one running application): it is
  // marked interrupted and the log saved. An unreadable log is set aside by the store and the
  // log starts empty. Nothing is written when there was nothing to mark.
  [[nodiscard]] static std::shared_ptr<OperationLog> open(std::shared_ptr<DataStore> store);

  // The records, newest first.
  [[nodiscard]] std::vector<OperationRecord> records() const;
  // Puts the record first, replacing the one with the same id, drops the oldest beyond kLimit
  // and saves. A record equal to the one already kept changes nothing (the run's end reaches
  // the log from the coordinator and again from whoever it hands the record to). False when
  // the document could not be saved.
  bool put(const OperationRecord& record);
  // Empties the log and saves it; false when it could not be saved.
  bool clear();

  // The record of a run that was pending when the log was opened: interrupted, its message
  // saying so and how far the run had come.
  [[nodiscard]] static OperationRecord interrupted(OperationRecord pending);

 private:
  OperationLog(std::shared_ptr<DataStore> store, std::vector<OperationRecord> records);

  std::shared_ptr<DataStore> store_;
  mutable std::mutex mutex_;
  std::vector<OperationRecord> records_;
};

// The one road by which the system changes the machine: reads the plan's target again through
// its verifier, refuses when it changed, runs the steps, verifies and returns a record.
//
// Concurrency: one plan id runs at most once at a time (a second caller waits for that run and
// gets the same record); plans with the same serial key (manager id + "|" + location) run one
// after another in the order execute() was called; other plans run in parallel. The run is
// performed on the thread of the caller that started it; callers that joined it and callers
// queued behind it on the same key block without holding the coordinator's lock.
//
// With an operation log, a run that gets past revalidation is written there as pending before
// its first step and again after every step that ends well, and every run's final record is
// put there before the record handler sees it: a process killed in the middle of a run leaves
// a record that says how far it came.
class OperationCoordinator {
 public:
  // The verifiers in registration order; a later entry for the same manager id replaces an
  // earlier one.
  using Registry = std::vector<std::pair<std::string, std::shared_ptr<PlanVerifier>>>;
  using RecordHandler = std::function<void(const OperationRecord&)>;

  OperationCoordinator(std::shared_ptr<CommandRunning> runner, Registry verifiers,
                       std::shared_ptr<const Clock> clock, std::string home,
                       std::shared_ptr<OperationLog> log = nullptr);
  // Waits until every execute() in progress has returned.
  ~OperationCoordinator();

  OperationCoordinator(const OperationCoordinator&) = delete;
  OperationCoordinator& operator=(const OperationCoordinator&) = delete;

  // Called once for every run, after the run left runningPlanIDs() and before execute()
  // returns to the caller that started it, and after the record was put into the operation log;
  // calls are never concurrent with each other and come in the order the records reached the
  // log. The handler may call back into the coordinator.
  void setRecordHandler(RecordHandler handler);

  [[nodiscard]] std::set<Uuid> runningPlanIDs() const;
  // How many execute() calls wait for the run of that plan, the one that started it included;
  // 0 when it is not running. For diagnostics.
  [[nodiscard]] int callersOf(const Uuid& planID) const;

  // Runs the plan and returns its record; never fails. `onOutput` receives each piece of every
  // command step's output, on the runner's threads; it must not wait for another run of the
  // same key, which queues behind this one. Requesting stop on `stop` cancels the run
  // (it still ends with a record) unless this call joined a run another caller started.
  OperationRecord execute(const OperationPlan& plan, const OutputHandler& onOutput = nullptr,
                          std::stop_token stop = {});

  // Cancels the run of that plan when one is in progress; otherwise does nothing.
  void cancel(const Uuid& planID);

  [[nodiscard]] static std::string serialKey(const PlanSubject& subject);

 private:
  struct Run;

  // One run of a plan, outside the coordinator's state: the plan, its record as it starts (kept
  // current as the run goes on), the plan's verifier (null when none is registered), and the
  // run's cancellation.
  [[nodiscard]] OperationRecord perform(const OperationPlan& plan, OperationRecord& record,
                                        PlanVerifier* verifier, const OutputHandler& onOutput,
                                        std::stop_token stop) const;
  // A state as a record keeps it: redacted and shortened.
  [[nodiscard]] std::optional<std::string> recordedState(
      const std::optional<std::string>& state) const;
  // A record of the plan as it starts: title, target, redacted commands, the state before.
  [[nodiscard]] OperationRecord startRecord(const OperationPlan& plan) const;
  [[nodiscard]] OperationRecord performGuarded(const OperationPlan& plan, PlanVerifier* verifier,
                                               const OutputHandler& onOutput,
                                               std::stop_token stop) const;
  // Brings the run's record up to date in the operation log, when there is one. A record that
  // cannot be saved does not stop the run: its end is saved again by whoever logs it.
  void journal(const OperationRecord& record) const;

  std::shared_ptr<CommandRunning> runner_;
  std::map<std::string, std::shared_ptr<PlanVerifier>> verifiers_;
  std::shared_ptr<const Clock> clock_;
  std::string home_;
  std::shared_ptr<OperationLog> log_;

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::map<Uuid, std::shared_ptr<Run>> running_;
  std::map<std::string, std::shared_ptr<Run>> tails_;
  RecordHandler onRecord_;
  int activeCalls_ = 0;

  // Serializes the final records' way into the log and the handler calls without holding
  // mutex_, so that a handler may call back in (also into execute() on its own thread).
  std::recursive_mutex handlerMutex_;
};

}  // namespace benchloft
