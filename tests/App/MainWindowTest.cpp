/*
 * Checks that the main window's sidebar selection and the screen on show follow the model's
 * section, and that sidebar clicks drive the model back. A Qt model tester watches the sidebar
 * model throughout and fails the test fatally on any inconsistency. Simulated clicks then check
 * that a row click sets the section, and that neither a Ctrl-click on the selected row nor a click
 * on empty space leaves the sidebar without a selection. The last checks show that a header row is
 * not a section.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include "GuiSupport.h"
#include "UI/Sidebar.h"

namespace benchloft::testing {
namespace {

TEST(MainWindow, SidebarAndSectionFollowEachOther) {
  WindowHarness w;
  EXPECT_EQ(w.window->objectName(), "main");
  EXPECT_EQ(w.window->windowTitle(), "Benchloft");
  auto* sidebar = w.window->sidebar();
  auto* rows = w.window->sidebarModel();
  // The tester lives for the whole test, so every model change caused by the section loop and the
  // clicks below is checked as it happens.
  QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::Fatal);

  // For every section, setting it on the model must select exactly one sidebar row, that row must
  // map back to the same section, and the shown screen's object name must be "screen-" followed by
  // the section's slug.
  for (AppSection section : allSections()) {
    w.model->setSection(section);
    const QModelIndexList selected = sidebar->selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(rows->section(selected.front().row()), section);
    // The object name is compared as a std::string because sectionSlug yields one; the screen's
    // QString name is converted first.
    EXPECT_EQ(w.screen()->objectName().toStdString(), "screen-" + sectionSlug(section));
  }
  // A click on a row sets the section.
  const QRect doctor = sidebar->visualRect(rows->index(rows->row(AppSection::doctor)));
  QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, doctor.center());
  EXPECT_EQ(w.model->section(), AppSection::doctor);
  // Ctrl+click on the selected row and a click on empty space keep a section selected.
  QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, Qt::ControlModifier, doctor.center());
  EXPECT_EQ(w.model->section(), AppSection::doctor);
  EXPECT_EQ(sidebar->selectionModel()->selectedIndexes().size(), 1);
  // A point 10 pixels in and 5 pixels above the viewport's bottom edge is taken to lie below the
  // last row, on empty space.
  QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {},
                    QPoint(10, sidebar->viewport()->height() - 5));
  EXPECT_EQ(w.model->section(), AppSection::doctor);
  EXPECT_EQ(sidebar->selectionModel()->selectedIndexes().size(), 1);
  // Headers and the gap are not sections.
  const QModelIndex header = rows->index(rows->row(AppSection::quickTools) + 1);
  EXPECT_FALSE(header.flags().testFlag(Qt::ItemIsSelectable));
  EXPECT_EQ(header.data().toString(), SidebarModel::kGroupHeader);
}

}  // namespace
}  // namespace benchloft::testing
