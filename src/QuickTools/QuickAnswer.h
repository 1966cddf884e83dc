#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Core/Json.h"
#include "Features/CommandCenter.h"
#include "Features/Services.h"
#include "Inventory/Models.h"
#include "QuickTools/NetworkTools.h"
#include "QuickTools/QuickIntent.h"
#include "QuickTools/TLSInspector.h"

namespace benchloft {

// One answer card of the quick panel and the overview.
struct QuickAnswer {
  enum class Tone { ok, warning, failure };

  struct Line {
    std::string label;
    std::string value;
    Tone tone = Tone::ok;
    [[nodiscard]] std::string id() const { return label + "|" + value; }
    bool operator==(const Line&) const = default;
  };

  std::string title;
  std::string headline;
  std::optional<std::string> copyText;
  Tone tone = Tone::ok;
  std::vector<Line> lines;
  std::optional<std::string> body;
  std::optional<std::string> note;
  std::optional<CenterAction> followUp;

  bool operator==(const QuickAnswer&) const = default;
};

// Turns a recognised question into one answer by running the quick tools' services once. It
// never changes anything on the machine and never fails: a failing or cancelled service gives a
// warning or failure card. Holds no mutable state; callable from any thread.
class QuickAnswerEngine {
 public:
  std::shared_ptr<PublicIPService> publicIP;
  std::shared_ptr<DNSService> dns;
  std::shared_ptr<PingService> ping;
  std::shared_ptr<TLSInspecting> tls;
  std::shared_ptr<PortsService> ports;
  std::function<std::vector<LocalAddress>()> localAddresses = [] { return LocalAddresses::list(); };
  std::string home;

  [[nodiscard]] QuickAnswer answer(const QuickIntent& intent, const InventorySnapshot* snapshot,
                                   TimePoint now, std::stop_token stop = {}) const;

  [[nodiscard]] QuickAnswer ipAnswer(std::stop_token stop = {}) const;
  [[nodiscard]] QuickAnswer portAnswer(int port, std::stop_token stop = {}) const;
  [[nodiscard]] QuickAnswer portsAnswer(std::stop_token stop = {}) const;
  [[nodiscard]] QuickAnswer toolAnswer(const std::string& toolID, const InventorySnapshot* snapshot,
                                       TimePoint now) const;
  [[nodiscard]] static QuickAnswer jsonAnswer(std::string_view text);

  [[nodiscard]] QuickAnswer pingAnswer(const Endpoint& endpoint, const std::string& input,
                                       std::stop_token stop = {}) const;
  [[nodiscard]] QuickAnswer dnsAnswer(const Endpoint& endpoint, const std::string& type,
                                      const std::string& input, std::stop_token stop = {}) const;
  [[nodiscard]] QuickAnswer tlsAnswer(const Endpoint& endpoint, const std::string& input,
                                      TimePoint now, std::stop_token stop = {}) const;
  // The A records and the certificate, looked up at the same time.
  [[nodiscard]] QuickAnswer overviewAnswer(const Endpoint& endpoint, const std::string& input,
                                           TimePoint now, std::stop_token stop = {}) const;

  [[nodiscard]] std::vector<QuickAnswer::Line> localLines() const;
  [[nodiscard]] static QuickAnswer::Line tlsLine(
      const std::expected<TLSReport, ToolFailure>& inspection, TimePoint now);
  [[nodiscard]] static QuickAnswer::Tone tone(const TLSReport& report, TimePoint now);
  [[nodiscard]] static std::string shortText(const DNSOutcome& outcome);
  // The shared relative form (relativeDate): "now", "5 minutes ago", "yesterday", "in 3 days", …
  [[nodiscard]] static std::string relative(TimePoint date, TimePoint now);
  // Whole days from `now` to `date`, rounded down (an hour past gives -1).
  [[nodiscard]] static long long daysLeft(TimePoint date, TimePoint now);
};

}  // namespace benchloft
