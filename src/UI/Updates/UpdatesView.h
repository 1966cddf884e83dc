#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Managers/Updates.h"
#include "UI/Kit/ScreenContext.h"
#include "UI/Kit/ViewKit.h"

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

// The rows of the last check, grouped by state under header rows, in the check's order.
class UpdatesListModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    IsHeaderRole = Qt::UserRole + 1,
    ItemIDRole,
    VersionsRole,
    StateRole,
    MajorRole,
  };

  explicit UpdatesListModel(QObject* parent = nullptr);

  // The sections in their order, with their titles: "Available", "Pinned", …
  static const std::vector<std::pair<UpdateItem::State, const char*>>& sections();

  void setItems(std::vector<UpdateItem> items);
  void setShowAll(bool showAll);
  // Selection mode gives available rows a tick box; `ticked` are the ticked ids.
  void setBatchMode(bool on, const std::set<std::string>& ticked);

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  [[nodiscard]] std::optional<int> rowOf(const std::string& id) const;
  [[nodiscard]] const UpdateItem* item(int row) const;

 signals:
  void tickChanged(const std::string& id, bool ticked);

 private:
  struct Row {
    int item = -1;  // index into items_, -1 for a header
    QString header;
  };
  void rebuildRows();

  std::vector<UpdateItem> items_;
  std::vector<Row> rows_;
  bool showAll_ = false;
  bool batchMode_ = false;
  std::set<std::string> ticked_;
};

// Draws a row as its name, its versions and its state badge, with a tick box in selection
// mode; a header row as a small caption.
class UpdatesRowDelegate final : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option,
                               const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  // Where the tick box of a row lies.
  [[nodiscard]] static QRect tickRect(const QRect& row);
};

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

  [[nodiscard]] const std::optional<std::string>& selected() const { return selected_; }
  [[nodiscard]] const std::set<std::string>& batchSelection() const { return batchSelection_; }
  [[nodiscard]] bool batchMode() const { return batchMode_; }
  [[nodiscard]] const std::shared_ptr<BatchSession>& batch() const { return batch_; }
  [[nodiscard]] UpdatesListModel* listModel() const { return list_; }
  [[nodiscard]] QListView* listView() const { return view_; }

  void select(const std::optional<std::string>& id);
  void setBatchMode(bool on);
  void selectEligible();
  void reviewBatch();

 private:
  void refresh();
  void buildSplit();
  void updateSubtitle();
  void updateActions();
  void updateWarnings();
  void updateBatchBar();
  void updateShowAll();
  void updateDetail();
  void syncListSelection();
  [[nodiscard]] QWidget* detail(const UpdateItem& item);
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
  QVBoxLayout* warnings_ = nullptr;
  QWidget* batchBar_ = nullptr;
  QCheckBox* leaveMajorOut_ = nullptr;
  QPushButton* selectEligible_ = nullptr;
  QPushButton* reviewBatch_ = nullptr;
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
