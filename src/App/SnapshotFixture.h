#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Json.h"
#include "Features/DomainMonitor.h"
#include "Features/Services.h"
#include "QuickTools/ImageShrinker.h"
#include "QuickTools/NetworkTools.h"
#include "QuickTools/TLSInspector.h"
#include "Remote/SFTPServer.h"

namespace benchloft {

// Ready-made results for the screens that otherwise show live network, port, image and remote
// folder results, so the snapshot tour can show them without a network, a server or a running
// service. The model holds the active set in `AppModel::fixture`; it is never saved.
struct SnapshotFixture {
  std::optional<std::string> publicIP;
  std::optional<std::vector<LocalAddress>> local;
  std::optional<std::string> recordType;
  std::optional<DNSOutcome> dns;
  std::optional<std::string> pingLines;
  std::optional<PingOutcome> ping;
  std::optional<TLSReport> tls;
  std::optional<std::string> json;
  bool formatJSON = false;
  std::optional<std::vector<ListeningPort>> ports;
  std::optional<std::vector<PortDiagnosis>> diagnoses;
  std::optional<std::vector<ImageInfo>> images;
  std::optional<RemoteListing> remote;

  bool operator==(const SnapshotFixture&) const = default;

  // The documentation names every sample uses for a host.
  static constexpr std::string_view kSampleDomain = "example.com";
  static constexpr std::string_view kStagingHost = "staging.example.com";

  // The fixed samples. Several share a name with a field above, so they live in their own scope:
  // SnapshotFixture::Samples::ping() is the ping set, fixture.ping its field. Each fixed sample
  // is built once, on first use (safe from any thread), and never changes; the two builders make
  // a new value on every call and take every date from `now`.
  struct Samples;
};

struct SnapshotFixture::Samples {
  // The sample SFTP server ("Client staging"); its id is the same for the whole process.
  [[nodiscard]] static const SFTPServer& remoteServer();
  // The sample file texts by file name: only "index.php".
  [[nodiscard]] static const std::map<std::string, std::string>& remotePreview();
  // Only `remote`: the listing of /var/www/shop/public.
  [[nodiscard]] static const SnapshotFixture& sftp();
  // Only `images`: three picked images.
  [[nodiscard]] static const SnapshotFixture& images();
  // en0's IPv4 and IPv6 address.
  [[nodiscard]] static const std::vector<LocalAddress>& localAddresses();
  // The public address and the local addresses.
  [[nodiscard]] static const SnapshotFixture& ip();
  // The local addresses, no public address yet.
  [[nodiscard]] static const SnapshotFixture& ipIdle();
  // `pingLines` and `ping`: four replies from the sample domain.
  [[nodiscard]] static const SnapshotFixture& ping();
  // Only `tls`: a trusted certificate of the sample domain that ends `daysLeft` days and one
  // hour after `now`.
  [[nodiscard]] static SnapshotFixture tls(std::int64_t daysLeft, TimePoint now);
  // Four listening processes (grafana, node, postgres, redis-server).
  [[nodiscard]] static const std::vector<ListeningPort>& listeners();
  // Only `ports`: the four listeners.
  [[nodiscard]] static const SnapshotFixture& ports();
  // Only `diagnoses`: port 3000 held by a Homebrew service.
  [[nodiscard]] static const SnapshotFixture& port3000();
  // A watched sample domain with an expiring certificate and one DNS change; new identifiers
  // on every call.
  [[nodiscard]] static DomainMonitor monitor(TimePoint now);
};

}  // namespace benchloft
