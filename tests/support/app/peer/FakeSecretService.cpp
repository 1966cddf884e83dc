// A stand-in for the Secret Service (org.freedesktop.secrets) on a private session bus: it
// holds one item and answers every search for items only after a delay, which is what a client
// sees of a keyring whose unlock prompt stays open or of a service that is slow to answer. It
// speaks the plain (unencrypted) session only, answers the calls a libsecret lookup makes, and
// refuses everything else. Prints "ready" once it owns the name.
//
// fake_secret_service --service NAME --account ID --secret TEXT [--delay-ms N]
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMap>
#include <QTimer>
#include <cstdio>

namespace {

// Registered with SubPath further down, so calls to this path and to every path under it, the
// session and item paths included, reach the same handleMessage.
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
// The one session path: OpenSession hands it out and every Secret in a GetSecrets answer names it.
const QString kSessionPath = QStringLiteral("/org/freedesktop/secrets/session/plain");
// The only item there is: SearchItems returns this path on a match, and GetSecrets keys its answer
// by it.
const QString kItemPath = QStringLiteral("/org/freedesktop/secrets/collection/login/1");

// One secret as the Secret Service hands it over: (oayays).
struct Secret {
  QDBusObjectPath session;
  QByteArray parameters;
  QByteArray value;
  QString contentType;
};
using Secrets = QMap<QDBusObjectPath, Secret>;

}  // namespace

// These declarations let QVariant::fromValue carry a Secret or a Secrets map; the D-Bus
// marshalling is registered at the start of main.
Q_DECLARE_METATYPE(Secret)
Q_DECLARE_METATYPE(Secrets)

QDBusArgument& operator<<(QDBusArgument& argument, const Secret& secret) {
  argument.beginStructure();
  // The streaming order must follow the (oayays) signature; for the plain session, parameters stay
  // empty and value is the secret's bytes unchanged.
  argument << secret.session << secret.parameters << secret.value << secret.contentType;
  argument.endStructure();
  return argument;
}

// qDBusRegisterMetaType needs both directions, even though this service only sends Secrets.
const QDBusArgument& operator>>(const QDBusArgument& argument, Secret& secret) {
  argument.beginStructure();
  argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
  argument.endStructure();
  return argument;
}

namespace {

class SecretService final : public QDBusVirtualObject {
 public:
  struct Item {
    QString service;
    QString account;
    QByteArray secret;
  };

  SecretService(Item item, int delayMilliseconds)
      : item_(std::move(item)), delay_(delayMilliseconds) {}

  // Advertises no interfaces; dispatch below goes by interface and member name alone, whatever the
  // path.
  QString introspect(const QString&) const override { return {}; }

  // Every branch returns true, so each message counts as handled, and each gets a reply: at once,
  // or after the delay for SearchItems.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QString interface = message.interface();
    const QString member = message.member();
    const QList<QVariant> arguments = message.arguments();
    if (interface == QStringLiteral("org.freedesktop.DBus.Properties") &&
        member == QStringLiteral("GetAll")) {
      return reply(connection, message.createReply(QVariant::fromValue(QVariantMap())));
    }
    if (interface == QStringLiteral("org.freedesktop.Secret.Service") &&
        member == QStringLiteral("OpenSession") && !arguments.isEmpty()) {
      // The first argument is the algorithm name; any other algorithm gets NotSupported.
      if (arguments.front().toString() != QStringLiteral("plain")) {
        return reply(connection, message.createErrorReply(
                                     QStringLiteral("org.freedesktop.DBus.Error.NotSupported"),
                                     QStringLiteral("Only the plain session is offered.")));
      }
      // The plain algorithm exchanges no key, so the output variant is an empty string, followed
      // by the session path.
      return reply(connection,
                   message.createReply({QVariant::fromValue(QDBusVariant(QString())),
                                        QVariant::fromValue(QDBusObjectPath(kSessionPath))}));
    }
    if (interface == QStringLiteral("org.freedesktop.Secret.Service") &&
        member == QStringLiteral("SearchItems") && !arguments.isEmpty()) {
      // The a{ss} attributes arrive as a QDBusArgument; this cast relies on QMap<QString, QString>
      // being registered in main.
      const auto attributes =
          qdbus_cast<QMap<QString, QString>>(arguments.front().value<QDBusArgument>());
      QList<QDBusObjectPath> unlocked;
      // All three attributes must match. For example, server=svc, user=acct, type=plaintext, with
      // svc and acct as given on the command line, yields one unlocked path; any mismatch yields
      // an empty list. The locked list is always empty.
      if (attributes.value(QStringLiteral("server")) == item_.service &&
          attributes.value(QStringLiteral("user")) == item_.account &&
          attributes.value(QStringLiteral("type")) == QStringLiteral("plaintext")) {
        unlocked.append(QDBusObjectPath(kItemPath));
      }
      const QDBusMessage answer = message.createReply(
          {QVariant::fromValue(unlocked), QVariant::fromValue(QList<QDBusObjectPath>())});
      // The late answer: the bus keeps the call open until then.
      QTimer::singleShot(delay_, [connection, answer] {
        QDBusConnection(connection).send(answer);
        std::fprintf(stderr, "fake_secret_service: answered a search\n");
      });
      return true;
    }
    if (interface == QStringLiteral("org.freedesktop.Secret.Service") &&
        member == QStringLiteral("GetSecrets")) {
      // Reads none of the call's arguments: any requested items or session get the same single
      // item.
      Secrets secrets;
      secrets.insert(QDBusObjectPath(kItemPath),
                     Secret{QDBusObjectPath(kSessionPath), QByteArray(), item_.secret,
                            QStringLiteral("text/plain")});
      return reply(connection, message.createReply(QVariant::fromValue(secrets)));
    }
    if (interface == QStringLiteral("org.freedesktop.Secret.Session") &&
        member == QStringLiteral("Close")) {
      return reply(connection, message.createReply());
    }
    // Anything unmatched is logged to stderr and answered with UnknownMethod.
    std::fprintf(stderr, "fake_secret_service: refused %s.%s on %s\n", qPrintable(interface),
                 qPrintable(member), qPrintable(message.path()));
    return reply(connection, message.createErrorReply(
                                 QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                 QStringLiteral("Not offered by the stand-in.")));
  }

 private:
  // QDBusConnection::send is not const, hence the copy; the constant true lets each branch return
  // its reply in one expression.
  static bool reply(const QDBusConnection& connection, const QDBusMessage& answer) {
    QDBusConnection(connection).send(answer);
    return true;
  }

  Item item_;
  // In milliseconds. A --delay-ms that is not a number converts to 0.
  int delay_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addOption({"service", "The item's service (QtKeychain's server attribute).", "name"});
  parser.addOption({"account", "The item's account (QtKeychain's user attribute).", "id"});
  parser.addOption({"secret", "The item's secret.", "text"});
  parser.addOption({"delay-ms", "How long each search waits for its answer.", "ms", "0"});
  parser.process(app);
  // Exit status 2 marks a usage error; 1 marks a bus failure.
  if (!parser.isSet("service") || !parser.isSet("account") || !parser.isSet("secret")) {
    std::fprintf(stderr, "fake_secret_service: --service, --account and --secret are needed\n");
    return 2;
  }
  // These registrations precede registering the object, so they are in place before any call can
  // arrive.
  qDBusRegisterMetaType<Secret>();
  qDBusRegisterMetaType<Secrets>();
  qDBusRegisterMetaType<QMap<QString, QString>>();

  SecretService service(
      {parser.value("service"), parser.value("account"), parser.value("secret").toUtf8()},
      parser.value("delay-ms").toInt());
  QDBusConnection session = QDBusConnection::sessionBus();
  if (!session.isConnected()) {
    std::fprintf(stderr, "fake_secret_service: no session bus\n");
    return 1;
  }
  // Fails if the path is already registered on this connection.
  if (!session.registerVirtualObject(kServicePath, &service, QDBusConnection::SubPath)) {
    std::fprintf(stderr, "fake_secret_service: cannot register %s\n", qPrintable(kServicePath));
    return 1;
  }
  // Neither queues nor takes over: if another connection owns the name, this fails at once.
  const auto owned = session.interface()->registerService(
      QStringLiteral("org.freedesktop.secrets"), QDBusConnectionInterface::DontQueueService,
      QDBusConnectionInterface::DontAllowReplacement);
  if (!owned.isValid() || owned.value() != QDBusConnectionInterface::ServiceRegistered) {
    std::fprintf(stderr, "fake_secret_service: cannot own org.freedesktop.secrets: %s\n",
                 qPrintable(owned.error().message()));
    return 1;
  }
  // Printed only after the name is owned; the flush pushes it out even when stdout is a pipe.
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}
