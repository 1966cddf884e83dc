#pragma once

#include <QModelIndex>
#include <QString>

class QAbstractItemView;
class QApplication;
class QLineEdit;
class QWidget;

namespace benchloft {

// What keyboard and screen-reader users need from every window, applied by one application-wide
// filter as widgets are polished, shown and focused, so no screen has to remember it:
// - Tab leaves every list, table and tree; the arrow keys move inside it.
// - A list, table or tree that gets the keyboard focus with no current row makes the first row
//   in view current (not selected), so the keys and a screen reader start there; and while the
//   keyboard focus is in it, the view draws the focus frame around itself, whatever its rows'
//   painters draw and whether it has rows at all.
// - The clear button of a line edit is named after its field ("Clear filter").
// - A dialog shown without a title takes its heading (its first text) as its title, which is
//   also the name a screen reader says for it.
namespace Accessibility {

// Installs the filter on the application; once per application, later calls do nothing.
void install(QApplication& app);

// The clear button's name for a field whose own name would read badly after "Clear"; it applies
// at once to a button already made.
void setClearButtonName(QLineEdit* field, const QString& name);
// What the field's clear button is called: the name given, else "Clear " and the field's hint
// when that is one word ("Filter"), else its name.
[[nodiscard]] QString clearButtonName(const QLineEdit* field);
// The line edit's clear button, when it shows one.
[[nodiscard]] QWidget* clearButton(const QLineEdit* field);

// The row a view makes current when the focus arrives with none: the first enabled, selectable
// row in view (the first enabled one when none is selectable); invalid for an empty view.
[[nodiscard]] QModelIndex firstFocusRow(const QAbstractItemView* view);

// The title a dialog without one takes: the text of its first visible label.
[[nodiscard]] QString headingOf(const QWidget* window);

}  // namespace Accessibility

}  // namespace benchloft
