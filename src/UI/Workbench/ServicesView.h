#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Features/Services.h"
#include "UI/Kit/ScreenContext.h"
#include "UI/Kit/ViewKit.h"

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace benchloft {

// Who holds a TCP port: one card per listening process with who manages it, a copyable
// diagnosis, and reviewed plans to stop, restart or ask it to quit. The port field is the
// model's port query, so other places hand a port over by setting it.
class ServicesView final : public Page {
  Q_OBJECT

 public:
  ServicesView(const ScreenContext& context, QWidget* parent = nullptr);

  // A whole decimal integer with an optional sign, read without trimming; nothing on any other
  // text or on overflow of 64 bits.
  [[nodiscard]] static std::optional<std::int64_t> parsePort(std::string_view text);
  // "Listening on": the addresses and whether they reach beyond this machine.
  [[nodiscard]] static std::string listeningText(const ListeningPort& listener);

  // Validates the field and starts a lookup.
  void lookup();

  [[nodiscard]] const std::vector<PortDiagnosis>& diagnoses() const { return diagnoses_; }
  [[nodiscard]] const std::optional<std::string>& message() const { return message_; }
  [[nodiscard]] bool isBusy() const { return busy_; }
  [[nodiscard]] std::optional<std::int64_t> lastChecked() const { return lastChecked_; }

 private:
  void review(ServicesInspector::Action action, const PortDiagnosis& diagnosis);
  void updateControls();
  void rebuildCards();
  QWidget* card(const PortDiagnosis& diagnosis, QWidget* parent);

  AppModel& model_;
  std::vector<PortDiagnosis> diagnoses_;
  std::optional<std::string> message_;
  bool busy_ = false;
  std::optional<std::int64_t> lastChecked_;
  bool reviewWasOpen_ = false;

  QLineEdit* field_ = nullptr;
  QPushButton* find_ = nullptr;
  QWidget* spinner_ = nullptr;
  QVBoxLayout* cards_ = nullptr;
};

[[nodiscard]] QWidget* makeServicesScreen(const ScreenContext& context, QWidget* parent);

}  // namespace benchloft
