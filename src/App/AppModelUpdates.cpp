/*
 * Runs update checks and turns their results into system notifications. checkUpdates makes sure an
 * inventory snapshot exists and checks it on a worker. publishUpdateCheck then stores and saves
 * the result, and for scheduled checks passes each available update through deliver. Deliver
 * records a key per notification in the settings so that each one is shown once at most, and post
 * shows it only when notifications are on and a bundle identifier exists. setNotifications and
 * refreshNotificationStatus ask the notification service asynchronously and guard against the
 * model going away before the answer comes.
 */
#include <QPointer>
#include <QPromise>

#include "App/AppModel.h"
#include "App/AppModelWork.h"

namespace benchloft {

using namespace appmodel;

namespace {

// These banner texts are shown by setNotifications when it cannot switch notifications on.
constexpr std::string_view kBannerNeedsBundle =
    "Notifications need the Benchloft.app bundle. Manual refresh keeps working.";
constexpr std::string_view kBannerNotAllowed =
    "Notifications were not allowed. You can still check manually at any time.";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Updates and notifications
void AppModel::publishUpdateCheck(UpdateCheck check, bool scheduled) {
  setUpdateCheck(std::move(check));
  save(*updateCheck_, kUpdatesDocument);
  setIsCheckingUpdates(false);
  // Only scheduled checks notify; a check the user starts only updates what is shown.
  if (scheduled) notifyUpdates(*updateCheck_);
}

QFuture<void> AppModel::checkUpdates(bool refresh, bool scheduled) {
  // A check that is already running turns this call into a finished no-op.
  if (isCheckingUpdates_) return ready();
  QFuture<void> inventory = snapshot_ ? ready() : refreshInventory();
  return after(this, inventory, [this, refresh, scheduled]() -> QFuture<void> {
    // A check that started while this one waited for its scan is the one that runs.
    if (!snapshot_ || isCheckingUpdates_) return ready();
    setIsCheckingUpdates(true);
    auto checked =
        background([service = services_.updatesService, snapshot = *snapshot_, refresh](
                       std::stop_token stop) { return service.check(snapshot, refresh, stop); });
    return after(this, checked, [this, scheduled](UpdateCheck check) {
      publishUpdateCheck(std::move(check), scheduled);
    });
  });
}

void AppModel::notifyUpdates(const UpdateCheck& check) {
  for (const auto& item : check.available()) {
    // An item without a candidate uses empty text, both in the body and in the key.
    const std::string candidate = item.candidate.value_or("");
    // The key contains the item id and the candidate. For example, id "x" with candidate "2.0"
    // gives "update|x|2.0", so each new candidate notifies once again.
    deliver("Update available: " + item.name,
            item.installed + " \u2192 " + candidate + " via " + item.managerName() +
                ". Open Benchloft to review it.",
            "update|" + item.id + "|" + candidate);
  }
}

void AppModel::deliver(const std::string& title, const std::string& body,
                       const std::optional<std::string>& key) {
  if (key) {
    // The key is used up even when nothing can be shown, so switching notifications on later
    // never replays old news.
    if (contains(settings_.notifiedKeys, *key)) return;
    AppSettings settings = settings_;
    settings.notifiedKeys.push_back(*key);
    // Keys are stored oldest first, so the oldest ones are dropped. For example, 301 keys with a
    // limit of 300 erase the first key.
    if (settings.notifiedKeys.size() > AppSettings::kNotifiedKeyLimit) {
      settings.notifiedKeys.erase(settings.notifiedKeys.begin(),
                                  settings.notifiedKeys.end() -
                                      static_cast<std::ptrdiff_t>(AppSettings::kNotifiedKeyLimit));
    }
    setSettings(std::move(settings));
  }
  // A notification without a key gets a random identifier and is never deduplicated.
  post(title, body, key ? *key : Uuid::random().toString());
}

void AppModel::post(const std::string& title, const std::string& body,
                    const std::string& identifier) {
  // A notification dropped here stays dropped, because deliver has already recorded its key.
  if (!settings_.notificationsEnabled) return;
  if (dependencies_.notifications->bundleIdentifier().empty()) return;
  dependencies_.notifications->post(title, body, identifier);
}

int AppModel::availableUpdateCount() const {
  // This is 0 when no update check has been made yet.
  return updateCheck_ ? static_cast<int>(updateCheck_->available().size()) : 0;
}

QFuture<void> AppModel::setNotifications(bool wanted) {
  // The settings are replaced as a whole, through a copy with only the switch changed.
  auto withSwitch = [this](bool enabled) {
    AppSettings settings = settings_;
    settings.notificationsEnabled = enabled;
    setSettings(std::move(settings));
  };
  if (!wanted) {
    withSwitch(false);
    return ready();
  }
  if (dependencies_.notifications->bundleIdentifier().empty()) {
    withSwitch(false);
    setBanner(std::string(kBannerNeedsBundle));
    return ready();
  }
  // The returned future finishes when the answer arrives, even if the model is gone by then.
  auto promise = std::make_shared<QPromise<void>>();
  QFuture<void> answered = promise->future();
  promise->start();
  QPointer<AppModel> self(this);
  dependencies_.notifications->requestAuthorization(
      [self, promise, withSwitch](std::expected<bool, std::string> answer) {
        if (self) {
          // An error from the request counts as a refusal and turns the switch off.
          const bool granted = answer.has_value() && *answer;
          withSwitch(granted);
          self->refreshNotificationStatus();
          if (!granted) self->setBanner(std::string(kBannerNotAllowed));
        }
        promise->finish();
      });
  return answered;
}

void AppModel::refreshNotificationStatus() {
  // Outside the app bundle the authorization status is not asked for.
  if (dependencies_.notifications->bundleIdentifier().empty()) {
    setNotificationStatus("Unavailable outside the app bundle");
    return;
  }
  QPointer<AppModel> self(this);
  // The answer can arrive after the model is destroyed, so the QPointer is checked first.
  dependencies_.notifications->authorizationStatus([self](NotificationAuthorization status) {
    if (!self) return;
    switch (status) {
      case NotificationAuthorization::authorized:
      case NotificationAuthorization::provisional:
      case NotificationAuthorization::ephemeral:
        self->setNotificationStatus("Allowed");
        break;
      case NotificationAuthorization::denied:
        self->setNotificationStatus("Denied in System Settings");
        break;
      // Any other status is shown as not requested.
      default:
        self->setNotificationStatus("Not requested");
    }
  });
}

}  // namespace benchloft
