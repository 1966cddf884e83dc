#pragma once

#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Core/Json.h"
#include "QuickTools/ToolFailure.h"

namespace benchloft {

// What a server's certificate says and whether this system trusts it for the host.
struct TLSReport {
  std::string host;
  int port = 0;
  std::string subject;  // the leaf's subject summary, or the host when it has none
  std::string issuer;   // common name, else organization, else the next certificate's summary
  std::optional<TimePoint> notBefore;
  std::optional<TimePoint> notAfter;
  std::vector<std::string> alternativeNames;  // DNS names and IP addresses, in certificate order
  bool trusted = false;
  std::optional<std::string> trustProblem;  // absent when trusted
  int chainLength = 0;                      // certificates the server presented

  // The one-line verdict at `now` ("Valid and trusted. Expires in 12 days.", "Expired 3 days
  // ago. …", "Valid dates (40 days left) but not trusted: …").
  [[nodiscard]] std::string status(TimePoint now) const;

  bool operator==(const TLSReport&) const = default;
};

// Keys are the field names; dates are ISO 8601 texts; absent optionals are left out.
void to_json(Json& json, const TLSReport& report);
void from_json(const Json& json, TLSReport& report);

// Reads a server's certificate chain. Implementations are shared between threads.
class TLSInspecting {
 public:
  virtual ~TLSInspecting() = default;
  // Blocks until the report or the failure is known; requesting stop ends it with
  // ToolFailure::other("Cancelled.") unless a result was already made. Never throws.
  [[nodiscard]] virtual std::expected<TLSReport, ToolFailure> inspect(const std::string& host,
                                                                      int port,
                                                                      std::stop_token stop = {}) = 0;
};

// OpenSSL over a TCP connection: SNI is the host (names only), every certificate is accepted
// during the handshake so that an untrusted one is still reported, and trust is evaluated
// against the system's store (or only `caFile` when one is given) with the host name checked.
// `timeout` bounds the whole inspection: resolving, connecting and the handshake.
class NetworkTLSInspector final : public TLSInspecting {
 public:
  explicit NetworkTLSInspector(double timeout = 8.0, std::optional<std::string> caFile = {})
      : timeout_(timeout), caFile_(std::move(caFile)) {}

  [[nodiscard]] std::expected<TLSReport, ToolFailure> inspect(const std::string& host, int port,
                                                              std::stop_token stop = {}) override;

  [[nodiscard]] double timeout() const { return timeout_; }

  // The failure for a system error (errno) of the connection to host:port.
  [[nodiscard]] static ToolFailure describeSystemError(int error, const std::string& host,
                                                       int port);

 private:
  double timeout_;
  std::optional<std::string> caFile_;
};

}  // namespace benchloft
