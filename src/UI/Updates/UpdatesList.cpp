/*
 * Builds the Updates list: a flat list model that turns the check's items and the failed sources
 * into header, note and item rows, and a delegate that sizes and paints those three kinds of row
 * and toggles their tick boxes. rebuildRows maps each visible row to an index into items_ or
 * sources_, or to a header text, and each setter that changes items, sources or the show-all flag
 * rebuilds inside a model reset, so views never see half-built rows. data, flags and setData all
 * read those rows, with batchMode_ and ticked_ deciding which item rows carry a check state. The
 * delegate reads only roles, and editorEvent writes ticks back through setData, which emits
 * tickChanged.
 */
#include "UI/Updates/UpdatesList.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "UI/Kit/Controls.h"
#include "UI/Kit/ViewKit.h"

namespace benchloft {

using Theme::TextStyle;
using State = UpdateItem::State;

namespace {

// Headers have a fixed height; item and note heights come from these paddings plus font heights in
// sizeHint.
constexpr int kHeaderHeight = 28;
constexpr int kRowPadding = 7;
constexpr int kMargin = 10;
constexpr int kNotePadding = 5;

// A failed source's one line: a tinted band, the warning symbol and the elided text.
void paintNote(QPainter* painter, const QStyleOptionViewItem& option, const QString& text) {
  // save and restore bracket the font and pen changes, so the caller's painter state is unchanged
  // once the note is drawn.
  painter->save();
  // The orange tint goes down first and the shared row background is painted over it.
  painter->fillRect(option.rect, Theme::fill(StateColor::orange, 0.15));
  ListPainting::paintRowBackground(painter, option);
  const bool selected = option.state.testFlag(QStyle::State_Selected);
  const int side = 14;
  // The 14 px symbol is centred vertically: for a row at y 100 with height 30, center().y() is
  // 114, so the symbol's top is 107.
  const QRect symbol(option.rect.left() + kMargin, option.rect.center().y() - side / 2, side, side);
  painter->drawPixmap(symbol, symbolPixmap("wifi.exclamationmark", StateColor::orange, side));
  const QFont font = Theme::font(TextStyle::callout);
  const QFontMetrics metrics(font);
  const int x = symbol.right() + 8;
  // The text runs from 8 px right of the symbol to the right margin; the width is clamped to at
  // least 10 so a very narrow row still gets a usable elision width.
  const int width = std::max(10, option.rect.right() - kMargin - x);
  painter->setFont(font);
  painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                           : option.palette.color(QPalette::Text));
  painter->drawText(QRect(x, option.rect.top(), width, option.rect.height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    metrics.elidedText(text, Qt::ElideRight, width));
  painter->restore();
}

// Without a candidate only the installed version shows; installed "1.2" with candidate "1.3" reads
// "1.2 → 1.3".
QString versionsText(const UpdateItem& item) {
  if (!item.candidate) return qs(item.installed);
  return qs(item.installed + " \u2192 " + *item.candidate);
}

}  // namespace

// --- list model ---

UpdatesListModel::UpdatesListModel(QObject* parent) : QAbstractListModel(parent) {}

// Built once on first call and shared; its order is the order rebuildRows emits sections in, with
// "Up to date" last.
const std::vector<std::pair<State, const char*>>& UpdatesListModel::sections() {
  static const std::vector<std::pair<State, const char*>> table = {
      {State::available, "Available"},
      {State::pinned, "Pinned"},
      {State::needsRuntime, "Needs a newer runtime"},
      {State::checkFailed, "Could not be checked"},
      {State::notManaged, "Not managed by Benchloft"},
      {State::upToDate, "Up to date"},
  };
  return table;
}

// rowOf and the detail pane match a selected id against this string to find a note row.
std::string UpdatesListModel::noteID(const UpdateSourceResult& source) {
  return "source:" + source.id();
}

QString UpdatesListModel::noteLine(const UpdateSourceResult& source) {
  // Only the first line of the message is kept: "timeout\nretry later" becomes "timeout …" after
  // the manager's name, while a single-line message is shown whole after trimming.
  QString first = qs(source.message).trimmed();
  const qsizetype end = first.indexOf(QLatin1Char('\n'));
  if (end >= 0) first = first.left(end).trimmed() + QStringLiteral(" \u2026");
  return qs(source.manager) + QStringLiteral(": ") + first;
}

// Each Row holds exactly one of an item index, a note index or a header text; rows are rebuilt
// from scratch every time.
void UpdatesListModel::rebuildRows() {
  rows_.clear();
  bool notesPlaced = false;
  // Appends one note row per failed source, in sources_ order, and records that it ran so notes
  // are placed at most once.
  auto placeNotes = [&] {
    for (std::size_t i = 0; i < sources_.size(); ++i) {
      rows_.push_back(Row{-1, static_cast<int>(i), {}});
    }
    notesPlaced = true;
  };
  const bool anyFailed = std::any_of(items_.begin(), items_.end(), [](const UpdateItem& item) {
    return item.state == State::checkFailed;
  });
  // Without rows that could not be checked, the notes lead the list.
  if (!anyFailed) placeNotes();
  for (const auto& [state, title] : sections()) {
    // Up-to-date items get no rows unless showAll_ is set, so rowOf cannot find them while hidden.
    if (state == State::upToDate && !showAll_) continue;
    std::vector<int> members;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].state == state) members.push_back(static_cast<int>(i));
    }
    // A section with no members gets no header at all.
    if (members.empty()) continue;
    // The header counts its members, e.g. "Pinned (3)".
    rows_.push_back(Row{-1, -1,
                        QString::fromUtf8(title) + QStringLiteral(" (") +
                            QString::number(members.size()) + QStringLiteral(")")});
    // When some items failed, the notes sit right after the "Could not be checked" header and
    // before its items.
    if (state == State::checkFailed && !notesPlaced) placeNotes();
    for (int member : members) rows_.push_back(Row{member, -1, {}});
  }
}

// Unlike the other setters, this one rebuilds even for identical items; the reset clears the
// view's selection, so callers restore it afterwards.
void UpdatesListModel::setItems(std::vector<UpdateItem> items) {
  beginResetModel();
  items_ = std::move(items);
  rebuildRows();
  endResetModel();
}

void UpdatesListModel::setFailedSources(std::vector<UpdateSourceResult> sources) {
  // An unchanged source list skips the reset entirely.
  if (sources_ == sources) return;
  beginResetModel();
  sources_ = std::move(sources);
  rebuildRows();
  endResetModel();
}

void UpdatesListModel::setShowAll(bool showAll) {
  if (showAll_ == showAll) return;
  beginResetModel();
  showAll_ = showAll;
  rebuildRows();
  endResetModel();
}

// Batch mode does not change which rows exist, so instead of a reset it reports a check-state
// change over every row; ticked_ is a copy of the caller's set.
void UpdatesListModel::setBatchMode(bool on, const std::set<std::string>& ticked) {
  batchMode_ = on;
  ticked_ = ticked;
  // An empty model has no valid range to report.
  if (!rows_.empty()) {
    emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1), {Qt::CheckStateRole});
  }
}

int UpdatesListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: any valid parent has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// Out-of-range rows and header or note rows both give nullptr, so callers use this to ask whether
// a row shows an item.
const UpdateItem* UpdatesListModel::item(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
  const int at = rows_[static_cast<std::size_t>(row)].item;
  return at < 0 ? nullptr : &items_[static_cast<std::size_t>(at)];
}

const UpdateSourceResult* UpdatesListModel::note(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
  const int at = rows_[static_cast<std::size_t>(row)].note;
  return at < 0 ? nullptr : &sources_[static_cast<std::size_t>(at)];
}

// A linear scan that matches item ids and note ids in one pass and returns the first matching row.
std::optional<int> UpdatesListModel::rowOf(const std::string& id) const {
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    const int at = rows_[row].item;
    if (at >= 0 && items_[static_cast<std::size_t>(at)].id == id) return static_cast<int>(row);
    const int note = rows_[row].note;
    if (note >= 0 && noteID(sources_[static_cast<std::size_t>(note)]) == id) {
      return static_cast<int>(row);
    }
  }
  return std::nullopt;
}

QVariant UpdatesListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  // data answers by row kind: note rows first, then header rows, then item rows.
  if (row.note >= 0) {
    const UpdateSourceResult& source = sources_[static_cast<std::size_t>(row.note)];
    switch (role) {
      case Qt::DisplayRole:
        return noteLine(source);
      case Qt::ToolTipRole:
      case Qt::AccessibleTextRole:
        // The tool tip and accessible text carry the full message, unlike the one-line display
        // text.
        return qs(source.manager + ": " + source.message);
      case IsNoteRole:
        return true;
      case IsHeaderRole:
        return false;
      case ItemIDRole:
        return qs(noteID(source));
      default:
        return {};
    }
  }
  if (row.item < 0) {
    // Header rows answer only these roles; any other role, IsNoteRole included, gives an invalid
    // QVariant, which reads as false.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return row.header;
    if (role == IsHeaderRole) return true;
    return {};
  }
  const UpdateItem& item = items_[static_cast<std::size_t>(row.item)];
  switch (role) {
    case Qt::DisplayRole:
      return qs(item.name);
    case Qt::AccessibleTextRole: {
      const auto look = stateBadgeLook(item.state, item.isMajor);
      return qs(item.name) + QStringLiteral(", ") + versionsText(item) + QStringLiteral(", ") +
             qs(look.text);
    }
    case Qt::AccessibleDescriptionRole:
      // The description and check state exist only for available items in batch mode; elsewhere
      // the invalid variant tells the delegate to draw no tick box.
      if (batchMode_ && item.state == State::available) {
        return QStringLiteral("Include ") + qs(item.name);
      }
      return {};
    case Qt::CheckStateRole:
      if (!batchMode_ || item.state != State::available) return {};
      return ticked_.contains(item.id) ? Qt::Checked : Qt::Unchecked;
    case IsHeaderRole:
    case IsNoteRole:
      return false;
    case ItemIDRole:
      return qs(item.id);
    case VersionsRole:
      return versionsText(item);
    case StateRole:
      return static_cast<int>(item.state);
    case MajorRole:
      return item.isMajor;
    default:
      return {};
  }
}

Qt::ItemFlags UpdatesListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Notes are selectable but never checkable; header rows are enabled but not selectable, so
  // clicking one cannot select it.
  if (note(index.row())) return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  const UpdateItem* shown = item(index.row());
  if (!shown) return Qt::ItemIsEnabled;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Only this flag lets editorEvent handle a row.
  if (batchMode_ && shown->state == State::available) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

bool UpdatesListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const UpdateItem* shown = item(index.row());
  // Only check-state writes to tickable rows are accepted; everything else returns false.
  if (role != Qt::CheckStateRole || !shown || !batchMode_ || shown->state != State::available) {
    return false;
  }
  const bool on = value.toInt() == Qt::Checked;
  // Writing the current state succeeds without signalling, so tickChanged fires only on a real
  // change.
  if (on == ticked_.contains(shown->id)) return true;
  if (on) {
    ticked_.insert(shown->id);
  } else {
    ticked_.erase(shown->id);
  }
  emit dataChanged(index, index, {Qt::CheckStateRole});
  emit tickChanged(shown->id, on);
  return true;
}

// --- delegate ---

QRect UpdatesRowDelegate::tickRect(const QRect& row) {
  // The 16 px box sits at the left margin, centred vertically; paint and editorEvent share it so
  // clicks hit where the box is drawn.
  const int side = 16;
  return {row.left() + kMargin, row.center().y() - side / 2, side, side};
}

QSize UpdatesRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  // Three row heights, measured once: a long check asks for every row's size at each layout.
  if (itemHeight_ == 0) {
    const int name = QFontMetrics(Theme::font(TextStyle::body)).height();
    const int versions = QFontMetrics(Theme::font(TextStyle::monospacedCaption)).height();
    // With a 17 px name font and a 14 px versions font this is 7*2 + 17 + 1 + 14 = 46 px; the 1
    // matches the gap paint leaves between the two lines.
    itemHeight_ = kRowPadding * 2 + name + 1 + versions;
    noteHeight_ = kNotePadding * 2 + QFontMetrics(Theme::font(TextStyle::callout)).height();
  }
  // The width of 200 is only nominal; the height depends on the row kind.
  if (index.data(UpdatesListModel::IsHeaderRole).toBool()) return {200, kHeaderHeight};
  if (index.data(UpdatesListModel::IsNoteRole).toBool()) return {200, noteHeight_};
  return {200, itemHeight_};
}

void UpdatesRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  // Headers and notes paint and return early; everything below paints an item row.
  if (index.data(UpdatesListModel::IsHeaderRole).toBool()) {
    ListPainting::paintHeader(painter, option, index.data().toString());
    return;
  }
  if (index.data(UpdatesListModel::IsNoteRole).toBool()) {
    paintNote(painter, option, index.data().toString());
    return;
  }
  ListPainting::paintRowBackground(painter, option);
  const bool selected = option.state.testFlag(QStyle::State_Selected);
  int x = option.rect.left() + kMargin;
  const QVariant check = index.data(Qt::CheckStateRole);
  // A valid check state exists only for tickable rows; the text then starts 9 px right of the box,
  // so for a row at x 0 the box spans 10 to 25 and text starts at 34.
  if (check.isValid()) {
    QStyleOptionViewItem box(option);
    box.rect = tickRect(option.rect);
    // The box's state is built from scratch, so only enabled and on or off reach the style.
    box.state = QStyle::State_Enabled |
                (check.toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, widget);
    x = box.rect.right() + 9;
  }
  const auto state = static_cast<State>(index.data(UpdatesListModel::StateRole).toInt());
  const auto look = stateBadgeLook(state, index.data(UpdatesListModel::MajorRole).toBool());
  // The badge is right-aligned inside the right margin, and the text stops 8 px before the badge's
  // width.
  const QRect badgeArea = option.rect.adjusted(0, 0, -kMargin, 0);
  const QSize badge = ListPainting::badgeSize(qs(look.text), true);
  const int textRight = badgeArea.right() - badge.width() - 8;

  painter->save();
  const QFont nameFont = Theme::font(TextStyle::body);
  const QFont versionsFont = Theme::font(TextStyle::monospacedCaption);
  const QFontMetrics nameMetrics(nameFont);
  const QFontMetrics versionsMetrics(versionsFont);
  const int width = std::max(10, textRight - x);
  int y = option.rect.top() + kRowPadding;
  painter->setFont(nameFont);
  painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                           : option.palette.color(QPalette::Text));
  painter->drawText(QRect(x, y, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    nameMetrics.elidedText(index.data().toString(), Qt::ElideRight, width));
  // The 1 px gap between name and versions is the same one sizeHint counts.
  y += nameMetrics.height() + 1;
  painter->setFont(versionsFont);
  painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                           : Theme::secondaryText());
  painter->drawText(
      QRect(x, y, width, versionsMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
      versionsMetrics.elidedText(index.data(UpdatesListModel::VersionsRole).toString(),
                                 Qt::ElideMiddle, width));
  // The painter is restored before the badge, so badge painting starts from the caller's state.
  painter->restore();
  ListPainting::paintBadge(painter, badgeArea, qs(look.text), look.symbol, look.color, selected);
}

bool UpdatesRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
  // Rows without a tick box are left to the view's default handling.
  if (!index.flags().testFlag(Qt::ItemIsUserCheckable)) return false;
  const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
  // The toggle goes through the model, so setData's checks and tickChanged apply to mouse and
  // keyboard alike.
  auto toggle = [&] {
    return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
  };
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      // A click on the tick box ticks; it does not also select the row.
      return tickRect(option.rect).contains(static_cast<QMouseEvent*>(event)->position().toPoint());
    // The tick changes on release, only for a left-button release inside the box; any other
    // release is left to the view.
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton ||
          !tickRect(option.rect).contains(mouse->position().toPoint())) {
        return false;
      }
      return toggle();
    }
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      // Space and Select toggle the current row's tick from the keyboard.
      if (key != Qt::Key_Space && key != Qt::Key_Select) return false;
      return toggle();
    }
    default:
      return false;
  }
}

}  // namespace benchloft
