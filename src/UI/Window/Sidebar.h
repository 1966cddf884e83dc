#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <optional>
#include <vector>

#include "Features/CommandCenter.h"

namespace benchloft {

// The sidebar's rows: the thirteen sections in three groups, the second under a header of its
// own and the third after a gap. Headers and the gap cannot be selected.
class SidebarModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { SectionRole = Qt::UserRole + 1, BadgeRole, IsHeaderRole };

  explicit SidebarModel(QObject* parent = nullptr);

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

  [[nodiscard]] std::optional<AppSection> section(int row) const;
  [[nodiscard]] int row(AppSection section) const;
  // The count shown on the Updates row (none at 0).
  void setUpdateCount(int count);
  [[nodiscard]] int updateCount() const { return updateCount_; }

  static constexpr const char* kGroupHeader = "Workbench";

 private:
  struct Row {
    std::optional<AppSection> section;  // none: the header or the gap
    bool header = false;
  };
  std::vector<Row> rows_;
  int updateCount_ = 0;
};

// Draws the count capsule on the Updates row and the group header.
class SidebarDelegate final : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option,
                               const QModelIndex& index) const override;
};

}  // namespace benchloft
