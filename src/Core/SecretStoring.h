#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace benchloft {

// Where secrets the user chose to keep are stored: one item per saved server, keyed by the
// server id (canonical UUID text). Implementations keep secrets out of the application's data
// files; the one the application ships uses the system keychain and has no file fallback.
// Errors are not reported: a failed read gives nothing (the user is asked again), a failed
// save gives false, a delete of a missing item does nothing.
//
// Calls block until the store has answered, which for a system keychain can take as long as
// its unlock prompt stays open or its service takes to time out (25 s on D-Bus): call them
// only off the window thread. The window thread uses the keychain's asynchronous form
// (Desktop/KeychainSecretStore.h).
class SecretStoring {
 public:
  virtual ~SecretStoring() = default;

  [[nodiscard]] virtual std::optional<std::string> read(std::string_view serverID) = 0;
  // Replaces the whole item; true when the new secret is stored.
  virtual bool save(std::string_view secret, std::string_view serverID) = 0;
  virtual void remove(std::string_view serverID) = 0;
};

}  // namespace benchloft
