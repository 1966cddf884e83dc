#pragma once

#include "Features/ProjectInspector.h"
#include "UI/Kit/ScreenContext.h"
#include "UI/Kit/ViewKit.h"

class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace benchloft {

namespace diagnostics {
class RowListView;
class RowsModel;
}  // namespace diagnostics

// The inspected project folders and, for the one shown, whether it is ready to work: each
// declared requirement against what resolves here, the installed versions that would satisfy
// it and the per-project switches, which open in the plan review. Keeps no state of its own:
// the list's selection is the model's selected project.
class ProjectsView final : public Page {
  Q_OBJECT

 public:
  ProjectsView(const ScreenContext& context, QWidget* parent = nullptr);

  // The report the detail shows: the selected one, else the first of the list.
  [[nodiscard]] const ProjectReport* shownProject() const;
  [[nodiscard]] diagnostics::RowsModel* projectsModel() const { return rows_; }
  // The tool's catalog name, else its id.
  [[nodiscard]] static std::string toolName(const std::string& toolID);

 private:
  void refresh();
  void showDetail();
  void buildDetail(const ProjectReport& report);
  QWidget* requirementCard(const RequirementStatus& status, const ProjectReport& report,
                           QWidget* parent);
  void openInstallation(const std::string& id);

  AppModel& model_;
  QStackedWidget* stack_ = nullptr;
  diagnostics::RowListView* list_ = nullptr;
  diagnostics::RowsModel* rows_ = nullptr;
  QScrollArea* detailScroll_ = nullptr;
  QVBoxLayout* detail_ = nullptr;
  std::string detailPath_;  // the project the detail was built for (keeps its scroll position)
};

[[nodiscard]] QWidget* makeProjectsScreen(const ScreenContext& context, QWidget* parent);

}  // namespace benchloft
