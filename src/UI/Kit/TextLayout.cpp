#include "UI/Kit/TextLayout.h"

#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

#include "UI/Kit/IconProvider.h"
#include "UI/Kit/Theme.h"

namespace benchloft {

QPushButton* makeLinkButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setAccessibleName(text);
  QPalette p = button->palette();
  p.setColor(QPalette::ButtonText, p.color(QPalette::Link));
  button->setPalette(p);
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // A transparent border keeps the size; the keyboard focus colours it.
  button->setStyleSheet(
      QStringLiteral("QPushButton { border: 1px solid transparent; border-radius: 3px;"
                     " padding: 1px 3px; color: %1; }"
                     "QPushButton:focus { text-decoration: underline; border-color: %2; }")
          .arg(p.color(QPalette::Link).name(), p.color(QPalette::Highlight).name()));
  return button;
}

QPixmap tintedSymbol(std::string_view symbol, const QColor& color, int side) {
  const qreal ratio = 2.0;  // drawn sharp on a high-density screen too
  const QPixmap source = IconProvider::icon(symbol).pixmap(QSize(side, side), ratio);
  if (source.isNull()) return source;
  // Some theme symbols are pictures with a glyph on a filled shape (the terminal): the colour
  // follows each pixel's lightness, the lightest becoming the colour itself, so a glyph stays
  // visible instead of the whole shape turning into one block.
  QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32);
  int lightest = 0;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(line[x]) > 0) lightest = std::max(lightest, qGray(line[x]));
    }
  }
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int alpha = qAlpha(line[x]);
      if (alpha == 0) continue;
      const double share = lightest > 0 ? qGray(line[x]) / static_cast<double>(lightest) : 1.0;
      const double light = 0.35 + 0.65 * share;
      line[x] =
          qRgba(static_cast<int>(color.red() * light), static_cast<int>(color.green() * light),
                static_cast<int>(color.blue() * light), alpha);
    }
  }
  QPixmap out = QPixmap::fromImage(image);
  out.setDevicePixelRatio(source.devicePixelRatio());
  return out;
}

void setWrappingPolicy(QLabel* label, QSizePolicy::Policy horizontal) {
  QSizePolicy policy(horizontal, QSizePolicy::Preferred);
  policy.setHeightForWidth(label->wordWrap());
  label->setSizePolicy(policy);
}

void growWithText(QWidget* panel) {
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  panel->setSizePolicy(policy);
}

void limitLines(QLabel* label, int lines) {
  // The first lines show, the rest are cut off below them.
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  const QFontMetrics metrics(label->font());
  const QMargins m = label->contentsMargins();
  label->setMaximumHeight(metrics.lineSpacing() * (lines - 1) + metrics.height() + m.top() +
                          m.bottom());
}

}  // namespace benchloft
