/*
 * Presents the shown remote folder's visible entries as a four-column table and keeps the table's
 * row selection in step with the SFTP model's set of selected names. RemoteEntriesModel holds its
 * own copy of the model's visible entries and re-reads it whenever the listing or the hidden-file
 * setting changes. SFTPFileTable shows that model and mirrors the selection both ways, with
 * syncing_ stopping each direction from echoing the other. It also turns double-click, Return, the
 * context menu and drops of local files into calls on SFTPModel. Each menu action first sets the
 * model's selection to the names it acts on, then opens, downloads, deletes or uploads.
 */
#include "UI/Remote/SFTPFileTable.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>

#include "UI/Kit/Controls.h"
#include "UI/Kit/Prompts.h"
#include "UI/Remote/SFTPView.h"

namespace benchloft {

using Theme::TextStyle;

namespace {

// The theme symbol name and the tint used to draw one entry kind.
struct KindLook {
  std::string_view symbol;
  StateColor color;
};

// Maps every Kind enumerator to its look: folders get the brand colour, every other kind the
// secondary colour.
KindLook lookOf(RemoteEntry::Kind kind) {
  switch (kind) {
    case RemoteEntry::Kind::file:
      return {"doc", StateColor::secondary};
    case RemoteEntry::Kind::directory:
      return {"folder.fill", StateColor::brand};
    case RemoteEntry::Kind::link:
      return {"arrow.triangle.turn.up.right.diamond", StateColor::secondary};
    case RemoteEntry::Kind::other:
      return {"questionmark.square.dashed", StateColor::secondary};
  }
  // Reached only for a value outside the enumerators, which gets the plain file look.
  return {"doc", StateColor::secondary};
}

// The theme's small file and folder icons are one-colour line drawings: each kind takes its
// colour (folders the brand's).
QIcon kindIcon(RemoteEntry::Kind kind) {
  const auto look = lookOf(kind);
  // Drawn at 16 px, the size of the table's decoration icons.
  return QIcon(tintedSymbol(look.symbol, look.color, 16));
}

// An application picked as a desktop entry file: its file name is its id, its Name its title.
DesktopApplication applicationFrom(const std::string& file) {
  // A desktop entry is read as an INI file, so its keys sit under the "Desktop Entry" group.
  QSettings entry(qs(file), QSettings::IniFormat);
  entry.beginGroup(QStringLiteral("Desktop Entry"));
  QString name = entry.value(QStringLiteral("Name")).toString();
  const QFileInfo info(qs(file));
  // Without a Name key the title is the file name without its extensions, e.g. "editor.desktop"
  // gives "editor".
  if (name.isEmpty()) name = info.completeBaseName();
  // The id keeps the extension ("editor.desktop"), and the full path is kept as the desktop file.
  return {ss(info.fileName()), ss(name), file};
}

// Where the desktop's applications are described: the system's folder of desktop entries
// first, since it holds most of them.
QString applicationsFolder() {
  // Reversing the list tries the last standard location first, and the first folder that exists
  // wins; with none, the picker starts from an empty folder.
  QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
  std::reverse(folders.begin(), folders.end());
  for (const QString& folder : folders) {
    if (QFileInfo(folder).isDir()) return folder;
  }
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The table's model

RemoteEntriesModel::RemoteEntriesModel(SFTPModel& sftp, QObject* parent)
    : QAbstractTableModel(parent), sftp_(sftp), entries_(sftp.visibleEntries()) {
  // Both signals only trigger a re-read, and sync decides whether the rows changed in place or
  // need a reset.
  connect(&sftp_, &SFTPModel::listingChanged, this, [this] { sync(); });
  connect(&sftp_, &SFTPModel::showHiddenChanged, this, [this] { sync(); });
}

void RemoteEntriesModel::sync() {
  auto fresh = sftp_.visibleEntries();
  // An identical listing sends no signal at all, so the view keeps its state untouched.
  if (fresh == entries_) return;
  const bool sameRows =
      fresh.size() == entries_.size() &&
      std::equal(fresh.begin(), fresh.end(), entries_.begin(),
                 [](const RemoteEntry& a, const RemoteEntry& b) { return a.name == b.name; });
  if (sameRows) {
    // The same names in the same rows (a folder read again): one change for all of them, so
    // the selection and the scroll position stay.
    entries_ = std::move(fresh);
    // The range can't be empty here: equal empty lists returned above, so there is at least one
    // row.
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount_ - 1));
    return;
  }
  // Different names or counts reset the model; the table then selects the model's names again from
  // its modelReset hook.
  beginResetModel();
  entries_ = std::move(fresh);
  endResetModel();
}

int RemoteEntriesModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invisible root has rows, and no row has children.
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int RemoteEntriesModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : columnCount_;
}

QString RemoteEntriesModel::sizeText(const RemoteEntry& entry) {
  // Folders, links and other kinds show a dash, because their size means nothing to the user.
  if (entry.kind != RemoteEntry::Kind::file) return QStringLiteral("—");
  return fileSizeText(entry.size);
}

QVariant RemoteEntriesModel::data(const QModelIndex& index, int role) const {
  // Rejects invalid and child indexes before the row is used to index entries_.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
    return {};
  const RemoteEntry& entry = entries_[static_cast<std::size_t>(index.row())];
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
    // Screen readers get the same text that is drawn.
    case Qt::AccessibleTextRole:
      switch (column) {
        case name:
          // Display text passes through shownName; the exact server name is served separately on
          // kNameRole.
          return shownName(entry.name);
        case size:
          return sizeText(entry);
        case modified:
          return shownName(entry.modifiedText);
        case permissions:
          return shownName(entry.permissions);
      }
      return {};
    case Qt::ToolTipRole:
      return column == name ? QVariant(shownName(entry.name)) : QVariant();
    case Qt::DecorationRole:
      if (column != name) return {};
      // Icons are made lazily inside a const method, hence the mutable map; at most one icon per
      // kind is ever built.
      if (!icons_.contains(entry.kind)) icons_[entry.kind] = kindIcon(entry.kind);
      return icons_[entry.kind];
    case Qt::ForegroundRole:
      // The Name column keeps the default text colour, and the other columns are dimmed.
      return column == name ? QVariant() : QVariant(Theme::secondaryText());
    case Qt::FontRole:
      return column == permissions ? QVariant(Theme::font(TextStyle::monospacedCaption))
                                   : QVariant();
    case Qt::TextAlignmentRole:
      // Sizes are right-aligned so their digits line up.
      return column == size ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                            : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case kNameRole:
      // Selection and activation use this exact name, not the display text.
      return qs(entry.name);
    default:
      return {};
  }
}

QVariant RemoteEntriesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only horizontal display labels are given; the vertical header is hidden anyway.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case name:
      return QStringLiteral("Name");
    case size:
      return QStringLiteral("Size");
    case modified:
      return QStringLiteral("Modified");
    case permissions:
      return QStringLiteral("Permissions");
    default:
      return {};
  }
}

Qt::ItemFlags RemoteEntriesModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // No editable or drag flags: rows can be selected and opened but never dragged out.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// A linear search that returns the first row whose name matches exactly.
std::optional<int> RemoteEntriesModel::rowOf(const std::string& entryName) const {
  for (std::size_t row = 0; row < entries_.size(); ++row) {
    if (entries_[row].name == entryName) return static_cast<int>(row);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The table

SFTPFileTable::SFTPFileTable(const ScreenContext& context, SFTPModel& sftp, QWidget* parent)
    : QTableView(parent),
      context_(context),
      sftp_(sftp),
      entries_(new RemoteEntriesModel(sftp, this)) {
  // The object names identify the table and its menu items to other code.
  setObjectName(QStringLiteral("fileTable"));
  setAccessibleName(QStringLiteral("Files"));
  // The model has the table as its parent, so the table owns it.
  setModel(entries_);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Rows stay in the listing order the model gives.
  setSortingEnabled(false);
  setShowGrid(false);
  setWordWrap(false);
  // Eliding in the middle keeps both ends of a long name, and with them its extension, visible.
  setTextElideMode(Qt::ElideMiddle);
  setAlternatingRowColors(true);
  setContextMenuPolicy(Qt::CustomContextMenu);
  setAcceptDrops(true);
  // Item views receive drops on their viewport, so it must accept drops as well.
  viewport()->setAcceptDrops(true);
  // DropOnly: the table takes files in but never starts a drag.
  setDragDropMode(QAbstractItemView::DropOnly);
  setMinimumHeight(300);
  verticalHeader()->hide();
  // Rows are the font's height plus 8 px, e.g. a 16 px font gives 24 px rows.
  verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 8);
  auto* header = horizontalHeader();
  header->setSectionsClickable(false);
  header->setHighlightSections(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Name takes whatever width is left; the three other columns are fixed widths.
  header->setSectionResizeMode(RemoteEntriesModel::name, QHeaderView::Stretch);
  const std::pair<int, int> widths[] = {{RemoteEntriesModel::size, 80},
                                        {RemoteEntriesModel::modified, 110},
                                        {RemoteEntriesModel::permissions, 90}};
  for (auto [column, width] : widths) {
    header->setSectionResizeMode(column, QHeaderView::Fixed);
    header->resizeSection(column, width);
  }

  // The user's selection flows to the model.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { selectionToModel(); });
  // The model's selection flows back to the table.
  connect(&sftp_, &SFTPModel::selectionChanged, this, [this] { selectFromModel(); });
  // While the model resets, syncing_ makes both selection handlers do nothing; once the reset is
  // done, the model's names are selected again.
  connect(entries_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { syncing_ = true; });
  connect(entries_, &QAbstractItemModel::modelReset, this, [this] {
    syncing_ = false;
    selectFromModel();
  });
  connect(this, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    // A double-click on empty space gives an invalid index.
    if (!index.isValid()) return;
    // A double-click acts on the clicked row alone, not on the whole selection.
    activate({ss(index.data(RemoteEntriesModel::kNameRole).toString())});
  });
  connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    const QModelIndex index = indexAt(at);
    // A click on empty space gives nullopt, so namesFor is empty, the menu has no actions and is
    // deleted at once.
    QMenu* menu = menuFor(index.isValid() ? std::optional(index.row()) : std::nullopt);
    if (menu->isEmpty()) {
      delete menu;
      return;
    }
    // The menu deletes itself once it closes; popup returns without waiting.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(viewport()->mapToGlobal(at));
  });
  // Matches the model's selection as it is when the table is created.
  selectFromModel();
}

// Width comes from QTableView, with a preferred height of 380.
QSize SFTPFileTable::sizeHint() const { return {QTableView::sizeHint().width(), 380}; }

void SFTPFileTable::selectFromModel() {
  // select() below emits selectionChanged, and syncing_ keeps that from being written back to the
  // model.
  if (syncing_) return;
  syncing_ = true;
  QItemSelection rows;
  // Selected names that have no visible row, for example hidden entries while hidden files are not
  // shown, are skipped.
  for (const auto& name : sftp_.selection()) {
    if (auto row = entries_->rowOf(name)) {
      rows.select(entries_->index(*row, 0),
                  entries_->index(*row, RemoteEntriesModel::columnCount_ - 1));
    }
  }
  // ClearAndSelect replaces the old selection, so an empty model selection clears the table.
  selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
  syncing_ = false;
}

void SFTPFileTable::selectionToModel() {
  if (syncing_) return;
  NameSet names;
  // selectedRows gives one index per row whose column 0 is selected; with SelectRows, that means
  // every selected row.
  for (const QModelIndex& index : selectionModel()->selectedRows()) {
    names.insert(ss(index.data(RemoteEntriesModel::kNameRole).toString()));
  }
  // setSelection emits the model's selectionChanged, which would call selectFromModel; syncing_
  // stops that echo.
  syncing_ = true;
  sftp_.setSelection(std::move(names));
  syncing_ = false;
}

NameSet SFTPFileTable::namesFor(std::optional<int> row) const {
  // A missing or out-of-range row gives an empty set, and with it an empty menu.
  if (!row || *row < 0 || *row >= entries_->rowCount()) return {};
  const std::string clicked = entries_->entries()[static_cast<std::size_t>(*row)].name;
  // A right-click inside a multiple selection acts on all of it; outside it, only on the clicked
  // row, and the selection stays as it is until an action runs.
  if (sftp_.selection().contains(clicked)) return sftp_.selection();
  return {clicked};
}

std::optional<RemoteEntry> SFTPFileTable::firstEntry(const NameSet& names) const {
  // Walks the visible entries, so "first" means row order, not the order of the set.
  for (const auto& entry : sftp_.visibleEntries()) {
    if (names.contains(entry.name)) return entry;
  }
  return std::nullopt;
}

void SFTPFileTable::activate(const NameSet& names) {
  // Nothing happens when no name is among the visible entries.
  if (auto entry = firstEntry(names)) (void)sftp_.activate(*entry);
}

QMenu* SFTPFileTable::menuFor(std::optional<int> row) {
  // The menu has the table as its parent; the caller either shows it or deletes it.
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("fileMenu"));
  const NameSet names = namesFor(row);
  // Adds an action with an object name and runs effect when it triggers, with the table as the
  // connection's context.
  auto add = [&](QMenu* into, const QString& title, const char* objectName, auto effect) {
    QAction* action = into->addAction(title);
    action->setObjectName(QString::fromUtf8(objectName));
    connect(action, &QAction::triggered, this, effect);
    return action;
  };
  // Open, Open With and Rename are offered only when exactly one name is acted on.
  if (names.size() == 1) {
    if (const auto entry = firstEntry(names)) {
      // The entry is captured by value, so the action uses the entry as it was when the menu was
      // built.
      add(menu, QStringLiteral("Open"), "menuOpen", [this, names, entry = *entry] {
        // Each action first makes the model's selection the names it acts on, since a click
        // outside the selection acts on a row that isn't selected.
        sftp_.setSelection(names);
        (void)sftp_.activate(entry);
      });
      // Open With is offered only for plain files.
      if (entry->kind == RemoteEntry::Kind::file) {
        QMenu* with = menu->addMenu(QStringLiteral("Open With"));
        with->setObjectName(QStringLiteral("menuOpenWith"));
        // The submenu and the action that shows it both carry the object name.
        with->menuAction()->setObjectName(QStringLiteral("menuOpenWith"));
        // One item for each application the model offers for this file name.
        for (const auto& application : sftp_.applications(entry->name)) {
          QAction* item = add(with, shownName(application.name), "menuApplication",
                              [this, names, entry = *entry, application] {
                                sftp_.setSelection(names);
                                (void)sftp_.open(entry, application);
                              });
          // The application's desktop file path is kept as the item's data.
          item->setData(qs(application.desktopFile));
        }
        with->addSeparator();
        // Other… lets the user pick a desktop entry file instead.
        add(with, QStringLiteral("Other…"), "menuOther",
            [this, names, entry = *entry] { chooseApplication(names, entry); });
      }
      menu->addSeparator();
      add(menu, QStringLiteral("Rename…"), "menuRename",
          [this, entry = *entry] { emit renameRequested(entry); });
    }
  }
  // Download and Delete work on any non-empty set of names.
  if (!names.empty()) {
    add(menu, QStringLiteral("Download"), "menuDownload", [this, names] {
      sftp_.setSelection(names);
      (void)sftp_.download();
    });
    add(menu, QStringLiteral("Delete…"), "menuDelete", [this, names] {
      sftp_.setSelection(names);
      sftp_.deleteSelection();
    });
  }
  return menu;
}

void SFTPFileTable::chooseApplication(const NameSet& names, const RemoteEntry& entry) {
  // The picker's callback may run after the table is gone; QPointer is then null and the callback
  // does nothing.
  QPointer<SFTPFileTable> self(this);
  Prompts::Picker picker;
  picker.confirmText = QStringLiteral("Open with this app");
  picker.filter = QStringLiteral("Applications (*.desktop)");
  // The start folder may be empty when no standard applications folder exists.
  picker.startFolder = applicationsFolder();
  context_.prompts.choose(this, picker, [self, names, entry](std::vector<std::string> chosen) {
    // A cancelled pick gives no files, and then nothing is opened.
    if (!self || chosen.empty()) return;
    self->sftp_.setSelection(names);
    (void)self->sftp_.open(entry, applicationFrom(chosen.front()));
  });
}

void SFTPFileTable::keyPressEvent(QKeyEvent* event) {
  // Only a plain Return or Enter with something selected opens; every other key, including
  // Shift+Return, goes to the table.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      event->modifiers() == Qt::NoModifier && !sftp_.selection().empty()) {
    // Opens the first selected entry in row order.
    activate(sftp_.selection());
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void SFTPFileTable::setTargeted(bool targeted) {
  // Repaints only when the state really changes.
  if (targeted_ == targeted) return;
  targeted_ = targeted;
  viewport()->update();
}

void SFTPFileTable::dragEnterEvent(QDragEnterEvent* event) {
  // Only drags that carry URLs are taken; text or other data is refused.
  if (!event->mimeData()->hasUrls()) {
    event->ignore();
    return;
  }
  // Always a copy: a move would let the source remove the user's files once they are dropped.
  event->setDropAction(Qt::CopyAction);
  event->accept();
  // Turns on the outline that paintEvent draws over the table.
  setTargeted(true);
}

void SFTPFileTable::dragMoveEvent(QDragMoveEvent* event) {
  // Each move must be accepted again, or the drop would be refused partway across the table.
  if (!event->mimeData()->hasUrls()) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void SFTPFileTable::dragLeaveEvent(QDragLeaveEvent* event) {
  // The outline goes away when the drag leaves without a drop.
  setTargeted(false);
  event->accept();
}

void SFTPFileTable::dropEvent(QDropEvent* event) {
  // The outline is cleared before the upload starts.
  setTargeted(false);
  std::vector<std::string> locals;
  for (const QUrl& url : event->mimeData()->urls()) {
    // URLs that aren't local files are left out, so upload may get an empty list.
    if (url.isLocalFile()) locals.push_back(ss(url.toLocalFile()));
  }
  // Reported as a copy, the same as when the drag entered.
  event->setDropAction(Qt::CopyAction);
  event->accept();
  (void)sftp_.upload(locals);
}

void SFTPFileTable::paintEvent(QPaintEvent* event) {
  // The table is drawn first, and the outline on top of it.
  QTableView::paintEvent(event);
  if (!targeted_) return;
  QPainter painter(viewport());
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(palette().color(QPalette::Highlight), 2);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // Inset by 1 px so the 2 px pen isn't clipped at the viewport's edge; the corners have an 8 px
  // radius.
  painter.drawRoundedRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1), 8, 8);
}

}  // namespace benchloft
