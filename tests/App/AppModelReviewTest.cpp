/*
 * Exercises the model's plan review through confirm, stop, re-plan and planning failure, then
 * project inspection, the doctor, the operation log, section actions, copying and the review's
 * output buffer. ReviewHarness starts a model and waits for its first scan, so reviews and
 * inspections have an inventory, and open awaits a review and returns the active one. Runs use
 * shell plans writing to a temporary file, so a test can check what a run left on disk, and
 * QSignalSpy counts model signals to tell whether a refresh followed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <filesystem>

#include "App/AppEvents.h"
#include "support/app/AppModelSupport.h"

namespace benchloft::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = PlanReview::Phase::Kind;

struct ReviewHarness : ModelHarness {
  std::unique_ptr<AppModel> model;
  fs::path target = sandbox.temp.path() / "out.txt";

  // Sandbox mode by default; the update test passes false so the start-up runs its own update
  // check.
  explicit ReviewHarness(bool sandboxMode = true) {
    model = std::make_unique<AppModel>(dependencies(sandboxMode));
    model->start();
    EXPECT_TRUE(waitUntil([&] { return model->snapshot() && !model->isScanning(); }, kSlow));
  }

  std::shared_ptr<PlanReview> open(Planner planner) {
    // After a failed plan this returns whichever review was active before, possibly none.
    EXPECT_TRUE(await(model->review(std::move(planner))));
    return model->activeReview();
  }
};

TEST(AppModelReview, ARunStreamsRedactedOutputFinishesLogsAndRefreshes) {
  ReviewHarness harness;
  // The sleep splits the secret's value across two output chunks.
  const std::string script =
      "printf 'writing\\n'; printf 'token=ghp_abc'; sleep 0.2; printf 'def123\\n';"
      " printf done > \"$1\"";
  auto review = harness.open(plannerOf(shellPlan(harness.target, script)));
  ASSERT_TRUE(review);
  EXPECT_EQ(review->phase().kind, Kind::review);

  QSignalSpy refreshes(harness.model.get(), &AppModel::snapshotChanged);
  QSignalSpy scanning(harness.model.get(), &AppModel::isScanningChanged);
  harness.model->confirm(review);
  harness.model->confirm(review);  // a double click starts one run
  // Confirming moves the phase to running before the run ends.
  EXPECT_EQ(review->phase().kind, Kind::running);
  ASSERT_TRUE(await(harness.model->runningTask()));
  ASSERT_EQ(review->phase().kind, Kind::finished);
  EXPECT_EQ(review->phase().record->status, OperationRecord::Status::succeeded)
      << review->phase().record->message;
  EXPECT_EQ(readFile(harness.target), "done");
  // The secret's value arrived in two pieces and is masked all the same.
  EXPECT_NE(review->output().find("writing"), std::string::npos);
  EXPECT_EQ(review->output().find("ghp_abc"), std::string::npos) << review->output();
  EXPECT_EQ(review->output().find("def123"), std::string::npos) << review->output();
  // The local run is followed by a refresh (the scan flag went up and down again).
  EXPECT_GE(scanning.count(), 2);
  // The log entry arrives after the finish, so it is waited for.
  ASSERT_TRUE(waitUntil([&] { return harness.model->operations().size() == 1; }, 10s));
  EXPECT_EQ(harness.model->operations()[0].status, OperationRecord::Status::succeeded);
  // Settling and counting again shows the refresh added no second record.
  settle(100);
  EXPECT_EQ(harness.model->operations().size(), 1u);
  harness.model->waitForSaves();
  // Once saves are flushed, the file on disk matches the in-memory log.
  auto saved = decodeJson<std::vector<OperationRecord>>(
      std::string_view(readFile(harness.store / "operations.json")));
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, harness.model->operations());
}

TEST(AppModelReview, StopEndsTheRunCancelledAndARePlanStartsOverWithTheSameReview) {
  ReviewHarness harness;
  int calls = 0;
  // The 30 s sleep keeps the run going until it is stopped; an absent target file shows the late
  // write never happened.
  const std::string script = "printf 'started\\n'; sleep 30; printf late > \"$1\"";
  auto review = harness.open(plannerOf(shellPlan(harness.target, script), &calls));
  ASSERT_TRUE(review);
  const Uuid id = review->id();
  // Stop before anything runs changes nothing.
  harness.model->cancel(review);
  EXPECT_EQ(review->phase().kind, Kind::review);

  harness.model->confirm(review);
  ASSERT_TRUE(waitUntil([&] { return review->output().find("started") != std::string::npos; }));
  harness.model->cancel(review);
  // The 20 s bound is below the script's 30 s sleep, so finishing in time means the stop ended it.
  ASSERT_TRUE(await(harness.model->runningTask(), 20s));
  ASSERT_EQ(review->phase().kind, Kind::finished);
  EXPECT_EQ(review->phase().record->status, OperationRecord::Status::cancelled);
  EXPECT_FALSE(fs::exists(harness.target));

  // Regenerate marks the review as re-planning at once and clears the mark when the planner
  // returns; calls reaches 2, the first plan included.
  auto replanned = harness.model->regenerate(review);
  EXPECT_TRUE(review->isRegenerating());
  ASSERT_TRUE(await(replanned));
  EXPECT_FALSE(review->isRegenerating());
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(review->id(), id);
  EXPECT_EQ(review->phase().kind, Kind::review);
  // A re-plan goes back to review, empties the earlier run's output and keeps the review's id and
  // its place as active review.
  EXPECT_TRUE(review->output().empty());
  EXPECT_EQ(harness.model->activeReview(), review);
}

TEST(AppModelReview, APlanningFailureOnlySetsTheBanner) {
  ReviewHarness harness;
  auto review = harness.open(plannerOf(shellPlan(harness.target, "true")));
  ASSERT_TRUE(review);
  // A second review whose planner fails only sets the banner; the first review stays active.
  ASSERT_TRUE(await(
      harness.model->review([](std::stop_token) -> std::expected<OperationPlan, CheckFailure> {
        return std::unexpected(CheckFailure{"Nothing to plan here."});
      })));
  EXPECT_EQ(harness.model->banner(), "Nothing to plan here.");
  EXPECT_EQ(harness.model->activeReview(), review);

  // A re-plan that fails leaves the review as it was.
  auto failing = std::make_shared<PlanReview>(
      review->plan(), [](std::stop_token) -> std::expected<OperationPlan, CheckFailure> {
        return std::unexpected(CheckFailure{"Gone."});
      });
  const OperationPlan before = failing->plan();
  ASSERT_TRUE(await(harness.model->regenerate(failing)));
  EXPECT_EQ(failing->plan(), before);
  EXPECT_FALSE(failing->isRegenerating());
  // A review without a planner is never re-planned.
  auto bare = std::make_shared<PlanReview>(review->plan(), Planner{});
  QSignalSpy flag(bare.get(), &PlanReview::isRegeneratingChanged);
  // With an empty Planner the future is already finished and isRegeneratingChanged never fires.
  EXPECT_TRUE(harness.model->regenerate(bare).isFinished());
  EXPECT_EQ(flag.count(), 0);
}

TEST(AppModelReview, AnUpdateRowIsPlannedRunAndCheckedAgain) {
  ReviewHarness harness(false);
  // Outside the sandbox the start-up runs the first (due) check itself.
  ASSERT_TRUE(waitUntil(
      [&] { return harness.model->updateCheck() && !harness.model->isCheckingUpdates(); }, kSlow));
  const auto available = harness.model->updateCheck()->available();
  const auto git = std::find_if(available.begin(), available.end(),
                                [](const UpdateItem& item) { return item.name == "git"; });
  ASSERT_NE(git, available.end());
  // Plans the git update; the banner is printed if no review opened.
  ASSERT_TRUE(await(harness.model->reviewUpdate(*git)));
  auto review = harness.model->activeReview();
  ASSERT_TRUE(review) << harness.model->banner().value_or("");
  EXPECT_EQ(review->plan().subject.managerID, "homebrew");
  const TimePoint firstCheck = harness.model->updateCheck()->checkedAt;
  // Advancing the test clock one minute makes the follow-up check's time differ from the first.
  harness.advance(1min);
  harness.model->confirm(review);
  ASSERT_TRUE(await(harness.model->runningTask()));
  ASSERT_EQ(review->phase().kind, Kind::finished);
  EXPECT_EQ(review->phase().record->status, OperationRecord::Status::succeeded)
      << review->phase().record->message;
  // The follow-up compared again without asking the network.
  EXPECT_NE(harness.model->updateCheck()->checkedAt, firstCheck);
  EXPECT_FALSE(harness.model->updateCheck()->refreshedMetadata);
  // After the run, git is no longer listed as available.
  for (const auto& item : harness.model->updateCheck()->items) {
    if (item.name == "git") EXPECT_NE(item.state, UpdateItem::State::available);
  }
}

TEST(AppModelReview, ARemotePlanIsFinishedByTheRemoteModelWithoutARefresh) {
  ReviewHarness harness;
  OperationPlan plan = shellPlan(harness.target, "true");
  // Marks the plan's subject as managed by sftp, and the test expects no scan after the run.
  plan.subject.managerID = "sftp";
  auto review = harness.open(plannerOf(plan));
  ASSERT_TRUE(review);
  QSignalSpy scanning(harness.model.get(), &AppModel::isScanningChanged);
  harness.model->confirm(review);
  ASSERT_TRUE(await(harness.model->runningTask()));
  EXPECT_EQ(review->phase().kind, Kind::finished);
  // Settling 100 ms gives a refresh time to start; none does.
  settle(100);
  EXPECT_EQ(scanning.count(), 0);
}

TEST(AppModelReview, ARuntimeSwitchIsPlannedForAnInspectedProjectAndPlannedAgainAlike) {
  ReviewHarness harness;
  AppModel& model = *harness.model;
  // The second argument true selects the project and shows the projects section, as the false case
  // below does not.
  ASSERT_TRUE(await(
      model.inspectProject((harness.sandbox.root / "home/Projects/storefront").string(), true)));
  ASSERT_EQ(model.projects().size(), 1u);
  const ProjectReport report = model.projects()[0];
  const RequirementStatus* mismatch = nullptr;
  const SwitchOption* option = nullptr;
  // Takes the first available switch option of any mismatched requirement; later ones are skipped
  // by the !option test.
  for (const auto& status : report.statuses) {
    if (status.state != RequirementStatus::State::mismatch) continue;
    for (const auto& candidate : status.switchOptions) {
      if (candidate.available && !option) {
        mismatch = &status;
        option = &candidate;
      }
    }
  }
  ASSERT_TRUE(option) << "the sample project has a runtime that can be switched";
  ASSERT_TRUE(await(model.reviewSwitch(*option, *mismatch, report.path)));
  auto review = model.activeReview();
  ASSERT_TRUE(review) << model.banner().value_or("");
  const OperationPlan first = review->plan();
  EXPECT_NE(first.target.find("storefront"), std::string::npos) << first.target;

  // A re-plan asks the same question, also after the inventory was scanned again.
  ASSERT_TRUE(await(model.refreshInventory()));
  ASSERT_TRUE(await(model.regenerate(review)));
  EXPECT_EQ(review->plan().title, first.title);
  EXPECT_EQ(review->plan().steps, first.steps);
}

TEST(AppModelReview, ASwitchNeedsAnInventory) {
  ModelHarness harness;
  AppModel model(harness.dependencies());
  RequirementStatus status;
  // With no scan done, reviewSwitch returns a finished future and neither opens a review nor sets
  // a banner.
  EXPECT_TRUE(model.reviewSwitch(SwitchOption{}, status, "/tmp").isFinished());
  settle();
  EXPECT_FALSE(model.activeReview());
  EXPECT_FALSE(model.banner());
}

// ---------------------------------------------------------------------------------------------
// Projects, doctor, log, copy and actions

TEST(AppModelProjects, InspectingResolvesLinksAndKeepsTheListsShort) {
  ReviewHarness harness;
  AppModel& model = *harness.model;
  auto& temp = harness.sandbox.temp;
  // A symlink to the folder and the folder itself resolve to one canonical path, so the list keeps
  // a single project.
  const fs::path real = temp.mkdir("work/app");
  temp.write("work/app/.nvmrc", "20\n");
  fs::create_directory_symlink(real, temp.path() / "link");
  // Not awaited: awaiting the next inspection covers this one, since reports publish in the order
  // asked.
  model.inspectProject((temp.path() / "link").string(), false);
  ASSERT_TRUE(await(model.inspectProject(real.string(), false)));
  const std::string resolved = fs::canonical(real).string();
  ASSERT_EQ(model.projects().size(), 1u);
  EXPECT_EQ(model.projects()[0].path, resolved);
  EXPECT_EQ(model.settings().recentProjects, std::vector<std::string>{resolved});
  // Inspecting with false neither selects the project nor changes the section.
  EXPECT_EQ(model.section(), AppSection::overview);
  EXPECT_FALSE(model.selectedProject());

  QFuture<void> last;
  // Twelve more projects: recents keep the 12 newest, pushing the first one out, while the project
  // list keeps all 13.
  for (int i = 0; i < 12; ++i) {
    last = model.inspectProject(temp.mkdir("many/p" + std::to_string(i)).string(), i == 11);
  }
  ASSERT_TRUE(await(last));
  EXPECT_EQ(model.settings().recentProjects.size(), 12u);
  EXPECT_EQ(std::count(model.settings().recentProjects.begin(),
                       model.settings().recentProjects.end(), resolved),
            0);
  EXPECT_EQ(model.projects().size(), 13u);
  EXPECT_EQ(model.section(), AppSection::projects);
  const std::string selected = *model.selectedProject();

  // Forgetting an unselected project leaves the selection; forgetting the selected one clears it.
  model.forgetProject(resolved);
  EXPECT_EQ(model.projects().size(), 12u);
  EXPECT_EQ(model.selectedProject(), selected);
  model.forgetProject(selected);
  EXPECT_FALSE(model.selectedProject());
}

// A project's files are outside input and may be large: the folder is read on the model's
// workers and the report published on the GUI thread, in the order the inspections were asked
// for; a rescan inspects the open projects again the same way.
TEST(AppModelProjects, InspectionsRunOffTheWindowThreadAndPublishInOrder) {
  ReviewHarness harness;
  AppModel& model = *harness.model;
  auto& temp = harness.sandbox.temp;
  std::string terms;
  while (terms.size() < 1'900'000) terms += "1 ";
  temp.write("cloned/.nvmrc", terms + "\n");
  temp.write("cloned/package.json", R"({"engines": {"node": ")" + terms + R"("}})");
  temp.write("small/.nvmrc", "20\n");
  const std::string cloned = fs::canonical(temp.path() / "cloned").string();
  const std::string small = fs::canonical(temp.path() / "small").string();

  QSignalSpy published(&model, &AppModel::projectsChanged);
  QFuture<void> first = model.inspectProject(cloned, false);
  QFuture<void> second = model.inspectProject(small, true);
  // Nothing was read on the caller's thread: no report, no selection yet.
  EXPECT_FALSE(first.isFinished());
  EXPECT_TRUE(model.projects().empty());
  EXPECT_EQ(published.count(), 0);
  EXPECT_FALSE(model.selectedProject());
  // Awaiting the second also finds the first finished, because reports publish in the order asked.
  ASSERT_TRUE(await(second));
  EXPECT_TRUE(first.isFinished());
  ASSERT_EQ(model.projects().size(), 2u);
  // The newest inspection comes first in both lists, and the selection is the one asked with true.
  EXPECT_EQ(model.projects()[0].path, small);
  EXPECT_EQ(model.projects()[1].path, cloned);
  EXPECT_EQ(model.settings().recentProjects, (std::vector<std::string>{small, cloned}));
  EXPECT_EQ(model.selectedProject(), small);
  // The hostile declarations are read as what they are: texts that are no version.
  for (const auto& status : model.projects()[1].statuses) {
    EXPECT_EQ(status.state, RequirementStatus::State::unknown) << status.id();
  }

  // A rescan inspects both again after the scan; one forgotten meanwhile stays forgotten.
  const TimePoint before = model.projects()[0].inspectedAt;
  // Advancing an hour makes the rescan's inspectedAt strictly later.
  harness.advance(1h);
  QFuture<void> refreshed = model.refreshInventory();
  // Forgotten while the rescan runs, the project stays out of its result.
  model.forgetProject(cloned);
  ASSERT_TRUE(await(refreshed));
  ASSERT_EQ(model.projects().size(), 1u);
  EXPECT_EQ(model.projects()[0].path, small);
  EXPECT_GT(model.projects()[0].inspectedAt, before);

  // Without an inventory nothing is inspected, not even the selection.
  ModelHarness empty;
  AppModel bare(empty.dependencies());
  EXPECT_TRUE(bare.inspectProject(small, true).isFinished());
  settle();
  EXPECT_TRUE(bare.projects().empty());
  EXPECT_FALSE(bare.selectedProject());
}

TEST(AppModelProjects, TheDoctorKeepsThePreviousRun) {
  ReviewHarness harness;
  AppModel& model = *harness.model;
  // The first run has no previous report; the second keeps the first as previous and saves the new
  // one.
  ASSERT_TRUE(await(model.runDoctor()));
  ASSERT_TRUE(model.doctorReport());
  EXPECT_FALSE(model.doctorPrevious());
  EXPECT_EQ(model.doctorReport()->contextLabel, model.snapshot()->context.label);
  const DoctorReport first = *model.doctorReport();
  harness.advance(1h);
  ASSERT_TRUE(await(model.runDoctor()));
  EXPECT_EQ(model.doctorPrevious(), first);
  model.waitForSaves();
  EXPECT_EQ(decodeJson<DoctorReport>(std::string_view(readFile(harness.store / "doctor.json"))),
            model.doctorReport());
}

TEST(AppModelLog, TheLogKeepsTheNewest200AndClearingHistoryKeepsFavourites) {
  ModelHarness harness;
  AppModel model(harness.dependencies());
  // 201 records against a cap of 200 drop the oldest, "run 0", and keep the newest first.
  for (int i = 0; i < 201; ++i) {
    OperationRecord record;
    record.title = "run " + std::to_string(i);
    model.log(record);
  }
  ASSERT_EQ(model.operations().size(), 200u);
  EXPECT_EQ(model.operations().front().title, "run 200");
  EXPECT_EQ(model.operations().back().title, "run 1");
  model.waitForSaves();
  EXPECT_EQ(decodeJson<std::vector<OperationRecord>>(
                std::string_view(readFile(harness.store / "operations.json"))),
            model.operations());

  // Favourites survive clearHistory, while the quick-tool history and the operation log are
  // emptied and the stored log becomes an empty JSON array.
  QuickToolsState quick;
  quick.favorites = {"dns"};
  quick.record("dns", "example.test", true, harness.clock->now());
  model.setQuick(quick);
  model.clearHistory();
  EXPECT_EQ(model.quick().favorites, std::vector<std::string>{"dns"});
  EXPECT_TRUE(model.quick().history.empty());
  EXPECT_TRUE(model.operations().empty());
  model.waitForSaves();
  EXPECT_EQ(parseJson(readFile(harness.store / "operations.json")), Json::array());
}

TEST(AppModelActions, EachActionSetsItsStateAndFrontsTheMainWindow) {
  ModelHarness harness;
  AppModel model(harness.dependencies());
  // The frame owns the window: every action asks it to come forward.
  QSignalSpy fronted(&AppEvents::instance(), &AppEvents::openMainWindow);
  // Builds an action of the given kind with placeholder texts.
  auto action = [](CenterAction::Kind kind) { return CenterAction{"id", "t", "s", "x", kind}; };

  // Port 5432 becomes the query text "5432" and opens the services section, the hand-over
  // ServicesView reads.
  model.perform(action(CenterAction::Port{5432}));
  EXPECT_EQ(model.portQuery(), "5432");
  EXPECT_EQ(model.section(), AppSection::services);
  EXPECT_EQ(fronted.count(), 1);

  model.perform(action(CenterAction::ShowInstallation{"git|/usr/bin/git"}));
  EXPECT_EQ(model.selectedInstallationID(), "git|/usr/bin/git");
  EXPECT_EQ(model.section(), AppSection::installed);
  EXPECT_EQ(fronted.count(), 2);

  model.perform(action(CenterAction::QuickTool{"dns", "example.test"}));
  EXPECT_EQ(model.quickInput(), "example.test");
  EXPECT_EQ(model.quickTab(), "dns");
  EXPECT_EQ(model.section(), AppSection::quickTools);

  model.perform(action(CenterAction::Collection{"web"}));
  EXPECT_EQ(model.selectedCollection(), "web");
  EXPECT_EQ(model.section(), AppSection::collections);

  model.perform(action(CenterAction::Open{AppSection::doctor}));
  EXPECT_EQ(model.section(), AppSection::doctor);

  // Without a path the folder panel is asked; cancelling it still leaves the projects shown.
  model.perform(action(CenterAction::InspectProject{std::nullopt}));
  EXPECT_EQ(model.section(), AppSection::projects);
  ASSERT_EQ(harness.folderRequests.size(), 1u);
  // Answering the folder request with no folder inspects nothing.
  harness.folderRequests[0](std::nullopt);
  EXPECT_TRUE(model.projects().empty());

  model.perform(action(CenterAction::CheckUpdates{}));
  EXPECT_EQ(model.section(), AppSection::updates);
  ASSERT_TRUE(waitUntil([&] { return model.updateCheck() && !model.isCheckingUpdates(); }, kSlow));
  // Seven actions in all, each fronting the window once, those not checked along the way included.
  EXPECT_EQ(fronted.count(), 7);

  // Hands JSON text to the quick tools' json tab.
  model.openJSON("{\"a\":1}");
  EXPECT_EQ(model.pendingJSON(), "{\"a\":1}");
  EXPECT_EQ(model.quickTab(), "json");
  EXPECT_EQ(model.section(), AppSection::quickTools);
}

TEST(AppModelActions, ShowingTheMainWindowIsAskedOfTheFrame) {
  ModelHarness harness;
  AppModel model(harness.dependencies());
  QSignalSpy requests(&AppEvents::instance(), &AppEvents::openMainWindow);
  // Each call asks again; repeated requests are not merged.
  model.showMainWindow();
  model.showMainWindow();
  EXPECT_EQ(requests.count(), 2);
}

TEST(AppModelActions, CopyShowsABriefBannerAndThePublicAddressStays) {
  ModelHarness harness;
  // The fake HTTP client answers the provider's URL with an address and a trailing newline, which
  // the banner shows without it.
  harness.http->on(PublicIPProvider::standard().url, HTTPResponse{"203.0.113.7\n", 200});
  AppModel model(harness.dependencies());
  model.copy("hello");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "hello");
  EXPECT_EQ(model.banner(), "Copied");
  // A plain copy banner clears itself within 5 s.
  ASSERT_TRUE(waitUntil([&] { return !model.banner(); }, 5s));

  model.perform(CenterAction{"ip", "t", "s", "x", CenterAction::CopyPublicIP{}});
  ASSERT_TRUE(waitUntil([&] { return model.banner() == "Copied 203.0.113.7"; }, 10s));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "203.0.113.7");
  // The public-address banner is still shown after 1.7 s.
  settle(1'700);
  EXPECT_EQ(model.banner(), "Copied 203.0.113.7");

  ModelHarness failing;
  // When the provider fails, the banner names it.
  failing.http->failOn(PublicIPProvider::standard().url, "offline");
  AppModel other(failing.dependencies());
  other.perform(CenterAction{"ip", "t", "s", "x", CenterAction::CopyPublicIP{}});
  ASSERT_TRUE(waitUntil([&] { return other.banner().has_value(); }, 10s));
  EXPECT_NE(other.banner()->find(PublicIPProvider::standard().name), std::string::npos)
      << *other.banner();
}

// ---------------------------------------------------------------------------------------------
// The live output of a review

TEST(PlanReviewOutput, KeepsTheLastCharactersAndMasksSecretsAcrossPieces) {
  // Output keeps the last 6000 characters: 4000 a's and 4000 b's keep 2000 a's, and 10000 c's then
  // leave only c's.
  PlanReview review(OperationPlan{}, Planner{});
  review.appendOutput(std::string(4000, 'a'));
  review.appendOutput(std::string(4000, 'b'));
  EXPECT_EQ(review.output(), std::string(2000, 'a') + std::string(4000, 'b'));
  review.appendOutput(std::string(10000, 'c'));
  EXPECT_EQ(review.output(), std::string(6000, 'c'));

  // A user-perceived character is one, however many code points or bytes it takes.
  const std::string accented = "e\xCC\x81";  // e + combining acute
  std::string many;
  for (int i = 0; i < 6001; ++i) many += accented;
  PlanReview graphemes(OperationPlan{}, Planner{});
  graphemes.appendOutput(many);
  // 6001 three-byte clusters keep 6000 clusters, 18000 bytes, none of them split.
  EXPECT_EQ(graphemes.output().size(), 6000 * accented.size());

  PlanReview secret(OperationPlan{}, Planner{});
  // The header is split mid-word across two appends, so masking must work across pieces.
  secret.appendOutput("curl -H 'Authorization: Bea");
  secret.appendOutput("rer sk_live_12345' https://example.test\n");
  EXPECT_EQ(secret.output().find("sk_live_12345"), std::string::npos) << secret.output();
  EXPECT_NE(secret.output().find("curl -H"), std::string::npos);
}

}  // namespace
}  // namespace benchloft::testing
