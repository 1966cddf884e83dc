// Network tools against loopback servers of their own:
//
// 1. TLS inspection of an openssl s_server on 127.0.0.1 against `openssl s_client` doing the
//    same handshake (goal: at most 1.5x its time).
// 2. A DNS query through DNSService against the bare dig run with the same arguments, both
//    asking a responder on 127.0.0.1 (goal: at most 1.5x).
//
// Prints the figures and exits non-zero when a goal is missed.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "BareRun.h"
#include "QuickTools/NetworkTools.h"
#include "support/ChildProcess.h"
#include "support/LoopbackDnsServer.h"
#include "support/TestCertificates.h"

namespace {

using namespace benchloft;

// Each timed sample is one batch of 40 runs; report divides a batch's seconds by kRuns to give the
// per-run figure.
constexpr int kRuns = 40;
constexpr int kRounds = 3;

// Both figures are whole-batch seconds, so the ratio is the same per run or per batch. For
// example, 0.30 s against 0.24 s prints 7.50 ms and 6.00 ms, ratio 1.25, and passes a 1.5 goal.
bool report(const char* what, double ours, double bare, double goal) {
  const double ratio = ours / bare;
  std::printf("%s: %.2f ms per run, bare %.2f ms, ratio %.2f (goal <= %.1f)\n", what,
              ours * 1000 / kRuns, bare * 1000 / kRuns, ratio, goal);
  return ratio <= goal;
}

}  // namespace

int main() {
  bool ok = true;

  // --- TLS ---
  char folder[] = "/tmp/benchloft-network-bench-XXXXXX";
  // mkdtemp fills in the XXXXXX of `folder` in place. Exit code 2 marks a setup failure, apart
  // from 1 for a missed goal.
  if (mkdtemp(folder) == nullptr) return 2;
  const std::string dir = folder;
  // The leaf is signed by this root and names both localhost and 127.0.0.1. That lets the
  // inspector and s_client, each given ca.pem, accept the server by its IP address.
  const auto root = testing::TestCertificate::make(
      {.commonName = "Bench Root", .validUntil = std::chrono::hours(24 * 30), .isAuthority = true});
  const auto leaf = testing::TestCertificate::make(
      {.commonName = "localhost", .dnsNames = {"localhost"}, .ipAddresses = {"127.0.0.1"}}, &root);
  testing::TestCertificate::write(dir + "/ca.pem", {root.certificatePem});
  testing::TestCertificate::write(dir + "/leaf.pem", {leaf.certificatePem});
  testing::TestCertificate::write(dir + "/leaf.key", {leaf.keyPem});
  {
    // Accepting on port 0 lets the system choose a free port. s_server reports that port in its
    // ACCEPT line, which is parsed below.
    testing::ChildProcess server({"/usr/bin/openssl", "s_server", "-www", "-accept", "127.0.0.1:0",
                                  "-cert", dir + "/leaf.pem", "-key", dir + "/leaf.key"});
    auto output = server.waitForOutput("ACCEPT 127.0.0.1:");
    std::smatch match;
    if (!output ||
        !std::regex_search(*output, match, std::regex("ACCEPT 127\\.0\\.0\\.1:(\\d+)"))) {
      std::printf("openssl s_server did not start\n");
      return 2;
    }
    const std::string port = match[1].str();
    NetworkTLSInspector inspector(8, dir + "/ca.pem");
    // A lambda returns false on the first failed or untrusted run. A negative result is then
    // treated as failure below.
    const double ours = bench::best(kRounds, [&] {
      for (int i = 0; i < kRuns; ++i) {
        auto result = inspector.inspect("127.0.0.1", std::stoi(port));
        if (!result || !result->trusted) return false;
      }
      return true;
    });
    const double bare = bench::best(kRounds, [&] {
      for (int i = 0; i < kRuns; ++i) {
        // This is the same connection with the same CA file and IP check. A failed run ends the
        // batch as a failure, as on our side.
        if (!bench::bareRun({"/usr/bin/openssl", "s_client", "-connect", "127.0.0.1:" + port,
                             "-CAfile", dir + "/ca.pem", "-verify_ip", "127.0.0.1"})) {
          return false;
        }
      }
      return true;
    });
    if (ours < 0 || bare < 0) {
      std::printf("TLS inspection failed\n");
      ok = false;
    } else {
      // `report` comes before `&& ok`, so its line is printed even when an earlier check has
      // already failed.
      ok = report("TLS inspection vs openssl s_client", ours, bare, 1.5) && ok;
    }
  }
  // These run after the block above has closed, so the server object is gone before its
  // certificate and key are removed.
  std::remove((dir + "/ca.pem").c_str());
  std::remove((dir + "/leaf.pem").c_str());
  std::remove((dir + "/leaf.key").c_str());
  rmdir(folder);

  // --- DNS ---
  testing::LoopbackDnsServer responder;
  responder.add({"bench.test", "A", 60, "192.0.2.1"});
  auto runner = std::make_shared<ProcessRunner>(
      ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
  // dig is pointed at the loopback responder's port, so no query leaves the machine.
  const DNSService service(runner, "/usr/bin/dig", "127.0.0.1", responder.port());
  // The bare side replays this exact command, so both sides run dig with the same arguments.
  const Command command = service.command("bench.test", "A");
  const double ours = bench::best(kRounds, [&] {
    for (int i = 0; i < kRuns; ++i) {
      // Only a `records` outcome counts: any other kind means the A record added above did not
      // come back.
      if (service.query("bench.test", "A").kind != DNSOutcome::Kind::records) return false;
    }
    return true;
  });
  std::vector<std::string> argv = {command.executable};
  argv.insert(argv.end(), command.arguments.begin(), command.arguments.end());
  const double bare = bench::best(kRounds, [&] {
    for (int i = 0; i < kRuns; ++i) {
      if (!bench::bareRun(argv)) return false;
    }
    return true;
  });
  if (ours < 0 || bare < 0) {
    std::printf("DNS query failed\n");
    ok = false;
  } else {
    ok = report("DNS query vs bare dig", ours, bare, 1.5) && ok;
  }
  return ok ? 0 : 1;
}
