#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "QuickTools/NetworkTools.h"
#include "support/Fakes.h"
#include "support/MissingProgram.h"

namespace benchloft {
namespace {

using testing::FakeRunner;
using Kind = PingOutcome::Kind;

CommandResult exited(int status, std::string out, std::string err = {}) {
  return CommandResult{CommandResult::Exited{status}, std::move(out), std::move(err), false};
}

const std::string kMacOutput =
    "PING example.test (192.0.2.1): 56 data bytes\n"
    "64 bytes from 192.0.2.1: icmp_seq=0 ttl=56 time=12.1 ms\n\n"
    "--- example.test ping statistics ---\n"
    "4 packets transmitted, 4 packets received, 0.0% packet loss\n"
    "round-trip min/avg/max/stddev = 11.000/12.345/14.000/1.000 ms\n";

const std::string kLinuxOutput =
    "PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.\n"
    "64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.055 ms\n\n"
    "--- 127.0.0.1 ping statistics ---\n"
    "4 packets transmitted, 3 received, 25% packet loss, time 3003ms\n"
    "rtt min/avg/max/mdev = 0.055/0.060/0.066/0.005 ms\n";

TEST(PingParseTest, ReadsMacAndLinuxSummaries) {
  auto mac = PingService::parse(exited(0, kMacOutput), "example.test", 4);
  ASSERT_EQ(mac.kind, Kind::finished);
  EXPECT_EQ(mac.summary.sent, 4);
  EXPECT_EQ(mac.summary.received, 4);
  EXPECT_EQ(mac.summary.lossPercent, 0);
  EXPECT_EQ(mac.summary.minimum, 11.0);
  EXPECT_EQ(mac.summary.average, 12.345);
  EXPECT_EQ(mac.summary.maximum, 14.0);
  EXPECT_EQ(mac.summary.lines.size(), 5u);  // the empty line is dropped
  EXPECT_EQ(mac.explanation(), "4 of 4 replies, average 12.3 ms");

  auto linux = PingService::parse(exited(1, kLinuxOutput), "127.0.0.1", 4);
  ASSERT_EQ(linux.kind, Kind::finished);
  EXPECT_EQ(linux.summary.received, 3);
  EXPECT_EQ(linux.summary.lossPercent, 25);
  EXPECT_EQ(linux.summary.average, 0.060);
  EXPECT_EQ(linux.explanation(), "3 of 4 replies, average 0.1 ms (25% loss)");

  auto half = PingService::parse(exited(2, "2 packets transmitted, 1 packets received\n"), "h", 2);
  EXPECT_EQ(half.summary.lossPercent, 50);
  EXPECT_FALSE(half.summary.average);
  EXPECT_EQ(half.explanation(), "1 of 2 replies (50% loss)");
}

TEST(PingParseTest, ReadsEveryOtherEnding) {
  struct Case {
    CommandResult result;
    Kind kind;
    std::string explanation;
  };
  const std::string noReply =
      "No reply to 4 packet(s). The host may be down, or it blocks ICMP: many servers do while "
      "still serving HTTPS. Try the TLS tool.";
  const std::string unknown =
      "The name could not be resolved to an address. Check it with the DNS tool.";
  const Case cases[] = {
      {exited(2, "4 packets transmitted, 0 packets received, 100.0% packet loss\n"),
       Kind::unreachable, noReply},
      {exited(1, "4 packets transmitted, 0 received, 100% packet loss, time 3060ms\n"),
       Kind::unreachable, noReply},
      {CommandResult{CommandResult::TimedOut{}, "PING x\n", "", false}, Kind::unreachable,
       noReply},
      {exited(68, "", "ping: cannot resolve nope.test: Unknown host\n"), Kind::unknownHost,
       unknown},
      {exited(2, "", "ping: nope.test: Name or service not known\n"), Kind::unknownHost, unknown},
      {exited(2, "", "ping: nope.test: Temporary failure in name resolution\n"),
       Kind::unknownHost, unknown},
      {exited(68, "", ""), Kind::failed, "ping could not run: Exited with code 68"},
      // Linux exit 2 without a summary is an error, not silence from the host.
      {exited(2, "", "ping: socket: Operation not permitted\n"), Kind::failed,
       "ping could not run: Exited with code 2: ping: socket: Operation not permitted"},
      {CommandResult::launchFailed("No such file or directory"), Kind::failed,
       "ping could not run: No such file or directory"},
      {CommandResult{CommandResult::Cancelled{}, "", "", false}, Kind::cancelled, "Stopped."},
  };
  for (const auto& c : cases) {
    auto outcome = PingService::parse(c.result, "nope.test", 4);
    EXPECT_EQ(outcome.kind, c.kind) << c.result.stderrText;
    EXPECT_EQ(outcome.explanation(), c.explanation);
  }
}

TEST(PingServiceTest, BuildsTheCommandForEachSystem) {
  auto runner = std::make_shared<FakeRunner>();
  runner->fallback = exited(0, kMacOutput);
  const PingService mac(runner, ProgramPaths::macOS());
  EXPECT_EQ(mac.ping("Example.com", 4).explanation(), "ping could not run: Invalid host.");
  EXPECT_EQ(mac.ping("example.com.", 4).kind, Kind::failed);
  EXPECT_TRUE(runner->commands().empty());

  (void)mac.ping("example.com", 0);
  (void)mac.ping("example.com", 9);
  (void)mac.ping("::1", 3);
  ProgramPaths linuxPaths = ProgramPaths::forThisSystem();
  const PingService linux(runner, linuxPaths);
  (void)linux.ping("127.0.0.1", 4);
  const auto commands = runner->commands();
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[0].display(), "/sbin/ping -c 1 -t 10 example.com");
  EXPECT_EQ(commands[0].timeout, 12);
  EXPECT_EQ(commands[1].display(), "/sbin/ping -c 5 -t 10 example.com");
  EXPECT_EQ(commands[2].display(), "/sbin/ping6 -c 3 ::1");
  EXPECT_EQ(commands[2].timeout, 10);
  EXPECT_EQ(commands[0].maxOutputBytes, 256000);
  if (linuxPaths.isLinux()) {
    EXPECT_EQ(commands[3].display(), "/usr/bin/ping -c 4 -w 10 127.0.0.1");
  }
}

// The real ping to this machine, with the output streamed while it runs.
TEST(RealPingTest, PingsLoopbackAndStreamsTheLines) {
  auto runner = std::make_shared<ProcessRunner>(
      ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
  const PingService service(runner);
  const Command probe = service.command("127.0.0.1", 1);
  const CommandResult check = runner->run(probe);
  if (!check.succeeded()) {
    BENCHLOFT_MISSING_PROGRAM() << "ping cannot send here (no raw or datagram ICMP socket): "
                                << check.failureSummary();
  }
  std::mutex mutex;
  std::string streamed;
  auto outcome = service.ping("127.0.0.1", 2, [&](std::string_view piece) {
    std::lock_guard guard(mutex);
    streamed += piece;
  });
  ASSERT_EQ(outcome.kind, Kind::finished) << outcome.explanation();
  EXPECT_EQ(outcome.summary.sent, 2);
  EXPECT_EQ(outcome.summary.received, 2);
  EXPECT_TRUE(outcome.summary.average.has_value());
  EXPECT_NE(streamed.find("64 bytes from 127.0.0.1"), std::string::npos);
  EXPECT_NE(streamed.find("packets transmitted"), std::string::npos);

  auto six = service.ping("::1", 1);
  if (six.kind != Kind::failed) EXPECT_EQ(six.kind, Kind::finished) << six.explanation();
}

TEST(RealPingTest, CancellingStopsTheRun) {
  auto runner = std::make_shared<ProcessRunner>(
      ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
  const PingService service(runner);
  std::stop_source stop;
  std::atomic<bool> sawReply{false};
  auto outcome = service.ping(
      "127.0.0.1", 5,
      [&](std::string_view piece) {
        if (piece.find("bytes from") != std::string_view::npos && !sawReply.exchange(true)) {
          stop.request_stop();
        }
      },
      stop.get_token());
  if (!sawReply) BENCHLOFT_MISSING_PROGRAM() << "ping cannot send here: " << outcome.explanation();
  EXPECT_EQ(outcome.kind, Kind::cancelled);
  EXPECT_EQ(outcome.explanation(), "Stopped.");
}

}  // namespace
}  // namespace benchloft
