#include "Desktop/KeychainSecretStore.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QString>

namespace benchloft {

namespace {

QString qt(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Starts the job and waits for it in a local loop. The job is owned here (no auto-delete),
// and its plaintext fallback is switched off explicitly.
void runJob(QKeychain::Job& job) {
  job.setAutoDelete(false);
  job.setInsecureFallback(false);
  QEventLoop loop;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  job.start();
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

std::optional<std::string> KeychainSecrets::read(std::string_view serverID) {
  QKeychain::ReadPasswordJob job(qt(service_));
  job.setKey(qt(serverID));
  runJob(job);
  if (job.error() != QKeychain::NoError) return std::nullopt;
  const QByteArray bytes = job.binaryData();
  // Bytes that are not UTF-8 are not a secret this application saved.
  const QString decoded = QString::fromUtf8(bytes);
  if (decoded.toUtf8() != bytes) return std::nullopt;
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

bool KeychainSecrets::save(std::string_view secret, std::string_view serverID) {
  remove(serverID);
  QKeychain::WritePasswordJob job(qt(service_));
  job.setKey(qt(serverID));
  job.setBinaryData(QByteArray(secret.data(), static_cast<qsizetype>(secret.size())));
  runJob(job);
  return job.error() == QKeychain::NoError;
}

void KeychainSecrets::remove(std::string_view serverID) {
  QKeychain::DeletePasswordJob job(qt(service_));
  job.setKey(qt(serverID));
  runJob(job);
}

}  // namespace benchloft
