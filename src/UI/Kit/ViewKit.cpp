/*
 * Building blocks the screens assemble their pages from. A `Page` has a title header with an
 * action row above a content area. `scrollingColumn()` lazily adds a single scroll area whose
 * column holds cards, fields, bullets and badges. Text widgets are made through `makeText` as
 * `WrappingLabel`s styled by `Theme`, so their heights follow their widths. `ElidedLabel` instead
 * shortens one line to its width. `clearLayout` lets a screen rebuild a column in place. Update
 * states map to a badge's words, symbol and colour through `stateBadgeLook`.
 */
#include "UI/Kit/ViewKit.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLayoutItem>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "UI/Kit/IconProvider.h"

namespace benchloft {

using Theme::TextStyle;

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  // Word wrap makes `QLabel` report a height for each width, which the layouts then ask for.
  setWordWrap(true);
}

// Layouts ask the same widths repeatedly, so answers are kept in the fixed array `measured_`,
// keyed by width. The cache is emptied whenever the text, font, margins, indent or wrap changed
// since the last measurement. For example, asking 300 then 280 fills two slots, and asking 300
// again returns at once without measuring.
int WrappingLabel::heightForWidth(int width) const {
  const QString shown = text();
  const QMargins margins = contentsMargins();
  if (shown != measuredText_ || font() != measuredFont_ || margins != measuredMargins_ ||
      indent() != measuredIndent_ || margin() != measuredMargin_ || wordWrap() != measuredWrap_) {
    measuredText_ = shown;
    measuredFont_ = font();
    measuredMargins_ = margins;
    measuredIndent_ = indent();
    measuredMargin_ = margin();
    measuredWrap_ = wordWrap();
    measured_.fill({});
  }
  for (const Measured& known : measured_) {
    if (known.width == width) return known.height;
  }
  const int height = QLabel::heightForWidth(width);
  measured_[nextSlot_] = {width, height};
  // Round-robin: once every slot is used, the oldest entry is overwritten.
  nextSlot_ = (nextSlot_ + 1) % measured_.size();
  return height;
}

QLabel* makeText(const QString& text, TextStyle style, bool secondary, QWidget* parent) {
  auto* label = new WrappingLabel(text, parent);
  // Plain text, so characters like `<` in names or paths show literally instead of being read as
  // markup.
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Theme::style(label, style, secondary);
  return label;
}

void tieCaption(QLabel* caption, QWidget* control) {
  // The buddy lets the caption's mnemonic move focus to the control. A name is derived only when
  // the control has none yet, so an explicit one wins.
  caption->setBuddy(control);
  if (!control->accessibleName().isEmpty()) return;
  // The caption as read: without its mnemonic marks ("&&" stays one "&") or a closing colon.
  QString name;
  const QString text = caption->text();
  for (qsizetype i = 0; i < text.size(); ++i) {
    // An `&` skips to the next character and keeps it: "&Folder:" reads "Folder", "A && B" reads
    // "A & B". A trailing `&` is kept.
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
    name += text[i];
  }
  name = name.trimmed();
  if (name.endsWith(QLatin1Char(':'))) name.chop(1);
  control->setAccessibleName(name);
}

QLabel* makeCaption(const QString& text, QWidget* control) {
  // Created in the control's parent so it can sit in the same layout.
  auto* caption = new QLabel(text, control->parentWidget());
  caption->setTextFormat(Qt::PlainText);
  tieCaption(caption, control);
  return caption;
}

ContentScroll::ContentScroll(QWidget* parent) : QScrollArea(parent) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
}

QSize ContentScroll::sizeHint() const {
  // QScrollArea's own hint never exceeds 36 by 24 lines of text, and a page's content exceeds it.
  const int line = fontMetrics().height();
  // With a 16-pixel line this asks for 576 by 384.
  return {36 * line, 24 * line};
}

QFrame* makeDivider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setFixedHeight(1);
  QPalette p = line->palette();
  p.setColor(QPalette::WindowText, Theme::fill(StateColor::gray, 0.35));
  line->setPalette(p);
  return line;
}

void clearLayout(QBoxLayout* layout) {
  // Taking item 0 until none remain empties the layout. Nested box layouts are emptied first, then
  // deleted with their item.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Out of the tree at once (lookups by name must not find it), deleted once the event
      // that led here has been handled.
      w->hide();
      // Unparenting removes the widget from `findChild` lookups at once. `deleteLater` keeps it
      // alive until the event that called here has finished.
      w->setParent(nullptr);
      w->deleteLater();
    }
    if (auto* inner = qobject_cast<QBoxLayout*>(item->layout())) clearLayout(inner);
    delete item;
  }
}

// --- ElidedLabel ---

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  // The ignored horizontal policy lets layouts squeeze the label below its text width; `elide()`
  // then shortens the text to fit.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setFullText(text);
}

ElidedLabel::ElidedLabel(const QString& text, TextStyle style, QWidget* parent)
    : ElidedLabel(text, parent) {
  Theme::style(this, style);
  setAccessibleName(text);
  // Re-elided because the style changed the font, and with it every text width.
  elide();
}

void ElidedLabel::setFullText(const QString& text) {
  full_ = text;
  setToolTip(text);
  elide();
}

QSize ElidedLabel::minimumSizeHint() const {
  // At least room for four ellipsis widths, so a squeezed label still shows something.
  return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 4,
          QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const {
  // Preferred width is the full text plus 2 pixels of slack, so at that width nothing is elided.
  return {fontMetrics().horizontalAdvance(full_) + 2, QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void ElidedLabel::elide() {
  // Before the first layout the width is 0, so the full text's own width is used and nothing is
  // cut. Middle elision keeps both the start and the end, as with paths.
  const int room = width() > 0 ? width() : fontMetrics().horizontalAdvance(full_);
  const QString shown = fontMetrics().elidedText(full_, Qt::ElideMiddle, room);
  // Setting only on change avoids a repaint and size update on every resize.
  if (shown != text()) setText(shown);
}

// --- Page ---

Page::Page(const QString& title, const QString& subtitle, QWidget* parent) : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(24, 20, 24, 14);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(3);
  title_ = new QLabel(title, this);
  title_->setObjectName(QStringLiteral("pageTitle"));
  title_->setTextFormat(Qt::PlainText);
  Theme::style(title_, TextStyle::largeTitle);
  title_->setAccessibleName(title);
  subtitle_ = makeText(subtitle, TextStyle::body, true, this);
  subtitle_->setObjectName(QStringLiteral("pageSubtitle"));
  titles->addWidget(title_);
  titles->addWidget(subtitle_);
  header->addLayout(titles, 1);
  actions_ = new QHBoxLayout;
  actions_->setSpacing(8);
  header->addLayout(actions_);
  // Top alignment keeps the action buttons level with the title when the subtitle wraps to several
  // lines.
  header->setAlignment(actions_, Qt::AlignTop);
  outer->addLayout(header);
  outer->addWidget(makeDivider(this));

  content_ = new QVBoxLayout;
  content_->setContentsMargins(0, 0, 0, 0);
  content_->setSpacing(0);
  // Stretch 1 gives the content all height left below the header and divider.
  outer->addLayout(content_, 1);
}

void Page::setSubtitle(const QString& subtitle) { subtitle_->setText(subtitle); }

QVBoxLayout* Page::scrollingColumn() {
  // The scroll area is created once; later calls return the same column.
  if (column_) return column_;
  auto* scroll = new ContentScroll(this);
  scroll->setObjectName(QStringLiteral("pageScroll"));
  scroll->setAccessibleName(title_->text());  // it takes focus: the tab order reads its name
  auto* inner = new QWidget(scroll);
  column_ = new QVBoxLayout(inner);
  column_->setContentsMargins(24, 18, 24, 18);
  column_->setSpacing(14);
  // Top alignment keeps short content at the top instead of spread down the page.
  column_->setAlignment(Qt::AlignTop);
  scroll->setWidget(inner);
  content_->addWidget(scroll, 1);
  return column_;
}

// --- Card ---

Card::Card(const QString& title, QWidget* parent) : QFrame(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(10);
  // With an empty title, no heading label is made and the body starts at the top margin.
  if (!title.isEmpty()) {
    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("cardTitle"));
    title_->setTextFormat(Qt::PlainText);
    Theme::style(title_, TextStyle::headline);
    column->addWidget(title_);
  }
  body_ = new QVBoxLayout;
  body_->setContentsMargins(0, 0, 0, 0);
  body_->setSpacing(8);
  column->addLayout(body_);
  // `Maximum` caps the card at its preferred height; `growWithText` lifts this for cards holding
  // wrapping text.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

// Only the rounded background is painted; `QFrame`'s own frame is never drawn, since this replaces
// its paint event. The half-pixel inset keeps the antialiased edge inside the widget.
void Card::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  painter.fillPath(path, Theme::cardBackground());
}

// --- Field ---

Field::Field(AppModel* model, const QString& label, const QString& value, bool copyable,
             bool monospaced, QWidget* parent)
    : QWidget(parent), model_(model) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  auto* name = new WrappingLabel(label, this);
  name->setObjectName(QStringLiteral("fieldLabel"));
  name->setTextFormat(Qt::PlainText);
  // A fixed 130-pixel label column lines up the values of stacked `Field`s.
  name->setFixedWidth(130);
  name->setAlignment(Qt::AlignRight | Qt::AlignTop);
  Theme::style(name, TextStyle::body, true);
  row->addWidget(name, 0, Qt::AlignTop);
  value_ = makeText(value, monospaced ? TextStyle::monospaced : TextStyle::body, false, this);
  value_->setObjectName(QStringLiteral("fieldValue"));
  // A wrapped value gets more height than its lines need; its first line stays level with
  // the label.
  value_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Screen readers announce the value under the field's label.
  value_->setAccessibleName(label);
  // A wrapping value's height follows its width; a plain policy would drop that and keep the
  // height of its preferred (narrow) shape.
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  value_->setSizePolicy(policy);
  row->addWidget(value_, 1, Qt::AlignTop);
  if (copyable) {
    copy_ = new QToolButton(this);
    copy_->setObjectName(QStringLiteral("fieldCopy"));
    copy_->setAutoRaise(true);
    copy_->setIcon(IconProvider::icon("doc.on.doc"));
    const QString text = QStringLiteral("Copy ") + label.toLower();
    copy_->setToolTip(text);
    copy_->setAccessibleName(text);
    connect(copy_, &QToolButton::clicked, this, [this] {
      // Copies the text shown at the moment of the click; with no model the button does nothing.
      if (model_) model_->copy(ss(value_->text()));
    });
    row->addWidget(copy_, 0, Qt::AlignTop);
  }
}

void Field::setValue(const QString& value) { value_->setText(value); }
QString Field::value() const { return value_->text(); }

// --- Badge ---

Badge::Badge(const QString& text, std::string_view symbol, StateColor color, QWidget* parent)
    : QWidget(parent), text_(text), color_(color) {
  // An empty symbol leaves the icon null, and both `sizeHint` and `paintEvent` then leave no room
  // for it.
  if (!symbol.empty()) icon_ = IconProvider::icon(symbol);
  QFont f = Theme::font(TextStyle::caption);
  f.setWeight(QFont::Medium);
  setFont(f);
  setAccessibleName(text);
  setToolTip(text);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Badge::sizeHint() const {
  const QFontMetrics fm(font());
  // With a 12-pixel font height and 50-pixel text, the badge with an icon is 50 + 16 + 14 = 80
  // wide and 16 tall. The 14 is the 7-pixel padding on each side.
  const int iconWidth = icon_.isNull() ? 0 : fm.height() + 4;
  return {fm.horizontalAdvance(text_) + iconWidth + 14, fm.height() + 4};
}

void Badge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath capsule;
  // A corner radius of half the height turns the rectangle into a capsule.
  capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
  // A faint tint of the state colour behind text drawn in the full colour.
  painter.fillPath(capsule, Theme::fill(color_, 0.16));
  const QFontMetrics fm(font());
  int x = 7;
  if (!icon_.isNull()) {
    // The icon is 2 pixels shorter than a text line, vertically centred, with a 4-pixel gap before
    // the text.
    const int side = fm.height() - 2;
    icon_.paint(&painter, QRect(x, (height() - side) / 2, side, side));
    x += side + 4;
  }
  painter.setPen(Theme::color(color_));
  painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
}

// --- Bullets ---

Bullets::Bullets(const std::vector<std::string>& items, std::string_view symbol, StateColor color,
                 QWidget* parent)
    : QWidget(parent), count_(static_cast<int>(items.size())) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  // This one symbol is drawn by hand; every other symbol comes from the icon theme.
  const bool dot = symbol == "circle.fill";
  for (const auto& item : items) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* mark = new QLabel(this);
    mark->setObjectName(QStringLiteral("bulletMark"));
    if (dot) {
      // A small round dot in the colour; an icon theme's record symbol is too large.
      const int side = 5;
      QPixmap pixmap(side * 2, side * 2);
      pixmap.fill(Qt::transparent);
      QPainter p(&pixmap);
      p.setRenderHint(QPainter::Antialiasing);
      p.setBrush(Theme::color(color));
      p.setPen(Qt::NoPen);
      // A 5-pixel circle centred in a 10-pixel transparent pixmap, spanning 2.5 to 7.5.
      p.drawEllipse(QRectF(side / 2.0, side / 2.0, side, side));
      p.end();
      mark->setPixmap(pixmap);
    } else {
      mark->setPixmap(IconProvider::icon(symbol).pixmap(14, 14));
    }
    // A fixed 16-pixel mark column makes every row's text start at the same x, whether dot or
    // 14-pixel icon.
    mark->setFixedWidth(16);
    mark->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    row->addWidget(mark, 0, Qt::AlignTop);
    auto* text = makeText(qs(item), TextStyle::body, false, this);
    text->setObjectName(QStringLiteral("bulletText"));
    row->addWidget(text, 1);
    column->addLayout(row);
  }
}

// --- EmptyState ---

EmptyState::EmptyState(std::string_view symbol, const QString& title, const QString& message,
                       QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("emptyState"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(30, 30, 30, 30);
  // Equal stretches above and below centre the content vertically.
  outer->addStretch(1);
  auto* icon = new QLabel(this);
  icon->setPixmap(IconProvider::icon(symbol).pixmap(34, 34));
  icon->setAlignment(Qt::AlignCenter);
  outer->addWidget(icon);
  auto* heading = new QLabel(title, this);
  heading->setObjectName(QStringLiteral("emptyTitle"));
  heading->setTextFormat(Qt::PlainText);
  heading->setAlignment(Qt::AlignCenter);
  Theme::style(heading, TextStyle::title3);
  outer->addWidget(heading);
  auto* text = makeText(message, TextStyle::body, true, this);
  text->setObjectName(QStringLiteral("emptyMessage"));
  text->setAlignment(Qt::AlignCenter);
  text->setMaximumWidth(440);
  text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* centred = new QHBoxLayout;
  centred->addStretch(1);
  // The 1:4:1 stretch, with a 440-pixel cap, keeps the message centred and narrower than the page.
  centred->addWidget(text, 4);
  centred->addStretch(1);
  outer->addLayout(centred);
  outer->addStretch(1);
}

// --- StateBadge ---

StateBadgeLook stateBadgeLook(UpdateItem::State state, bool isMajor) {
  // `isMajor` matters only for an available update.
  switch (state) {
    case UpdateItem::State::available:
      return isMajor ? StateBadgeLook{"Major update", "exclamationmark.arrow.circlepath",
                                      StateColor::orange}
                     : StateBadgeLook{"Update available", "arrow.up.circle", StateColor::blue};
    case UpdateItem::State::pinned:
      return {"Pinned", "pin.fill", StateColor::purple};
    case UpdateItem::State::upToDate:
      return {"Up to date", "checkmark.circle", StateColor::green};
    case UpdateItem::State::checkFailed:
      return {"Unknown", "questionmark.circle", StateColor::gray};
    case UpdateItem::State::notManaged:
      return {"Read-only", "eye", StateColor::gray};
    case UpdateItem::State::needsRuntime:
      return {"Needs newer Node", "arrow.up.forward.square", StateColor::orange};
  }
  // Reached only for a value outside the enumeration.
  return {"Unknown", "questionmark.circle", StateColor::gray};
}

Badge* makeStateBadge(UpdateItem::State state, bool isMajor, QWidget* parent) {
  const auto look = stateBadgeLook(state, isMajor);
  auto* badge = new Badge(qs(look.text), look.symbol, look.color, parent);
  // The object name lets screens and tests find the badge.
  badge->setObjectName(QStringLiteral("stateBadge"));
  return badge;
}

}  // namespace benchloft
