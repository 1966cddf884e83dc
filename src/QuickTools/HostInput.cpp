#include "QuickTools/HostInput.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>

#include "Core/Text.h"

namespace benchloft {
namespace {

// inet_pton returns 1 only for a complete, well-formed address; 0 and -1 both count as no.
bool isIPv6(const std::string& text) {
  in6_addr address{};
  return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

bool isIPv4(const std::string& text) {
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// Decodes one UTF-8 scalar at `index`; nothing for an ill-formed sequence.
std::optional<char32_t> scalarAt(std::string_view text, std::size_t& index) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(index);
  // An ASCII byte is one scalar on its own.
  if (first < 0x80) {
    ++index;
    return first;
  }
  int length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  // The lead byte gives the length and its payload bits. A byte that is neither a lead nor ASCII,
  // such as a stray continuation byte 0x80, is refused.
  if ((first & 0xE0) == 0xC0) {
    length = 2, value = first & 0x1F, minimum = 0x80;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3, value = first & 0x0F, minimum = 0x800;
  } else if ((first & 0xF8) == 0xF0) {
    length = 4, value = first & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  // Refuses a sequence cut off by the end of the text.
  if (index + length > text.size()) return std::nullopt;
  for (int i = 1; i < length; ++i) {
    const unsigned char next = byte(index + i);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (next & 0x3F);
  }
  // The minimum refuses overlong forms: C0 80 decodes to 0, which is below 0x80, so it fails.
  // Surrogates and values above U+10FFFF fail too.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  index += length;
  return value;
}

// Refuses ill-formed UTF-8 too: such bytes are no text a user typed.
bool hasControlCharacter(std::string_view text) {
  std::size_t index = 0;
  while (index < text.size()) {
    // On failure index is not advanced, so returning here at once is what keeps the loop from
    // spinning.
    auto scalar = scalarAt(text, index);
    if (!scalar || isControlOrFormat(*scalar)) return true;
  }
  return false;
}

std::string lowercased(std::string_view text) { return asciiLowercased(text); }

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The components of an RFC 3986 reference that the host rule needs.
struct UrlParts {
  std::optional<std::string> scheme;
  bool hasUser = false;
  std::optional<std::string> host;  // percent-decoded, brackets kept
  std::string portText;             // digits only; empty when no port was written
};

std::optional<UrlParts> parseUrl(std::string_view text) {
  UrlParts parts;
  std::string_view rest = text;
  // Only a first delimiter that is ':' after a leading letter can end a scheme; when the scheme
  // has other characters, the whole text stays as the rest.
  const std::size_t delimiter = text.find_first_of(":/?#");
  if (delimiter != std::string_view::npos && text[delimiter] == ':' && delimiter > 0 &&
      isAsciiAlpha(text[0])) {
    const std::string_view scheme = text.substr(0, delimiter);
    bool valid = true;
    for (char c : scheme) {
      if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') valid = false;
    }
    if (valid) {
      parts.scheme = std::string(scheme);
      rest = text.substr(delimiter + 1);
    }
  }
  // Without "//" there is no host; parts.host stays empty, and normalize refuses that.
  if (!rest.starts_with("//")) return parts;  // no authority, so no host
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));

  // The last '@' ends the userinfo, so "a@b@host" leaves "host" and sets hasUser, which normalize
  // refuses.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    parts.hasUser = true;
    authority.remove_prefix(at + 1);
  }
  std::string_view hostText;
  std::string_view portText;
  // A bracketed IPv6 literal has colons of its own, so the port can only start after ']':
  // "[::1]:8080" gives host "[::1]" and port "8080".
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    hostText = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      portText = after.substr(1);
    }
  } else {
    const std::size_t colon = authority.find(':');
    hostText = authority.substr(0, colon);
    if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
  }
  for (char c : portText) {
    if (!isAsciiDigit(c)) return std::nullopt;
  }
  parts.portText = std::string(portText);

  std::string host;
  for (std::size_t i = 0; i < hostText.size(); ++i) {
    if (hostText[i] != '%') {
      host += hostText[i];
      continue;
    }
    // A '%' needs two hex digits after it: "%41" decodes to 'A', which is lowercased later, while
    // a trailing "%4" is refused.
    if (i + 2 >= hostText.size() || hexValue(hostText[i + 1]) < 0 ||
        hexValue(hostText[i + 2]) < 0) {
      return std::nullopt;
    }
    host += static_cast<char>(hexValue(hostText[i + 1]) * 16 + hexValue(hostText[i + 2]));
    i += 2;
  }
  parts.host = std::move(host);
  return parts;
}

// Text without "://" is read as an https URL, so "example.com:8080/x" still has an authority to
// parse.
std::string withScheme(std::string_view trimmed) {
  if (trimmed.find("://") != std::string_view::npos) return std::string(trimmed);
  return "https://" + std::string(trimmed);
}

// Runs on lowercased text, so any byte left outside a-z, 0-9 and '-' (such as a decoded non-ASCII
// byte) refuses the name.
bool labelIsValid(std::string_view label) {
  if (label.empty() || label.size() > 63) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  for (char c : label) {
    if (!(c >= 'a' && c <= 'z') && !isAsciiDigit(c) && c != '-') return false;
  }
  return true;
}

// The dotted form of a name that the C library's address reader takes for an IPv4 address
// (a single number, fewer than four parts, hexadecimal or octal parts).
std::optional<std::string> numericIPv4(const std::string& host) {
  for (char c : host) {
    if (!isAsciiDigit(c) && c != '.' && c != 'x' && !(c >= 'a' && c <= 'f')) return std::nullopt;
  }
  in_addr address{};
  if (inet_aton(host.c_str(), &address) == 0) return std::nullopt;
  char buffer[INET_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET, &address, buffer, sizeof buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

}  // namespace

bool HostInput::isIPAddress(std::string_view text) {
  const std::string value(text);
  return isIPv4(value) || isIPv6(value);
}

bool Endpoint::isIPAddress() const { return HostInput::isIPAddress(host); }

std::optional<std::string> HostInput::normalize(std::string_view text) {
  const std::string_view trimmed = trimWhitespaceAndNewlines(text);
  if (trimmed.empty()) return std::nullopt;
  if (trimmed.find('\\') != std::string_view::npos) return std::nullopt;
  if (hasControlCharacter(trimmed)) return std::nullopt;
  if (isIPv6(std::string(trimmed))) return lowercased(trimmed);

  const auto parts = parseUrl(withScheme(trimmed));
  if (!parts || !parts->scheme) return std::nullopt;
  const std::string scheme = lowercased(*parts->scheme);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  if (parts->hasUser) return std::nullopt;
  if (!parts->host || parts->host->empty()) return std::nullopt;
  std::string host = lowercased(*parts->host);

  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  // A bracketed text that is not a valid IPv6 address falls through, and its '[' then fails the
  // label check.
  if (isIPv6(host)) return host;
  // A single trailing dot is dropped, so "example.com." becomes "example.com"; "a.." keeps an
  // empty label and is refused.
  if (host.ends_with('.')) host.pop_back();
  if (host.empty() || host.size() > 253) return std::nullopt;

  const auto labels = splitAt(host, '.');
  for (const auto& label : labels) {
    if (!labelIsValid(label)) return std::nullopt;
  }
  bool allDigits = labels.size() == 4;
  for (const auto& label : labels) {
    for (char c : label) {
      if (!isAsciiDigit(c)) allDigits = false;
    }
  }
  if (allDigits) {
    if (!isIPv4(host)) return std::nullopt;
    return host;
  }
  if (auto dotted = numericIPv4(host)) return dotted;
  return host;
}

std::optional<Endpoint> HostInput::endpoint(std::string_view text) {
  auto host = normalize(text);
  if (!host) return std::nullopt;
  const std::string_view trimmed = trimWhitespaceAndNewlines(text);
  // A bare IPv6 address has no port, since its colons belong to the address.
  if (isIPv6(std::string(trimmed))) return Endpoint{*host, std::nullopt};
  const auto parts = parseUrl(withScheme(trimmed));
  if (!parts || parts->portText.empty()) return Endpoint{*host, std::nullopt};
  // Leading zeros are skipped, so "0080" gives 80. All zeros leave nothing, which is port 0 and
  // refused. More than five significant digits are refused before stoi, which keeps stoi in range.
  std::size_t digits = parts->portText.find_first_not_of('0');
  if (digits == std::string::npos || parts->portText.size() - digits > 5) return std::nullopt;
  const int port = std::stoi(parts->portText.substr(digits));
  // Five digits can still exceed the range: "65536" is refused here.
  if (port < 1 || port > 65535) return std::nullopt;
  return Endpoint{*host, port};
}

}  // namespace benchloft
