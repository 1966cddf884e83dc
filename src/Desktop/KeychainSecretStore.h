#pragma once

#include <QFuture>
#include <QThreadPool>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Core/SecretStoring.h"

namespace benchloft {

// The secret store as the window thread uses it: each call returns at once with a future that
// finishes once the store has answered, with what the blocking SecretStoring call would have
// returned. Calls are answered in the order they were made (a read made after a save sees
// it). A future may finish on another thread: take its result through a receiver the caller
// owns (`after(receiver, future, …)`, a QFutureWatcher), so that a receiver which is gone drops
// it. While the application object lives a future always ends with a result, never cancelled.
class AsyncSecretStoring {
 public:
  virtual ~AsyncSecretStoring() = default;

  [[nodiscard]] virtual QFuture<std::optional<std::string>> readAsync(std::string serverID) = 0;
  virtual QFuture<bool> saveAsync(std::string secret, std::string serverID) = 0;
  virtual QFuture<void> removeAsync(std::string serverID) = 0;
};

// Secrets in the system keychain through QtKeychain (the login Keychain on a Mac, the Secret
// Service on Linux): one generic-password item per server under `service`, the server id as
// its account. Never falls back to a file. Needs a QCoreApplication.
//
// Every keychain job of the process runs on one thread of its own that runs an event loop: the
// jobs signal when they finish, and QtKeychain queues them in one process-wide executor that is
// not thread-safe and stays with the thread that first used it. That thread starts with the
// first call and ends with the application object; calls made after that fail at once.
// - The asynchronous calls may be made from any thread and never wait.
// - The blocking calls wait for the keychain (an unlock prompt, a service that never answers:
//   25 s). On the application's main thread, which runs the window, they are refused and
//   logged: a read gives nothing, a save false, a remove does nothing.
class KeychainSecrets final : public SecretStoring, public AsyncSecretStoring {
 public:
  static constexpr std::string_view kDefaultService = "app.benchloft.sftp";

  explicit KeychainSecrets(std::string service = std::string(kDefaultService))
      : service_(std::move(service)) {}

  [[nodiscard]] const std::string& service() const { return service_; }

  [[nodiscard]] std::optional<std::string> read(std::string_view serverID) override;
  bool save(std::string_view secret, std::string_view serverID) override;
  void remove(std::string_view serverID) override;

  [[nodiscard]] QFuture<std::optional<std::string>> readAsync(std::string serverID) override;
  // Replaces the whole item (the old one is deleted first, then the new one written).
  QFuture<bool> saveAsync(std::string secret, std::string serverID) override;
  QFuture<void> removeAsync(std::string serverID) override;

 private:
  std::string service_;
};

// A blocking store's calls made on a thread of their own, one at a time in the order asked:
// the asynchronous form of any SecretStoring. Destruction waits for the calls still queued.
class SecretStoringOnThread final : public AsyncSecretStoring {
 public:
  explicit SecretStoringOnThread(std::shared_ptr<SecretStoring> store);
  ~SecretStoringOnThread() override;

  [[nodiscard]] QFuture<std::optional<std::string>> readAsync(std::string serverID) override;
  QFuture<bool> saveAsync(std::string secret, std::string serverID) override;
  QFuture<void> removeAsync(std::string serverID) override;

 private:
  std::shared_ptr<SecretStoring> store_;
  QThreadPool thread_;
};

// The asynchronous form of `store`: its own when it has one (the keychain's), otherwise its
// blocking calls on a thread of their own.
[[nodiscard]] std::shared_ptr<AsyncSecretStoring> asyncSecrets(
    std::shared_ptr<SecretStoring> store);

}  // namespace benchloft
