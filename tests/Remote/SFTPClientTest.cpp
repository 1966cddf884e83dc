/*
 * Tests SFTPClient, which turns a server record into an sftp command, runs command batches through
 * a file and parses listings. It also tests SecretInjectingRunner and SFTPSecretBox, which carry
 * sign-in secrets to the child process. The first tests use FakeRunner to check the built
 * arguments and environment, the askpass helper written by prepare, and batch-file handling, all
 * without any network. LocalSFTPTest then runs the real sftp against a local sftp-server through
 * LocalSFTP and skips when the programs are missing. It checks real listings, file names that
 * could forge output, the classification of client failures, and a folder the server cannot read.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "Remote/RemoteFixture.h"
#include "Remote/SFTPClient.h"
#include "support/MissingProgram.h"

namespace benchloft {
namespace {

namespace fs = std::filesystem;
using testing::FakeRunner;
using testing::LocalSFTP;
using testing::TempDir;

// Keeps the permission bits, including setuid, setgid and sticky; if stat fails, info stays zeroed
// and the result is 0.
mode_t modeOf(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// The last n arguments, or all of them when there are fewer than n.
std::vector<std::string> tail(const std::vector<std::string>& args, size_t n) {
  return {args.end() - static_cast<std::ptrdiff_t>(std::min(n, args.size())), args.end()};
}

// Exact match of a whole argument, not a substring.
bool has(const std::vector<std::string>& args, const std::string& word) {
  return std::find(args.begin(), args.end(), word) != args.end();
}

TEST(SFTPClientTest, CommandBySignInMethod) {
  TempDir dir;
  auto runner = std::make_shared<FakeRunner>();
  SFTPClient client(runner, dir.path().string());
  client.agentSocket = "/tmp/agent.sock";
  // The state folder is derived from the home folder given to the constructor.
  EXPECT_EQ(client.stateDirectory, dir.path().string() + "/.ssh/benchloft");

  SFTPServer key;
  key.host = "web1";
  key.auth = SFTPServer::Auth::key;
  key.keyPath = "/k/id";
  key.keyHasPassphrase = true;
  // Takes the server, the batch file path, a timeout of 40 and an output cap of 4'000'000, both of
  // which reach the Command unchanged.
  auto command = client.command(key, "/b.sftp", 40, 4'000'000);
  EXPECT_EQ(command.executable, "/usr/bin/sftp");
  // For a passphrase key, BatchMode=no lets ssh ask once, and only public-key sign-in is tried.
  // Host keys are checked strictly against the client's own known_hosts and the user's. The key is
  // offered alone through IdentitiesOnly. With no user or port set, the destination is the bare
  // host.
  const std::vector<std::string> expected = {"-o",
                                             "BatchMode=no",
                                             "-o",
                                             "NumberOfPasswordPrompts=1",
                                             "-o",
                                             "PreferredAuthentications=publickey",
                                             "-o",
                                             "PasswordAuthentication=no",
                                             "-o",
                                             "KbdInteractiveAuthentication=no",
                                             "-b",
                                             "/b.sftp",
                                             "-o",
                                             "StrictHostKeyChecking=yes",
                                             "-o",
                                             "UserKnownHostsFile=\"" + client.stateDirectory +
                                                 "/known_hosts\" \"" + dir.path().string() +
                                                 "/.ssh/known_hosts\"",
                                             "-o",
                                             "ConnectTimeout=12",
                                             "-o",
                                             "ServerAliveInterval=15",
                                             "-o",
                                             "ServerAliveCountMax=3",
                                             "-i",
                                             "/k/id",
                                             "-o",
                                             "IdentitiesOnly=yes",
                                             "web1"};
  EXPECT_EQ(command.arguments, expected);
  // The helper answers ssh's question. SSH_ASKPASS_REQUIRE=force makes ssh use it even without a
  // terminal. BENCHLOFT_SFTP_SERVER lets a runner look up the secret by record id, and the secret
  // itself is absent from the command.
  EXPECT_EQ(command.environment.at("SSH_ASKPASS"), client.stateDirectory + "/askpass");
  EXPECT_EQ(command.environment.at("SSH_ASKPASS_REQUIRE"), "force");
  EXPECT_EQ(command.environment.at("BENCHLOFT_SFTP_SERVER"), key.id.toString());
  EXPECT_EQ(command.environment.at("SSH_AUTH_SOCK"), "/tmp/agent.sock");
  EXPECT_EQ(command.environment.at("BENCHLOFT_SFTP_PROMPT"), "Enter passphrase for key '/k/id': ");
  EXPECT_EQ(command.environment.at("LC_ALL"), "C.UTF-8");
  EXPECT_FALSE(command.environment.contains("BENCHLOFT_SFTP_SECRET"));
  EXPECT_EQ(command.timeout, 40);
  EXPECT_EQ(command.maxOutputBytes, 4'000'000);

  SFTPServer password;
  password.host = "web1";
  password.user = "deploy";
  password.port = 2222;
  password.auth = SFTPServer::Auth::password;
  // For password sign-in, the agent socket is withheld, public keys are turned off and the helper
  // expects a password prompt. Port 2222 adds -P before the user@host destination.
  command = client.command(password, "/b.sftp", 40, 1);
  EXPECT_FALSE(command.environment.contains("SSH_AUTH_SOCK"));
  EXPECT_EQ(command.environment.at("BENCHLOFT_SFTP_PROMPT"), "password");
  EXPECT_TRUE(has(command.arguments, "PubkeyAuthentication=no"));
  EXPECT_TRUE(has(command.arguments, "PreferredAuthentications=password,keyboard-interactive"));
  EXPECT_EQ(tail(command.arguments, 3), (std::vector<std::string>{"-P", "2222", "deploy@web1"}));

  SFTPServer agent;
  agent.host = "web1";
  // A default record with no key path or password gets agent sign-in only. BatchMode=yes means ssh
  // never prompts, so no helper is configured.
  command = client.command(agent, "/b.sftp", 40, 1);
  EXPECT_TRUE(has(command.arguments, "BatchMode=yes"));
  EXPECT_FALSE(has(command.arguments, "-i"));
  EXPECT_FALSE(command.environment.contains("SSH_ASKPASS"));
  EXPECT_FALSE(has(command.arguments, "PreferredAuthentications=publickey"));
  // The agent socket and the locale only.
  EXPECT_EQ(command.environment,
            (Environment{{"SSH_AUTH_SOCK", "/tmp/agent.sock"}, {"LC_ALL", "C.UTF-8"}}));

  // A key without a passphrase: public-key sign-in only, no helper.
  key.keyHasPassphrase = false;
  // Without a passphrase there is nothing to answer, so BatchMode stays on and no prompt is
  // expected.
  command = client.command(key, "/b.sftp", 40, 1);
  EXPECT_TRUE(has(command.arguments, "BatchMode=yes"));
  EXPECT_TRUE(has(command.arguments, "PreferredAuthentications=publickey"));
  EXPECT_FALSE(command.environment.contains("BENCHLOFT_SFTP_PROMPT"));
}

// Checks that prepare creates the helper with mode 0700 inside 0700 state and batch folders. A
// second call must rewrite a tampered helper and restore its mode, delete a stale batch file and
// keep a recent one.
TEST(SFTPClientTest, PrepareWritesTheAskpassHelperAndClearsOldBatchFiles) {
  TempDir dir;
  SFTPClient client(std::make_shared<FakeRunner>(), dir.path().string());
  client.prepare();
  const fs::path askpass = client.stateDirectory + "/askpass";
  EXPECT_EQ(testing::readFile(askpass), SFTPClient::kAskpassScript);
  EXPECT_EQ(modeOf(askpass), 0700u);
  EXPECT_EQ(modeOf(client.stateDirectory), 0700u);
  EXPECT_EQ(modeOf(client.stateDirectory + "/batch"), 0700u);

  dir.write(".ssh/benchloft/askpass", "#!/bin/sh\necho stolen\n");
  ::chmod(askpass.c_str(), 0755);
  const auto old = dir.write(".ssh/benchloft/batch/old.sftp", "ls\n");
  // Back-dates the file by about 30 years, long before this test process started.
  fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 30));
  const auto fresh = dir.write(".ssh/benchloft/batch/fresh.sftp", "ls\n");
  client.prepare();
  EXPECT_EQ(testing::readFile(askpass), SFTPClient::kAskpassScript);
  EXPECT_EQ(modeOf(askpass), 0700u);
  EXPECT_FALSE(fs::exists(old));
  // Written after this process started: it may belong to a run about to start sftp.
  EXPECT_TRUE(fs::exists(fresh));
}

// ssh runs the helper with its prompt: the helper prints the secret from its environment, and
// only for the prompt the secret is meant for.
TEST(SFTPClientTest, AskpassAnswersOnlyItsOwnPrompt) {
  TempDir dir;
  SFTPClient client(std::make_shared<FakeRunner>(), dir.path().string());
  client.prepare();
  // The secret holds non-ASCII bytes, single quotes and "$HOME"; the helper must print it byte for
  // byte, with no expansion.
  const std::string secret = "p\xC3\xA4ss 'word' $HOME";
  SFTPServer key;
  key.auth = SFTPServer::Auth::key;
  key.keyPath = "/Users/me/.ssh/id_deploy";
  key.keyHasPassphrase = true;
  SFTPServer password;
  password.auth = SFTPServer::Auth::password;
  const std::string keyPrompt = "Enter passphrase for key '/Users/me/.ssh/id_deploy': ";
  struct Case {
    std::string label;
    // nullopt leaves BENCHLOFT_SFTP_PROMPT unset for that case.
    std::optional<std::string> expected;  // the helper's prompt value
    std::string prompt;                   // what ssh asks
    bool answers;
  };
  // A key record answers only the passphrase prompt naming its own key path. A password record
  // answers both "'s password:" and "(user) Password:" prompts but not passphrase or
  // verification-code prompts. Without an expected prompt nothing is answered. Refusing means
  // empty output and a failing exit.
  const std::vector<Case> cases = {
      {"the key's passphrase", SFTPClient::secretPrompt(key), keyPrompt, true},
      {"a password prompt after the key was refused", SFTPClient::secretPrompt(key),
       "root@127.0.0.1's password: ", false},
      {"another key's passphrase", SFTPClient::secretPrompt(key),
       "Enter passphrase for key '/Users/me/.ssh/id_other': ", false},
      {"no prompt", SFTPClient::secretPrompt(key), "", false},
      {"password sign-in", SFTPClient::secretPrompt(password), "deploy@web1's password: ", true},
      {"keyboard-interactive", SFTPClient::secretPrompt(password),
       "(deploy@web1) Password: ", true},
      {"a passphrase prompt at password sign-in", SFTPClient::secretPrompt(password), keyPrompt,
       false},
      {"a server's one-time code", SFTPClient::secretPrompt(password),
       "Verification code: ", false},
      {"no expected prompt", std::nullopt, keyPrompt, false},
  };
  // Runs the helper directly, passing ssh's prompt as its one argument, the way ssh calls an
  // askpass program.
  ProcessRunner runner(ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
  for (const auto& c : cases) {
    Command command;
    command.executable = client.stateDirectory + "/askpass";
    command.arguments = {c.prompt};
    command.environment["BENCHLOFT_SFTP_SECRET"] = secret;
    if (c.expected) command.environment["BENCHLOFT_SFTP_PROMPT"] = *c.expected;
    auto result = runner.run(command);
    EXPECT_EQ(result.stdoutText, c.answers ? secret + "\n" : "") << c.label;
    EXPECT_EQ(result.succeeded(), c.answers) << c.label;
  }
  // ssh cuts the key file's name at 100 bytes in its prompt.
  key.keyPath = "/" + std::string(150, 'k');
  EXPECT_EQ(SFTPClient::secretPrompt(key),
            "Enter passphrase for key '/" + std::string(99, 'k') + "': ");
}

TEST(SFTPClientTest, RunRefusesBadRecordsAndAlwaysRemovesItsBatchFile) {
  TempDir dir;
  auto runner = std::make_shared<FakeRunner>();
  std::vector<std::string> batches;
  std::vector<std::string> contents;
  // Records each batch path (the argument after -b) and reads its content while the file still
  // exists. The first run succeeds, and every later one exits 1 with "boom".
  runner->onAny([&](const Command& command) {
    auto it = std::find(command.arguments.begin(), command.arguments.end(), "-b");
    batches.push_back(*(it + 1));
    contents.push_back(testing::readFile(*(it + 1)));
    return batches.size() == 1 ? FakeRunner::ok("x") : FakeRunner::exit(1, "", "boom\n");
  });
  SFTPClient client(runner, dir.path().string());
  client.prepare();
  SFTPServer server;
  server.host = "web1";
  auto ok = client.run(server, {"pwd", "ls"}, 40);
  ASSERT_TRUE(ok);
  auto failed = client.run(server, {"pwd"}, 40);
  ASSERT_FALSE(failed);
  // The failure message is the stderr text without its trailing newline.
  EXPECT_EQ(failed.error(), SFTPFailure::other("boom"));
  ASSERT_EQ(batches.size(), 2u);
  // The batch holds one command per line, each ending in a newline.
  EXPECT_EQ(contents[0], "pwd\nls\n");
  for (const auto& batch : batches) {
    EXPECT_FALSE(fs::exists(batch));
    EXPECT_TRUE(batch.starts_with(client.stateDirectory + "/batch/"));
    EXPECT_TRUE(batch.ends_with(".sftp"));
  }

  // A host that starts with "-" could be taken by ssh as an option, so the record is refused as
  // invalid before any command runs.
  server.host = "-oProxyCommand=sh";
  auto invalid = client.run(server, {"pwd"}, 40);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().kind, SFTPFailure::Kind::invalid);
  server.host = "web1";
  // A line break inside one command would add a second batch line, so it too is refused;
  // batches.size() below confirms the runner was not reached.
  EXPECT_FALSE(client.run(server, {"get a\nrm b"}, 40));
  EXPECT_EQ(batches.size(), 2u);  // nothing more ran
}

TEST(SFTPClientTest, ListChecksThePathBeforeAnythingRuns) {
  TempDir dir;
  auto runner = std::make_shared<FakeRunner>();
  std::string batch;
  // Captures the batch text, then answers as sftp does for a path that does not exist.
  runner->onAny([&](const Command& command) {
    auto it = std::find(command.arguments.begin(), command.arguments.end(), "-b");
    batch = testing::readFile(*(it + 1));
    return FakeRunner::exit(1, "", "Couldn't canonicalize: No such file or directory\n");
  });
  SFTPClient client(runner, dir.path().string());
  client.prepare();
  SFTPServer server;
  server.host = "web1";
  // A relative path and a path with a control character are rejected as invalid, and
  // runner->commands() stays empty.
  EXPECT_EQ(client.list(server, "my files").error(),
            SFTPFailure::invalid("Enter an absolute path such as /var/www."));
  EXPECT_EQ(client.list(server, "/a\nb").error(),
            SFTPFailure::invalid(std::string(SFTPPath::kControlMessage)));
  EXPECT_TRUE(runner->commands().empty());
  // The space is escaped with a backslash in the cd line, which is followed by pwd. The "Couldn't
  // canonicalize" error maps to notFound.
  EXPECT_EQ(client.list(server, "/srv/my site").error().kind, SFTPFailure::Kind::notFound);
  EXPECT_TRUE(batch.starts_with("cd /srv/my\\ site\npwd\n")) << batch;
}

// A command without a server id passes through unchanged. A known id gets the secret added to the
// environment only. An unknown id fails to launch with kMissingSecret and never reaches the base
// runner, and the same holds once the secret is removed.
TEST(SecretInjectingRunnerTest, SecretOnlyThroughTheChildsEnvironment) {
  auto base = std::make_shared<FakeRunner>();
  base->onAny([](const Command&) { return FakeRunner::ok(); });
  auto box = std::make_shared<SFTPSecretBox>();
  box->setSecret("s3cret", "ID-1");
  SecretInjectingRunner runner(base, box);

  Command plain;
  plain.executable = "/bin/true";
  plain.environment["A"] = "b";
  (void)runner.run(plain);
  Command named = plain;
  named.environment["BENCHLOFT_SFTP_SERVER"] = "ID-1";
  (void)runner.run(named);
  Command unknown = plain;
  unknown.environment["BENCHLOFT_SFTP_SERVER"] = "ID-2";
  auto missing = runner.run(unknown);
  EXPECT_EQ(missing,
            CommandResult::launchFailed(std::string(SecretInjectingRunner::kMissingSecret)));

  auto seen = base->commands();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], plain);
  EXPECT_EQ(seen[1].environment.at("BENCHLOFT_SFTP_SECRET"), "s3cret");
  for (const auto& arg : seen[1].arguments) EXPECT_EQ(arg.find("s3cret"), std::string::npos);

  box->removeSecret("ID-1");
  EXPECT_FALSE(box->secret("ID-1"));
  EXPECT_EQ(runner.run(named).outcome, missing.outcome);
}

// Four threads each make 200 passes over five ids shared between them, mixing set, read and
// remove. The test passes if this finishes without crashing.
TEST(SFTPSecretBoxTest, SharedBetweenThreads) {
  SFTPSecretBox box;
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&box, t] {
      for (int i = 0; i < 200; ++i) {
        const std::string id = "S" + std::to_string((t * 7 + i) % 5);
        box.setSecret("x" + std::to_string(i), id);
        (void)box.secret(id);
        if (i % 3 == 0) box.removeSecret(id);
      }
    });
  // Destroying the jthreads joins them, so every thread has finished before SUCCEED.
  threads.clear();
  SUCCEED();
}

// ---- real sftp against a local sftp-server ----

class LocalSFTPTest : public ::testing::Test {
 protected:
  // Reports missing programs through BENCHLOFT_MISSING_PROGRAM; otherwise each test gets a fresh
  // LocalSFTP with its own folders.
  void SetUp() override {
    auto program = testing::sftpServerProgram();
    if (!program || ::access("/usr/bin/sftp", X_OK) != 0)
      BENCHLOFT_MISSING_PROGRAM() << "sftp or sftp-server is not installed";
    local = std::make_unique<LocalSFTP>(*program);
  }
  std::unique_ptr<LocalSFTP> local;
};

TEST_F(LocalSFTPTest, ListsARealFolder) {
  TempDir& dir = local->dir;
  dir.write("server/www/index.php", "<?php\n");
  dir.write("server/www/.env", "A=1\n");
  dir.write("server/www/my file (1).txt", "12345");
  dir.mkdir("server/www/sub");
  auto client = local->client();
  auto listing = client.list(LocalSFTP::server(), (local->root / "www").string());
  ASSERT_TRUE(listing) << listing.error().message();
  EXPECT_EQ(listing->path, (local->root / "www").string());
  std::vector<std::string> names;
  for (const auto& e : listing->entries) names.push_back(e.name);
  // The folder comes first, then the files in byte order, where ".env" sorts before "index.php".
  EXPECT_EQ(names, (std::vector<std::string>{"sub", ".env", "index.php", "my file (1).txt"}));
  // Entry 3 is "my file (1).txt", whose five bytes give size 5; its modification time was parsed.
  EXPECT_EQ(listing->entries[3].size, 5);
  EXPECT_TRUE(listing->entries[3].modified);

  // nullopt lists the login folder, which the server script fixes to root.
  auto login = client.list(LocalSFTP::server(), std::nullopt);
  ASSERT_TRUE(login) << login.error().message();
  EXPECT_EQ(login->path, local->root.string());

  auto missing = client.list(LocalSFTP::server(), (local->root / "nope").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, SFTPFailure::Kind::notFound);
  // No batch file is left behind.
  EXPECT_TRUE(fs::is_empty(client.stateDirectory + "/batch"));
}

TEST_F(LocalSFTPTest, NamesCannotForgeTheListing) {
  TempDir& dir = local->dir;
  struct Case {
    std::string label;
    std::string name;
  };
  // Each name contains a character that could split or shift the text sftp prints for a listing,
  // for example a newline followed by a forged line or a fake prompt.
  const std::vector<Case> cases = {
      {"working directory", "evil\nRemote working directory: X"},
      {"fake entry", "x\n-rw-r--r--    1 0        0            5 Jan  1 00:00 fake"},
      {"hidden fake entry", ".x\n-rw-r--r--    1 0        0            5 Jan  1 00:00 fake"},
      {"carriage return", "a\rb"},
      {"tab", "a\tb"},
      {"trailing line break", "x\n"},
      {"fake command echo", "x\nsftp> pwd"},
  };
  auto client = local->client();
  for (const auto& c : cases) {
    // The folder is named after the case's index, so each case lists its own folder.
    const auto folder = dir.mkdir("server/" + std::to_string(&c - cases.data()));
    dir.write(folder / "honest.txt", "1");
    // Beside an honest file, one such name must make the whole listing fail rather than be dropped
    // or shown.
    dir.write(folder / c.name, "");
    auto listing = client.list(LocalSFTP::server(), folder.string());
    ASSERT_FALSE(listing) << c.label;
    EXPECT_EQ(listing.error().kind, SFTPFailure::Kind::other) << c.label;
    EXPECT_NE(listing.error().message().find("cannot be read safely"), std::string::npos)
        << c.label;
  }
}

// What the real OpenSSH client prints when a server closes the connection at once (as after
// failed attempts), and when sftp cannot start the program it runs.
TEST_F(LocalSFTPTest, FailuresOfTheRealClientAreClassified) {
  // A loopback listener on a kernel-chosen port that accepts one connection and closes it at once,
  // so ssh sees the server drop the connection during sign-in.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  // The thread blocks in accept; shutting the listener down after the list wakes it if no
  // connection came, and the jthread joins at the end of the test.
  std::jthread closer([listener] {
    const int connection = ::accept(listener, nullptr, nullptr);
    if (connection >= 0) ::close(connection);
  });
  TempDir home;
  SFTPClient real(std::make_shared<ProcessRunner>(
                      ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment())),
                  home.path().string());
  // A real client with no agent, aimed at the listener's port.
  real.agentSocket.reset();
  real.prepare();
  SFTPServer server;
  server.host = "127.0.0.1";
  server.port = ntohs(address.sin_port);
  auto closed = real.list(server, std::nullopt);
  ::shutdown(listener, SHUT_RDWR);
  ::close(listener);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(),
            SFTPFailure::unreachable(
                "the server closed the connection before the sign-in finished. After failed "
                "attempts some servers refuse new connections for a few seconds: wait and try "
                "again."))
      << closed.error().message();

  // The program sftp starts is missing on this machine: nothing is "not found on the server".
  local->programs.set(
      "/usr/bin/sftp",
      local->dir
          .script("bin/sftp-broken", "exec /usr/bin/sftp -D /nonexistent/sftp-server \"$@\"\n")
          .string());
  auto missing = local->client().list(LocalSFTP::server(), local->root.string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            SFTPFailure::other("This Mac could not start a program that sftp needs: exec: "
                               "/nonexistent/sftp-server: No such file or directory"));
}

TEST_F(LocalSFTPTest, UnreadableFolderIsAFailureNotAnEmptyFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the server as another user";
  if (::access("/usr/bin/setpriv", X_OK) != 0)
    BENCHLOFT_MISSING_PROGRAM() << "setpriv is not installed";
  TempDir& dir = local->dir;
  // The server runs as "nobody", for whom a 0700 folder of root's cannot be read.
  const auto server =
      dir.script("bin/nobody-server", "exec setpriv --reuid=65534 --regid=65534 --clear-groups '" +
                                          *testing::sftpServerProgram() + "'\n");
  local->programs.set(
      "/usr/bin/sftp",
      dir.script("bin/sftp2", "exec /usr/bin/sftp -D '" + server.string() + "' \"$@\"\n").string());
  const auto locked = dir.mkdir("server/locked");
  dir.write("server/locked/secret.txt", "x");
  ::chmod(locked.c_str(), 0700);
  // Walks from the parent up to "/" (the only path that is its own parent), adding read and search
  // for others, so that only the locked folder itself is unreadable.
  for (fs::path p = locked.parent_path(); p != p.parent_path(); p = p.parent_path())
    ::chmod(p.c_str(), modeOf(p) | 0005);
  auto client = local->client();
  auto listing = client.list(LocalSFTP::server(), locked.string());
  ASSERT_FALSE(listing);
  // The server's permission error maps to the denied kind with this message.
  EXPECT_EQ(listing.error(), SFTPFailure::denied("the folder cannot be read."));

  // Deleting the folder is refused: its content cannot be seen.
  RemoteEntry entry{"locked", RemoteEntry::Kind::directory, 4096, "drwx------", "Mar 4 09:15", {}};
  // Planning a delete must read the folder's content, so the unreadable folder makes the plan
  // fail, with the denial message under the "The server did not allow it: " prefix.
  auto plan = client.planDelete(LocalSFTP::server(), {entry}, local->root.string());
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().message, "The server did not allow it: the folder cannot be read.");
}

}  // namespace
}  // namespace benchloft
