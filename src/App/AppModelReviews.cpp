/*
 * Plans operations on the worker pool and shows each finished plan as the active PlanReview, which
 * moves from review to running to finished. Confirm starts a review's plan on the coordinator,
 * passes its output to the review through queued GUI-thread calls, and keeps a stop source per
 * review so cancel works at once. When a run ends, the review shows its record, and either the
 * sftp handler takes over or the inventory is refreshed and updates are checked again. Regenerate
 * reuses the planner kept with the review.
 */
#include "App/AppModel.h"
#include "App/AppModelWork.h"
#include "Features/ProjectSwitcher.h"

namespace benchloft {

using namespace appmodel;

// ---------------------------------------------------------------------------------------------
// Plan review

QFuture<void> AppModel::review(Planner make) {
  // The planner runs on a worker with the model's stop token, and its result comes back to the GUI
  // thread through after.
  auto planned = background([make](std::stop_token stop) { return make(stop); });
  return after(this, planned, [this, make](std::expected<OperationPlan, CheckFailure> plan) {
    // A failed planning only shows its message, and the current review stays as it is.
    if (!plan) {
      setBanner(plan.error().message);
      return;
    }
    // A review that is waiting or finished is replaced; only a running one blocks the new plan.
    if (activeReview_ && activeReview_->phase().kind == PlanReview::Phase::Kind::running) {
      // Replacing a running review would take Stop and the outcome away from the user.
      setBanner("\u201C" + activeReview_->plan().title +
                "\u201D is still running. Review the new plan once it has finished.");
      return;
    }
    // The planner is stored with the review so that regenerate can plan again from the same
    // inputs.
    setActiveReview(std::make_shared<PlanReview>(std::move(*plan), make, services_.layout.home));
  });
}

QFuture<void> AppModel::reviewUpdate(const UpdateItem& item) {
  // The service and item are captured by value, so the planner does not reach back into the model
  // when it runs later.
  return review([service = services_.updatesService, item](std::stop_token stop) {
    return service.plan(item, stop);
  });
}

QFuture<void> AppModel::reviewSwitch(const SwitchOption& option, const RequirementStatus& status,
                                     const std::string& project) {
  // Without an inventory snapshot nothing is planned, and the caller gets a future that has
  // already finished.
  if (!snapshot_) return ready();
  std::vector<std::string> known;
  known.reserve(projects_.size());
  // The known project paths are taken now and captured with the snapshot, so a re-plan sees the
  // same list.
  for (const auto& report : projects_) known.push_back(report.path);
  // A re-plan asks with the same snapshot as the first planning, not a newer one.
  return review([switcher = RuntimeSwitcher(services_.layout, services_.runner), option,
                 requirement = status.requirement, project, snapshot = *snapshot_,
                 known = std::move(known)](std::stop_token) {
    return switcher.plan(option, requirement, project, snapshot, known);
  });
}

// Only a review still in the review phase can start, so a second confirm on a running review does
// nothing.
void AppModel::confirm(const std::shared_ptr<PlanReview>& review) {
  if (!review || review->phase().kind != PlanReview::Phase::Kind::review) return;
  review->setPhase({PlanReview::Phase::Kind::running, std::nullopt});
  const OperationPlan plan = review->plan();
  // Output that arrives after the review was replaced and released is dropped instead of keeping
  // that review alive.
  std::weak_ptr<PlanReview> weak = review;
  // Each piece is handed to the GUI thread in the order it came; the model outlives the run.
  OutputHandler onOutput = [this, weak](std::string_view piece) {
    QMetaObject::invokeMethod(
        this,
        [weak, text = std::string(piece)] {
          // The piece is copied into a std::string before queuing because the string_view may not
          // outlive the handler call.
          if (auto shown = weak.lock()) shown->appendOutput(text);
        },
        Qt::QueuedConnection);
  };
  // Stop must work from the moment the sheet says "Running…", also before the coordinator has
  // registered the run on its worker thread.
  auto stopRun = std::make_shared<std::stop_source>();
  runStops_[review.get()] = stopRun;
  auto executed = background(
      [coordinator = services_.coordinator, plan, onOutput, stopRun](std::stop_token stop) {
        // The model's stop token, which stops its background work, also trips this run's own stop
        // source, so both shutdown and cancel stop the coordinator.
        std::stop_callback forward(stop, [stopRun] { stopRun->request_stop(); });
        return coordinator->execute(plan, onOutput, stopRun->get_token());
      });
  runningTask_ = after(this, executed, [this, review, plan](OperationRecord record) {
    // The entry is removed once the run ends, so a later cancel only reaches the coordinator.
    runStops_.erase(review.get());
    review->setPhase(PlanReview::Phase::finished(record));
    // Runs with the "sftp" manager are handed to the sftp handler instead of the inventory
    // refresh.
    if (plan.subject.managerID == "sftp") return sftp_->finished(plan, record);
    return afterOperation();
  });
}

void AppModel::cancel(const std::shared_ptr<PlanReview>& review) {
  if (!review) return;
  if (const auto it = runStops_.find(review.get()); it != runStops_.end()) {
    it->second->request_stop();
  }
  // This also cancels by plan id a run that the coordinator has already registered.
  services_.coordinator->cancel(review->plan().id);
}

QFuture<void> AppModel::regenerate(const std::shared_ptr<PlanReview>& review) {
  if (!review || !review->regenerate()) return ready();
  review->setIsRegenerating(true);
  auto planned =
      background([make = review->regenerate()](std::stop_token stop) { return make(stop); });
  // If regeneration fails, the old plan, its output and its phase stay; the regenerating flag is
  // cleared either way.
  return after(this, planned, [review](std::expected<OperationPlan, CheckFailure> plan) {
    if (plan) {
      review->setPlan(std::move(*plan));
      review->clearOutput();
      review->setPhase({PlanReview::Phase::Kind::review, std::nullopt});
    }
    review->setIsRegenerating(false);
  });
}

// The update check reruns only if one has been made before, without a refresh and as unscheduled,
// so it sends no notifications.
QFuture<void> AppModel::afterOperation() {
  return after(this, refreshInventory(),
               [this] { return updateCheck_ ? checkUpdates(false, false) : ready(); });
}

}  // namespace benchloft
