#pragma once

// The cards of the Quick Tools page. Each keeps its buttons and fields and draws its state again
// whenever the page state changes; lists are rebuilt only when their data changed.

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "UI/Kit/ViewKit.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

namespace benchloft {

class JSONEditor;
class QuickToolsView;

namespace quicktools {

class SegmentedPicker;
class SymbolLabel;

// The host field shared by DNS, ping and TLS, with the run button, the host read from the input,
// favourites and recent hosts.
class HostBar final : public Card {
 public:
  explicit HostBar(QuickToolsView& page, QWidget* parent = nullptr);
  void render();
  [[nodiscard]] QLineEdit* field() const { return field_; }
  [[nodiscard]] QPushButton* runButton() const { return run_; }

 private:
  void renderChips();

  QuickToolsView& page_;
  QLineEdit* field_;
  QPushButton* run_;
  QWidget* endpointRow_;
  QLabel* host_;
  QLabel* portLabel_;
  QLabel* port_;
  QLabel* portNote_;
  QToolButton* favorite_;
  SymbolLabel* warning_;
  QWidget* chipsArea_;
  QHBoxLayout* chips_;
  QLabel* historyOff_;
  std::vector<std::string> shownChips_;
};

// The "ip" tab: the public address card and the local addresses card.
[[nodiscard]] QWidget* makeIPTab(QuickToolsView& page, QWidget* parent);
// The content of the "DNS records" card.
[[nodiscard]] QWidget* makeDNSTool(QuickToolsView& page, QWidget* parent);
// The content of the "Ping" card.
[[nodiscard]] QWidget* makePingTool(QuickToolsView& page, QWidget* parent);
// The content of the "TLS certificate" card.
[[nodiscard]] QWidget* makeTLSTool(QuickToolsView& page, QWidget* parent);
// The content of the JSON card around the page's editor.
[[nodiscard]] QWidget* makeJSONTool(QuickToolsView& page, JSONEditor* editor, QWidget* parent);
// The ports card (it is its own card).
[[nodiscard]] QWidget* makePortsTool(QuickToolsView& page, QWidget* parent);
// The content of the "DNS cache" card.
[[nodiscard]] QWidget* makeDNSCacheTool(QuickToolsView& page, QWidget* parent);

}  // namespace quicktools
}  // namespace benchloft
