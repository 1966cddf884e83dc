#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Updates.h"
#include "UI/Kit/Theme.h"

class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;
class QToolButton;

namespace benchloft {

class AppModel;

[[nodiscard]] inline QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
[[nodiscard]] inline std::string ss(const QString& text) { return text.toStdString(); }

// A text made from data (a section title, a package, an action) as the caption of a menu item
// or a button, where a lone "&" would mark the next letter as a shortcut and vanish.
[[nodiscard]] inline QString captionText(QString text) {
  return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
[[nodiscard]] inline QString captionText(std::string_view text) { return captionText(qs(text)); }

// The small set of widgets every screen is assembled from. They hold no state of their own
// beyond what they show.

// A whole screen: a header with title, subtitle and the page's buttons, a divider, the content.
class Page : public QWidget {
  Q_OBJECT
 public:
  Page(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
  [[nodiscard]] QHBoxLayout* actions() const { return actions_; }
  // The content area takes all remaining room; screens add to this layout.
  [[nodiscard]] QVBoxLayout* content() const { return content_; }
  // A scrolling column inside the content (made on first use), for screens of cards.
  [[nodiscard]] QVBoxLayout* scrollingColumn();
  void setSubtitle(const QString& subtitle);
  [[nodiscard]] QLabel* titleLabel() const { return title_; }
  [[nodiscard]] QLabel* subtitleLabel() const { return subtitle_; }

 private:
  QLabel* title_;
  QLabel* subtitle_;
  QHBoxLayout* actions_;
  QVBoxLayout* content_;
  QVBoxLayout* column_ = nullptr;
};

// Related content under an optional heading on a shaded, rounded panel.
class Card : public QFrame {
  Q_OBJECT
 public:
  explicit Card(const QString& title = {}, QWidget* parent = nullptr);
  [[nodiscard]] QVBoxLayout* body() const { return body_; }
  [[nodiscard]] QLabel* titleLabel() const { return title_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* title_ = nullptr;
  QVBoxLayout* body_;
};

// One label/value row, optionally monospaced and with a copy button that copies through the
// model (which says "Copied" in the banner).
class Field : public QWidget {
  Q_OBJECT
 public:
  Field(AppModel* model, const QString& label, const QString& value, bool copyable = false,
        bool monospaced = false, QWidget* parent = nullptr);
  void setValue(const QString& value);
  [[nodiscard]] QString value() const;
  [[nodiscard]] QLabel* valueLabel() const { return value_; }
  [[nodiscard]] QToolButton* copyButton() const { return copy_; }

 private:
  AppModel* model_;
  QLabel* value_;
  QToolButton* copy_ = nullptr;
};

// A short coloured status word in a capsule, optionally with a symbol.
class Badge : public QWidget {
  Q_OBJECT
 public:
  Badge(const QString& text, std::string_view symbol, StateColor color, QWidget* parent = nullptr);
  [[nodiscard]] QString text() const { return text_; }
  [[nodiscard]] StateColor color() const { return color_; }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QIcon icon_;
  StateColor color_;
};

// Sentences, each behind a symbol; never truncated.
class Bullets : public QWidget {
  Q_OBJECT
 public:
  Bullets(const std::vector<std::string>& items, std::string_view symbol, StateColor color,
          QWidget* parent = nullptr);
  [[nodiscard]] int count() const { return count_; }

 private:
  int count_ = 0;
};

// Fills an empty area with a symbol, a title and an explanation.
class EmptyState : public QWidget {
  Q_OBJECT
 public:
  EmptyState(std::string_view symbol, const QString& title, const QString& message,
             QWidget* parent = nullptr);
};

// The badge of an update row's state.
struct StateBadgeLook {
  std::string_view text;
  std::string_view symbol;
  StateColor color;
};
[[nodiscard]] StateBadgeLook stateBadgeLook(UpdateItem::State state, bool isMajor);
[[nodiscard]] Badge* makeStateBadge(UpdateItem::State state, bool isMajor,
                                    QWidget* parent = nullptr);

// One line of text cut in the middle when it does not fit (paths, names); the whole text is its
// tool tip and `fullText`.
class ElidedLabel final : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);
  ElidedLabel(const QString& text, Theme::TextStyle style, QWidget* parent = nullptr);
  void setFullText(const QString& text);
  [[nodiscard]] QString fullText() const { return full_; }
  [[nodiscard]] QSize minimumSizeHint() const override;
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void elide();
  QString full_;
};

// A scroll area whose content fills its width (the columns of pages, details and sheets). Its
// size hint is the most a plain scroll area ever asks for, without measuring the content first:
// that measure lays out every wrapping text at its natural width, the content then lays out again
// at the width it gets, and a page of many texts paid twice on every change.
class ContentScroll final : public QScrollArea {
  Q_OBJECT
 public:
  explicit ContentScroll(QWidget* parent = nullptr);
  [[nodiscard]] QSize sizeHint() const override;
};

// A label of wrapping text that remembers its height at the last few widths it was asked for,
// as long as its text, font and margins stay. One layout pass asks a wrapping text its height at
// the same few widths again and again, and every answer lays the whole text out anew.
class WrappingLabel : public QLabel {
  Q_OBJECT
 public:
  explicit WrappingLabel(const QString& text = {}, QWidget* parent = nullptr);
  [[nodiscard]] int heightForWidth(int width) const override;

 private:
  struct Measured {
    int width = -1;
    int height = 0;
  };
  mutable QString measuredText_;
  mutable QFont measuredFont_;
  mutable QMargins measuredMargins_;
  mutable int measuredIndent_ = 0;
  mutable int measuredMargin_ = 0;
  mutable bool measuredWrap_ = true;
  mutable std::array<Measured, 4> measured_{};
  mutable std::size_t nextSlot_ = 0;
};

// A label of wrapping, selectable text (values, messages).
[[nodiscard]] QLabel* makeText(const QString& text, Theme::TextStyle style = Theme::TextStyle::body,
                               bool secondary = false, QWidget* parent = nullptr);
// Ties a visible caption to the control it names (a list, a field, a slider, a spin box), so the
// accessibility tree reads the caption as the control's label: on Linux a non-editable list
// gives its current value as its name, and only the label relation says what it is for. Qt looks
// for a control's label among its sibling widgets: keep both in one layout of one parent. The
// control's accessible name becomes the caption's text unless it already has one.
void tieCaption(QLabel* caption, QWidget* control);
// A caption made beside `control` (the same parent) and tied to it.
[[nodiscard]] QLabel* makeCaption(const QString& text, QWidget* control);
// A horizontal divider line.
[[nodiscard]] QFrame* makeDivider(QWidget* parent = nullptr);
// Removes and deletes every item of a layout (widgets and nested layouts).
void clearLayout(QBoxLayout* layout);

}  // namespace benchloft
