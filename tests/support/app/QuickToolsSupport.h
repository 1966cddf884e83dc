#pragma once

// Finding and reading the widgets of the Quick Tools page in the real main window.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QList>
#include <QString>
#include <string>

#include "GuiSupport.h"
#include "UI/QuickTools/QuickToolsKit.h"
#include "UI/QuickTools/QuickToolsView.h"

namespace benchloft::testing {

// Shows the Quick Tools page on `tab`.
inline QuickToolsView* openQuickTools(WindowHarness& w, const std::string& tab) {
  w.model->setQuickTab(tab);
  w.model->setSection(AppSection::quickTools);
  return qobject_cast<QuickToolsView*>(w.screen());
}

// Widgets added to a shown layout appear once their queued show has run.
inline void showAdded() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }

// The widget of that name on screen now (several may share a name; hidden ones are skipped).
template <typename T = QWidget>
T* shown(QWidget* root, const char* name) {
  showAdded();
  for (T* widget : root->findChildren<T*>(QString::fromUtf8(name))) {
    if (widget->isVisibleTo(root->window())) return widget;
  }
  return nullptr;
}

template <typename T = QWidget>
QList<T*> allShown(QWidget* root, const char* name) {
  showAdded();
  QList<T*> out;
  for (T* widget : root->findChildren<T*>(QString::fromUtf8(name))) {
    if (widget->isVisibleTo(root->window())) out.push_back(widget);
  }
  return out;
}

// The text of a label, a button or a symbol label; empty when nothing of that name shows.
inline std::string shownText(QWidget* root, const char* name) {
  QWidget* widget = shown(root, name);
  if (!widget) return {};
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text().toStdString();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text().toStdString();
  if (auto* symbol = qobject_cast<quicktools::SymbolLabel*>(widget))
    return symbol->text().toStdString();
  return {};
}

inline bool isShown(QWidget* root, const char* name) { return shown(root, name) != nullptr; }

inline void click(QWidget* root, const char* name) {
  auto* button = shown<QAbstractButton>(root, name);
  ASSERT_NE(button, nullptr) << name;
  ASSERT_TRUE(button->isEnabled()) << name;
  button->click();
}

// Every widget that takes keyboard focus on screen has an accessible name of its own (the rule of
// the window's tab-through test).
inline std::vector<std::string> unnamedFocusable(QWidget* root) {
  showAdded();
  std::vector<std::string> out;
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(root->window()) || widget->focusPolicy() == Qt::NoFocus) continue;
    if (!(widget->focusPolicy() & Qt::TabFocus)) continue;
    if (qobject_cast<QAbstractScrollArea*>(widget->parentWidget())) continue;  // viewports
    if (widget->accessibleName().trimmed().isEmpty()) {
      out.push_back(std::string(widget->metaObject()->className()) + " " +
                    widget->objectName().toStdString());
    }
  }
  return out;
}

}  // namespace benchloft::testing
