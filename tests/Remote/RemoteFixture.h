#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Core/CommandRunner.h"
#include "Platform/ProgramPaths.h"
#include "Remote/SFTPClient.h"
#include "Remote/SFTPSecrets.h"
#include "support/Fakes.h"

namespace benchloft::testing {

inline std::optional<std::string> sftpServerProgram() {
  for (const char* path : {"/usr/lib/openssh/sftp-server", "/usr/lib/sftp-server"})
    if (::access(path, X_OK) == 0) return std::string(path);
  return std::nullopt;
}

// A server folder reached through the real sftp talking straight to a local sftp-server (no
// ssh, no sign-in): the client's "/usr/bin/sftp" is pointed at a stand-in that adds "-D".
// The server's login folder is `root`.
struct LocalSFTP {
  TempDir dir;
  std::filesystem::path root;
  std::filesystem::path home;
  ProgramPaths programs = ProgramPaths::forThisSystem();

  explicit LocalSFTP(const std::string& serverProgram) {
    root = dir.mkdir("server");
    home = dir.mkdir("home");
    const auto server =
        dir.script("bin/sftp-server", "exec '" + serverProgram + "' -d '" + root.string() + "'\n");
    const auto sftp =
        dir.script("bin/sftp", "exec /usr/bin/sftp -D '" + server.string() + "' \"$@\"\n");
    programs.set("/usr/bin/sftp", sftp.string());
  }

  [[nodiscard]] SFTPClient client(std::shared_ptr<CommandRunning> runner = nullptr) const {
    if (!runner)
      runner = std::make_shared<ProcessRunner>(
          ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
    SFTPClient client(std::move(runner), home.string(), programs);
    client.agentSocket.reset();
    client.prepare();
    return client;
  }

  // A server record the stand-in accepts (it ignores the destination).
  [[nodiscard]] static SFTPServer server() {
    SFTPServer s;
    s.name = "Local";
    s.host = "localhost";
    return s;
  }
};

}  // namespace benchloft::testing
