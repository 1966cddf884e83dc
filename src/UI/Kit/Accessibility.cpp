#include "UI/Kit/Accessibility.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QTableView>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QTreeView>

#include "UI/Kit/Theme.h"

namespace benchloft::Accessibility {

namespace {

// Qt's own name for the action behind a line edit's clear button.
constexpr char kClearAction[] = "_q_qlineeditclearaction";
constexpr char kClearNameProperty[] = "benchloftClearButtonName";
constexpr char kPolicyName[] = "benchloftAccessibility";
// Rows looked at past the first one in view for one that can be selected (sections' headers
// come before their rows); a list of headers only is rare and short.
constexpr int kLookahead = 256;

bool isClearButton(const QObject* object) {
  const auto* button = qobject_cast<const QToolButton*>(object);
  return button && qobject_cast<const QLineEdit*>(button->parent()) && button->defaultAction() &&
         button->defaultAction()->objectName() == QLatin1String(kClearAction);
}

void nameClearButton(QWidget* button) {
  const auto* field = qobject_cast<const QLineEdit*>(button->parent());
  if (!field) return;
  const QString name = clearButtonName(field);
  if (button->accessibleName() != name) button->setAccessibleName(name);
}

// Whether the window last saw the keyboard move the focus: only then is the frame drawn, as the
// application's style does for every other control.
bool keyboardFocus(const QWidget* widget) {
  return widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

bool rowHidden(const QAbstractItemView* view, int row) {
  if (const auto* list = qobject_cast<const QListView*>(view)) return list->isRowHidden(row);
  if (const auto* table = qobject_cast<const QTableView*>(view)) return table->isRowHidden(row);
  return false;
}

// The row after `index` as the view shows it (a tree walks into open rows).
QModelIndex nextShown(const QAbstractItemView* view, const QModelIndex& index) {
  if (const auto* tree = qobject_cast<const QTreeView*>(view)) return tree->indexBelow(index);
  const QAbstractItemModel* model = index.model();
  for (int row = index.row() + 1; row < model->rowCount(index.parent()); ++row) {
    if (!rowHidden(view, row)) return model->index(row, index.column(), index.parent());
  }
  return {};
}

// The first row the view shows when scrolled to the top.
QModelIndex firstShown(const QAbstractItemView* view) {
  const QAbstractItemModel* model = view->model();
  const QModelIndex root = view->rootIndex();
  int column = 0;
  if (const auto* list = qobject_cast<const QListView*>(view)) column = list->modelColumn();
  if (const auto* table = qobject_cast<const QTableView*>(view)) {
    while (column < model->columnCount(root) && table->isColumnHidden(column)) ++column;
  }
  if (const auto* tree = qobject_cast<const QTreeView*>(view)) {
    while (column < model->columnCount(root) && tree->isColumnHidden(column)) ++column;
  }
  for (int row = 0; row < model->rowCount(root); ++row) {
    if (!rowHidden(view, row)) return model->index(row, column, root);
  }
  return {};
}

class Policy final : public QObject {
 public:
  explicit Policy(QObject* parent) : QObject(parent) { setObjectName(kPolicyName); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Polish:
        polish(watched);
        break;
      case QEvent::Show:
        if (auto* dialog = qobject_cast<QDialog*>(watched)) nameDialog(dialog);
        break;
      case QEvent::FocusIn:
        if (auto* view = qobject_cast<QAbstractItemView*>(watched)) {
          if (static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason) {
            showFocusRow(view);
          }
        }
        break;
      case QEvent::Paint:
        if (!painting_) return paintFocusRing(watched, event);
        break;
      default:
        break;
    }
    return false;
  }

 private:
  static void polish(QObject* watched) {
    if (auto* view = qobject_cast<QAbstractItemView*>(watched)) {
      // A table moves from cell to cell on Tab by default and never lets the focus go: the arrow
      // keys move inside a view, Tab leaves it.
      view->setTabKeyNavigation(false);
    } else if (isClearButton(watched)) {
      nameClearButton(static_cast<QWidget*>(watched));
    }
  }

  static void nameDialog(QDialog* dialog) {
    if (!dialog->windowTitle().isEmpty() || !dialog->accessibleName().isEmpty()) return;
    const QString heading = headingOf(dialog);
    if (!heading.isEmpty()) dialog->setWindowTitle(heading);
  }

  static void showFocusRow(QAbstractItemView* view) {
    QItemSelectionModel* selection = view->selectionModel();
    if (!selection || view->currentIndex().isValid()) return;
    const QModelIndex row = firstFocusRow(view);
    if (row.isValid()) selection->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
  }

  // A view with the keyboard focus frames its viewport once the view has painted it, as a Mac
  // rings a focused list: the rows' own painters may draw no focus at all (and a view without
  // rows has none to draw it on). The paint event is handed on from here so the frame comes on
  // top.
  bool paintFocusRing(QObject* watched, QEvent* event) {
    auto* viewport = qobject_cast<QWidget*>(watched);
    if (!viewport) return false;
    auto* view = qobject_cast<QAbstractItemView*>(viewport->parentWidget());
    if (!view || view->viewport() != viewport || !view->hasFocus() || !keyboardFocus(view)) {
      return false;
    }
    painting_ = true;
    QCoreApplication::sendEvent(viewport, event);
    painting_ = false;
    QPainter painter(viewport);
    Theme::paintFocusFrame(&painter, viewport->rect(), view->palette(), false);
    return true;
  }

  bool painting_ = false;
};

}  // namespace

void install(QApplication& app) {
  if (app.findChild<Policy*>(QString::fromLatin1(kPolicyName), Qt::FindDirectChildrenOnly)) return;
  app.installEventFilter(new Policy(&app));
}

void setClearButtonName(QLineEdit* field, const QString& name) {
  field->setProperty(kClearNameProperty, name);
  if (QWidget* button = clearButton(field)) nameClearButton(button);
}

QString clearButtonName(const QLineEdit* field) {
  const QString given = field->property(kClearNameProperty).toString();
  if (!given.isEmpty()) return given;
  // A one-word hint says what the field holds as the user sees it ("Filter": "Clear filter");
  // a longer one is an example, and the field's name says it better.
  const QString hint = field->placeholderText().trimmed();
  const bool oneWord = !hint.isEmpty() && !hint.contains(QLatin1Char(' '));
  QString name = oneWord ? hint : field->accessibleName();
  if (name.isEmpty()) name = hint;
  if (name.isEmpty()) return QStringLiteral("Clear text");
  // "Clear filter installations" rather than "Clear Filter installations".
  if (name.size() > 1 && name.at(0).isUpper() && !name.at(1).isUpper()) {
    name[0] = name.at(0).toLower();
  }
  return QStringLiteral("Clear ") + name;
}

QWidget* clearButton(const QLineEdit* field) {
  for (QToolButton* button : field->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
    if (isClearButton(button)) return button;
  }
  return nullptr;
}

QModelIndex firstFocusRow(const QAbstractItemView* view) {
  if (!view->model()) return {};
  // The first row in view keeps the list where it is; a view scrolled past every row (or with
  // nothing at its top edge) starts from its first row.
  QModelIndex row = view->indexAt(QPoint(1, 1));
  if (!row.isValid()) row = firstShown(view);
  QModelIndex enabled;
  for (int looked = 0; row.isValid() && looked <= kLookahead; ++looked) {
    const Qt::ItemFlags flags = row.flags();
    if (flags.testFlag(Qt::ItemIsEnabled)) {
      if (flags.testFlag(Qt::ItemIsSelectable)) return row;
      if (!enabled.isValid()) enabled = row;
    }
    row = nextShown(view, row);
  }
  return enabled;
}

QString headingOf(const QWidget* window) {
  for (const QLabel* label : window->findChildren<QLabel*>()) {
    if (!label->isVisibleTo(window)) continue;
    QString text = label->text();
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) text = QTextDocumentFragment::fromHtml(text).toPlainText();
    text = text.simplified();
    if (!text.isEmpty()) return text;
  }
  return {};
}

}  // namespace benchloft::Accessibility
