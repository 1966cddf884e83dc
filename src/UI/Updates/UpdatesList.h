#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Managers/Updates.h"

namespace benchloft {

// The rows of the last check, grouped by state under header rows, in the check's order. A
// source whose check failed gives one short note row at the head of "Could not be checked"
// (at the top of the list when that section is empty); its full text is the row's tool tip
// and its detail.
class UpdatesListModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    IsHeaderRole = Qt::UserRole + 1,
    ItemIDRole,
    VersionsRole,
    StateRole,
    MajorRole,
    IsNoteRole,
  };

  explicit UpdatesListModel(QObject* parent = nullptr);

  // The sections in their order, with their titles: "Available", "Pinned", …
  static const std::vector<std::pair<UpdateItem::State, const char*>>& sections();
  // The id a source's note row carries: "source:" and the source's id.
  [[nodiscard]] static std::string noteID(const UpdateSourceResult& source);
  // The one line a note row shows: the manager and the first line of its message.
  [[nodiscard]] static QString noteLine(const UpdateSourceResult& source);

  void setItems(std::vector<UpdateItem> items);
  // The failed sources whose notes are shown, in order.
  void setFailedSources(std::vector<UpdateSourceResult> sources);
  void setShowAll(bool showAll);
  // Selection mode gives available rows a tick box; `ticked` are the ticked ids.
  void setBatchMode(bool on, const std::set<std::string>& ticked);

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  [[nodiscard]] std::optional<int> rowOf(const std::string& id) const;
  [[nodiscard]] const UpdateItem* item(int row) const;
  [[nodiscard]] const UpdateSourceResult* note(int row) const;
  [[nodiscard]] const std::vector<UpdateSourceResult>& failedSources() const { return sources_; }

 signals:
  void tickChanged(const std::string& id, bool ticked);

 private:
  struct Row {
    int item = -1;  // index into items_, -1 for a header or a note
    int note = -1;  // index into sources_, -1 for a header or an item
    QString header;
  };
  void rebuildRows();

  std::vector<UpdateItem> items_;
  std::vector<UpdateSourceResult> sources_;
  std::vector<Row> rows_;
  bool showAll_ = false;
  bool batchMode_ = false;
  std::set<std::string> ticked_;
};

// Draws a row as its name, its versions and its state badge, with a tick box in selection
// mode; a header row as a small caption; a note row as one tinted line.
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

 private:
  mutable int itemHeight_ = 0;
  mutable int noteHeight_ = 0;
};

}  // namespace benchloft
