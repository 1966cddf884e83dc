/*
 * Builds the small widgets and painting helpers that several screens share. The link-styled and
 * accent-filled buttons get style sheets built from palette and theme colours. The busy indicator
 * turns on a timer that runs only while it is shown. Symbols are drawn from the icon provider and
 * tinted by source-in composition, or drawn by hand for the empty rings. Addresses become
 * clickable only when isWebLink accepts them. The list helpers paint section headers, hover and
 * selection backgrounds, and badge capsules, and paintBadge measures with badgeSize so the width
 * it reserves and the width it draws agree.
 */
#include "UI/Kit/Controls.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QUrl>

#include "Core/Text.h"
#include "Desktop/DesktopServices.h"
#include "UI/Kit/IconProvider.h"
#include "UI/Kit/ViewKit.h"

namespace benchloft {

using Theme::TextStyle;

namespace {

// HexArgb gives "#AARRGGBB", so a translucent colour keeps its alpha inside a style sheet, where a
// plain name would drop it.
QString cssColor(const QColor& color) { return color.name(QColor::HexArgb); }

}  // namespace

// --- LinkButton ---

LinkButton::LinkButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  // Flat, with the transparent 1px border set below, so the focus border only recolours that
  // border and never shifts the text.
  setFlat(true);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(text);
  // Keeps the button from becoming the dialog's default when it takes focus, so Return still goes
  // to the dialog's own default button.
  setAutoDefault(false);
  const QColor link = QApplication::palette().color(QPalette::Link);
  // QString::arg with several arguments fills %1, %2 and %3 by number, not by where they appear,
  // so %3 (the focus border) takes the Highlight colour even though it comes before %2 in the
  // text.
  setStyleSheet(
      QStringLiteral("QPushButton { border: 1px solid transparent; border-radius: 3px; "
                     "padding: 0; color: %1; text-align: left; background: transparent; }"
                     "QPushButton:hover, QPushButton:focus { text-decoration: underline; }"
                     "QPushButton:focus { border-color: %3; }"
                     "QPushButton:disabled { color: %2; }")
          .arg(cssColor(link), cssColor(Theme::secondaryText()),
               cssColor(QApplication::palette().color(QPalette::Highlight))));
  // Maximum horizontally, so the button never grows wider than its text and the click area stays
  // on the words.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

// --- ProminentButton ---

ProminentButton::ProminentButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  setAccessibleName(text);
  setAutoDefault(false);
  // darker(125) keeps 80% of the brightness and darker(135) about 74%, so the fill is darkened
  // less in a dark theme and white text stays readable in both.
  const QColor fill = Theme::brand().darker(Theme::isDark() ? 125 : 135);
  // %5 appears twice, so a disabled button's border matches its grey background and no outline
  // shows.
  setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: white; border: 1px solid %2; "
                     "border-radius: 6px; padding: 4px 12px; font-weight: 600; }"
                     "QPushButton:hover { background: %3; }"
                     "QPushButton:focus { border: 2px solid %4; }"
                     "QPushButton:disabled { background: %5; color: %6; border-color: %5; }")
          .arg(cssColor(fill), cssColor(fill.darker(115)), cssColor(fill.lighter(112)),
               cssColor(Theme::brand().lighter(130)), cssColor(Theme::fill(StateColor::gray, 0.25)),
               cssColor(Theme::secondaryText())));
}

// --- BusyIndicator ---

BusyIndicator::BusyIndicator(QWidget* parent, int side)
    : QWidget(parent), timer_(new QTimer(this)), side_(side) {
  setAccessibleName(QStringLiteral("In progress"));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Each 80 ms tick turns the arc 30°, so a full turn takes 12 ticks, about 0.96 s.
  timer_->setInterval(80);
  connect(timer_, &QTimer::timeout, this, [this] {
    // The modulo keeps the angle between 0 and 330, so it never overflows however long the
    // indicator runs.
    angle_ = (angle_ + 30) % 360;
    update();
  });
}

QSize BusyIndicator::sizeHint() const { return {side_, side_}; }

void BusyIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The stroke scales with the size: 2 px at the default side of 14 (14/7), and never below 1.5 px
  // (side 7 would give 1.0).
  const qreal pen = std::max(1.5, side_ / 7.0);
  // Inset by the pen width so the stroke stays inside the widget's rectangle and is not clipped.
  const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
  QPen track(Theme::fill(StateColor::secondary, 0.35), pen);
  painter.setPen(track);
  painter.drawEllipse(box);
  QPen arc(Theme::color(StateColor::secondary), pen);
  arc.setCapStyle(Qt::RoundCap);
  painter.setPen(arc);
  // Qt arc angles are in sixteenths of a degree. The negated start makes the 100° arc move
  // clockwise as angle_ grows, over the full ring drawn as a faint track.
  painter.drawArc(box, -angle_ * 16, 100 * 16);
}

void BusyIndicator::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The timer starts only when the indicator is shown, so a hidden indicator neither ticks nor
  // repaints.
  timer_->start();
}

void BusyIndicator::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_->stop();
}

// --- NoticeRow ---

NoticeRow::NoticeRow(std::string_view symbol, const QString& text, StateColor color, double opacity,
                     QWidget* parent)
    : QWidget(parent), color_(color), opacity_(opacity) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 8, 8, 8);
  row->setSpacing(8);
  auto* icon = new QLabel(this);
  icon->setPixmap(IconProvider::icon(symbol).pixmap(16, 16));
  row->addWidget(icon, 0, Qt::AlignTop);
  label_ = makeText(text, TextStyle::callout, false, this);
  label_->setAccessibleName(text);
  row->addWidget(label_, 1);
}

void NoticeRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The translucent state fill is painted here under the child icon and label, which draw over it.
  painter.fillRect(rect(), Theme::fill(color_, opacity_));
}

// --- labels and links ---

QPixmap symbolPixmap(std::string_view symbol, StateColor color, int side) {
  return symbolPixmap(symbol, Theme::color(color), side);
}

QPixmap symbolPixmap(std::string_view symbol, const QColor& color, int side) {
  // Falls back to a ratio of 1 when no QApplication exists yet.
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  if (symbol == "circle" || symbol == "circle.dashed") {
    // An empty ring ("not run yet", "not found"): the theme's nearest icons are a filled
    // drawing tool and a red stop sign.
    QPixmap ring(QSize(side, side) * ratio);
    ring.setDevicePixelRatio(ratio);
    ring.fill(Qt::transparent);
    QPainter painter(&ring);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.5);
    // Dash lengths are in pen widths, so at width 1.5 the dashes are 3 px long with 2.4 px gaps.
    if (symbol == "circle.dashed") pen.setDashPattern({2.0, 1.6});
    painter.setPen(pen);
    // A 2 px inset on every side leaves room for the 1.5 px stroke at the edge.
    painter.drawEllipse(QRectF(2, 2, side - 4, side - 4));
    return ring;
  }
  QPixmap pixmap = IconProvider::icon(symbol).pixmap(QSize(side, side), ratio);
  // Only the theme's one-colour symbols take the colour; its coloured icons (warning, error,
  // seal) already tell their state and would become flat blobs.
  if (pixmap.isNull() || !IconProvider::themeName(symbol).ends_with("-symbolic")) return pixmap;
  QPainter painter(&pixmap);
  // SourceIn keeps the icon's alpha and replaces every colour with the fill, turning the glyph
  // into a silhouette in that colour.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(pixmap.rect(), color);
  painter.end();
  return pixmap;
}

QWidget* makeSymbolLabel(std::string_view symbol, const QString& text,
                         std::optional<StateColor> color, TextStyle style, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  auto* icon = new QLabel(box);
  // The symbol is one text line high in the given style, so it lines up with the first line of the
  // wrapping text.
  const int side = QFontMetrics(Theme::font(style)).height();
  // Without a state colour the symbol is tinted with the palette's window text colour, and the
  // label keeps its default foreground.
  icon->setPixmap(
      color ? symbolPixmap(symbol, *color, side)
            : symbolPixmap(symbol, QApplication::palette().color(QPalette::WindowText), side));
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* label = makeText(text, style, false, box);
  label->setObjectName(QStringLiteral("symbolLabelText"));
  if (color) Theme::setForeground(label, Theme::color(*color));
  label->setAccessibleName(text);
  row->addWidget(label, 1);
  return box;
}

bool formsAddress(const std::string& text) {
  // Empty text is rejected before parsing.
  if (text.empty()) return false;
  // StrictMode rejects malformed input instead of repairing it. Requiring a scheme rules out bare
  // words, since QUrl("docs") parses as a relative address with no scheme.
  const QUrl url(qs(text), QUrl::StrictMode);
  return url.isValid() && !url.scheme().isEmpty();
}

QWidget* makeAddressLink(DesktopServices& desktop, const QString& caption,
                         const std::string& address, QWidget* parent) {
  if (!formsAddress(address)) return nullptr;
  if (isWebLink(address)) {
    auto* link = new LinkButton(caption, parent);
    // The tooltip shows the full address passed through escapeControlCharacters, as the plain-text
    // branch below also does.
    link->setToolTip(qs(escapeControlCharacters(address)));
    QObject::connect(link, &QPushButton::clicked, link,
                     [&desktop, address] { (void)desktop.openURL(address); });
    return link;
  }
  // Registries word these addresses; a scheme other than the web's is not handed to the
  // desktop (it could start a program), only shown.
  auto* text = makeText(caption + QStringLiteral(": ") + qs(escapeControlCharacters(address)),
                        TextStyle::callout, true, parent);
  text->setObjectName(QStringLiteral("addressText"));
  return text;
}

// --- list painting ---

namespace ListPainting {

void paintHeader(QPainter* painter, const QStyleOptionViewItem& option, const QString& text) {
  painter->save();
  QFont font = Theme::font(TextStyle::caption);
  font.setWeight(QFont::DemiBold);
  painter->setFont(font);
  painter->setPen(Theme::secondaryText());
  // 10 px side insets, and 4 px above the bottom edge, so the header text sits just over the rows
  // it introduces.
  const QRect area = option.rect.adjusted(10, 0, -10, -4);
  // Kept to a single line and elided to the area's width.
  painter->drawText(area, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
                    QFontMetrics(font).elidedText(text, Qt::ElideRight, area.width()));
  painter->restore();
}

void paintRowBackground(QPainter* painter, const QStyleOptionViewItem& option) {
  const bool selected = option.state.testFlag(QStyle::State_Selected);
  const bool hover = option.state.testFlag(QStyle::State_MouseOver);
  // Rows that are neither selected nor hovered get nothing painted, so the view's own background
  // shows.
  if (!selected && !hover) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // Inset 4 px horizontally and 1 px vertically with a 6 px radius, so neighbouring highlighted
  // rows look like separate rounded pills.
  path.addRoundedRect(QRectF(option.rect).adjusted(4, 1, -4, -1), 6, 6);
  QColor fill = option.palette.color(QPalette::Highlight);
  // Hover uses the selection colour at 18% alpha; a selected row gets it fully opaque.
  if (!selected) fill.setAlphaF(0.18f);
  painter->fillPath(path, fill);
  painter->restore();
}

QSize badgeSize(const QString& text, bool withSymbol) {
  QFont font = Theme::font(TextStyle::caption);
  font.setWeight(QFont::Medium);
  const QFontMetrics fm(font);
  // The symbol takes a square one text line high, plus a 4 px gap before the text.
  const int iconWidth = withSymbol ? fm.height() + 4 : 0;
  // The 14 is 7 px of padding on each side, matching the x = left + 7 start in paintBadge. For
  // example, 40 px of text with a 14 px line and a symbol gives 40 + 18 + 14 = 72 by 18.
  return {fm.horizontalAdvance(text) + iconWidth + 14, fm.height() + 4};
}

int paintBadge(QPainter* painter, const QRect& area, const QString& text, std::string_view symbol,
               StateColor color, bool onSelection) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  QFont font = Theme::font(TextStyle::caption);
  font.setWeight(QFont::Medium);
  painter->setFont(font);
  const QSize size = badgeSize(text, !symbol.empty());
  // QRect::right() is left + width − 1, so the +1 puts the box's right edge exactly on the area's
  // right edge.
  const QRect box(area.right() - size.width() + 1, area.center().y() - size.height() / 2,
                  size.width(), size.height());
  QPainterPath capsule;
  // The half-pixel inset puts the antialiased outline on pixel centres, and a radius of half the
  // height makes both ends fully round.
  const QRectF r = QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5);
  capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
  // On a selected row the state colour would not stand out from the highlight: the capsule
  // turns light and the text white.
  painter->fillPath(capsule, onSelection ? QColor(255, 255, 255, 56) : Theme::fill(color, 0.16));
  const QFontMetrics fm(font);
  int x = box.left() + 7;
  if (!symbol.empty()) {
    // The icon is drawn 2 px smaller than the line height and vertically centred in the box.
    const int side = fm.height() - 2;
    IconProvider::icon(symbol).paint(painter,
                                     QRect(x, box.top() + (box.height() - side) / 2, side, side));
    x += side + 4;
  }
  painter->setPen(onSelection ? QColor(Qt::white) : Theme::color(color));
  painter->drawText(QRect(x, box.top(), box.right() - x, box.height()),
                    Qt::AlignVCenter | Qt::AlignLeft, text);
  painter->restore();
  // Returns the capsule's width so a caller can place the next element to its left.
  return size.width();
}

}  // namespace ListPainting

}  // namespace benchloft
