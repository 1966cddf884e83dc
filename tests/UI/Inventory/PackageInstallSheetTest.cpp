/*
 * Tests the package install sheet: its static helpers `chosen` (picks a target by id) and
 * `canReview` (enables review), then the live sheet over the sample model. The live checks cover
 * the picker, placeholders and review-button state, reopening, and Escape. They also check that
 * submitting hands the typed name and version to the planner, whose refusal reaches the model's
 * banner after the sheet has closed.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "support/app/GuiSupport.h"
#include "UI/Inventory/PackageInstallSheet.h"
#include "UI/Kit/ViewKit.h"

namespace benchloft::testing {
namespace {

using Target = LanguagePackageAdapter::Target;
using Kind = ManagedPackage::Kind;

// The sheet over the sample Mac's model; the targets are the test's own.
struct SheetHarness {
  WindowHarness w{true, false};
  std::unique_ptr<PackageInstallSheet> sheet;
  // Each call builds a fresh sheet parented to the harness window, replacing any earlier one, and
  // opens it; `tools` defaults to empty.
  void open(std::vector<Target> targets, LanguagePackageAdapter::Tools tools = {}) {
    sheet = std::make_unique<PackageInstallSheet>(*w.model, std::move(targets), std::move(tools),
                                                  w.window.get());
    sheet->open();
  }
};

const std::string kHome = "/Users/dev";
const Target kGem{Kind::gem, kHome + "/.rbenv/versions/3.3.0", "Ruby gem · ~/.rbenv/versions/3.3.0",
                  "rails, cocoapods, fastlane"};
const Target kPipx{Kind::pipx, kHome + "/.local/pipx", "pipx application", "black, httpie"};

TEST(PackageInstallSheet, ChosenTargetAndWhenReviewIsPossible) {
  // With no targets there is nothing to choose; an id that matches no target falls back to the
  // first target, as the `pipx|/elsewhere` case shows.
  EXPECT_EQ(PackageInstallSheet::chosen({}, "gem|x"), std::nullopt);
  EXPECT_EQ(PackageInstallSheet::chosen({kGem, kPipx}, kPipx.id()), kPipx);
  EXPECT_EQ(PackageInstallSheet::chosen({kGem, kPipx}, "pipx|/elsewhere"), kGem);
  // A target id is the kind name and the path joined by "|".
  EXPECT_EQ(kPipx.id(), "pipx|" + kHome + "/.local/pipx");

  struct Case {
    const char* name;
    bool target;
    bool enabled;
  };
  // A name of only whitespace keeps review off, but surrounding whitespace does not ("\tx" and "
  // black " are enabled); without a target, even a real name is refused.
  const Case cases[] = {{"", true, false},
                        {"  \t ", true, false},
                        {" black ", true, true},
                        {"black", false, false},
                        {"\tx", true, true}};
  for (const Case& c : cases)
    EXPECT_EQ(PackageInstallSheet::canReview(c.name, c.target), c.enabled) << '"' << c.name << '"';
}

TEST(PackageInstallSheet, LayoutPlaceholdersAndTheReviewButton) {
  SheetHarness h;
  h.open({kGem, kPipx});
  PackageInstallSheet& sheet = *h.sheet;
  EXPECT_EQ(sheet.width(), 520);
  EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
  ASSERT_EQ(sheet.picker()->count(), 2);
  EXPECT_EQ(ss(sheet.picker()->itemText(0)), kGem.label);
  EXPECT_EQ(ss(sheet.picker()->itemData(1).toString()), kPipx.id());
  // The name placeholder is the chosen target's fourth field, so switching to index 1 shows the
  // pipx examples.
  EXPECT_EQ(ss(sheet.nameField()->placeholderText()), "rails, cocoapods, fastlane");
  EXPECT_EQ(ss(sheet.versionField()->placeholderText()), "Empty for the newest");
  EXPECT_FALSE(sheet.reviewButton()->isEnabled());
  // As the default button, review is what Return in the name field triggers (see the planning
  // test).
  EXPECT_TRUE(sheet.reviewButton()->isDefault());
  sheet.picker()->setCurrentIndex(1);
  EXPECT_EQ(ss(sheet.nameField()->placeholderText()), "black, httpie");
  sheet.nameField()->setText(QStringLiteral("   "));
  EXPECT_FALSE(sheet.reviewButton()->isEnabled());
  sheet.nameField()->setText(QStringLiteral(" httpie "));
  EXPECT_TRUE(sheet.reviewButton()->isEnabled());
  captureForReview(&sheet, "install-package-sheet-filled.png");

  // Shown again: back on the first target.
  sheet.hide();
  // Reopening resets the picker to the first target even though index 1 was chosen.
  sheet.open();
  EXPECT_EQ(sheet.picker()->currentIndex(), 0);

  // Escape closes it without any effect.
  QTest::keyClick(&sheet, Qt::Key_Escape);
  EXPECT_FALSE(sheet.isVisible());
  settle();
  EXPECT_EQ(h.w.model->activeReview(), nullptr);
  EXPECT_FALSE(h.w.model->banner().has_value());
}

TEST(PackageInstallSheet, WithoutTargetsNothingCanBeReviewed) {
  SheetHarness h;
  h.open({});
  EXPECT_EQ(h.sheet->picker()->count(), 0);
  // With no targets the placeholder is empty and a typed name cannot enable review.
  EXPECT_EQ(ss(h.sheet->nameField()->placeholderText()), "");
  h.sheet->nameField()->setText(QStringLiteral("rails"));
  EXPECT_FALSE(h.sheet->reviewButton()->isEnabled());
}

TEST(PackageInstallSheet, PlanningGetsTheNameAndVersionAsTyped) {
  // The planner's refusals show what it was given: an empty version is none, a typed one is
  // passed on; a refusal arrives in the banner after the sheet closed.
  struct Case {
    const char* name;
    const char* version;
    std::string banner;
  };
  const Case cases[] = {
      {"bad name!", "", "\u201Cbad name!\u201D is not a valid package name or version."},
      {"black", "1.0 beta", "\u201Cblack 1.0 beta\u201D is not a valid package name or version."},
      {"black", "", "(already installed)"},
  };
  // A fresh harness per case keeps one case's banner from satisfying the next case's wait.
  for (const Case& c : cases) {
    SheetHarness h;
    const std::string home = h.w.model->layout().home;
    LanguagePackageAdapter::Tools tools;
    tools.pipx = home + "/.local/bin/pipx";
    h.open({{Kind::pipx, home + "/.local/pipx", "pipx application", "black, httpie"}}, tools);
    h.sheet->nameField()->setText(QString::fromUtf8(c.name));
    h.sheet->versionField()->setText(QString::fromUtf8(c.version));
    // Return closes the sheet at once; planning finishes later, so the banner is polled with the
    // slow timeout.
    QTest::keyClick(h.sheet->nameField(), Qt::Key_Return);
    EXPECT_FALSE(h.sheet->isVisible());
    ASSERT_TRUE(waitUntil([&] { return h.w.model->banner().has_value(); }, kSlow)) << c.name;
    // The marker case checks only the fixed ending of the message, since the leading part isn't
    // fixed by this test.
    if (c.banner == "(already installed)") {
      EXPECT_TRUE(
          h.w.model->banner()->ends_with(" is already installed here. Look for it in "
                                         "Updates."))
          << *h.w.model->banner();
    } else {
      EXPECT_EQ(*h.w.model->banner(), c.banner);
    }
    // A refused plan never leaves a review open.
    EXPECT_EQ(h.w.model->activeReview(), nullptr);
  }
}

}  // namespace
}  // namespace benchloft::testing
