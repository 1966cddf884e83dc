#include "Desktop/SingleInstance.h"

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

namespace benchloft {

namespace {
constexpr int kWaitMs = 2000;
const QByteArray kShow = QByteArrayLiteral("show\n");
}  // namespace

SingleInstance::SingleInstance(const std::filesystem::path& runtimeFolder,
                               const std::filesystem::path& storeFolder, QObject* parent)
    : QObject(parent) {
  const QString folder = QString::fromStdString((runtimeFolder / "benchloft").string());
  QDir().mkpath(folder);
  // Only this user may reach the socket.
  ::chmod(folder.toLocal8Bit().constData(), 0700);
  const QByteArray key = QCryptographicHash::hash(
      QByteArray::fromStdString(std::filesystem::absolute(storeFolder).lexically_normal().string()),
      QCryptographicHash::Sha256);
  path_ = folder + QStringLiteral("/") + QString::fromLatin1(key.toHex().left(24)) +
          QStringLiteral(".sock");
}

bool SingleInstance::handOffToRunning() {
  {
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (socket.waitForConnected(kWaitMs)) {
      socket.write(kShow);
      socket.waitForBytesWritten(kWaitMs);
      // The answer says the request was taken; without one the other process is stuck, and
      // still owns the store.
      socket.waitForReadyRead(kWaitMs);
      socket.disconnectFromServer();
      return true;
    }
  }
  // Nobody answers: a socket file left by a process that ended is removed.
  QLocalServer::removeServer(path_);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(path_)) return false;
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
      connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
        if (!peer->readAll().contains(kShow)) return;
        peer->write(QByteArrayLiteral("ok\n"));
        peer->flush();
        emit showRequested();
      });
    }
  });
  return false;
}

}  // namespace benchloft
