#pragma once

#include <QPointer>
#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Features/Services.h"
#include "QuickTools/LocalTools.h"
#include "QuickTools/NetworkTools.h"
#include "UI/Kit/ScreenContext.h"
#include "UI/Kit/ViewKit.h"

class QPushButton;
class QVBoxLayout;

namespace benchloft {

class ImageShrinkTool;
class JSONEditor;
namespace quicktools {
class HostBar;
class SegmentedPicker;
}  // namespace quicktools

// What the Quick Tools page shows. It lives as long as the page; switching tabs keeps all of it.
struct QuickToolsPageState {
  std::optional<std::expected<std::string, ToolFailure>> publicIP;
  std::vector<LocalAddress> local;
  std::string recordType = "A";
  std::optional<DNSOutcome> dns;
  std::string pingLines;
  std::optional<PingOutcome> pingOutcome;
  std::optional<std::expected<TLSReport, ToolFailure>> tls;
  std::optional<JSONProblem> jsonProblem;
  std::optional<std::expected<std::vector<ListeningPort>, ToolFailure>> listening;
  // One flag for the whole page: while any tool runs, no other starts.
  bool busy = false;
};

// The Quick Tools page: seven small tools behind a tab picker bound to the model's quickTab, the
// host bar shared by DNS, ping and TLS, and the cards of each tab (built when the tab is first
// shown). The host tools run only from their button or Return in the host field; nothing runs
// while typing.
class QuickToolsView final : public Page {
  Q_OBJECT
 public:
  struct Tab {
    std::string_view id;
    std::string_view title;
    std::string_view symbol;
  };
  static constexpr std::array<Tab, 7> kTabs = {{
      {"ip", "IP", "network"},
      {"dns", "DNS", "globe"},
      {"ping", "Ping", "dot.radiowaves.left.and.right"},
      {"tls", "TLS", "lock.shield"},
      {"json", "JSON", "curlybraces"},
      {"ports", "Ports", "cable.connector"},
      {"images", "Images", "photo"},
  }};
  // Recent hosts shown under the host bar, newest first.
  static constexpr std::size_t kRecentHosts = 6;
  static constexpr int kPingCount = 4;
  static constexpr int kDefaultTLSPort = 443;

  QuickToolsView(const ScreenContext& context, QWidget* parent = nullptr);
  ~QuickToolsView() override;

  [[nodiscard]] const QuickToolsPageState& state() const { return state_; }
  [[nodiscard]] AppModel& model() const { return context_.model; }
  [[nodiscard]] const ScreenContext& context() const { return context_; }
  [[nodiscard]] TimePoint now() const;
  // Whether the tab id shows the host bar ("dns", "ping", "tls").
  [[nodiscard]] static bool usesHostBar(std::string_view tab);

  // Runs the host tool of the current tab on the host bar's input.
  void run();
  void applyFixture();
  void takePendingJSON();
  // Format (pretty) or Minify (compact) the JSON editor's text.
  void apply(JSONTool::Style style);
  [[nodiscard]] bool isFormatting() const { return formatting_; }
  // What the running (or last) Format or Minify does.
  [[nodiscard]] JSONTool::Style formattingStyle() const { return formattingStyle_; }
  // True when the editor's text of that generation came out of a successful Format or Minify.
  [[nodiscard]] bool isKnownValid(std::uint64_t generation) const {
    return validGeneration_ && *validGeneration_ == generation;
  }
  void pasteJSON();
  void clearJSON();
  void askPublicIP();
  void refreshLocal();
  void setRecordType(const std::string& type);
  void stopPing();
  // Reads the listening ports unless a result is held (the ports card was shown).
  void readPortsIfNeeded();
  // The Refresh button of the ports card: reads again, holding the page's busy flag.
  void refreshPorts();
  void showPortOwner(std::int64_t port);
  void reviewDNSFlush();

  // A plain button that copies `text()` (taken when pressed) through the model.
  [[nodiscard]] QPushButton* copyButton(const QString& title, std::function<std::string()> text,
                                        QWidget* parent) const;

  // The editor of the JSON tab (the tab is built on first use).
  [[nodiscard]] JSONEditor* jsonEditor();
  // The image shrinker while the images tab shows.
  [[nodiscard]] ImageShrinkTool* imageTool() const;
  [[nodiscard]] quicktools::SegmentedPicker* tabPicker() const { return picker_; }

 signals:
  // Any change of the page state; the cards draw themselves again.
  void stateChanged();

 private:
  void showTab();
  // The widget of tab `id`, built on first use.
  QWidget* tabWidget(const std::string& id);
  void changed();
  void setBusy(bool busy);
  void leavePorts();

  ScreenContext context_;
  QuickToolsPageState state_;
  quicktools::SegmentedPicker* picker_ = nullptr;
  quicktools::HostBar* hostBar_ = nullptr;
  JSONEditor* jsonEditor_ = nullptr;
  QVBoxLayout* tabColumn_ = nullptr;
  std::vector<std::pair<std::string, QWidget*>> tabWidgets_;
  QWidget* imagesHolder_ = nullptr;
  QPointer<ImageShrinkTool> imageTool_;
  std::string shownTab_;
  std::shared_ptr<std::stop_source> pingTask_;
  std::shared_ptr<std::stop_source> portsShownTask_;
  std::uint64_t portsShownRead_ = 0;
  bool formatting_ = false;
  JSONTool::Style formattingStyle_ = JSONTool::Style::pretty;
  // A Format or Minify asked for while another runs (a text handed over meanwhile): its style
  // and the editor's text generation it was asked for.
  std::optional<std::pair<JSONTool::Style, std::uint64_t>> formatNext_;
  std::optional<std::uint64_t> validGeneration_;
};

[[nodiscard]] QWidget* makeQuickToolsScreen(const ScreenContext& context, QWidget* parent);

}  // namespace benchloft
