/*
 * Tests TLSReport's status sentence and JSON form, and NetworkTLSInspector against bad input, a
 * closed port, a plain non-TLS listener and real openssl s_server processes. PlainServer accepts
 * one loopback connection and either sends a non-TLS banner or stays silent, which yields
 * handshake failures, timeouts and cancellation. RealTLSServerTest makes a root and an
 * intermediate CA once per suite, writes the root to ca.pem for each test, and starts servers
 * whose leaf certificates the intermediate signs. Most inspections trust ca.pem; the last test
 * leaves it out to show the system store alone does not trust the test root.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <regex>
#include <thread>

#include "Core/Text.h"
#include "QuickTools/QuickAnswer.h"
#include "QuickTools/TLSInspector.h"
#include "support/ChildProcess.h"
#include "support/Fakes.h"
#include "support/LoopbackHttpServer.h"
#include "support/MissingProgram.h"
#include "support/TestCertificates.h"

namespace benchloft {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::TempDir;
using testing::TestCertificate;
using Kind = ToolFailure::Kind;

// A time point this many seconds after the clock's epoch, so the cases can use plain integers.
TimePoint at(int64_t seconds) { return TimePoint(std::chrono::seconds(seconds)); }

// With no expiry date the status says the dates could not be read, even when trusted.
TEST(TLSReportTest, StatusAtEachStage) {
  const TimePoint now = at(1'800'000'000);
  TLSReport report;
  report.host = "example.test";
  report.port = 443;
  report.trusted = true;
  EXPECT_EQ(report.status(now), "The certificate's dates could not be read.");

  struct Case {
    std::chrono::seconds untilExpiry;
    bool trusted;
    std::optional<std::string> problem;
    std::string status;
  };
  // Days are floored. 86,399 s left is "0 days", one hour past is "1 day ago", and two days and
  // one second past is "3 days ago". An untrusted report without a problem text falls back to a
  // generic chain phrase.
  const Case cases[] = {
      {86'400s, true, {}, "Valid and trusted. Expires in 1 day."},
      {86'399s, true, {}, "Valid and trusted. Expires in 0 days."},
      {86'400s * 40 + 5s, true, {}, "Valid and trusted. Expires in 40 days."},
      {86'400s, false, "self-signed certificate",
       "Valid dates (1 days left) but not trusted: self-signed certificate."},
      {86'400s * 3,
       false,
       {},
       "Valid dates (3 days left) but not trusted: the chain could not be verified."},
      {-3600s,
       true,
       {},
       "Expired 1 day ago. Browsers will refuse this certificate until it is "
       "renewed."},
      {-86'400s * 2 - 1s,
       false,
       {},
       "Expired 3 days ago. Browsers will refuse this certificate "
       "until it is renewed."},
  };
  for (const auto& c : cases) {
    report.notAfter = now + c.untilExpiry;
    report.trusted = c.trusted;
    report.trustProblem = c.problem;
    EXPECT_EQ(report.status(now), c.status);
  }
  // Dates at the edges of what a time point holds: whole days, never an overflow.
  report.trusted = true;
  report.trustProblem.reset();
  // Expiry near the earliest and the latest instants a time point holds still gives whole day
  // counts, 119449 days past and 210918 days ahead.
  report.notAfter = parseISO8601("1700-01-01T00:00:00Z");
  EXPECT_EQ(report.status(now),
            "Expired 119449 days ago. Browsers will refuse this certificate "
            "until it is renewed.");
  report.notAfter = parseISO8601("2262-04-11T23:47:16Z");
  EXPECT_EQ(report.status(at(-9'000'000'000)), "Valid and trusted. Expires in 210918 days.");
  report.notAfter = now + 86'400s * 10;
  // A start date after now takes precedence over the expiry and produces the clock warning.
  report.notBefore = now + 60s;
  EXPECT_EQ(report.status(now),
            "Not valid yet. The server's certificate starts in the future; check the server "
            "clock.");
}

// A full report converts to JSON and back to an equal value.
TEST(TLSReportTest, JsonLeavesAbsentFieldsOut) {
  TLSReport report{"example.test",
                   443,
                   "example.test",
                   "Test CA",
                   at(1'700'000'000),
                   at(1'800'000'000),
                   {"example.test", "192.0.2.1"},
                   false,
                   "expired",
                   2};
  const Json json = report;
  EXPECT_EQ(json["notAfter"], "2027-01-15T08:00:00Z");
  EXPECT_EQ(decodeJson<TLSReport>(json), report);

  Json bare = json;
  // The optional dates and trustProblem may be missing and decode as empty, and re-encoding leaves
  // an empty trustProblem out. chainLength is required, so removing it makes decoding fail.
  bare.erase("notBefore");
  bare.erase("notAfter");
  bare.erase("trustProblem");
  auto decoded = decodeJson<TLSReport>(bare);
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(decoded->notBefore || decoded->notAfter || decoded->trustProblem);
  EXPECT_FALSE(Json(*decoded).contains("trustProblem"));
  bare.erase("chainLength");
  EXPECT_FALSE(decodeJson<TLSReport>(bare));
}

TEST(TLSInspectorTest, RefusesAHostOrPortBeforeConnecting) {
  // The constructor's number is the time limit in seconds. Uppercase, a trailing dot, a leading
  // dash and the empty string are all refused as invalid before any socket is opened, as is port
  // 0.
  NetworkTLSInspector inspector(2);
  for (auto host : {"Example.com", "example.com.", "-x", ""}) {
    auto result = inspector.inspect(host, 443);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ToolFailure::invalid("Invalid host or port.")) << host;
  }
  EXPECT_EQ(inspector.inspect("127.0.0.1", 0).error().kind, Kind::invalid);
}

TEST(TLSInspectorTest, DescribesConnectionErrors) {
  // Known errno values map to failure kinds with their own wording; any other falls back to the
  // system's error text after the endpoint.
  EXPECT_EQ(NetworkTLSInspector::describeSystemError(ENETUNREACH, "h.test", 443),
            ToolFailure::offline("No route to h.test. Check your connection."));
  EXPECT_EQ(NetworkTLSInspector::describeSystemError(ETIMEDOUT, "h.test", 443),
            ToolFailure::timeout("Connection to h.test:443 timed out."));
  EXPECT_EQ(NetworkTLSInspector::describeSystemError(EACCES, "h.test", 443).message,
            "Could not connect to h.test:443: Permission denied");

  // A loopback port with no listener, so connecting is refused straight away and the refusal
  // message names the port.
  const uint16_t closed = testing::LoopbackHttpServer::closedPort();
  auto refused = NetworkTLSInspector(5).inspect("127.0.0.1", closed);
  ASSERT_FALSE(refused);
  EXPECT_EQ(
      refused.error(),
      ToolFailure::refused("127.0.0.1 refused the connection on port " + std::to_string(closed) +
                           ". Nothing is listening there, or a firewall rejects it."));
}

// A TCP listener on 127.0.0.1 that is not TLS: it either says one line and hangs up, or accepts
// and stays silent.
class PlainServer {
 public:
  // Binding port 0 lets the system choose a free loopback port, which getsockname reads back. The
  // thread serves exactly one connection.
  explicit PlainServer(bool silent) : silent_(silent) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 4);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      if (!silent_) {
        // The pause before closing gives the client time to read the banner, so the handshake
        // fails on unexpected data rather than on an early close.
        const char line[] = "SSH-2.0-NotTLS\r\nProtocol mismatch.\r\n";
        [[maybe_unused]] auto written = ::write(client, line, sizeof line - 1);
        std::this_thread::sleep_for(100ms);
      } else {
        while (!done_) std::this_thread::sleep_for(10ms);
      }
      ::close(client);
    });
  }
  // done_ must be set before the shutdown: the shutdown wakes an accept still waiting, and the
  // flag ends the silent loop, so the join cannot hang either way.
  ~PlainServer() {
    done_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  [[nodiscard]] int port() const { return port_; }

 private:
  bool silent_;
  int fd_ = -1;
  int port_ = 0;
  // Atomic because the destructor writes it while the server thread reads it.
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A listener that answers with non-TLS text gives kind other, with the handshake error in
// parentheses and a hint that the port may not speak TLS.
TEST(TLSInspectorTest, APlainServiceIsAHandshakeFailure) {
  PlainServer server(false);
  auto result = NetworkTLSInspector(5).inspect("127.0.0.1", server.port());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Kind::other);
  const std::string prefix =
      "TLS handshake with 127.0.0.1:" + std::to_string(server.port()) + " failed (";
  EXPECT_TRUE(result.error().message.starts_with(prefix)) << result.error().message;
  EXPECT_TRUE(result.error().message.ends_with("). The port may not speak TLS."));
}

TEST(TLSInspectorTest, ASilentServerTimesOutAndCancellingEndsAtOnce) {
  PlainServer server(true);
  // A 0.3-second limit against a silent server times out; the message shows the limit in whole
  // seconds, hence "0 seconds".
  auto result = NetworkTLSInspector(0.3).inspect("127.0.0.1", server.port());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            ToolFailure::timeout("127.0.0.1:" + std::to_string(server.port()) +
                                 " did not complete a TLS handshake within 0 seconds. The port "
                                 "may be filtered or not serving TLS."));

  PlainServer second(true);
  std::stop_source stop;
  // A stop requested after 50 ms ends the inspection with "Cancelled." long before its 30-second
  // limit.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(50ms);
    stop.request_stop();
  });
  auto cancelled = NetworkTLSInspector(30).inspect("127.0.0.1", second.port(), stop.get_token());
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), ToolFailure::other("Cancelled."));
}

// Real openssl s_server processes on loopback, with certificates made for the test.
class RealTLSServerTest : public ::testing::Test {
 protected:
  // Both CAs are made once and shared by every test. The intermediate has an empty common name so
  // that reports must fall back to its organization as the issuer name.
  static void SetUpTestSuite() {
    root = new TestCertificate(TestCertificate::make({.commonName = "Benchloft Test Root",
                                                      .organization = "Benchloft Tests",
                                                      .validUntil = 24h * 365,
                                                      .isAuthority = true}));
    intermediate =
        new TestCertificate(TestCertificate::make({.commonName = "",
                                                   .organization = "Benchloft Intermediate",
                                                   .validUntil = 24h * 200,
                                                   .isAuthority = true},
                                                  root));
  }
  static void TearDownTestSuite() {
    delete root;
    delete intermediate;
  }

  // Skipped when openssl is missing. ca.pem holds only the root, so a chain verifies only when the
  // server also sends the intermediate.
  void SetUp() override {
    if (access("/usr/bin/openssl", X_OK) != 0)
      BENCHLOFT_MISSING_PROGRAM() << "openssl is not installed";
    TestCertificate::write(dir.path() / "ca.pem", {root->certificatePem});
  }

  // Starts s_server with `leaf` (and the chain certificates after it); returns its port.
  int serve(const TestCertificate& leaf, std::vector<std::string> chain = {}) {
    // The count of servers started so far keeps file names unique when one test serves several
    // certificates.
    const auto index = std::to_string(servers.size());
    const auto cert = dir.path() / ("leaf" + index + ".pem");
    const auto key = dir.path() / ("leaf" + index + ".key");
    TestCertificate::write(cert, {leaf.certificatePem});
    TestCertificate::write(key, {leaf.keyPem});
    std::vector<std::string> argv = {"/usr/bin/openssl", "s_server",    "-www",
                                     "-accept",          "127.0.0.1:0", "-cert",
                                     cert.string(),      "-key",        key.string()};
    if (!chain.empty()) {
      const auto chainFile = dir.path() / ("chain" + index + ".pem");
      TestCertificate::write(chainFile, chain);
      argv.insert(argv.end(), {"-cert_chain", chainFile.string()});
    }
    servers.push_back(std::make_unique<ChildProcess>(argv));
    auto output = servers.back()->waitForOutput("ACCEPT 127.0.0.1:");
    // 0 means the server never reported its port; callers assert the port is nonzero before
    // inspecting.
    if (!output) return 0;
    std::smatch match;
    std::regex_search(*output, match, std::regex("ACCEPT 127\\.0\\.0\\.1:(\\d+)"));
    return std::stoi(match[1].str());
  }

  std::expected<TLSReport, ToolFailure> inspect(const std::string& host, int port) {
    // An 8-second limit, trusting only the test root in ca.pem.
    return NetworkTLSInspector(8, (dir.path() / "ca.pem").string()).inspect(host, port);
  }

  TestCertificate leafFor(std::vector<std::string> dns, std::vector<std::string> ips,
                          std::chrono::seconds from = -1h, std::chrono::seconds until = 24h * 30) {
    return TestCertificate::make({.commonName = "localhost",
                                  .dnsNames = std::move(dns),
                                  .ipAddresses = std::move(ips),
                                  .emails = {"ops@example.test"},
                                  .uris = {"https://example.test/"},
                                  .validFrom = from,
                                  .validUntil = until},
                                 intermediate);
  }

  static inline TestCertificate* root = nullptr;
  static inline TestCertificate* intermediate = nullptr;
  TempDir dir;
  // Each ChildProcess keeps its s_server running until the fixture is destroyed, and output()
  // helps explain failures.
  std::vector<std::unique_ptr<ChildProcess>> servers;
};

// Served with the intermediate, the leaf verifies by address and by name. The chain length is 2
// (leaf plus intermediate), and about 30 days minus the elapsed time gives "29 days".
TEST_F(RealTLSServerTest, ReportsATrustedChain) {
  const int port = serve(leafFor({"localhost"}, {"127.0.0.1"}), {intermediate->certificatePem});
  ASSERT_NE(port, 0);
  for (std::string host : {"127.0.0.1", "localhost"}) {
    auto report = inspect(host, port);
    ASSERT_TRUE(report) << report.error().message << servers.back()->output();
    EXPECT_TRUE(report->trusted) << report->trustProblem.value_or("");
    EXPECT_FALSE(report->trustProblem);
    EXPECT_EQ(report->host, host);
    EXPECT_EQ(report->port, port);
    EXPECT_EQ(report->subject, "localhost");
    // No common name in the issuer: its organization.
    EXPECT_EQ(report->issuer, "Benchloft Intermediate");
    EXPECT_EQ(report->chainLength, 2);
    // E-mail and URI names are not listed.
    EXPECT_EQ(report->alternativeNames, (std::vector<std::string>{"localhost", "127.0.0.1"}));
    ASSERT_TRUE(report->notAfter && report->notBefore);
    EXPECT_TRUE(report->status(std::chrono::system_clock::now())
                    .starts_with("Valid and trusted. Expires in 29 days"));
  }
}

TEST_F(RealTLSServerTest, ReportsEveryUntrustedCertificate) {
  struct Case {
    std::string name;
    int port;
    std::string problem;
    int chainLength;
  };
  const auto selfSigned = TestCertificate::make({.commonName = "",
                                                 .organization = "",
                                                 .dnsNames = {"localhost"},
                                                 .ipAddresses = {"127.0.0.1"}});
  // Valid until 2 days minus an hour ago, so the status floors to "Expired 2 days ago".
  const auto expired = leafFor({"localhost"}, {"127.0.0.1"}, -24h * 30, -24h * 2 + 1h);
  const auto wrongName = leafFor({"wrong.example"}, {"192.0.2.1"});
  // Served without the intermediate, so the chain cannot reach the root in ca.pem and has length
  // 1.
  const auto incomplete = leafFor({"localhost"}, {"127.0.0.1"});
  const Case cases[] = {
      {"self-signed", serve(selfSigned), "self-signed certificate", 1},
      {"expired", serve(expired, {intermediate->certificatePem}), "certificate has expired", 2},
      {"wrong name", serve(wrongName, {intermediate->certificatePem}), "IP address mismatch", 2},
      {"incomplete chain", serve(incomplete), "unable to get local issuer certificate", 1},
  };
  for (const auto& c : cases) {
    ASSERT_NE(c.port, 0) << c.name;
    auto report = inspect("127.0.0.1", c.port);
    ASSERT_TRUE(report) << c.name << ": " << report.error().message;
    EXPECT_FALSE(report->trusted) << c.name;
    EXPECT_EQ(report->trustProblem, c.problem) << c.name;
    EXPECT_EQ(report->chainLength, c.chainLength) << c.name;
  }
  // The self-signed one has no names of its own but its first DNS name; a one-certificate
  // chain without issuer names has an unknown issuer.
  auto self = inspect("127.0.0.1", cases[0].port);
  EXPECT_EQ(self->subject, "localhost");
  EXPECT_EQ(self->issuer, "Unknown issuer");
  EXPECT_EQ(inspect("127.0.0.1", cases[1].port)->status(std::chrono::system_clock::now()),
            "Expired 2 days ago. Browsers will refuse this certificate until it is renewed.");
  // By name, the wrong-name certificate fails the host check.
  auto byName = inspect("localhost", cases[2].port);
  ASSERT_TRUE(byName);
  EXPECT_EQ(byName->trustProblem, "hostname mismatch");
}

// Browsers and the system trust check match a host name against the alternative names only.
TEST_F(RealTLSServerTest, ACommonNameAloneNamesNoHost) {
  // Signed by the intermediate and served with it, so the name check is the only thing that can
  // fail here.
  const auto cnOnly = TestCertificate::make({.commonName = "localhost"}, intermediate);
  const int port = serve(cnOnly, {intermediate->certificatePem});
  ASSERT_NE(port, 0);
  auto report = inspect("localhost", port);
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->subject, "localhost");
  EXPECT_TRUE(report->alternativeNames.empty());
  EXPECT_FALSE(report->trusted);
  EXPECT_EQ(report->trustProblem, "hostname mismatch");
}

// Real servers send 99991231235959Z, the "no expiry" date: clamped to the last second a time
// point holds, never wrapped into the past.
TEST_F(RealTLSServerTest, AFarExpiryIsClampedNotWrapped) {
  // The leaf's expiry text lies beyond the last instant a time point holds. The report must clamp
  // it, still read it as valid and trusted, and round-trip it through JSON unchanged.
  auto leaf = TestCertificate::make(
      {.commonName = "localhost", .dnsNames = {"localhost"}, .notAfterText = "99991231235959Z"},
      intermediate);
  const int port = serve(leaf, {intermediate->certificatePem});
  ASSERT_NE(port, 0);
  auto report = inspect("localhost", port);
  ASSERT_TRUE(report) << report.error().message;
  ASSERT_TRUE(report->notAfter);
  EXPECT_EQ(formatISO8601(*report->notAfter), "2262-04-11T23:47:16Z");
  const auto now = std::chrono::system_clock::now();
  EXPECT_TRUE(report->trusted) << report->trustProblem.value_or("");
  EXPECT_TRUE(report->status(now).starts_with("Valid and trusted. Expires in "))
      << report->status(now);
  EXPECT_EQ(decodeJson<TLSReport>(Json(*report)), report);

  QuickAnswerEngine engine;
  engine.tls = std::make_shared<NetworkTLSInspector>(8, (dir.path() / "ca.pem").string());
  // On the card the clamped date gives an ok tone, a day count in the headline and the clamped ISO
  // text as copy text.
  const auto card = engine.tlsAnswer(Endpoint{"localhost", port}, "localhost", now);
  EXPECT_EQ(card.tone, QuickAnswer::Tone::ok);
  EXPECT_TRUE(card.headline.ends_with(" days left")) << card.headline;
  EXPECT_EQ(card.copyText, "2262-04-11T23:47:16Z");
}

// A certificate's texts are the server's: line breaks, terminal sequences and a right-to-left
// override reach the card escaped, and a long names list stays one line.
TEST_F(RealTLSServerTest, CertificateTextIsEscapedAndShortOnTheCard) {
  // 130 names of about 80 characters each, far more than a one-line Names field can hold.
  std::vector<std::string> names = {"localhost"};
  while (names.size() < 130)
    names.push_back("n" + std::to_string(names.size()) + "-" + std::string(60, 'x') +
                    ".example.test");
  // The common name mixes a line break, a terminal sequence and a right-to-left override, and each
  // must reach the card as a visible escape.
  auto leaf = TestCertificate::make(
      {.commonName = "evil\n\x1b[2Jinvoice\u202Efdp.exe", .dnsNames = names}, intermediate);
  const int port = serve(leaf, {intermediate->certificatePem});
  ASSERT_NE(port, 0);
  QuickAnswerEngine engine;
  engine.tls = std::make_shared<NetworkTLSInspector>(8, (dir.path() / "ca.pem").string());
  const auto card =
      engine.tlsAnswer(Endpoint{"localhost", port}, "localhost", std::chrono::system_clock::now());
  ASSERT_GE(card.lines.size(), 3u) << card.note.value_or("");
  EXPECT_EQ(card.lines[0].label, "Subject");
  EXPECT_EQ(card.lines[0].value, "evil\\n\\e[2Jinvoice\\u{202E}fdp.exe");
  const auto& shownNames = card.lines.back();
  EXPECT_EQ(shownNames.label, "Names");
  EXPECT_TRUE(shownNames.value.starts_with("localhost, n1-xxx")) << shownNames.value;
  // The Names line starts with the first names and stays under 300 characters despite the very
  // long list.
  EXPECT_LT(shownNames.value.size(), 300u) << shownNames.value;
  for (const auto& line : card.lines)
    EXPECT_FALSE(containsControlOrFormat(line.value)) << line.label;
  EXPECT_FALSE(containsControlOrFormat(card.headline + card.note.value_or("")));
}

// With no CA file only the system store is used, which lacks the test root. The report comes back
// untrusted, naming the missing local issuer, yet it still gives the issuer's name.
TEST_F(RealTLSServerTest, UsesTheSystemStoreWithoutACAFile) {
  const int port = serve(leafFor({"localhost"}, {"127.0.0.1"}), {intermediate->certificatePem});
  ASSERT_NE(port, 0);
  auto report = NetworkTLSInspector(8).inspect("127.0.0.1", port);
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_FALSE(report->trusted);
  EXPECT_EQ(report->trustProblem, "unable to get local issuer certificate");
  EXPECT_EQ(report->issuer, "Benchloft Intermediate");
}

}  // namespace
}  // namespace benchloft
