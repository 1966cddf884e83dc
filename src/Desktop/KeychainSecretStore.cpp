#include "Desktop/KeychainSecretStore.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QPromise>
#include <QString>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <mutex>
#include <utility>

namespace benchloft {

namespace {

QString qt(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// ---------------------------------------------------------------------------------------------
// The keychain thread

std::mutex keychainLock;
QThread* keychainThread = nullptr;   // guarded by keychainLock
QObject* keychainContext = nullptr;  // lives on keychainThread; guarded by keychainLock
bool keychainEnded = false;          // the application object is gone; guarded by keychainLock

// Called from the application object's destructor: the thread's loop ends, and jobs still
// waiting there are abandoned with it.
void endKeychainThread() {
  QThread* thread = nullptr;
  QObject* context = nullptr;
  {
    std::lock_guard guard(keychainLock);
    keychainEnded = true;
    std::swap(thread, keychainThread);
    std::swap(context, keychainContext);
  }
  if (!thread) return;
  thread->quit();
  thread->wait();
  delete context;
  delete thread;
}

// Runs `work` on the keychain thread, starting the thread on first use. False when it cannot
// run (no application object, or it has gone).
template <typename Work>
bool onKeychainThread(Work work) {
  std::lock_guard guard(keychainLock);
  if (keychainEnded || QCoreApplication::instance() == nullptr) return false;
  if (!keychainThread) {
    keychainThread = new QThread;
    keychainThread->setObjectName(QStringLiteral("Keychain"));
    keychainContext = new QObject;
    keychainContext->moveToThread(keychainThread);
    keychainThread->start();
    qAddPostRoutine(endKeychainThread);
  }
  return QMetaObject::invokeMethod(keychainContext, std::move(work), Qt::QueuedConnection);
}

// Whether a blocking call may wait here. Never on the main thread, which runs the window (its
// input would stop for as long as the keychain takes), nor on the keychain thread, which would
// wait for itself.
bool mayWait(const char* call) {
  auto* app = QCoreApplication::instance();
  bool allowed = app != nullptr && QThread::currentThread() != app->thread();
  if (allowed) {
    std::lock_guard guard(keychainLock);
    allowed = QThread::currentThread() != keychainThread;
  }
  if (!allowed) {
    qCritical(
        "KeychainSecrets::%s refused: a blocking keychain call on this thread would wait "
        "on itself or freeze the window; use the asynchronous form",
        call);
  }
  return allowed;
}

// ---------------------------------------------------------------------------------------------
// Jobs (on the keychain thread)

// The job deletes itself once it has signalled; the plaintext fallback is off explicitly.
template <typename Job>
Job* makeJob(const std::string& service, const std::string& serverID) {
  auto* job = new Job(qt(service));
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  job->setKey(qt(serverID));
  return job;
}

std::optional<std::string> secretOf(const QKeychain::ReadPasswordJob& job) {
  if (job.error() != QKeychain::NoError) return std::nullopt;
  const QByteArray bytes = job.binaryData();
  // Bytes that are not UTF-8 are not a secret this application saved.
  const QString decoded = QString::fromUtf8(bytes);
  if (decoded.toUtf8() != bytes) return std::nullopt;
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

template <typename T>
std::shared_ptr<QPromise<T>> startedPromise() {
  auto promise = std::make_shared<QPromise<T>>();
  promise->start();
  return promise;
}

template <typename T>
void fulfil(QPromise<T>& promise, T value) {
  promise.addResult(std::move(value));
  promise.finish();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// KeychainSecrets

QFuture<std::optional<std::string>> KeychainSecrets::readAsync(std::string serverID) {
  auto promise = startedPromise<std::optional<std::string>>();
  auto future = promise->future();
  const bool posted = onKeychainThread([service = service_, serverID, promise] {
    auto* job = makeJob<QKeychain::ReadPasswordJob>(service, serverID);
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [job, promise] { fulfil(*promise, secretOf(*job)); });
    job->start();
  });
  if (!posted) fulfil(*promise, std::optional<std::string>());
  return future;
}

QFuture<bool> KeychainSecrets::saveAsync(std::string secret, std::string serverID) {
  auto promise = startedPromise<bool>();
  auto future = promise->future();
  const bool posted =
      onKeychainThread([service = service_, serverID, secret = std::move(secret), promise] {
        // Both jobs queue now, in this order: nothing asked later runs between them. The old
        // item goes first since one written as text would otherwise still be the one read.
        makeJob<QKeychain::DeletePasswordJob>(service, serverID)->start();
        auto* job = makeJob<QKeychain::WritePasswordJob>(service, serverID);
        job->setBinaryData(QByteArray(secret.data(), static_cast<qsizetype>(secret.size())));
        QObject::connect(job, &QKeychain::Job::finished, job,
                         [job, promise] { fulfil(*promise, job->error() == QKeychain::NoError); });
        job->start();
      });
  if (!posted) fulfil(*promise, false);
  return future;
}

QFuture<void> KeychainSecrets::removeAsync(std::string serverID) {
  auto promise = startedPromise<void>();
  auto future = promise->future();
  const bool posted = onKeychainThread([service = service_, serverID, promise] {
    auto* job = makeJob<QKeychain::DeletePasswordJob>(service, serverID);
    QObject::connect(job, &QKeychain::Job::finished, job, [promise] { promise->finish(); });
    job->start();
  });
  if (!posted) promise->finish();
  return future;
}

std::optional<std::string> KeychainSecrets::read(std::string_view serverID) {
  if (!mayWait("read")) return std::nullopt;
  auto future = readAsync(std::string(serverID));
  future.waitForFinished();
  if (future.isCanceled() || future.resultCount() == 0) return std::nullopt;
  return future.result();
}

bool KeychainSecrets::save(std::string_view secret, std::string_view serverID) {
  if (!mayWait("save")) return false;
  auto future = saveAsync(std::string(secret), std::string(serverID));
  future.waitForFinished();
  return !future.isCanceled() && future.resultCount() > 0 && future.result();
}

void KeychainSecrets::remove(std::string_view serverID) {
  if (!mayWait("remove")) return;
  removeAsync(std::string(serverID)).waitForFinished();
}

// ---------------------------------------------------------------------------------------------
// SecretStoringOnThread

SecretStoringOnThread::SecretStoringOnThread(std::shared_ptr<SecretStoring> store)
    : store_(std::move(store)) {
  thread_.setMaxThreadCount(1);
}

SecretStoringOnThread::~SecretStoringOnThread() { thread_.waitForDone(); }

QFuture<std::optional<std::string>> SecretStoringOnThread::readAsync(std::string serverID) {
  return QtConcurrent::run(
      &thread_, [store = store_, serverID = std::move(serverID)] { return store->read(serverID); });
}

QFuture<bool> SecretStoringOnThread::saveAsync(std::string secret, std::string serverID) {
  return QtConcurrent::run(
      &thread_, [store = store_, secret = std::move(secret), serverID = std::move(serverID)] {
        return store->save(secret, serverID);
      });
}

QFuture<void> SecretStoringOnThread::removeAsync(std::string serverID) {
  return QtConcurrent::run(
      &thread_, [store = store_, serverID = std::move(serverID)] { store->remove(serverID); });
}

std::shared_ptr<AsyncSecretStoring> asyncSecrets(std::shared_ptr<SecretStoring> store) {
  if (auto own = std::dynamic_pointer_cast<AsyncSecretStoring>(store)) return own;
  return std::make_shared<SecretStoringOnThread>(std::move(store));
}

}  // namespace benchloft
