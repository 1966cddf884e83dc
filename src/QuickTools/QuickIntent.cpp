/*
 * Classifies a short typed question as a QuickIntent by trying recognisers in a fixed order:
 * pasted JSON, a public-IP phrase, a listening-ports phrase, a host question, a port, then a tool
 * from the inventory snapshot. The first recogniser that accepts decides, so earlier ones shadow
 * later ones. For example, "mx example.com" becomes a DNS host question before the port or tool
 * checks see it. The same parse backs stillAskedBy, and disclosure builds the Return hint for the
 * questions answered only on demand.
 */
#include "QuickTools/QuickIntent.h"

#include <array>
#include <vector>

#include "Core/Regex.h"
#include "Core/Text.h"
#include "Features/CommandCenter.h"

namespace benchloft {

namespace {

// Splits on single spaces and drops the empty pieces, so runs of spaces collapse; tabs and other
// whitespace are not separators.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> pieces;
  for (auto& piece : splitAt(text, ' ')) {
    if (!piece.empty()) pieces.push_back(std::move(piece));
  }
  return pieces;
}

// Only ASCII a–z change; every other byte, including UTF-8 sequences, passes through unchanged.
std::string asciiUppercased(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// Accepts either "keyword host" with a known keyword, or one word that contains a dot or "::"; any
// other shape returns nullopt and leaves the text to the later recognisers.
std::optional<QuickIntent> hostIntent(const std::string& trimmed) {
  using Focus = QuickIntent::HostFocus;
  const auto pieces = words(trimmed);
  if (pieces.size() == 2) {
    const auto endpoint = HostInput::endpoint(pieces[1]);
    if (!endpoint) return std::nullopt;
    // A second word with no dot must be an IP address, so "ping localhost" is not a host question
    // even when the endpoint parses.
    if (pieces[1].find('.') == std::string::npos && !endpoint->isIPAddress()) return std::nullopt;
    const std::string keyword = asciiLowercased(pieces[0]);
    const std::string upper = asciiUppercased(keyword);
    static const std::array<std::string_view, 6> types = {"A", "AAAA", "CNAME", "MX", "TXT", "NS"};
    // Record types match case-insensitively and are stored uppercased: "mx example.com" and "MX
    // example.com" both give a dns focus with "MX".
    for (const auto type : types) {
      if (upper == type) {
        return QuickIntent{QuickIntent::Host{*endpoint, {Focus::Kind::dns, upper}, pieces[1]}};
      }
    }
    if (keyword == "dns") {
      return QuickIntent{QuickIntent::Host{*endpoint, {Focus::Kind::dns, "A"}, pieces[1]}};
    }
    if (keyword == "ping") {
      return QuickIntent{QuickIntent::Host{*endpoint, {Focus::Kind::ping, ""}, pieces[1]}};
    }
    if (keyword == "tls" || keyword == "ssl" || keyword == "cert" || keyword == "certificate") {
      return QuickIntent{QuickIntent::Host{*endpoint, {Focus::Kind::tls, ""}, pieces[1]}};
    }
    return std::nullopt;
  }
  // A lone word needs a dot or "::" to count, so "localhost" alone falls through, while
  // "example.com" becomes an overview question.
  if (pieces.size() == 1 &&
      (trimmed.find('.') != std::string::npos || trimmed.find("::") != std::string::npos)) {
    if (const auto endpoint = HostInput::endpoint(trimmed)) {
      return QuickIntent{QuickIntent::Host{*endpoint, {Focus::Kind::overview, ""}, trimmed}};
    }
  }
  return std::nullopt;
}

// Removes "?" and the filler words, then compares what is left with each installation's ID and its
// lowercased executable and tool names; the first installation in snapshot order wins. For
// example, "what is my git version?" leaves "git".
std::optional<QuickIntent> toolIntent(const std::string& lower, const InventorySnapshot& snapshot) {
  static const std::array<std::string_view, 10> filler = {
      "which", "where", "is", "version", "-v", "--version", "what", "my", "the", "of"};
  std::vector<std::string> kept;
  for (auto& word : words(replaceAll(lower, "?", ""))) {
    bool drop = false;
    for (const auto f : filler) drop = drop || word == f;
    if (!drop) kept.push_back(std::move(word));
  }
  const std::string name = join(kept, " ");
  for (const auto& installation : snapshot.installations) {
    if (installation.toolID == name || asciiLowercased(installation.executableName) == name ||
        asciiLowercased(installation.toolName) == name) {
      return QuickIntent{QuickIntent::Tool{installation.toolID}};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<QuickIntent> QuickIntent::parse(std::string_view text,
                                              const InventorySnapshot* snapshot) {
  const std::string trimmed(trimWhitespaceAndNewlines(text));
  if (trimmed.empty()) return std::nullopt;
  // Only the first character is checked; the text is not validated as JSON here.
  if (trimmed.front() == '{' || trimmed.front() == '[') return QuickIntent{JSONText{trimmed}};

  const std::string lower = asciiLowercased(trimmed);
  static const Regex publicIP(
      R"(^(what('s| is) )?(my )?((public|local|external) )?ip( address)?\??$)");
  // The pattern also accepts "ip", "local ip" and "what's my external ip address?", so every one
  // of these maps to PublicIP.
  if (publicIP.matches(lower) || lower == "myip") return QuickIntent{PublicIP{}};
  if (lower == "ports" || lower == "listening" || lower == "listening ports" ||
      lower == "open ports") {
    return QuickIntent{Ports{}};
  }
  if (auto host = hostIntent(trimmed)) return host;
  if (const auto port = portInQuery(lower)) return QuickIntent{Port{*port}};
  // Without a snapshot, tool questions are never recognised and the parse ends here.
  if (snapshot == nullptr) return std::nullopt;
  return toolIntent(lower, *snapshot);
}

std::string QuickIntent::disclosure(std::string_view publicAddressProvider) const {
  if (std::holds_alternative<PublicIP>(value)) {
    return "Press ↩ to ask " + std::string(publicAddressProvider) + " for your public IP";
  }
  const auto* host = std::get_if<Host>(&value);
  // Port, Ports, JSONText and Tool questions get no hint.
  if (host == nullptr) return "";
  const std::string& h = host->endpoint.host;
  switch (host->focus.kind) {
    case HostFocus::Kind::overview:
      // An overview of an IP address is hinted as a ping, and an overview of a name as a DNS and
      // certificate lookup.
      return host->endpoint.isIPAddress() ? "Press ↩ to ping " + h
                                          : "Press ↩ to look up DNS and the certificate of " + h;
    case HostFocus::Kind::tls:
      return "Press ↩ to connect to " + h + " and read its certificate";
    case HostFocus::Kind::ping:
      return "Press ↩ to ping " + h;
    case HostFocus::Kind::dns:
      return "Press ↩ to look up " + host->focus.recordType + " records of " + h;
  }
  return "";
}

}  // namespace benchloft
