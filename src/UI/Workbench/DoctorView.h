#pragma once

#include <optional>
#include <string>

#include "Features/Doctor.h"
#include "UI/Kit/ScreenContext.h"
#include "UI/Kit/ViewKit.h"

class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QVBoxLayout;

namespace benchloft {

namespace diagnostics {
class RowListView;
class RowsModel;
}  // namespace diagnostics

// The environment doctor's page: runs a check on request, lists the latest findings beside the
// comparison with the run before, and shows one finding in full. Reads only; the only things it
// starts are a run, a move to another screen and a copy.
class DoctorView final : public Page {
  Q_OBJECT

 public:
  DoctorView(const ScreenContext& context, QWidget* parent = nullptr);

  // The plain-text diagnosis "Copy diagnosis" puts on the pasteboard: title, summary, "- "
  // evidence lines, "Effect: " line.
  [[nodiscard]] static std::string diagnosisText(const DoctorFinding& finding);
  // "<N> finding(s) · <context> · checked <relative>", or the explanation without a report.
  [[nodiscard]] static std::string subtitle(const std::optional<DoctorReport>& report,
                                            TimePoint now);

  [[nodiscard]] bool isRunning() const { return running_; }
  [[nodiscard]] const std::optional<std::string>& selected() const { return selected_; }
  [[nodiscard]] diagnostics::RowsModel* findingsModel() const { return rows_; }

 private:
  void run();
  void refresh();
  void updateHeader();
  void updateComparison();
  void showDetail();
  void buildDetail(const DoctorFinding& finding);

  AppModel& model_;
  std::optional<std::string> selected_;
  bool running_ = false;

  QPushButton* run_ = nullptr;
  QWidget* busy_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QWidget* comparison_ = nullptr;
  QVBoxLayout* comparisonColumn_ = nullptr;
  QStackedWidget* listStack_ = nullptr;
  diagnostics::RowListView* list_ = nullptr;
  diagnostics::RowsModel* rows_ = nullptr;
  QStackedWidget* detailStack_ = nullptr;
  QScrollArea* detailScroll_ = nullptr;
  QVBoxLayout* detail_ = nullptr;
};

[[nodiscard]] QWidget* makeDoctorScreen(const ScreenContext& context, QWidget* parent);

}  // namespace benchloft
