/*
 * Tests the plan review sheet's command wrapping, its accented default confirm button, its network
 * note and copy button, and how its scroll area follows a running step's output. ReviewHarness
 * waits for the first scan, opens a review for a given plan through the model, and exposes the
 * sheet and its vertical scroll bar.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include "UI/Kit/Controls.h"
#include "UI/Window/PlanReviewSheet.h"
#include "support/app/UpdatesSupport.h"

namespace benchloft::testing {
namespace {

using Kind = PlanReview::Phase::Kind;

struct ReviewHarness : WindowHarness {
  std::filesystem::path target = harness.sandbox.temp.path() / "out.txt";
  ReviewHarness() { EXPECT_TRUE(scanned()); }
  std::shared_ptr<PlanReview> open(OperationPlan plan) {
    EXPECT_TRUE(await(model->review(plannerOf(std::move(plan)))));
    return model->activeReview();
  }
  PlanReviewSheet* sheet() { return window->reviewSheet(); }
  QScrollBar* scrollBar() {
    return sheet()->findChild<QScrollArea*>("reviewScroll")->verticalScrollBar();
  }
};

TEST(PlanReviewSheet, CommandsWrapOnlyBetweenArguments) {
  const QFontMetrics metrics(QApplication::font());
  const QString one = QStringLiteral("/opt/homebrew/bin/brew upgrade --formula gh");
  // Words are split at spaces, except inside single or double quotes or after a backslash.
  EXPECT_EQ(PlanReviewSheet::commandWords(QStringLiteral("sh -c 'printf a b' \"x y\" z\\ w")),
            (std::vector<QString>{"sh", "-c", "'printf a b'", "\"x y\"", "z\\ w"}));
  const int widest = metrics.horizontalAdvance(QStringLiteral("/opt/homebrew/bin/brew"));
  // Widths run from the widest single word up to far wider. At each width, every line fits, has no
  // surrounding blanks, and the words rejoin to the input in order, with the newline counted as a
  // space.
  for (const int width : {widest, widest + 40, 400, 2000}) {
    SCOPED_TRACE(width);
    const QString wrapped =
        PlanReviewSheet::wrapCommand(one + QStringLiteral("\n") + one, metrics, width);
    // The same arguments in the same order, each whole on its line.
    QStringList words;
    for (const QString& line : wrapped.split(QLatin1Char('\n'))) {
      EXPECT_FALSE(line.isEmpty());
      EXPECT_TRUE(line == line.trimmed());
      words << line.split(QLatin1Char(' '));
      EXPECT_LE(metrics.horizontalAdvance(line), width);
    }
    EXPECT_EQ(words.join(QLatin1Char(' ')), one + QStringLiteral(" ") + one);
    EXPECT_FALSE(wrapped.contains(QStringLiteral("--\n")));
  }
  // Only an argument wider than the line is broken, after a "/", and nothing is lost.
  const int narrow = metrics.horizontalAdvance(QStringLiteral("/opt/homebrew/"));
  const QString path = PlanReviewSheet::wrapCommand(one, metrics, narrow);
  EXPECT_TRUE(path.startsWith(QStringLiteral("/opt/homebrew/\n"))) << path.toStdString();
  QString rejoined = path;
  rejoined.replace(QStringLiteral("/\n"), QStringLiteral("/"));
  rejoined.replace(QLatin1Char('\n'), QLatin1Char(' '));
  EXPECT_EQ(rejoined, one);
  // With room to spare, the command comes back unchanged.
  EXPECT_EQ(PlanReviewSheet::wrapCommand(one, metrics, 100000), one);
}

TEST(PlanReviewSheet, ConfirmIsTheAccentedDefaultAndTheNetworkNoteHasItsSymbol) {
  ReviewHarness h;
  OperationPlan plan = shellPlan(h.target, "printf x > \"$1\"");
  plan.requiresNetwork = true;
  h.open(plan);
  ASSERT_TRUE(h.sheet());
  auto* confirm = h.sheet()->findChild<QPushButton*>("reviewConfirm");
  ASSERT_TRUE(confirm);
  EXPECT_TRUE(qobject_cast<ProminentButton*>(confirm));
  EXPECT_TRUE(confirm->isDefault());
  auto* network = h.sheet()->findChild<QWidget*>("needsNetwork");
  ASSERT_TRUE(network);
  bool symbol = false;
  for (auto* label : network->findChildren<QLabel*>()) {
    if (!label->pixmap().isNull()) symbol = true;
  }
  EXPECT_TRUE(symbol);
  EXPECT_TRUE(shows(network, "Needs a network connection to download."));
  // The copy button copies the command itself.
  auto* command = h.sheet()->findChild<QWidget*>("equivalentCommand");
  ASSERT_TRUE(command);
  command->findChild<QToolButton*>("fieldCopy")->click();
  // The clipboard must hold exactly the plan's command preview.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), plan.commandPreview());
}

TEST(PlanReviewSheet, ARunBringsItsOutputIntoViewAndFollowsItUntilTheUserScrollsAway) {
  ReviewHarness h;
  // Long enough that the sheet scrolls: many effects, then output that keeps coming.
  OperationPlan plan = shellPlan(
      h.target,
      "i=0; while [ $i -lt 400 ]; do echo line $i; i=$((i+1)); sleep 0.02; done; printf x > "
      "\"$1\"");
  for (int i = 0; i < 30; ++i) plan.effects.push_back("Effect number " + std::to_string(i));
  auto review = h.open(plan);
  ASSERT_TRUE(h.sheet());
  EXPECT_EQ(h.scrollBar()->value(), 0);
  h.sheet()->findChild<QPushButton*>("reviewConfirm")->click();
  ASSERT_EQ(review->phase().kind, Kind::running);
  auto* output = h.sheet()->findChild<QWidget*>("outputCard");
  ASSERT_TRUE(output);
  ASSERT_TRUE(waitUntil([&] { return output->isVisible() && review->output().size() > 200; }));
  settle();
  QScrollBar* bar = h.scrollBar();
  EXPECT_TRUE(h.sheet()->followsOutput());
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  // The output's last part lies inside the viewport.
  auto* scroll = h.sheet()->findChild<QScrollArea*>("reviewScroll");
  const QPoint bottom = output->mapTo(scroll->viewport(), QPoint(0, output->height() - 1));
  // The bottom of the output card must be inside the viewport, allowing 2 pixels of slack.
  EXPECT_LE(bottom.y(), scroll->viewport()->height() + 2);

  // The user scrolls up: more output does not pull the view down.
  bar->setValue(0);
  EXPECT_FALSE(h.sheet()->followsOutput());
  const std::size_t seen = review->output().size();
  ASSERT_TRUE(waitUntil([&] { return review->output().size() > seen + 100; }));
  settle();
  EXPECT_EQ(bar->value(), 0);
  // Back at the end, it follows again.
  bar->setValue(bar->maximum());
  EXPECT_TRUE(h.sheet()->followsOutput());
  const std::size_t later = review->output().size();
  ASSERT_TRUE(waitUntil([&] { return review->output().size() > later + 100; }));
  settle();
  EXPECT_EQ(bar->value(), bar->maximum());

  h.model->cancel(review);
  ASSERT_TRUE(waitUntil([&] { return review->phase().kind == Kind::finished; }, kSlow));
  settle();
  // The finished sheet opens on its result.
  EXPECT_EQ(h.scrollBar()->value(), 0);
  // Closes the dialog directly, since the review has already finished.
  h.sheet()->done(QDialog::Accepted);
}

}  // namespace
}  // namespace benchloft::testing
