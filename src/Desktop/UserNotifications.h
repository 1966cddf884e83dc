#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <expected>
#include <functional>
#include <map>
#include <string>

namespace benchloft {

// The permission states of the system's notification service.
enum class NotificationAuthorization { notDetermined, denied, authorized, provisional, ephemeral };

// The system's user-notification service.
class UserNotifying {
 public:
  virtual ~UserNotifying() = default;
  // The application's identity with the notification service (a Mac's bundle identifier; on Linux
  // the desktop id). Empty when the process does not run as the installed application: then
  // nothing may be posted.
  [[nodiscard]] virtual std::string bundleIdentifier() const = 0;
  // Asks permission to show alerts (with sound). `done` is called later (never inside this call)
  // on the thread that owns the object (the GUI thread): granted or not, or an error text.
  virtual void requestAuthorization(std::function<void(std::expected<bool, std::string>)> done) = 0;
  // The current permission; `done` is called later on the owning thread.
  virtual void authorizationStatus(std::function<void(NotificationAuthorization)> done) = 0;
  // Shows one notification at once (title, body, identifier); failures are not reported.
  virtual void post(const std::string& title, const std::string& body,
                    const std::string& identifier) = 0;
};

// Desktop notifications through the org.freedesktop.Notifications service on the session bus.
// That service has no permission of its own: a service that answers counts as permission given,
// a missing one as not asked yet. Every bus call is asynchronous; answers arrive on the thread
// that owns the object, and none arrives after the object is gone.
class FreedesktopNotifications final : public QObject, public UserNotifying {
  Q_OBJECT

 public:
  // The name shown as the sender of every notification.
  static constexpr const char* kApplicationName = "Benchloft";

  // `desktopId` is the application's desktop id (QGuiApplication::desktopFileName()); empty when
  // the process does not run as the installed application.
  explicit FreedesktopNotifications(std::string desktopId, QObject* parent = nullptr);
  // The same on another bus connection (tests use a private one or a dead one).
  FreedesktopNotifications(std::string desktopId, QDBusConnection bus, QObject* parent = nullptr);

  [[nodiscard]] std::string bundleIdentifier() const override { return desktopId_; }
  void requestAuthorization(std::function<void(std::expected<bool, std::string>)> done) override;
  void authorizationStatus(std::function<void(NotificationAuthorization)> done) override;
  // Posting asks the service for its capabilities first, so a body is escaped exactly when the
  // service that shows it reads markup.
  void post(const std::string& title, const std::string& body,
            const std::string& identifier) override;

  // Escapes the three characters that notification body markup gives a meaning to.
  [[nodiscard]] static QString escapeBodyMarkup(const QString& text);

 signals:
  // The user clicked one of our notifications; the identifier it was posted with.
  void activated(const QString& identifier);

 private slots:
  void onActionInvoked(uint id, const QString& action);

 private:
  // The notifications posted, by the service's number (the newest few hundred).
  static constexpr std::size_t kRemembered = 300;
  std::map<uint, QString> posted_;

  // Asks the service what it supports; `done` gets the capability names or an error text.
  void capabilities(std::function<void(std::expected<QStringList, QString>)> done);
  void notify(const QString& title, const QString& body, const QString& identifier);

  std::string desktopId_;
  QDBusConnection bus_;
};

}  // namespace benchloft
