#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Core/DisplayDates.h"
#include "Core/Json.h"
#include "Managers/OperationPlan.h"
#include "QuickTools/NetworkTools.h"

namespace benchloft {

// The last known state of a watched host.
struct MonitorObservation {
  TimePoint observedAt;
  // Per watched record type, the answer values sorted ascending; [] means the name exists
  // without such records, ["NXDOMAIN"] that the name does not exist.
  std::map<std::string, std::vector<std::string>> records;
  std::optional<TimePoint> certificateNotAfter;
  std::optional<std::string> certificateIssuer;
  std::optional<bool> certificateTrusted;

  bool operator==(const MonitorObservation&) const = default;
};

// One entry of a monitor's history.
struct MonitorEvent {
  enum class Kind {
    baseline,
    dnsChanged,
    certificateExpiring,
    certificateExpired,
    certificateRenewed,
    checkFailed,
    recovered,
  };

  Uuid id = Uuid::random();
  TimePoint date;
  Kind kind = Kind::baseline;
  std::string message;

  bool operator==(const MonitorEvent&) const = default;
};

// The raw value is the case name; lookup is exact and case-sensitive.
[[nodiscard]] const char* toString(MonitorEvent::Kind kind);
[[nodiscard]] std::optional<MonitorEvent::Kind> monitorEventKindFromString(std::string_view text);

// A notification that one check asks to deliver; never stored.
struct MonitorAlert {
  std::string key;  // also kept in deliveredAlertKeys, so the same alert is raised once
  Uuid monitorID;
  std::string title;
  std::string body;  // equals the message of the event recorded with it

  bool operator==(const MonitorAlert&) const = default;
};

// One watched host with its settings and history.
struct DomainMonitor {
  static constexpr std::size_t kEventLimit = 40;
  static constexpr std::size_t kDeliveredKeyLimit = 60;
  static constexpr std::string_view kDocumentName = "monitors";

  Uuid id = Uuid::random();
  std::string host;
  std::int64_t port = 443;
  std::vector<std::string> recordTypes = {"A"};
  bool checkCertificate = true;
  std::int64_t intervalHours = 6;
  std::int64_t expiryThresholdDays = 21;
  bool enabled = true;
  TimePoint createdAt = std::chrono::system_clock::now();
  std::optional<MonitorObservation> lastObservation;
  std::optional<TimePoint> lastCheckAt;
  std::optional<std::string> lastFailure;
  std::int64_t consecutiveFailures = 0;
  std::vector<std::string> deliveredAlertKeys;  // oldest first
  std::vector<MonitorEvent> events;             // newest first

  // A new monitor as the monitor screen adds it for a typed address: host and port from the
  // host input (443 when the address names no port), the defaults above.
  [[nodiscard]] static DomainMonitor make(std::string host, std::optional<std::int64_t> port,
                                          TimePoint now);

  // Whether the scheduler checks it now: enabled, and never checked or last checked at least
  // intervalHours ago.
  [[nodiscard]] bool isDue(TimePoint now) const;

  bool operator==(const DomainMonitor&) const = default;
};

void to_json(Json& json, const MonitorObservation& observation);
void from_json(const Json& json, MonitorObservation& observation);
void to_json(Json& json, const MonitorEvent::Kind& kind);
void from_json(const Json& json, MonitorEvent::Kind& kind);
void to_json(Json& json, const MonitorEvent& event);
void from_json(const Json& json, MonitorEvent& event);
void to_json(Json& json, const DomainMonitor& monitor);
void from_json(const Json& json, DomainMonitor& monitor);

// The monitors due for a scheduled check, in list order.
[[nodiscard]] std::vector<DomainMonitor> dueMonitors(const std::vector<DomainMonitor>& monitors,
                                                     TimePoint now);

// One check of one monitor: DNS answers of each watched type, then the certificate, compared
// with the last observation. Keeps no state of its own; safe to share between threads.
class DomainMonitorService {
 public:
  DomainMonitorService(std::shared_ptr<const DNSService> dns, std::shared_ptr<TLSInspecting> tls)
      : dns_(std::move(dns)), tls_(std::move(tls)) {}

  struct Outcome {
    DomainMonitor monitor;
    std::vector<MonitorAlert> alerts;
  };

  // Never fails: every failure of a lookup or the inspection is recorded in the monitor.
  [[nodiscard]] Outcome check(const DomainMonitor& monitor, TimePoint now,
                              std::stop_token stop = {}) const;

 private:
  std::shared_ptr<const DNSService> dns_;
  std::shared_ptr<TLSInspecting> tls_;
};

}  // namespace benchloft
