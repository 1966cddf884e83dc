/*
 * Exercises QuickAnswerEngine, which turns one quick question into a card: title, headline, tone,
 * detail lines, optional copy text, note and follow-up action. The pure formatters (JSON, relative
 * time, days left, DNS outcome phrases) are called statically. The port, tool, certificate and
 * public-IP answers read their data from services a test assigns to engine members (ports, tls,
 * publicIP, localAddresses), backed by fakes, before each call. HostAnswersTest and the ping test
 * instead run the real dig and ping programs through ProcessRunner, with dig asking a loopback DNS
 * responder, and skip when those programs are missing or cannot send.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "Core/Text.h"
#include "QuickTools/QuickAnswer.h"
#include "support/Fakes.h"
#include "support/LoopbackDnsServer.h"
#include "support/MissingProgram.h"

namespace benchloft {
namespace {

using Tone = QuickAnswer::Tone;
using testing::FakeHttp;
using testing::FakeRunner;
using namespace std::chrono_literals;

// A fixed instant, so relative phrases and day counts come out the same whatever the real clock
// says; every time-dependent call below passes it explicitly.
const TimePoint kNow = std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + 12h;

// Answers certificate questions from a table, as the real inspector would.
class FakeInspector final : public TLSInspecting {
 public:
  // Handed back unchanged by every inspect call. The default is a refusal, so a test that never
  // sets it gets a failure card rather than a stale report.
  std::expected<TLSReport, ToolFailure> result =
      std::unexpected(ToolFailure::refused("Connection refused."));
  std::expected<TLSReport, ToolFailure> inspect(const std::string& host, int port,
                                                std::stop_token) override {
    // Records each request as "host:port", which lets a test check the port the engine chose, e.g.
    // 8443 when the endpoint carries it and 443 otherwise.
    asked.push_back(host + ":" + std::to_string(port));
    return result;
  }
  std::vector<std::string> asked;
};

// Builds a report for example.org:443 that became valid 30 days before kNow; only the expiry, the
// trust flag and the name list vary. An untrusted report also gets a trustProblem, as a real
// inspector would supply one.
TLSReport report(std::optional<TimePoint> notAfter, bool trusted = true,
                 std::vector<std::string> names = {"example.org"}) {
  TLSReport r;
  r.host = "example.org";
  r.port = 443;
  r.subject = "example.org";
  r.issuer = "Test CA";
  r.notBefore = kNow - 24h * 30;
  r.notAfter = notAfter;
  r.trusted = trusted;
  if (!trusted) r.trustProblem = "self-signed";
  r.alternativeNames = std::move(names);
  return r;
}

// The fake runner returns the same result for every command. The text is field lines prefixed p,
// c, L and n, which the expectations below show become pid, command, user and address.
std::shared_ptr<PortsService> portsAnswering(CommandResult result) {
  auto runner = std::make_shared<FakeRunner>();
  runner->onAny([result](const Command&) { return result; });
  return std::make_shared<PortsService>(runner);
}

// "[1,2]" is re-indented with two spaces into 4 lines, and the formatted text is both body and
// copy text; the single value "1" checks the singular "line".
TEST(QuickAnswerJSON, ValidAndInvalidText) {
  const auto valid = QuickAnswerEngine::jsonAnswer("[1,2]");
  EXPECT_EQ(valid.title, "JSON");
  EXPECT_EQ(valid.headline, "Valid JSON · 4 lines formatted");
  EXPECT_EQ(valid.tone, Tone::ok);
  EXPECT_EQ(valid.body, valid.copyText);
  EXPECT_EQ(valid.body, "[\n  1,\n  2\n]");
  EXPECT_EQ(QuickAnswerEngine::jsonAnswer("1").headline, "Valid JSON · 1 line formatted");

  const auto invalid = QuickAnswerEngine::jsonAnswer("{\"a\": 1");
  EXPECT_EQ(invalid.headline, "Invalid JSON");
  EXPECT_EQ(invalid.tone, Tone::failure);
  // An invalid document offers nothing to copy or open; only the note, which names where parsing
  // stopped, is filled.
  EXPECT_FALSE(invalid.copyText || invalid.body || invalid.followUp);
  ASSERT_TRUE(invalid.note);
  EXPECT_NE(invalid.note->find("line 1"), std::string::npos) << *invalid.note;

  // Valid, but indenting 100,000 levels would take gigabytes.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  // 100,000 nested arrays are valid JSON but their indented form would pass the 512 MB limit, so
  // the answer is a warning with no body instead of an attempt to format.
  const auto large = QuickAnswerEngine::jsonAnswer(deep);
  EXPECT_EQ(large.headline, "Valid JSON · too large to format");
  EXPECT_EQ(large.tone, Tone::warning);
  EXPECT_EQ(large.note, "The formatted text would be larger than 512 MB; try Minify instead.");
  EXPECT_FALSE(large.copyText || large.body);
}

// Two node processes (pids 900 and 901) hold 8080 and postgres holds 5432. The first holder gives
// the headline and the copy text, the second shows up only as an "Also" line, and postgres is
// ignored because its port differs.
TEST(QuickAnswerPorts, OnePortWithItsProcessesAndAddresses) {
  QuickAnswerEngine engine;
  engine.ports = portsAnswering(
      FakeRunner::ok("p900\ncnode\nLalice\nn127.0.0.1:8080\np901\ncnode\nLalice\nn127.0.0.1:8080\n"
                     "p50\ncpostgres\nLpostgres\nn*:5432\n"));
  const auto held = engine.portAnswer(8080);
  EXPECT_EQ(held.title, "Port 8080");
  EXPECT_EQ(held.headline, "node · pid 900");
  EXPECT_EQ(held.copyText, "900");
  EXPECT_EQ(held.tone, Tone::ok);
  EXPECT_EQ(held.lines, (std::vector<QuickAnswer::Line>{
                            {"PID", "900", Tone::ok},
                            {"Address", "127.0.0.1 (this Mac only)", Tone::ok},
                            {"User", "alice", Tone::ok},
                            {"Also", "node · pid 901", Tone::ok},
                        }));
  ASSERT_TRUE(held.followUp);
  EXPECT_EQ(held.followUp->id, "port|8080");
  EXPECT_EQ(held.followUp->kind, CenterAction::Kind(CenterAction::Port{8080}));

  // A port nobody holds is a warning, not a failure, and has no follow-up since there is nothing
  // to open.
  const auto free = engine.portAnswer(3000);
  EXPECT_EQ(free.headline, "No process visible on port 3000");
  EXPECT_EQ(free.tone, Tone::warning);
  EXPECT_FALSE(free.followUp);

  // When lsof cannot even start, the answer is a failure whose note explains that ports could not
  // be listed.
  engine.ports = portsAnswering(CommandResult::launchFailed("No such file or directory"));
  const auto failed = engine.portAnswer(3000);
  EXPECT_EQ(failed.headline, "Could not check port 3000");
  EXPECT_EQ(failed.tone, Tone::failure);
  EXPECT_TRUE(failed.note && failed.note->starts_with("lsof could not list ports"));
}

// Twelve listeners, ports 3000 to 3011 with pids 100 to 111. The card shows 8 lines, the copy text
// keeps all 12 as ":port command (pid)", and the note counts the 12 − 8 = 4 left out.
TEST(QuickAnswerPorts, ListingShowsEightAndCopiesAll) {
  std::string output;
  for (int i = 0; i < 12; ++i) {
    output += "p" + std::to_string(100 + i) + "\ncsrv\nLana\nn*:" + std::to_string(3000 + i) + "\n";
  }
  QuickAnswerEngine engine;
  engine.ports = portsAnswering(FakeRunner::ok(output));
  const auto many = engine.portsAnswer();
  EXPECT_EQ(many.headline, "12 listening ports");
  EXPECT_EQ(many.lines.size(), 8u);
  EXPECT_EQ(many.lines[0], (QuickAnswer::Line{":3000", "srv · pid 100", Tone::ok}));
  EXPECT_EQ(splitAt(*many.copyText, '\n').size(), 12u);
  EXPECT_EQ(splitAt(*many.copyText, '\n')[11], ":3011 srv (111)");
  EXPECT_TRUE(many.note && many.note->starts_with("4 more in Quick Tools. "));

  engine.ports = portsAnswering(FakeRunner::ok("p1\ncsrv\nLana\nn*:80\n"));
  EXPECT_EQ(engine.portsAnswer().headline, "1 listening port");
  // An exit status of 1 with empty output is read as "nothing listening", not as a failed check.
  engine.ports = portsAnswering(FakeRunner::exit(1, ""));
  EXPECT_EQ(engine.portsAnswer().headline, "No listening port visible");
}

// Two Node.js installations: one under the home directory with a known version but no PATH
// position, and one from Homebrew at PATH index 2 with no version. With neither marked active, the
// PATH-visible one becomes the main answer, and the other becomes an "Also installed" line with
// the home prefix shortened to "~".
TEST(QuickAnswerTool, MainInstallationLinesAndNote) {
  InventorySnapshot snapshot;
  snapshot.capturedAt = kNow - 5min;
  auto make = [](std::string path, std::optional<int> index, std::optional<std::string> version) {
    Installation i;
    i.toolID = "node";
    i.toolName = "Node.js";
    i.executableName = "node";
    i.resolvedPath = path;
    i.id = "node|" + path;
    i.visiblePaths = {{path, index, false}};
    i.version = std::move(version);
    i.owner = OwnerKind::homebrew;
    return i;
  };
  snapshot.installations = {make("/Users/ana/lib/node", std::nullopt, "20.1.0"),
                            make("/opt/homebrew/bin/node", 2, std::nullopt)};
  QuickAnswerEngine engine;
  engine.home = "/Users/ana";
  const auto answer = engine.toolAnswer("node", &snapshot, kNow);
  EXPECT_EQ(answer.title, "Node.js");
  EXPECT_EQ(answer.headline, "Node.js · version unknown");
  EXPECT_FALSE(answer.copyText);
  EXPECT_EQ(answer.tone, Tone::warning);
  EXPECT_EQ(answer.lines, (std::vector<QuickAnswer::Line>{
                              {"Owner", "Homebrew", Tone::ok},
                              {"Path", "/opt/homebrew/bin/node", Tone::ok},
                              {"Also installed", "20.1.0 · Homebrew · ~/lib/node", Tone::ok},
                          }));
  EXPECT_EQ(answer.note,
            "This installation is not the first match on the observed PATH. From the scan 5 "
            "minutes ago.");
  ASSERT_TRUE(answer.followUp);
  EXPECT_EQ(answer.followUp->id, "tool|node|/opt/homebrew/bin/node");

  // Marking the first installation active for "node" makes it the main one: its version goes into
  // the headline and the copy text, the tone is ok, and only the scan age stays in the note.
  snapshot.installations[0].activeFor = {"node"};
  const auto active = engine.toolAnswer("node", &snapshot, kNow);
  EXPECT_EQ(active.headline, "Node.js 20.1.0");
  EXPECT_EQ(active.copyText, "20.1.0");
  EXPECT_EQ(active.tone, Tone::ok);
  EXPECT_EQ(active.note, "From the scan 5 minutes ago.");

  // An id absent from the snapshot keeps the typed id as title; with no snapshot at all, the title
  // comes from the catalog and the note asks for a refresh.
  EXPECT_EQ(engine.toolAnswer("no-such-tool", &snapshot, kNow).title, "no-such-tool");
  const auto missing = engine.toolAnswer("python", nullptr, kNow);
  EXPECT_EQ(missing.headline, "Not found in the last scan");
  EXPECT_EQ(missing.note, "Refresh the inventory to look again.");
  EXPECT_NE(missing.title, "python");  // the catalog's name
}

// Past and future offsets from kNow, from a few seconds (reported as "now") to hundreds of days
// (reported as "last year").
TEST(QuickAnswerTime, RelativePhrasesAndDaysLeft) {
  struct Case {
    std::chrono::seconds offset;
    std::string phrase;
  };
  const Case cases[] = {
      {-10s, "now"},          {-5min, "5 minutes ago"}, {-1min, "1 minute ago"},
      {-3h, "3 hours ago"},   {-26h, "yesterday"},      {-24h * 3, "3 days ago"},
      {24h * 2, "in 2 days"}, {-24h * 8, "last week"},  {-24h * 400, "last year"}};
  for (const auto& c : cases) {
    EXPECT_EQ(QuickAnswerEngine::relative(kNow + c.offset, kNow), c.phrase);
  }
  // Whole days rounded downward: one hour past is −1, 25 hours ahead is 1, 23 hours ahead is 0.
  EXPECT_EQ(QuickAnswerEngine::daysLeft(kNow - 1h, kNow), -1);
  EXPECT_EQ(QuickAnswerEngine::daysLeft(kNow + 24h + 1h, kNow), 1);
  EXPECT_EQ(QuickAnswerEngine::daysLeft(kNow + 23h, kNow), 0);
  // Dates centuries apart still give plain day counts, which shows the subtraction neither
  // overflows nor wraps at the edges of a time point.
  EXPECT_LT(QuickAnswerEngine::daysLeft(*parseISO8601("1700-01-01T00:00:00Z"), kNow), -119'000);
  EXPECT_GT(QuickAnswerEngine::daysLeft(*parseISO8601("2262-04-11T00:00:00Z"),
                                        *parseISO8601("1700-01-01T00:00:00Z")),
            205'000);
}

// Expiry cases against kNow. An hour past counts as "1 day ago" because days left floors to −1.
// Fewer than one whole day left reads "0 days left". An untrusted certificate with 15 days left
// drops from ok to warning. An unknown expiry gives no copy text and no Expires line.
TEST(QuickAnswerCertificate, HeadlinesTonesAndLines) {
  struct Case {
    std::optional<TimePoint> notAfter;
    bool trusted;
    std::string headline;
    Tone tone;
  };
  const Case cases[] = {
      {kNow - 24h * 2, true, "Expired 2 days ago", Tone::failure},
      {kNow - 1h, true, "Expired 1 day ago", Tone::failure},
      {kNow + 24h + 1min, true, "1 day left", Tone::warning},
      {kNow + 1h, true, "0 days left", Tone::warning},
      {kNow + 24h * 15, true, "15 days left", Tone::ok},
      {kNow + 24h * 15, false, "15 days left", Tone::warning},
      {std::nullopt, true, "Dates unknown", Tone::warning},
  };
  auto inspector = std::make_shared<FakeInspector>();
  QuickAnswerEngine engine;
  engine.tls = inspector;
  for (const auto& c : cases) {
    inspector->result = report(c.notAfter, c.trusted);
    const auto answer =
        engine.tlsAnswer(Endpoint{"example.org", std::nullopt}, "example.org", kNow);
    EXPECT_EQ(answer.headline, c.headline);
    EXPECT_EQ(answer.tone, c.tone) << c.headline;
    EXPECT_EQ(answer.title, "Certificate · example.org:443");
    EXPECT_EQ(answer.copyText.has_value(), c.notAfter.has_value());
    EXPECT_EQ(answer.lines.size(), c.notAfter ? 4u : 3u);  // Subject, Issuer, [Expires], Names
  }
  // Six alternative names are cut to the first four on the Names line; the explicit port 8443
  // reaches the inspector, and the copy text is the expiry in ISO 8601.
  inspector->result = report(kNow + 24h * 90, true, {"a", "b", "c", "d", "e", "f"});
  const auto names = engine.tlsAnswer(Endpoint{"example.org", 8443}, "example.org:8443", kNow);
  EXPECT_EQ(names.lines.back(), (QuickAnswer::Line{"Names", "a, b, c, d", Tone::ok}));
  EXPECT_EQ(inspector->asked.back(), "example.org:8443");
  EXPECT_EQ(names.copyText, formatISO8601(kNow + 24h * 90));
  ASSERT_TRUE(names.followUp);
  // The follow-up reopens the TLS quick tool with the text the user typed, not the parsed
  // endpoint.
  EXPECT_EQ(names.followUp->kind,
            CenterAction::Kind(CenterAction::QuickTool{"tls", "example.org:8443"}));

  // An inspector failure becomes a failure card whose note is the inspector's own message, with no
  // detail lines.
  inspector->result = std::unexpected(ToolFailure::refused("The server refused the connection."));
  const auto failed = engine.tlsAnswer(Endpoint{"example.org", std::nullopt}, "x", kNow);
  EXPECT_EQ(failed.headline, "Certificate not read");
  EXPECT_EQ(failed.tone, Tone::failure);
  EXPECT_EQ(failed.note, "The server refused the connection.");
  EXPECT_TRUE(failed.lines.empty());
}

// Each DNS outcome kind maps to one fixed short phrase; only the server failure carries its
// response code into the text.
TEST(QuickAnswerDNS, ShortTexts) {
  EXPECT_EQ(QuickAnswerEngine::shortText(DNSOutcome::serverFailed("SERVFAIL")),
            "Resolver answered SERVFAIL");
  EXPECT_EQ(QuickAnswerEngine::shortText(DNSOutcome::networkFailed("x")), "DNS query not sent");
  EXPECT_EQ(QuickAnswerEngine::shortText(DNSOutcome::noRecordsFound()), "No record of this type");
  EXPECT_EQ(QuickAnswerEngine::shortText(DNSOutcome::nonexistent()), "Domain not found (NXDOMAIN)");
  EXPECT_EQ(QuickAnswerEngine::shortText(DNSOutcome::timedOut()), "DNS did not answer");
}

// The real dig against a loopback responder; certificates from a table.
class HostAnswersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/dig", X_OK) != 0)
      BENCHLOFT_MISSING_PROGRAM() << "dig (dnsutils) is not installed";
    server.add({"example.test", "A", 60, "192.0.2.10"});
    server.add({"example.test", "A", 60, "192.0.2.11"});
    server.add({"mail.example.test", "MX", 300, "10 mx1.example.test"});
    server.add({"mail.example.test", "MX", 300, "20 mx2.example.test"});
    server.add({"alias.example.test", "CNAME", 300, "mail.example.test"});
    auto runner = std::make_shared<ProcessRunner>(
        ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
    engine.dns = std::make_shared<DNSService>(runner, "/usr/bin/dig", "127.0.0.1", server.port());
    engine.tls = inspector;
  }

  testing::LoopbackDnsServer server;
  std::shared_ptr<FakeInspector> inspector = std::make_shared<FakeInspector>();
  QuickAnswerEngine engine;
};

// Asking MX of the alias follows its CNAME to the mail name. This gives 3 lines (the CNAME with
// its TTL, then both MX records), the first record as headline with dig's trailing dot, and all
// records joined by newlines as copy text.
TEST_F(HostAnswersTest, RecordsOfOneType) {
  const auto mx =
      engine.dnsAnswer(Endpoint{"alias.example.test", std::nullopt}, "MX", "alias.example.test");
  EXPECT_EQ(mx.title, "MX · alias.example.test");
  EXPECT_EQ(mx.headline, "10 mx1.example.test.");
  EXPECT_EQ(mx.copyText, "10 mx1.example.test.\n20 mx2.example.test.");
  ASSERT_EQ(mx.lines.size(), 3u);
  EXPECT_EQ(mx.lines[0].label, "CNAME · TTL 300");
  EXPECT_EQ(mx.tone, Tone::ok);

  // NXDOMAIN is a warning with an explanatory note and no record lines.
  const auto missing =
      engine.dnsAnswer(Endpoint{"nowhere.test", std::nullopt}, "A", "nowhere.test");
  EXPECT_EQ(missing.headline, "Domain not found (NXDOMAIN)");
  EXPECT_EQ(missing.tone, Tone::warning);
  EXPECT_TRUE(missing.note && !missing.note->empty());
  EXPECT_TRUE(missing.lines.empty());
}

// The overview joins DNS and certificate: both A records become lines and copy text, and the
// certificate is the last of 3 lines. An expired certificate colours only its own line as failure.
TEST_F(HostAnswersTest, OverviewJoinsRecordsAndCertificate) {
  inspector->result = report(kNow - 24h, true);
  const auto expired =
      engine.overviewAnswer(Endpoint{"example.test", std::nullopt}, "example.test", kNow);
  EXPECT_EQ(expired.title, "example.test");
  EXPECT_EQ(expired.headline, "192.0.2.10");
  EXPECT_EQ(expired.copyText, "192.0.2.10\n192.0.2.11");
  ASSERT_EQ(expired.lines.size(), 3u);
  EXPECT_EQ(expired.lines.back().label, "Certificate");
  EXPECT_EQ(expired.lines.back().tone, Tone::failure);
  EXPECT_EQ(expired.tone, Tone::warning);  // DNS answered: never worse than a warning

  inspector->result = report(kNow + 24h * 60, true);
  EXPECT_EQ(engine.overviewAnswer(Endpoint{"example.test", std::nullopt}, "x", kNow).tone,
            Tone::ok);

  // Even when the name does not exist, the overview still tries the certificate, so its line is
  // the only one left.
  const auto nx = engine.overviewAnswer(Endpoint{"nowhere.test", std::nullopt}, "x", kNow);
  EXPECT_EQ(nx.headline, "Domain not found (NXDOMAIN)");
  EXPECT_EQ(nx.tone, Tone::warning);
  ASSERT_EQ(nx.lines.size(), 1u);
  EXPECT_EQ(nx.lines[0].label, "Certificate");

  // A responder that never replies makes dig time out, which is a failure rather than a warning.
  server.setSilent(true);
  const auto silent = engine.dnsAnswer(Endpoint{"example.test", std::nullopt}, "A", "x");
  EXPECT_EQ(silent.headline, "DNS did not answer");
  EXPECT_EQ(silent.tone, Tone::failure);
}

// Real ping on loopback. A bare address parses to an overview intent, and answer() sends it to
// ping; the test is skipped when ping cannot send in this environment.
TEST(QuickAnswerPing, LoopbackAndUnknownHost) {
  auto runner = std::make_shared<ProcessRunner>(
      ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
  QuickAnswerEngine engine;
  engine.ping = std::make_shared<PingService>(runner);
  const auto reply = engine.answer(*QuickIntent::parse("127.0.0.1", nullptr), nullptr,
                                   kNow);  // an address: answered by ping
  if (reply.headline == "Ping did not run" || reply.headline == "No reply") {
    BENCHLOFT_MISSING_PROGRAM() << "ping cannot send here: " << reply.note.value_or("");
  }
  EXPECT_EQ(reply.title, "Ping · 127.0.0.1");
  EXPECT_EQ(reply.tone, Tone::ok);
  EXPECT_TRUE(reply.headline.ends_with(" ms")) << reply.headline;
  ASSERT_FALSE(reply.lines.empty());
  EXPECT_EQ(reply.lines.back(), (QuickAnswer::Line{"Replies", "3 of 3", Tone::ok}));

  // A stop already requested before the call makes pingAnswer give up at once with the same
  // failure card as a ping that could not run.
  std::stop_source stop;
  stop.request_stop();
  const auto stopped =
      engine.pingAnswer(Endpoint{"127.0.0.1", std::nullopt}, "x", stop.get_token());
  EXPECT_EQ(stopped.headline, "Ping did not run");
  EXPECT_EQ(stopped.tone, Tone::failure);
}

// The public IP lookup fails, yet the local address lines stay. Only the IPv4 address is listed,
// and the follow-up still opens the IP tool.
TEST(QuickAnswerIP, FailureKeepsTheLocalLines) {
  auto http = std::make_shared<FakeHttp>();
  http->failOn(PublicIPProvider::standard().url, "offline");
  QuickAnswerEngine engine;
  engine.publicIP = std::make_shared<PublicIPService>(http);
  engine.localAddresses = [] {
    return std::vector<LocalAddress>{{"en0", "192.168.1.4", "IPv4"}, {"en0", "fe80::1", "IPv6"}};
  };
  const auto failed = engine.ipAnswer();
  EXPECT_EQ(failed.headline, "Public IP unknown");
  EXPECT_EQ(failed.tone, Tone::failure);
  EXPECT_EQ(failed.lines,
            (std::vector<QuickAnswer::Line>{{"Local · en0", "192.168.1.4", Tone::ok}}));
  ASSERT_TRUE(failed.followUp);
  EXPECT_EQ(failed.followUp->id, "open|ip");

  // Once the provider answers, its trailing newline is trimmed from both headline and copy text,
  // and the title names the provider.
  http->on(PublicIPProvider::standard().url, HTTPResponse{"203.0.113.9\n", 200});
  const auto found = engine.ipAnswer();
  EXPECT_EQ(found.headline, "203.0.113.9");
  EXPECT_EQ(found.copyText, "203.0.113.9");
  EXPECT_EQ(found.title, "Public IP · " + PublicIPProvider::standard().name);
}

// stillAskedBy accepts the same question with extra spaces, but not edited or emptied text, so a
// finished answer is dropped once the question changes.
TEST(QuickAnswerEngineTest, AnAnswerIsKeptOnlyWhileTheTextAsksTheSame) {
  const auto intent = *QuickIntent::parse("dns example.org", nullptr);
  EXPECT_TRUE(intent.stillAskedBy("dns   example.org ", nullptr));
  EXPECT_FALSE(intent.stillAskedBy("dns example.or", nullptr));
  EXPECT_FALSE(intent.stillAskedBy("", nullptr));
}

}  // namespace
}  // namespace benchloft
