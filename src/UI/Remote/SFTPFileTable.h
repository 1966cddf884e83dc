#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QTableView>
#include <map>
#include <optional>
#include <vector>

#include "App/SFTPModel.h"
#include "UI/Kit/ScreenContext.h"

class QMenu;

namespace benchloft {

// The entries of the shown remote folder as the table lists them: the visible entries in
// listing order, four columns (Name, Size, Modified, Permissions), never sorted by the user.
class RemoteEntriesModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { name, size, modified, permissions, columnCount_ };
  static constexpr int kNameRole = Qt::UserRole + 1;  // the entry's name as the server has it

  explicit RemoteEntriesModel(SFTPModel& sftp, QObject* parent = nullptr);

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                    int role) const override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

  [[nodiscard]] const std::vector<RemoteEntry>& entries() const { return entries_; }
  [[nodiscard]] std::optional<int> rowOf(const std::string& name) const;
  // The text of the Size column: the file size, "—" for every other kind.
  [[nodiscard]] static QString sizeText(const RemoteEntry& entry);

 private:
  void sync();

  SFTPModel& sftp_;
  std::vector<RemoteEntry> entries_;
  mutable std::map<RemoteEntry::Kind, QIcon> icons_;  // made on first use
};

// The file table of the folder browser: multiple selection bound to the model's, a context
// menu for the clicked row or the selection, double-click and Return to open, and dropped
// local files uploaded into the shown folder through a reviewed plan.
class SFTPFileTable final : public QTableView {
  Q_OBJECT
 public:
  SFTPFileTable(const ScreenContext& context, SFTPModel& sftp, QWidget* parent = nullptr);

  [[nodiscard]] RemoteEntriesModel* entries() const { return entries_; }
  // The context menu for a click on `row` (none: an empty area), built but not shown; empty
  // when it offers nothing. The caller owns it.
  [[nodiscard]] QMenu* menuFor(std::optional<int> row);
  // The names a click on `row` acts on: the selection when the row is in it, else the row.
  [[nodiscard]] NameSet namesFor(std::optional<int> row) const;
  // The first visible entry, in row order, whose name is in `names`.
  [[nodiscard]] std::optional<RemoteEntry> firstEntry(const NameSet& names) const;
  // Opens the first of the acted-on rows (double-click, Return).
  void activate(const NameSet& names);
  [[nodiscard]] bool isTargeted() const { return targeted_; }
  [[nodiscard]] QSize sizeHint() const override;

 signals:
  void renameRequested(const benchloft::RemoteEntry& entry);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void selectFromModel();
  void selectionToModel();
  void setTargeted(bool targeted);
  void chooseApplication(const NameSet& names, const RemoteEntry& entry);

  ScreenContext context_;
  SFTPModel& sftp_;
  RemoteEntriesModel* entries_;
  bool syncing_ = false;
  bool targeted_ = false;
};

}  // namespace benchloft
