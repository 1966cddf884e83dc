/*
 * Builds the fixed sample results the snapshot fixture hands to its screens. Each fixed sample is
 * a function-local static, built by a lambda on first call and returned by const reference, so
 * every later call shares that one value; tls() and monitor() instead build a new value on every
 * call and place all their dates relative to the `now` they are given. Small helpers fill the
 * aggregate types in their field order. Several samples reuse one another: ip() and ipIdle() copy
 * localAddresses(), ports() copies listeners(), and port3000() takes the first listener, so
 * changing one shared list changes every set built from it.
 */
#include "App/SnapshotFixture.h"

#include <chrono>
#include <utility>

#include "Core/DisplayDates.h"
#include "Core/Text.h"

namespace benchloft {

namespace {

using std::chrono::seconds;

// A function, not a global, so a sample built during another unit's static start-up sees it.
std::string domain() { return std::string(SnapshotFixture::kSampleDomain); }
// The one issuer name shared by tls() and monitor(), so that both samples name the same
// certificate authority.
constexpr std::string_view kIssuer = "Example Trust CA R3";

// Positional aggregate initialization in RemoteEntry's field order; the last field is always left
// empty, so no sample entry carries a value there.
RemoteEntry entry(std::string name, RemoteEntry::Kind kind, std::int64_t size,
                  std::string permissions, std::string modifiedText) {
  return RemoteEntry{std::move(name),         kind,        size, std::move(permissions),
                     std::move(modifiedText), std::nullopt};
}

// Only the path changes type, from text to std::filesystem::path; the other arguments go into
// ImageInfo in field order.
ImageInfo image(std::string path, std::int64_t width, std::int64_t height, std::int64_t bytes,
                std::string typeIdentifier, bool hasAlpha) {
  return ImageInfo{std::filesystem::path(std::move(path)),
                   width,
                   height,
                   bytes,
                   std::move(typeIdentifier),
                   hasAlpha};
}

// The single address becomes a one-element list, and the final field gets the same fixed text
// "dev" for every sample listener.
ListeningPort listener(std::int64_t port, std::string address, std::int64_t pid,
                       std::string command) {
  return ListeningPort{port, {std::move(address)}, pid, std::move(command), "dev"};
}

}  // namespace

const SFTPServer& SnapshotFixture::Samples::remoteServer() {
  // Under the language rules for function-local statics, the lambda runs once on the first call
  // and concurrent first callers wait for it, so every caller receives the same server and the
  // same id.
  static const SFTPServer server = [] {
    SFTPServer value;  // a random id, made once
    value.name = "Client staging";
    // kStagingHost is a string_view, so it is copied into an owned string here.
    value.host = std::string(kStagingHost);
    value.user = "deploy";
    value.auth = SFTPServer::Auth::agent;
    value.startPath = "/var/www/shop";
    return value;
  }();
  return server;
}

const std::map<std::string, std::string>& SnapshotFixture::Samples::remotePreview() {
  // A single key: looking up any file name other than "index.php" finds nothing.
  static const std::map<std::string, std::string> texts = {
      {"index.php",
       "<?php\n"
       "\n"
       "declare(strict_types=1);\n"
       "\n"
       "require __DIR__ . '/../vendor/autoload.php';\n"
       "\n"
       "$app = require_once __DIR__ . '/../bootstrap/app.php';\n"
       "\n"
       "// Maintenance page while a deploy is running.\n"
       "if (file_exists(__DIR__ . '/../storage/down')) {\n"
       "    http_response_code(503);\n"
       "    readfile(__DIR__ . '/maintenance.html');\n"
       "    exit;\n"
       "}\n"
       "\n"
       "$app->handleRequest(Request::capture());\n"},
  };
  return texts;
}

const SnapshotFixture& SnapshotFixture::Samples::sftp() {
  using Kind = RemoteEntry::Kind;
  static const SnapshotFixture set = [] {
    SnapshotFixture value;
    // The listing is built positionally: the folder path, then the entries in the order they will
    // be shown, then false. "index.php" among them is the one name remotePreview() has a text for.
    value.remote = RemoteListing{
        "/var/www/shop/public",
        {
            entry("assets", Kind::directory, 4096, "drwxr-xr-x", "Dec 4 10:12"),
            entry("uploads", Kind::directory, 4096, "drwxrwxr-x", "Dec 6 18:40"),
            entry("current", Kind::link, 24, "lrwxrwxrwx", "Dec 5 09:02"),
            entry("favicon.ico", Kind::file, 15086, "-rw-r--r--", "Nov 12 2025"),
            entry("hero-banner-1600w.jpg", Kind::file, 412330, "-rw-r--r--", "Dec 6 18:41"),
            entry("index.php", Kind::file, 1812, "-rw-r--r--", "Dec 5 09:02"),
            entry("robots.txt", Kind::file, 68, "-rw-r--r--", "Mar 3 2025"),
            entry("sitemap.xml", Kind::file, 23904, "-rw-r--r--", "Dec 1 04:00"),
        },
        false};
    return value;
  }();
  return set;
}

const SnapshotFixture& SnapshotFixture::Samples::images() {
  static const SnapshotFixture set = [] {
    SnapshotFixture value;
    // Three images of differing kinds; only the third has hasAlpha set, so a sample with and one
    // without transparency both appear.
    value.images = std::vector<ImageInfo>{
        image("/Users/dev/Client assets/hero-banner.jpg", 6000, 4000, 8412330, "public.jpeg",
              false),
        image("/Users/dev/Client assets/team-photo.heic", 4032, 3024, 5230114, "public.heic",
              false),
        image("/Users/dev/Client assets/logo-transparent.png", 3200, 1200, 2101877, "public.png",
              true),
    };
    return value;
  }();
  return set;
}

const std::vector<LocalAddress>& SnapshotFixture::Samples::localAddresses() {
  // Two rows for one interface, one per address family.
  static const std::vector<LocalAddress> addresses = {
      {"en0", "192.0.2.36", "IPv4"},
      {"en0", "2001:db8::36", "IPv6"},
  };
  return addresses;
}

const SnapshotFixture& SnapshotFixture::Samples::ip() {
  static const SnapshotFixture set = [] {
    SnapshotFixture value;
    // ip() differs from ipIdle() only here: ipIdle() leaves publicIP empty while copying the same
    // local addresses.
    value.publicIP = "203.0.113.42";
    value.local = localAddresses();
    return value;
  }();
  return set;
}

const SnapshotFixture& SnapshotFixture::Samples::ipIdle() {
  static const SnapshotFixture set = [] {
    SnapshotFixture value;
    value.local = localAddresses();
    return value;
  }();
  return set;
}

const SnapshotFixture& SnapshotFixture::Samples::ping() {
  static const SnapshotFixture set = [] {
    // The summary below must agree with these replies and with the statistics line. Worked: the
    // four times sum to 73.472 ms, so the average is 73.472 / 4 = 18.368, with 17.906 the minimum
    // and 19.133 the maximum.
    const std::vector<std::string> lines = {
        "PING " + domain() + " (203.0.113.10): 56 data bytes",
        "64 bytes from 203.0.113.10: icmp_seq=0 ttl=56 time=18.412 ms",
        "64 bytes from 203.0.113.10: icmp_seq=1 ttl=56 time=17.906 ms",
        "64 bytes from 203.0.113.10: icmp_seq=2 ttl=56 time=19.133 ms",
        "64 bytes from 203.0.113.10: icmp_seq=3 ttl=56 time=18.021 ms",
        "",
        "--- " + domain() + " ping statistics ---",
        "4 packets transmitted, 4 packets received, 0.0% packet loss",
        "round-trip min/avg/max/stddev = 17.906/18.368/19.133/0.478 ms",
    };
    SnapshotFixture value;
    // The joined text keeps the empty line, so pingLines shows a blank line before the statistics,
    // while summary.lines below keeps only the 8 non-empty lines of the 9.
    value.pingLines = join(lines, "\n");
    PingSummary summary;
    summary.host = domain();
    summary.sent = 4;
    summary.received = 4;
    summary.lossPercent = 0.0;
    summary.average = 18.368;
    summary.minimum = 17.906;
    summary.maximum = 19.133;
    // As the ping service keeps them: the output's non-empty lines, so the sample is what a
    // real run with this output gives.
    for (const auto& line : lines) {
      if (!line.empty()) summary.lines.push_back(line);
    }
    // A finished outcome that carries the summary, with its last field left empty.
    value.ping = PingOutcome{PingOutcome::Kind::finished, std::move(summary), {}};
    return value;
  }();
  return set;
}

// Worked: with daysLeft = 14, notAfter is now + 14 × 86400 + 3600 = now + 1,213,200 s, and
// notBefore is always 67 days before now. A zero or negative daysLeft puts notAfter only an hour
// from now or in the past, giving an expired sample.
SnapshotFixture SnapshotFixture::Samples::tls(std::int64_t daysLeft, TimePoint now) {
  TLSReport report;
  report.host = domain();
  report.port = 443;
  report.subject = domain();
  report.issuer = std::string(kIssuer);
  report.notBefore = now - seconds(67 * 86'400);
  report.notAfter = now + seconds(daysLeft * 86'400 + 3600);
  // The subject repeats the host, and the alternative names list the domain itself and two
  // subdomains of it.
  report.alternativeNames = {domain(), "www." + domain(), "api." + domain()};
  report.trusted = true;
  report.chainLength = 3;
  SnapshotFixture value;
  value.tls = std::move(report);
  return value;
}

const std::vector<ListeningPort>& SnapshotFixture::Samples::listeners() {
  // Order matters: port3000() takes front(), so the port 3000 row with pid 48213 has to stay first
  // to match that diagnosis's evidence text.
  static const std::vector<ListeningPort> rows = {
      listener(3000, "*", 48213, "grafana"),
      listener(5173, "[::1]", 51877, "node"),
      listener(5432, "127.0.0.1", 811, "postgres"),
      listener(6379, "127.0.0.1", 824, "redis-server"),
  };
  return rows;
}

const SnapshotFixture& SnapshotFixture::Samples::ports() {
  static const SnapshotFixture set = [] {
    SnapshotFixture value;
    value.ports = listeners();
    return value;
  }();
  return set;
}

const SnapshotFixture& SnapshotFixture::Samples::port3000() {
  static const SnapshotFixture set = [] {
    PortDiagnosis diagnosis;
    // A copy of the first listener row, so this diagnosis names the same port and pid as the
    // ports() sample.
    diagnosis.listener = listeners().front();
    diagnosis.executablePath = "/opt/homebrew/opt/grafana/bin/grafana";
    // A parent PID of 1 together with the launchd evidence below presents the process as one
    // started by the system service manager.
    diagnosis.parentPID = 1;
    diagnosis.commandLine =
        "/opt/homebrew/opt/grafana/bin/grafana server --config "
        "/opt/homebrew/etc/grafana/grafana.ini";
    diagnosis.manager.kind = PortDiagnosis::Manager::Kind::brewService;
    diagnosis.manager.name = "grafana";
    diagnosis.manager.prefix = "/opt/homebrew";
    diagnosis.evidence = {
        "launchd lists pid 48213 under the label homebrew.mxcl.grafana.",
        "Launch agent ~/Library/LaunchAgents/homebrew.mxcl.grafana.plist exists (created by "
        "brew services).",
    };
    SnapshotFixture value;
    value.diagnoses = std::vector<PortDiagnosis>{std::move(diagnosis)};
    return value;
  }();
  return set;
}

// All times are relative to now. Worked: the last check was 240 s (four minutes) earlier, the
// certificate ends 14 days and one hour later, and the monitor was created 9 days earlier. 14 days
// falls inside the 21-day threshold, which is why an expiring event is present.
DomainMonitor SnapshotFixture::Samples::monitor(TimePoint now) {
  const TimePoint checked = now - seconds(240);
  const TimePoint certificateEnd = now + seconds(14 * 86'400 + 3600);
  const TimePoint created = now - seconds(9 * 86'400);

  DomainMonitor monitor;  // new random identifiers for it and each event
  monitor.host = domain();
  monitor.port = 443;
  monitor.recordTypes = {"A"};
  monitor.checkCertificate = true;
  monitor.intervalHours = 6;
  monitor.expiryThresholdDays = 21;
  monitor.enabled = true;
  monitor.createdAt = created;
  MonitorObservation observation;
  observation.observedAt = checked;
  // The single A value here matches the new value named by the dnsChanged event below, so the last
  // observation already reflects that change.
  observation.records = {{"A", {"203.0.113.10"}}};
  observation.certificateNotAfter = certificateEnd;
  observation.certificateIssuer = std::string(kIssuer);
  observation.certificateTrusted = true;
  monitor.lastObservation = std::move(observation);
  monitor.lastCheckAt = checked;
  monitor.consecutiveFailures = 0;

  MonitorEvent expiring;
  expiring.date = checked;
  expiring.kind = MonitorEvent::Kind::certificateExpiring;
  // The "21-day" wording is literal text: it must be changed together with expiryThresholdDays.
  // The date is formatted from the same certificateEnd stored in the observation.
  expiring.message = "The certificate for " + domain() + ":443 expires on " +
                     abbreviatedDate(certificateEnd) + ", within your 21-day threshold.";
  MonitorEvent changed;
  // Three days ago, which lies between the creation (nine days ago) and the last check (four
  // minutes ago).
  changed.date = now - seconds(3 * 86'400);
  changed.kind = MonitorEvent::Kind::dnsChanged;
  changed.message = "A for " + domain() + " changed from 198.51.100.7 to 203.0.113.10.";
  MonitorEvent baseline;
  baseline.date = created;
  baseline.kind = MonitorEvent::Kind::baseline;
  baseline.message = "First observation saved as the baseline. Changes are reported from now on.";
  // Events are stored newest first: the expiry warning at the last check, then the DNS change,
  // then the baseline at creation.
  monitor.events = {std::move(expiring), std::move(changed), std::move(baseline)};
  return monitor;
}

}  // namespace benchloft
