#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "Core/CommandRunner.h"
#include "Core/Store.h"
#include "Managers/OperationPlan.h"

namespace benchloft {

// The one road by which the system changes the machine: reads the plan's target again through
// its verifier, refuses when it changed, runs the steps, verifies and returns a record.
//
// Concurrency: one plan id runs at most once at a time (a second caller waits for that run and
// gets the same record); plans with the same serial key (manager id + "|" + location) run one
// after another in the order execute() was called; other plans run in parallel. The run is
// performed on the thread of the caller that started it; callers that joined it and callers
// queued behind it on the same key block without holding the coordinator's lock.
class OperationCoordinator {
 public:
  // The verifiers in registration order; a later entry for the same manager id replaces an
  // earlier one.
  using Registry = std::vector<std::pair<std::string, std::shared_ptr<PlanVerifier>>>;
  using RecordHandler = std::function<void(const OperationRecord&)>;

  OperationCoordinator(std::shared_ptr<CommandRunning> runner, Registry verifiers,
                       std::shared_ptr<const Clock> clock, std::string home);
  // Waits until every execute() in progress has returned.
  ~OperationCoordinator();

  OperationCoordinator(const OperationCoordinator&) = delete;
  OperationCoordinator& operator=(const OperationCoordinator&) = delete;

  // Called once for every run, after the run left runningPlanIDs() and before execute()
  // returns to the caller that started it; calls are never concurrent with each other. The
  // handler may call back into the coordinator.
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

  // One run of a plan, outside the coordinator's state: the plan, the plan's verifier (null when
  // none is registered), and the run's cancellation.
  [[nodiscard]] OperationRecord perform(const OperationPlan& plan, PlanVerifier* verifier,
                                        const OutputHandler& onOutput, std::stop_token stop) const;
  // A state as a record keeps it: redacted and shortened.
  [[nodiscard]] std::optional<std::string> recordedState(
      const std::optional<std::string>& state) const;
  // A record of the plan as it starts: title, target, redacted commands, the state before.
  [[nodiscard]] OperationRecord startRecord(const OperationPlan& plan) const;
  [[nodiscard]] OperationRecord performGuarded(const OperationPlan& plan, PlanVerifier* verifier,
                                               const OutputHandler& onOutput,
                                               std::stop_token stop) const;

  std::shared_ptr<CommandRunning> runner_;
  std::map<std::string, std::shared_ptr<PlanVerifier>> verifiers_;
  std::shared_ptr<const Clock> clock_;
  std::string home_;

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::map<Uuid, std::shared_ptr<Run>> running_;
  std::map<std::string, std::shared_ptr<Run>> tails_;
  RecordHandler onRecord_;
  int activeCalls_ = 0;

  // Serializes handler calls without holding mutex_, so that a handler may call back in (also
  // into execute() on its own thread).
  std::recursive_mutex handlerMutex_;
};

}  // namespace benchloft
