#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Core/SecretStoring.h"

namespace benchloft {

// Secrets in the system keychain through QtKeychain (the login Keychain on a Mac, the Secret
// Service on Linux): one generic-password item per server under `service`, the server id as
// its account. Never falls back to a file. Needs a QCoreApplication; each call waits for its
// keychain job in a local event loop, so call it where a short wait is acceptable.
class KeychainSecrets final : public SecretStoring {
 public:
  static constexpr std::string_view kDefaultService = "app.benchloft.sftp";

  explicit KeychainSecrets(std::string service = std::string(kDefaultService))
      : service_(std::move(service)) {}

  [[nodiscard]] const std::string& service() const { return service_; }

  [[nodiscard]] std::optional<std::string> read(std::string_view serverID) override;
  bool save(std::string_view secret, std::string_view serverID) override;
  void remove(std::string_view serverID) override;

 private:
  std::string service_;
};

}  // namespace benchloft
