/*
 * Tests the domain monitor's check, in which DomainMonitorService::check takes a monitor and a
 * time, queries DNS through a DNSService and the certificate through a TLSInspecting, and returns
 * an outcome that holds an updated monitor and the alerts raised. The fixture builds both sources
 * from fakes. FakeDig scripts dig's text output per record type, and FakeTLS returns a stored
 * report. The fixture writes each outcome's monitor back, so the next check sees the baseline,
 * events (newest first), delivered alert keys and failure count left by the previous one. Other
 * tests cover scheduling, JSON round-trips, saturating time arithmetic and a run against real dig
 * and openssl s_server processes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <limits>
#include <regex>

#include "Features/DomainMonitor.h"
#include "support/ChildProcess.h"
#include "support/Fakes.h"
#include "support/LoopbackDnsServer.h"
#include "support/MissingProgram.h"
#include "support/TestCertificates.h"

namespace benchloft {
namespace {

using namespace std::chrono_literals;
using Kind = MonitorEvent::Kind;
using testing::FakeRunner;
using testing::TempDir;

// Builds a TimePoint that many whole seconds after the epoch; used for kNow and for the dated
// filler events in the bounded-history test.
TimePoint at(std::int64_t seconds) { return TimePoint{std::chrono::seconds{seconds}}; }
// Every fixture check() without an argument runs at this instant, and later checks add hours to
// it.
const TimePoint kNow = at(1'780'000'000);  // 2026-05-28T20:26:40Z

// dig as the DNS service runs it, answering from a table the test changes between checks.
struct FakeDig {
  // Per type: the answer lines' values, or one of the words below.
  std::map<std::string, std::vector<std::string>> answers;
  // Record types whose query returns a TimedOut result with no output; the service reports these
  // as a per-type timeout failure.
  std::set<std::string> timingOut;
  // Record types answered with status NXDOMAIN and no answer lines; the service then records the
  // word NXDOMAIN for that type.
  std::set<std::string> nonexistent;
  // Shared by every DNSService that service() builds, so edits to the tables between checks reach
  // the next check.
  std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();

  // The runner's handler reads the current tables at call time, so one FakeDig serves a whole
  // test.
  FakeDig() {
    runner->onAny([this](const Command& command) {
      // Takes the host from the second-to-last argument and the type from the last, so the command
      // must end with host and then type.
      const std::string host = command.arguments[command.arguments.size() - 2];
      const std::string type = command.arguments.back();
      // A timeout takes precedence over both NXDOMAIN and answers for the same type.
      if (timingOut.contains(type)) {
        return CommandResult{CommandResult::TimedOut{}, {}, {}, false};
      }
      const std::string status = nonexistent.contains(type) ? "NXDOMAIN" : "NOERROR";
      // Mimics dig's header and answer section; only the status word and the answer lines change
      // between calls.
      std::string out = ";; Got answer:\n;; ->>HEADER<<- opcode: QUERY, status: " + status +
                        ", id: 4242\n;; flags: qr aa rd; QUERY: 1, ANSWER: 1\n\n";
      if (status == "NOERROR") {
        // operator[] inserts an empty list for a type never set, so an unlisted type such as MX
        // answers NOERROR with no records.
        for (const auto& value : answers[type]) {
          out += host + ".\t\t60\tIN\t" + type + "\t" + value + "\n";
        }
      }
      return FakeRunner::ok(out);
    });
  }

  // Builds a new DNSService on the shared runner at each call; the fixture makes a fresh service
  // for every check.
  std::shared_ptr<const DNSService> service() const {
    return std::make_shared<DNSService>(runner, "/usr/bin/dig");
  }
};

// Returns the same stored answer for every inspection, whatever the host, port or stop token, and
// counts calls so a test can show that inspection was skipped.
class FakeTLS final : public TLSInspecting {
 public:
  // Starts as a failure, so a test that never sets a report sees a failed certificate check; the
  // fixture's constructor replaces it.
  std::expected<TLSReport, ToolFailure> answer = std::unexpected(ToolFailure::other("unset"));
  int calls = 0;

  std::expected<TLSReport, ToolFailure> inspect(const std::string&, int, std::stop_token) override {
    ++calls;
    return answer;
  }

  // Stores a trusted report for port 443. The expiry test expects its alert body to carry the
  // monitor's port 8443, so that text takes the port from the monitor and not from this report.
  void expiresAt(TimePoint notAfter, std::string issuer = "Benchloft CA") {
    TLSReport report;
    report.host = "shop.example.test";
    report.port = 443;
    report.issuer = std::move(issuer);
    report.notAfter = notAfter;
    report.trusted = true;
    answer = report;
  }
};

// Each test starts with a monitor made a day before kNow, one A answer, and a certificate 90 days
// out, which lies beyond the default 21-day threshold and so raises no expiry alert.
class DomainMonitorCheckTest : public ::testing::Test {
 protected:
  DomainMonitorCheckTest() {
    monitor = DomainMonitor::make("shop.example.test", std::nullopt, kNow - 24h);
    dig.answers["A"] = {"192.0.2.1"};
    tls->expiresAt(kNow + 24h * 90);
  }

  // check returns a new monitor instead of changing the one passed in, so storing it here is what
  // carries state from one check to the next.
  DomainMonitorService::Outcome check(TimePoint now = kNow) {
    auto outcome = DomainMonitorService(dig.service(), tls).check(monitor, now);
    monitor = outcome.monitor;
    return outcome;
  }

  // Kinds in stored order, newest first; for example, a check that recovers lists baseline above
  // recovered above the older checkFailed.
  std::vector<Kind> kinds() const {
    std::vector<Kind> list;
    for (const auto& event : monitor.events) list.push_back(event.kind);
    return list;
  }

  FakeDig dig;
  std::shared_ptr<FakeTLS> tls = std::make_shared<FakeTLS>();
  DomainMonitor monitor;
};

// A first good check raises no alert and only records a baseline observation holding the records
// and certificate fields.
TEST_F(DomainMonitorCheckTest, FirstSuccessfulCheckSavesTheBaseline) {
  const auto outcome = check();
  EXPECT_TRUE(outcome.alerts.empty());
  EXPECT_EQ(kinds(), std::vector<Kind>{Kind::baseline});
  EXPECT_EQ(monitor.events[0].message,
            "First observation saved as the baseline. Changes are reported from now on.");
  ASSERT_TRUE(monitor.lastObservation);
  EXPECT_EQ(monitor.lastObservation->observedAt, kNow);
  EXPECT_EQ(monitor.lastObservation->records,
            (std::map<std::string, std::vector<std::string>>{{"A", {"192.0.2.1"}}}));
  EXPECT_EQ(monitor.lastObservation->certificateIssuer, "Benchloft CA");
  EXPECT_EQ(monitor.lastObservation->certificateTrusted, true);
  EXPECT_EQ(monitor.consecutiveFailures, 0);
  EXPECT_EQ(monitor.lastCheckAt, kNow);
  EXPECT_FALSE(monitor.lastFailure);
  // A second check with nothing changed records nothing.
  EXPECT_TRUE(check(kNow + 6h).alerts.empty());
  EXPECT_EQ(monitor.events.size(), 1u);
}

// A failure before any baseline leaves no observation. Repeated failures only raise the count, and
// the first success records recovered and baseline together.
TEST_F(DomainMonitorCheckTest, FailureFirstThenRecoveryThenBaseline) {
  dig.timingOut = {"A"};
  check();
  EXPECT_EQ(kinds(), std::vector<Kind>{Kind::checkFailed});
  // Each failure message is prefixed by the record type that failed.
  const std::string timeout =
      "A: No DNS server answered in time. Check your connection, VPN or DNS settings and try "
      "again.";
  EXPECT_EQ(monitor.lastFailure, timeout);
  // The event message wraps the same failure text that lastFailure holds.
  EXPECT_EQ(monitor.events[0].message, "Check failed, last known state kept: " + timeout);
  EXPECT_EQ(monitor.consecutiveFailures, 1);
  EXPECT_FALSE(monitor.lastObservation);
  check(kNow + 1h);  // failing again only counts
  EXPECT_EQ(monitor.consecutiveFailures, 2);
  EXPECT_EQ(monitor.events.size(), 1u);

  dig.timingOut.clear();
  check(kNow + 2h);
  // Within one check, baseline ends up above recovered, and both sit above the original failure.
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::baseline, Kind::recovered, Kind::checkFailed}));
  EXPECT_EQ(monitor.events[1].message, "Checks are answering again.");
  EXPECT_EQ(monitor.consecutiveFailures, 0);
  EXPECT_FALSE(monitor.lastFailure);
}

TEST_F(DomainMonitorCheckTest, DnsChangesAreReportedOncePerNewAnswer) {
  check();
  struct Step {
    std::vector<std::string> answer;
    bool nxdomain;
    std::string key, body;
  };
  const std::vector<Step> steps = {
      {{"192.0.2.2", "192.0.2.1"},
       false,
       "dns|A|192.0.2.1,192.0.2.2",
       "A for shop.example.test changed from 192.0.2.1 to 192.0.2.1, 192.0.2.2."},
      {{},
       false,
       "dns|A|",
       "A for shop.example.test changed from 192.0.2.1, 192.0.2.2 to no records."},
      {{}, true, "dns|A|NXDOMAIN", "A for shop.example.test changed from no records to NXDOMAIN."},
  };
  TimePoint now = kNow;
  for (const auto& step : steps) {
    dig.answers["A"] = step.answer;
    // Each step sets both the answer and the NXDOMAIN flag, so the last step's empty answer is
    // reported as NXDOMAIN rather than as no records.
    dig.nonexistent = step.nxdomain ? std::set<std::string>{"A"} : std::set<std::string>{};
    now += 6h;
    const auto outcome = check(now);
    ASSERT_EQ(outcome.alerts.size(), 1u) << step.key;
    EXPECT_EQ(outcome.alerts[0],
              (MonitorAlert{step.key, monitor.id, "DNS changed: shop.example.test", step.body}));
    EXPECT_EQ(monitor.events[0].kind, Kind::dnsChanged);
    EXPECT_EQ(monitor.events[0].message, step.body);
    // Every alert delivered appends its key to deliveredAlertKeys; later checks compare against
    // that list.
    EXPECT_EQ(monitor.deliveredAlertKeys.back(), step.key);
    // The same answer an hour later matches the stored observation and raises nothing.
    const auto again = check(now + 1h);
    EXPECT_TRUE(again.alerts.empty()) << step.key;
  }
  // Going back to an answer already reported raises nothing: its key was delivered.
  dig.nonexistent.clear();
  dig.answers["A"] = {"192.0.2.1", "192.0.2.2"};
  // NXDOMAIN back to two addresses is a real change, yet the key matches one already delivered, so
  // there is no alert; the observation still takes the new records.
  EXPECT_TRUE(check(now + 12h).alerts.empty());
  EXPECT_EQ(monitor.lastObservation->records["A"],
            (std::vector<std::string>{"192.0.2.1", "192.0.2.2"}));
}

// A type missing from the previous records has nothing to compare against, so its first answer is
// stored silently.
TEST_F(DomainMonitorCheckTest, ANewlyWatchedTypeRaisesNothing) {
  check();
  monitor.recordTypes = {"A", "MX"};
  dig.answers["MX"] = {"10 mail.example.test."};
  EXPECT_TRUE(check(kNow + 1h).alerts.empty());
  EXPECT_EQ(monitor.lastObservation->records["MX"],
            std::vector<std::string>{"10 mail.example.test."});
}

// Failures are joined with single spaces in recordTypes order (MX, then SRV) with TLS last; A
// answered and is left out. The fake never produces a could-not-be-sent message, so SRV's failure
// arises in the service before the runner.
TEST_F(DomainMonitorCheckTest, FailingTypesAreSummarisedInListOrder) {
  monitor.recordTypes = {"MX", "A", "SRV"};
  dig.timingOut = {"MX"};
  tls->answer =
      std::unexpected(ToolFailure::refused("Connection refused by shop.example.test:443."));
  check();
  EXPECT_EQ(monitor.lastFailure,
            "MX: No DNS server answered in time. Check your connection, VPN or DNS settings and "
            "try again. SRV: The DNS query could not be sent: Invalid host or record type. TLS: "
            "Connection refused by shop.example.test:443.");
}

// A partly failed check merges: types that answered update and may alert, while failed types and
// the certificate keep their earlier values.
TEST_F(DomainMonitorCheckTest, AFailedCheckKeepsWhatIsKnownAndTakesWhatAnswered) {
  monitor.recordTypes = {"A", "MX"};
  dig.answers["MX"] = {"10 old.example.test."};
  check();
  const MonitorObservation first = *monitor.lastObservation;

  dig.answers["A"] = {"192.0.2.9"};
  dig.timingOut = {"MX"};
  tls->answer = std::unexpected(ToolFailure::timeout("No answer."));
  const auto outcome = check(kNow + 6h);
  ASSERT_EQ(outcome.alerts.size(), 1u);  // the change seen by the type that answered
  // One check produces both dnsChanged and checkFailed, and the failure is the newest event.
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::checkFailed, Kind::dnsChanged, Kind::baseline}));
  ASSERT_TRUE(monitor.lastObservation);
  // The merged observation keeps the first observation's time even though A was updated.
  EXPECT_EQ(monitor.lastObservation->observedAt, first.observedAt);
  EXPECT_EQ(monitor.lastObservation->records["A"], std::vector<std::string>{"192.0.2.9"});
  EXPECT_EQ(monitor.lastObservation->records["MX"], first.records.at("MX"));
  EXPECT_EQ(monitor.lastObservation->certificateNotAfter, first.certificateNotAfter);
}

// Days left are whole days rounded down: 36h gives 1 day, 12h gives 0 and 60h gives 2. A negative
// time left counts as expired, and 30 days lies outside the 21-day threshold.
TEST_F(DomainMonitorCheckTest, CertificateExpiryAlerts) {
  struct Case {
    std::chrono::seconds left;
    std::optional<Kind> kind;
    std::string title;
  };
  const std::vector<Case> cases = {
      {36h, Kind::certificateExpiring, "Certificate expires in 1 day: shop.example.test"},
      {12h, Kind::certificateExpiring, "Certificate expires in 0 days: shop.example.test"},
      {60h, Kind::certificateExpiring, "Certificate expires in 2 days: shop.example.test"},
      {-12h, Kind::certificateExpired, "Certificate expired: shop.example.test"},
      {24h * 30, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    // A fresh monitor per case on port 8443 with no record types, so only the certificate is
    // checked and each case starts from no baseline.
    monitor = DomainMonitor::make("shop.example.test", 8443, kNow - 24h);
    monitor.recordTypes = {};
    const TimePoint notAfter = kNow + c.left;
    tls->expiresAt(notAfter);
    const auto outcome = check();
    EXPECT_EQ(monitor.lastObservation->certificateNotAfter, notAfter);
    if (!c.kind) {
      EXPECT_TRUE(outcome.alerts.empty());
      EXPECT_EQ(kinds(), std::vector<Kind>{Kind::baseline});
      continue;
    }
    ASSERT_EQ(outcome.alerts.size(), 1u) << c.title;
    EXPECT_EQ(outcome.alerts[0].title, c.title);
    // Certificate alert keys end with the expiry as whole seconds since the epoch, so a renewed
    // certificate gets a new key.
    const std::string seconds = std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(notAfter.time_since_epoch()).count());
    if (*c.kind == Kind::certificateExpired) {
      EXPECT_EQ(outcome.alerts[0].key, "tls|expired|" + seconds);
      EXPECT_EQ(outcome.alerts[0].body, "The certificate for shop.example.test:8443 expired on " +
                                            abbreviatedDate(notAfter) + ".");
    } else {
      EXPECT_EQ(outcome.alerts[0].key, "tls|expiring|" + seconds);
      // The 21 comes from the monitor's default expiryThresholdDays.
      EXPECT_EQ(outcome.alerts[0].body, "The certificate for shop.example.test:8443 expires on " +
                                            abbreviatedDate(notAfter) +
                                            ", within your 21-day threshold.");
    }
    // baseline is the newer event here: the expiry event is recorded first within the check.
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::baseline, *c.kind}));
    // The same expiry an hour later matches the delivered key and does not alert again.
    EXPECT_TRUE(check(kNow + 1h).alerts.empty()) << "raised once";
  }
}

// Moving the expiry by 12 hours raises nothing. Moving it 2 more days raises a renewal, and with a
// 60-day threshold the new date, about 42 days out, also raises an expiry alert.
TEST_F(DomainMonitorCheckTest, RenewalNeedsMoreThanADay) {
  const TimePoint first = kNow + 24h * 40;
  tls->expiresAt(first);
  check();
  tls->expiresAt(first + 12h);
  EXPECT_TRUE(check(kNow + 1h).alerts.empty());
  // Renewed to a date inside the threshold: the renewal, then the expiry check of the new date.
  monitor.expiryThresholdDays = 60;
  const TimePoint renewed = first + 12h + 48h;
  tls->expiresAt(renewed);
  const auto outcome = check(kNow + 2h);
  // Alerts list the renewal first; events hold expiring as newest.
  ASSERT_EQ(outcome.alerts.size(), 2u);
  EXPECT_EQ(outcome.alerts[0].title, "Certificate renewed: shop.example.test");
  EXPECT_EQ(outcome.alerts[0].body,
            "The certificate for shop.example.test was renewed and now expires " +
                abbreviatedDate(renewed) + ".");
  EXPECT_TRUE(outcome.alerts[1].key.starts_with("tls|expiring|"));
  EXPECT_EQ(monitor.events[0].kind, Kind::certificateExpiring);
  EXPECT_EQ(monitor.events[1].kind, Kind::certificateRenewed);
}

// With certificate checking off, the inspector is never called and the stored issuer and expiry
// stay as the first check saw them.
TEST_F(DomainMonitorCheckTest, CertificateCheckingOffKeepsTheOldCertificateFields) {
  check();
  monitor.checkCertificate = false;
  tls->calls = 0;
  tls->expiresAt(kNow + 24h * 300, "Other CA");
  check(kNow + 6h);
  EXPECT_EQ(tls->calls, 0);
  EXPECT_EQ(monitor.lastObservation->certificateIssuer, "Benchloft CA");
  EXPECT_EQ(monitor.lastObservation->certificateNotAfter, kNow + 24h * 90);
}

// 1 baseline plus 39 filler events makes the 40-event cap. The new change pushes out the oldest
// event and goes to the front. Delivered keys cap at 60, so "k0" drops when the new key is
// appended.
TEST_F(DomainMonitorCheckTest, HistoryAndDeliveredKeysAreBounded) {
  check();
  for (int i = 0; i < 39; ++i) {
    // Appended at the back, so these count as older than the baseline.
    monitor.events.push_back(MonitorEvent{Uuid::random(), at(i), Kind::recovered, "old"});
  }
  for (int i = 0; i < 60; ++i) monitor.deliveredAlertKeys.push_back("k" + std::to_string(i));
  ASSERT_EQ(monitor.events.size(), 40u);
  const MonitorEvent newestOld = monitor.events[0];
  dig.answers["A"] = {"192.0.2.77"};
  check(kNow + 6h);
  ASSERT_EQ(monitor.events.size(), 40u);
  EXPECT_EQ(monitor.events[0].kind, Kind::dnsChanged);
  EXPECT_EQ(monitor.events[1], newestOld);
  ASSERT_EQ(monitor.deliveredAlertKeys.size(), 60u);
  EXPECT_EQ(monitor.deliveredAlertKeys.front(), "k1");
  EXPECT_EQ(monitor.deliveredAlertKeys.back(), "dns|A|192.0.2.77");
}

// Values a stored document can hold, at the edges of what a time point or a count can hold:
// every sum and difference saturates instead of overflowing.
TEST_F(DomainMonitorCheckTest, TimeArithmeticSaturatesAtTheEdges) {
  // latest is the last whole second a TimePoint can hold, as the comment above describes.
  const TimePoint year1700 = *parseISO8601("1700-01-01T00:00:00Z");
  const TimePoint latest = *parseISO8601("2262-04-11T23:47:16Z");

  struct DueCase {
    std::int64_t intervalHours;
    std::optional<TimePoint> lastCheckAt;
    bool due;
  };
  // max/3600+1 hours is one more than can be converted to seconds without overflow, yet it must
  // still yield not due. 2'562'048 hours, about 292 years after 1700, still ends before kNow and
  // so is due. A lastCheckAt at latest lies in the future, so the monitor is not due.
  const std::vector<DueCase> dueCases = {
      {2'562'048, kNow - 1h, false},
      {std::numeric_limits<std::int64_t>::max(), kNow - 1h, false},
      {std::numeric_limits<std::int64_t>::max() / 3600 + 1, year1700, false},
      {6, year1700, true},
      {6, latest, false},
      {2'562'048, year1700, true},
  };
  for (const auto& c : dueCases) {
    DomainMonitor due = monitor;
    due.intervalHours = c.intervalHours;
    due.lastCheckAt = c.lastCheckAt;
    // Copies keep the fixture monitor untouched between cases.
    EXPECT_EQ(due.isDue(kNow), c.due) << c.intervalHours;
  }

  // A failing check at the largest count stays there.
  monitor.consecutiveFailures = std::numeric_limits<std::int64_t>::max();
  monitor.lastFailure = "earlier";
  dig.timingOut.insert("A");
  check();
  // The failure count saturates at its maximum instead of wrapping to negative.
  EXPECT_EQ(monitor.consecutiveFailures, std::numeric_limits<std::int64_t>::max());
  dig.timingOut.clear();

  // A stored expiry at the last representable second, and certificates from 1700.
  monitor = DomainMonitor::make("shop.example.test", std::nullopt, kNow - 24h);
  monitor.recordTypes = {};
  // Comparing a stored expiry at latest with the same value must neither overflow nor report a
  // renewal.
  tls->expiresAt(latest);
  check();
  tls->expiresAt(latest);
  EXPECT_TRUE(check(kNow + 1h).alerts.empty());
  tls->expiresAt(year1700);
  // An expiry moved back to 1700 is earlier than the stored one, so only the expired alert appears
  // and no renewal.
  const auto expired = check(kNow + 2h);
  ASSERT_EQ(expired.alerts.size(), 1u);
  EXPECT_EQ(expired.alerts[0].title, "Certificate expired: shop.example.test");
}

// make fills the defaults. A monitor is due when it was never checked or when at least
// intervalHours have passed, so 6h is due and 6h-1s is not; a disabled monitor is never due.
TEST(DomainMonitorRecordsTest, DefaultsScheduleAndDisabledMonitorsStillCheckable) {
  const DomainMonitor fresh = DomainMonitor::make("example.test", std::nullopt, kNow);
  EXPECT_EQ(fresh.port, 443);
  EXPECT_EQ(fresh.recordTypes, std::vector<std::string>{"A"});
  EXPECT_TRUE(fresh.checkCertificate);
  EXPECT_EQ(fresh.intervalHours, 6);
  EXPECT_EQ(fresh.expiryThresholdDays, 21);
  EXPECT_TRUE(fresh.enabled);
  EXPECT_EQ(fresh.createdAt, kNow);
  EXPECT_EQ(DomainMonitor::make("example.test", 8443, kNow).port, 8443);

  struct Case {
    bool enabled;
    std::optional<std::chrono::seconds> sinceLastCheck;
    bool due;
  };
  const std::vector<Case> cases = {
      {true, std::nullopt, true},   {true, 6h, true},         {true, 6h - 1s, false},
      {false, std::nullopt, false}, {false, 24h * 30, false},
  };
  std::vector<DomainMonitor> all;
  for (const auto& c : cases) {
    DomainMonitor monitor = fresh;
    monitor.enabled = c.enabled;
    if (c.sinceLastCheck) monitor.lastCheckAt = kNow - *c.sinceLastCheck;
    EXPECT_EQ(monitor.isDue(kNow), c.due);
    all.push_back(monitor);
  }
  // dueMonitors keeps just the two enabled cases that are due.
  EXPECT_EQ(dueMonitors(all, kNow).size(), 2u);
}

TEST(DomainMonitorRecordsTest, JsonRoundTripAndStrictDecoding) {
  // createdAt carries 600 ms, which the text form drops.
  DomainMonitor never =
      DomainMonitor::make("example.test", std::nullopt, kNow + std::chrono::milliseconds(600));
  Json json = never;
  // Optional fields that are unset are left out of the JSON rather than written as null.
  EXPECT_FALSE(json.contains("lastObservation"));
  EXPECT_FALSE(json.contains("lastCheckAt"));
  EXPECT_FALSE(json.contains("lastFailure"));
  auto back = decodeJson<DomainMonitor>(Json::parse(encodeJson(json)));
  ASSERT_TRUE(back);
  // Truncated to whole seconds, not rounded up.
  EXPECT_EQ(back->createdAt, kNow);  // whole seconds, as the text holds them
  back->createdAt = never.createdAt;
  EXPECT_EQ(*back, never);

  DomainMonitor checked = never;
  checked.createdAt = kNow;
  // An observation holding an empty A list and an NXDOMAIN MX entry must survive the round trip
  // unchanged.
  checked.lastObservation = MonitorObservation{
      kNow, {{"A", {}}, {"MX", {"NXDOMAIN"}}}, kNow + 24h, "Benchloft CA", false};
  checked.lastCheckAt = kNow;
  checked.lastFailure = "A: failed";
  checked.consecutiveFailures = 2;
  checked.deliveredAlertKeys = {"dns|A|"};
  checked.events = {MonitorEvent{Uuid::random(), kNow, Kind::certificateRenewed, "Renewed."}};
  auto again = decodeJson<DomainMonitor>(Json::parse(encodeJson(Json(checked))));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, checked);
  EXPECT_EQ(again->lastObservation->certificateTrusted, false);

  Json noEvents = checked;
  noEvents.erase("events");
  // events is required; a document without it fails to decode.
  EXPECT_FALSE(decodeJson<DomainMonitor>(noEvents));
  Json badKind = checked;
  badKind["events"][0]["kind"] = "expired";
  // Kind names outside the enum's strings are rejected rather than mapped.
  EXPECT_FALSE(decodeJson<DomainMonitor>(badKind));
  // Explicit nulls decode as absent optionals.
  Json nulls = checked;
  nulls["lastFailure"] = nullptr;
  nulls["lastObservation"]["certificateIssuer"] = nullptr;
  auto withNulls = decodeJson<DomainMonitor>(nulls);
  ASSERT_TRUE(withNulls);
  EXPECT_FALSE(withNulls->lastFailure);
  EXPECT_FALSE(withNulls->lastObservation->certificateIssuer);

  EXPECT_EQ(monitorEventKindFromString("dnsChanged"), Kind::dnsChanged);
  // Kind parsing is case-sensitive.
  EXPECT_FALSE(monitorEventKindFromString("DNSChanged"));
  // The first comma in the date text sits six characters before its end.
  EXPECT_EQ(abbreviatedDate(kNow).find(','), abbreviatedDate(kNow).size() - 6);
}

// The real programs: dig against the loopback DNS responder, the TLS inspector against openssl
// s_server with certificates made here. Between two checks the DNS answer and the certificate
// change, and each change is reported exactly once.
TEST(DomainMonitorRealTest, SwappedAnswerAndCertificateRaiseOneEventEach) {
  // Marks the test as needing openssl when the program is absent, instead of failing it.
  if (access("/usr/bin/openssl", X_OK) != 0)
    BENCHLOFT_MISSING_PROGRAM() << "openssl is not installed";
  if (access("/usr/bin/dig", X_OK) != 0) BENCHLOFT_MISSING_PROGRAM() << "dig is not installed";
  using testing::ChildProcess;
  using testing::TestCertificate;
  // A root authority written to ca.pem; the inspector is given this file, so leaves it signs come
  // out trusted.
  TempDir dir;
  TestCertificate::Spec rootSpec;
  rootSpec.commonName = "Monitor Test Root";
  rootSpec.validUntil = 24h * 365;
  rootSpec.isAuthority = true;
  const TestCertificate root = TestCertificate::make(rootSpec);
  TestCertificate::write(dir.path() / "ca.pem", {root.certificatePem});
  std::vector<std::unique_ptr<ChildProcess>> servers;
  const auto serve = [&](std::chrono::seconds validFor) {
    TestCertificate::Spec spec;
    spec.commonName = "localhost";
    spec.dnsNames = {"localhost"};
    spec.ipAddresses = {"127.0.0.1"};
    spec.validUntil = validFor;
    const TestCertificate leaf = TestCertificate::make(spec, &root);
    const auto index = std::to_string(servers.size());
    TestCertificate::write(dir.path() / ("leaf" + index + ".pem"), {leaf.certificatePem});
    TestCertificate::write(dir.path() / ("leaf" + index + ".key"), {leaf.keyPem});
    servers.push_back(std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/openssl", "s_server", "-www", "-accept", "127.0.0.1:0",
                                 "-cert", (dir.path() / ("leaf" + index + ".pem")).string(), "-key",
                                 (dir.path() / ("leaf" + index + ".key")).string()}));
    // The port is known only after the server prints it, because the server was asked to bind port
    // 0.
    auto output = servers.back()->waitForOutput("ACCEPT 127.0.0.1:");
    std::smatch match;
    if (!output ||
        !std::regex_search(*output, match, std::regex("ACCEPT 127\\.0\\.0\\.1:(\\d+)"))) {
      return 0;
    }
    return std::stoi(match[1].str());
  };

  testing::LoopbackDnsServer dns;
  dns.add({"localhost", "A", 60, "192.0.2.1"});
  // The runner passes dig only the minimal environment built from the current process environment.
  auto runner = std::make_shared<ProcessRunner>(
      ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
  // dig is aimed at the loopback responder's address and port, not at the system resolver.
  const DomainMonitorService service(
      std::make_shared<DNSService>(runner, "/usr/bin/dig", "127.0.0.1", dns.port()),
      std::make_shared<NetworkTLSInspector>(8, (dir.path() / "ca.pem").string()));

  const int firstPort = serve(24h * 30);
  ASSERT_GT(firstPort, 0) << servers.back()->output();
  DomainMonitor monitor =
      DomainMonitor::make("localhost", firstPort, std::chrono::system_clock::now());
  // The first real check must succeed and record only the baseline, with the certificate trusted.
  auto first = service.check(monitor, std::chrono::system_clock::now());
  ASSERT_EQ(first.monitor.consecutiveFailures, 0) << first.monitor.lastFailure.value_or("");
  EXPECT_TRUE(first.alerts.empty());
  EXPECT_EQ(first.monitor.events.size(), 1u);
  EXPECT_EQ(first.monitor.lastObservation->certificateTrusted, true);

  // The responder now also answers a second address; the server now presents a certificate
  // that expires a month later (the monitor follows the new server's port).
  dns.add({"localhost", "A", 60, "192.0.2.2"});
  const int secondPort = serve(24h * 60);
  ASSERT_GT(secondPort, 0) << servers.back()->output();
  monitor = first.monitor;
  // Earlier servers keep running in servers, so only this port change makes the check reach the
  // new certificate.
  monitor.port = secondPort;
  auto second = service.check(monitor, std::chrono::system_clock::now());
  ASSERT_EQ(second.monitor.consecutiveFailures, 0) << second.monitor.lastFailure.value_or("");
  // Alerts list the DNS change before the renewal, while events hold the renewal as newest.
  ASSERT_EQ(second.alerts.size(), 2u);
  EXPECT_EQ(second.alerts[0].key, "dns|A|192.0.2.1,192.0.2.2");
  EXPECT_TRUE(second.alerts[1].key.starts_with("tls|renewed|"));
  ASSERT_EQ(second.monitor.events.size(), 3u);
  EXPECT_EQ(second.monitor.events[0].kind, Kind::certificateRenewed);
  EXPECT_EQ(second.monitor.events[1].kind, Kind::dnsChanged);

  // Nothing changed since the second check, so no alert and no event is added.
  auto third = service.check(second.monitor, std::chrono::system_clock::now());
  EXPECT_TRUE(third.alerts.empty());
  EXPECT_EQ(third.monitor.events.size(), 3u);
}

}  // namespace
}  // namespace benchloft
