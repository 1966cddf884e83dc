#pragma once

#include <QLabel>
#include <QPixmap>
#include <QString>
#include <string_view>

class QPushButton;

namespace benchloft {

// Small pieces shared by the overview, the Installed screen and the quick answers.

// A flat button drawn as a link ("Details", "Show").
[[nodiscard]] QPushButton* makeLinkButton(const QString& text, QWidget* parent = nullptr);

// A theme symbol drawn in one colour (the theme's symbols are monochrome).
[[nodiscard]] QPixmap tintedSymbol(std::string_view symbol, const QColor& color, int side);

// Sets a label's size policy and keeps its height following its width (a wrapping label).
void setWrappingPolicy(QLabel* label, QSizePolicy::Policy horizontal);

// Lets a card (or any panel of wrapping text) be as tall as its width needs: a card's own
// policy caps it at its preferred height, which is too short once text wraps in a narrow
// window. The column it sits in must end with a stretch.
void growWithText(QWidget* panel);

// Caps a wrapping label at a number of lines (the rest is cut off).
void limitLines(QLabel* label, int lines);

}  // namespace benchloft
