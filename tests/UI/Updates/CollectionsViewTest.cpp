/*
 * Tests the collections screen against the sample Mac's scan: list captions, selection, the detail
 * panel and the setup batch that installs missing members. CollectionsHarness waits for the scan
 * and opens the collections section. Its captions() joins each row's name and caption role, and
 * detail() settles before looking up the shown detail widget. forget and offer rewrite or extend
 * the sample tap's tab-separated index.tsv, which changes what Homebrew can plan.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "UI/Updates/CollectionsView.h"
#include "support/app/UpdatesSupport.h"

namespace benchloft::testing {
namespace {

namespace fs = std::filesystem;
using Phase = BatchSession::Phase;

struct CollectionsHarness {
  WindowHarness w;
  CollectionsHarness() {
    EXPECT_TRUE(w.scanned());
    w.model->setSection(AppSection::collections);
  }
  CollectionsView* view() const { return qobject_cast<CollectionsView*>(w.screen()); }
  QWidget* detail() const {
    settle();
    return findShown<QWidget>(view(), "collectionDetail");
  }
  // Rows come out as "name: caption", e.g. "Laravel: 1 required missing".
  std::vector<std::string> captions() const {
    std::vector<std::string> out;
    auto* list = view()->listModel();
    for (int r = 0; r < list->rowCount(); ++r) {
      out.push_back(
          list->index(r).data().toString().toStdString() + ": " +
          list->index(r).data(CollectionsListModel::CaptionRole).toString().toStdString());
    }
    return out;
  }
  // Makes the sample tap forget formulae it knows.
  void forget(const std::vector<std::string>& formulae) {
    const auto path =
        w.harness.sandbox.root / "opt/homebrew/Library/Taps/benchloft/homebrew-sandbox/index.tsv";
    std::ifstream in(path);
    std::string kept, line;
    while (std::getline(in, line)) {
      bool drop = false;
      for (const auto& name : formulae) drop = drop || line.starts_with("formula\t" + name + "\t");
      if (!drop) kept += line + "\n";
    }
    // The input is closed before the same path is truncated and rewritten with the kept lines.
    in.close();
    std::ofstream(path, std::ios::trunc) << kept;
  }
  // Teaches the sample tap formulae it does not know yet.
  void offer(const std::vector<std::string>& formulae) {
    std::ofstream index(
        w.harness.sandbox.root / "opt/homebrew/Library/Taps/benchloft/homebrew-sandbox/index.tsv",
        std::ios::app);
    for (const auto& name : formulae) {
      index << "formula\t" << name << "\t1.0.0\thttps://example.org/" << name << "\t" << name
            << "\t\n";
    }
  }
};

TEST(CollectionsView, CountsLabelsAndTheSetupButton) {
  CollectionsHarness h;
  auto* view = h.view();
  // The fatal tester checks the list model's consistency while the test changes selection and
  // snapshots.
  QAbstractItemModelTester tester(view->listModel(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  // The sample Mac lacks Composer (Laravel) and Codex (AI); Python's required members are here.
  EXPECT_EQ(h.captions(),
            (std::vector<std::string>{"Laravel: 1 required missing", "Python: Requirements present",
                                      "AI Developer: 1 required missing"}));
  // Nothing chosen yet: the first collection is shown and no row is highlighted.
  EXPECT_FALSE(h.w.model->selectedCollection());
  EXPECT_TRUE(view->listView()->selectionModel()->selectedIndexes().isEmpty());
  EXPECT_TRUE(shows(h.detail(), "Laravel"));
  EXPECT_TRUE(shows(h.detail(), "Review setup of 3 missing items\u2026"));
  EXPECT_TRUE(shows(h.detail(), "Installed: 8.3.14 \u00B7 Laravel Herd"));

  // Python lacks nothing: its optional Ruff is there as a uv tool.
  const QRect python = view->listView()->visualRect(view->listModel()->index(1));
  // Clicking the centre of row 1 selects Python through the view, not through the model.
  QTest::mouseClick(view->listView()->viewport(), Qt::LeftButton, {}, python.center());
  EXPECT_EQ(h.w.model->selectedCollection(), "python");
  EXPECT_FALSE(findShown<QPushButton>(h.detail(), "reviewSetup"));
  // "Details" moves to Discover.
  auto details = h.detail()->findChildren<QPushButton*>("memberDetails");
  ASSERT_EQ(details.size(), 3);
  QTest::mouseClick(details[0], Qt::LeftButton);
  EXPECT_EQ(h.w.model->section(), AppSection::discover);
  h.w.model->setSection(AppSection::collections);
  EXPECT_EQ(h.w.model->selectedCollection(), "python");  // the model keeps the choice
  h.w.model->setSelectedCollection("laravel");

  // Without Homebrew, and without any scan: the label that points to Discover.
  InventorySnapshot noBrew = *h.w.model->snapshot();
  noBrew.brewPrefixes.clear();
  for (std::optional<InventorySnapshot> snapshot :
       {std::optional(noBrew), std::optional<InventorySnapshot>()}) {
    h.w.model->setSnapshot(snapshot);
    QWidget* detail = h.detail();
    EXPECT_TRUE(findShown<QWidget>(detail, "noHomebrew"));
    EXPECT_FALSE(findShown<QPushButton>(detail, "reviewSetup"));
  }
  // The last snapshot set is empty, so no member counts as present: Laravel shows 3 missing,
  // Python 2 and AI Developer 2.
  EXPECT_EQ(h.captions(),
            (std::vector<std::string>{"Laravel: 3 required missing", "Python: 2 required missing",
                                      "AI Developer: 2 required missing"}));
}

// The missing members become one Homebrew batch; after it ran and the inventory was scanned
// again, the collection is complete.
TEST(CollectionsView, SetupBatchInstallsTheMissingMembers) {
  // With mysql forgotten, only composer and redis go into the batch, and MySQL is reported as a
  // problem.
  CollectionsHarness h;
  h.forget({"mysql"});  // the sample tap knows composer and redis, not mysql
  auto* setup = findShown<QPushButton>(h.detail(), "reviewSetup");
  ASSERT_TRUE(setup);
  QTest::mouseClick(setup, Qt::LeftButton);
  // The view reports preparing right after the click and stops once the session exists, so
  // planning finishes after the click returns.
  EXPECT_TRUE(h.view()->preparing());
  ASSERT_TRUE(waitUntil([&] { return h.view()->session() != nullptr; }, kSlow));
  auto session = h.view()->session();
  EXPECT_FALSE(h.view()->preparing());
  EXPECT_EQ(session->title(), "Prepare Laravel environment");
  EXPECT_EQ(session->phase(), Phase::review);
  ASSERT_EQ(session->entries().size(), 2u);
  EXPECT_EQ(session->entries()[0].id, "composer");
  EXPECT_EQ(session->entries()[1].id, "redis");
  ASSERT_EQ(session->problems().size(), 1u);
  EXPECT_TRUE(session->problems()[0].starts_with("MySQL: ")) << session->problems()[0];

  auto* sheet = h.w.window->findChild<BatchSheet*>();
  ASSERT_TRUE(sheet);
  QTest::mouseClick(sheet->findChild<QPushButton*>("batchConfirm"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return session->phase() == Phase::finished; }, kSlow));
  EXPECT_EQ(session->summary()->headline(), "All 2 completed and verified");
  ASSERT_TRUE(waitUntil(
      [&] {
        // The caption comes from the rescan after the batch, so the wait also needs scanning to
        // have ended.
        return !h.w.model->isScanning() && h.captions()[0] == "Laravel: Requirements present";
      },
      kSlow));
  QTest::mouseClick(sheet->findChild<QPushButton*>("batchDone"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !h.view()->session(); }));
  QWidget* detail = h.detail();
  // MySQL is still missing because the batch could not include it.
  EXPECT_TRUE(shows(detail, "Review setup of 1 missing item\u2026"));  // MySQL

  // With MySQL known too, nothing is missing any more.
  h.offer({"mysql"});
  QTest::mouseClick(findShown<QPushButton>(detail, "reviewSetup"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return h.view()->session() != nullptr; }, kSlow));
  session = h.view()->session();
  sheet = h.w.window->findChild<BatchSheet*>();
  // Return confirms the sheet just as the confirm button did in the first batch.
  QTest::keyClick(sheet, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return session->phase() == Phase::finished; }, kSlow));
  ASSERT_TRUE(waitUntil(
      [&] {
        QWidget* now = h.detail();
        return !h.w.model->isScanning() && now && findShown<QWidget>(now, "allInstalled");
      },
      kSlow));
  EXPECT_TRUE(shows(h.detail(), "Everything in this collection is already installed."));
  captureForReview(h.w.window.get(), "collections-complete.png");
}

}  // namespace
}  // namespace benchloft::testing
