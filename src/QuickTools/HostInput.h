#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace benchloft {

// A host (in its normal form) with the port the user named, if any.
struct Endpoint {
  std::string host;           // always a result of HostInput::normalize
  std::optional<int> port;    // 1...65535 when present

  // True when `host` is an IPv4 or IPv6 address text (inet_pton).
  [[nodiscard]] bool isIPAddress() const;

  bool operator==(const Endpoint&) const = default;
};

// The single gate for hosts typed by a user. A normal form is either a lower-case IPv6 address
// without brackets, a dotted-quad IPv4 address, or a lower-case name of 1 to 253 bytes made of
// labels of a-z, 0-9 and inner "-". A normal form therefore never begins with "-", "+" or "@",
// so it can follow the options of any command line. Pure functions, callable from any thread.
namespace HostInput {

// The normal form of a domain name, an address or an http(s) URL, or nothing when refused.
// The address spellings that the resolver and ping read as IPv4 addresses ("2130706433",
// "127.1", "0x7f.0.0.1") come back in dotted form, so that a "name" never silently means an
// address.
[[nodiscard]] std::optional<std::string> normalize(std::string_view text);

// The host and the optional port of the same input; nothing when the host is refused or the
// port is 0 or above 65535.
[[nodiscard]] std::optional<Endpoint> endpoint(std::string_view text);

// inet_pton accepts the text as an IPv4 (tried first) or IPv6 address.
[[nodiscard]] bool isIPAddress(std::string_view text);

}  // namespace HostInput

}  // namespace benchloft

template <>
struct std::hash<benchloft::Endpoint> {
  std::size_t operator()(const benchloft::Endpoint& endpoint) const noexcept {
    std::size_t seed = std::hash<std::string>{}(endpoint.host);
    const std::size_t port = endpoint.port ? static_cast<std::size_t>(*endpoint.port) + 1 : 0;
    return seed ^ (port + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
  }
};
