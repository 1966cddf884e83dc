#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <optional>
#include <string>
#include <vector>

#include "App/PlanReview.h"
#include "Managers/Catalog.h"
#include "UI/Kit/ScreenContext.h"
#include "UI/Kit/ViewKit.h"

class QLineEdit;
class QListView;
class QStackedWidget;

namespace benchloft {

struct AppServices;

// The Discover catalog by category: header rows and one row per entry, in catalog order, each
// marked when the last scan found it.
class DiscoverListModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { IsHeaderRole = Qt::UserRole + 1, EntryIDRole, SummaryRole, InstalledRole };

  // "Runtime", "AI CLI", "AI app", "Packages", "Manager", "Tool", "Service".
  static const std::vector<std::string>& categories();

  explicit DiscoverListModel(QObject* parent = nullptr);
  // Marks the entries the snapshot holds (none without a snapshot).
  void setSnapshot(const InventorySnapshot* snapshot);

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
  [[nodiscard]] std::optional<int> rowOf(const std::string& entryID) const;

 private:
  struct Row {
    const CatalogEntry* entry = nullptr;  // null for a header
    QString header;
    bool installed = false;
  };
  std::vector<Row> rows_;
};

class DiscoverRowDelegate final : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option,
                               const QModelIndex& index) const override;
};

// The Discover section: the catalog, what this Mac has of the selected tool, how it is
// distributed, and its install routes, each of which plans only through a review.
class DiscoverView final : public Page {
  Q_OBJECT

 public:
  explicit DiscoverView(const ScreenContext& context, QWidget* parent = nullptr);

  // The Node prefix of the active node (the folder above its bin folder), if any.
  [[nodiscard]] static std::optional<std::string> nodePrefix(const InventorySnapshot* snapshot);
  // The place on PATH through which the active uv is reached, if any.
  [[nodiscard]] static std::optional<std::string> uvPath(const InventorySnapshot* snapshot);
  // The installation "Show installation" opens: the active one, else the first listed.
  [[nodiscard]] static std::optional<std::string> installationFor(
      const CatalogEntry& entry, const InventorySnapshot* snapshot);
  // Asks npm for the package's current version at the prefix, then plans installing it.
  [[nodiscard]] static Planner npmPlanner(const AppServices& services, std::string package,
                                          std::string prefix);
  // "requests" or "requests==2.32.3" (blanks and tabs around it dropped) into that folder.
  [[nodiscard]] static Planner pythonPlanner(const AppServices& services,
                                             const std::string& packageText,
                                             std::string environment,
                                             std::optional<std::string> uv);
  // The "Check again" message for an entry's status.
  [[nodiscard]] static std::string checkMessageFor(const CatalogEntry& entry,
                                                   const std::optional<std::string>& status);

  [[nodiscard]] const std::optional<std::string>& selected() const { return selected_; }
  [[nodiscard]] const std::optional<std::string>& checkMessage() const { return checkMessage_; }
  [[nodiscard]] DiscoverListModel* listModel() const { return list_; }
  [[nodiscard]] QListView* listView() const { return view_; }
  void select(const std::optional<std::string>& entryID);
  // Scans again and says whether the entry is found now.
  void checkAgain(const CatalogEntry& entry);

 private:
  void updateDetail();
  void syncListSelection();
  [[nodiscard]] QWidget* detail(const CatalogEntry& entry,
                                const std::optional<std::string>& status);
  [[nodiscard]] QWidget* recipeCard(const Recipe& recipe, const CatalogEntry& entry, bool installed,
                                    const std::optional<std::string>& foundBy, QWidget* parent);
  void reviewBrew(std::string prefix, std::string token, bool cask);

  ScreenContext context_;
  AppModel& model_;

  std::optional<std::string> selected_;
  std::string packageName_;
  std::string environmentPath_;
  std::optional<std::string> checkMessage_;

  DiscoverListModel* list_ = nullptr;
  QListView* view_ = nullptr;
  QStackedWidget* right_ = nullptr;
  bool syncing_ = false;
};

[[nodiscard]] QWidget* makeDiscoverScreen(const ScreenContext& context, QWidget* parent);

}  // namespace benchloft
