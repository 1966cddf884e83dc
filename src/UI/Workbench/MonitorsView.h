#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Features/DomainMonitor.h"
#include "UI/Kit/ScreenContext.h"
#include "UI/Kit/ViewKit.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QStackedWidget;
class QVBoxLayout;

namespace benchloft {

namespace diagnostics {
class RowListView;
class RowsModel;
}  // namespace diagnostics

// The watched hosts: add one typed as a domain or URL, edit its settings in place (every edit
// is saved at once through the model), read its last observation, next check and newest
// events, check it now or remove it. Checks are always the model's.
class MonitorsView final : public Page {
  Q_OBJECT

 public:
  static constexpr std::size_t kShownEvents = 15;
  static constexpr std::array<std::string_view, 6> kRecordTypes = {"A",  "AAAA", "CNAME",
                                                                   "MX", "TXT",  "NS"};

  MonitorsView(const ScreenContext& context, QWidget* parent = nullptr);

  // Whole days from `now` to `notAfter`, rounded down, as the certificate card of the quick
  // tools counts them: a certificate that ended an hour ago is -1, never 0.
  [[nodiscard]] static std::int64_t daysLeft(TimePoint notAfter, TimePoint now);
  // "Expires <date> (<days> days) · <issuer>"; empty without an expiry date.
  [[nodiscard]] static std::string certificateText(const MonitorObservation& observation,
                                                   TimePoint now);
  // "Disabled", "As soon as possible while Benchloft is running" or "<date> while Benchloft is
  // running".
  [[nodiscard]] static std::string nextCheckText(const DomainMonitor& monitor);

  // The add row's action: validates the field, refuses a host and port already watched,
  // appends the new monitor, selects it and starts its first check.
  void add();

  [[nodiscard]] const std::optional<Uuid>& selected() const { return selected_; }
  [[nodiscard]] const std::optional<std::string>& error() const { return error_; }
  [[nodiscard]] diagnostics::RowsModel* monitorsModel() const { return rows_; }

 private:
  [[nodiscard]] const DomainMonitor* selectedMonitor() const;
  // Writes one change into the selected monitor's element (one assignment, saved at once).
  void edit(const std::function<void(DomainMonitor&)>& change);
  void select(std::optional<Uuid> id);
  void refresh();
  void updateRows();
  void updateAddRow();
  void buildDetail();
  void updateDetail(const DomainMonitor& monitor);

  AppModel& model_;
  std::optional<Uuid> selected_;
  std::optional<std::string> error_;

  QLineEdit* host_ = nullptr;
  QPushButton* add_ = nullptr;
  QLabel* errorLabel_ = nullptr;
  diagnostics::RowListView* list_ = nullptr;
  diagnostics::RowsModel* rows_ = nullptr;
  QStackedWidget* detailStack_ = nullptr;
  QScrollArea* detailScroll_ = nullptr;
  QVBoxLayout* detail_ = nullptr;

  // The detail of the selected monitor, built once per selection and updated in place so an
  // edit never moves the focus.
  std::optional<Uuid> detailFor_;
  QLabel* heading_ = nullptr;
  QPushButton* checkNow_ = nullptr;
  QCheckBox* enabled_ = nullptr;
  std::array<QCheckBox*, 6> recordBoxes_{};
  QCheckBox* certificate_ = nullptr;
  QComboBox* interval_ = nullptr;
  QSpinBox* threshold_ = nullptr;
  QLabel* notificationsNote_ = nullptr;
  QVBoxLayout* observation_ = nullptr;
  QVBoxLayout* events_ = nullptr;
};

[[nodiscard]] QWidget* makeMonitorsScreen(const ScreenContext& context, QWidget* parent);

}  // namespace benchloft
