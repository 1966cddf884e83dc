#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "QuickTools/NetworkTools.h"
#include "support/Fakes.h"
#include "support/LoopbackDnsServer.h"
#include "support/MissingProgram.h"

namespace benchloft {
namespace {

using testing::FakeRunner;
using Kind = DNSOutcome::Kind;

CommandResult exited(int status, std::string out, std::string err = {}) {
  return CommandResult{CommandResult::Exited{status}, std::move(out), std::move(err), false};
}

const std::string kHeader =
    ";; Got answer:\n;; ->>HEADER<<- opcode: QUERY, status: NOERROR, id: 4242\n"
    ";; flags: qr rd ra; QUERY: 1, ANSWER: 3, AUTHORITY: 0, ADDITIONAL: 1\n\n";

TEST(DNSParseTest, ReadsStatusAndAnswers) {
  // An alias: CNAME first, then both A records; the count includes the CNAME.
  auto alias =
      DNSService::parse(exited(0, kHeader + "www.example.test.\t300\tIN\tCNAME\texample.test.\n"
                                            "example.test.\t\t60\tIN\tA\t192.0.2.1\n"
                                            "example.test.\t\t60\tIN\tA\t192.0.2.2\n"),
                        "A");
  ASSERT_EQ(alias.kind, Kind::records);
  ASSERT_EQ(alias.records.size(), 3u);
  EXPECT_EQ(alias.records[0], (DNSRecord{"www.example.test.", 300, "CNAME", "example.test."}));
  EXPECT_EQ(alias.records[2].value, "192.0.2.2");
  EXPECT_EQ(alias.explanation("www.example.test", "A"), "3 A records");

  // Asking for CNAME puts nothing extra in front.
  auto cname = DNSService::parse(
      exited(0, kHeader + "www.example.test. 300 IN CNAME example.test.\n"), "CNAME");
  ASSERT_EQ(cname.records.size(), 1u);
  EXPECT_EQ(cname.explanation("www.example.test", "CNAME"), "1 CNAME record");

  // Only CNAME lines for an A question: those lines.
  auto onlyAlias =
      DNSService::parse(exited(0, kHeader + "www.example.test. 300 IN CNAME gone.test.\n"), "A");
  ASSERT_EQ(onlyAlias.kind, Kind::records);
  EXPECT_EQ(onlyAlias.records[0].type, "CNAME");

  // TXT keeps quotes and inner spaces, even words that look like dig's status lines.
  auto txt = DNSService::parse(
      exited(0, kHeader + "example.test. 60 IN TXT \"v=spf1  -all\" \"request timed out\"\n"
                          "example.test. 60 IN TXT \"status: NXDOMAIN\"\n"),
      "TXT");
  ASSERT_EQ(txt.kind, Kind::records);
  EXPECT_EQ(txt.records[0].value, "\"v=spf1  -all\" \"request timed out\"");
  EXPECT_EQ(txt.records[1].value, "\"status: NXDOMAIN\"");

  // Bad TTL, another class and a short line are skipped.
  auto skipped = DNSService::parse(exited(0, kHeader + "a.test. x IN A 1.2.3.4\n"
                                                       "a.test. 60 CH A 1.2.3.4\n"
                                                       "a.test. 60 IN A\n"),
                                   "A");
  EXPECT_EQ(skipped.kind, Kind::noRecords);
  EXPECT_EQ(skipped.explanation("a.test", "A"),
            "a.test exists but has no A record. Try another record type.");
}

TEST(DNSParseTest, ReadsEveryFailure) {
  struct Case {
    CommandResult result;
    Kind kind;
    std::string text;
  };
  const Case cases[] = {
      {CommandResult::launchFailed("No such file or directory"), Kind::networkFailure,
       "dig is not available (No such file or directory)."},
      {CommandResult{CommandResult::TimedOut{}, "", "", false}, Kind::timeout, ""},
      // BIND 9.18 on Linux, and the older single line.
      {exited(9,
              ";; communications error to 127.0.0.1#53: timed out\n"
              ";; no servers could be reached\n"),
       Kind::timeout, ""},
      {exited(9, ";; connection timed out; no servers could be reached\n"), Kind::timeout, ""},
      // Every server refused: no time-out, and waiting would not help.
      {exited(9,
              ";; communications error to 127.0.0.1#5353: connection refused\n"
              ";; no servers could be reached\n"),
       Kind::networkFailure, "communications error to 127.0.0.1#5353: connection refused"},
      // An earlier server timed out, the next one answered: the answer counts.
      {exited(0,
              ";; communications error to 127.0.0.2#53: timed out\n"
              ";; ->>HEADER<<- opcode: QUERY, status: NXDOMAIN, id: 1\n"),
       Kind::nxdomain, ""},
      {exited(0, ";; ->>HEADER<<- opcode: QUERY, status: NXDOMAIN, id: 1\n"), Kind::nxdomain, ""},
      {exited(0, ";; ->>HEADER<<- opcode: QUERY, status: SERVFAIL, id: 1\n"), Kind::serverFailure,
       "SERVFAIL"},
      {exited(0, ";; ->>HEADER<<- opcode: QUERY, status: REFUSED, id: 1\n"), Kind::serverFailure,
       "REFUSED"},
      {exited(0, kHeader), Kind::noRecords, ""},
      {exited(10, "", "dig: couldn't get address for 'x': not found\n"), Kind::networkFailure,
       "dig: couldn't get address for 'x': not found"},
      {exited(1, ""), Kind::networkFailure, "Exited with code 1"},
      // A run that printed nothing never reads as a success.
      {exited(0, ""), Kind::networkFailure, "dig printed no answer and no status."},
      {CommandResult{CommandResult::Cancelled{}, "", "", false}, Kind::networkFailure, "Cancelled"},
  };
  for (const auto& c : cases) {
    auto outcome = DNSService::parse(c.result, "A");
    EXPECT_EQ(outcome.kind, c.kind) << c.result.stdoutText << c.result.stderrText;
    EXPECT_EQ(outcome.text, c.text);
  }
}

TEST(DNSParseTest, ExplainsEachOutcome) {
  EXPECT_EQ(DNSOutcome::nonexistent().explanation("nope.test", "A"),
            "nope.test does not exist in DNS (NXDOMAIN). Check the spelling; a newly registered "
            "domain can take a while to appear.");
  EXPECT_EQ(DNSOutcome::timedOut().explanation("x", "A"),
            "No DNS server answered in time. Check your connection, VPN or DNS settings and try "
            "again.");
  EXPECT_EQ(DNSOutcome::serverFailed("SERVFAIL").explanation("x", "A"),
            "The resolver answered SERVFAIL. The domain's name servers may be misconfigured or "
            "DNSSEC validation failed.");
  EXPECT_EQ(DNSOutcome::networkFailed("Invalid host or record type.").explanation("x", "A"),
            "The DNS query could not be sent: Invalid host or record type.");
}

TEST(DNSRecordTest, CodesAsJsonWithEveryKeyRequired) {
  const DNSRecord record{"example.test.", 60, "MX", "10 mail.example.test."};
  const Json json = record;
  EXPECT_EQ(json.dump(),
            R"({"name":"example.test.","ttl":60,"type":"MX","value":"10 mail.example.test."})");
  EXPECT_EQ(decodeJson<DNSRecord>(json), record);
  Json missing = json;
  missing.erase("ttl");
  EXPECT_FALSE(decodeJson<DNSRecord>(missing));
}

TEST(DNSServiceTest, RefusesWithoutRunningAnything) {
  auto runner = std::make_shared<FakeRunner>();
  const DNSService service(runner, "/usr/bin/dig");
  for (auto [host, type] : std::vector<std::pair<std::string, std::string>>{{"example.com", "a"},
                                                                            {"example.com", "SOA"},
                                                                            {"Example.com", "A"},
                                                                            {"example.com.", "A"},
                                                                            {"-x", "A"},
                                                                            {"127.1", "A"}}) {
    auto outcome = service.query(host, type);
    EXPECT_EQ(outcome, DNSOutcome::networkFailed("Invalid host or record type.")) << host;
  }
  EXPECT_TRUE(runner->commands().empty());

  runner->fallback = exited(0, kHeader);
  (void)service.query("example.com", "MX");
  ASSERT_EQ(runner->commands().size(), 1u);
  const Command command = runner->commands()[0];
  EXPECT_EQ(command.display(),
            "/usr/bin/dig +noall +answer +comments +time=3 +tries=1 -q example.com -t MX");
  EXPECT_EQ(command.timeout, 8);
  EXPECT_EQ(command.maxOutputBytes, 256000);
  EXPECT_TRUE(command.environment.empty());
}

// The real dig against a responder of our own on 127.0.0.1.
class RealDigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/dig", X_OK) != 0)
      BENCHLOFT_MISSING_PROGRAM() << "dig (dnsutils) is not installed";
    server.add({"example.test", "A", 60, "192.0.2.10"});
    server.add({"example.test", "AAAA", 60, "2001:db8::10"});
    server.add({"example.test", "MX", 300, "10 mail.example.test"});
    server.add({"example.test", "TXT", 300, "v=spf1 -all; request timed out"});
    server.add({"www.example.test", "CNAME", 300, "example.test"});
    server.failWith("broken.test", 2);
  }

  DNSOutcome ask(const std::string& host, const std::string& type) {
    const DNSService service(std::make_shared<ProcessRunner>(ProcessRunner::minimalEnvironment(
                                 ProcessRunner::processEnvironment())),
                             "/usr/bin/dig", "127.0.0.1", server.port());
    return service.query(host, type);
  }

  testing::LoopbackDnsServer server;
};

TEST_F(RealDigTest, AnswersEachRecordType) {
  auto a = ask("example.test", "A");
  ASSERT_EQ(a.kind, Kind::records) << a.text;
  EXPECT_EQ(a.records, (std::vector<DNSRecord>{{"example.test.", 60, "A", "192.0.2.10"}}));

  auto aaaa = ask("example.test", "AAAA");
  ASSERT_EQ(aaaa.kind, Kind::records);
  EXPECT_EQ(aaaa.records[0].value, "2001:db8::10");

  auto mx = ask("example.test", "MX");
  ASSERT_EQ(mx.kind, Kind::records);
  EXPECT_EQ(mx.records[0].value, "10 mail.example.test.");

  auto txt = ask("example.test", "TXT");
  ASSERT_EQ(txt.kind, Kind::records) << txt.text;
  EXPECT_EQ(txt.records[0].value, "\"v=spf1 -all; request timed out\"");

  auto alias = ask("www.example.test", "A");
  ASSERT_EQ(alias.kind, Kind::records);
  ASSERT_EQ(alias.records.size(), 2u);
  EXPECT_EQ(alias.records[0].type, "CNAME");
  EXPECT_EQ(alias.records[1].value, "192.0.2.10");

  EXPECT_EQ(ask("example.test", "NS").kind, Kind::noRecords);
  EXPECT_EQ(ask("missing.test", "A").kind, Kind::nxdomain);
  EXPECT_EQ(ask("broken.test", "A"), DNSOutcome::serverFailed("SERVFAIL"));
}

// Names that dig would read as a type or a class ask for themselves, never for the root.
TEST_F(RealDigTest, NamesThatLookLikeTypesOrClasses) {
  const std::vector<std::string> hosts = {"mx", "ns", "txt", "any", "in", "ch", "a", "hs"};
  for (size_t i = 0; i < hosts.size(); ++i)
    server.add({hosts[i], "A", 60, "192.0.2." + std::to_string(100 + i)});
  server.add({"", "NS", 60, "root.example.test"});
  for (size_t i = 0; i < hosts.size(); ++i) {
    auto outcome = ask(hosts[i], "A");
    ASSERT_EQ(outcome.kind, Kind::records) << hosts[i] << ": " << outcome.text;
    EXPECT_EQ(
        outcome.records,
        (std::vector<DNSRecord>{{hosts[i] + ".", 60, "A", "192.0.2." + std::to_string(100 + i)}}))
        << hosts[i];
  }
}

// dig's own lines when no server can be asked: refused is no time-out; an answer after an
// earlier server timed out is the answer.
TEST_F(RealDigTest, StatusAfterCommunicationErrors) {
  const uint16_t closed = server.port() == 53 ? 54 : static_cast<uint16_t>(server.port() + 1);
  const DNSService refusing(std::make_shared<ProcessRunner>(ProcessRunner::minimalEnvironment(
                                ProcessRunner::processEnvironment())),
                            "/usr/bin/dig", "127.0.0.1", closed);
  auto refused = refusing.query("example.test", "A");
  EXPECT_EQ(refused.kind, Kind::networkFailure) << refused.text;
  EXPECT_NE(refused.text.find("connection refused"), std::string::npos) << refused.text;

  // A silent server on 127.0.0.2 asked first, then the responder on 127.0.0.1, same port.
  const int silent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server.port());
  ::inet_pton(AF_INET, "127.0.0.2", &address.sin_addr);
  if (::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(silent);
    GTEST_SKIP() << "127.0.0.2 is not usable here";
  }
  const DNSService service(nullptr, "/usr/bin/dig", "127.0.0.1", server.port());
  Command command = service.command("example.test", "A");
  command.arguments.insert(command.arguments.begin(), "@127.0.0.2");
  command.arguments.erase(std::find(command.arguments.begin(), command.arguments.end(), "+time=3"));
  command.arguments.insert(command.arguments.begin(), "+time=1");
  ProcessRunner runner(ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
  const CommandResult result = runner.run(command);
  ::close(silent);
  ASSERT_NE(result.stdoutText.find("timed out"), std::string::npos) << result.stdoutText;
  auto answered = DNSService::parse(result, "A");
  ASSERT_EQ(answered.kind, Kind::records) << result.stdoutText;
  EXPECT_EQ(answered.records[0].value, "192.0.2.10");
}

TEST_F(RealDigTest, ASilentServerIsATimeout) {
  server.setSilent(true);
  EXPECT_EQ(ask("example.test", "A").kind, Kind::timeout);
  EXPECT_GE(server.questionCount(), 1u);
}

}  // namespace
}  // namespace benchloft
