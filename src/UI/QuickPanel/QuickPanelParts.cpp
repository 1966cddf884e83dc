/*
 * Helpers and row widgets that the quick panel is drawn with. Tones map to a state colour and a
 * symbol name. The label and button factories apply the theme's fonts and the panel's focus
 * policy. setLabel and setShown touch a widget only when its value really changes, so the full
 * re-render after each keystroke does not cause needless relayouts or repaints. RowButton paints a
 * rounded fill and makes its children ignore the mouse, so the whole row is clickable; ActionRow
 * and GlanceButton lay out labels inside it and are refilled through their set() methods.
 */
#include "UI/QuickPanel/QuickPanelParts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "UI/Kit/DiagnosticsKit.h"
#include "UI/Kit/ViewKit.h"

namespace benchloft::quickpanel {

using Theme::TextStyle;
using Tone = QuickAnswer::Tone;

// The return after the switch is reached only for a value outside the three enumerators, and it
// falls back to the ok colour; toneSymbol below does the same with the ok symbol.
StateColor toneColor(Tone tone) {
  switch (tone) {
    case Tone::ok:
      return StateColor::green;
    case Tone::warning:
      return StateColor::orange;
    case Tone::failure:
      return StateColor::red;
  }
  return StateColor::green;
}

const char* toneSymbol(Tone tone) {
  switch (tone) {
    case Tone::ok:
      return "checkmark.circle.fill";
    case Tone::warning:
      return "exclamationmark.triangle.fill";
    case Tone::failure:
      return "xmark.octagon.fill";
  }
  return "checkmark.circle.fill";
}

// The palette's text colour with only its alpha changed, so the fill follows light and dark
// palettes; GlanceButton uses 0.05 as a faint neutral tint.
QColor primaryFill(double opacity) {
  QColor c = QApplication::palette().color(QPalette::WindowText);
  c.setAlphaF(static_cast<float>(opacity));
  return c;
}

// Takes the system fixed-pitch family but the point size of the theme style, so monospaced values
// sit at the same size as the proportional text beside them.
QFont monospaced(TextStyle size, QFont::Weight weight) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPointSizeF(Theme::font(size).pointSizeF());
  f.setWeight(weight);
  return f;
}

void setLabel(QLabel* label, const QString& text) {
  if (label->text() != text) label->setText(text);
}

// isHidden() equal to `shown` means the widget is in the wrong state: a hidden widget asked to
// show gives true == true and is shown; a visible one asked to show gives false != true and is
// left alone.
void setShown(QWidget* widget, bool shown) {
  if (widget->isHidden() == shown) widget->setVisible(shown);
}

// Plain text format keeps data from being read as rich text; a null objectName leaves the name
// unset.
QLabel* label(const QString& text, TextStyle style, bool secondary, QWidget* parent,
              const char* objectName) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  Theme::style(l, style, secondary);
  if (objectName) l->setObjectName(QString::fromUtf8(objectName));
  return l;
}

// The accessible name is the visible text, and TabFocus keeps a click from taking the focus away
// from the field.
QPushButton* smallButton(const QString& text, const char* objectName, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromUtf8(objectName));
  b->setAccessibleName(text);
  b->setFont(Theme::font(TextStyle::caption));
  b->setFocusPolicy(kPanelButtonFocus);
  return b;
}

// --- Rounded ---

Rounded::Rounded(int radius, QWidget* parent) : QWidget(parent), radius_(radius) {}

// Repaints only on a real change, since set() calls this on every render.
void Rounded::setFill(const QColor& fill) {
  if (fill == fill_) return;
  fill_ = fill;
  update();
}

void Rounded::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(fill_);
  p.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

// --- RowButton ---

RowButton::RowButton(int radius, QWidget* parent) : QAbstractButton(parent), radius_(radius) {
  setFocusPolicy(kPanelButtonFocus);
  setCursor(Qt::PointingHandCursor);
}

void RowButton::setFill(const QColor& fill) {
  if (fill == fill_) return;
  fill_ = fill;
  update();
}

// Children still draw, but their mouse events go to the row, so a press anywhere on the row
// triggers its click.
void RowButton::own(QWidget* child) { child->setAttribute(Qt::WA_TransparentForMouseEvents); }

void RowButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(fill_);
  p.drawRoundedRect(QRectF(rect()), radius_, radius_);
  // WA_KeyboardFocusChange marks focus that moved by keyboard, so the frame appears for Tab
  // navigation only.
  if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
    Theme::paintFocusFrame(&p, rect(), palette(), false);
  }
}

// --- ActionRow ---

ActionRow::ActionRow(QWidget* parent) : RowButton(6, parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 5, 10, 5);
  row->setSpacing(6);
  icon_ = new QLabel(this);
  icon_->setFixedWidth(22);
  icon_->setAlignment(Qt::AlignCenter);
  title_ = label({}, TextStyle::body, false, this, "actionTitle");
  subtitle_ = label({}, TextStyle::caption, true, this, "actionSubtitle");
  mark_ = label(QStringLiteral("↩"), TextStyle::body, true, this, "actionMark");
  for (QWidget* w : {static_cast<QWidget*>(icon_), static_cast<QWidget*>(title_),
                     static_cast<QWidget*>(subtitle_), static_cast<QWidget*>(mark_)}) {
    own(w);
  }
  // With an Ignored width, a long subtitle is cut to the space left by the stretch instead of
  // widening the fixed-width panel.
  subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(icon_);
  row->addWidget(title_);
  row->addWidget(subtitle_, 1);
  row->addWidget(mark_);
}

void ActionRow::set(const CenterAction& action, bool selected) {
  // symbol_ caches the last symbol so the pixmap is rebuilt only when the action's symbol changes.
  if (action.symbol != symbol_) {
    symbol_ = action.symbol;
    icon_->setPixmap(diagnostics::symbolPixmap(symbol_, StateColor::secondary, 16));
  }
  const QString title = qs(action.title);
  setLabel(title_, title);
  setLabel(subtitle_, qs(action.subtitle));
  if (accessibleName() != title) setAccessibleName(title);
  setShown(mark_, selected);
  // The selected row gets a brand tint at 22 % alpha; every other row is transparent, so only the
  // highlight shows.
  setFill(selected ? Theme::fill(StateColor::brand, 0.22) : QColor(Qt::transparent));
}

// --- GlanceButton ---

GlanceButton::GlanceButton(QWidget* parent) : RowButton(6, parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 6, 10, 6);
  label_ = label({}, TextStyle::body, true, this, "glanceLabel");
  value_ = label({}, TextStyle::callout, false, this, "glanceValue");
  value_->setFont(monospaced(TextStyle::callout));
  own(label_);
  own(value_);
  row->addWidget(label_);
  row->addStretch(1);
  row->addWidget(value_);
  setFill(primaryFill(0.05));
  setToolTip(QStringLiteral("Copy"));
}

void GlanceButton::set(const QString& label, const QString& value) {
  setLabel(label_, label);
  setLabel(value_, value);
  // The value is announced with a copy hint, e.g. label "Node" and value "v1" give "Node v1.
  // Copy.".
  setAccessibleName(label + QStringLiteral(" ") + value + QStringLiteral(". Copy."));
}

// Reads the shown text back; the view's click handler copies exactly this string.
QString GlanceButton::value() const { return value_->text(); }

}  // namespace benchloft::quickpanel
