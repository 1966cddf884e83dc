/*
 * Test fixtures that run the real OpenSSH sftp client, either without any network sign-in or
 * against a private sshd. LocalSFTP writes two shell scripts into a temporary folder so that the
 * client's sftp program launches a local sftp-server rooted in a server folder, and client()
 * returns an SFTPClient prepared against a separate home folder. LoopbackSshd creates a host key
 * and a passphrase-protected client key, writes an sshd_config for a free loopback port, spawns
 * sshd, and polls until it accepts connections. When any step cannot be done, it records
 * skipReason instead of failing. sftpServerProgram finds an installed sftp-server, or gives
 * nullopt so that callers can skip.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Core/CommandRunner.h"
#include "Platform/ProgramPaths.h"
#include "Remote/SFTPClient.h"
#include "Remote/SFTPSecrets.h"
#include "support/Fakes.h"

namespace benchloft::testing {

// Returns the first of the two usual sftp-server locations that this process may execute, or
// nullopt when neither is executable.
inline std::optional<std::string> sftpServerProgram() {
  for (const char* path : {"/usr/lib/openssh/sftp-server", "/usr/lib/sftp-server"})
    if (::access(path, X_OK) == 0) return std::string(path);
  return std::nullopt;
}

// A server folder reached through the real sftp talking straight to a local sftp-server (no
// ssh, no sign-in): the client's "/usr/bin/sftp" is pointed at a stand-in that adds "-D".
// The server's login folder is `root`.
struct LocalSFTP {
  // Owns every file the fixture makes: the server and home folders and both scripts live under it
  // and go away with the fixture.
  TempDir dir;
  std::filesystem::path root;
  std::filesystem::path home;
  // Starts from the system's program paths; the constructor then overrides only the entry for
  // /usr/bin/sftp.
  ProgramPaths programs = ProgramPaths::forThisSystem();

  // serverProgram is the path of an sftp-server executable, normally the value from
  // sftpServerProgram().
  explicit LocalSFTP(const std::string& serverProgram) {
    root = dir.mkdir("server");
    home = dir.mkdir("home");
    // The server script execs sftp-server with -d, so every session starts in root. The paths are
    // wrapped in single quotes.
    const auto server =
        dir.script("bin/sftp-server", "exec '" + serverProgram + "' -d '" + root.string() + "'\n");
    // sftp's -D runs the given server program directly over its pipes instead of through ssh. "$@"
    // forwards every argument the client adds, including the batch file and the destination.
    const auto sftp =
        dir.script("bin/sftp", "exec /usr/bin/sftp -D '" + server.string() + "' \"$@\"\n");
    // Every SFTPClient built from these program paths now runs the script wherever it would run
    // /usr/bin/sftp.
    programs.set("/usr/bin/sftp", sftp.string());
  }

  // With no runner given, builds a real ProcessRunner whose environment is the minimal one derived
  // from this process's own.
  [[nodiscard]] SFTPClient client(std::shared_ptr<CommandRunning> runner = nullptr) const {
    if (!runner)
      runner = std::make_shared<ProcessRunner>(
          ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
    SFTPClient client(std::move(runner), home.string(), programs);
    // Clearing the agent socket keeps the surrounding session's ssh agent out of the commands the
    // client builds.
    client.agentSocket.reset();
    // prepare writes the askpass helper and the batch folder under home, which the client's
    // commands rely on, so it runs before the client is returned.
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

// A real sshd on 127.0.0.1 with its own host key and a client key pair whose private key has a
// passphrase (one key-derivation round, so each sign-in stays quick). Started once per test
// process on first use and stopped when the process ends; `skipReason` says why it could not
// start. Its sftp subsystem sees the machine's real paths.
class LoopbackSshd {
 public:
  // Encrypts id_test and is what tests must supply to sign in. It holds a space, single quotes, a
  // dollar sign and non-ASCII bytes.
  static constexpr const char* kPassphrase = "correct h\xC3\xB6rse 'battery' $staple";

  // A function-local static, so sshd starts on the first call, and the destructor stops it when
  // the process exits.
  static LoopbackSshd& shared() {
    static LoopbackSshd instance;
    return instance;
  }

  // Copying is deleted because one instance owns the sshd child; two owners would both try to stop
  // it.
  LoopbackSshd(const LoopbackSshd&) = delete;
  LoopbackSshd& operator=(const LoopbackSshd&) = delete;
  ~LoopbackSshd() { stop(); }

  // Stays empty while sshd runs; otherwise it holds the reason tests should give for skipping.
  std::string skipReason;
  // Zero until start() picks a port.
  int port = 0;
  std::string user;

  // Path of the passphrase-protected private key; start() copies its public half into
  // authorized_keys.
  [[nodiscard]] std::filesystem::path key() const { return dir_.path() / "id_test"; }

  // A record that signs in with the passphrase key.
  [[nodiscard]] SFTPServer server() const {
    SFTPServer s;
    s.name = "Loopback";
    s.host = "127.0.0.1";
    s.port = port;
    s.user = user;
    s.auth = SFTPServer::Auth::key;
    s.keyPath = key().string();
    s.keyHasPassphrase = true;
    return s;
  }

 private:
  // Private, so shared() is the only way to obtain the instance.
  LoopbackSshd() { start(); }

  // Binding to port 0 lets the kernel choose a free loopback port, which getsockname then reads
  // back. The socket is closed before returning so that sshd can bind that port.
  static int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
  }

  // True once a connection to the loopback port succeeds; start() polls this until sshd is
  // listening.
  static bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
  }

  // Each step that fails sets skipReason and returns early, so port and user may stay unset and
  // pid_ stays -1 unless sshd was spawned.
  void start() {
    namespace fs = std::filesystem;
    // sshd and ssh-keygen are needed here; sftp and ssh-keyscan are checked as well, so tests that
    // use them skip instead of failing later.
    if (::access("/usr/sbin/sshd", X_OK) != 0 || ::access("/usr/bin/ssh-keygen", X_OK) != 0 ||
        ::access("/usr/bin/sftp", X_OK) != 0 || ::access("/usr/bin/ssh-keyscan", X_OK) != 0) {
      skipReason = "OpenSSH server or client is not installed";
      return;
    }
    // sshd refuses to start as root without its privilege-separation folder.
    if (::geteuid() == 0 && !fs::exists("/run/sshd")) {
      std::error_code ignored;
      fs::create_directories("/run/sshd", ignored);
      ::chmod("/run/sshd", 0755);
    }
    const fs::path dir = dir_.path();
    ProcessRunner runner(ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
    // Makes an ed25519 key in dir. -N sets its passphrase, so an empty one leaves the key
    // unencrypted. ssh-keygen also writes a .pub file beside it, and -q keeps it quiet.
    auto keygen = [&](const std::string& file, const std::string& passphrase) {
      Command command;
      command.executable = "/usr/bin/ssh-keygen";
      command.arguments = {"-q",
                           "-t",
                           "ed25519",
                           "-a",
                           "1",
                           "-N",
                           passphrase,
                           "-C",
                           "test",
                           "-f",
                           (dir / file).string()};
      return runner.run(command).succeeded();
    };
    // The host key gets no passphrase, so sshd can load it unattended; only the client key is
    // encrypted.
    if (!keygen("host_key", "") || !keygen("id_test", kPassphrase)) {
      skipReason = "ssh-keygen could not make the test keys";
      return;
    }
    // The client's public key becomes the only key the server accepts.
    fs::copy_file(dir / "id_test.pub", dir / "authorized_keys");
    port = freePort();
    const passwd* me = ::getpwuid(::geteuid());
    // Signs in as the effective user, falling back to "root" when getpwuid finds no entry.
    user = me ? me->pw_name : "root";
    // Only public-key sign-in can succeed, because password and keyboard-interactive are off and
    // root may use keys only. StrictModes no makes sshd skip its ownership and permission checks
    // on these files. internal-sftp serves sftp inside sshd itself. MaxStartups raises how many
    // connections may be signing in at once.
    std::ofstream(dir / "sshd_config")
        << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << (dir / "host_key").string()
        << "\nPidFile " << (dir / "sshd.pid").string() << "\nAuthorizedKeysFile "
        << (dir / "authorized_keys").string()
        << "\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
           "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
           "Subsystem sftp internal-sftp\nLogLevel ERROR\nMaxStartups 50\n";
    const std::string log = (dir / "sshd.log").string();
    // -D keeps sshd in the foreground, so pid_ is the daemon itself and waitpid can notice it
    // exit. -E sends its log to the file quoted when start-up fails.
    std::vector<std::string> args = {
        "/usr/sbin/sshd", "-D", "-f", (dir / "sshd_config").string(), "-E", log};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // sshd inherits this process's environment. On failure pid_ is set back to -1, so stop() has
    // nothing to signal.
    if (::posix_spawn(&pid_, "/usr/sbin/sshd", nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
      skipReason = "sshd could not be started";
      return;
    }
    // Polls every 20 ms for up to 10 seconds. If sshd exits first, the WNOHANG waitpid returns its
    // pid and the wait ends early with the log as the reason.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!accepts(port)) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_ ||
          std::chrono::steady_clock::now() > deadline) {
        skipReason = "sshd did not start listening: " + readFile(log);
        // Terminates and reaps an sshd that is still running but never listened, so it does not
        // outlive the failed start.
        stop();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Does nothing unless a child was spawned. Resetting pid_ makes later calls, such as the one
  // from the destructor, do nothing.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // Holds the keys, sshd_config, authorized_keys, pid file and log for the life of the instance.
  TempDir dir_;
  pid_t pid_ = -1;
};

}  // namespace benchloft::testing
