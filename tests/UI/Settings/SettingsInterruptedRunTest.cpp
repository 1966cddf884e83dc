#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "UI/Kit/ViewKit.h"
#include "support/app/GuiSupport.h"

namespace benchloft::testing {
namespace {

// A run a killed process left pending is listed in the operation log as interrupted, with the
// warning colour and the sentence that says what to make of it.
TEST(SettingsView, TheLogShowsARunLeftPendingAsInterrupted) {
  OperationRecord pending;
  pending.title = "Upgrade wget";
  pending.commands = {"brew upgrade wget"};
  pending.status = OperationRecord::Status::pending;
  pending.stepCount = 1;
  pending.message = "Running: 0 of 1 step(s) finished.";
  WindowHarness h(true, true, [&](AppModel::Dependencies& dependencies) {
    ASSERT_TRUE(DataStore(dependencies.launch->storeDirectory)
                    .save(std::vector<OperationRecord>{pending}, "operations"));
  });
  h.model->setSection(AppSection::settings);
  h.find<QPushButton>("toggleLog")->click();
  const auto entries = h.screen()->findChildren<QWidget*>("logEntry");
  ASSERT_EQ(entries.size(), 1);
  const auto badges = entries[0]->findChildren<Badge*>();
  ASSERT_EQ(badges.size(), 1);
  EXPECT_EQ(badges[0]->text(), "Interrupted");
  EXPECT_EQ(badges[0]->color(), StateColor::orange);
  bool said = false;
  for (const auto* label : entries[0]->findChildren<QLabel*>()) {
    said = said || label->text().startsWith(
                       "Interrupted: Benchloft stopped while this ran, "
                       "during step 1 of 1.");
  }
  EXPECT_TRUE(said);
}

}  // namespace
}  // namespace benchloft::testing
