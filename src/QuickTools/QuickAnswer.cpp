/*
 * Builds the single answer card (QuickAnswer) for a parsed quick intent. answer() dispatches on
 * the intent's variant to one builder per kind: port, listening ports, public IP, installed tool,
 * JSON, ping, DNS, certificate, or a host overview. Each builder calls its optional service
 * (publicIP, ports, ping, dns, tls, localAddresses) and turns a missing service into the same
 * failure card a failed call gives. A card gets a title, a headline, a tone, detail lines, a note,
 * text to copy and a follow-up action. The overview sends its certificate inspection and its DNS
 * lookup at the same time and waits for both.
 */
#include "QuickTools/QuickAnswer.h"

#include <cmath>
#include <cstdio>
#include <future>

#include "Core/DisplayDates.h"
#include "Core/Text.h"
#include "Inventory/MachineWording.h"
#include "Inventory/ToolCatalog.h"
#include "QuickTools/LocalTools.h"

namespace benchloft {

namespace {

using Tone = QuickAnswer::Tone;
using Line = QuickAnswer::Line;

// The longest subject, issuer or names text a certificate card shows.
constexpr std::size_t kCertificateTextCharacters = 200;

// The note for an empty list, a list cut at eight entries, and a port with no visible process.
constexpr const char* kListenSentence =
    "Shows TCP ports in LISTEN state for processes your account can see. Ports opened by other "
    "users or system daemons need administrator rights and are not listed.";

// plural(1, "day") gives "1 day"; plural(0, "day") gives "0 days".
std::string plural(long long count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

std::string fixed1(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

// The action id joins tab and host, e.g. "ping|example.com"; the action carries the user's own
// input, so Quick Tools opens with the same text.
CenterAction toolsFollowUp(std::string tab, const std::string& host, std::string symbol,
                           std::string input) {
  return {tab + "|" + host, "Open in Quick Tools", "", std::move(symbol),
          CenterAction::QuickTool{tab, std::move(input)}};
}

// "Mar 1, 2026 at 12:00 PM" in this machine's time zone.
std::string dayText(long long days) {
  // 3 gives "3 days left", 0 gives "0 days left", −1 gives "Expired 1 day ago".
  if (days >= 0) return plural(days, "day") + " left";
  return "Expired " + plural(-days, "day") + " ago";
}

}  // namespace

long long QuickAnswerEngine::daysLeft(TimePoint date, TimePoint now) {
  const std::int64_t seconds = secondsBetween(now, date);  // any two dates, no overflow
  // Floor division: for −3600 seconds, C++ truncates −3600 / 86 400 to 0, the remainder −3600 is
  // negative, so the result is −1; 90 000 seconds give 1. A moment just past counts as one day
  // ago.
  return seconds / 86'400 - (seconds % 86'400 < 0 ? 1 : 0);
}

std::string QuickAnswerEngine::relative(TimePoint date, TimePoint now) {
  return relativeDate(date, now);
}

std::vector<Line> QuickAnswerEngine::localLines() const {
  std::vector<Line> lines;
  // With no address source set, the card simply has no local lines.
  if (!localAddresses) return lines;
  for (const auto& address : localAddresses()) {
    // Only IPv4 addresses appear on the card.
    if (address.family == "IPv4") {
      lines.push_back({"Local · " + address.interface, address.address, Tone::ok});
    }
  }
  return lines;
}

QuickAnswer QuickAnswerEngine::answer(const QuickIntent& intent, const InventorySnapshot* snapshot,
                                      TimePoint now, std::stop_token stop) const {
  using Kind = QuickIntent::HostFocus::Kind;
  if (const auto* port = std::get_if<QuickIntent::Port>(&intent.value)) {
    return portAnswer(port->number, stop);
  }
  if (const auto* host = std::get_if<QuickIntent::Host>(&intent.value)) {
    switch (host->focus.kind) {
      case Kind::tls:
        return tlsAnswer(host->endpoint, host->input, now, stop);
      case Kind::dns:
        return dnsAnswer(host->endpoint, host->focus.recordType, host->input, stop);
      case Kind::ping:
        return pingAnswer(host->endpoint, host->input, stop);
      case Kind::overview:
        // A bare IP address gets the ping card instead of the overview.
        if (host->endpoint.isIPAddress()) return pingAnswer(host->endpoint, host->input, stop);
        return overviewAnswer(host->endpoint, host->input, now, stop);
    }
  }
  if (const auto* json = std::get_if<QuickIntent::JSONText>(&intent.value)) {
    return jsonAnswer(json->text);
  }
  if (const auto* tool = std::get_if<QuickIntent::Tool>(&intent.value)) {
    return toolAnswer(tool->toolID, snapshot, now);
  }
  if (std::holds_alternative<QuickIntent::PublicIP>(intent.value)) return ipAnswer(stop);
  // Any intent not matched above lists the listening ports.
  return portsAnswer(stop);
}

QuickAnswer QuickAnswerEngine::ipAnswer(std::stop_token stop) const {
  QuickAnswer card;
  card.followUp = CenterAction{"open|ip", "Open in Quick Tools", "", "network",
                               CenterAction::QuickTool{"ip", ""}};
  // Local lines are filled before the lookup, so they show even when the public address is
  // unknown.
  card.lines = localLines();
  // A missing service becomes an ordinary failure, so the branches below handle both cases alike.
  const auto address = publicIP ? publicIP->lookup(stop)
                                : std::expected<std::string, ToolFailure>(std::unexpected(
                                      ToolFailure::other("No public-address service is set.")));
  if (address) {
    // publicIP is non-null here, since a null one produced the error branch.
    card.title = "Public IP · " + publicIP->provider().name;
    card.headline = *address;
    card.copyText = *address;
    card.tone = Tone::ok;
  } else {
    card.title = "Public IP";
    card.headline = "Public IP unknown";
    card.tone = Tone::failure;
    card.note = address.error().message;
  }
  return card;
}

QuickAnswer QuickAnswerEngine::portAnswer(int port, std::stop_token stop) const {
  const std::string n = std::to_string(port);
  QuickAnswer card;
  card.title = "Port " + n;
  const auto listed = ports ? ports->listening(stop)
                            : std::expected<std::vector<ListeningPort>, ToolFailure>(
                                  std::unexpected(ToolFailure::other("Ports are not available.")));
  if (!listed) {
    card.headline = "Could not check port " + n;
    card.tone = Tone::failure;
    card.note = listed.error().message;
    return card;
  }
  // Pointers into *listed, which lives until the function returns.
  std::vector<const ListeningPort*> matches;
  for (const auto& entry : *listed) {
    if (entry.port == port) matches.push_back(&entry);
  }
  if (matches.empty()) {
    card.headline = "No process visible on port " + n;
    card.tone = Tone::warning;
    card.note = kListenSentence;
    return card;
  }
  // The first match in list order becomes the headline; every further one gets an "Also" line.
  const ListeningPort& first = *matches.front();
  card.headline = first.command + " · pid " + std::to_string(first.pid);
  card.copyText = std::to_string(first.pid);
  card.tone = Tone::ok;
  std::string addresses = join(first.addresses, ", ");
  // isLocalOnly() adds "(… only)" with the machine wording for this computer.
  if (first.isLocalOnly()) addresses += " (" + MachineWording::current().thisMachine() + " only)";
  card.lines = {{"PID", std::to_string(first.pid), Tone::ok},
                {"Address", addresses, Tone::ok},
                {"User", first.user, Tone::ok}};
  for (std::size_t i = 1; i < matches.size(); ++i) {
    card.lines.push_back(
        {"Also", matches[i]->command + " · pid " + std::to_string(matches[i]->pid), Tone::ok});
  }
  card.followUp = CenterAction{"port|" + n, "Stop or restart it in Services & Ports", "",
                               "point.3.connected.trianglepath.dotted", CenterAction::Port{port}};
  return card;
}

QuickAnswer QuickAnswerEngine::portsAnswer(std::stop_token stop) const {
  QuickAnswer card;
  card.title = "Listening ports";
  const auto listed = ports ? ports->listening(stop)
                            : std::expected<std::vector<ListeningPort>, ToolFailure>(
                                  std::unexpected(ToolFailure::other("Ports are not available.")));
  if (!listed) {
    card.headline = "Could not list ports";
    card.tone = Tone::failure;
    card.note = listed.error().message;
    return card;
  }
  // The follow-up is set only once the list was obtained.
  card.followUp = CenterAction{"open|ports", "Open in Quick Tools", "", "wrench.and.screwdriver",
                               CenterAction::QuickTool{"ports", ""}};
  const auto count = static_cast<long long>(listed->size());
  if (count == 0) {
    card.headline = "No listening port visible";
    card.tone = Tone::warning;
    card.note = kListenSentence;
    return card;
  }
  card.headline = plural(count, "listening port");
  card.tone = Tone::ok;
  std::vector<std::string> copy;
  for (std::size_t i = 0; i < listed->size(); ++i) {
    const auto& entry = (*listed)[i];
    const std::string port = ":" + std::to_string(entry.port);
    // At most 8 lines are shown while copyText holds every port; with 11 ports the note starts "3
    // more in Quick Tools.".
    if (i < 8) {
      card.lines.push_back({port, entry.command + " · pid " + std::to_string(entry.pid), Tone::ok});
    }
    copy.push_back(port + " " + entry.command + " (" + std::to_string(entry.pid) + ")");
  }
  card.copyText = join(copy, "\n");
  card.note = count > 8 ? std::to_string(count - 8) + " more in Quick Tools. " + kListenSentence
                        : std::string(kListenSentence);
  return card;
}

QuickAnswer QuickAnswerEngine::toolAnswer(const std::string& toolID,
                                          const InventorySnapshot* snapshot, TimePoint now) const {
  std::vector<const Installation*> found;
  // A null snapshot finds nothing, which leads to the not-found card.
  if (snapshot != nullptr) {
    for (const auto& installation : snapshot->installations) {
      if (installation.toolID == toolID) found.push_back(&installation);
    }
  }
  QuickAnswer card;
  if (found.empty()) {
    const auto* known = ToolCatalog::tool(toolID);
    card.title = known != nullptr ? known->name : toolID;
    card.headline = "Not found in the last scan";
    card.tone = Tone::warning;
    card.note = "Refresh the inventory to look again.";
    return card;
  }
  // The main installation is the first one active for some PATH, else the first with a best path
  // index, else the first found.
  const Installation* main = nullptr;
  for (const auto* i : found) {
    if (!i->activeFor.empty()) {
      main = i;
      break;
    }
  }
  for (const auto* i : found) {
    if (main == nullptr && i->bestPathIndex()) main = i;
  }
  if (main == nullptr) main = found.front();

  const char* userHome = std::getenv("HOME");
  auto shown = [&](const std::string& path) {
    // Paths are shown with the `home` member and then $HOME replaced by "~"; an empty value of
    // either is not replaced.
    std::string text = home.empty() ? path : replaceAll(path, home, "~");
    if (userHome != nullptr && *userHome != '\0') text = replaceAll(text, userHome, "~");
    return text;
  };

  card.title = main->toolName;
  card.headline =
      main->version ? main->toolName + " " + *main->version : main->toolName + " · version unknown";
  // The version is copied when known; otherwise copyText stays empty.
  card.copyText = main->version;
  // ok needs both a known version and an active installation; anything less is a warning.
  card.tone = main->version && !main->activeFor.empty() ? Tone::ok : Tone::warning;
  card.lines = {{"Owner", displayName(main->owner), Tone::ok},
                {"Path", shown(main->resolvedPath), Tone::ok}};
  for (const auto* other : found) {
    // Installations are compared by id, so the main one is not listed twice.
    if (other->id == main->id) continue;
    card.lines.push_back({"Also installed",
                          other->version.value_or("version unknown") + " · " +
                              displayName(other->owner) + " · " + shown(other->resolvedPath),
                          Tone::ok});
  }
  std::vector<std::string> sentences;
  if (main->activeFor.empty()) {
    sentences.push_back("This installation is not the first match on the observed PATH.");
  }
  // snapshot is non-null here, because found is empty whenever it is null.
  sentences.push_back("From the scan " + relative(snapshot->capturedAt, now) + ".");
  card.note = join(sentences, " ");
  card.followUp = CenterAction{"tool|" + main->id, "Show in Installed", "", "terminal",
                               CenterAction::ShowInstallation{main->id}};
  return card;
}

QuickAnswer QuickAnswerEngine::jsonAnswer(std::string_view text) {
  QuickAnswer card;
  card.title = "JSON";
  const auto formatted = JSONTool::format(text, JSONTool::Style::pretty, "  ");
  if (!formatted) {
    // tooLarge marks text that parsed but whose formatted form would pass the output cap: a
    // warning, not a failure.
    const bool valid = formatted.error().tooLarge;
    card.headline = valid ? "Valid JSON · too large to format" : "Invalid JSON";
    card.tone = valid ? Tone::warning : Tone::failure;
    card.note = formatted.error().description();
    return card;
  }
  // Counts the pieces between newlines of the formatted text.
  const long long lines = static_cast<long long>(splitAt(*formatted, '\n').size());
  card.headline = "Valid JSON · " + plural(lines, "line") + " formatted";
  card.copyText = *formatted;
  card.body = *formatted;
  card.tone = Tone::ok;
  return card;
}

QuickAnswer QuickAnswerEngine::pingAnswer(const Endpoint& endpoint, const std::string& input,
                                          std::stop_token stop) const {
  const std::string& h = endpoint.host;
  QuickAnswer card;
  card.title = "Ping · " + h;
  card.followUp = toolsFollowUp("ping", h, "dot.radiowaves.left.and.right", input);
  PingOutcome outcome;
  if (ping) {
    // Three echo requests, with no handler for streamed output.
    outcome = ping->ping(h, 3, nullptr, stop);
  } else {
    outcome.kind = PingOutcome::Kind::failed;
    outcome.message = "Ping is not available.";
  }
  switch (outcome.kind) {
    case PingOutcome::Kind::finished: {
      const auto& summary = outcome.summary;
      // Min and max appear only when both were parsed.
      if (summary.minimum && summary.maximum) {
        card.lines.push_back({"Min / max",
                              fixed1(*summary.minimum) + " / " + fixed1(*summary.maximum) + " ms",
                              Tone::ok});
      }
      card.lines.push_back(
          {"Replies", std::to_string(summary.received) + " of " + std::to_string(summary.sent),
           Tone::ok});
      if (summary.average) {
        card.headline = fixed1(*summary.average) + " ms";
        card.copyText = card.headline;
      } else {
        card.headline = "Replied";
      }
      // Any loss makes the card a warning, e.g. 2 of 3 replies.
      card.tone = summary.lossPercent > 0 ? Tone::warning : Tone::ok;
      break;
    }
    case PingOutcome::Kind::unreachable:
    // Both count as no reply; the explanation says which case it was.
    case PingOutcome::Kind::unknownHost:
      card.headline = "No reply";
      card.tone = Tone::warning;
      card.note = outcome.explanation();
      break;
    case PingOutcome::Kind::failed:
    // A cancelled run is shown the same way as one that could not start.
    case PingOutcome::Kind::cancelled:
      card.headline = "Ping did not run";
      card.tone = Tone::failure;
      card.note = outcome.explanation();
      break;
  }
  return card;
}

std::string QuickAnswerEngine::shortText(const DNSOutcome& outcome) {
  switch (outcome.kind) {
    case DNSOutcome::Kind::records:
      // The first record's value, or empty text if the record list is empty.
      return outcome.records.empty() ? std::string() : outcome.records.front().value;
    case DNSOutcome::Kind::serverFailure:
      return "Resolver answered " + outcome.text;
    case DNSOutcome::Kind::networkFailure:
      return "DNS query not sent";
    case DNSOutcome::Kind::noRecords:
      return "No record of this type";
    case DNSOutcome::Kind::nxdomain:
      return "Domain not found (NXDOMAIN)";
    case DNSOutcome::Kind::timeout:
      return "DNS did not answer";
  }
  return "";
}

namespace {

// No records and NXDOMAIN are definite answers and only warn; time-outs, resolver errors and
// unsent queries are failures.
Tone dnsFailureTone(const DNSOutcome& outcome) {
  return outcome.kind == DNSOutcome::Kind::noRecords || outcome.kind == DNSOutcome::Kind::nxdomain
             ? Tone::warning
             : Tone::failure;
}

// The records of `type`, or every record when none has that type.
std::vector<const DNSRecord*> preferred(const DNSOutcome& outcome, std::string_view type) {
  // For an A question answered with a CNAME and two A records, only the two A records are chosen.
  std::vector<const DNSRecord*> chosen;
  for (const auto& record : outcome.records) {
    if (record.type == type) chosen.push_back(&record);
  }
  if (chosen.empty()) {
    for (const auto& record : outcome.records) chosen.push_back(&record);
  }
  return chosen;
}

// The values one per line, used as copyText.
std::string values(const std::vector<const DNSRecord*>& records) {
  std::vector<std::string> out;
  for (const auto* record : records) out.push_back(record->value);
  return join(out, "\n");
}

}  // namespace

QuickAnswer QuickAnswerEngine::dnsAnswer(const Endpoint& endpoint, const std::string& type,
                                         const std::string& input, std::stop_token stop) const {
  const std::string& h = endpoint.host;
  QuickAnswer card;
  card.title = type + " · " + h;
  card.followUp = toolsFollowUp("dns", h, "globe", input);
  const DNSOutcome outcome =
      dns ? dns->query(h, type, stop) : DNSOutcome::networkFailed("DNS is not available.");
  // The headline and copyText use the preferred records, but the lines list every record with its
  // type and TTL.
  if (outcome.kind == DNSOutcome::Kind::records && !outcome.records.empty()) {
    const auto chosen = preferred(outcome, type);
    card.headline = chosen.front()->value;
    card.copyText = values(chosen);
    for (const auto& record : outcome.records) {
      card.lines.push_back(
          {record.type + " · TTL " + std::to_string(record.ttl), record.value, Tone::ok});
    }
    card.tone = Tone::ok;
    return card;
  }
  // No records: the headline gives the short reason and the note the full sentence.
  card.headline = shortText(outcome);
  card.note = outcome.explanation(h, type);
  card.tone = dnsFailureTone(outcome);
  return card;
}

QuickAnswer::Tone QuickAnswerEngine::tone(const TLSReport& report, TimePoint now) {
  // No expiry date gives a warning and a past one a failure; ok needs at least 15 days left, a
  // trusted chain and a start date that is unknown or already passed. With 14 days left and
  // trusted, the tone is a warning.
  if (!report.notAfter) return Tone::warning;
  const long long days = daysLeft(*report.notAfter, now);
  if (days < 0) return Tone::failure;
  if (days >= 15 && report.trusted && (!report.notBefore || *report.notBefore <= now)) {
    return Tone::ok;
  }
  return Tone::warning;
}

QuickAnswer::Line QuickAnswerEngine::tlsLine(
    const std::expected<TLSReport, ToolFailure>& inspection, TimePoint now) {
  // A failed inspection still yields a line, carrying the failure message.
  if (!inspection) return {"Certificate", inspection.error().message, Tone::failure};
  return {"Certificate", inspection->status(now), tone(*inspection, now)};
}

QuickAnswer QuickAnswerEngine::tlsAnswer(const Endpoint& endpoint, const std::string& input,
                                         TimePoint now, std::stop_token stop) const {
  const std::string& h = endpoint.host;
  // Port 443 when the endpoint names none.
  const int port = endpoint.port.value_or(443);
  QuickAnswer card;
  card.title = "Certificate · " + h + ":" + std::to_string(port);
  card.followUp = toolsFollowUp("tls", h, "lock.shield", input);
  const auto inspection =
      tls ? tls->inspect(h, port, stop)
          : std::expected<TLSReport, ToolFailure>(
                std::unexpected(ToolFailure::other("Certificate inspection is not available.")));
  if (!inspection) {
    card.headline = "Certificate not read";
    card.tone = Tone::failure;
    card.note = inspection.error().message;
    return card;
  }
  const TLSReport& report = *inspection;
  // The certificate's texts are the server's: shown escaped, and never longer than a line.
  const auto shown = [](std::string_view text) {
    return shortened(escapeControlCharacters(text), kCertificateTextCharacters);
  };
  card.lines = {{"Subject", shown(report.subject), Tone::ok},
                {"Issuer", shown(report.issuer), Tone::ok}};
  if (report.notAfter) card.lines.push_back({"Expires", shortDate(*report.notAfter), Tone::ok});
  if (!report.alternativeNames.empty()) {
    // The alternative names are joined with a limit of 4 passed to join, then escaped and
    // shortened like the other texts.
    card.lines.push_back({"Names", shown(join(report.alternativeNames, ", ", 4)), Tone::ok});
  }
  if (report.notAfter) {
    card.headline = dayText(daysLeft(*report.notAfter, now));
    // copyText gets the exact expiry in ISO 8601, while the headline gives the day count.
    card.copyText = formatISO8601(*report.notAfter);
  } else {
    card.headline = "Dates unknown";
  }
  card.tone = tone(report, now);
  card.note = report.status(now);
  return card;
}

QuickAnswer QuickAnswerEngine::overviewAnswer(const Endpoint& endpoint, const std::string& input,
                                              TimePoint now, std::stop_token stop) const {
  const std::string& h = endpoint.host;
  const int port = endpoint.port.value_or(443);
  // Both questions go out at once; the answer waits for both (each honours the same stop).
  auto certificate = std::async(std::launch::async, [&] {
    return tls ? tls->inspect(h, port, stop)
               : std::expected<TLSReport, ToolFailure>(std::unexpected(
                     ToolFailure::other("Certificate inspection is not available.")));
  });
  // The DNS lookup runs on this thread while the inspection runs on the other.
  const DNSOutcome outcome =
      dns ? dns->query(h, "A", stop) : DNSOutcome::networkFailed("DNS is not available.");
  const auto inspection = certificate.get();

  QuickAnswer card;
  card.title = h;
  card.followUp = toolsFollowUp("dns", h, "globe", input);
  // The certificate line is built whatever DNS returned and always goes last on the card.
  const Line certificateLine = tlsLine(inspection, now);
  if (outcome.kind == DNSOutcome::Kind::records && !outcome.records.empty()) {
    const auto chosen = preferred(outcome, "A");
    card.headline = chosen.front()->value;
    card.copyText = values(chosen);
    for (const auto& record : outcome.records) {
      card.lines.push_back({record.type, record.value, Tone::ok});
    }
    // DNS succeeded: the card is ok only when the certificate line is ok too, so a certificate
    // close to expiry makes it a warning.
    card.tone = certificateLine.tone == Tone::ok ? Tone::ok : Tone::warning;
  } else {
    card.headline = shortText(outcome);
    card.note = outcome.explanation(h, "A");
    // DNS failed: the tone comes from DNS alone, though the certificate line is still shown.
    card.tone = dnsFailureTone(outcome);
  }
  card.lines.push_back(certificateLine);
  return card;
}

}  // namespace benchloft
