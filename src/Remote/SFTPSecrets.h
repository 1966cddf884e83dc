#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Core/CommandRunner.h"

namespace benchloft {

// The secrets typed or loaded while the application runs, by server id (canonical UUID text).
// Never written anywhere; shared by the remote-files model and every runner thread.
class SFTPSecretBox {
 public:
  [[nodiscard]] std::optional<std::string> secret(std::string_view serverID) const;
  void setSecret(std::string secret, std::string_view serverID);
  void removeSecret(std::string_view serverID);

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::string, std::less<>> secrets_;
};

// A runner that hands a server's session secret to the child it starts, and only through the
// child's environment (the askpass helper reads it there). A command that names a server whose
// secret is not in the box does not run.
class SecretInjectingRunner final : public CommandRunning {
 public:
  static constexpr std::string_view kServerVariable = "BENCHLOFT_SFTP_SERVER";
  static constexpr std::string_view kSecretVariable = "BENCHLOFT_SFTP_SECRET";
  static constexpr std::string_view kMissingSecret =
      "The password for this server is not available in this session. Connect to it again.";

  SecretInjectingRunner(std::shared_ptr<CommandRunning> base, std::shared_ptr<SFTPSecretBox> box)
      : base_(std::move(base)), box_(std::move(box)) {}

  [[nodiscard]] const std::shared_ptr<CommandRunning>& base() const { return base_; }
  [[nodiscard]] const std::shared_ptr<SFTPSecretBox>& box() const { return box_; }

 protected:
  CommandResult execute(const Command& command, const OutputHandler& onOutput,
                        std::stop_token stop) override;

 private:
  std::shared_ptr<CommandRunning> base_;
  std::shared_ptr<SFTPSecretBox> box_;
};

}  // namespace benchloft
