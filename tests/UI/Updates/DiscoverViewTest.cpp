/*
 * Tests the Discover screen against the sample Mac: catalog categories, installed status, install
 * routes per snapshot, review planning, real runs of every route, Python packages and the
 * check-again message. DiscoverHarness waits for the scan and opens Discover. show() selects an
 * entry and settles, and recipe() finds the shown card for a recipe id such as "brew|git|false".
 * editSnapshot copies the current snapshot, applies an edit and sets it back, so edits pile up
 * unless a test first restores the original.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "Inventory/MachineWording.h"
#include "UI/Updates/DiscoverView.h"
#include "support/MissingProgram.h"
#include "support/app/UpdatesSupport.h"

namespace benchloft::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct DiscoverHarness {
  WindowHarness w;
  DiscoverHarness() {
    EXPECT_TRUE(w.scanned());
    w.model->setSection(AppSection::discover);
  }
  DiscoverView* view() const { return qobject_cast<DiscoverView*>(w.screen()); }
  QWidget* detail() const { return findShown<QWidget>(view(), "discoverDetail"); }
  // The shown card of one recipe of the selected entry.
  QWidget* recipe(const std::string& id) const {
    for (auto* card : view()->findChildren<QWidget*>("recipeCard")) {
      if (card->isVisibleTo(view()) && card->property("recipeID").toString().toStdString() == id)
        return card;
    }
    return nullptr;
  }
  void show(const std::string& entryID) {
    view()->select(entryID);
    settle();
  }
  // The sample Mac's snapshot, changed by `edit`.
  template <typename Edit>
  void editSnapshot(Edit edit) {
    InventorySnapshot snapshot = *w.model->snapshot();
    edit(snapshot);
    w.model->setSnapshot(snapshot);
    settle();
  }
  fs::path sandbox() const { return w.harness.sandbox.root; }
};

// Returns the first node installation that is active somewhere, or null. Callers dereference the
// result, so they only use it where the sample snapshot has one.
Installation* activeNode(InventorySnapshot& snapshot) {
  for (auto& installation : snapshot.installations) {
    if (installation.toolID == "node" && !installation.activeFor.empty()) return &installation;
  }
  return nullptr;
}

TEST(DiscoverView, CatalogByCategoryWithWhatThisMacHas) {
  DiscoverHarness h;
  auto* view = h.view();
  auto* list = view->listModel();
  QAbstractItemModelTester tester(list, QAbstractItemModelTester::FailureReportingMode::Fatal);
  std::vector<std::string> headers;
  // Only header rows are collected, and they must equal the category list in the same order.
  for (int r = 0; r < list->rowCount(); ++r) {
    if (list->index(r).data(DiscoverListModel::IsHeaderRole).toBool())
      headers.push_back(list->index(r).data().toString().toStdString());
  }
  EXPECT_EQ(headers, DiscoverListModel::categories());
  // The first entry is shown at once.
  EXPECT_EQ(view->selected(), DiscoverCatalog::entries().front().id);
  // rowOf is dereferenced, so each id asked for must be in the list.
  const auto installed = [&](const std::string& id) {
    return list->index(*list->rowOf(id)).data(DiscoverListModel::InstalledRole).toBool();
  };
  EXPECT_TRUE(installed("node"));
  EXPECT_FALSE(installed("composer"));

  struct Case {
    std::string entry;
    std::string status;  // empty: not found
    bool showInstallation;
  };
  // redis is in the catalog without a tool id: only a Homebrew package can mark it.
  h.editSnapshot([](InventorySnapshot& s) {
    ManagedPackage redis;
    redis.kind = ManagedPackage::Kind::formula;
    redis.name = "redis";
    redis.version = "7.2.4";
    redis.prefix = s.brewPrefixes.front();
    s.packages.push_back(redis);
  });
  const auto node = *h.w.model->snapshot()->active("node");
  // Node's status is its version, or "version unknown", then " · " and its owner's display name.
  // Only node offers Show installation. Composer has no status and must also be unmarked in the
  // list.
  for (const Case& c :
       {Case{"node",
             node.version.value_or("version unknown") + " \u00B7 " +
                 std::string(displayName(node.owner)),
             true},
        Case{"redis", "7.2.4 \u00B7 Homebrew", false}, Case{"composer", "", false}}) {
    SCOPED_TRACE(c.entry);
    h.show(c.entry);
    auto* status = findShown<QWidget>(h.detail(), "statusCard");
    ASSERT_TRUE(status);
    if (c.status.empty()) {
      EXPECT_TRUE(shows(status, "Not found in the last scan"));
    } else {
      // On failure, the second shown text of the card is printed.
      EXPECT_TRUE(shows(status, "Already installed: " + c.status)) << shownTexts(status)[1];
    }
    EXPECT_EQ(findShown<QPushButton>(status, "showInstallation") != nullptr, c.showInstallation);
    EXPECT_EQ(installed(c.entry), !c.status.empty());
  }

  // The official source opens in the browser; Show installation moves to Installed.
  h.show("node");
  QTest::mouseClick(findShown<QPushButton>(h.detail(), "officialSource"), Qt::LeftButton);
  EXPECT_EQ(h.w.desktop.opened, (std::vector<std::string>{"https://nodejs.org/en/download"}));
  QTest::mouseClick(findShown<QPushButton>(h.detail(), "showInstallation"), Qt::LeftButton);
  EXPECT_EQ(h.w.model->selectedInstallationID(), node.id);
  EXPECT_EQ(h.w.model->section(), AppSection::installed);
}

// Each case starts again from the original snapshot, applies its edit and checks the recipe card's
// texts. Exactly the named review button must be shown, or neither button when the case has none.
// Paths under the home folder are shown with ~/.
TEST(DiscoverView, InstallRoutesFollowTheSnapshot) {
  DiscoverHarness h;
  const std::string home = h.w.model->layout().home;
  struct Case {
    const char* name;
    std::function<void(InventorySnapshot&)> edit;
    std::string entry;
    std::string recipe;
    std::vector<std::string> texts;
    const char* button;  // object name of the review button, or null when there is none
  };
  const std::string brewPrefix = h.w.model->snapshot()->brewPrefixes.front();
  const std::vector<Case> cases = {
      {"no Homebrew, also for a cask",
       [](InventorySnapshot& s) { s.brewPrefixes.clear(); },
       "claude",
       "brew|claude-code|true",
       {"Requires Homebrew, which was not found on this Mac.",
        "Install Homebrew from brew.sh, then refresh"},
       nullptr},
      {"two prefixes: the first is used",
       [&](InventorySnapshot& s) {
         s.brewPrefixes = {brewPrefix, "/usr/local"};
       },
       "composer",
       "brew|composer|false",
       {"Installs through Homebrew at " + brewPrefix +
        ". The plan shows the command, what else Homebrew would install and the scope."},
       "reviewBrew"},
      {"a Node prefix under home is shown with ~/",
       [](InventorySnapshot&) {},
       "codex",
       "npm|@openai/codex",
       {"Installs as a global package of the active Node 20.11.0 "
        "(~/.nvm/versions/node/v20.11.0). Other Node versions will not see it."},
       "reviewNpm"},
      {"an active Node of unknown version",
       [](InventorySnapshot& s) { activeNode(s)->version.reset(); },
       "codex",
       "npm|@openai/codex",
       {"Installs as a global package of the active Node  "
        "(~/.nvm/versions/node/v20.11.0). Other Node versions will not see it."},
       "reviewNpm"},
      {"an active Node without npm",
       [&](InventorySnapshot& s) {
         // The resolved path is moved into the git formula's folder, and the card then asks for an
         // active Node with npm.
         activeNode(s)->resolvedPath = h.sandbox().string() + "/opt/homebrew/Cellar/git/bin/node";
       },
       "codex",
       "npm|@openai/codex",
       {"Requires an active Node with npm on PATH."},
       nullptr},
      {"no Node in the scan",
       [](InventorySnapshot& s) { s.installations.clear(); },
       "codex",
       "npm|@openai/codex",
       {"Requires an active Node with npm on PATH."},
       nullptr},
  };
  const InventorySnapshot original = *h.w.model->snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h.w.model->setSnapshot(original);
    h.editSnapshot(c.edit);
    h.show(c.entry);
    QWidget* card = h.recipe(c.recipe);
    ASSERT_TRUE(card);
    for (const auto& text : c.texts) EXPECT_TRUE(shows(card, text)) << text;
    // Each of the two buttons must be shown exactly when the case names it.
    for (const char* button : {"reviewBrew", "reviewNpm"}) {
      const bool expected = c.button && std::string(c.button) == button;
      EXPECT_EQ(findShown<QPushButton>(card, button) != nullptr, expected) << button;
    }
  }

  // Without Homebrew the link leads to its site.
  h.w.model->setSnapshot(original);
  h.editSnapshot([](InventorySnapshot& s) { s.brewPrefixes.clear(); });
  h.show("git");
  QTest::mouseClick(findShown<QPushButton>(h.recipe("brew|git|false"), "installHomebrew"),
                    Qt::LeftButton);
  EXPECT_EQ(h.w.desktop.opened, (std::vector<std::string>{"https://brew.sh/"}));

  // An installed entry keeps its brew button, disabled.
  h.w.model->setSnapshot(original);
  settle();
  h.show("git");
  auto* git = findShown<QPushButton>(h.recipe("brew|git|false"), "reviewBrew");
  ASSERT_TRUE(git);
  EXPECT_FALSE(git->isEnabled());
}

TEST(DiscoverView, InstallingRoutesOpenReviewsOrTheBanner) {
  DiscoverHarness h;
  // The sample tap learns Composer, so Homebrew can plan it.
  const fs::path index =
      h.sandbox() / "opt/homebrew/Library/Taps/benchloft/homebrew-sandbox/index.tsv";
  // Appended line: kind, name, version, homepage, description and an empty last field.
  std::ofstream(index, std::ios::app)
      << "formula\tcomposer\t2.8.4\thttps://getcomposer.org/\tDependency manager for PHP\t\n";
  h.show("composer");
  QTest::mouseClick(findShown<QPushButton>(h.recipe("brew|composer|false"), "reviewBrew"),
                    Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return h.w.model->activeReview() != nullptr; }, kSlow));
  auto review = h.w.model->activeReview();
  EXPECT_EQ(review->plan().subject.name, "composer");
  EXPECT_EQ(review->plan().subject.location, h.w.model->snapshot()->brewPrefixes.front());
  // Both the model's review and the sheet are closed before waiting for the review to clear.
  h.w.model->cancel(review);
  h.w.window->reviewSheet()->done(QDialog::Rejected);
  ASSERT_TRUE(waitUntil([&] { return !h.w.model->activeReview(); }));

  // The sample Mac's npm knows Codex: the route plans the registry's version for the active
  // Node.
  h.show("codex");
  QTest::mouseClick(findShown<QPushButton>(h.recipe("npm|@openai/codex"), "reviewNpm"),
                    Qt::LeftButton);
  // On timeout, the model's banner is printed to show why no review opened.
  ASSERT_TRUE(waitUntil([&] { return h.w.model->activeReview() != nullptr; }, kSlow))
      << h.w.model->banner().value_or("");
  review = h.w.model->activeReview();
  EXPECT_EQ(review->plan().title, "Install @openai/codex@0.46.0");
  h.w.model->cancel(review);
  h.w.window->reviewSheet()->done(QDialog::Rejected);
  ASSERT_TRUE(waitUntil([&] { return !h.w.model->activeReview(); }));

  // A formula the sample tap does not know: the sentence says so, and blames no network.
  const auto unknown = h.w.model->services().brew.planInstall(
      h.w.model->snapshot()->brewPrefixes.front(), "no-such-formula", false);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message, "Homebrew has no formula named no-such-formula.");
}

// Every Homebrew and npm route of the catalog can be reviewed, run and verified on the sample
// Mac: its stand-ins know each formula, cask and package and install them for real.
TEST(DiscoverView, EveryCatalogRouteRunsOnTheSampleMac) {
  DiscoverHarness h;
  const std::string brewPrefix = h.w.model->snapshot()->brewPrefixes.front();
  const auto nodePrefix = DiscoverView::nodePrefix(&*h.w.model->snapshot());
  ASSERT_TRUE(nodePrefix);
  std::vector<std::string> routes;
  for (const auto& entry : DiscoverCatalog::entries()) {
    for (const auto& recipe : entry.recipes) {
      SCOPED_TRACE(recipe.id());
      // Starts as a failure, so a recipe that is neither brew nor npm can never pass through as a
      // plan.
      std::expected<OperationPlan, CheckFailure> plan = std::unexpected(CheckFailure{"no route"});
      if (const auto* brew = recipe.asBrew()) {
        plan = h.w.model->services().brew.planInstall(brewPrefix, brew->token, brew->cask);
      } else if (const auto* npm = recipe.asNpm()) {
        // npmPlanner returns a callable, which is invoked here with a default stop token.
        plan = DiscoverView::npmPlanner(h.w.model->services(), npm->package, *nodePrefix)({});
      } else {
        continue;
      }
      ASSERT_TRUE(plan.has_value()) << plan.error().message;
      if (plan->fingerprint.count("installed") && plan->fingerprint.at("installed") != "absent") {
        continue;  // already there on the sample Mac
      }
      const auto record = h.w.model->services().coordinator->execute(*plan);
      EXPECT_EQ(record.status, OperationRecord::Status::succeeded) << record.message;
      routes.push_back(recipe.id());
    }
  }
  EXPECT_GE(routes.size(), 10u);
  // What the scan sees afterwards: composer's executable is on the sample PATH.
  ASSERT_TRUE(await(h.w.model->refreshInventory()));
  EXPECT_TRUE(DiscoverCatalog::status(*DiscoverCatalog::entry("composer"), &*h.w.model->snapshot())
                  .has_value());
}

// ruff is on the sample Mac as a uv tool: Discover says so, and the Homebrew route warns that
// it would make a second copy.
TEST(DiscoverView, AToolALanguageManagerInstalledCountsAsInstalled) {
  DiscoverHarness h;
  h.show("ruff");
  auto* status = findShown<QWidget>(h.detail(), "statusCard");
  ASSERT_TRUE(status);
  EXPECT_FALSE(shows(status, "Not found in the last scan"));
  EXPECT_TRUE(shows(status, "Already installed: 0.8.3 \u00B7 uv tool")) << shownTexts(status)[1];
  auto* brew = h.recipe("brew|ruff|false");
  ASSERT_TRUE(brew);
  auto* warning = findShown<QWidget>(brew, "secondCopyWarning");
  ASSERT_TRUE(warning);
  EXPECT_TRUE(shows(warning,
                    "Already installed by uv tool. Installing it again through another "
                    "manager would create a second copy. Benchloft leaves the existing "
                    "one in charge."));
  EXPECT_FALSE(findShown<QPushButton>(brew, "reviewBrew")->isEnabled());
  // A tool Homebrew itself holds carries no such warning on its Homebrew route.
  h.show("git");
  EXPECT_FALSE(findShown<QWidget>(h.recipe("brew|git|false"), "secondCopyWarning"));

  // Without the uv tool in the snapshot, ruff is not found and the route is open.
  h.editSnapshot([](InventorySnapshot& s) {
    std::erase_if(s.packages, [](const ManagedPackage& p) { return p.name == "ruff"; });
  });
  h.show("ruff");
  EXPECT_TRUE(shows(findShown<QWidget>(h.detail(), "statusCard"), "Not found in the last scan"));
  EXPECT_TRUE(findShown<QPushButton>(h.recipe("brew|ruff|false"), "reviewBrew")->isEnabled());
}

// setCurrent changes the wording outside the harness, so the prior wording is saved and put back
// after the inner block has destroyed the harness.
TEST(DiscoverView, TextsNameTheMachineAsItIs) {
  const MachineWording before = MachineWording::current();
  {
    DiscoverHarness h;
    // The model sets the sample Mac's wording when it starts; this machine is another one.
    MachineWording::setCurrent(MachineWording{"computer", "Computer", "Debian GNU/Linux"});
    // php is shown first so git's detail is shown again after the wording changed.
    h.show("php");
    h.show("git");
    EXPECT_TRUE(shows(h.detail(), "Status on this computer"));
    h.editSnapshot([](InventorySnapshot& s) { s.brewPrefixes.clear(); });
    h.show("git");
    EXPECT_TRUE(shows(h.detail(), "Requires Homebrew, which was not found on this computer."));
    for (const auto& text : shownTexts(h.detail()))
      EXPECT_EQ(text.find("this Mac"), std::string::npos);
  }
  MachineWording::setCurrent(before);
}

// The package field starts empty and the review is off. A real venv made without pip is chosen
// through the queued folder answer. Blank input enables the button, but the planner refuses it, so
// a banner appears and no review opens. The inputs survive showing another entry.
TEST(DiscoverView, PythonPackageIntoAChosenEnvironment) {
  DiscoverHarness h;
  h.show("python-packages");
  QWidget* card = h.recipe("python-package");
  ASSERT_TRUE(card);
  auto* folder = findShown<QLineEdit>(card, "environmentPath");
  auto* package = findShown<QLineEdit>(card, "packageName");
  auto* review = findShown<QPushButton>(card, "reviewPython");
  ASSERT_TRUE(folder && package && review);
  EXPECT_EQ(package->placeholderText(), "Package, e.g. requests or requests==2.32.3");
  // Every focusable widget on the screen must have a name.
  EXPECT_EQ(unnamedFocusable(h.view()), std::vector<std::string>{});
  EXPECT_FALSE(review->isEnabled());

  // A real virtual environment, made by this machine's Python.
  const fs::path venv = h.w.harness.sandbox.temp.path() / "venv";
  const auto made =
      ProcessRunner(ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()))
          .run(Command{
              "/usr/bin/python3", {"-m", "venv", "--without-pip", venv.string()}, {}, {}, 120});
  // Without a working python3 venv, the rest cannot run and is reported through the
  // missing-program macro.
  if (!made.succeeded())
    BENCHLOFT_MISSING_PROGRAM() << "python3 -m venv failed: " << made.stderrText;
  // Choose… fills the folder field.
  h.w.prompts.answers.push_back(std::optional<std::string>(venv.string()));
  QTest::mouseClick(findShown<QPushButton>(card, "chooseEnvironment"), Qt::LeftButton);
  EXPECT_EQ(folder->text().toStdString(), venv.string());
  ASSERT_EQ(h.w.prompts.asked.size(), 1u);
  EXPECT_EQ(h.w.prompts.asked[0].kind, "folder");
  // Blanks count as typed: the button enables and the planner refuses the empty name.
  QTest::keyClicks(package, "  ");
  EXPECT_TRUE(review->isEnabled());
  QTest::mouseClick(review, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return h.w.model->banner().has_value(); }, kSlow));
  EXPECT_FALSE(h.w.model->activeReview());

  // The inputs belong to the screen: they survive showing another entry.
  h.show("git");
  h.show("python-packages");
  card = h.recipe("python-package");
  package = findShown<QLineEdit>(card, "packageName");
  EXPECT_EQ(findShown<QLineEdit>(card, "environmentPath")->text().toStdString(), venv.string());
  EXPECT_EQ(package->text(), "  ");

  struct Case {
    std::string typed;
    std::optional<std::string> candidate;
  };
  // Whitespace around the input is trimmed. "==" pins the expected version, and only the part
  // after the first "==" up to the next one counts: "requests==2.32.3==1" still expects 2.32.3. A
  // bare name expects no version.
  for (const Case& c : {Case{" requests==2.32.3\t", "2.32.3"}, Case{"requests", std::nullopt},
                        Case{"requests==2.32.3==1", "2.32.3"}}) {
    SCOPED_TRACE(c.typed);
    // The environment has no pip, so the sample Mac's uv installs into it.
    auto plan = DiscoverView::pythonPlanner(
        h.w.model->services(), c.typed, venv.string(),
        (h.sandbox() / "home/.local/bin/uv").string())(std::stop_token{});
    ASSERT_TRUE(plan) << plan.error().message;
    EXPECT_EQ(plan->subject.name, "requests");
    EXPECT_EQ(plan->subject.expectedVersion, c.candidate);
  }
}

// The guided recipe's check reports where it looked. The message belongs to the entry shown:
// switching away clears it, and coming back does not restore it. Once an executable script sits on
// the sample PATH, the check reports it as found.
TEST(DiscoverView, CheckAgainSaysFoundOrWhereItLooked) {
  DiscoverHarness h;
  h.show("antigravity");
  QTest::mouseClick(findShown<QPushButton>(h.recipe("guided|Download from Google"), "checkAgain"),
                    Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return h.view()->checkMessage().has_value(); }, kSlow));
  settle();
  EXPECT_EQ(*h.view()->checkMessage(),
            "Not found yet. Benchloft looked for `agy` or `antigravity` on PATH and in known "
            "manager folders. If you just installed it, open a new terminal so its PATH change "
            "applies, then check again.");
  EXPECT_TRUE(findShown<QWidget>(h.detail(), "checkMessage"));
  // Another entry drops the message; coming back does not bring it back.
  h.show("node");
  EXPECT_FALSE(h.view()->checkMessage());
  h.show("antigravity");
  EXPECT_FALSE(findShown<QWidget>(h.detail(), "checkMessage"));

  // Installed by hand on PATH, then found.
  const fs::path agy = h.sandbox() / "opt/homebrew/bin/agy";
  std::ofstream(agy) << "#!/bin/sh\necho \"agy 1.11.2\"\n";
  // owner_all gives the owner execute permission, so the script can run as agy.
  fs::permissions(agy, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  QTest::mouseClick(findShown<QPushButton>(h.recipe("guided|Download from Google"), "checkAgain"),
                    Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return h.view()->checkMessage().has_value(); }, kSlow));
  EXPECT_TRUE(h.view()->checkMessage()->starts_with("Found: Antigravity is now available ("))
      << *h.view()->checkMessage();
  // One executable is named without " or ".
  EXPECT_EQ(DiscoverView::checkMessageFor(*DiscoverCatalog::entry("gh"), std::nullopt),
            "Not found yet. Benchloft looked for `gh` on PATH and in known manager folders. If "
            "you just installed it, open a new terminal so its PATH change applies, then check "
            "again.");
}

}  // namespace
}  // namespace benchloft::testing
