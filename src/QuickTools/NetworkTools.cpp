/*
 * Runs the network quick tools and turns their results into outcome values. DNS questions go to
 * dig and ping to the system ping, both through the shared CommandRunning runner; the public
 * address comes from an HTTPFetching GET and the local addresses straight from getifaddrs. Each
 * service first refuses a host that is not already in HostInput's normal form, then builds a
 * Command, runs it, and passes the CommandResult to a static parse function that reads the stdout
 * and stderr text, so a recorded result can be parsed on its own. The explanation methods turn
 * each outcome kind into the sentence the user sees.
 */
#include "QuickTools/NetworkTools.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Core/Regex.h"
#include "Core/Text.h"

namespace benchloft {
namespace {

// Byte limit on the output collected from one dig or ping run, passed to the runner as
// maxOutputBytes.
constexpr int64_t kOutputCap = 256'000;

std::vector<std::string> linesOf(std::string_view text) { return splitAt(text, '\n'); }

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Standard output, then standard error, so a phrase is found whichever stream printed it.
std::string joinedOutput(const CommandResult& result) {
  return result.stdoutText + "\n" + result.stderrText;
}

// Accepts only ASCII digits: a sign, a space, a comma or empty text gives nullopt. Allowing at
// most 18 digits keeps the value below 10^18, under the int64_t maximum, so the loop cannot
// overflow; a 19-digit number counts as no number.
std::optional<int64_t> decimal(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Formats one double with a printf pattern; snprintf stops at the 64-byte buffer instead of
// writing past it.
std::string formatted(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Up to five fields: runs of spaces and tabs separate the first four, and after the separator
// that ends the fourth the whole rest of the line is the fifth.
std::vector<std::string> answerFields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t index = 0;
  const auto isSeparator = [](char c) { return c == ' ' || c == '\t'; };
  // For "example.com.  300  IN  TXT  \"a b\"" the fields are the name, "300", "IN", "TXT" and "\"a
  // b\"". A line with fewer than four words returns only what it found, and parse skips such
  // lines.
  while (fields.size() < 4) {
    while (index < line.size() && isSeparator(line[index])) ++index;
    if (index >= line.size()) return fields;
    const std::size_t start = index;
    while (index < line.size() && !isSeparator(line[index])) ++index;
    fields.emplace_back(line.substr(start, index - start));
  }
  // substr(index + 1) skips exactly the one separator that ended the fourth field; any further
  // spaces or tabs stay at the start of the fifth field.
  if (index < line.size()) {
    const std::string_view rest = line.substr(index + 1);
    if (!rest.empty()) fields.emplace_back(rest);
  }
  return fields;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// DNS

void to_json(Json& json, const DNSRecord& record) {
  // Writes the four fields under the same keys that from_json reads back.
  json = Json::object();
  json["name"] = record.name;
  json["ttl"] = record.ttl;
  json["type"] = record.type;
  json["value"] = record.value;
}

void from_json(const Json& json, DNSRecord& record) {
  // Each of the four keys must be present; the TTL is read through getInteger.
  record.name = json.at("name").get<std::string>();
  record.ttl = getInteger<int64_t>(json.at("ttl"));
  record.type = json.at("type").get<std::string>();
  record.value = json.at("value").get<std::string>();
}

std::string DNSOutcome::explanation(std::string_view host, std::string_view type) const {
  switch (kind) {
    case Kind::records: {
      const std::size_t count = records.size();
      // Two records asked for as "A" give "2 A records"; one gives "1 A record".
      return std::to_string(count) + " " + std::string(type) + " record" + (count == 1 ? "" : "s");
    }
    case Kind::noRecords:
      return std::string(host) + " exists but has no " + std::string(type) +
             " record. Try another record type.";
    case Kind::nxdomain:
      return std::string(host) +
             " does not exist in DNS (NXDOMAIN). Check the spelling; a newly registered domain "
             "can take a while to appear.";
    case Kind::timeout:
      return "No DNS server answered in time. Check your connection, VPN or DNS settings and try "
             "again.";
    case Kind::serverFailure:
      // `text` holds dig's status word here, e.g. "SERVFAIL".
      return "The resolver answered " + text +
             ". The domain's name servers may be misconfigured or DNSSEC validation failed.";
    case Kind::networkFailure:
      return "The DNS query could not be sent: " + text;
  }
  // Reached only for a kind value outside the enumerators.
  return {};
}

const std::vector<std::string>& DNSService::supportedTypes() {
  // Built once on the first call and shared afterwards; query() compares against it exactly, so a
  // lowercase "a" is refused.
  static const std::vector<std::string> types = {"A", "AAAA", "CNAME", "MX", "TXT", "NS"};
  return types;
}

std::string DNSService::defaultDig() { return ProgramPaths::forThisSystem().path("/usr/bin/dig"); }

DNSService::DNSService(std::shared_ptr<CommandRunning> runner, std::string dig,
                       std::optional<std::string> server, int serverPort)
    : runner_(std::move(runner)),
      dig_(std::move(dig)),
      server_(std::move(server)),
      serverPort_(serverPort) {}

Command DNSService::command(const std::string& host, const std::string& type) const {
  Command command;
  command.executable = dig_;
  // "+noall +answer +comments" keeps the answer section plus dig's comment lines, which carry the
  // status parse looks for; "+time=3 +tries=1" asks each server once with a 3-second wait.
  command.arguments = {"+noall", "+answer", "+comments", "+time=3", "+tries=1"};
  if (server_) {
    // With a server set, "@server -p port" sends the question there instead of to the system
    // resolver.
    command.arguments.push_back("@" + *server_);
    command.arguments.push_back("-p");
    command.arguments.push_back(std::to_string(serverPort_));
  }
  // The name and the type go in their own option slots: a bare "mx", "ns", "txt", "any", "in"
  // or "ch" would be read as a type or class, and the root asked instead of the host.
  command.arguments.insert(command.arguments.end(), {"-q", host, "-t", type});
  // The runner's own limit on the run; when it fires, the result is TimedOut and parse reports a
  // timeout.
  command.timeout = 8;
  command.maxOutputBytes = kOutputCap;
  return command;
}

DNSOutcome DNSService::query(const std::string& host, const std::string& type,
                             std::stop_token stop) const {
  const auto& types = supportedTypes();
  const bool knownType = std::find(types.begin(), types.end(), type) != types.end();
  // Comparing with the normalized form refuses any host that normalize would change, so only
  // normal-form names reach dig's command line.
  if (!knownType || HostInput::normalize(host) != host) {
    return DNSOutcome::networkFailed("Invalid host or record type.");
  }
  return parse(runner_->run(command(host, type), stop), type);
}

DNSOutcome DNSService::parse(const CommandResult& result, std::string_view type) {
  // dig could not be started at all, so no question was sent.
  if (const auto* launch = std::get_if<CommandResult::LaunchFailed>(&result.outcome)) {
    return DNSOutcome::networkFailed("dig is not available (" + launch->reason + ").");
  }
  // The runner stopped dig at its limit.
  if (std::holds_alternative<CommandResult::TimedOut>(result.outcome)) {
    return DNSOutcome::timedOut();
  }
  const std::string text = joinedOutput(result);
  const auto lines = linesOf(text);

  // Time-outs and the status are read only from dig's own ";;" lines: an answer (a TXT record)
  // may hold any words. A status line is an answer even after an earlier server timed out
  // (";; communications error to …: timed out", then the next server's answer).
  static const Regex statusPattern("status: ([A-Z]+)");
  std::optional<std::string> status;
  bool timedOut = false;
  std::optional<std::string> unreachable;
  for (const auto& line : lines) {
    if (!line.starts_with(";;")) continue;
    if (contains(line, "timed out")) timedOut = true;
    if (!unreachable &&
        (contains(line, "communications error") || contains(line, "no servers could be reached"))) {
      unreachable = std::string(trimWhitespaceAndNewlines(std::string_view(line).substr(2)));
    }
    if (!status) {
      if (auto match = statusPattern.search(line)) status = std::string(match->group(1));
    }
  }
  // Order matters: a status anywhere wins, then a time-out line, then an unreachable-server line,
  // then the last line of output.
  if (!status && timedOut) return DNSOutcome::timedOut();
  // No server answered, none timed out: every one refused the connection or could not be
  // reached, which waiting longer would not change.
  if (!status && unreachable)
    return DNSOutcome::networkFailed(escapeControlCharacters(*unreachable));
  // No status and no recognised error line: the last non-empty output line, such as an error dig
  // printed, is the best clue left.
  if (!status) {
    const auto trimmed = linesOf(trimWhitespaceAndNewlines(text));
    const std::string last = trimmed.empty() ? std::string() : trimmed.back();
    if (!last.empty()) return DNSOutcome::networkFailed(last);
    // A run that "succeeded" without printing anything still answered nothing.
    if (result.succeeded())
      return DNSOutcome::networkFailed("dig printed no answer and no status.");
    return DNSOutcome::networkFailed(result.failureSummary());
  }
  if (*status == "NXDOMAIN") return DNSOutcome::nonexistent();
  if (*status != "NOERROR") return DNSOutcome::serverFailed(*status);

  std::vector<DNSRecord> all;
  // Answer lines: comment lines starting with ';' are skipped, and only lines of exactly five
  // fields with class IN and a decimal TTL become records.
  for (const auto& line : lines) {
    if (line.starts_with(';')) continue;
    auto fields = answerFields(line);
    if (fields.size() != 5 || fields[2] != "IN") continue;
    auto ttl = decimal(fields[1]);
    if (!ttl) continue;
    all.push_back(DNSRecord{fields[0], *ttl, fields[3], fields[4]});
  }
  // The status was NOERROR but no line parsed as a record, so the name exists without data of this
  // type.
  if (all.empty()) return DNSOutcome::noRecordsFound();
  std::vector<DNSRecord> matching;
  for (const auto& record : all) {
    if (record.type == type) matching.push_back(record);
  }
  // No record has the asked type, e.g. only a CNAME came back for an AAAA question: every parsed
  // record is returned so the user still sees where the name points.
  if (matching.empty()) return DNSOutcome::withRecords(std::move(all));
  std::vector<DNSRecord> answer;
  // Otherwise CNAME records come first, then the matching ones: asking A for an alias gives its
  // CNAME line, then the addresses; other types are dropped. For a CNAME question the CNAMEs are
  // already the matches and are not added twice.
  if (type != "CNAME") {
    for (const auto& record : all) {
      if (record.type == "CNAME") answer.push_back(record);
    }
  }
  answer.insert(answer.end(), matching.begin(), matching.end());
  return DNSOutcome::withRecords(std::move(answer));
}

// ---------------------------------------------------------------------------------------------
// Ping

std::string PingOutcome::explanation() const {
  switch (kind) {
    case Kind::finished: {
      // E.g. 2 received of 3 sent, average 14.4 and loss 33.3 give "2 of 3 replies, average 14.4
      // ms (33% loss)".
      std::string text =
          std::to_string(summary.received) + " of " + std::to_string(summary.sent) + " replies";
      if (summary.average) text += formatted(", average %.1f ms", *summary.average);
      if (summary.lossPercent > 0) text += formatted(" (%.0f%% loss)", summary.lossPercent);
      return text;
    }
    case Kind::unreachable:
      return "No reply to " + std::to_string(summary.sent) +
             " packet(s). The host may be down, or it blocks ICMP: many servers do while still "
             "serving HTTPS. Try the TLS tool.";
    case Kind::unknownHost:
      return "The name could not be resolved to an address. Check it with the DNS tool.";
    case Kind::cancelled:
      return "Stopped.";
    case Kind::failed:
      return "ping could not run: " + message;
  }
  // Reached only for a kind value outside the enumerators.
  return {};
}

PingService::PingService(std::shared_ptr<CommandRunning> runner, ProgramPaths paths)
    : runner_(std::move(runner)), paths_(std::move(paths)) {}

Command PingService::command(const std::string& host, int count) const {
  Command command;
  // A colon in a host that passed normalize marks an IPv6 literal, so it goes to ping6, which gets
  // no deadline option.
  if (host.find(':') != std::string::npos) {
    command.executable = paths_.path("/sbin/ping6");
    command.arguments = {"-c", std::to_string(count), host};
    command.timeout = 10;
  } else {
    command.executable = paths_.path("/sbin/ping");
    // On Linux "-t" is the time to live; the deadline is "-w".
    command.arguments = {"-c", std::to_string(count), paths_.isLinux() ? "-w" : "-t", "10", host};
    // The runner's limit is set above the 10 passed to ping, so ping's own deadline normally ends
    // the run first and ping still prints its summary.
    command.timeout = 12;
  }
  command.maxOutputBytes = kOutputCap;
  return command;
}

PingOutcome PingService::ping(const std::string& host, int count, const OutputHandler& onOutput,
                              std::stop_token stop) const {
  // A host that normalize would change never reaches the command line.
  if (HostInput::normalize(host) != host) {
    return PingOutcome{PingOutcome::Kind::failed, {}, "Invalid host."};
  }
  // E.g. 0 becomes 1 and 9 becomes 5; the clamped count goes on the command line and is also
  // parse's fallback for `sent`.
  const int clamped = std::clamp(count, 1, 5);
  const CommandResult result = runner_->run(command(host, clamped), onOutput, stop);
  return parse(result, host, clamped);
}

PingOutcome PingService::parse(const CommandResult& result, const std::string& host, int64_t sent) {
  using Kind = PingOutcome::Kind;
  if (const auto* launch = std::get_if<CommandResult::LaunchFailed>(&result.outcome)) {
    return PingOutcome{Kind::failed, {}, launch->reason};
  }
  // A stopped run is reported as cancelled, whatever it printed before.
  if (std::holds_alternative<CommandResult::Cancelled>(result.outcome)) {
    return PingOutcome{Kind::cancelled, {}, {}};
  }
  const std::string text = joinedOutput(result);
  // macOS, then Linux (glibc's resolver messages).
  static constexpr std::string_view kUnknown[] = {"cannot resolve",
                                                  "Unknown host",
                                                  "nodename nor servname",
                                                  "Name or service not known",
                                                  "Temporary failure in name resolution",
                                                  "No address associated with hostname"};
  // Resolution failures are matched in both streams before any counting, because such a run prints
  // no summary.
  for (auto phrase : kUnknown) {
    if (contains(text, phrase)) return PingOutcome{Kind::unknownHost, {}, {}};
  }

  PingSummary summary;
  summary.host = host;
  summary.sent = sent;
  // Only standard output lines are kept, without the empty ones.
  for (auto& line : linesOf(result.stdoutText)) {
    if (!line.empty()) summary.lines.push_back(std::move(line));
  }

  static const Regex counts("(\\d+) packets transmitted, (\\d+) (packets )?received");
  // Splitting the matched text on spaces and keeping the decimal pieces: "3 packets transmitted, 2
  // received" yields 3 and 2 ("transmitted," fails because of its comma), so sent 3, received 2,
  // loss (3 − 2) / 3 × 100 ≈ 33.3.
  if (auto match = counts.search(text)) {
    std::vector<int64_t> numbers;
    for (const auto& piece : splitAt(match->group(0), ' ')) {
      if (auto number = decimal(piece)) numbers.push_back(*number);
    }
    if (numbers.size() >= 2) {
      summary.sent = numbers[0];
      summary.received = numbers[1];
      summary.lossPercent =
          summary.sent == 0
              ? 100.0
              : static_cast<double>(summary.sent - summary.received) / summary.sent * 100.0;
    }
  } else if (auto status = result.exitStatus()) {
    // Exit status 2 is "no reply" on macOS (which then still prints its summary); on Linux it
    // is an error such as a missing permission, which says so on standard error.
    const bool linuxError = *status == 2 && !trimWhitespaceAndNewlines(result.stderrText).empty();
    if ((*status != 0 && *status != 2) || linuxError) {
      return PingOutcome{Kind::failed, {}, result.failureSummary()};
    }
  }

  static const Regex times("= ([\\d.]+)/([\\d.]+)/([\\d.]+)");
  // The "= min/avg/max" triple, e.g. "= 12.1/14.4/19.8"; substr(2) drops "= ", and a piece counts
  // only when strtod consumes all of it, so the three values are set only when all three parse.
  if (auto match = times.search(text)) {
    std::vector<double> values;
    for (const auto& piece : splitAt(match->group(0).substr(2), '/')) {
      char* end = nullptr;
      const double value = std::strtod(piece.c_str(), &end);
      if (!piece.empty() && end == piece.c_str() + piece.size()) values.push_back(value);
    }
    if (values.size() == 3) {
      summary.minimum = values[0];
      summary.average = values[1];
      summary.maximum = values[2];
    }
  }
  // The kind rests on `received` alone: a summary of 0 replies, or none at all, is unreachable.
  const Kind kind = summary.received > 0 ? Kind::finished : Kind::unreachable;
  return PingOutcome{kind, std::move(summary), {}};
}

// ---------------------------------------------------------------------------------------------
// Addresses

const PublicIPProvider& PublicIPProvider::standard() {
  // Built once on the first call and shared afterwards.
  static const PublicIPProvider provider{"ipify", "https://api.ipify.org"};
  return provider;
}

std::expected<std::string, ToolFailure> PublicIPService::lookup(std::stop_token stop) const {
  const std::string& name = provider_.name;
  // 8 is the limit handed to the fetcher; the time-out sentence below repeats it as 8 seconds.
  auto response = http_->get(provider_.url, 8, stop);
  if (!response) {
    // The fetcher reports libcurl's error text; sort it the way the user can act on it.
    const std::string& error = response.error();
    // Lowercased so that the phrase checks ignore case.
    const std::string lower = asciiLowercased(error);
    static constexpr std::string_view kOffline[] = {"could not resolve", "couldn't resolve",
                                                    "network is unreachable", "no route to host",
                                                    "network is down"};
    for (auto phrase : kOffline) {
      if (contains(lower, phrase)) {
        return std::unexpected(ToolFailure::offline(
            "No connection: " + name +
            " could not be reached. Your local addresses below still work offline."));
      }
    }
    if (contains(lower, "timed out") || contains(lower, "timeout")) {
      return std::unexpected(ToolFailure::timeout(
          name + " did not answer within 8 seconds. The network may be slow or filtered."));
    }
    return std::unexpected(ToolFailure::other("Could not ask " + name + ": " + error));
  }
  // Invalid UTF-8 in the body is sanitized before the body is trimmed and checked.
  const std::string body = sanitizeUTF8(response->body);
  const std::string trimmed(trimWhitespaceAndNewlines(body));
  // The whole answer must be the address: "203.0.113.7:80" or "https://203.0.113.7/" hold an
  // address but are not one, and would be copied as such.
  if (response->status == 200 && HostInput::isIPAddress(trimmed)) return trimmed;
  // Reached on a status other than 200 or on a body that is not exactly one address.
  return std::unexpected(ToolFailure::other(name + " answered with status " +
                                            std::to_string(response->status) +
                                            " instead of an address. Try again in a moment."));
}

std::vector<LocalAddress> LocalAddresses::list() {
  std::vector<LocalAddress> result;
  ifaddrs* list = nullptr;
  // When the interface list cannot be read, the result is simply empty.
  if (getifaddrs(&list) != 0) return result;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // Some interface entries carry no address and are skipped.
    if (entry->ifa_addr == nullptr) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    const int family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    // 1025 bytes, the NI_MAXHOST size, is enough for any numeric host.
    char host[1025] = {};
    // getnameinfo needs the length that matches the address family.
    const socklen_t length =
        family == AF_INET ? sizeof(sockaddr_in) : static_cast<socklen_t>(sizeof(sockaddr_in6));
    if (getnameinfo(entry->ifa_addr, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) {
      continue;
    }
    std::string text(host);
    // Cuts everything from '%' on, the zone suffix of a scoped IPv6 address.
    if (auto percent = text.find('%'); percent != std::string::npos) text.resize(percent);
    // With the zone cut off, an IPv6 address starting "fe80" in any case is link-local and is left
    // out.
    if (family == AF_INET6 && asciiLowercased(text).starts_with("fe80")) continue;
    result.push_back(LocalAddress{entry->ifa_name ? entry->ifa_name : "", std::move(text),
                                  family == AF_INET ? "IPv4" : "IPv6"});
  }
  // The list is freed only after the loop; every skip uses continue, never an early return.
  freeifaddrs(list);
  // "IPv4" sorts before "IPv6" as text, then the interface name decides; stable_sort keeps
  // getifaddrs order for equal pairs.
  std::stable_sort(result.begin(), result.end(), [](const LocalAddress& a, const LocalAddress& b) {
    if (a.family != b.family) return a.family < b.family;
    return a.interface < b.interface;
  });
  return result;
}

}  // namespace benchloft
