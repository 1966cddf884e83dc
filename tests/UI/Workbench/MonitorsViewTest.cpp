/*
 * Drives the monitors screen through a real window: typing and adding hosts, the detail card of a
 * selected monitor, the text helpers for next-check and certificate lines, a live check against a
 * local openssl server, removal during a check, and what is selected when sample data is shown.
 * MonitorWindow points the model's DNS questions at a loopback responder and its CA file into a
 * temporary folder, then opens the monitors section. Tests find widgets by object name through
 * at(), and a null result means the widget is absent. settled() waits until no monitor is being
 * checked, and tests call it before reading check results. After waitForSaves, tests compare
 * results with the saved monitors.json.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <regex>

#include "App/SnapshotFixture.h"
#include "Core/DisplayDates.h"
#include "QuickTools/TLSInspector.h"
#include "UI/Workbench/MonitorsView.h"
#include "support/ChildProcess.h"
#include "support/MissingProgram.h"
#include "support/TestCertificates.h"
#include "support/app/DiagnosticsScreensSupport.h"

namespace benchloft::testing {
namespace {

using namespace std::chrono_literals;

// The monitor screen over a model whose DNS questions go to a loopback responder that knows
// "localhost"; certificates are trusted when the test's own root signed them.
struct MonitorWindow {
  // Declared before w, so it is built first and destroyed after the harness; the dependency
  // callback reads its port.
  LoopbackDnsServer dns;
  // Holds the ca.pem the model is told to use as its CA file; only the live-certificate test
  // writes files into it.
  TempDir certificates;
  std::unique_ptr<WindowHarness> w;

  MonitorWindow() {
    dns.add({"localhost", "A", 300, "127.0.0.1"});
    w = std::make_unique<WindowHarness>(true, true, [this](AppModel::Dependencies& d) {
      d.dnsServer = "127.0.0.1";
      d.dnsServerPort = dns.port();
      d.tlsCAFile = (certificates.path() / "ca.pem").string();
    });
    // Opening the monitors section makes w->screen() the MonitorsView that page() casts to.
    w->model->setSection(AppSection::monitors);
  }
  AppModel& model() { return *w->model; }
  // qobject_cast yields null if the current screen is not a MonitorsView.
  MonitorsView* page() { return qobject_cast<MonitorsView*>(w->screen()); }
  QWidget* screen() { return w->screen(); }
  template <typename T = QWidget>
  T* at(const char* name) {
    return only<T>(w->screen(), name);
  }
  // The field is cleared first so each case starts empty; keyClicks sends real keystrokes, so the
  // page's text handling runs as it would for a user.
  void type(const QString& text) {
    auto* field = at<QLineEdit>("monitorHost");
    field->clear();
    QTest::keyClicks(field, text);
  }
  bool settled() {
    // Returns false if checks are still running after kSlow, so callers wrap it in ASSERT_TRUE.
    return waitUntil([&] { return model().checkingMonitors().empty(); }, kSlow);
  }
};

TEST(MonitorScreen, AddingNormalisesTheHostAndRefusesOneAlreadyWatched) {
  MonitorWindow m;
  // Fatal mode makes any breach of the item-model contract during the inserts below end the test
  // at once.
  QAbstractItemModelTester tester(m.page()->monitorsModel(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_TRUE(m.at("monitorEmpty"));
  auto* add = m.at<QPushButton>("monitorAdd");

  // byReturn chooses Return in the field over clicking Add; an empty host means the case expects a
  // refusal with the given error.
  struct Case {
    QString typed;
    bool addEnabled;
    bool byReturn;
    std::string host;  // empty: nothing is added
    std::int64_t port = 0;
    std::optional<std::string> error;
  };
  // Traced: "LocalHost" becomes localhost on default port 443; the URL drops scheme, path and
  // query and keeps 8443; plain "localhost" is localhost:443 again and is refused as a duplicate;
  // the space and port 70000 disable Add, and Return must still refuse.
  const std::vector<Case> cases = {
      {"LocalHost", true, false, "localhost", 443, std::nullopt},
      {"https://LOCALHOST:8443/status?x=1", true, true, "localhost", 8443, std::nullopt},
      {"localhost", true, false, "", 0, "localhost is already monitored."},
      {"local host", false, true, "", 0, "Enter a valid domain or URL."},
      {"https://localhost:70000/", false, true, "", 0, "Enter a valid domain or URL."},
  };
  // Counts the monitors expected so far, so refused cases can check that nothing was added.
  std::size_t count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    m.type(c.typed);
    EXPECT_EQ(add->isEnabled(), c.addEnabled);
    // Disabled cases use Return because clicking a disabled button does nothing; this checks that
    // the Return path refuses and reports the error too.
    if (c.byReturn) {
      QTest::keyClick(m.at<QLineEdit>("monitorHost"), Qt::Key_Return);
    } else {
      add->click();
    }
    if (c.host.empty()) {
      EXPECT_EQ(m.model().monitors().size(), count);
      EXPECT_EQ(m.page()->error(), c.error);
      EXPECT_EQ(said(m.at("monitorError")), c.error.value_or("<none>"));
      EXPECT_EQ(m.at<QLineEdit>("monitorHost")->text(), c.typed);  // the text stays
      continue;
    }
    // ASSERT so that back() below always refers to the monitor just added.
    ASSERT_EQ(m.model().monitors().size(), ++count);
    const DomainMonitor& added = m.model().monitors().back();
    EXPECT_EQ(added.host, c.host);
    EXPECT_EQ(added.port, c.port);
    // These are the defaults of a new monitor: A records, certificate check on, 6-hour interval,
    // 21-day warning, enabled.
    EXPECT_EQ(added.recordTypes, std::vector<std::string>{"A"});
    EXPECT_TRUE(added.checkCertificate);
    EXPECT_EQ(added.intervalHours, 6);
    EXPECT_EQ(added.expiryThresholdDays, 21);
    EXPECT_TRUE(added.enabled);
    // createdAt comes from the harness clock, not from wall time, so it can be compared exactly.
    EXPECT_EQ(added.createdAt, m.w->harness.clock->now());
    // Selected, the field emptied, no message, the first check started.
    EXPECT_EQ(m.page()->selected(), added.id);
    EXPECT_TRUE(m.at<QLineEdit>("monitorHost")->text().isEmpty());
    EXPECT_FALSE(m.at("monitorError"));
    // Adding starts the first check at once, and Check now stays disabled while that check runs.
    EXPECT_TRUE(m.model().checkingMonitors().contains(added.id));
    EXPECT_FALSE(m.at<QPushButton>("monitorCheckNow")->isEnabled());
    EXPECT_EQ(said(m.at("monitorHeading")), c.host + ":" + std::to_string(c.port));
    EXPECT_EQ(said(m.at("monitorNextCheck")), "As soon as possible while Benchloft is running");
  }
  // The same host on two ports: two rows that read alike.
  auto* list = m.at<QAbstractItemView>("monitorsList");
  // Both first checks must finish before rows and captions are read, or a row could still show a
  // spinner.
  ASSERT_TRUE(m.settled());
  // substr(0, 10) covers "localhost" and the column separator, so the port, which is not in the
  // title, cannot tell the rows apart.
  EXPECT_EQ(listRows(list)[0].substr(0, 10), "localhost|");
  EXPECT_EQ(listRows(list)[1].substr(0, 10), "localhost|");
  // The selection follows the latest add, which is the monitor on port 8443.
  EXPECT_EQ(highlighted(list), std::vector<std::string>{m.model().monitors()[1].id.toString()});
  // Checked: a row says when, with its symbol; no spinner is left.
  const QModelIndex first = list->model()->index(0, 0);
  EXPECT_EQ(first.data(diagnostics::CaptionRole).toString(), "Checked now");
  EXPECT_FALSE(first.data(diagnostics::BusyRole).toBool());
  // Nothing listens on 443 here: the certificate part of the check failed, and says so.
  EXPECT_EQ(m.page()->monitorsModel()->rows()[0].symbolName, "wifi.exclamationmark");
  // The monitors document holds what the list holds.
  m.model().waitForSaves();
  // Read only after waitForSaves, so the file reflects every change above; decodeJson yields an
  // empty result on a parse failure.
  auto saved = decodeJson<std::vector<DomainMonitor>>(
      std::string_view(readFile(m.w->harness.store / "monitors.json")));
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, m.model().monitors());
}

// Builds a monitor created 48 hours ago and checked 2 hours ago, with two A values, an empty TXT
// set, and a certificate ending 20 days and 21 hours ahead. It also holds 20 events an hour apart,
// so Event 0 is the newest.
DomainMonitor observed(TimePoint now) {
  DomainMonitor monitor = DomainMonitor::make("shop.example.test", 443, now - 48h);
  monitor.recordTypes = {"A", "TXT"};
  monitor.lastCheckAt = now - 2h;
  monitor.lastObservation = MonitorObservation{now - 2h,
                                               {{"A", {"192.0.2.7", "192.0.2.8"}}, {"TXT", {}}},
                                               now + 24h * 20 + 21h,
                                               "Example Trust CA R3",
                                               true};
  for (int i = 0; i < 20; ++i) {
    MonitorEvent event;
    event.date = now - std::chrono::hours(i);
    event.message = "Event " + std::to_string(i) + ".";
    monitor.events.push_back(event);
  }
  return monitor;
}

TEST(MonitorScreen, TheDetailShowsTheLastObservationTheNextCheckAndFifteenEvents) {
  MonitorWindow m;
  const TimePoint now = m.w->harness.clock->now();
  DomainMonitor monitor = observed(now);
  m.model().setMonitors({monitor});
  ASSERT_TRUE(clickRow(m.at<QAbstractItemView>("monitorsList"), monitor.id.toString()));
  EXPECT_EQ(m.page()->selected(), monitor.id);
  // Several values are joined with ", ", and an empty record set reads "No records".
  EXPECT_EQ(said(m.at("observedA")), "192.0.2.7, 192.0.2.8");
  EXPECT_EQ(said(m.at("observedTXT")), "No records");
  EXPECT_EQ(said(m.at("observedCertificate")),
            "Expires " + shortDate(now + 24h * 20 + 21h) + " (20 days) · Example Trust CA R3");
  // Last check 2 hours ago plus the default 6-hour interval puts the next check at now + 4 hours.
  EXPECT_EQ(said(m.at("monitorNextCheck")), shortDate(now + 4h) + " while Benchloft is running");
  EXPECT_FALSE(m.at("monitorFailure"));
  const auto events = shown(m.screen(), "monitorEventMessage");
  // Only kShownEvents of the 20 are shown, starting with the first stored, so Event 0 to Event 14.
  ASSERT_EQ(events.size(), MonitorsView::kShownEvents);
  EXPECT_EQ(said(events.front()), "Event 0.");
  EXPECT_EQ(said(events.back()), "Event 14.");
  EXPECT_EQ(m.at<QSpinBox>("monitorThreshold")->text(), "Warn 21 days before expiry");
  EXPECT_EQ(m.at<QComboBox>("monitorInterval")->currentText(), "6 hours");
  EXPECT_EQ(said(m.at("monitorCertificate")), "Certificate expiry on port 443");

  // Notifications off: the note ends the card; on: it is gone.
  EXPECT_TRUE(m.at("monitorNotificationsNote"));
  // setSettings replaces the whole settings value, so the current one is copied and changed.
  AppSettings settings = m.model().settings();
  settings.notificationsEnabled = true;
  m.model().setSettings(settings);
  EXPECT_FALSE(m.at("monitorNotificationsNote"));

  // Edits are written into the model (and saved) at once; the detail stays where it is.
  auto* threshold = m.at<QSpinBox>("monitorThreshold");
  threshold->setValue(1);
  EXPECT_EQ(threshold->text(), "Warn 1 days before expiry");
  // Index 2 of the interval box is the 12-hour choice, as the check below requires.
  m.at<QComboBox>("monitorInterval")->setCurrentIndex(2);
  // Ticking MX appends it after TXT, and unticking A removes it, so recordTypes keeps the order of
  // the toggles.
  m.at<QCheckBox>("recordMX")->click();
  m.at<QCheckBox>("recordA")->click();
  m.at<QCheckBox>("monitorEnabled")->click();
  const DomainMonitor& edited = m.model().monitors().front();
  EXPECT_EQ(edited.expiryThresholdDays, 1);
  EXPECT_EQ(edited.intervalHours, 12);
  EXPECT_EQ(edited.recordTypes, (std::vector<std::string>{"TXT", "MX"}));
  EXPECT_FALSE(edited.enabled);
  // "A" left the observation before any check; "MX" starts without remembered values.
  EXPECT_EQ(edited.lastObservation->records.count("A"), 0u);
  EXPECT_FALSE(m.at("observedA"));
  EXPECT_TRUE(m.at("observedTXT"));
  // A disabled monitor reads "Disabled" whatever its last check and interval.
  EXPECT_EQ(said(m.at("monitorNextCheck")), "Disabled");
  EXPECT_FALSE(m.at<QCheckBox>("monitorEnabled")->isChecked());
  m.model().waitForSaves();
  auto saved = decodeJson<std::vector<DomainMonitor>>(
      std::string_view(readFile(m.w->harness.store / "monitors.json")));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->front(), edited);

  // Remove: out of the list and the document, back to the invitation, no confirmation.
  m.at<QPushButton>("monitorRemove")->click();
  EXPECT_TRUE(m.model().monitors().empty());
  EXPECT_FALSE(m.page()->selected());
  EXPECT_TRUE(m.at("monitorEmpty"));
  // The harness records every prompt, so an empty list shows that removal asked for no
  // confirmation.
  EXPECT_TRUE(m.w->prompts.asked.empty());
}

TEST(MonitorScreen, NextCheckAndCertificateTexts) {
  const TimePoint ten = *parseISO8601("2026-12-14T10:00:00Z");
  DomainMonitor monitor = DomainMonitor::make("shop.example.test", 443, ten - 24h);
  // A monitor that was never checked has no last check to add the interval to.
  EXPECT_EQ(MonitorsView::nextCheckText(monitor), "As soon as possible while Benchloft is running");
  monitor.lastCheckAt = ten;
  monitor.intervalHours = 12;
  // The next check is lastCheckAt plus intervalHours: ten + 12 hours.
  EXPECT_EQ(MonitorsView::nextCheckText(monitor),
            shortDate(ten + 12h) + " while Benchloft is running");
  // Only the suffix is compared, so this requires a line for an interval of the largest int64
  // hours without fixing which date it shows.
  monitor.intervalHours = std::numeric_limits<std::int64_t>::max();  // a hand-edited document
  EXPECT_TRUE(MonitorsView::nextCheckText(monitor).ends_with(" while Benchloft is running"));
  monitor.enabled = false;
  EXPECT_EQ(MonitorsView::nextCheckText(monitor), "Disabled");

  // With no issuer, the text ends right after the separator.
  MonitorObservation observation{ten, {}, ten + 24h * 3, std::nullopt, true};
  EXPECT_EQ(MonitorsView::certificateText(observation, ten),
            "Expires " + shortDate(ten + 24h * 3) + " (3 days) · ");
  observation.certificateNotAfter.reset();
  // Without an expiry date the certificate line is empty.
  EXPECT_EQ(MonitorsView::certificateText(observation, ten), "");
}

// The day count of the monitor and of the quick tools' certificate card for one certificate.
TEST(MonitorScreen, DaysToExpiryAgreeWithTheCertificateCard) {
  struct Case {
    std::chrono::seconds left;
    std::int64_t days;
    std::string card;
  };
  // Worked cases: 20 days 21 hours 36 minutes gives 20, and 1 day 1 second gives 1, so partial
  // days are dropped; 1s and 0s give 0; any negative time rounds down, so -1s and -12h give -1 and
  // -36h gives -2.
  const std::vector<Case> cases = {
      {24h * 20 + 21h + 36min, 20, "Valid and trusted. Expires in 20 days."},
      {24h + 1s, 1, "Valid and trusted. Expires in 1 day."},
      {1s, 0, "Valid and trusted. Expires in 0 days."},
      {0s, 0, "Valid and trusted. Expires in 0 days."},
      // Ended hours ago: expired a day ago, never "0 days".
      {-1s, -1, "Expired 1 day ago."},
      {-12h, -1, "Expired 1 day ago."},
      {-36h, -2, "Expired 2 days ago."},
  };
  const TimePoint now = *parseISO8601("2026-12-14T08:00:00Z");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left.count());
    const TimePoint end = now + c.left;
    EXPECT_EQ(MonitorsView::daysLeft(end, now), c.days);
    TLSReport report;
    report.notBefore = now - 24h * 60;
    report.notAfter = end;
    report.trusted = true;
    // Only a prefix is compared, since the card's status may say more after the expiry sentence.
    EXPECT_TRUE(report.status(now).starts_with(c.card)) << report.status(now);
    MonitorObservation observation{now, {}, end, "CA", true};
    EXPECT_EQ(MonitorsView::certificateText(observation, now),
              "Expires " + shortDate(end) + " (" + std::to_string(c.days) + " days) · CA");
  }
}

TEST(MonitorScreen, CheckNowAgainstALoopbackResponderAndARealCertificate) {
  if (access("/usr/bin/openssl", X_OK) != 0)
    BENCHLOFT_MISSING_PROGRAM() << "openssl is not installed";
  MonitorWindow m;
  // The certificate is made for the real time; the model's clock reads the same moment.
  m.w->harness.clock->set(std::chrono::system_clock::now());
  const auto root = TestCertificate::make(
      {.commonName = "Benchloft Monitor Root", .validUntil = 24h * 365, .isAuthority = true});
  const auto leaf = TestCertificate::make({.commonName = "localhost",
                                           .dnsNames = {"localhost"},
                                           .ipAddresses = {"127.0.0.1"},
                                           .validUntil = 24h * 10 + 12h},
                                          &root);
  // This is the path the model's tlsCAFile points at, so the check trusts the leaf through this
  // root.
  TestCertificate::write(m.certificates.path() / "ca.pem", {root.certificatePem});
  TestCertificate::write(m.certificates.path() / "leaf.pem", {leaf.certificatePem});
  TestCertificate::write(m.certificates.path() / "leaf.key", {leaf.keyPem});
  // Accepting on port 0 lets the system pick a free port, which is then read from the server's
  // output.
  ChildProcess server({"/usr/bin/openssl", "s_server", "-www", "-accept", "127.0.0.1:0", "-cert",
                       (m.certificates.path() / "leaf.pem").string(), "-key",
                       (m.certificates.path() / "leaf.key").string()});
  const auto accepted = server.waitForOutput("ACCEPT 127.0.0.1:");
  ASSERT_TRUE(accepted);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(*accepted, match, std::regex("ACCEPT 127\\.0\\.0\\.1:(\\d+)")));
  const int port = std::stoi(match[1].str());

  // A monitor created a day ago and never checked, so the detail shows nothing observed until
  // Check now runs.
  DomainMonitor monitor = DomainMonitor::make("localhost", port, m.w->harness.clock->now() - 24h);
  m.model().setMonitors({monitor});
  ASSERT_TRUE(clickRow(m.at<QAbstractItemView>("monitorsList"), monitor.id.toString()));
  EXPECT_EQ(said(m.at("monitorNothingObserved")), "Nothing observed yet.");
  auto* checkNow = m.at<QPushButton>("monitorCheckNow");
  checkNow->click();
  // While the check is in flight the button is disabled and the row is busy.
  EXPECT_FALSE(checkNow->isEnabled());
  EXPECT_TRUE(m.page()->monitorsModel()->rows().front().busy);
  ASSERT_TRUE(m.settled());
  EXPECT_TRUE(m.at<QPushButton>("monitorCheckNow")->isEnabled());
  const DomainMonitor& checked = m.model().monitors().front();
  ASSERT_TRUE(checked.lastObservation);
  // The failure text, if any, is streamed so a failing run shows why the check failed.
  EXPECT_FALSE(checked.lastFailure) << checked.lastFailure.value_or("");
  EXPECT_EQ(said(m.at("observedA")), "127.0.0.1");
  ASSERT_TRUE(checked.lastObservation->certificateNotAfter);
  EXPECT_EQ(checked.lastObservation->certificateIssuer, "Benchloft Monitor Root");

  // The certificate card of the quick tools, asked about the same server at the same moment,
  // counts the same days.
  const TimePoint now = m.w->harness.clock->now();
  // A separate inspector with the same CA file asks the same server, so both day counts come from
  // the same certificate and the same now.
  auto report = NetworkTLSInspector(8, (m.certificates.path() / "ca.pem").string())
                    .inspect("localhost", port);
  ASSERT_TRUE(report) << report.error().message;
  const std::int64_t days = MonitorsView::daysLeft(*report->notAfter, now);
  EXPECT_EQ(said(m.at("observedCertificate")),
            "Expires " + shortDate(*checked.lastObservation->certificateNotAfter) + " (" +
                std::to_string(days) + " days) · Benchloft Monitor Root");
  const std::string status = report->status(now);
  // The search for " N day" matches both "day" and "days".
  EXPECT_NE(status.find(" " + std::to_string(days) + " day"), std::string::npos) << status;
  EXPECT_EQ(m.page()->monitorsModel()->rows().front().symbolName, "checkmark.circle.fill");
  EXPECT_EQ(shown(m.screen(), "monitorEventMessage").size(), checked.events.size());
}

TEST(MonitorScreen, RemovingAMonitorWhileItIsCheckedDropsTheResult) {
  MonitorWindow m;
  // A silent responder keeps the first check waiting, so the removal below happens mid-check.
  m.dns.setSilent(true);  // the check waits for an answer that never comes
  m.type("localhost");
  m.at<QPushButton>("monitorAdd")->click();
  ASSERT_EQ(m.model().monitors().size(), 1u);
  ASSERT_FALSE(m.model().checkingMonitors().empty());
  m.at<QPushButton>("monitorRemove")->click();
  EXPECT_TRUE(m.model().monitors().empty());
  EXPECT_TRUE(m.at("monitorEmpty"));
  // Once the abandoned check ends, its result must not bring back the monitor or its row.
  ASSERT_TRUE(m.settled());
  EXPECT_TRUE(m.model().monitors().empty());
  EXPECT_TRUE(listRows(m.at<QAbstractItemView>("monitorsList")).empty());
}

TEST(MonitorScreen, WithSampleDataTheFirstMonitorIsShown) {
  WindowHarness w;
  const TimePoint now = w.harness.clock->now();
  DomainMonitor sample = SnapshotFixture::Samples::monitor(now);
  DomainMonitor other = DomainMonitor::make("other.example.test", 443, now);
  w.model->setMonitors({sample, other});
  w.model->setSection(AppSection::monitors);
  // Without a fixture, opening the section selects nothing.
  EXPECT_FALSE(qobject_cast<MonitorsView*>(w.screen())->selected());
  w.model->setSection(AppSection::overview);
  // With a sample fixture set and the section reopened, the first monitor is selected; the page is
  // cast again because reopening the section may give a different screen.
  w.model->setFixture(std::make_shared<SnapshotFixture>(SnapshotFixture::Samples::port3000()));
  w.model->setSection(AppSection::monitors);
  auto* page = qobject_cast<MonitorsView*>(w.screen());
  EXPECT_EQ(page->selected(), sample.id);
  EXPECT_EQ(said(only(w.screen(), "monitorHeading")), sample.host + ":443");
  // Three events of the sample monitor are shown.
  EXPECT_EQ(shown(w.screen(), "monitorEventMessage").size(), 3u);
}

}  // namespace
}  // namespace benchloft::testing
