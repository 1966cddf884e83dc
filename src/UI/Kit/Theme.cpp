/*
 * Sets up the application's look and hands out its colours, fonts and focus frames. `apply()`
 * records the dark flag in `gDark`, picks the icon theme, installs Fusion wrapped in `FocusStyle`,
 * and builds the palette with the brand as highlight and link. The colour and font helpers read
 * `gDark` or `QApplication`'s palette when called. Before `apply()` they therefore give the light
 * shades and mix from whatever palette the application had. `FocusStyle` and the lists' row
 * painters both draw keyboard focus through `paintFocusFrame`, so focus looks the same everywhere.
 */
#include "UI/Kit/Theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QIcon>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

namespace benchloft::Theme {

namespace {

// Written only by `apply()`; `color()` and `cardBackground()` read it on each call, so they follow
// the last `apply()`.
bool gDark = false;

// Per-channel linear blend: `t` = 0 gives `a`, `t` = 1 gives `b`. The result is always opaque,
// because `fromRgbF` with three channels sets alpha to 1.
QColor mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(static_cast<float>(a.redF() * (1 - t) + b.redF() * t),
                          static_cast<float>(a.greenF() * (1 - t) + b.greenF() * t),
                          static_cast<float>(a.blueF() * (1 - t) + b.blueF() * t));
}

// Fusion draws keyboard focus as a faint line that vanishes on flat buttons, tool buttons and
// list rows; this draws it as a frame in the palette's highlight on every focusable control.
class FocusStyle final : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  // Only the focus rectangle is replaced; every other primitive goes to the wrapped style
  // unchanged.
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element != PE_FrameFocusRect) {
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      return;
    }
    // Focus reached by mouse click draws no frame at all.
    if (!keyboardFocus(option, widget)) return;
    const auto* focus = qstyleoption_cast<const QStyleOptionFocusRect*>(option);
    // A focus option whose background is the highlight colour is drawn over a selected row. There
    // the frame takes the highlighted-text colour, since a highlight-coloured frame would vanish
    // into the row.
    const bool onSelection =
        focus && focus->backgroundColor == option->palette.color(QPalette::Highlight);
    paintFocusFrame(painter, option->rect, option->palette, onSelection);
  }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    // The base drawing runs first so the frame lands on top of the button.
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element == CE_PushButton && (option->state & State_HasFocus) &&
        keyboardFocus(option, widget)) {
      paintFocusFrame(painter, option->rect, option->palette, false);
    }
  }

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override {
    // Tool buttons are complex controls, so they need this separate hook to get the frame after
    // drawing.
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control == CC_ToolButton && (option->state & State_HasFocus) &&
        keyboardFocus(option, widget)) {
      paintFocusFrame(painter, option->rect, option->palette, false);
    }
  }

 private:
  // Shown once the keyboard moved the focus in that window, as every desktop does.
  static bool keyboardFocus(const QStyleOption* option, const QWidget* widget) {
    // Qt sets this window attribute once focus has moved by keyboard in that window. Without a
    // widget, the option's own state flag is the only clue.
    if (widget) return widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
    return option->state & State_KeyboardFocusChange;
  }
};

}  // namespace

void paintFocusFrame(QPainter* painter, const QRect& rect, const QPalette& palette,
                     bool onSelection) {
  // `save()`/`restore()` keep the pen, brush and antialiasing from leaking into the caller's
  // painter.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  QPen pen(palette.color(onSelection ? QPalette::HighlightedText : QPalette::Highlight), 2);
  painter->setPen(pen);
  painter->setBrush(Qt::NoBrush);
  // The 1.5 inset keeps the 2-pixel pen inside `rect`. For a 100×30 rect, the path runs 1.5–98.5
  // across and the stroke covers 0.5–99.5.
  painter->drawRoundedRect(QRectF(rect).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
  painter->restore();
}

QColor brand() { return QColor(167, 139, 250); }

bool isDark() { return gDark; }

// Returns the dark or light shade depending on `gDark`; `brand` and `secondary` delegate to their
// own helpers.
QColor color(StateColor which) {
  // The system colours of both appearances; the dark ones are lighter so text stays readable.
  switch (which) {
    case StateColor::green:
      return gDark ? QColor(48, 209, 88) : QColor(40, 167, 69);
    case StateColor::red:
      return gDark ? QColor(255, 105, 97) : QColor(215, 0, 21);
    case StateColor::orange:
      return gDark ? QColor(255, 159, 10) : QColor(201, 100, 0);
    case StateColor::blue:
      return gDark ? QColor(64, 156, 255) : QColor(0, 100, 220);
    case StateColor::purple:
      return gDark ? QColor(191, 90, 242) : QColor(137, 68, 171);
    case StateColor::gray:
      return gDark ? QColor(152, 152, 157) : QColor(110, 110, 115);
    case StateColor::brand:
      return brand();
    case StateColor::secondary:
      return secondaryText();
  }
  // Reached only by a value outside the enumeration.
  return QColor(128, 128, 128);
}

// `opacity` replaces the colour's alpha (0 to 1). The dividers use `fill(gray, 0.35)`; badges use
// 0.16.
QColor fill(StateColor which, double opacity) {
  QColor c = color(which);
  c.setAlphaF(static_cast<float>(opacity));
  return c;
}

QColor cardBackground() {
  const QPalette p = QApplication::palette();
  // The window colour nudged toward the text colour: 7% in dark mode, 4.5% in light.
  return mix(p.color(QPalette::Window), p.color(QPalette::WindowText), gDark ? 0.07 : 0.045);
}

QColor secondaryText() {
  const QPalette p = QApplication::palette();
  // 40% of the way from the text colour to the window colour, so secondary text keeps contrast in
  // both appearances.
  return mix(p.color(QPalette::WindowText), p.color(QPalette::Window), 0.4);
}

// Sizes are fixed multiples of 10 pt, not of the application font's size; only the family and
// other attributes come from the application font. For example, `caption` is 8.5 pt and
// `largeTitle` 20 pt bold.
QFont font(TextStyle style) {
  QFont f = QApplication::font();
  const double base = 10.0;  // point size of the body text
  switch (style) {
    case TextStyle::largeTitle:
      f.setPointSizeF(base * 2.0);
      f.setBold(true);
      break;
    case TextStyle::title2:
      f.setPointSizeF(base * 1.6);
      f.setBold(true);
      break;
    case TextStyle::title3:
      f.setPointSizeF(base * 1.4);
      f.setWeight(QFont::DemiBold);
      break;
    case TextStyle::headline:
      f.setPointSizeF(base);
      f.setBold(true);
      break;
    case TextStyle::body:
      f.setPointSizeF(base);
      break;
    case TextStyle::callout:
      f.setPointSizeF(base * 0.93);
      break;
    case TextStyle::caption:
      f.setPointSizeF(base * 0.85);
      break;
    case TextStyle::caption2:
      f.setPointSizeF(base * 0.78);
      break;
    case TextStyle::monospaced:
      // Replacing `f` drops the application font; the system's fixed-width font is used instead.
      f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
      f.setPointSizeF(base * 0.95);
      break;
    case TextStyle::monospacedCaption:
      f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
      f.setPointSizeF(base * 0.82);
      break;
  }
  return f;
}

void setForeground(QWidget* widget, const QColor& color) {
  QPalette p = widget->palette();
  // Setting all three roles makes labels, text fields and buttons all show the colour.
  p.setColor(QPalette::WindowText, color);
  p.setColor(QPalette::Text, color);
  p.setColor(QPalette::ButtonText, color);
  widget->setPalette(p);
}

void style(QWidget* widget, TextStyle style, bool secondary) {
  widget->setFont(font(style));
  // Non-secondary text keeps its inherited palette; only the font changes.
  if (secondary) setForeground(widget, secondaryText());
}

void apply(QApplication& app, bool dark) {
  // Set before anything else so every colour helper called afterwards sees the new appearance.
  gDark = dark;
  // Breeze draws dark symbols; its dark variant light ones for a dark window.
  QIcon::setThemeName(dark ? QStringLiteral("breeze-dark") : QStringLiteral("breeze"));
  // The application takes ownership of the new style, and `QProxyStyle` owns the Fusion base
  // style. The style must be installed before the light branch below reads `standardPalette()`.
  app.setStyle(new FocusStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
  QPalette p;
  if (dark) {
    p.setColor(QPalette::Window, QColor(40, 40, 44));
    p.setColor(QPalette::WindowText, QColor(236, 236, 240));
    p.setColor(QPalette::Base, QColor(30, 30, 33));
    p.setColor(QPalette::AlternateBase, QColor(46, 46, 50));
    p.setColor(QPalette::ToolTipBase, QColor(50, 50, 54));
    p.setColor(QPalette::ToolTipText, QColor(236, 236, 240));
    p.setColor(QPalette::Text, QColor(236, 236, 240));
    p.setColor(QPalette::Button, QColor(54, 54, 58));
    p.setColor(QPalette::ButtonText, QColor(236, 236, 240));
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::PlaceholderText, QColor(140, 140, 146));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 126));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 126));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 126));
    p.setColor(QPalette::Light, QColor(70, 70, 74));
    p.setColor(QPalette::Mid, QColor(60, 60, 64));
    p.setColor(QPalette::Dark, QColor(25, 25, 28));
  } else {
    // The light appearance starts from Fusion's own palette, which is why the style is installed
    // above.
    p = app.style()->standardPalette();
  }
  // `darker(130)` divides the brightness by 1.3. The link's `darker(100)` leaves the brand
  // unchanged in dark mode.
  p.setColor(QPalette::Highlight, brand().darker(dark ? 130 : 115));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, brand().darker(dark ? 100 : 140));
  app.setPalette(p);
}

}  // namespace benchloft::Theme
