/*
 * Supplies and draws the sidebar list. SidebarModel builds a fixed table of rows in its
 * constructor, answers item data per role and keeps the count for the Updates badge.
 * SidebarDelegate reads IsHeaderRole, BadgeRole and the item flags from the model to paint the
 * header, the badge capsule and the row heights. Rows without a section, the header and the gap,
 * get no item flags, so they cannot be selected. After construction only setUpdateCount changes
 * the model, and it signals just the Updates row.
 */
#include "UI/Window/Sidebar.h"

#include <QPainter>
#include <QPainterPath>

#include "UI/Kit/IconProvider.h"
#include "UI/Kit/Theme.h"
#include "UI/Kit/ViewKit.h"

namespace benchloft {

// The row order is fixed: rows 0–4 hold the first group, 5 the header, 6–12 the second group, 13
// the gap and 14 Settings. That makes fifteen rows for thirteen sections.
SidebarModel::SidebarModel(QObject* parent) : QAbstractListModel(parent) {
  const std::vector<AppSection> first = {AppSection::overview, AppSection::installed,
                                         AppSection::updates, AppSection::discover,
                                         AppSection::quickTools};
  const std::vector<AppSection> second = {
      AppSection::doctor,   AppSection::projects, AppSection::migration,  AppSection::services,
      AppSection::monitors, AppSection::sftp,     AppSection::collections};
  for (auto s : first) rows_.push_back({s, false});
  rows_.push_back({std::nullopt, true});
  for (auto s : second) rows_.push_back({s, false});
  rows_.push_back({std::nullopt, false});  // the gap before Settings
  rows_.push_back({AppSection::settings, false});
}

int SidebarModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return {};
  }
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  // Rows with no section: the header answers IsHeaderRole with true and shows the group name,
  // while the gap answers false and gives nothing for every other role.
  if (!row.section) {
    if (role == IsHeaderRole) return row.header;
    if (role == Qt::DisplayRole && row.header) return QString::fromUtf8(kGroupHeader);
    if (role == Qt::AccessibleTextRole && row.header) return QString::fromUtf8(kGroupHeader);
    return {};
  }
  const AppSection section = *row.section;
  switch (role) {
    case Qt::DisplayRole:
      return qs(title(section));
    case Qt::DecorationRole:
      return IconProvider::icon(symbol(section));
    case SectionRole:
      return static_cast<int>(section);
    case IsHeaderRole:
      return false;
    // An invalid QVariant means no badge. The delegate tests validity, so a count of 0 draws no
    // capsule.
    case BadgeRole:
      if (section == AppSection::updates && updateCount_ > 0) return updateCount_;
      return {};
    case Qt::AccessibleTextRole:
      // With 3 updates this reads as the title followed by ", 3 updates available". With 0 it is
      // the title alone.
      if (section == AppSection::updates && updateCount_ > 0) {
        return qs(title(section)) + QStringLiteral(", ") + QString::number(updateCount_) +
               QStringLiteral(" updates available");
      }
      return qs(title(section));
    default:
      return {};
  }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  if (!row.section) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Rows out of range give nullopt, and so do the header and gap rows, so callers cannot tell the
// two cases apart.
std::optional<AppSection> SidebarModel::section(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return std::nullopt;
  return rows_[static_cast<std::size_t>(row)].section;
}

// Linear search over the fifteen rows; -1 when no row carries the section.
int SidebarModel::row(AppSection section) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].section == section) return static_cast<int>(i);
  }
  return -1;
}

void SidebarModel::setUpdateCount(int count) {
  // An unchanged count emits nothing. Otherwise only the Updates row is refreshed, and only for
  // the two roles that depend on the count.
  if (count == updateCount_) return;
  updateCount_ = count;
  const QModelIndex updates = index(row(AppSection::updates));
  emit dataChanged(updates, updates, {BadgeRole, Qt::AccessibleTextRole});
}

void SidebarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
  if (index.data(SidebarModel::IsHeaderRole).toBool()) {
    painter->save();
    QFont f = Theme::font(Theme::TextStyle::caption);
    f.setWeight(QFont::DemiBold);
    painter->setFont(f);
    painter->setPen(Theme::secondaryText());
    painter->drawText(option.rect.adjusted(10, 6, -6, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
    return;
  }
  QStyledItemDelegate::paint(painter, option, index);
  const QVariant badge = index.data(SidebarModel::BadgeRole);
  if (!badge.isValid()) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  QFont f = Theme::font(Theme::TextStyle::caption);
  f.setWeight(QFont::DemiBold);
  painter->setFont(f);
  const QString text = QString::number(badge.toInt());
  const QFontMetrics fm(f);
  // Capsule size: a text advance of 14 px and a font height of 16 give a 26 × 18 capsule. Its
  // right end sits 8 px inside the row and it is centred vertically. A corner radius of half the
  // height rounds its ends fully.
  const int width = fm.horizontalAdvance(text) + 12;
  const int height = fm.height() + 2;
  const QRectF capsule(option.rect.right() - width - 8, option.rect.center().y() - height / 2.0,
                       width, height);
  QPainterPath path;
  path.addRoundedRect(capsule, height / 2.0, height / 2.0);
  painter->fillPath(path, Theme::fill(StateColor::brand, 0.3));
  painter->setPen(option.palette.color(QPalette::Text));
  painter->drawText(capsule, Qt::AlignCenter, text);
  painter->restore();
}

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // Headers are 26 px tall and the gap, a non-selectable row that is not a header, 10 px. Section
  // rows are at least 28 px.
  if (index.data(SidebarModel::IsHeaderRole).toBool()) return {size.width(), 26};
  if (!index.flags().testFlag(Qt::ItemIsSelectable)) return {size.width(), 10};
  return {size.width(), std::max(size.height(), 28)};
}

}  // namespace benchloft
