/*
 * A layout that keeps its items in order, gives each its size hint with no stretching, and places
 * them in one row when the whole set fits the width; otherwise it splits them at the first-group
 * count into two rows. arrange does the placing for both setGeometry, which applies positions, and
 * heightForWidth, which only measures, with fitsOneRow deciding where to break. Hidden items are
 * skipped everywhere but still count toward the group index. The layout owns its items and deletes
 * any it still holds.
 */
#include "UI/Inventory/ShortcutRows.h"

#include <QWidget>

namespace benchloft {

ShortcutRows::ShortcutRows(QWidget* parent, int spacing) : QLayout(parent) {
  setSpacing(spacing);
  setContentsMargins(0, 0, 0, 0);
}

ShortcutRows::~ShortcutRows() {
  // Items added through addItem are owned here; an item taken out by takeAt becomes the caller's.
  for (QLayoutItem* item : items_) delete item;
}

void ShortcutRows::addItem(QLayoutItem* item) { items_.push_back(item); }
int ShortcutRows::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* ShortcutRows::itemAt(int index) const {
  if (index < 0 || index >= count()) return nullptr;
  return items_[static_cast<std::size_t>(index)];
}

QLayoutItem* ShortcutRows::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  // Keeps the break before the same item: removing one from the first group shifts every later
  // item down one index, so the count shrinks with them.
  if (index < firstGroup_) --firstGroup_;
  return item;
}

bool ShortcutRows::fitsOneRow(int width) const {
  const QMargins m = contentsMargins();
  int total = m.left() + m.right();
  int shown = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    total += item->sizeHint().width();
    ++shown;
  }
  // Example: hints 100, 80 and 60 wide with spacing 8 need 256 pixels, so a width of 250 breaks
  // into a first row of 188 (first group of two) and a second of 60.
  if (shown > 1) total += spacing() * (shown - 1);
  return total <= width;
}

int ShortcutRows::arrange(const QRect& rect, bool apply) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.marginsRemoved(m);
  std::vector<QLayoutItem*> first, second;
  for (int i = 0; i < count(); ++i) {
    QLayoutItem* item = items_[static_cast<std::size_t>(i)];
    if (item->isEmpty()) continue;
    (i < firstGroup_ ? first : second).push_back(item);
  }
  auto place = [&](const std::vector<QLayoutItem*>& row, int y) {
    int x = area.x();
    int height = 0;
    for (QLayoutItem* item : row) {
      const QSize size = item->sizeHint();
      if (apply) item->setGeometry(QRect(QPoint(x, y), size));
      x += size.width() + spacing();
      height = std::max(height, size.height());
    }
    return height;
  };
  int height = 0;
  if (fitsOneRow(rect.width())) {
    std::vector<QLayoutItem*> all = first;
    all.insert(all.end(), second.begin(), second.end());
    height = place(all, area.y());
  } else {
    const int top = place(first, area.y());
    // An empty first row adds no gap, so the second row starts at the top of the area.
    const int gap = top > 0 && !second.empty() ? spacing() : 0;
    height = top + gap + place(second, area.y() + top + gap);
  }
  return height + m.top() + m.bottom();
}

QSize ShortcutRows::sizeHint() const {
  const QMargins m = contentsMargins();
  int width = m.left() + m.right();
  int height = 0;
  int shown = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    width += item->sizeHint().width();
    height = std::max(height, item->sizeHint().height());
    ++shown;
  }
  if (shown > 1) width += spacing() * (shown - 1);
  return {width, height + m.top() + m.bottom()};
}

QSize ShortcutRows::minimumSize() const {
  // The wider of the two rows; the height is that of two rows.
  int widths[2] = {0, 0};
  int counts[2] = {0, 0};
  int heights[2] = {0, 0};
  for (int i = 0; i < count(); ++i) {
    QLayoutItem* item = items_[static_cast<std::size_t>(i)];
    if (item->isEmpty()) continue;
    const int group = i < firstGroup_ ? 0 : 1;
    widths[group] += item->sizeHint().width();
    heights[group] = std::max(heights[group], item->sizeHint().height());
    ++counts[group];
  }
  for (int g = 0; g < 2; ++g) {
    if (counts[g] > 1) widths[g] += spacing() * (counts[g] - 1);
  }
  const QMargins m = contentsMargins();
  // A gap is counted only when both rows hold a shown item.
  const int gap = counts[0] > 0 && counts[1] > 0 ? spacing() : 0;
  return {std::max(widths[0], widths[1]) + m.left() + m.right(),
          heights[0] + gap + heights[1] + m.top() + m.bottom()};
}

// Only the width matters: arrange measures rows from size hints and never reads the rect's height.
int ShortcutRows::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

void ShortcutRows::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  // Geometry is applied after QLayout records the rect, placing each item at its hint size from
  // the area's top-left.
  arrange(rect, true);
}

}  // namespace benchloft
