#pragma once

#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <string_view>

#include "UI/Kit/Theme.h"

class QLabel;
class QPainter;
class QStyleOptionViewItem;
class QTimer;

namespace benchloft {

class DesktopServices;

// Small pieces shared by the updates, batch, Discover and collections screens.

// A button drawn as a link (moves to another screen or opens a page).
class LinkButton final : public QPushButton {
  Q_OBJECT
 public:
  explicit LinkButton(const QString& text, QWidget* parent = nullptr);
};

// The main action of a page or sheet: filled with the accent colour.
class ProminentButton final : public QPushButton {
  Q_OBJECT
 public:
  explicit ProminentButton(const QString& text, QWidget* parent = nullptr);
};

// A small turning arc that tells work is in progress; animates only while shown.
class BusyIndicator final : public QWidget {
  Q_OBJECT
 public:
  explicit BusyIndicator(QWidget* parent = nullptr, int side = 14);
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer* timer_;
  int side_;
  int angle_ = 0;
};

// A full-width row on a translucent coloured background: a symbol and one line of text.
class NoticeRow final : public QWidget {
  Q_OBJECT
 public:
  NoticeRow(std::string_view symbol, const QString& text, StateColor color, double opacity,
            QWidget* parent = nullptr);
  [[nodiscard]] QLabel* label() const { return label_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  StateColor color_;
  double opacity_;
  QLabel* label_;
};

// A symbol in the colour of a state, `side` pixels square: the theme's one-colour symbols are
// tinted, its coloured icons drawn as they are.
[[nodiscard]] QPixmap symbolPixmap(std::string_view symbol, StateColor color, int side);
[[nodiscard]] QPixmap symbolPixmap(std::string_view symbol, const QColor& color, int side);

// A symbol beside wrapping text, both in the colour given (the text's own colour without one).
[[nodiscard]] QWidget* makeSymbolLabel(std::string_view symbol, const QString& text,
                                       std::optional<StateColor> color,
                                       Theme::TextStyle style = Theme::TextStyle::body,
                                       QWidget* parent = nullptr);

// Addresses from package registries and the catalog. A web address (http or https) becomes a
// link that opens through the desktop services; an address of any other scheme is shown as
// text after the caption, never opened; text that is no address at all gives nothing (null).
[[nodiscard]] QWidget* makeAddressLink(DesktopServices& desktop, const QString& caption,
                                       const std::string& address, QWidget* parent = nullptr);
// True when the text parses as an absolute address with a scheme.
[[nodiscard]] bool formsAddress(const std::string& text);

// Painting helpers for the sectioned lists.
namespace ListPainting {
// A section header row: semibold caption text in the secondary colour, at the bottom.
void paintHeader(QPainter* painter, const QStyleOptionViewItem& option, const QString& text);
// The selection or hover background of a row.
void paintRowBackground(QPainter* painter, const QStyleOptionViewItem& option);
// A badge capsule (symbol and text in the colour) right-aligned in `area`; returns its width.
int paintBadge(QPainter* painter, const QRect& area, const QString& text, std::string_view symbol,
               StateColor color, bool onSelection = false);
[[nodiscard]] QSize badgeSize(const QString& text, bool withSymbol);
}  // namespace ListPainting

}  // namespace benchloft
