/*
 * BatchSession's setters and the BatchFlow functions that move a session through its phases. Each
 * setter compares the new value with the stored one and emits its signal only on a change. prepare
 * and prepareRetry plan on worker threads and hand entries, problems and the review phase to
 * publishPlanned in one go. run switches to running and executes a BatchRunner on the model's
 * worker pool. It queues each report back to the GUI thread and ends with the summary, the
 * finished phase, onFinish and the model's refresh. prepare's callback holds the session only
 * weakly, while run's final continuation holds it strongly.
 */
#include "UI/Kit/BatchSession.h"

#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "App/AppModel.h"
#include "App/Continuation.h"
#include "App/ScreenWork.h"

namespace benchloft {

using Phase = BatchSession::Phase;

namespace {

// A planned entry that has not run.
BatchEntry plannedEntry(std::string id, OperationPlan plan) {
  BatchEntry entry;
  entry.id = std::move(id);
  // The title is read before the plan is moved into the entry; swapping these two lines would copy
  // from a moved-from plan.
  entry.title = plan.title;
  entry.plan = std::move(plan);
  return entry;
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

// Every setter here returns early on an equal value. This matters because the sheet rebuilds its
// whole column on phase, summary and problem signals.
void BatchSession::setPhase(Phase value) {
  if (phase_ == value) return;
  phase_ = value;
  emit phaseChanged();
}

void BatchSession::setEntries(std::vector<BatchEntry> value) {
  // Uses BatchEntry's equality, so a report identical to the current entries emits nothing.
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

// The phase is set last. Listeners that rebuild on phaseChanged therefore already see the final
// entries and problems.
void publishPlanned(BatchSession& session, Planned planned) {
  session.setEntries(std::move(planned.entries));
  session.setProblems(std::move(planned.problems));
  session.setPhase(Phase::review);
}

}  // namespace

void prepare(AppModel& model, const std::shared_ptr<BatchSession>& session,
             std::vector<UpdateItem> items, QObject* receiver) {
  // Planning does not keep the session alive; if the session is gone when planning ends, the
  // result is dropped.
  std::weak_ptr<BatchSession> weak = session;
  (void)runForScreen(
      model, receiver,
      [service = model.services().updatesService, items = std::move(items)](std::stop_token stop) {
        Planned out;
        for (const auto& item : items) {
          // Stop is checked only between items. Once it is requested, the remaining items are
          // neither planned nor listed as problems.
          if (stop.stop_requested()) break;
          auto plan = service.plan(item, stop);
          if (plan) {
            out.entries.push_back(plannedEntry(item.id, std::move(*plan)));
          } else {
            // A failed plan becomes a "name: message" problem, and the loop goes on with the next
            // item.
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
  // Running is published before any work starts, so the sheet hides its Cancel button and refuses
  // to close from this point.
  session->setPhase(Phase::running);
  // A fresh stop source for each run, stored in the session so the sheet's Stop button can reach
  // it.
  auto source = std::make_shared<std::stop_source>();
  session->task = source;
  std::weak_ptr<BatchSession> weak = session;
  AppModel* m = &model;
  BatchRunner runner(model.services().coordinator);
  auto ran =
      QtConcurrent::run(&model.workers(), [runner, entries = std::move(entries), source, weak, m,
                                           modelStop = model.stopToken()]() mutable {
        // While the runner works, a stop requested on the model also stops this run. The callback
        // is unregistered when the lambda returns.
        std::stop_callback forward(modelStop, [source] { source->request_stop(); });
        // Each report is queued to the GUI thread as it is made, so the reports and the final
        // summary arrive there in the order the runner produced them.
        auto report = [weak, m](const std::vector<BatchEntry>& list) {
          // The report is queued to the thread of the model object, so setEntries always runs on
          // the GUI thread. The list is captured so the queued call has its own value.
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
    // Entries go first, then the summary, then the phase, so the rebuild triggered by the phase
    // change shows the final cards and summary.
    session->setEntries(summary.entries);
    session->setSummary(summary);
    session->setPhase(Phase::finished);
    if (session->onFinish) session->onFinish(summary);
    // Returning the model's afterOperation future chains the refresh after the finish steps.
    return m->afterOperation();
  });
}

void prepareRetry(AppModel& model, const std::shared_ptr<BatchSession>& session,
                  const BatchSummary& summary) {
  // The summary may be the session's own, which is cleared below.
  std::vector<BatchEntry> retryable = summary.retryable();
  session->setPhase(Phase::preparing);
  session->setSummary(std::nullopt);
  // The items from the last update check, or none when there is no check. An entry missing from
  // them falls through to the install path or to a problem.
  const std::vector<UpdateItem> current =
      model.updateCheck() ? model.updateCheck()->items : std::vector<UpdateItem>{};
  auto planned = QtConcurrent::run(
      &model.workers(), [service = model.services().updatesService, brew = model.services().brew,
                         current, retryable = std::move(retryable), stop = model.stopToken()]() {
        Planned out;
        for (const auto& old : retryable) {
          const auto item = std::find_if(current.begin(), current.end(),
                                         [&](const UpdateItem& i) { return i.id == old.id; });
          // Only items still available are re-planned through the updates service; any other state
          // falls through.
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
          // Homebrew installs are planned again through brew. The cask flag counts only when the
          // subject's "cask" extra is exactly "1".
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
          // Anything that is neither re-plannable nor a Homebrew install is reported as no longer
          // offered.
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
  // A count of 0 reads "Confirm 0 operations"; only exactly 1 drops the "s".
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
      // A finished session without a summary shows an empty footer.
      return session.summary() ? session.summary()->headline() : "";
  }
  return "";
}

}  // namespace BatchFlow

}  // namespace benchloft
