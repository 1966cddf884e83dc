#pragma once

// Small widgets shared by the Quick Tools page and the image shrinker: the segmented picker, the
// button styles, a symbol-and-sentence label, the busy indicator and the file-size text.

#include <QPushButton>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UI/Kit/Theme.h"

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QProgressBar;

namespace benchloft::quicktools {

// A row of exclusive choices (the tool tabs, the DNS record types). Every choice is a checkable
// button named `<prefix><id>` with its title as the accessible name.
class SegmentedPicker final : public QWidget {
  Q_OBJECT
 public:
  struct Choice {
    std::string id;
    QString title;
    std::string symbol;  // empty: text only
  };

  SegmentedPicker(const QString& label, const QString& prefix, std::vector<Choice> choices,
                  int width, QWidget* parent = nullptr);
  // Checks the choice with this id, or none when no choice has it; never emits `picked`.
  void setCurrent(const std::string& id);
  [[nodiscard]] std::string current() const;
  [[nodiscard]] QAbstractButton* button(const std::string& id) const;

 signals:
  void picked(const QString& id);

 private:
  std::vector<Choice> choices_;
  std::vector<QAbstractButton*> buttons_;
  QButtonGroup* group_;
  bool setting_ = false;  // inside setCurrent: the buttons change, nobody picked
};

// The main action of a card, drawn in the accent colour.
[[nodiscard]] QPushButton* prominentButton(const QString& text, QWidget* parent = nullptr);
// A button that reads like a link (moving to another screen, showing a file).
[[nodiscard]] QPushButton* linkButton(const QString& text, QWidget* parent = nullptr);
// Return and Enter anywhere inside `scope` press `button` while it is enabled; text editors keep
// their own Return.
void makeDefaultAction(QPushButton* button, QWidget* scope);

// A symbol followed by a wrapping sentence, both in one colour.
class SymbolLabel final : public QWidget {
  Q_OBJECT
 public:
  SymbolLabel(std::string_view symbol, const QString& text, StateColor color,
              Theme::TextStyle style = Theme::TextStyle::body, QWidget* parent = nullptr);
  // `primary` true draws the text in the window's text colour instead of `color`.
  void setContent(std::string_view symbol, const QString& text, StateColor color,
                  bool primary = false);
  void setSelectable(bool selectable);
  [[nodiscard]] QString text() const;
  [[nodiscard]] std::string symbol() const { return symbol_; }
  [[nodiscard]] StateColor color() const { return color_; }
  [[nodiscard]] bool isPrimary() const { return primary_; }

 private:
  QLabel* icon_;
  QLabel* text_;
  std::string symbol_;
  StateColor color_;
  bool primary_ = false;
};

// The small indeterminate progress indicator beside a busy button.
[[nodiscard]] QProgressBar* busyIndicator(QWidget* parent = nullptr);

// A byte count as the file-size text reads everywhere in these screens: "999 bytes", "2 KB",
// "14.2 MB" (powers of 1000).
[[nodiscard]] QString fileSizeText(std::int64_t bytes);

}  // namespace benchloft::quicktools
