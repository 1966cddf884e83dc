#pragma once

// The network quick tools: DNS lookups, ping, the public and local addresses. The TLS
// inspection lives in TLSInspector.h and the failure value in ToolFailure.h; both are included
// here so that one include gives every network tool.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Core/CommandRunner.h"
#include "Core/HTTPFetching.h"
#include "Core/Json.h"
#include "Platform/ProgramPaths.h"
#include "QuickTools/HostInput.h"
#include "QuickTools/TLSInspector.h"
#include "QuickTools/ToolFailure.h"

namespace benchloft {

// ---------------------------------------------------------------------------------------------
// DNS

// One answer line of dig.
struct DNSRecord {
  std::string name;  // owner name as printed, normally with its trailing dot
  int64_t ttl = 0;
  std::string type;   // as printed, e.g. "CNAME"
  std::string value;  // the rest of the line exactly as printed (TXT keeps its quotes)

  bool operator==(const DNSRecord&) const = default;
};

void to_json(Json& json, const DNSRecord& record);
void from_json(const Json& json, DNSRecord& record);

// The answer to one DNS question: the records, or the precise reason there are none.
struct DNSOutcome {
  enum class Kind {
    records,         // `records` is never empty
    noRecords,       // the name exists but has no record of the type
    nxdomain,        // the name does not exist
    timeout,         // no DNS server answered
    serverFailure,   // `text` is the status word (SERVFAIL, REFUSED, …)
    networkFailure,  // `text` says why the query was not made
  };

  Kind kind = Kind::noRecords;
  std::vector<DNSRecord> records;
  std::string text;

  static DNSOutcome withRecords(std::vector<DNSRecord> records) {
    return {Kind::records, std::move(records), {}};
  }
  static DNSOutcome noRecordsFound() { return {Kind::noRecords, {}, {}}; }
  static DNSOutcome nonexistent() { return {Kind::nxdomain, {}, {}}; }
  static DNSOutcome timedOut() { return {Kind::timeout, {}, {}}; }
  static DNSOutcome serverFailed(std::string status) {
    return {Kind::serverFailure, {}, std::move(status)};
  }
  static DNSOutcome networkFailed(std::string message) {
    return {Kind::networkFailure, {}, std::move(message)};
  }

  // The sentence shown for this outcome of the question (host, type).
  [[nodiscard]] std::string explanation(std::string_view host, std::string_view type) const;

  bool operator==(const DNSOutcome&) const = default;
};

// Asks the system resolver through dig, one run per question.
class DNSService {
 public:
  // The record types asked for, in this order; compared exactly.
  static const std::vector<std::string>& supportedTypes();

  // `dig` defaults to this system's dig. `server` (an address) and `serverPort` send the
  // question to that server instead of the system's resolver (tests use a loopback responder).
  explicit DNSService(std::shared_ptr<CommandRunning> runner, std::string dig = defaultDig(),
                      std::optional<std::string> server = {}, int serverPort = 53);

  // Refuses (networkFailure "Invalid host or record type.") a type outside supportedTypes()
  // or a host that is not already its own normal form; otherwise runs dig and parses it.
  [[nodiscard]] DNSOutcome query(const std::string& host, const std::string& type,
                                 std::stop_token stop = {}) const;

  // The command query() runs for an accepted question.
  [[nodiscard]] Command command(const std::string& host, const std::string& type) const;

  // Reads one dig run (its status line, answer lines and error lines).
  [[nodiscard]] static DNSOutcome parse(const CommandResult& result, std::string_view type);

  [[nodiscard]] static std::string defaultDig();

 private:
  std::shared_ptr<CommandRunning> runner_;
  std::string dig_;
  std::optional<std::string> server_;
  int serverPort_;
};

// ---------------------------------------------------------------------------------------------
// Ping

struct PingSummary {
  std::string host;
  int64_t sent = 0;
  int64_t received = 0;
  double lossPercent = 100;
  std::optional<double> average;  // milliseconds
  std::optional<double> minimum;
  std::optional<double> maximum;
  std::vector<std::string> lines;  // the non-empty lines of standard output

  bool operator==(const PingSummary&) const = default;
};

struct PingOutcome {
  enum class Kind {
    finished,     // at least one reply
    unreachable,  // no reply
    unknownHost,  // the name did not resolve
    cancelled,
    failed,  // `message` says why ping did not run or gave no summary
  };

  Kind kind = Kind::failed;
  PingSummary summary;  // for finished and unreachable
  std::string message;  // for failed

  [[nodiscard]] std::string explanation() const;

  bool operator==(const PingOutcome&) const = default;
};

// Sends a few echo requests with the system's ping and streams its output.
class PingService {
 public:
  explicit PingService(std::shared_ptr<CommandRunning> runner,
                       ProgramPaths paths = ProgramPaths::forThisSystem());

  // Refuses ("Invalid host.") a host that is not its own normal form. The count is clamped
  // to 1...5. `onOutput` receives pieces of output (not whole lines) while ping runs, on the
  // runner's threads, and never after ping() returned.
  [[nodiscard]] PingOutcome ping(const std::string& host, int count,
                                 const OutputHandler& onOutput = nullptr,
                                 std::stop_token stop = {}) const;

  // The command ping() runs for an accepted host and a clamped count.
  [[nodiscard]] Command command(const std::string& host, int count) const;

  // Reads one run; understands the macOS and the Linux wording of ping.
  [[nodiscard]] static PingOutcome parse(const CommandResult& result, const std::string& host,
                                         int64_t sent);

 private:
  std::shared_ptr<CommandRunning> runner_;
  ProgramPaths paths_;
};

// ---------------------------------------------------------------------------------------------
// Addresses

// A service that answers a GET with the caller's public address as plain text.
struct PublicIPProvider {
  std::string name;  // shown inside every failure sentence
  std::string url;

  static const PublicIPProvider& standard();

  bool operator==(const PublicIPProvider&) const = default;
};

class PublicIPService {
 public:
  PublicIPService(std::shared_ptr<HTTPFetching> http,
                  PublicIPProvider provider = PublicIPProvider::standard())
      : http_(std::move(http)), provider_(std::move(provider)) {}

  // The address as the service wrote it (trimmed, validated, not re-cased), or the failure.
  [[nodiscard]] std::expected<std::string, ToolFailure> lookup(std::stop_token stop = {}) const;

  [[nodiscard]] const PublicIPProvider& provider() const { return provider_; }

 private:
  std::shared_ptr<HTTPFetching> http_;
  PublicIPProvider provider_;
};

struct LocalAddress {
  std::string interface;  // e.g. "en0", "eth0"
  std::string address;    // numeric, without a zone suffix
  std::string family;     // "IPv4" or "IPv6"

  [[nodiscard]] std::string id() const { return interface + address; }

  bool operator==(const LocalAddress&) const = default;
};

namespace LocalAddresses {
// The addresses of the interfaces that are up, without loopback and IPv6 link-local ones:
// IPv4 first, then by interface name, otherwise in the system's order. Never fails.
[[nodiscard]] std::vector<LocalAddress> list();
}  // namespace LocalAddresses

}  // namespace benchloft
