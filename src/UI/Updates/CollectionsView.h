#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Managers/Catalog.h"
#include "UI/Kit/ScreenContext.h"
#include "UI/Kit/ViewKit.h"

class QListView;
class QPushButton;
class QScrollArea;

namespace benchloft {

class BatchSession;
class BusyIndicator;

// The tool collections, each with how many of its required members this Mac lacks.
class CollectionsListModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { CollectionIDRole = Qt::UserRole + 1, CaptionRole, CompleteRole };

  explicit CollectionsListModel(QObject* parent = nullptr);
  void setSnapshot(const InventorySnapshot* snapshot);

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] std::optional<int> rowOf(const std::string& collectionID) const;

 private:
  std::vector<int> requiredMissing_;
};

class CollectionsRowDelegate final : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option,
                               const QModelIndex& index) const override;
};

// The Collections section: each collection's members with their installed state, and the
// missing ones planned as one batch of Homebrew installs.
class CollectionsView final : public Page {
  Q_OBJECT

 public:
  explicit CollectionsView(const ScreenContext& context, QWidget* parent = nullptr);

  // A member is installed when its catalog entry exists and the snapshot holds it.
  [[nodiscard]] static bool isInstalled(const std::string& entryID,
                                        const InventorySnapshot* snapshot);
  [[nodiscard]] static std::vector<ToolCollection::Member> missing(
      const ToolCollection& collection, const InventorySnapshot* snapshot);
  [[nodiscard]] static int requiredMissing(const ToolCollection& collection,
                                           const InventorySnapshot* snapshot);

  // Plans the missing members one by one on the first Homebrew prefix, then opens the batch.
  void prepare(const ToolCollection& collection, std::vector<ToolCollection::Member> members);

  [[nodiscard]] bool preparing() const { return preparing_; }
  [[nodiscard]] const std::shared_ptr<BatchSession>& session() const { return session_; }
  [[nodiscard]] CollectionsListModel* listModel() const { return list_; }
  [[nodiscard]] QListView* listView() const { return view_; }

 private:
  void updateDetail();
  void syncListSelection();
  [[nodiscard]] const ToolCollection* shown() const;
  [[nodiscard]] QWidget* detail(const ToolCollection& collection);

  ScreenContext context_;
  AppModel& model_;
  std::shared_ptr<BatchSession> session_;
  bool preparing_ = false;

  CollectionsListModel* list_ = nullptr;
  QListView* view_ = nullptr;
  QScrollArea* right_ = nullptr;
  bool syncing_ = false;
};

[[nodiscard]] QWidget* makeCollectionsScreen(const ScreenContext& context, QWidget* parent);

}  // namespace benchloft
