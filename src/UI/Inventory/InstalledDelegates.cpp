/*
 * Paints the rows of the Installed lists and builds the tree view that shows them. Both delegates
 * read every value from custom model roles. A row with SectionRole true is drawn as a caption
 * header; any other row is an item, drawn with a focus frame and text elided to fit, and the
 * installation delegate also draws selection. InstallationDelegate draws a PATH-state icon, two
 * text lines and an owner capsule on the right. PackageDelegate draws the name, an optional Pinned
 * capsule and the version on the right. makeSectionedList shows a two-level model as a flat list
 * and reopens its sections after resets, layout changes and top-level inserts.
 */
#include "UI/Inventory/InstalledDelegates.h"

#include <QPainter>
#include <QPainterPath>
#include <QTreeView>

#include "UI/Inventory/InstalledModels.h"
#include "UI/Kit/IconProvider.h"
#include "UI/Kit/TextLayout.h"
#include "UI/Kit/ViewKit.h"

namespace benchloft {

using Theme::TextStyle;

namespace {

// Demi-bold caption in the secondary color, anchored bottom-left with 10 px side insets and 3 px
// above the bottom, so it sits just over the first item of its section.
void paintSectionHeader(QPainter* painter, const QStyleOptionViewItem& option,
                        const QString& title) {
  QFont f = Theme::font(TextStyle::caption);
  f.setWeight(QFont::DemiBold);
  painter->setFont(f);
  painter->setPen(Theme::secondaryText());
  painter->drawText(option.rect.adjusted(10, 0, -10, -3), Qt::AlignLeft | Qt::AlignBottom, title);
}

// A capsule like Badge's, drawn straight into a list row; returns its width.
int paintCapsule(QPainter* painter, const QRect& row, int right, const QString& text,
                 StateColor color, const QPixmap& icon = {}, bool onSelection = false) {
  QFont f = Theme::font(TextStyle::caption);
  f.setWeight(QFont::Medium);
  const QFontMetrics fm(f);
  // The icon slot is the font height plus a 2 px gap, or nothing when no icon is given.
  const int iconWidth = icon.isNull() ? 0 : fm.height() + 2;
  // Worked example: a 40 px text advance with no icon gives 40 + 0 + 14 = 54 px, which is 7 px of
  // padding on each side. The capsule's right edge sits at `right`, vertically centered on the
  // row.
  const int width = fm.horizontalAdvance(text) + iconWidth + 14;
  const int height = fm.height() + 4;
  const QRectF capsule(right - width, row.center().y() - height / 2.0, width, height);
  QPainterPath path;
  // A radius of half the height gives fully round ends.
  path.addRoundedRect(capsule, height / 2.0, height / 2.0);
  // On a selected row the accent would vanish into the selection: light on dark instead.
  painter->fillPath(path, onSelection ? QColor(255, 255, 255, 56) : Theme::fill(color, 0.16));
  int x = static_cast<int>(capsule.x()) + 7;
  if (!icon.isNull()) {
    // The icon side is the font height minus 2 and is followed by a 4 px gap before the text.
    const int side = fm.height() - 2;
    painter->drawPixmap(QRect(x, static_cast<int>(capsule.center().y()) - side / 2, side, side),
                        icon);
    x += side + 4;
  }
  painter->setFont(f);
  painter->setPen(onSelection ? QColor(Qt::white) : Theme::color(color));
  painter->drawText(QRect(x, static_cast<int>(capsule.y()), width, height),
                    Qt::AlignVCenter | Qt::AlignLeft, text);
  // The width is returned so the caller can keep text out of the capsule's space.
  return width;
}

// Only selected rows get a fill: inset 4 px horizontally and 1 px vertically, with 6 px corners,
// in the palette's Highlight color.
void paintSelection(QPainter* painter, const QStyleOptionViewItem& option) {
  if (!(option.state & QStyle::State_Selected)) return;
  QPainterPath path;
  path.addRoundedRect(QRectF(option.rect).adjusted(4, 1, -4, -1), 6, 6);
  painter->fillPath(path, option.palette.color(QPalette::Highlight));
}

// The row that has the keyboard focus, once the keyboard moved it (the list is walked by keys).
void paintFocus(QPainter* painter, const QStyleOptionViewItem& option) {
  // The frame is drawn only for the focused row, and only when the row has a widget whose window
  // has WA_KeyboardFocusChange set; mouse-driven focus leaves no frame.
  if (!(option.state & QStyle::State_HasFocus) || !option.widget ||
      !option.widget->window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
    return;
  }
  Theme::paintFocusFrame(painter, option.rect.adjusted(3, 0, -3, 0), option.palette,
                         option.state & QStyle::State_Selected);
}

// Item rows show version over path, with an owner capsule on the right and the PATH-state icon on
// the left.
class InstallationDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // Every exit restores the painter, including the early return for section headers.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (index.data(InstallationsModel::SectionRole).toBool()) {
      paintSectionHeader(painter, option, index.data().toString());
      painter->restore();
      return;
    }
    paintSelection(painter, option);
    paintFocus(painter, option);
    const bool selected = option.state & QStyle::State_Selected;
    const QRect r = option.rect.adjusted(12, 0, -12, 0);
    // StateRole carries the PathState as an int, cast back here to pick the icon.
    const auto state = static_cast<PathState>(index.data(InstallationsModel::StateRole).toInt());
    const int side = 16;
    painter->drawPixmap(QRect(r.x(), r.center().y() - side / 2, side, side), icon(state));
    const bool known = index.data(InstallationsModel::OwnerKnownRole).toBool();
    // The capsule is painted first so its width is known before the text width is set. Brand color
    // means the owner is known and gray means it is not; on a selected row the capsule turns light
    // on dark.
    const int badge =
        paintCapsule(painter, r, r.right(), index.data(InstallationsModel::OwnerRole).toString(),
                     known ? StateColor::brand : StateColor::gray, {}, selected);
    const int left = r.x() + side + 8;
    // The text spans from after the icon (16 px plus an 8 px gap) to 8 px before the capsule, with
    // at least 10 px. Example: r.x() = 12, r.right() = 300 and badge = 60 give left = 36 and width
    // = 300 - 60 - 8 - 36 = 196.
    const int width = std::max(10, r.right() - badge - 8 - left);
    const QFont mono = Theme::font(TextStyle::monospaced);
    const QFont caption = Theme::font(TextStyle::caption);
    // The monospaced version line and the caption path line, 1 px apart, are centered as one
    // block.
    const int top =
        r.center().y() - (QFontMetrics(mono).height() + 1 + QFontMetrics(caption).height()) / 2;
    painter->setFont(mono);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QFontMetrics monoMetrics(mono);
    painter->drawText(QRect(left, top, width, monoMetrics.height()), Qt::AlignLeft,
                      monoMetrics.elidedText(index.data().toString(), Qt::ElideRight, width));
    painter->setFont(caption);
    painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                             : Theme::secondaryText());
    const QFontMetrics captionMetrics(caption);
    painter->drawText(QRect(left, top + monoMetrics.height() + 1, width, captionMetrics.height()),
                      Qt::AlignLeft,
                      captionMetrics.elidedText(index.data(InstallationsModel::PathRole).toString(),
                                                Qt::ElideMiddle, width));
    painter->restore();
  }

  // Sections are 30 px high and items 42 px, which is room for the two text lines.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    if (index.data(InstallationsModel::SectionRole).toBool()) return {200, 30};
    return {200, 42};
  }

 private:
  // The three marks are drawn here: the theme has no half-filled or dashed circle that reads
  // as such at this size.
  QPixmap icon(PathState state) const {
    // Icons are cached per state in a mutable map because paint is const; each pixmap is drawn
    // once for the life of the delegate.
    const int key = static_cast<int>(state);
    if (const auto it = icons_.find(key); it != icons_.end()) return it->second;
    // The pixmap is drawn at 2x: 32×32 device pixels that show as 16×16 logical ones.
    const qreal ratio = 2.0;
    const int side = 16;
    QPixmap pixmap(static_cast<int>(side * ratio), static_cast<int>(side * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The circle is inset 2 px inside the 16 px square, giving a 12 px diameter; the tick points
    // below use the same logical coordinates.
    const QRectF circle(2, 2, side - 4, side - 4);
    const QColor secondary = Theme::secondaryText();
    switch (state) {
      case PathState::first: {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::color(StateColor::green));
        p.drawEllipse(circle);
        QPen tick(Qt::white, 1.6);
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        p.setPen(tick);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(5.2, 8.2), QPointF(7.2, 10.2), QPointF(10.8, 6.0)}));
        break;
      }
      case PathState::shadowed: {
        p.setPen(QPen(secondary, 1.3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle);
        QPainterPath half;
        half.moveTo(circle.center());
        // Starting at 90° (top) and sweeping 180° counterclockwise reaches the bottom through the
        // left, so the left half is filled.
        half.arcTo(circle, 90, 180);
        half.closeSubpath();
        p.fillPath(half, secondary);
        break;
      }
      case PathState::notOnPath: {
        QPen dashed(secondary, 1.3);
        // Dash lengths are in units of the pen width.
        dashed.setDashPattern({2.0, 1.6});
        p.setPen(dashed);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle);
        break;
      }
    }
    p.end();
    icons_.emplace(key, pixmap);
    return pixmap;
  }
  mutable std::map<int, QPixmap> icons_;
};

// Package rows get no selection fill; the model's flags leave them unselectable.
class PackageDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (index.data(PackagesModel::SectionRole).toBool()) {
      paintSectionHeader(painter, option, index.data().toString());
      painter->restore();
      return;
    }
    paintFocus(painter, option);
    const QRect r = option.rect.adjusted(12, 0, -12, 0);
    const QFont mono = Theme::font(TextStyle::monospaced);
    const QFontMetrics monoMetrics(mono);
    const QString version = index.data(PackagesModel::VersionRole).toString();
    // The version column is capped at a third of the row. Example: a 300 px row with a 60 px
    // version gives min(64, 100) = 64 px.
    const int versionWidth = std::min(monoMetrics.horizontalAdvance(version) + 4, r.width() / 3);
    painter->setFont(mono);
    painter->setPen(Theme::secondaryText());
    painter->drawText(QRect(r.right() - versionWidth, r.y(), versionWidth, r.height()),
                      Qt::AlignVCenter | Qt::AlignRight,
                      monoMetrics.elidedText(version, Qt::ElideRight, versionWidth));
    const QFont body = Theme::font(TextStyle::body);
    const QFontMetrics bodyMetrics(body);
    // The name gets what is left after the version and a 12 px gap.
    int available = r.width() - versionWidth - 12;
    const QString name = index.data().toString();
    int x = r.x();
    if (index.data(PackagesModel::PinnedRole).toBool()) {
      // The pin icon is tinted on first use and kept in the mutable pin_.
      if (pin_.isNull()) pin_ = tintedSymbol("pin.fill", Theme::color(StateColor::purple), 12);
      // A pinned name leaves 80 px of the available space for the capsule.
      const int nameWidth = std::min(bodyMetrics.horizontalAdvance(name) + 4, available - 80);
      painter->setFont(body);
      painter->setPen(option.palette.color(QPalette::Text));
      painter->drawText(QRect(x, r.y(), nameWidth, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                        bodyMetrics.elidedText(name, Qt::ElideRight, nameWidth));
      x += nameWidth + 8;
      QFont f = Theme::font(TextStyle::caption);
      // The capsule's right edge comes from the same sum paintCapsule uses with an icon (advance +
      // height + 2 + 14), but measured with the caption font at regular weight.
      const int capsule = QFontMetrics(f).horizontalAdvance(QStringLiteral("Pinned")) +
                          QFontMetrics(f).height() + 16;
      paintCapsule(painter, r, x + capsule, QStringLiteral("Pinned"), StateColor::purple, pin_);
      // The pinned branch ends here, so the plain name drawing below runs only for unpinned
      // packages.
      return painter->restore();
    }
    painter->setFont(body);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(QRect(x, r.y(), available, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                      bodyMetrics.elidedText(name, Qt::ElideRight, available));
    painter->restore();
  }

  // Sections are 30 px high and package rows 28 px, since each package is a single line.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    if (index.data(PackagesModel::SectionRole).toBool()) return {200, 30};
    return {200, 28};
  }

 private:
  mutable QPixmap pin_;
};

}  // namespace

// The delegate is parented, so `parent` owns and deletes it.
QStyledItemDelegate* makeInstallationDelegate(QObject* parent) {
  return new InstallationDelegate(parent);
}

QStyledItemDelegate* makePackageDelegate(QObject* parent) { return new PackageDelegate(parent); }

// Builds a header-less, undecorated tree with no indentation or expanding, so a two-level model
// reads as a flat list with headers.
QTreeView* makeSectionedList(const char* name, const QString& accessibleName,
                             QAbstractItemModel* model, QAbstractItemDelegate* delegate,
                             QWidget* parent) {
  auto* view = new QTreeView(parent);
  view->setObjectName(QString::fromLatin1(name));
  view->setAccessibleName(accessibleName);
  view->setModel(model);
  view->setItemDelegate(delegate);
  view->setHeaderHidden(true);
  view->setRootIsDecorated(false);
  view->setIndentation(0);
  view->setItemsExpandable(false);
  view->setExpandsOnDoubleClick(false);
  view->setFrameShape(QFrame::NoFrame);
  view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Without auto-fill the viewport lets the parent's background show through.
  view->viewport()->setAutoFillBackground(false);
  // Sections are never folded: every section row is open whatever the filter brings back.
  auto expand = [view] { view->expandAll(); };
  // After a reset or a layout change every section is reopened.
  QObject::connect(model, &QAbstractItemModel::modelReset, view, expand);
  QObject::connect(model, &QAbstractItemModel::layoutChanged, view, expand);
  // Top-level inserts open just the new sections; child inserts are ignored.
  QObject::connect(model, &QAbstractItemModel::rowsInserted, view,
                   [view, model](const QModelIndex& parent, int first, int last) {
                     if (parent.isValid()) return;  // rows of an open section
                     for (int row = first; row <= last; ++row) view->expand(model->index(row, 0));
                   });
  return view;
}

}  // namespace benchloft
