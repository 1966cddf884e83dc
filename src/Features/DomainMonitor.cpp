/*
 * Keeps records of watched hosts and runs one check of one host at a time.
 * DomainMonitorService::check takes a monitor, queries DNS for each watched record type,
 * optionally inspects the TLS certificate, compares both with the stored observation and returns
 * an updated copy of the monitor together with any alerts to deliver. Each monitor carries its
 * last observation, a failure streak, a newest-first event history and an oldest-first list of
 * alert keys already raised, which together stop the same alert from firing twice. isDue and
 * dueMonitors decide which monitors a scheduled run checks, and the to_json/from_json pairs store
 * every field by name, with event kinds written as their case names.
 */
#include "Features/DomainMonitor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace benchloft {

namespace {

// One table serves both conversions so a kind and its stored name cannot drift apart; both lookups
// scan it linearly.
constexpr std::pair<MonitorEvent::Kind, const char*> kKindNames[] = {
    {MonitorEvent::Kind::baseline, "baseline"},
    {MonitorEvent::Kind::dnsChanged, "dnsChanged"},
    {MonitorEvent::Kind::certificateExpiring, "certificateExpiring"},
    {MonitorEvent::Kind::certificateExpired, "certificateExpired"},
    {MonitorEvent::Kind::certificateRenewed, "certificateRenewed"},
    {MonitorEvent::Kind::checkFailed, "checkFailed"},
    {MonitorEvent::Kind::recovered, "recovered"},
};

std::int64_t secondsSince1970(TimePoint time) {
  // Floors rather than truncates, so a time half a second before the epoch gives -1, not 0.
  return std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
}

std::string joined(const std::vector<std::string>& values, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += separator;
    text += values[i];
  }
  return text;
}

std::string listed(const std::vector<std::string>& values) {
  // An empty list reads "no records" so a message never shows a blank value.
  return values.empty() ? "no records" : joined(values, ", ");
}

}  // namespace

const char* toString(MonitorEvent::Kind kind) {
  for (const auto& [value, name] : kKindNames) {
    if (value == kind) return name;
  }
  // A kind missing from the table falls back to "baseline".
  return "baseline";
}

std::optional<MonitorEvent::Kind> monitorEventKindFromString(std::string_view text) {
  for (const auto& [value, name] : kKindNames) {
    if (text == name) return value;
  }
  return std::nullopt;
}

// ---- records --------------------------------------------------------------------------------

DomainMonitor DomainMonitor::make(std::string host, std::optional<std::int64_t> port,
                                  TimePoint now) {
  DomainMonitor monitor;
  monitor.host = std::move(host);
  monitor.port = port.value_or(443);
  monitor.createdAt = now;
  return monitor;
}

bool DomainMonitor::isDue(TimePoint now) const {
  // A disabled monitor is never due, even when it has never been checked.
  if (!enabled) return false;
  if (!lastCheckAt) return true;
  // Both sides in whole seconds, the interval held at the largest count: a document may hold
  // any interval and any date a time point can.
  constexpr std::int64_t kMaxHours = std::numeric_limits<std::int64_t>::max() / 3600;
  // Converts hours to seconds without overflow: 6 hours gives 21600; a value above kMaxHours
  // saturates to the largest count, so the monitor is effectively never due again, and a negative
  // value is clamped at -kMaxHours before multiplying.
  const std::int64_t interval = intervalHours > kMaxHours
                                    ? std::numeric_limits<std::int64_t>::max()
                                    : std::max<std::int64_t>(intervalHours, -kMaxHours) * 3600;
  // Whole elapsed seconds reach a whole number of seconds exactly when the elapsed time does.
  return secondsBetween(*lastCheckAt, now) >= interval;
}

std::vector<DomainMonitor> dueMonitors(const std::vector<DomainMonitor>& monitors, TimePoint now) {
  std::vector<DomainMonitor> due;
  // Copies the due monitors, keeping their list order.
  for (const auto& monitor : monitors) {
    if (monitor.isDue(now)) due.push_back(monitor);
  }
  return due;
}

void to_json(Json& json, const MonitorObservation& observation) {
  json = Json{{"observedAt", observation.observedAt}, {"records", observation.records}};
  putOptional(json, "certificateNotAfter", observation.certificateNotAfter);
  putOptional(json, "certificateIssuer", observation.certificateIssuer);
  putOptional(json, "certificateTrusted", observation.certificateTrusted);
}

void from_json(const Json& json, MonitorObservation& observation) {
  // Every key except the three certificate fields is required; at() throws when one is absent.
  json.at("observedAt").get_to(observation.observedAt);
  observation.records = json.at("records").get<std::map<std::string, std::vector<std::string>>>();
  getOptional(json, "certificateNotAfter", observation.certificateNotAfter);
  getOptional(json, "certificateIssuer", observation.certificateIssuer);
  getOptional(json, "certificateTrusted", observation.certificateTrusted);
}

void to_json(Json& json, const MonitorEvent::Kind& kind) { json = toString(kind); }

void from_json(const Json& json, MonitorEvent::Kind& kind) {
  auto parsed = monitorEventKindFromString(json.get<std::string>());
  // An unknown name is refused with a decode error instead of defaulting as toString does.
  if (!parsed) throwDecodeError("unknown monitor event kind");
  kind = *parsed;
}

void to_json(Json& json, const MonitorEvent& event) {
  json = Json{
      {"id", event.id}, {"date", event.date}, {"kind", event.kind}, {"message", event.message}};
}

void from_json(const Json& json, MonitorEvent& event) {
  json.at("id").get_to(event.id);
  json.at("date").get_to(event.date);
  json.at("kind").get_to(event.kind);
  event.message = json.at("message").get<std::string>();
}

void to_json(Json& json, const DomainMonitor& monitor) {
  json = Json{{"id", monitor.id},
              {"host", monitor.host},
              {"port", monitor.port},
              {"recordTypes", monitor.recordTypes},
              {"checkCertificate", monitor.checkCertificate},
              {"intervalHours", monitor.intervalHours},
              {"expiryThresholdDays", monitor.expiryThresholdDays},
              {"enabled", monitor.enabled},
              {"createdAt", monitor.createdAt},
              {"consecutiveFailures", monitor.consecutiveFailures},
              {"deliveredAlertKeys", monitor.deliveredAlertKeys},
              {"events", monitor.events}};
  putOptional(json, "lastObservation", monitor.lastObservation);
  putOptional(json, "lastCheckAt", monitor.lastCheckAt);
  putOptional(json, "lastFailure", monitor.lastFailure);
}

void from_json(const Json& json, DomainMonitor& monitor) {
  // Only lastObservation, lastCheckAt and lastFailure may be absent; every other key is required.
  json.at("id").get_to(monitor.id);
  monitor.host = json.at("host").get<std::string>();
  monitor.port = getInteger<std::int64_t>(json.at("port"));
  monitor.recordTypes = json.at("recordTypes").get<std::vector<std::string>>();
  monitor.checkCertificate = json.at("checkCertificate").get<bool>();
  monitor.intervalHours = getInteger<std::int64_t>(json.at("intervalHours"));
  monitor.expiryThresholdDays = getInteger<std::int64_t>(json.at("expiryThresholdDays"));
  monitor.enabled = json.at("enabled").get<bool>();
  json.at("createdAt").get_to(monitor.createdAt);
  getOptional(json, "lastObservation", monitor.lastObservation);
  getOptional(json, "lastCheckAt", monitor.lastCheckAt);
  getOptional(json, "lastFailure", monitor.lastFailure);
  monitor.consecutiveFailures = getInteger<std::int64_t>(json.at("consecutiveFailures"));
  monitor.deliveredAlertKeys = json.at("deliveredAlertKeys").get<std::vector<std::string>>();
  monitor.events = json.at("events").get<std::vector<MonitorEvent>>();
}

// ---- the check ------------------------------------------------------------------------------

DomainMonitorService::Outcome DomainMonitorService::check(const DomainMonitor& input, TimePoint now,
                                                          std::stop_token stop) const {
  // All changes go to this copy, so the caller's monitor is left as it was.
  Outcome outcome{input, {}};
  DomainMonitor& result = outcome.monitor;
  const std::string& host = input.host;
  const std::string port = std::to_string(input.port);
  std::vector<std::string> failures;
  const std::optional<MonitorObservation>& previous = input.lastObservation;

  const auto record = [&](MonitorEvent::Kind kind, std::string message) {
    // Inserting at the front keeps events newest first.
    result.events.insert(result.events.begin(),
                         MonitorEvent{Uuid::random(), now, kind, std::move(message)});
  };
  const auto raiseOnce = [&](const std::string& key, std::string title, std::string body,
                             MonitorEvent::Kind kind) {
    // A key already delivered makes the call do nothing; otherwise the key is remembered, an event
    // with the same body is recorded and an alert is added, so the event and the alert share their
    // message.
    if (std::find(result.deliveredAlertKeys.begin(), result.deliveredAlertKeys.end(), key) !=
        result.deliveredAlertKeys.end()) {
      return;
    }
    result.deliveredAlertKeys.push_back(key);
    record(kind, body);
    outcome.alerts.push_back(MonitorAlert{key, input.id, std::move(title), std::move(body)});
  };

  MonitorObservation observation;
  observation.observedAt = now;
  // Carrying the certificate fields over keeps the last known certificate when the certificate is
  // not checked this time or its inspection fails.
  if (previous) {
    observation.certificateNotAfter = previous->certificateNotAfter;
    observation.certificateIssuer = previous->certificateIssuer;
    observation.certificateTrusted = previous->certificateTrusted;
  }

  for (const std::string& type : input.recordTypes) {
    const DNSOutcome answer = dns_->query(host, type, stop);
    using Kind = DNSOutcome::Kind;
    // These three outcomes count as failures and leave no entry for the type, so the merge below
    // keeps its old values.
    if (answer.kind == Kind::serverFailure || answer.kind == Kind::networkFailure ||
        answer.kind == Kind::timeout) {
      failures.push_back(type + ": " + answer.explanation(host, type));
      continue;
    }
    std::vector<std::string> values;
    if (answer.kind == Kind::records) {
      for (const auto& found : answer.records) {
        // Keeps only values of exactly the requested type; sorting makes the comparison ignore
        // answer order, so ["b","a"] and ["a","b"] compare equal.
        if (found.type == type) values.push_back(found.value);
      }
      std::sort(values.begin(), values.end());
    } else if (answer.kind == Kind::nxdomain) {
      values = {"NXDOMAIN"};
    }
    observation.records[type] = values;
    // The first check stores values without comparing, and a type absent from the previous
    // observation raises nothing either.
    if (!previous) continue;
    auto old = previous->records.find(type);
    if (old == previous->records.end() || old->second == values) continue;
    // The key holds the new values, so a return to a value set already alerted on stays silent
    // while that key is still among the delivered keys.
    raiseOnce("dns|" + type + "|" + joined(values, ","), "DNS changed: " + host,
              type + " for " + host + " changed from " + listed(old->second) + " to " +
                  listed(values) + ".",
              MonitorEvent::Kind::dnsChanged);
  }

  if (input.checkCertificate) {
    auto report = tls_->inspect(host, static_cast<int>(input.port), stop);
    if (!report) {
      failures.push_back("TLS: " + report.error().message);
    } else {
      const std::optional<TimePoint>& notAfter = report->notAfter;
      // Counts as renewed only when the new expiry lies more than a day past the previous one, so
      // a shift of a few hours raises nothing.
      if (previous && previous->certificateNotAfter && notAfter &&
          *notAfter >
              addSecondsSaturating(*previous->certificateNotAfter, std::chrono::seconds(86400))) {
        // The key carries the new expiry in epoch seconds, so each new certificate is announced
        // once.
        raiseOnce("tls|renewed|" + std::to_string(secondsSince1970(*notAfter)),
                  "Certificate renewed: " + host,
                  "The certificate for " + host + " was renewed and now expires " +
                      abbreviatedDate(*notAfter) + ".",
                  MonitorEvent::Kind::certificateRenewed);
      }
      observation.certificateNotAfter = notAfter;
      observation.certificateIssuer = report->issuer;
      observation.certificateTrusted = report->trusted;
      if (notAfter) {
        const std::string seconds = std::to_string(secondsSince1970(*notAfter));
        const std::int64_t left = secondsBetween(now, *notAfter);
        // Floor division: integer division truncates toward zero, so a negative remainder
        // subtracts one; one second past expiry gives -1 (expired), and 86399 seconds left gives 0
        // days, still inside the threshold.
        const std::int64_t days = left / 86400 - (left % 86400 < 0 ? 1 : 0);
        // Expired wins; expiring needs 0 <= days <= threshold, and since its key names the expiry
        // and not the day count, one certificate raises at most one expiring alert.
        if (days < 0) {
          raiseOnce("tls|expired|" + seconds, "Certificate expired: " + host,
                    "The certificate for " + host + ":" + port + " expired on " +
                        abbreviatedDate(*notAfter) + ".",
                    MonitorEvent::Kind::certificateExpired);
        } else if (days <= input.expiryThresholdDays) {
          raiseOnce("tls|expiring|" + seconds,
                    "Certificate expires in " + std::to_string(days) +
                        (days == 1 ? " day: " : " days: ") + host,
                    "The certificate for " + host + ":" + port + " expires on " +
                        abbreviatedDate(*notAfter) + ", within your " +
                        std::to_string(input.expiryThresholdDays) + "-day threshold.",
                    MonitorEvent::Kind::certificateExpiring);
        }
      }
    }
  }

  // Set whether or not the check fails, so a failing monitor still waits a full interval before it
  // is due again.
  result.lastCheckAt = now;
  if (!failures.empty()) {
    const std::string summary = joined(failures, " ");
    // Only the first failure of a streak records an event; later failures just update lastFailure
    // and the count.
    if (result.consecutiveFailures == 0) {
      record(MonitorEvent::Kind::checkFailed, "Check failed, last known state kept: " + summary);
    }
    result.lastFailure = summary;
    // The counter stops at the largest value instead of overflowing.
    if (result.consecutiveFailures < std::numeric_limits<std::int64_t>::max()) {
      result.consecutiveFailures += 1;
    }
    // Without a previous observation the partial results are dropped, so the baseline is stored
    // only after a check with no failures.
    if (previous) {
      // Keep what was known, take what answered this time.
      MonitorObservation kept = *previous;
      for (const auto& type : input.recordTypes) {
        auto fresh = observation.records.find(type);
        // Types answered this time take the new values; types that failed keep the previous ones,
        // and observedAt stays that of the previous observation.
        if (fresh != observation.records.end()) kept.records[type] = fresh->second;
      }
      kept.certificateNotAfter = observation.certificateNotAfter;
      kept.certificateIssuer = observation.certificateIssuer;
      kept.certificateTrusted = observation.certificateTrusted;
      result.lastObservation = std::move(kept);
    }
  } else {
    if (result.consecutiveFailures > 0) {
      // When a streak ends on a monitor never observed before, recovered is recorded first and
      // baseline ends up in front of it as the newer event.
      record(MonitorEvent::Kind::recovered, "Checks are answering again.");
    }
    if (!previous) {
      record(MonitorEvent::Kind::baseline,
             "First observation saved as the baseline. Changes are reported from now on.");
    }
    result.lastFailure.reset();
    result.consecutiveFailures = 0;
    // A successful check replaces the whole observation, so types no longer watched drop out.
    result.lastObservation = std::move(observation);
  }

  if (result.events.size() > DomainMonitor::kEventLimit) {
    // Events are newest first, so trimming the tail drops the oldest.
    result.events.resize(DomainMonitor::kEventLimit);
  }
  if (result.deliveredAlertKeys.size() > DomainMonitor::kDeliveredKeyLimit) {
    // Keys are oldest first, so erasing from the front drops the oldest; an alert whose key was
    // dropped can be raised again.
    const auto excess = result.deliveredAlertKeys.size() - DomainMonitor::kDeliveredKeyLimit;
    result.deliveredAlertKeys.erase(
        result.deliveredAlertKeys.begin(),
        result.deliveredAlertKeys.begin() + static_cast<std::ptrdiff_t>(excess));
  }
  return outcome;
}

}  // namespace benchloft
