/*
 * SFTPSecretBox is a map from server id to secret, and each method holds one mutex for its whole
 * body. SecretInjectingRunner finds the server id in a command's environment, adds that server's
 * secret to a copy of the command, and runs the copy through the base runner.
 */
#include "Remote/SFTPSecrets.h"

namespace benchloft {

// Returns a copy taken under the lock.
std::optional<std::string> SFTPSecretBox::secret(std::string_view serverID) const {
  std::lock_guard guard(lock_);
  if (auto it = secrets_.find(serverID); it != secrets_.end()) return it->second;
  return std::nullopt;
}

void SFTPSecretBox::setSecret(std::string secret, std::string_view serverID) {
  std::lock_guard guard(lock_);
  // Replaces any earlier secret for the same id.
  secrets_.insert_or_assign(std::string(serverID), std::move(secret));
}

void SFTPSecretBox::removeSecret(std::string_view serverID) {
  std::lock_guard guard(lock_);
  // An unknown id is ignored.
  if (auto it = secrets_.find(serverID); it != secrets_.end()) secrets_.erase(it);
}

CommandResult SecretInjectingRunner::execute(const Command& command, const OutputHandler& onOutput,
                                             std::stop_token stop) {
  const auto server = command.environment.find(std::string(kServerVariable));
  // A command that names no server runs unchanged.
  if (server == command.environment.end()) return base_->run(command, onOutput, stop);
  // A null box is treated like a missing secret, so the command does not start.
  auto secret = box_ ? box_->secret(server->second) : std::nullopt;
  if (!secret) return CommandResult::launchFailed(std::string(kMissingSecret));
  // The secret goes only into this copy, and the caller's command is left as it was.
  Command withSecret = command;
  withSecret.environment[std::string(kSecretVariable)] = std::move(*secret);
  return base_->run(withSecret, onOutput, stop);
}

}  // namespace benchloft
