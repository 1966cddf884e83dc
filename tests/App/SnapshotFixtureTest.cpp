#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Core/DisplayDates.h"
#include "App/SnapshotFixture.h"

namespace benchloft {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using Samples = SnapshotFixture::Samples;

const TimePoint kNow = sys_days{2026y / December / 14} + 7h + 48min + 46s;

// The names of the fields a set carries, so a sample that fills a neighbouring field by
// mistake (and so shows on a screen it was not meant for) is caught.
std::vector<std::string> present(const SnapshotFixture& set) {
  std::vector<std::string> names;
  if (set.publicIP) names.push_back("publicIP");
  if (set.local) names.push_back("local");
  if (set.recordType) names.push_back("recordType");
  if (set.dns) names.push_back("dns");
  if (set.pingLines) names.push_back("pingLines");
  if (set.ping) names.push_back("ping");
  if (set.tls) names.push_back("tls");
  if (set.json) names.push_back("json");
  if (set.formatJSON) names.push_back("formatJSON");
  if (set.ports) names.push_back("ports");
  if (set.diagnoses) names.push_back("diagnoses");
  if (set.images) names.push_back("images");
  if (set.remote) names.push_back("remote");
  return names;
}

TEST(SnapshotFixture, EachSampleFillsOnlyItsOwnFields) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* sample;
    SnapshotFixture set;
    Names fields;
  };
  const Case cases[] = {
      {"sftp", Samples::sftp(), Names{"remote"}},
      {"images", Samples::images(), Names{"images"}},
      {"ip", Samples::ip(), Names{"publicIP", "local"}},
      {"ipIdle", Samples::ipIdle(), Names{"local"}},
      {"ping", Samples::ping(), Names{"pingLines", "ping"}},
      {"tls", Samples::tls(23, kNow), Names{"tls"}},
      {"ports", Samples::ports(), Names{"ports"}},
      {"port3000", Samples::port3000(), Names{"diagnoses"}},
  };
  for (const auto& c : cases) EXPECT_EQ(present(c.set), c.fields) << c.sample;

  EXPECT_EQ(Samples::ip().local, Samples::localAddresses());
  EXPECT_EQ(Samples::ipIdle().local, Samples::ip().local);
  EXPECT_EQ(Samples::ports().ports, Samples::listeners());
  EXPECT_EQ(Samples::port3000().diagnoses->at(0).listener, Samples::listeners().front());

  // Screens react to a set being replaced through equality, so no flag may be left out of it.
  SnapshotFixture formatted;
  formatted.formatJSON = true;
  EXPECT_NE(formatted, SnapshotFixture{});
}

// The ping card shows the raw lines and the summary side by side: the summary must be the one
// the ping service reads from those very lines.
TEST(SnapshotFixture, PingSummaryIsWhatThePingServiceReadsFromItsLines) {
  const auto& set = Samples::ping();
  ASSERT_TRUE(set.pingLines && set.ping);
  const std::string& text = *set.pingLines;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.find("18.021 ms\n\n--- "), std::string::npos);  // the sixth line is empty

  CommandResult run;
  run.stdoutText = text + "\n";  // ping itself ends its output with a line feed
  const std::string host{SnapshotFixture::kSampleDomain};
  EXPECT_EQ(PingService::parse(run, host, 4), *set.ping);
  EXPECT_EQ(set.ping->summary.lines.front(), "PING " + host + " (203.0.113.10): 56 data bytes");
}

TEST(SnapshotFixture, CertificateBuilderCountsFromTheGivenMoment) {
  struct Case {
    std::int64_t daysLeft;
    std::string status;  // read a few minutes after the set was built
  };
  const Case cases[] = {{23, "Valid and trusted. Expires in 23 days."},
                        {0, "Valid and trusted. Expires in 0 days."}};
  for (const auto& c : cases) {
    const auto set = Samples::tls(c.daysLeft, kNow);
    ASSERT_TRUE(set.tls && set.tls->notBefore && set.tls->notAfter);
    EXPECT_EQ(*set.tls->notAfter - kNow, days(c.daysLeft) + 1h);
    EXPECT_EQ(kNow - *set.tls->notBefore, days(67));
    EXPECT_EQ(set.tls->status(kNow + 5min), c.status);
  }
  EXPECT_EQ(Samples::tls(23, kNow), Samples::tls(23, kNow));
}

TEST(SnapshotFixture, RemoteListingAndItsOnlySampleText) {
  const auto& listing = Samples::sftp().remote;
  ASSERT_TRUE(listing);
  std::vector<std::string> names;
  for (const auto& entry : listing->entries) {
    names.push_back(entry.name);
    EXPECT_FALSE(entry.modified) << entry.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"assets", "uploads", "current", "favicon.ico",
                                             "hero-banner-1600w.jpg", "index.php", "robots.txt",
                                             "sitemap.xml"}));
  EXPECT_FALSE(listing->truncated);

  const auto& previews = Samples::remotePreview();
  ASSERT_EQ(previews.size(), 1u);
  const std::string& index = previews.at("index.php");
  EXPECT_EQ(index.size(), 359u);
  EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), 16);
  EXPECT_EQ(index.back(), '\n');
  EXPECT_TRUE(index.starts_with("<?php\n\ndeclare(strict_types=1);\n"));

  // The sample server is one record for the whole process, and a usable one.
  const SFTPServer& server = Samples::remoteServer();
  EXPECT_EQ(&server, &Samples::remoteServer());
  EXPECT_EQ(server.problem(), std::nullopt);
  EXPECT_FALSE(server.needsSecret());
  EXPECT_EQ(server.address(), "deploy@" + std::string(SnapshotFixture::kStagingHost));
  EXPECT_TRUE(server.host.ends_with("." + std::string(SnapshotFixture::kSampleDomain)));
}

TEST(SnapshotFixture, MonitorBuilderDatesIdentifiersAndMessages) {
  // The expiry date in the message is a local day.
  const std::optional<std::string> savedZone =
      std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const DomainMonitor monitor = Samples::monitor(kNow);
  DomainMonitor again = Samples::monitor(kNow);
  if (savedZone) {
    ::setenv("TZ", savedZone->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();

  ASSERT_EQ(monitor.events.size(), 3u);
  EXPECT_EQ(monitor.events[0].message,
            "The certificate for example.com:443 expires on Dec 28, 2026, within your 21-day "
            "threshold.");
  EXPECT_TRUE(std::is_sorted(monitor.events.begin(), monitor.events.end(),
                             [](const auto& a, const auto& b) { return a.date > b.date; }));
  EXPECT_EQ(monitor.events.back().date, monitor.createdAt);
  EXPECT_EQ(kNow - monitor.createdAt, days(9));
  ASSERT_TRUE(monitor.lastObservation && monitor.lastCheckAt);
  EXPECT_EQ(*monitor.lastObservation->certificateNotAfter - kNow, days(14) + 1h);
  // Checked four minutes ago: the scheduler leaves the sample alone rather than asking the
  // network about it.
  EXPECT_FALSE(monitor.isDue(kNow));

  // A second call differs only in the identifiers.
  EXPECT_NE(again.id, monitor.id);
  for (std::size_t i = 0; i < again.events.size(); ++i) {
    EXPECT_NE(again.events[i].id, monitor.events[i].id);
    again.events[i].id = monitor.events[i].id;
  }
  again.id = monitor.id;
  EXPECT_EQ(again, monitor);
}

}  // namespace
}  // namespace benchloft
