#include "UI/UserNotifications.h"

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
    : QObject(parent), desktopId_(std::move(desktopId)), bus_(std::move(bus)) {}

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
  // The service has no use for our identifier: it numbers notifications itself, and nothing here
  // replaces or withdraws one.
  static_cast<void>(identifier);
  if (desktopId_.empty()) return;
  capabilities([this, title = QString::fromStdString(title),
                body = QString::fromStdString(body)](std::expected<QStringList, QString> answer) {
    // Names from package registries end up in the body: a server that reads markup must get it
    // escaped. When the capabilities are unknown the escaped form is the safe one.
    const bool markup = !answer || answer->contains(QStringLiteral("body-markup"));
    notify(title, markup ? escapeBodyMarkup(body) : body);
  });
}

void FreedesktopNotifications::notify(const QString& title, const QString& body) {
  QString desktopEntry = QString::fromStdString(desktopId_);
  if (desktopEntry.endsWith(QLatin1String(".desktop"))) desktopEntry.chop(8);
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), desktopEntry);
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  call << QString::fromLatin1(kApplicationName) << 0u << QString() << title << body << QStringList()
       << hints << -1;
  // Failures are not reported: the answer (the service's id) is not needed.
  bus_.send(call);
}

}  // namespace benchloft
