/*
 * Drives the projects screen through a real window: inspecting a folder through the folder picker,
 * the requirement cards and the switch review they open, list order, selection and removal, and
 * the virtual-environment card. ProjectsWindow waits for the harness's scan, opens the projects
 * section, makes folders under the sandbox home, and answers the folder requests the harness
 * queues as callbacks. Inspections run in the background, so tests wait for their results with
 * waitUntil or await before reading the list.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QMenu>
#include <QPushButton>

#include "Core/Text.h"
#include "support/app/DiagnosticsScreensSupport.h"
#include "UI/Workbench/ProjectsView.h"

namespace benchloft::testing {
namespace {

namespace fs = std::filesystem;

struct ProjectsWindow {
  WindowHarness w;
  // Projects/storefront already exists under this home in the sandbox, and folder() creates new
  // projects beside it.
  fs::path home = w.harness.sandbox.root / "home";

  ProjectsWindow() {
    // A scan that has not finished is reported as a failure, but construction goes on.
    EXPECT_TRUE(w.scanned());
    w.model->setSection(AppSection::projects);
  }
  ProjectsView* page() { return qobject_cast<ProjectsView*>(w.screen()); }
  QAbstractItemView* list() { return only<QAbstractItemView>(w.screen(), "projectsList"); }
  // A folder under the sample home with the given files.
  std::string folder(const std::string& name,
                     std::vector<std::pair<std::string, std::string>> files) {
    fs::create_directories(home / name);
    for (const auto& [file, text] : files) w.harness.sandbox.temp.write(home / name / file, text);
    // Canonical paths are returned because the list and selection are compared against them.
    return fs::canonical(home / name).string();
  }
  // Answers the folder picker the Inspect button opened.
  void choose(const std::string& path) {
    // An ASSERT in a void helper only returns from the helper, so the calling test goes on after a
    // failure here.
    ASSERT_FALSE(w.harness.folderRequests.empty());
    // The callback is copied and popped before it is called, so a request it queues in turn is not
    // the one removed.
    auto answer = w.harness.folderRequests.back();
    w.harness.folderRequests.pop_back();
    answer(path);
  }
};

TEST(ProjectsScreen, InspectingStorefrontOpensARealSwitchReview) {
  ProjectsWindow p;
  EXPECT_TRUE(only(p.w.screen(), "projectsEmpty"));
  auto* inspect = only<QPushButton>(p.w.screen(), "inspectFolder");
  ASSERT_TRUE(inspect);
  EXPECT_EQ(inspect->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  // Ctrl+O asks for a folder as the button does; cancelling changes nothing.
  p.w.window->activateWindow();
  // Key shortcuts only fire in an active window, so the test waits for activation before pressing
  // Ctrl+O.
  ASSERT_TRUE(QTest::qWaitForWindowActive(p.w.window.get()));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::ControlModifier);
  // A shortcut presses the button as a click would, after a short animation.
  ASSERT_TRUE(waitUntil([&] { return !p.w.harness.folderRequests.empty(); }));
  ASSERT_EQ(p.w.harness.folderRequests.size(), 1u);
  // An empty path answers the picker as a cancel, so no project is added.
  p.choose("");
  EXPECT_TRUE(p.w.model->projects().empty());
  inspect->click();
  const std::string storefront = fs::canonical(p.home / "Projects/storefront").string();
  p.choose(storefront);
  // The inspection runs in the background, so the test waits up to kSlow for the report.
  ASSERT_TRUE(waitUntil([&] { return !p.w.model->projects().empty(); }, kSlow));

  ASSERT_EQ(p.w.model->projects().size(), 1u);
  EXPECT_EQ(p.w.model->selectedProject(), storefront);
  QAbstractItemModelTester tester(p.page()->projectsModel(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(highlighted(p.list()), std::vector<std::string>{storefront});
  const ProjectReport& report = p.w.model->projects().front();
  // Each row reads the folder name and the report's headline, separated by "|".
  EXPECT_EQ(listRows(p.list()), std::vector<std::string>{"storefront|" + report.headline()});
  QWidget* detail = p.w.screen();
  EXPECT_EQ(said(only(detail, "projectName")), "storefront");
  EXPECT_EQ(said(only(detail, "projectHeadline")), report.headline());
  EXPECT_EQ(said(only(detail, "projectFolder")), storefront);
  EXPECT_EQ(said(only(detail, "projectFiles")), join(report.filesRead, ", "));
  const auto cards = shown<Card>(detail, "requirementCard");
  ASSERT_EQ(cards.size(), report.statuses.size());

  // Each card: the catalog name and spec, the kind and state badges, the declaring file.
  const RequirementStatus* switchable = nullptr;
  std::size_t index = 0;
  for (std::size_t i = 0; i < report.statuses.size(); ++i) {
    const RequirementStatus& status = report.statuses[i];
    SCOPED_TRACE(status.id());
    EXPECT_EQ(said(only(cards[i], "requirementTitle")),
              ProjectsView::toolName(status.requirement.toolID) + " " + status.requirement.spec);
    EXPECT_EQ(said(only(cards[i], "kindBadge")), toString(status.requirement.kind));
    EXPECT_EQ(said(only(cards[i], "requirementFile")), status.requirement.file);
    const std::map<RequirementStatus::State, std::string> stateText = {
        {RequirementStatus::State::satisfied, "Satisfied"},
        {RequirementStatus::State::mismatch, "Mismatch"},
        {RequirementStatus::State::missing, "Missing"},
        {RequirementStatus::State::unknown, "Not verifiable"}};
    EXPECT_EQ(said(only(cards[i], "requirementState")), stateText.at(status.state));
    EXPECT_EQ(said(only(cards[i], "requirementExplanation")), status.explanation);
    // The open button appears exactly when a resolved installation id is known.
    EXPECT_EQ(only(cards[i], "openResolved") != nullptr, status.resolvedInstallationID.has_value());
    // Matching installations are listed only when the requirement is not already satisfied.
    const bool satisfying =
        !status.matchingInstalled.empty() && status.state != RequirementStatus::State::satisfied;
    EXPECT_EQ(shown(cards[i], "satisfyingInstallation").size(),
              satisfying ? status.matchingInstalled.size() : 0u);
    EXPECT_EQ(shown(cards[i], "switchSummary").size(), status.switchOptions.size());
    std::size_t available = 0;
    for (const auto& option : status.switchOptions) available += option.available ? 1 : 0;
    // There is one review button per available switch option, and none for unavailable ones.
    EXPECT_EQ(shown(cards[i], "reviewSwitch").size(), available);
    if (available > 0 && !switchable) {
      switchable = &status;
      index = i;
    }
  }
  EXPECT_EQ(said(only(cards[0], "requirementTitle")), "Node.js 20");
  EXPECT_EQ(said(only(cards[0], "requirementState")), "Satisfied");
  ASSERT_TRUE(switchable) << "no switch is offered for storefront";
  EXPECT_NE(switchable->state, RequirementStatus::State::satisfied);

  // The first available option is looked up the same way below, and the plan's title must name its
  // version.
  shown<QPushButton>(cards[index], "reviewSwitch").front()->click();
  ASSERT_TRUE(waitUntil([&] { return p.w.model->activeReview() != nullptr; }, kSlow))
      << p.w.model->banner().value_or("");
  const OperationPlan& plan = p.w.model->activeReview()->plan();
  const SwitchOption* option = nullptr;
  for (const auto& o : switchable->switchOptions) {
    if (o.available) {
      option = &o;
      break;
    }
  }
  EXPECT_NE(plan.title.find(option->version), std::string::npos) << plan.title;
  EXPECT_TRUE(p.w.window->reviewSheet() && p.w.window->reviewSheet()->isVisible());
  // Nothing changed yet: the review is only open.
  EXPECT_EQ(p.w.model->projects().front(), report);
}

TEST(ProjectsScreen, TheListKeepsItsOrderSelectionAndRemovals) {
  ProjectsWindow p;
  const std::string bare = p.folder("bare", {{"README.md", "# nothing declared\n"}});
  const std::string python = p.folder("tool", {{"requirements.txt", "requests\n"}});
  const std::string storefront = fs::canonical(p.home / "Projects/storefront").string();
  // Inspected in this order, the newest goes first, so storefront leads the list and bare is
  // third.
  for (const auto& path : {bare, python, storefront}) {
    ASSERT_TRUE(await(p.w.model->inspectProject(path, false)));
  }
  p.w.model->setSelectedProject(std::nullopt);
  ASSERT_EQ(p.w.model->projects().size(), 3u);

  // Nothing selected: the first project is shown, no row is highlighted.
  EXPECT_TRUE(highlighted(p.list()).empty());
  // With nothing selected, the detail shows the first row's project, storefront.
  EXPECT_EQ(said(only(p.w.screen(), "projectName")), "storefront");

  // Re-inspect the third: it moves to the top and stays selected.
  ASSERT_TRUE(clickRow(p.list(), bare));
  EXPECT_EQ(p.w.model->selectedProject(), bare);
  EXPECT_EQ(said(only(p.w.screen(), "projectName")), "bare");
  EXPECT_EQ(said(only(p.w.screen(), "projectFiles")),
            "None of the known declaration files exist here");
  EXPECT_TRUE(shown(p.w.screen(), "requirementCard").empty());
  // Row 2 is bare, and a folder without declarations gets the question-mark symbol and this
  // caption.
  EXPECT_EQ(p.page()->projectsModel()->rows()[2].symbolName, "questionmark.circle");
  EXPECT_EQ(p.page()->projectsModel()->rows()[2].caption, "No runtime declarations found");
  only<QPushButton>(p.w.screen(), "reinspect")->click();
  // Reinspecting moves the project to the top, and the selection follows it.
  ASSERT_TRUE(waitUntil([&] { return p.w.model->projects().front().path == bare; }, kSlow));
  EXPECT_EQ(p.w.model->selectedProject(), bare);
  EXPECT_EQ(highlighted(p.list()), std::vector<std::string>{bare});
  EXPECT_EQ(listRows(p.list()).front(), "bare|No runtime declarations found");

  // A Python project without an environment: only the problem line.
  ASSERT_TRUE(clickRow(p.list(), python));
  const ProjectReport* tool = p.page()->shownProject();
  ASSERT_TRUE(tool && tool->environmentProblem);
  auto* environment = only<Card>(p.w.screen(), "environmentCard");
  ASSERT_TRUE(environment);
  // When the environment has a problem, the card shows no fields, only the problem line.
  EXPECT_TRUE(environment->findChildren<Field*>().empty());
  EXPECT_EQ(said(only(environment, "environmentState")), *tool->environmentProblem);

  // Remove the selected project from its context menu: the selection goes, the first remains.
  QModelIndex pythonRow;
  // The row is found by IdRole because the order has changed since the projects were inspected.
  for (int r = 0; r < p.list()->model()->rowCount(); ++r) {
    const QModelIndex i = p.list()->model()->index(r, 0);
    if (i.data(diagnostics::IdRole).toString().toStdString() == python) pythonRow = i;
  }
  // Emitting the signal at the row's centre opens the same menu a right-click would.
  emit p.list()->customContextMenuRequested(p.list()->visualRect(pythonRow).center());
  auto* menu = p.w.screen()->findChild<QMenu*>("projectMenu");
  ASSERT_TRUE(menu);
  auto* remove = menu->findChild<QAction*>("removeProject");
  ASSERT_TRUE(remove);
  EXPECT_EQ(remove->text(), "Remove from list");
  remove->trigger();
  menu->close();
  EXPECT_FALSE(p.w.model->selectedProject());
  EXPECT_EQ(p.w.model->projects().size(), 2u);
  EXPECT_TRUE(highlighted(p.list()).empty());
  EXPECT_EQ(said(only(p.w.screen(), "projectName")), "bare");
  // Removing a project also drops it from the recent projects kept in settings.
  EXPECT_EQ(std::count(p.w.model->settings().recentProjects.begin(),
                       p.w.model->settings().recentProjects.end(), python),
            0);
  // Forgetting the remaining two brings back the empty invitation.
  for (const auto& path : {bare, storefront}) p.w.model->forgetProject(path);
  EXPECT_TRUE(only(p.w.screen(), "projectsEmpty"));
}

TEST(ProjectsScreen, AVirtualEnvironmentShowsWhereAndWhichPython) {
  ProjectsWindow p;
  // service declares 3.12 and records version_info in pyvenv.cfg; worker's pyvenv.cfg has only
  // home, so its version cannot be read.
  const std::string withVersion =
      p.folder("service", {{".python-version", "3.12\n"},
                           {".venv/pyvenv.cfg", "home = /usr/bin\nversion_info = 3.12.1\n"}});
  fs::create_directories(p.home / "service/.venv/bin");
  // The symlink gives each environment an interpreter that exists, so no problem is expected from
  // a missing one.
  fs::create_symlink("/usr/bin/python3", p.home / "service/.venv/bin/python");
  const std::string noVersion = p.folder("worker", {{".venv/pyvenv.cfg", "home = /usr/bin\n"}});
  fs::create_directories(p.home / "worker/.venv/bin");
  fs::create_symlink("/usr/bin/python3", p.home / "worker/.venv/bin/python");
  struct Case {
    std::string path;
    std::string version;
  };
  for (const Case& c : {Case{withVersion, "3.12.1"}, Case{noVersion, "Unknown"}}) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(await(p.w.model->inspectProject(c.path, true)));
    const ProjectReport* report = p.page()->shownProject();
    ASSERT_TRUE(report && report->environment);
    auto* card = only<Card>(p.w.screen(), "environmentCard");
    ASSERT_TRUE(card);
    const auto fields = card->findChildren<Field*>();
    // The two fields are the environment root and the Python version, which reads "Unknown" when
    // pyvenv.cfg has no version_info.
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(said(fields[0]), report->environment->root);
    EXPECT_EQ(said(fields[1]), c.version);
    EXPECT_EQ(said(only(card, "environmentState")),
              report->environmentProblem.value_or("Present and its interpreter exists."));
  }
}

}  // namespace
}  // namespace benchloft::testing
