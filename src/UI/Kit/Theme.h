#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <string_view>

class QApplication;
class QPainter;
class QRect;
class QWidget;

namespace benchloft {

// The colours that tell a state, alike in the review sheet, the badges and the operation log.
enum class StateColor { green, red, orange, blue, purple, gray, brand, secondary };

// One place for colours and text styles so that a dark palette works everywhere and screens
// never hard-code a shade.
namespace Theme {

// The accent: sRGB 167/139/250.
[[nodiscard]] QColor brand();
[[nodiscard]] QColor color(StateColor which);
// The colour at the alpha used for a fill behind text of that colour (badges, banners).
[[nodiscard]] QColor fill(StateColor which, double opacity);
// The secondary shade of the window background (cards).
[[nodiscard]] QColor cardBackground();
[[nodiscard]] QColor secondaryText();

enum class TextStyle {
  largeTitle,
  title2,
  title3,
  headline,
  body,
  callout,
  caption,
  caption2,
  monospaced,
  monospacedCaption,
};
[[nodiscard]] QFont font(TextStyle style);
// Sets the widget's font to the style and, for secondary text, its foreground colour.
void style(QWidget* widget, TextStyle style, bool secondary = false);
void setForeground(QWidget* widget, const QColor& color);

// Where keyboard focus is: a frame in the palette's highlight (in the highlighted text's colour
// on a selected row). Drawn by the application's style and by the lists' own row painters.
void paintFocusFrame(QPainter* painter, const QRect& rect, const QPalette& palette,
                     bool onSelection);

// Fusion, the brand as the highlight, fixed locale. `dark` gives the dark appearance.
void apply(QApplication& app, bool dark);
[[nodiscard]] bool isDark();

}  // namespace Theme

}  // namespace benchloft
