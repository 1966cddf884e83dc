#include <QPointer>
#include <QTimer>
#include <filesystem>
#include <limits>

#include "App/AppModel.h"
#include "App/AppModelWork.h"

namespace benchloft {

using namespace appmodel;

namespace {

// Hours as seconds without overflow: an absurd interval counts as "never" rather than wrapping
// into a negative one that is always due.
std::optional<std::chrono::seconds> hoursAsSeconds(std::int64_t hours) {
  if (hours <= 0 || hours > std::numeric_limits<std::int64_t>::max() / 3600) return std::nullopt;
  return std::chrono::seconds(hours * 3600);
}

// `time + interval`, held at the latest representable time instead of overflowing.
TimePoint addSaturating(TimePoint time, std::chrono::seconds interval) {
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(TimePoint::max() - time);
  if (interval >= room) return TimePoint::max();
  return time + std::chrono::duration_cast<TimePoint::duration>(interval);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Start-up and scheduled work

void AppModel::start() {
  if (started_ || dependencies_.fixedSnapshot) return;
  started_ = true;

  // The coordinator calls this on the thread that ran the plan; the record is logged on the GUI
  // thread. The model outlives every run (its destructor waits for them and removes the handler).
  services_.coordinator->setRecordHandler([this](const OperationRecord& record) {
    QMetaObject::invokeMethod(
        this, [this, record] { log(record); }, Qt::QueuedConnection);
  });

  QPointer<AppModel> self(this);
  QTimer::singleShot(0, this, [this] {
    after(this, refreshInventory(), [this] {
      // Folders that no longer exist are skipped, not replaced by later entries.
      const auto recent = settings_.recentProjects;
      const std::size_t count = std::min(recent.size(), kRecentProjectsAtStart);
      for (std::size_t i = 0; i < count; ++i) {
        std::error_code error;
        if (std::filesystem::exists(recent[i], error)) inspectProject(recent[i], false);
      }
      return runScheduledWork();
    });
  });

  auto onTick = [self] {
    if (self) (void)self->runScheduledWork();
  };
  if (dependencies_.startRepeating) {
    dependencies_.startRepeating(kScheduleInterval, onTick);
  } else {
    auto* timer = new QTimer(this);
    timer->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(kScheduleInterval));
    connect(timer, &QTimer::timeout, this, onTick);
    timer->start();
  }
  dependencies_.wake->observe(onTick);
  refreshNotificationStatus();
}

QFuture<void> AppModel::runScheduledWork() {
  const TimePoint now = services_.clock->now();
  QFuture<void> updates = ready();
  if (!services_.layout.isSandbox) {
    const auto interval = hoursAsSeconds(settings_.updateCheckHours);
    const bool due = interval && (!updateCheck_ || now - updateCheck_->checkedAt >= *interval);
    if (due) updates = checkUpdates(true, true);
  }
  return after(this, updates,
               [this, now] { return checkMonitorsInTurn(dueMonitors(monitors_, now), 0); });
}

QFuture<void> AppModel::checkMonitorsInTurn(std::vector<DomainMonitor> due, std::size_t next) {
  if (next >= due.size()) return ready();
  const Uuid id = due[next].id;
  return after(this, check(id, true), [this, due = std::move(due), next]() mutable {
    return checkMonitorsInTurn(std::move(due), next + 1);
  });
}

std::optional<TimePoint> AppModel::nextScheduledUpdateCheck() const {
  const auto interval = hoursAsSeconds(settings_.updateCheckHours);
  if (!interval) return std::nullopt;
  const TimePoint base = updateCheck_ ? updateCheck_->checkedAt : services_.clock->now();
  return addSaturating(base, *interval);
}

// ---------------------------------------------------------------------------------------------
// Domain monitors

QFuture<void> AppModel::check(const Uuid& monitorID, bool notify) {
  const auto found = std::find_if(monitors_.begin(), monitors_.end(),
                                  [&](const DomainMonitor& m) { return m.id == monitorID; });
  if (found == monitors_.end() || checkingMonitors_.contains(monitorID)) return ready();
  auto checking = checkingMonitors_;
  checking.insert(monitorID);
  setCheckingMonitors(std::move(checking));

  auto checked = background([service = services_.monitorService, monitor = *found,
                             now = services_.clock->now()](std::stop_token stop) {
    return service->check(monitor, now, stop);
  });
  return after(this, checked, [this, monitorID, notify](DomainMonitorService::Outcome outcome) {
    // The user may have edited or removed the monitor while it was checked: only what the
    // check learned is written onto the monitor as it is now.
    auto monitors = monitors_;
    const auto current = std::find_if(monitors.begin(), monitors.end(),
                                      [&](const DomainMonitor& m) { return m.id == monitorID; });
    if (current != monitors.end()) {
      current->lastObservation = outcome.monitor.lastObservation;
      current->lastCheckAt = outcome.monitor.lastCheckAt;
      current->lastFailure = outcome.monitor.lastFailure;
      current->consecutiveFailures = outcome.monitor.consecutiveFailures;
      current->deliveredAlertKeys = outcome.monitor.deliveredAlertKeys;
      current->events = outcome.monitor.events;
      setMonitors(std::move(monitors));
    }
    auto checking = checkingMonitors_;
    checking.erase(monitorID);
    setCheckingMonitors(std::move(checking));
    if (notify) {
      for (const auto& alert : outcome.alerts) {
        post(alert.title, alert.body, Uuid::random().toString());
      }
    }
  });
}

}  // namespace benchloft
