#pragma once

#include <QStyledItemDelegate>

class QAbstractItemModel;
class QTreeView;

namespace benchloft {

// How the rows of the Installed lists are painted: section headers, badges and the selection.
[[nodiscard]] QStyledItemDelegate* makeInstallationDelegate(QObject* parent);
[[nodiscard]] QStyledItemDelegate* makePackageDelegate(QObject* parent);

// A flat tree of always-open sections over `model`, painted by `delegate`.
[[nodiscard]] QTreeView* makeSectionedList(const char* name, const QString& accessibleName,
                                           QAbstractItemModel* model,
                                           QAbstractItemDelegate* delegate, QWidget* parent);

}  // namespace benchloft
