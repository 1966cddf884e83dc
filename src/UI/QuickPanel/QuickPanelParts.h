#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>
#include <string>

#include "Features/CommandCenter.h"
#include "QuickTools/QuickAnswer.h"
#include "UI/Kit/Theme.h"

class QLabel;
class QPushButton;

// The small pieces the quick panel is drawn with: its rounded rows and fills, and the helpers
// that change a widget only when a keystroke's re-render really changes it.
namespace benchloft::quickpanel {

[[nodiscard]] StateColor toneColor(QuickAnswer::Tone tone);
[[nodiscard]] const char* toneSymbol(QuickAnswer::Tone tone);
// The window text colour at `opacity`: the panel's neutral fills.
[[nodiscard]] QColor primaryFill(double opacity);
[[nodiscard]] QFont monospaced(Theme::TextStyle size, QFont::Weight weight = QFont::Normal);

// Sets a label's text only when it differs (a keystroke re-renders the whole panel).
void setLabel(QLabel* label, const QString& text);
void setShown(QWidget* widget, bool shown);

[[nodiscard]] QLabel* label(const QString& text, Theme::TextStyle style, bool secondary,
                            QWidget* parent, const char* objectName = nullptr);
// How every button and link of the panel takes the focus: by Tab, so the panel works without a
// mouse (Return or Space presses the focused one), but not by a click, which leaves the focus in
// the field the user types into.
inline constexpr Qt::FocusPolicy kPanelButtonFocus = Qt::TabFocus;
// A caption-sized button of the answer card.
[[nodiscard]] QPushButton* smallButton(const QString& text, const char* objectName,
                                       QWidget* parent);

// A rectangle drawn as a rounded, translucent fill behind its children.
class Rounded : public QWidget {
 public:
  Rounded(int radius, QWidget* parent);
  void setFill(const QColor& fill);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int radius_;
  QColor fill_ = Qt::transparent;
};

// A row that is one button: a click anywhere in it counts; drawn as a rounded fill, with the
// focus frame when Tab brought the focus to it. Also reached through the field's Up, Down and
// Return.
class RowButton : public QAbstractButton {
 public:
  RowButton(int radius, QWidget* parent);
  void setFill(const QColor& fill);
  // Children show the row; the clicks are the row's.
  void own(QWidget* child);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int radius_;
  QColor fill_ = Qt::transparent;
};

// One suggested action: symbol, title, subtitle, and "↩" while selected.
class ActionRow final : public RowButton {
 public:
  explicit ActionRow(QWidget* parent);
  void set(const CenterAction& action, bool selected);

 private:
  QLabel* icon_;
  QLabel* title_;
  QLabel* subtitle_;
  QLabel* mark_;
  std::string symbol_;
};

// One glance item: label, value; a click copies the value.
class GlanceButton final : public RowButton {
 public:
  explicit GlanceButton(QWidget* parent);
  void set(const QString& label, const QString& value);
  [[nodiscard]] QString value() const;

 private:
  QLabel* label_;
  QLabel* value_;
};

}  // namespace benchloft::quickpanel
