#pragma once

#include <QWidget>
#include <cstddef>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace benchloft {

// The bar of selection mode: "Leave major versions out", "Select eligible (<e>)", "Review <k>
// updates…" and the caption under them. The buttons share the first row with the tick box
// when the pane is wide enough and move to a second row when it is not, so no control is ever
// cut.
class UpdatesBatchBar final : public QWidget {
  Q_OBJECT

 public:
  explicit UpdatesBatchBar(QWidget* parent = nullptr);

  // The setting's state, the number of eligible items and the number of ticks shown.
  void setCounts(bool excludeMajor, std::size_t eligible, std::size_t ticked);

  [[nodiscard]] QCheckBox* leaveMajorOut() const { return leaveMajorOut_; }
  [[nodiscard]] QPushButton* selectEligible() const { return selectEligible_; }
  [[nodiscard]] QPushButton* reviewBatch() const { return reviewBatch_; }
  // True while the buttons sit in a row of their own.
  [[nodiscard]] bool wrapped() const { return wrapped_; }

  [[nodiscard]] QSize minimumSizeHint() const override;

 signals:
  void excludeMajorToggled(bool on);
  void selectEligibleClicked();
  void reviewClicked();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The width the tick box and both buttons need on one row.
  [[nodiscard]] int oneRowWidth() const;
  void arrange(int width);

  QCheckBox* leaveMajorOut_ = nullptr;
  QPushButton* selectEligible_ = nullptr;
  QPushButton* reviewBatch_ = nullptr;
  QLabel* caption_ = nullptr;
  QHBoxLayout* first_ = nullptr;
  QWidget* secondRow_ = nullptr;
  QHBoxLayout* second_ = nullptr;
  bool wrapped_ = false;
};

}  // namespace benchloft
