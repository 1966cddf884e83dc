#include "Desktop/UserNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>
#include <QVariantMap>
#include <utility>

namespace benchloft {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// A service that hangs must not keep a permission answer waiting for D-Bus's 25 seconds.
constexpr int kCallTimeoutMs = 10'000;

}  // namespace

FreedesktopNotifications::FreedesktopNotifications(std::string desktopId, QObject* parent)
    : FreedesktopNotifications(std::move(desktopId), QDBusConnection::sessionBus(), parent) {}

FreedesktopNotifications::FreedesktopNotifications(std::string desktopId, QDBusConnection bus,
                                                   QObject* parent)
    : QObject(parent), desktopId_(std::move(desktopId)), bus_(std::move(bus)) {
  // Clicks come back as ActionInvoked from the service itself (the bus filters by its name).
  if (bus_.isConnected()) {
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(onActionInvoked(uint, QString)));
  }
}

void FreedesktopNotifications::onActionInvoked(uint id, const QString& action) {
  const auto it = posted_.find(id);
  if (it == posted_.end()) return;  // not one of ours (the signal reaches every client)
  const QString identifier = it->second;
  if (action == QStringLiteral("default")) emit activated(identifier);
}

QString FreedesktopNotifications::escapeBodyMarkup(const QString& text) {
  QString escaped;
  escaped.reserve(text.size());
  for (const QChar c : text) {
    if (c == u'&') {
      escaped += QLatin1String("&amp;");
    } else if (c == u'<') {
      escaped += QLatin1String("&lt;");
    } else if (c == u'>') {
      escaped += QLatin1String("&gt;");
    } else {
      escaped += c;
    }
  }
  return escaped;
}

void FreedesktopNotifications::capabilities(
    std::function<void(std::expected<QStringList, QString>)> done) {
  if (!bus_.isConnected()) {
    QString reason = QStringLiteral("No D-Bus session bus");
    if (const QString detail = bus_.lastError().message(); !detail.isEmpty()) {
      reason += QStringLiteral(": ") + detail;
    }
    // Answered from the event loop, like every other answer, never inside the caller's call.
    QTimer::singleShot(0, this, [done = std::move(done), reason]() mutable {
      auto callback = std::move(done);
      callback(std::unexpected(reason));
    });
    return;
  }
  const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                           QStringLiteral("GetCapabilities"));
  // The watcher is our child: once this object is gone no answer is delivered.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [watcher, done = std::move(done)]() mutable {
            watcher->deleteLater();
            // The callback may delete this object (and with it the watcher and this closure).
            auto callback = std::move(done);
            const QDBusPendingReply<QStringList> reply = *watcher;
            if (reply.isError()) {
              callback(std::unexpected(QStringLiteral("The notification service did not answer: ") +
                                       reply.error().message()));
            } else {
              callback(reply.value());
            }
          });
}

void FreedesktopNotifications::requestAuthorization(
    std::function<void(std::expected<bool, std::string>)> done) {
  capabilities([done = std::move(done)](std::expected<QStringList, QString> answer) {
    if (answer) {
      done(true);
    } else {
      done(std::unexpected(answer.error().toStdString()));
    }
  });
}

void FreedesktopNotifications::authorizationStatus(
    std::function<void(NotificationAuthorization)> done) {
  capabilities([done = std::move(done)](std::expected<QStringList, QString> answer) {
    done(answer ? NotificationAuthorization::authorized : NotificationAuthorization::notDetermined);
  });
}

void FreedesktopNotifications::post(const std::string& title, const std::string& body,
                                    const std::string& identifier) {
  if (desktopId_.empty()) return;
  capabilities([this, title = QString::fromStdString(title), body = QString::fromStdString(body),
                identifier = QString::fromStdString(identifier)](
                   std::expected<QStringList, QString> answer) {
    // Names from package registries end up in the body: a server that reads markup must get it
    // escaped. When the capabilities are unknown the escaped form is the safe one.
    const bool markup = !answer || answer->contains(QStringLiteral("body-markup"));
    notify(title, markup ? escapeBodyMarkup(body) : body, identifier);
  });
}

void FreedesktopNotifications::notify(const QString& title, const QString& body,
                                      const QString& identifier) {
  QString desktopEntry = QString::fromStdString(desktopId_);
  if (desktopEntry.endsWith(QLatin1String(".desktop"))) desktopEntry.chop(8);
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), desktopEntry);
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  // The "default" action is what a click on the notification invokes.
  call << QString::fromLatin1(kApplicationName) << 0u << QString() << title << body
       << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << hints << -1;
  // Failures are not reported; the service's number for the notification is kept so a click
  // can be told apart from clicks on other applications' notifications.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, identifier] {
    watcher->deleteLater();
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) return;
    posted_[reply.value()] = identifier;
    while (posted_.size() > kRemembered) posted_.erase(posted_.begin());
  });
}

}  // namespace benchloft
