// A stand-in for the desktop's bus services, for tests on a private bus:
//   - org.freedesktop.Notifications on the session bus: every Notify call is appended to a log
//     file as one JSON line; GetCapabilities answers the capabilities given on the command line;
//   - org.freedesktop.login1 on the system bus (DBUS_SYSTEM_BUS_ADDRESS), whose PrepareForSleep
//     signal the test asks for through app.benchloft.FakePeer.EmitPrepareForSleep(b). The same
//     signal from a connection that does not own login1 comes from EmitForeignPrepareForSleep(b).
// Each Emit call is answered only after its signal has reached the bus daemon, so the signal
// reaches the test before the answer does. Prints "ready" once every name is owned.
//
// fake_dbus_peer --log FILE [--capabilities a,b,...] [--no-notifications] [--no-login1]
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>

namespace {

class Notifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  Notifications(QString logPath, QStringList capabilities)
      : log_(std::move(logPath)), capabilities_(std::move(capabilities)) {}

  bool openLog() { return log_.open(QIODevice::WriteOnly | QIODevice::Append); }

 public Q_SLOTS:
  QStringList GetCapabilities() { return capabilities_; }

  QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
    vendor = QStringLiteral("Benchloft tests");
    version = QStringLiteral("1.0");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake_dbus_peer");
  }

  uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
              const QString& summary, const QString& body, const QStringList& actions,
              const QVariantMap& hints, int expireTimeout) {
    const uint id = ++lastId_;
    QJsonObject line{
        {"id", static_cast<qint64>(id)},
        {"app_name", appName},
        {"replaces_id", static_cast<qint64>(replacesId)},
        {"app_icon", appIcon},
        {"summary", summary},
        {"body", body},
        {"actions", QJsonArray::fromStringList(actions)},
        {"hint_names", QJsonArray::fromStringList(hints.keys())},
        {"expire_timeout", expireTimeout},
    };
    if (hints.contains(QStringLiteral("desktop-entry"))) {
      line.insert("desktop-entry", hints.value(QStringLiteral("desktop-entry")).toString());
    }
    log_.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    log_.flush();
    return id;
  }

  void CloseNotification(uint id) { Q_EMIT NotificationClosed(id, 3); }

  // Not part of the real interface: the test's stand-in for a user's click, sent as the real
  // service sends it (the ActionInvoked signal from the name's owner).
  void InvokeAction(uint id, const QString& action) { Q_EMIT ActionInvoked(id, action); }

 Q_SIGNALS:
  void NotificationClosed(uint id, uint reason);
  void ActionInvoked(uint id, const QString& action);

 private:
  QFile log_;
  QStringList capabilities_;
  uint lastId_ = 0;
};

class Control : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "app.benchloft.FakePeer")

 public:
  Control(QDBusConnection owner, QDBusConnection foreign)
      : owner_(std::move(owner)), foreign_(std::move(foreign)) {}

 public Q_SLOTS:
  void EmitPrepareForSleep(bool starting) { emitOn(owner_, starting); }
  void EmitForeignPrepareForSleep(bool starting) { emitOn(foreign_, starting); }

 private:
  static void emitOn(QDBusConnection& connection, bool starting) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("PrepareForSleep"));
    signal << starting;
    connection.send(signal);
    // A round trip on the same connection: the daemon has routed the signal once it answers.
    connection.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
  }

  QDBusConnection owner_;
  QDBusConnection foreign_;
};

bool own(QDBusConnection& connection, const QString& name) {
  const auto reply =
      connection.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                              QDBusConnectionInterface::DontAllowReplacement);
  if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
    std::fprintf(stderr, "fake_dbus_peer: cannot own %s: %s\n", qPrintable(name),
                 qPrintable(reply.error().message()));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addOption({"log", "Where Notify calls are logged.", "file"});
  parser.addOption({"capabilities", "Comma-separated capabilities.", "list", "body"});
  parser.addOption({"no-notifications", "Do not own org.freedesktop.Notifications."});
  parser.addOption({"no-login1", "Do not own org.freedesktop.login1."});
  parser.process(app);

  Notifications notifications(parser.value("log"),
                              parser.value("capabilities").split(',', Qt::SkipEmptyParts));
  if (!parser.isSet("no-notifications")) {
    if (!parser.isSet("log") || !notifications.openLog()) {
      std::fprintf(stderr, "fake_dbus_peer: cannot open the log given by --log\n");
      return 2;
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
      std::fprintf(stderr, "fake_dbus_peer: no session bus\n");
      return 1;
    }
    if (!session.registerObject(
            "/org/freedesktop/Notifications", &notifications,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) ||
        !own(session, "org.freedesktop.Notifications")) {
      return 1;
    }
  }

  QDBusConnection system = QDBusConnection::systemBus();
  QDBusConnection foreign =
      QDBusConnection::connectToBus(QDBusConnection::SystemBus, QStringLiteral("foreign"));
  Control control(system, foreign);
  if (!parser.isSet("no-login1")) {
    if (!system.isConnected() || !foreign.isConnected()) {
      std::fprintf(stderr, "fake_dbus_peer: no system bus\n");
      return 1;
    }
    if (!system.registerObject("/app/benchloft/FakePeer", &control,
                               QDBusConnection::ExportAllSlots) ||
        !own(system, "org.freedesktop.login1") || !own(system, "app.benchloft.FakePeer")) {
      return 1;
    }
  }

  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}

#include "FakeDBusPeer.moc"
