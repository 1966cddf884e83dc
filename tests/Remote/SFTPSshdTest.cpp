/*
 * Integration tests that start a real sshd on the loopback address and drive SFTPClient against it
 * with the installed ssh, sftp and ssh-keygen programs. Suite setup makes fresh host and user keys
 * in a temporary run folder, writes an sshd_config, spawns sshd and waits until its port accepts
 * connections. Any failed step records a skip reason, and SetUp turns that reason into a skip for
 * every test. Each test gets a fresh home folder, a secret box and a SecretInjectingRunner around
 * a ProcessRunner. The tests check host-key trust, passphrase handling, coordinator-run transfers,
 * and that the passphrase is never written under home nor sent as a password.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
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
#include <thread>

#include "Core/Text.h"
#include "Managers/OperationCoordinator.h"
#include "Remote/SFTPClient.h"
#include "Remote/SFTPSecrets.h"
#include "support/Fakes.h"
#include "support/MissingProgram.h"

// Declared for posix_spawn, which is handed this process's environment unchanged.
extern char** environ;

namespace benchloft {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Holds non-ASCII bytes, quotes, a space and a dollar sign, so any quoting or shell expansion
// along the way would change it and sign-in would fail.
constexpr const char* kPassphrase = "correct h\xC3\xB6rse 'battery' $staple";

// Binds port 0 on loopback so the kernel picks an unused port, reads that port back with
// getsockname, then closes the socket so sshd can bind it next.
int freePort() {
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

// Reports whether the port takes a TCP connection by trying one connect; the suite setup polls it
// until sshd is ready.
bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// A real sshd on 127.0.0.1 with its own host key and a test key pair whose private key has a
// passphrase (one key-derivation round, so each sign-in stays quick), started once for the
// suite from a run folder of its own.
class SFTPSshdTest : public ::testing::Test {
 protected:
  // Password and keyboard-interactive sign-in are off, so only the key in authorized_keys can log
  // in.
  static constexpr const char* kKeyOnly =
      "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
      "PermitRootLogin prohibit-password\nLogLevel ERROR\n";

  // Runs once before the fixture's tests; the password fixture below hides it with its own
  // options.
  static void SetUpTestSuite() { startServer(kKeyOnly, true); }

  // `options` are sshd_config lines; `authorizeTestKey`: whether the test key may sign in.
  static void startServer(const std::string& options, bool authorizeTestKey) {
    // Cleared first because the static reason is shared with the password fixture, and a reason
    // left by one suite's start would otherwise skip the next suite.
    skipReason.clear();
    if (::access("/usr/sbin/sshd", X_OK) != 0 || ::access("/usr/bin/ssh-keygen", X_OK) != 0 ||
        ::access("/usr/bin/sftp", X_OK) != 0) {
      skipReason = "OpenSSH server or client is not installed";
      return;
    }
    // sshd refuses to start as root without its privilege-separation folder.
    if (::geteuid() == 0 && !fs::exists("/run/sshd")) {
      std::error_code ignored;
      fs::create_directories("/run/sshd", ignored);
      ::chmod("/run/sshd", 0755);
    }
    // The run folder holds keys, config, pid file and log for the whole suite, and lives until
    // TearDownTestSuite deletes it.
    run = new TempDir();
    const fs::path dir = run->path();
    ProcessRunner runner(ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
    auto keygen = [&](const std::string& file, const std::string& passphrase) {
      // "-a 1" asks for one key-derivation round so unlocking the key stays fast. "-N" sets the
      // passphrase, which is empty for host keys.
      Command command{"/usr/bin/ssh-keygen",
                      {"-q", "-t", "ed25519", "-a", "1", "-N", passphrase, "-C", "test", "-f",
                       (dir / file).string()}};
      return runner.run(command).succeeded();
    };
    if (!keygen("host_key", "") || !keygen("other_host_key", "") ||
        !keygen("id_test", kPassphrase)) {
      skipReason = "ssh-keygen could not make the test keys";
      return;
    }
    // authorized_keys decides who may sign in: the test key here, or, for the password suite, a
    // different public key so the test key is refused.
    if (authorizeTestKey)
      fs::copy_file(dir / "id_test.pub", dir / "authorized_keys");
    else
      fs::copy_file(dir / "other_host_key.pub", dir / "authorized_keys");
    port = freePort();
    const passwd* me = ::getpwuid(::geteuid());
    // Falls back to root when the effective user has no passwd entry.
    user = me ? me->pw_name : "root";
    // StrictModes is off so sshd accepts key files in the temporary folder whatever their owner
    // and mode. The internal sftp subsystem needs no separate server program, and MaxStartups is
    // raised so many quick connections are not dropped.
    std::ofstream(dir / "sshd_config")
        << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << (dir / "host_key").string()
        << "\nPidFile " << (dir / "sshd.pid").string() << "\nAuthorizedKeysFile "
        << (dir / "authorized_keys").string() << "\nStrictModes no\nUsePAM no\n"
        << options << "Subsystem sftp internal-sftp\nMaxStartups 50\n";
    const std::string config = (dir / "sshd_config").string();
    const std::string log = (dir / "sshd.log").string();
    // "-D" keeps sshd in the foreground, so pid is the server itself and can be killed and reaped.
    // "-E" sends its log to a file the tests read.
    std::vector<std::string> args = {"/usr/sbin/sshd", "-D", "-f", config, "-E", log};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid, "/usr/sbin/sshd", nullptr, nullptr, argv.data(), environ) != 0) {
      pid = -1;
      skipReason = "sshd could not be started";
      return;
    }
    // Polls every 20 ms for up to 10 seconds. If sshd exits early or never listens, its log
    // becomes the skip reason, and the process is stopped and reaped.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!accepts(port)) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid || std::chrono::steady_clock::now() > deadline) {
        skipReason = "sshd did not start listening: " + testing::readFile(log);
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Stops and reaps sshd, then deletes the run folder. Both are static, so this runs once after
  // the suite's last test.
  static void TearDownTestSuite() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      pid = -1;
    }
    delete run;
    run = nullptr;
  }

  void SetUp() override {
    if (!skipReason.empty()) BENCHLOFT_MISSING_PROGRAM() << skipReason;
    home = std::make_unique<TempDir>();
    box = std::make_shared<SFTPSecretBox>();
    base = std::make_shared<ProcessRunner>(
        ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
    runner = std::make_shared<SecretInjectingRunner>(base, box);
    client = std::make_unique<SFTPClient>(runner, home->path().string());
    // Clears the agent socket so sign-in rests only on the key file and the passphrase held in the
    // box.
    client->agentSocket.reset();
    client->prepare();
    server.name = "Test";
    server.host = "127.0.0.1";
    server.port = port;
    server.user = user;
    server.auth = SFTPServer::Auth::key;
    // The user key sits in the shared run folder, while each test's own files live under its home.
    server.keyPath = (run->path() / "id_test").string();
    server.keyHasPassphrase = true;
    serverRoot = home->mkdir("srv").string();
  }

  // ASSERT inside a helper only returns from this function, so a caller goes on after a failed
  // scan or trust.
  void trustServer() {
    auto offer = client->scanHostKey(server);
    ASSERT_TRUE(offer) << offer.error().message();
    ASSERT_TRUE(client->trust(*offer));
  }

  // Every file under the test's home, for checks that a secret was never written.
  bool homeHolds(const std::string& text) {
    for (const auto& item : fs::recursive_directory_iterator(home->path()))
      if (item.is_regular_file() && testing::readFile(item.path()).find(text) != std::string::npos)
        return true;
    return false;
  }

  // Set by each suite's setup and shared by every test of both fixtures.
  static inline TempDir* run = nullptr;
  static inline pid_t pid = -1;
  static inline int port = 0;
  static inline std::string user;
  static inline std::string skipReason;

  std::unique_ptr<TempDir> home;
  std::shared_ptr<SFTPSecretBox> box;
  std::shared_ptr<ProcessRunner> base;
  std::shared_ptr<SecretInjectingRunner> runner;
  std::unique_ptr<SFTPClient> client;
  SFTPServer server;
  std::string serverRoot;
};

// Before trust the listing fails as an unknown host even though the passphrase is set; after
// scanning and trusting, the same listing works.
TEST_F(SFTPSshdTest, UnknownHostThenScanTrustAndConnect) {
  box->setSecret(kPassphrase, server.id.toString());
  auto first = client->list(server, serverRoot);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), SFTPFailure::unknownHost());

  auto offer = client->scanHostKey(server);
  ASSERT_TRUE(offer) << offer.error().message();
  EXPECT_EQ(offer->host, "127.0.0.1");
  EXPECT_EQ(offer->port, port);
  // Each offered key line comes with its own fingerprint.
  ASSERT_EQ(offer->fingerprints.size(), offer->lines.size());
  EXPECT_TRUE(offer->fingerprints.front().starts_with("ED25519 SHA256:"))
      << offer->fingerprints.front();
  EXPECT_TRUE(fs::is_empty(client->stateDirectory + "/batch"));  // no ".keys" file left

  // Trusting twice must leave each line only once in the client's own known_hosts, which is kept
  // at mode 0600.
  ASSERT_TRUE(client->trust(*offer));
  ASSERT_TRUE(client->trust(*offer));
  const std::string known = testing::readFile(client->knownHostsPath());
  for (const auto& line : offer->lines) {
    const auto at = known.find(line + "\n");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(known.find(line + "\n", at + 1), std::string::npos);  // once
  }
  struct stat info {};
  ::stat(client->knownHostsPath().c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(home->path() / ".ssh/known_hosts"));  // the user's file is never written

  home->write("srv/hello.txt", "hi");
  auto listing = client->list(server, serverRoot);
  ASSERT_TRUE(listing) << listing.error().message();
  EXPECT_EQ(listing->path, serverRoot);
  ASSERT_EQ(listing->entries.size(), 1u);
  EXPECT_EQ(listing->entries[0].name, "hello.txt");
  EXPECT_EQ(listing->entries[0].size, 2);
}

// No secret fails before ssh is run, a wrong one fails sign-in, and the right one lists the folder
// without the passphrase landing in any file.
TEST_F(SFTPSshdTest, PassphraseReachesSshOnlyThroughAskpass) {
  trustServer();
  auto noSecret = client->list(server, serverRoot);
  ASSERT_FALSE(noSecret);
  EXPECT_EQ(
      noSecret.error(),
      SFTPFailure::other("Could not start: " + std::string(SecretInjectingRunner::kMissingSecret)));

  box->setSecret("wrong passphrase", server.id.toString());
  auto wrong = client->list(server, serverRoot);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), SFTPFailure::authentication());

  box->setSecret(kPassphrase, server.id.toString());
  auto right = client->list(server, serverRoot);
  ASSERT_TRUE(right) << right.error().message();
  EXPECT_FALSE(homeHolds(kPassphrase));
}

TEST_F(SFTPSshdTest, ChangedHostKeyIsRefused) {
  box->setSecret(kPassphrase, server.id.toString());
  // The saved key for this address belongs to another server.
  const std::string other = testing::readFile(run->path() / "other_host_key.pub");
  // Drops the trailing comment so only key type and key remain, then saves them under the
  // bracketed host:port form used for a port other than 22.
  const std::string keyPart = other.substr(0, other.rfind(' '));
  home->write(".ssh/benchloft/known_hosts",
              "[127.0.0.1]:" + std::to_string(port) + " " + keyPart + "\n");
  auto refused = client->list(server, serverRoot);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SFTPFailure::hostKeyChanged());
}

// Runs the client's plans through an OperationCoordinator that uses the same secret-injecting
// runner.
TEST_F(SFTPSshdTest, PlansAndTransfersThroughTheCoordinator) {
  trustServer();
  box->setSecret(kPassphrase, server.id.toString());
  OperationCoordinator coordinator(
      runner, OperationCoordinator::Registry{{"sftp", std::make_shared<SFTPVerifier>(*client)}},
      std::make_shared<SystemClock>(), home->path().string());
  // Executes a plan and checks that no recorded command and no output tail contains the
  // passphrase. Returns whether the run succeeded, so ASSERT can stop the test.
  auto succeeded = [&](const std::expected<OperationPlan, CheckFailure>& plan) {
    EXPECT_TRUE(plan) << (plan ? "" : plan.error().message);
    if (!plan) return false;
    auto record = coordinator.execute(*plan);
    for (const auto& command : record.commands)
      EXPECT_EQ(command.find(kPassphrase), std::string::npos);
    EXPECT_EQ(record.outputTail.find(kPassphrase), std::string::npos);
    EXPECT_EQ(record.status, OperationRecord::Status::succeeded)
        << record.message << record.outputTail;
    return record.status == OperationRecord::Status::succeeded;
  };
  // Returns the listing entry with that name, or an empty entry after recording a failure.
  auto find = [&](const std::string& name) {
    auto listing = client->list(server, serverRoot);
    EXPECT_TRUE(listing);
    for (const auto& e : listing->entries)
      if (e.name == name) return e;
    ADD_FAILURE() << name;
    return RemoteEntry{};
  };

  const auto local = home->write("mac/report.txt", "twelve bytes").string();
  auto upload = client->planUpload(server, {local}, serverRoot, {});
  ASSERT_TRUE(upload);
  // steps[1] is expected to be a command step whose note tells the user how the secret is handled.
  EXPECT_EQ(upload->steps[1].asCommand()->note,
            "The server's key is checked before anything is sent. The password is handed to sftp "
            "by a helper and is never written to a file or a log.");
  ASSERT_TRUE(succeeded(upload));
  EXPECT_EQ(testing::readFile(serverRoot + "/report.txt"), "twelve bytes");

  ASSERT_TRUE(succeeded(client->planMakeDirectory(server, "new dir", serverRoot)));
  EXPECT_TRUE(fs::is_directory(serverRoot + "/new dir"));

  // Each sign-in costs a key exchange: one listing serves the transfers and the deletion.
  const auto file = find("report.txt");
  const auto folder = find("new dir");
  auto copy = client->fetch(server, file, serverRoot, "open");
  ASSERT_TRUE(copy) << copy.error().message();
  EXPECT_EQ(testing::readFile(*copy), "twelve bytes");
  const auto downloads = home->mkdir("Downloads").string();
  // download returns one result per entry name, so the file and the folder are each looked up by
  // name.
  auto results = client->download(server, {file, folder}, serverRoot, downloads);
  EXPECT_TRUE(results.at("report.txt"));
  EXPECT_TRUE(results.at("new dir"));
  EXPECT_EQ(testing::readFile(downloads + "/report.txt"), "twelve bytes");

  ASSERT_TRUE(succeeded(client->planDelete(server, {file, folder}, serverRoot)));
  // Deleting both entries, the folder included, leaves the server folder empty.
  EXPECT_TRUE(fs::is_empty(serverRoot));
  EXPECT_FALSE(homeHolds(kPassphrase));
}

// A server that also takes passwords and does not accept the test key: key sign-in must stay
// public-key sign-in, and the key's passphrase must never be sent as a password.
class SFTPSshdPasswordTest : public SFTPSshdTest {
 protected:
  // The same sshd with password and keyboard-interactive sign-in on, and verbose logging so failed
  // passwords show up in the log. The test key is left out of authorized_keys.
  static void SetUpTestSuite() {
    startServer(
        "PasswordAuthentication yes\nKbdInteractiveAuthentication yes\nPermitRootLogin yes\n"
        "LogLevel VERBOSE\n",
        false);
  }

  // What sshd logged about password sign-ins ("Failed password for …", "keyboard-interactive").
  static std::string passwordAttempts() {
    std::string found;
    for (const auto& line : splitAt(testing::readFile(run->path() / "sshd.log"), '\n'))
      if (line.find("password") != std::string::npos ||
          line.find("keyboard-interactive") != std::string::npos)
        found += line + "\n";
    return found;
  }
};

// Key sign-in with a refused key must fail as an authentication error, with no password attempt in
// the log.
TEST_F(SFTPSshdPasswordTest, APassphraseIsNeverSentAsAPassword) {
  trustServer();
  box->setSecret(kPassphrase, server.id.toString());
  auto refused = client->list(server, serverRoot);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SFTPFailure::authentication());
  EXPECT_EQ(passwordAttempts(), "");

  // The log does show password sign-ins: the same server, signed in to by password.
  SFTPServer byPassword = server;
  byPassword.auth = SFTPServer::Auth::password;
  byPassword.keyPath.reset();
  // The copy keeps the original id, so this replaces the passphrase stored above.
  box->setSecret("not the password", byPassword.id.toString());
  auto wrong = client->list(byPassword, serverRoot);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), SFTPFailure::authentication());
  EXPECT_NE(passwordAttempts().find("Failed "), std::string::npos)
      << testing::readFile(run->path() / "sshd.log");
}

}  // namespace
}  // namespace benchloft
