#pragma once

// Pieces shared by the doctor, projects, services, monitor and migration screens: the three
// button looks, coloured symbols, the small busy indicator, the list-and-detail split and the
// two-line list rows with a symbol.

#include <QAbstractListModel>
#include <QLabel>
#include <QListView>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QWidget>
#include <string_view>
#include <vector>

#include "UI/Kit/Theme.h"

class QPushButton;
class QScrollArea;
class QSplitter;
class QTimer;
class QVBoxLayout;

namespace benchloft::diagnostics {

// The page's main action (filled with the accent colour).
[[nodiscard]] QPushButton* prominentButton(const QString& text, const char* objectName,
                                           QWidget* parent);
[[nodiscard]] QPushButton* plainButton(const QString& text, const char* objectName,
                                       QWidget* parent);
// A button that moves to another screen: link-coloured text, no frame.
[[nodiscard]] QPushButton* linkButton(const QString& text, const char* objectName, QWidget* parent);
// A plain button whose text is in the red of destructive actions.
[[nodiscard]] QPushButton* destructiveButton(const QString& text, const char* objectName,
                                             QWidget* parent);

// A theme symbol drawn in one colour, `side` pixels square.
[[nodiscard]] QPixmap symbolPixmap(std::string_view symbol, StateColor color, int side);

// A symbol followed by wrapping text; both in the colour unless `textInColor` is false.
class SymbolLabel final : public QWidget {
  Q_OBJECT
 public:
  SymbolLabel(std::string_view symbol, const QString& text, StateColor color,
              Theme::TextStyle style = Theme::TextStyle::body, bool textInColor = true,
              QWidget* parent = nullptr);
  [[nodiscard]] QString text() const { return text_->text(); }
  [[nodiscard]] QLabel* textLabel() const { return text_; }
  [[nodiscard]] QLabel* symbolLabel() const { return symbol_; }

 private:
  QLabel* symbol_;
  QLabel* text_;
};

// The small activity indicator that stands beside a busy button.
[[nodiscard]] QWidget* busyIndicator(const QString& accessibleName, QWidget* parent);

// A list pane and a detail pane side by side with a draggable divider; the detail takes what
// the list leaves.
[[nodiscard]] QSplitter* splitView(QWidget* list, QWidget* detail, int listMinimum, int listIdeal,
                                   int detailMinimum, QWidget* parent);

// A vertically scrolling detail whose column has 18 points of padding and 14 of spacing.
[[nodiscard]] QScrollArea* detailScroll(QWidget* parent, QVBoxLayout** column,
                                        const QString& accessibleName);

// The roles the row delegate reads beside DisplayRole (first line) and DecorationRole (the
// symbol, a QPixmap).
enum RowRole {
  CaptionRole = Qt::UserRole + 1,  // QString, the secondary second line
  BusyRole,                        // bool, a spinner at the trailing edge
  IdRole,                          // QString, the row's identity
  TitleLinesRole,                  // int, how many lines the first line may wrap onto (1)
};

// The rows of one of the screens' lists. A new list with the same identities in the same order
// changes only the rows that differ (one batched dataChanged); any other list resets the model.
class RowsModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  struct Row {
    QString id;
    QString title;
    QString caption;
    QPixmap symbol;
    QString symbolName;  // what the pixmap shows, with its colour: rows compare by these
    StateColor symbolColor = StateColor::secondary;
    QString accessibleDescription;
    bool busy = false;
    int titleLines = 1;
  };

  using QAbstractListModel::QAbstractListModel;
  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  void setRows(std::vector<Row> rows);
  [[nodiscard]] const std::vector<Row>& rows() const { return rows_; }

 private:
  std::vector<Row> rows_;
};

// A row of a symbol, a title and a caption below it, as the screens' lists show them.
class SymbolRowDelegate final : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option,
                               const QModelIndex& index) const override;

 private:
  [[nodiscard]] static QRect titleRect(const QStyleOptionViewItem& option, const QModelIndex& index,
                                       int lines);
};

// A single-selection list with the row delegate; turns its spinners while any row is busy.
class RowListView final : public QListView {
  Q_OBJECT
 public:
  explicit RowListView(QWidget* parent = nullptr);
  // The row whose IdRole equals `id` becomes the only selected row; none when empty or absent.
  void selectId(const QString& id);
  [[nodiscard]] QString selectedId() const;
  [[nodiscard]] int spinnerAngle() const;
  void setModel(QAbstractItemModel* model) override;

 signals:
  // The user picked a row, or cleared the selection (empty id); not emitted by selectId.
  void picked(const QString& id);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

 private:
  void watchBusy();
  QTimer* spin_;
  bool selecting_ = false;
};

}  // namespace benchloft::diagnostics
