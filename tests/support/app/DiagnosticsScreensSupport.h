#pragma once

// Small queries over a screen's widget tree for the doctor, projects, services, monitor and
// migration screen tests.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QWidget>
#include <string>
#include <vector>

#include "GuiSupport.h"
#include "UI/Kit/DiagnosticsKit.h"
#include "UI/Kit/ViewKit.h"

namespace benchloft::testing {

// Whether a user sees `widget` once pending events have run: neither it nor an ancestor below
// `root`'s window was hidden on purpose. A widget just added to a shown layout is shown by a
// queued event, so "not yet shown" is not "hidden" here.
inline bool willShow(QWidget* widget) {
  for (QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget()) {
    if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)) return false;
  }
  return true;
}

// The widgets of a type and name under `root` that a user sees, in tree order.
template <typename T = QWidget>
std::vector<T*> shown(QWidget* root, const char* objectName) {
  std::vector<T*> out;
  if (!root) return out;
  for (T* widget : root->findChildren<T*>(QString::fromUtf8(objectName))) {
    if (willShow(widget)) out.push_back(widget);
  }
  return out;
}

// The one visible widget of that name; null when there is none or more than one.
template <typename T = QWidget>
T* only(QWidget* root, const char* objectName) {
  const auto all = shown<T>(root, objectName);
  return all.size() == 1 ? all.front() : nullptr;
}

// What a label-like widget says: a label's text, a field's value, a symbol label's text, a
// button's caption, a badge's word.
inline std::string said(QWidget* widget) {
  if (!widget) return "<none>";
  if (auto* field = qobject_cast<Field*>(widget)) return field->value().toStdString();
  if (auto* symbol = qobject_cast<diagnostics::SymbolLabel*>(widget)) {
    return symbol->text().toStdString();
  }
  if (auto* elided = qobject_cast<ElidedLabel*>(widget)) {
    return elided->fullText().toStdString();
  }
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text().toStdString();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text().toStdString();
  if (auto* badge = qobject_cast<Badge*>(widget)) return badge->text().toStdString();
  return "<" + widget->objectName().toStdString() + ">";
}

inline std::vector<std::string> said(const std::vector<QWidget*>& widgets) {
  std::vector<std::string> out;
  for (QWidget* widget : widgets) out.push_back(said(widget));
  return out;
}

// The rows a list shows: its first line, a "|" and its caption.
inline std::vector<std::string> listRows(QAbstractItemView* view) {
  std::vector<std::string> out;
  if (!view || !view->model()) return out;
  for (int row = 0; row < view->model()->rowCount(); ++row) {
    const QModelIndex index = view->model()->index(row, 0);
    out.push_back(index.data(Qt::DisplayRole).toString().toStdString() + "|" +
                  index.data(diagnostics::CaptionRole).toString().toStdString());
  }
  return out;
}

// The ids of the rows a list highlights.
inline std::vector<std::string> highlighted(QAbstractItemView* view) {
  std::vector<std::string> out;
  if (!view || !view->selectionModel()) return out;
  for (const QModelIndex& index : view->selectionModel()->selectedIndexes()) {
    out.push_back(index.data(diagnostics::IdRole).toString().toStdString());
  }
  return out;
}

// Clicks the row whose identity is `id`, as a user does.
inline bool clickRow(QAbstractItemView* view, const std::string& id) {
  if (!view || !view->model()) return false;
  for (int row = 0; row < view->model()->rowCount(); ++row) {
    const QModelIndex index = view->model()->index(row, 0);
    if (index.data(diagnostics::IdRole).toString().toStdString() != id) continue;
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    return true;
  }
  return false;
}

inline std::string clipboardText() { return QApplication::clipboard()->text().toStdString(); }

}  // namespace benchloft::testing
