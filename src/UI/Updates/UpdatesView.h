#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Managers/Updates.h"
#include "UI/Kit/ScreenContext.h"
#include "UI/Kit/ViewKit.h"
#include "UI/Updates/UpdatesList.h"

class QCheckBox;
class QListView;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QVBoxLayout;

namespace benchloft {

class BatchSession;
class BusyIndicator;
class UpdatesBatchBar;

// The Updates section: the last check by state, one row's detail, a new check, one update's
// review, and several updates handed to a batch.
class UpdatesView final : public Page {
  Q_OBJECT

 public:
  explicit UpdatesView(const ScreenContext& context, QWidget* parent = nullptr);

  // "<a> confirmed · <u> unknown · checked <when>", or the text without a check.
  [[nodiscard]] static std::string subtitle(const std::optional<UpdateCheck>& check, TimePoint now);
  // What "Eligible" reads for an item.
  [[nodiscard]] static std::string eligibleText(const UpdateItem& item);
  // The installation "Show installation" opens, if any.
  [[nodiscard]] static std::optional<std::string> installationFor(
      const UpdateItem& item, const std::optional<InventorySnapshot>& snapshot);
  // The failed sources whose notes stay with the rows of `check`: the check's own failures,
  // then earlier failures of sources the check did not ask again while rows of theirs still
  // could not be checked. A source that answered, or whose rows are gone, drops out.
  [[nodiscard]] static std::vector<UpdateSourceResult> failedSources(
      const std::vector<UpdateSourceResult>& earlier, const UpdateCheck& check);
  // The ticked ids that are available in the current check: what the batch would hold.
  [[nodiscard]] std::size_t tickedAvailable() const;

  [[nodiscard]] const std::optional<std::string>& selected() const { return selected_; }
  [[nodiscard]] const std::set<std::string>& batchSelection() const { return batchSelection_; }
  [[nodiscard]] bool batchMode() const { return batchMode_; }
  [[nodiscard]] const std::shared_ptr<BatchSession>& batch() const { return batch_; }
  [[nodiscard]] UpdatesListModel* listModel() const { return list_; }
  [[nodiscard]] UpdatesBatchBar* batchBar() const { return batchBar_; }
  [[nodiscard]] QListView* listView() const { return view_; }

  void select(const std::optional<std::string>& id);
  void setBatchMode(bool on);
  void selectEligible();
  void reviewBatch();

 private:
  void buildActions();
  void buildEmptyState();
  void buildReturnShortcut();
  void connectModel();
  void buildSplit();
  [[nodiscard]] QWidget* buildListPane();
  [[nodiscard]] QWidget* buildDetailPane();
  void refresh();
  void updateSubtitle();
  void updateActions();
  void updateBatchBar();
  void updateShowAll();
  void updateDetail();
  void syncListSelection();
  [[nodiscard]] const UpdateItem* findItem(const std::string& id) const;

  ScreenContext context_;
  AppModel& model_;

  std::optional<std::string> selected_;
  bool showAll_ = false;
  std::set<std::string> batchSelection_;
  bool batchMode_ = false;
  std::shared_ptr<BatchSession> batch_;

  BusyIndicator* busy_ = nullptr;
  QPushButton* selectSeveral_ = nullptr;
  QPushButton* checkNow_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QSplitter* split_ = nullptr;
  UpdatesBatchBar* batchBar_ = nullptr;
  UpdatesListModel* list_ = nullptr;
  QListView* view_ = nullptr;
  QCheckBox* showAllBox_ = nullptr;
  QStackedWidget* right_ = nullptr;
  QScrollArea* detailScroll_ = nullptr;
  QWidget* noSelection_ = nullptr;
  QPushButton* reviewUpdate_ = nullptr;  // of the detail shown, when it offers one
  bool syncingSelection_ = false;
};

[[nodiscard]] QWidget* makeUpdatesScreen(const ScreenContext& context, QWidget* parent);

}  // namespace benchloft
