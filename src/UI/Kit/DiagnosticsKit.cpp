/*
 * Builds the pieces of the diagnostics screens: button factories, state-tinted symbols, a symbol
 * label with wrapping text, a busy indicator, a list/detail splitter, and a padded scrolling
 * column. Whether a symbol is tinted is decided by scanning its pixels, so only one-shade glyphs
 * take the state colour. RowsModel holds the rows; setRows resets the model only when the sequence
 * of ids changes and otherwise signals the span of changed rows. RowListView draws each row
 * through SymbolRowDelegate, whose paint and sizeHint both go through titleRect and wrapped so
 * that the measured height matches the lines drawn. The view runs a repaint timer only while some
 * row reports busy, and every spinner's angle comes from one shared clock.
 */
#include "UI/Kit/DiagnosticsKit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "UI/Kit/Controls.h"
#include "UI/Kit/IconProvider.h"
#include "UI/Kit/ViewKit.h"

namespace benchloft::diagnostics {

using Theme::TextStyle;

namespace {

// Auto-default is turned off so a focused button does not take over the Return key from the
// dialog's default button.
QPushButton* button(const QString& text, const char* objectName, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromUtf8(objectName));
  b->setAccessibleName(text);
  b->setAutoDefault(false);
  return b;
}

// One clock for every spinner, so rows that turn together stay in step.
int spinnerClock() {
  // A function-local static is initialised once, on the first call (thread-safely since C++11),
  // and starts counting at that moment.
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  // Turns one degree every 3 ms, so a full turn takes 1080 ms. For example, 1500 ms elapsed gives
  // 500 % 360 = 140.
  return static_cast<int>((clock.elapsed() / 3) % 360);
}

}  // namespace

QPushButton* prominentButton(const QString& text, const char* objectName, QWidget* parent) {
  // The accent-filled look every screen's main action shares.
  auto* b = new ProminentButton(text, parent);
  // The object name is the only thing added here; ProminentButton's constructor already sets the
  // accessible name and turns off auto-default.
  b->setObjectName(QString::fromUtf8(objectName));
  return b;
}

QPushButton* plainButton(const QString& text, const char* objectName, QWidget* parent) {
  return button(text, objectName, parent);
}

QPushButton* linkButton(const QString& text, const char* objectName, QWidget* parent) {
  auto* b = new LinkButton(text, parent);
  b->setObjectName(QString::fromUtf8(objectName));
  return b;
}

QPushButton* destructiveButton(const QString& text, const char* objectName, QWidget* parent) {
  auto* b = button(text, objectName, parent);
  QPalette p = b->palette();
  // Only the ButtonText palette entry changes, so the button keeps its normal shape and fill and
  // just shows red text.
  p.setColor(QPalette::ButtonText, Theme::color(StateColor::red));
  b->setPalette(p);
  return b;
}

namespace {

// Whether a theme glyph is drawn in one neutral shade (a symbolic icon) rather than in colours
// of its own: only the former takes the state colour, a coloured status icon already has one.
bool isMonochrome(const QImage& image) {
  // Only pixels at least half opaque count. A pixel counts as coloured when its HSV saturation is
  // above 90 and its value above 60, on Qt's 0–255 scales.
  int opaque = 0;
  int coloured = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.alpha() < 128) continue;
      ++opaque;
      if (c.hsvSaturation() > 90 && c.value() > 60) ++coloured;
    }
  }
  // A fully transparent image counts as monochrome. Otherwise fewer than 1 in 10 opaque pixels may
  // be coloured: with 200 opaque pixels, 19 coloured passes (190 < 200) and 20 does not.
  return opaque == 0 || coloured * 10 < opaque;
}

}  // namespace

QPixmap symbolPixmap(std::string_view symbol, StateColor color, int side) {
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  // The pixmap is requested at the device ratio so it stays sharp on high-density screens; a null
  // pixmap is returned untouched.
  QPixmap pixmap = IconProvider::icon(symbol).pixmap(QSize(side, side), ratio);
  if (pixmap.isNull() || !isMonochrome(pixmap.toImage())) return pixmap;
  // A symbolic glyph as a silhouette in the state colour, as the symbol sets draw them.
  QPainter painter(&pixmap);
  // SourceIn keeps the glyph's alpha and replaces its shade with the state colour.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(pixmap.rect(), Theme::color(color));
  painter.end();
  return pixmap;
}

SymbolLabel::SymbolLabel(std::string_view symbol, const QString& text, StateColor color,
                         TextStyle style, bool textInColor, QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  symbol_ = new QLabel(this);
  symbol_->setObjectName(QStringLiteral("symbol"));
  const int side = QFontMetrics(Theme::font(style)).height();
  symbol_->setPixmap(diagnostics::symbolPixmap(symbol, color, side));
  // The fixed width of side + 2 keeps the text column in the same place across labels, whatever
  // the icon's own width.
  symbol_->setFixedWidth(side + 2);
  row->addWidget(symbol_, 0, Qt::AlignTop);
  text_ = new WrappingLabel(text, this);
  text_->setObjectName(QStringLiteral("symbolText"));
  text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Plain text, so any markup-like characters in messages appear literally.
  text_->setTextFormat(Qt::PlainText);
  // The text can be selected with the mouse, so messages can be copied, but not edited.
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Theme::style(text_, style);
  if (textInColor) Theme::setForeground(text_, Theme::color(color));
  // Wrapped text asks for its height at the width it gets; a plain policy would drop that and
  // reserve the height of a narrow guess.
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  text_->setSizePolicy(policy);
  row->addWidget(text_, 1);
  // The whole widget is announced with the message text.
  setAccessibleName(text);
}

QWidget* busyIndicator(const QString& accessibleName, QWidget* parent) {
  auto* spinner = new BusyIndicator(parent);
  spinner->setAccessibleName(accessibleName);
  return spinner;
}

QSplitter* splitView(QWidget* list, QWidget* detail, int listMinimum, int listIdeal,
                     int detailMinimum, QWidget* parent) {
  auto* split = new QSplitter(Qt::Horizontal, parent);
  split->setObjectName(QStringLiteral("split"));
  // Neither pane can be dragged down to nothing; each stops at the minimum width set just below.
  split->setChildrenCollapsible(false);
  // A 1 px handle reads as a divider line between the panes.
  split->setHandleWidth(1);
  list->setMinimumWidth(listMinimum);
  detail->setMinimumWidth(detailMinimum);
  split->addWidget(list);
  split->addWidget(detail);
  // When the window resizes, the list keeps its width and the detail pane takes the change.
  split->setStretchFactor(0, 0);
  split->setStretchFactor(1, 1);
  split->setSizes({listIdeal, 10'000});
  return split;
}

QScrollArea* detailScroll(QWidget* parent, QVBoxLayout** column, const QString& accessibleName) {
  auto* scroll = new ContentScroll(parent);
  scroll->setObjectName(QStringLiteral("detailScroll"));
  scroll->setAccessibleName(accessibleName);
  // No horizontal scrolling: the inner column has to fit the viewport's width.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* inner = new QWidget(scroll);
  auto* layout = new QVBoxLayout(inner);
  layout->setContentsMargins(18, 18, 18, 18);
  layout->setSpacing(14);
  // AlignTop keeps short content at the top instead of spreading it over the height.
  layout->setAlignment(Qt::AlignTop);
  scroll->setWidget(inner);
  *column = layout;
  return scroll;
}

// --- rows ---

int RowsModel::rowCount(const QModelIndex& parent) const {
  // A flat list: only the invisible root has rows.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant RowsModel::data(const QModelIndex& index, int role) const {
  // Rejects invalid indexes and indexes with a parent, returning an empty variant before any
  // vector access.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return {};
  }
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return row.title;
    case Qt::DecorationRole:
      return row.symbol;
    case Qt::ToolTipRole:
      // A tooltip appears only for titles allowed more than one line, where the painted text can
      // be elided.
      return row.titleLines > 1 ? row.title : QVariant();
    case Qt::AccessibleTextRole:
      // A screen reader hears the title and caption together, as "title, caption"; an empty
      // caption leaves the title alone.
      return row.caption.isEmpty() ? row.title : row.title + QStringLiteral(", ") + row.caption;
    case Qt::AccessibleDescriptionRole:
      // An empty description becomes a null QVariant, so the view uses no description at all
      // rather than an empty one.
      return row.accessibleDescription.isEmpty() ? QVariant() : row.accessibleDescription;
    case CaptionRole:
      return row.caption;
    case BusyRole:
      return row.busy;
    case IdRole:
      return row.id;
    case TitleLinesRole:
      return row.titleLines;
    default:
      return {};
  }
}

void RowsModel::setRows(std::vector<Row> rows) {
  // If the count or the order of ids differs, the model is fully reset, which also drops the
  // view's selection. Otherwise rows are compared in place.
  const bool sameIds = rows.size() == rows_.size() &&
                       std::equal(rows.begin(), rows.end(), rows_.begin(),
                                  [](const Row& a, const Row& b) { return a.id == b.id; });
  if (!sameIds) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    return;
  }
  int first = -1;
  int last = -1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& a = rows[i];
    const Row& b = rows_[i];
    // The pixmap itself is not compared; changes are detected by symbolName and symbolColor.
    const bool same = a.title == b.title && a.caption == b.caption &&
                      a.symbolName == b.symbolName && a.busy == b.busy &&
                      a.titleLines == b.titleLines && a.symbolColor == b.symbolColor &&
                      a.accessibleDescription == b.accessibleDescription;
    if (same) continue;
    if (first < 0) first = static_cast<int>(i);
    // first and last bound one contiguous range: if rows 2 and 7 change, rows 2 through 7 are all
    // reported.
    last = static_cast<int>(i);
  }
  rows_ = std::move(rows);
  // When nothing changed, no signal is emitted and the view does not repaint.
  if (first >= 0) emit dataChanged(index(first), index(last));
}

namespace {
// These pixel sizes are shared by titleRect, paint and sizeHint, so measuring and painting use the
// same geometry.
constexpr int kPadding = 7;
constexpr int kSymbol = 18;
constexpr int kGap = 9;
constexpr int kSpinner = 14;

QFont titleFont() { return Theme::font(TextStyle::body); }
QFont captionFont() { return Theme::font(TextStyle::caption); }

// The text broken into at most `maxLines` lines of `width`, at word boundaries where it can be
// and anywhere inside a word too long for a line (a path); the last line ends in an ellipsis
// when text is left over.
QStringList wrapped(const QString& text, const QFont& font, int width, int maxLines) {
  QStringList lines;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // The line before the limit is the last one and takes all the remaining text. A maxLines of 1
    // elides the whole text onto one line; 0 or less never matches, so the text wraps with no
    // limit.
    if (lines.size() + 1 == maxLines) {
      // The last allowed line takes the rest, shortened to fit.
      const QString rest = text.mid(line.textStart());
      // simplified() collapses newlines and runs of spaces, so the leftover text elides as a
      // single line.
      lines << QFontMetrics(font).elidedText(rest.simplified(), Qt::ElideRight, width);
      break;
    }
    // Trimmed, so the spaces where the text was broken do not show at the start or end of a line.
    lines << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  // Empty text still gives one line, so the row is at least one line tall.
  if (lines.isEmpty()) lines << QString();
  return lines;
}
}  // namespace

QRect SymbolRowDelegate::titleRect(const QStyleOptionViewItem& option, const QModelIndex& index,
                                   int lines) {
  // The text starts 37 px into the row: a 10 px margin, the 18 px symbol and a 9 px gap.
  const int left = option.rect.left() + 10 + kSymbol + kGap;
  int right = option.rect.right() - 10;
  // A busy row reserves 22 px on the right (a 14 px spinner plus an 8 px gap), which narrows the
  // title and can add wrapped lines.
  if (index.data(BusyRole).toBool()) right -= kSpinner + 8;
  const QFontMetrics fm(titleFont());
  const QString title = index.data(Qt::DisplayRole).toString();
  // At least 40 px wide, so a very narrow view still gives wrapped a usable width.
  const int width = std::max(40, right - left);
  const auto shown = static_cast<int>(wrapped(title, titleFont(), width, lines).size());
  // The height is the number of lines actually produced times the line spacing, so a title that
  // fits on one line takes one line even when more are allowed (2 lines at 17 px give 34).
  return {left, option.rect.top() + kPadding, width, shown * fm.lineSpacing()};
}

void SymbolRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  // Clearing the text and icon makes the style draw only the panel (selection and hover
  // background); this delegate draws the content itself.
  opt.text.clear();
  opt.icon = QIcon();
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const bool selected = option.state.testFlag(QStyle::State_Selected);
  const QPixmap symbol = index.data(Qt::DecorationRole).value<QPixmap>();
  // The title is always allowed at least one line.
  const int lines = std::max(1, index.data(TitleLinesRole).toInt());
  const QRect title = titleRect(option, index, lines);
  const QString caption = index.data(CaptionRole).toString();
  const QFontMetrics captionMetrics(captionFont());
  const int contentHeight =
      title.height() + (caption.isEmpty() ? 0 : captionMetrics.lineSpacing() + 1);
  // The title and caption are centred vertically as a block; the symbol is centred on the row
  // separately.
  const int top = option.rect.top() + (option.rect.height() - contentHeight) / 2;
  if (!symbol.isNull()) {
    const QRect box(option.rect.left() + 10, option.rect.center().y() - kSymbol / 2, kSymbol,
                    kSymbol);
    painter->drawPixmap(box, symbol);
  }
  // Selected rows use HighlightedText so the text stays readable on the highlight.
  const QColor text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
  painter->setPen(text);
  painter->setFont(titleFont());
  const QFontMetrics fm(titleFont());
  const QStringList shown =
      wrapped(index.data(Qt::DisplayRole).toString(), titleFont(), title.width(), lines);
  for (int i = 0; i < shown.size(); ++i) {
    const QRect line(title.left(), top + i * fm.lineSpacing(), title.width(), fm.lineSpacing());
    painter->drawText(line, Qt::AlignLeft | Qt::AlignTop, shown[i]);
  }
  if (!caption.isEmpty()) {
    painter->setFont(captionFont());
    // The caption is in the secondary colour except on a selected row, where it matches the title.
    painter->setPen(selected ? text : Theme::secondaryText());
    const QRect captionBox(title.left(), top + title.height() + 1, title.width(),
                           captionMetrics.lineSpacing());
    painter->drawText(captionBox, Qt::AlignLeft | Qt::AlignTop,
                      captionMetrics.elidedText(caption, Qt::ElideRight, title.width()));
  }
  if (index.data(BusyRole).toBool()) {
    const auto* view = qobject_cast<const RowListView*>(widget);
    // The angle comes from the shared clock through the view; painted from any other widget, the
    // arc stays still at 0.
    const int angle = view ? view->spinnerAngle() : 0;
    const QRectF ring(option.rect.right() - 10 - kSpinner,
                      option.rect.center().y() - kSpinner / 2.0, kSpinner, kSpinner);
    QPen pen(selected ? text : Theme::secondaryText(), 2);
    pen.setCapStyle(Qt::RoundCap);
    painter->setPen(pen);
    // A 270° arc whose gap turns as the angle advances.
    painter->drawArc(ring.adjusted(1, 1, -1, -1), -angle * 16, 270 * 16);
  }
  painter->restore();
}

QSize SymbolRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  // Measures at the viewport's width, so wrapping in sizeHint matches what paint will draw;
  // without a view, the option's rect width is used.
  if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) {
    opt.rect = QRect(0, 0, view->viewport()->width(), 0);
  }
  const int lines = std::max(1, index.data(TitleLinesRole).toInt());
  const QRect title = titleRect(opt, index, lines);
  const bool hasCaption = !index.data(CaptionRole).toString().isEmpty();
  const int caption = hasCaption ? QFontMetrics(captionFont()).lineSpacing() + 1 : 0;
  // At least the 18 px symbol tall, plus 7 px of padding above and below: one 17 px line with no
  // caption gives max(18, 17) + 14 = 32.
  const int height = std::max(kSymbol, title.height() + caption) + 2 * kPadding;
  return {opt.rect.width(), height};
}

RowListView::RowListView(QWidget* parent) : QListView(parent) {
  setItemDelegate(new SymbolRowDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Rows differ in height when titles wrap or have captions, so uniform sizes would clip them.
  setUniformItemSizes(false);
  // Adjust lays the items out again whenever the view is resized.
  setResizeMode(QListView::Adjust);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  spin_ = new QTimer(this);
  // 40 ms gives about 25 repaints a second for a smooth spinner.
  spin_->setInterval(40);
  // The timer only repaints the viewport; the angle comes from the shared clock, not from a count
  // kept here.
  connect(spin_, &QTimer::timeout, this, [this] { viewport()->update(); });
}

void RowListView::setModel(QAbstractItemModel* model) {
  QListView::setModel(model);
  if (!model) return;
  // Every change to the model's rows or data rechecks whether any row is busy, so the timer starts
  // and stops with the rows.
  connect(model, &QAbstractItemModel::dataChanged, this, [this] { watchBusy(); });
  connect(model, &QAbstractItemModel::modelReset, this, [this] { watchBusy(); });
  connect(model, &QAbstractItemModel::rowsInserted, this, [this] { watchBusy(); });
  connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { watchBusy(); });
  watchBusy();
}

void RowListView::selectionChanged(const QItemSelection& selected,
                                   const QItemSelection& deselected) {
  QListView::selectionChanged(selected, deselected);
  // A click or a keyboard move picks the row; a selection made for the model does not.
  if (!selecting_) emit picked(selectedId());
}

void RowListView::watchBusy() {
  if (!model()) return;
  bool busy = false;
  // The scan stops at the first busy row.
  for (int row = 0; row < model()->rowCount() && !busy; ++row) {
    busy = model()->index(row, 0).data(BusyRole).toBool();
  }
  if (busy && !spin_->isActive()) spin_->start();
  // The timer stops once no row is busy, so an idle list does no repainting.
  if (!busy && spin_->isActive()) spin_->stop();
}

int RowListView::spinnerAngle() const { return spinnerClock(); }

void RowListView::selectId(const QString& id) {
  // While selecting_ is set, selectionChanged does not emit picked; it is cleared again at the
  // end, after every path.
  selecting_ = true;
  QItemSelectionModel* selection = selectionModel();
  QModelIndex found;
  // An empty id, or one that no row has, clears the selection.
  if (model() && !id.isEmpty()) {
    for (int row = 0; row < model()->rowCount(); ++row) {
      const QModelIndex index = model()->index(row, 0);
      if (index.data(IdRole).toString() == id) {
        found = index;
        break;
      }
    }
  }
  if (selection) {
    if (found.isValid()) {
      // ClearAndSelect replaces any previous selection and makes the found row current, and
      // scrollTo brings it into view.
      selection->setCurrentIndex(found, QItemSelectionModel::ClearAndSelect);
      scrollTo(found);
    } else {
      selection->clearSelection();
      // NoUpdate resets the current index without touching the selection, which was already
      // cleared.
      selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
  }
  selecting_ = false;
}

QString RowListView::selectedId() const {
  if (!selectionModel()) return {};
  const auto rows = selectionModel()->selectedIndexes();
  // With single selection there is at most one row, and its id is returned; no selection gives an
  // empty string.
  return rows.isEmpty() ? QString() : rows.front().data(IdRole).toString();
}

void RowListView::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  // Row heights depend on the width once titles wrap.
  if (event->size().width() != event->oldSize().width()) scheduleDelayedItemsLayout();
}

}  // namespace benchloft::diagnostics
