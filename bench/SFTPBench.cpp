// Listing a remote folder of 10,000 entries over a loopback sshd: the client's list() (batch
// file, name checks, parsing and sorting) against the bare "sftp -b" run of the same "ls -l"
// with the same options. Goal: at most 1.3 times the bare run. Both go through the process
// runner; the figures are medians of several runs.

#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "Core/CommandRunner.h"
#include "Remote/SFTPClient.h"

// Handed to posix_spawn below, so sshd starts with this process's environment rather than the
// runner's minimal one.
extern char** environ;

namespace {

using namespace benchloft;
namespace fs = std::filesystem;

constexpr int kEntries = 10'000;
// An odd number of rounds lets median() return the true middle: with 9 times it picks the fifth
// smallest, at index 4.
constexpr int kRounds = 9;

// The address is value-initialised, so sin_port is 0 and bind lets the kernel choose a loopback
// port; getsockname reads that port back before the socket is closed, leaving the port unused for
// sshd to take.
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

// Succeeds only once something listens on the port, which makes it the readiness test for sshd in
// the polling loop below.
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

// Takes the vector by value so the caller's order is kept; for an even size it returns the upper
// middle, and the vector must not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  // A machine without sshd skips the whole benchmark with exit status 0, so it does not count as a
  // failure.
  if (::access("/usr/sbin/sshd", X_OK) != 0) {
    std::printf("SFTPBench: skipped (sshd is not installed)\n");
    return 0;
  }
  if (::geteuid() == 0) fs::create_directories("/run/sshd");
  // mkdtemp rewrites the XXXXXX in place, which is why the pattern is a writable array and not a
  // string literal.
  char pattern[] = "/tmp/benchloft-sftpbench.XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  ProcessRunner runner(ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
  // Both keys are ed25519 with an empty passphrase: host_key for sshd and id_bench for the client;
  // the results are ignored.
  for (const char* key : {"host_key", "id_bench"})
    (void)runner.run(Command{"/usr/bin/ssh-keygen",
                             {"-q", "-t", "ed25519", "-N", "", "-f", (dir / key).string()}});
  // The client's public key becomes the only key sshd accepts.
  fs::copy_file(dir / "id_bench.pub", dir / "authorized_keys");
  const int port = freePort();
  std::ofstream(dir / "sshd_config")
      << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << (dir / "host_key").string()
      << "\nPidFile " << (dir / "sshd.pid").string() << "\nAuthorizedKeysFile "
      << (dir / "authorized_keys").string()
      << "\nStrictModes no\nUsePAM no\nSubsystem sftp internal-sftp\nLogLevel ERROR\n";
  // -D keeps sshd in the foreground, so the spawned pid is the daemon itself and the kill and
  // waitpid at the end reach it.
  std::vector<std::string> args = {"/usr/sbin/sshd", "-D", "-f", (dir / "sshd_config").string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ::posix_spawn(&pid, "/usr/sbin/sshd", nullptr, nullptr, argv.data(), environ);
  // Polls every 20 ms for up to 10 s; if sshd never listens, the loop just ends and the host-key
  // scan below fails, which reports the run as skipped.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!accepts(port) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

  const fs::path folder = dir / "big";
  fs::create_directories(folder);
  for (int i = 0; i < kEntries; ++i)
    std::ofstream(folder / ("file-" + std::to_string(i) + ".txt")) << i;

  const fs::path home = dir / "home";
  fs::create_directories(home);
  // The client gets its own home under the temporary folder, and prepare() runs before any command
  // is built.
  SFTPClient client(std::make_shared<ProcessRunner>(runner.baseEnvironment()), home.string());
  client.agentSocket.reset();
  client.prepare();
  SFTPServer server;
  server.name = "Bench";
  server.host = "127.0.0.1";
  server.port = port;
  const passwd* me = ::getpwuid(::geteuid());
  server.user = me ? me->pw_name : "root";
  server.auth = SFTPServer::Auth::key;
  server.keyPath = (dir / "id_bench").string();
  // The host key has to be scanned and trusted before list() or the bare command can connect.
  auto offer = client.scanHostKey(server);
  if (!offer || !client.trust(*offer)) {
    std::printf("SFTPBench: skipped (the host key could not be read)\n");
  } else {
    // The bare run: the same options, one batch of "cd" and "ls -l".
    const std::string batch = (dir / "bare.sftp").string();
    std::ofstream(batch) << "cd " << folder.string() << "\nls -l\n";
    Command bare = client.command(server, batch, 120, SFTPClient::kOutputCap);
    std::vector<double> bareTimes;
    std::vector<double> clientTimes;
    size_t listed = 0;
    // Each round times the bare run and then list() back to back, so both see much the same
    // machine load.
    for (int round = 0; round < kRounds; ++round) {
      auto start = std::chrono::steady_clock::now();
      auto result = runner.run(bare);
      bareTimes.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      // A failed run is reported, but its time still goes into the median.
      if (!result.succeeded())
        std::printf("bare run failed: %s\n", result.failureSummary().c_str());
      start = std::chrono::steady_clock::now();
      auto listing = client.list(server, folder.string());
      clientTimes.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      if (!listing)
        std::printf("list failed: %s\n", listing.error().message().c_str());
      else
        listed = listing->entries.size();
    }
    // For example, a bare median of 0.200 s and a client median of 0.250 s give a ratio of 1.25,
    // within the 1.30 goal.
    const double b = median(bareTimes);
    const double c = median(clientTimes);
    std::printf(
        "SFTPBench: %zu entries listed; bare sftp -b ls -l %.1f ms, SFTPClient::list %.1f ms, "
        "ratio %.2f (goal at most 1.30)\n",
        listed, b * 1000, c * 1000, c / b);
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  // The error_code overload keeps a failed cleanup from throwing at exit.
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
