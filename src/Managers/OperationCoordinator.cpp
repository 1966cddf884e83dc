#include "Managers/OperationCoordinator.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <set>
#include <system_error>

#include "Core/Redactor.h"
#include "Core/Text.h"
#include "Managers/ProjectFiles.h"

namespace benchloft {

namespace {

constexpr int kTailLines = 40;
// A state read from a file (a whole .npmrc, say) is shortened to this many characters in a
// record and in its messages.
constexpr std::size_t kStateCharacters = 200;

std::optional<std::string> entry(const Fingerprint& fingerprint, const std::string& key) {
  auto it = fingerprint.find(key);
  if (it == fingerprint.end()) return std::nullopt;
  return it->second;
}

// A state as records and messages show it: redacted first, so that shortening can never cut a
// secret down to a piece the redactor no longer recognises.
std::string shownState(const std::string& state, const std::string& home) {
  return shortened(Redactor::redact(state, home), kStateCharacters);
}

// "key: planned → current" for every key whose texts differ, keys ascending, joined by "; ".
std::string difference(const Fingerprint& planned, const Fingerprint& current,
                       const std::string& home) {
  std::set<std::string> keys;
  for (const auto& [key, value] : planned) keys.insert(key);
  for (const auto& [key, value] : current) keys.insert(key);
  std::string text;
  for (const auto& key : keys) {
    auto was = entry(planned, key);
    auto now = entry(current, key);
    if (was == now) continue;
    if (!text.empty()) text += "; ";
    text += key + ": " + shownState(was.value_or("none"), home) + " \u2192 " +
            shownState(now.value_or("none"), home);
  }
  return text;
}

// The last 40 pieces of the text split at "\n"; a text with fewer line breaks stays whole.
std::string lastLines(const std::string& text) {
  int breaks = 0;
  for (std::size_t pos = text.size(); pos > 0; --pos) {
    if (text[pos - 1] == '\n' && ++breaks == kTailLines) return text.substr(pos);
  }
  return text;
}

// Replaces the file of a write step; the failure ("Could not write <path>: <reason>") when it
// could not.
std::optional<std::string> writeStep(const PlanStep::WriteFileStep& write) {
  // A relative path would land wherever this process happens to run from.
  if (!write.path.starts_with('/')) {
    return "Could not write " + write.path + ": The path is not absolute";
  }
  if (!write.within.empty()) {
    // A project's file: written without following any link below the project folder.
    const bool inside = write.path.starts_with(write.within + "/");
    const auto refused =
        inside ? ProjectFiles::replaceBelow(
                     write.within, write.path.substr(write.within.size() + 1), write.contents)
               : std::optional<std::string>("The path is not inside " + write.within);
    if (refused) return "Could not write " + write.path + ": " + *refused;
    return std::nullopt;
  }
  errno = 0;
  if (!DataStore::writeAtomically(write.path, write.contents)) {
    const int error = errno;
    return "Could not write " + write.path + ": " +
           (error != 0 ? std::generic_category().message(error)
                       : std::string("The file could not be written"));
  }
  return std::nullopt;
}

}  // namespace

// ---- OperationLog --------------------------------------------------------------------------

OperationLog::OperationLog(std::shared_ptr<DataStore> store, std::vector<OperationRecord> records)
    : store_(std::move(store)), records_(std::move(records)) {}

std::shared_ptr<OperationLog> OperationLog::open(std::shared_ptr<DataStore> store) {
  std::vector<OperationRecord> records;
  if (auto loaded = store->load<std::vector<OperationRecord>>(kDocumentName)) {
    records = std::move(*loaded);
  }
  bool marked = false;
  for (auto& record : records) {
    if (record.status != OperationRecord::Status::pending) continue;
    record = interrupted(std::move(record));
    marked = true;
  }
  if (records.size() > kLimit) records.resize(kLimit);
  std::shared_ptr<OperationLog> log(new OperationLog(std::move(store), std::move(records)));
  // Saved at once: a second interruption before the next run ends must not find these pending.
  if (marked) {
    std::lock_guard lock(log->mutex_);
    (void)log->store_->save(log->records_, kDocumentName);
  }
  return log;
}

std::vector<OperationRecord> OperationLog::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

bool OperationLog::put(const OperationRecord& record) {
  std::lock_guard lock(mutex_);
  auto same = std::find_if(records_.begin(), records_.end(),
                           [&](const OperationRecord& kept) { return kept.id == record.id; });
  if (same != records_.end()) {
    if (*same == record) return true;
    records_.erase(same);
  }
  records_.insert(records_.begin(), record);
  if (records_.size() > kLimit) records_.resize(kLimit);
  // Saved while the lock is held: the document always holds every change made before it.
  return store_->save(records_, kDocumentName);
}

bool OperationLog::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
  return store_->save(records_, kDocumentName);
}

OperationRecord OperationLog::interrupted(OperationRecord pending) {
  pending.status = OperationRecord::Status::interrupted;
  // The counts come from a document: whatever they hold, the message stays sensible.
  const int count = std::max(pending.stepCount, 0);
  const int done = std::clamp(pending.stepsCompleted, 0, count);
  std::string when;
  if (done < count) {
    when = ", during step " + std::to_string(done + 1) + " of " + std::to_string(count);
  } else if (count > 0) {
    when = ", after its last step and before the result was verified";
  } else {
    when = ", before the result was verified";
  }
  pending.message = "Interrupted: Benchloft stopped while this ran" + when +
                    ". What it changed is shown by the next scan.";
  return pending;
}

// ---- OperationCoordinator ------------------------------------------------------------------

struct OperationCoordinator::Run {
  std::stop_source stop;
  std::condition_variable finished;  // waited on with the coordinator's mutex
  bool done = false;
  int callers = 1;
  std::optional<OperationRecord> record;
};

OperationCoordinator::OperationCoordinator(std::shared_ptr<CommandRunning> runner,
                                           Registry verifiers, std::shared_ptr<const Clock> clock,
                                           std::string home, std::shared_ptr<OperationLog> log)
    : runner_(std::move(runner)),
      clock_(std::move(clock)),
      home_(std::move(home)),
      log_(std::move(log)) {
  for (auto& [managerID, verifier] : verifiers) {
    if (verifier) verifiers_[managerID] = std::move(verifier);
  }
}

OperationCoordinator::~OperationCoordinator() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return activeCalls_ == 0; });
}

void OperationCoordinator::setRecordHandler(RecordHandler handler) {
  std::lock_guard lock(mutex_);
  onRecord_ = std::move(handler);
}

std::set<Uuid> OperationCoordinator::runningPlanIDs() const {
  std::lock_guard lock(mutex_);
  std::set<Uuid> ids;
  for (const auto& [id, run] : running_) ids.insert(id);
  return ids;
}

int OperationCoordinator::callersOf(const Uuid& planID) const {
  std::lock_guard lock(mutex_);
  auto it = running_.find(planID);
  return it == running_.end() ? 0 : it->second->callers;
}

std::string OperationCoordinator::serialKey(const PlanSubject& subject) {
  return subject.managerID + "|" + subject.location;
}

void OperationCoordinator::cancel(const Uuid& planID) {
  std::shared_ptr<Run> run;
  {
    std::lock_guard lock(mutex_);
    auto it = running_.find(planID);
    if (it == running_.end()) return;
    run = it->second;
  }
  // Outside the lock: stopping may call into the runner, which must never wait for us.
  run->stop.request_stop();
}

OperationRecord OperationCoordinator::execute(const OperationPlan& plan,
                                              const OutputHandler& onOutput, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  ++activeCalls_;
  auto leave = [this](std::unique_lock<std::mutex>& held) {
    if (!held.owns_lock()) held.lock();
    --activeCalls_;
    // Notified under the lock: the destructor may run as soon as the count reaches 0.
    idle_.notify_all();
  };

  if (auto it = running_.find(plan.id); it != running_.end()) {
    // Joining a run in progress: wait for its record. This caller's stop token is not
    // connected to the run, so a joiner cannot cancel it.
    auto run = it->second;
    ++run->callers;
    run->finished.wait(lock, [&] { return run->done; });
    OperationRecord record = *run->record;
    leave(lock);
    return record;
  }

  const std::string key = serialKey(plan.subject);
  std::shared_ptr<Run> previous;
  if (auto it = tails_.find(key); it != tails_.end()) previous = it->second;
  auto run = std::make_shared<Run>();
  running_[plan.id] = run;
  tails_[key] = run;

  OperationRecord record;
  {
    // Cancelling the caller that started the run cancels the run, including while it still
    // waits for the previous run of its key (it then ends without running anything).
    std::stop_callback forward(stop, [run] { run->stop.request_stop(); });
    if (previous) previous->finished.wait(lock, [&] { return previous->done; });
    previous.reset();
    lock.unlock();

    PlanVerifier* verifier = nullptr;
    if (auto it = verifiers_.find(plan.subject.managerID); it != verifiers_.end()) {
      verifier = it->second.get();
    }
    record = performGuarded(plan, verifier, onOutput, run->stop.get_token());
  }
  lock.lock();

  run->record = record;
  run->done = true;
  if (auto it = running_.find(plan.id); it != running_.end() && it->second == run) {
    running_.erase(it);
  }
  // A finished tail costs nothing to wait for; dropping it keeps the map to keys in use.
  if (auto it = tails_.find(key); it != tails_.end() && it->second == run) tails_.erase(it);
  RecordHandler handler = onRecord_;
  run->finished.notify_all();
  lock.unlock();

  {
    // The log and the handler get the records in the same order.
    std::lock_guard serial(handlerMutex_);
    journal(record);
    if (handler) {
      try {
        handler(record);
      } catch (...) {
        // A failing handler must not take the record away from the caller.
      }
    }
  }
  leave(lock);
  return record;
}

std::optional<std::string> OperationCoordinator::recordedState(
    const std::optional<std::string>& state) const {
  if (!state) return std::nullopt;
  return shownState(*state, home_);
}

OperationRecord OperationCoordinator::startRecord(const OperationPlan& plan) const {
  OperationRecord record;
  record.planID = plan.id;
  record.title = plan.title;
  record.managerName = plan.managerName;
  record.target = plan.target;
  for (const auto& step : plan.steps) {
    record.commands.push_back(Redactor::redact(step.display(), home_));
  }
  record.startedAt = clock_->now();
  record.stepCount = static_cast<int>(plan.steps.size());
  record.before = recordedState(entry(plan.fingerprint, "installed"));
  return record;
}

void OperationCoordinator::journal(const OperationRecord& record) const {
  if (!log_) return;
  try {
    (void)log_->put(record);
  } catch (...) {
    // Out of memory while copying the log: the run goes on and its end is logged again later.
  }
}

OperationRecord OperationCoordinator::performGuarded(const OperationPlan& plan,
                                                     PlanVerifier* verifier,
                                                     const OutputHandler& onOutput,
                                                     std::stop_token stop) const {
  // A verifier, runner or output callback that throws must still end the run with a record, or
  // every caller waiting on this plan and its key would wait forever. Whatever is thrown.
  std::optional<OperationRecord> started;
  std::string reason;
  try {
    started = startRecord(plan);
    return perform(plan, *started, verifier, onOutput, stop);
  } catch (const std::exception& error) {
    reason = error.what();
  } catch (...) {
    reason = "an unknown error";
  }
  // The run's own record, when it was made: it keeps its id, so that the pending copy in the
  // log is replaced, and says how many steps had run.
  OperationRecord record = started ? std::move(*started) : startRecord(plan);
  record.finishedAt = clock_->now();
  record.status = OperationRecord::Status::failed;
  record.message = "The operation stopped unexpectedly: " + Redactor::redact(reason, home_) + ".";
  return record;
}

OperationRecord OperationCoordinator::perform(const OperationPlan& plan, OperationRecord& record,
                                              PlanVerifier* verifier, const OutputHandler& onOutput,
                                              std::stop_token stop) const {
  using Status = OperationRecord::Status;

  // The states compared are the full texts; the record keeps them redacted and shortened, as
  // a file plan's state is the file's content (a token in an .npmrc, say).
  const std::optional<std::string> before = entry(plan.fingerprint, "installed");
  std::string output;

  auto finish = [&](Status status, int completed, std::optional<std::string> observed, bool changed,
                    std::string message) {
    record.status = status;
    record.stepsCompleted = completed;
    record.observed = recordedState(observed);
    record.stateChanged = changed;
    record.message = Redactor::redact(message, home_);
    record.outputTail = Redactor::redact(lastLines(output), home_);
    record.finishedAt = clock_->now();
    return record;
  };

  if (!verifier) {
    return finish(Status::failed, 0, std::nullopt, false,
                  "No verifier is registered for " + plan.managerName + ".");
  }
  if (stop.stop_requested()) {
    return finish(Status::cancelled, 0, before, false, "Cancelled before anything ran.");
  }

  const Fingerprint current = verifier->fingerprint(plan.subject);
  if (current != plan.fingerprint) {
    auto candidate = entry(plan.fingerprint, "candidate");
    auto installed = entry(current, "installed");
    if (candidate && *candidate != "none" && *candidate != "unknown" && installed == candidate) {
      return finish(Status::succeeded, 0, candidate, true,
                    "Already at " + shownState(*candidate, home_) +
                        ". Another operation updated it, usually as a dependency of an earlier "
                        "item. Nothing was run for this one.");
    }
    return finish(Status::planChanged, 0, installed, false,
                  "The target changed since you reviewed this plan (" +
                      difference(plan.fingerprint, current, home_) +
                      "). Nothing was run. Review the updated plan.");
  }

  // From here on the machine may change: the log holds the run as pending, and after every
  // step that ends well, how far it came, so that a kill leaves a record of it.
  auto progress = [&](int completed) {
    record.stepsCompleted = completed;
    record.outputTail = Redactor::redact(lastLines(output), home_);
    record.message = "Running: " + std::to_string(completed) + " of " +
                     std::to_string(plan.steps.size()) + " step(s) finished.";
    record.finishedAt = clock_->now();
    journal(record);
  };
  progress(0);

  enum class Stopped { no, cancelled, failed };
  Stopped stopped = Stopped::no;
  std::string failure;
  int completed = 0;
  for (std::size_t index = 0; index < plan.steps.size(); ++index) {
    completed = static_cast<int>(index);
    if (stop.stop_requested()) {
      stopped = Stopped::cancelled;
      break;
    }
    const PlanStep& step = plan.steps[index];
    if (const auto* command = step.asCommand()) {
      CommandResult result = runner_->run(command->command, onOutput, stop);
      output += result.stdoutText;
      output += result.stderrText;
      if (!result.succeeded()) {
        if (std::holds_alternative<CommandResult::Cancelled>(result.outcome)) {
          stopped = Stopped::cancelled;
        } else {
          stopped = Stopped::failed;
          failure = result.failureSummary();
        }
        break;
      }
    } else if (auto refused = writeStep(*step.asWriteFile())) {
      stopped = Stopped::failed;
      failure = std::move(*refused);
      break;
    } else {
      output += "Wrote " + step.asWriteFile()->path + "\n";
    }
    progress(static_cast<int>(index) + 1);
  }
  if (stopped == Stopped::no) completed = static_cast<int>(plan.steps.size());

  // Also after a failure or a cancellation: the record must say whether the target changed
  // anyway, so that a half-applied change is visible.
  const Verification verification = verifier->verify(plan.subject);
  const std::optional<std::string>& observed = verification.observed;
  const bool changed = observed != before;
  const std::string now = shownState(observed.value_or("absent"), home_);

  switch (stopped) {
    case Stopped::cancelled:
      return finish(
          Status::cancelled, completed, observed, changed,
          "Cancelled after " + std::to_string(completed) + " of " +
              std::to_string(plan.steps.size()) + " step(s). " +
              (changed ? "State changed before the cancellation took effect: now " + now + "."
                       : std::string("No change was observed.")));
    case Stopped::failed:
      return finish(Status::failed, completed, observed, changed,
                    failure + ". " +
                        (changed ? "The state did change: now " + now + ". Review before retrying."
                                 : std::string("The installation was re-read and is unchanged.")));
    case Stopped::no:
      break;
  }
  if (verification.confirmed) {
    return finish(Status::succeeded, completed, observed, changed, verification.message);
  }
  return finish(
      Status::failed, completed, observed, changed,
      "The command finished, but verification did not confirm the result. " + verification.message);
}

}  // namespace benchloft
