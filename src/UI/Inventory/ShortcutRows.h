#pragma once

#include <QLayout>
#include <vector>

namespace benchloft {

// Lays its widgets out in one row when they fit the width, otherwise the first group in one
// row and the rest in a second row below it.
class ShortcutRows final : public QLayout {
 public:
  explicit ShortcutRows(QWidget* parent = nullptr, int spacing = 8);
  ~ShortcutRows() override;
  // Widgets added before this count form the first row when the layout breaks.
  void setFirstGroupCount(int count) { firstGroup_ = count; }
  void addItem(QLayoutItem* item) override;
  [[nodiscard]] int count() const override;
  [[nodiscard]] QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSize() const override;
  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;
  [[nodiscard]] Qt::Orientations expandingDirections() const override { return {}; }
  // Whether the widgets fit in one row of this width.
  [[nodiscard]] bool fitsOneRow(int width) const;

 private:
  int arrange(const QRect& rect, bool apply) const;
  std::vector<QLayoutItem*> items_;
  int firstGroup_ = 0;
};

}  // namespace benchloft
