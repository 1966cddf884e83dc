/*
 * Drives the doctor screen through a window harness. A run started from its button fills the
 * findings list from the model's report, and a second run, or a previous report set by hand, adds
 * a comparison block. Clicking a finding shows a detail pane whose buttons copy a diagnosis or
 * move the model to the Installed or Projects section. The helpers build findings with fixed text,
 * so copied lines and counts can be predicted. Most tests set the model's reports while another
 * section is shown and then switch to the doctor section, so the screen is built from that state;
 * later report changes must then reach the screen that is still shown.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QPushButton>

#include "Core/DisplayDates.h"
#include "Core/Text.h"
#include "support/app/DiagnosticsScreensSupport.h"
#include "UI/Workbench/DoctorView.h"

namespace benchloft::testing {
namespace {

using namespace std::chrono_literals;

// Category, summary, effect and suggestion are fixed, and the evidence defaults to two facts, so a
// copied diagnosis has a known shape: the title, the summary, one "- " line per fact, then the
// effect line.
DoctorFinding finding(std::string id, DoctorFinding::Severity severity, std::string title,
                      std::vector<std::string> evidence = {"one fact", "another fact"}) {
  DoctorFinding f;
  f.id = std::move(id);
  f.severity = severity;
  f.category = DoctorFinding::Category::pathHygiene;
  f.title = std::move(title);
  f.summary = "What was seen.";
  f.evidence = std::move(evidence);
  f.effectOfChange = "Nothing else moves.";
  f.suggestion = "Remove the entry.";
  return f;
}

// The context label given here is the one the subtitle checks expect between the finding count and
// the time.
DoctorReport report(TimePoint at, std::vector<DoctorFinding> findings) {
  return DoctorReport{at, "Sandbox (simulated data)", std::move(findings)};
}

// Makes `count` warnings with ids "prefix|1" up to "prefix|count" and matching titles;
// numbered("gone", 2), for example, yields gone|1 "gone finding 1" and gone|2 "gone finding 2".
// Different prefixes never share an id or a title.
std::vector<DoctorFinding> numbered(const std::string& prefix, int count) {
  std::vector<DoctorFinding> out;
  for (int i = 1; i <= count; ++i) {
    out.push_back(finding(prefix + "|" + std::to_string(i), DoctorFinding::Severity::warning,
                          prefix + " finding " + std::to_string(i)));
  }
  return out;
}

// Starts with no report at all, so the screen shows the no-report hint and the button offers the
// first run.
TEST(DoctorScreen, WithoutAReportARunFillsTheListAndTheButtonWaitsForIt) {
  WindowHarness w;
  ASSERT_TRUE(w.scanned());
  w.model->setSection(AppSection::doctor);
  QWidget* screen = w.screen();
  auto* page = qobject_cast<DoctorView*>(screen);
  ASSERT_TRUE(page);
  EXPECT_EQ(said(page->titleLabel()), "Environment Doctor");
  EXPECT_EQ(said(page->subtitleLabel()), "Explains what resolves, why, and what a change would do");
  ASSERT_TRUE(only(screen, "doctorNoReport"));
  auto* run = w.find<QPushButton>("doctorRun");
  EXPECT_EQ(said(run), "Run check");
  EXPECT_FALSE(only(w.screen(), "doctorBusy"));

  run->click();
  EXPECT_TRUE(page->isRunning());
  EXPECT_FALSE(run->isEnabled());
  EXPECT_TRUE(only(w.screen(), "doctorBusy"));
  // This click lands while the first run is still going; doctorPrevious staying empty below shows
  // it started nothing.
  run->click();  // disabled: no second run
  // The run is awaited with the longer kSlow limit; isRunning turning false is the signal that the
  // report has been stored.
  ASSERT_TRUE(waitUntil([&] { return !page->isRunning(); }, kSlow));
  ASSERT_TRUE(w.model->doctorReport());
  EXPECT_FALSE(w.model->doctorPrevious());
  EXPECT_TRUE(run->isEnabled());
  EXPECT_EQ(said(run), "Check again");
  const auto& findings = w.model->doctorReport()->findings;
  // The subtitle reads count · context · age, and the age reads "now" because the harness clock
  // has not moved since the run.
  EXPECT_EQ(said(page->subtitleLabel()), std::to_string(findings.size()) + " finding(s) · " +
                                             w.model->doctorReport()->contextLabel +
                                             " · checked now");
  EXPECT_FALSE(only(screen, "doctorComparison"));
  auto* list = w.find<QAbstractItemView>("doctorFindings");
  // In Fatal mode the tester aborts on any inconsistency in the list's model for as long as it
  // lives, which includes the reset caused by the second run below.
  QAbstractItemModelTester tester(list->model(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_EQ(list->model()->rowCount(), static_cast<int>(findings.size()));
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const QModelIndex index = list->model()->index(static_cast<int>(i), 0);
    // Rows follow report order: each carries the finding's id, its severity label as accessible
    // description and its category text as caption.
    EXPECT_EQ(index.data(diagnostics::IdRole).toString().toStdString(), findings[i].id);
    EXPECT_EQ(index.data(Qt::AccessibleDescriptionRole).toString().toStdString(),
              label(findings[i].severity));
    EXPECT_EQ(index.data(diagnostics::CaptionRole).toString().toStdString(),
              toString(findings[i].category));
  }
  ASSERT_TRUE(only(screen, "doctorNoSelection"));

  // The second run compares with the first.
  run->click();
  // The sandbox has not changed between the runs, so the second report has the same findings: none
  // resolved, all still present, none new.
  ASSERT_TRUE(waitUntil([&] { return !page->isRunning(); }, kSlow));
  ASSERT_TRUE(w.model->doctorPrevious());
  EXPECT_TRUE(only(screen, "doctorComparison"));
  EXPECT_EQ(said(only(screen, "comparisonResolved")), "0 resolved");
  EXPECT_EQ(said(only(screen, "comparisonCounts")),
            std::to_string(findings.size()) + " still present · 0 new");
}

// The resolved list names at most four titles while the count covers all of them; each case is
// shown on a freshly built doctor screen.
TEST(DoctorScreen, TheComparisonCountsEveryResolvedFindingAndNamesTheFirstFour) {
  struct Case {
    const char* name;
    std::vector<DoctorFinding> previous;
    std::vector<DoctorFinding> current;
    std::string resolved;
    std::vector<std::string> lines;
    std::string counts;
  };
  auto kept = numbered("kept", 3);
  auto gone = numbered("gone", 6);
  auto added = numbered("new", 2);
  // before holds 3 kept and 6 gone findings, after holds 2 new and 3 kept, so the comparison reads
  // 6 resolved, 3 still present and 2 new, and only gone findings 1 to 4 get a check-mark line.
  std::vector<DoctorFinding> before = kept;
  before.insert(before.end(), gone.begin(), gone.end());
  std::vector<DoctorFinding> after = added;
  after.insert(after.end(), kept.begin(), kept.end());
  const std::vector<Case> cases = {
      {"two equal runs", kept, kept, "0 resolved", {}, "3 still present · 0 new"},
      {"six resolved, two new",
       before,
       after,
       "6 resolved",
       {"✓ gone finding 1", "✓ gone finding 2", "✓ gone finding 3", "✓ gone finding 4"},
       "3 still present · 2 new"},
      {"one resolved",
       numbered("gone", 1),
       {},
       "1 resolved",
       {"✓ gone finding 1"},
       "0 still present · 0 new"},
  };
  WindowHarness w;
  // Twenty-six hours back, so the since line shows the earlier check through shortDate.
  const TimePoint earlier = w.harness.clock->now() - 26h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Switching away before setting both reports and then back builds the doctor screen anew for
    // each case.
    w.model->setSection(AppSection::overview);
    w.model->setDoctorPrevious(report(earlier, c.previous));
    w.model->setDoctorReport(report(w.harness.clock->now(), c.current));
    w.model->setSection(AppSection::doctor);
    QWidget* screen = w.screen();
    EXPECT_EQ(said(only(screen, "comparisonSince")), "Since the check at " + shortDate(earlier));
    EXPECT_EQ(said(only(screen, "comparisonResolved")), c.resolved);
    EXPECT_EQ(said(shown(screen, "comparisonResolvedLine")), c.lines);
    EXPECT_EQ(said(only(screen, "comparisonCounts")), c.counts);
  }
  // The block follows the model while the page is shown.
  w.model->setDoctorPrevious(std::nullopt);
  // The block disappears without a section change, so the shown page listens to the model's
  // previous report.
  EXPECT_FALSE(only(w.screen(), "doctorComparison"));
}

// A report five minutes old with no findings: the subtitle gives a relative age, the list gives
// way to the doctorNothing text, and because a report exists the button already reads "Check
// again".
TEST(DoctorScreen, AnEmptyReportSaysSoAndSelectsNothing) {
  WindowHarness w;
  w.model->setDoctorReport(report(w.harness.clock->now() - 5min, {}));
  w.model->setSection(AppSection::doctor);
  QWidget* screen = w.screen();
  EXPECT_EQ(said(qobject_cast<Page*>(screen)->subtitleLabel()),
            "0 finding(s) · Sandbox (simulated data) · checked 5 minutes ago");
  EXPECT_EQ(said(only(screen, "doctorNothing")), "Nothing to report for this context.");
  EXPECT_FALSE(only(screen, "doctorFindings"));
  EXPECT_TRUE(only(screen, "doctorNoSelection"));
  EXPECT_EQ(said(w.find<QPushButton>("doctorRun")), "Check again");
}

TEST(DoctorScreen, AFindingInFullWithItsAffectedItemsAndItsDiagnosis) {
  WindowHarness w;
  ASSERT_TRUE(w.scanned());
  // The first scanned installation does resolve; "gone|/nowhere" matches nothing in the snapshot,
  // so it is never listed by name.
  const Installation known = w.model->snapshot()->installations.front();
  const std::string project = w.harness.sandbox.root.string() + "/home/Projects/storefront";

  auto both = finding("both|1", DoctorFinding::Severity::problem, "Both kinds affected");
  both.installationIDs = {"gone|/nowhere", known.id};
  both.projectPath = project;
  auto projectOnly = finding("project|1", DoctorFinding::Severity::warning, "Only the project");
  projectOnly.installationIDs = {"gone|/nowhere"};
  projectOnly.projectPath = project;
  // With no evidence this finding gets zero bullets, and its copied diagnosis is only three lines.
  auto nothing = finding("none|1", DoctorFinding::Severity::info, "Nothing affected", {});
  nothing.installationIDs = {"gone|/nowhere"};
  w.model->setDoctorReport(report(w.harness.clock->now(), {both, projectOnly, nothing}));
  w.model->setSection(AppSection::doctor);
  auto* page = qobject_cast<DoctorView*>(w.screen());
  auto* list = w.find<QAbstractItemView>("doctorFindings");

  struct Case {
    const DoctorFinding& finding;
    std::vector<std::string> installations;
    bool projectRow;
    int bullets;
  };
  // Per finding: the names expected in the affected card (tool name and version), whether a
  // project row shows, and how many evidence bullets appear.
  const std::vector<Case> cases = {
      {both, {known.toolName + " " + known.version.value_or("")}, true, 2},
      {projectOnly, {}, true, 2},
      {nothing, {}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.finding.title);
    ASSERT_TRUE(clickRow(list, c.finding.id));
    EXPECT_EQ(page->selected(), c.finding.id);
    QWidget* detail = w.find("doctorDetail");
    EXPECT_EQ(said(only(detail, "findingTitle")), c.finding.title);
    EXPECT_EQ(said(only(detail, "findingSummary")), c.finding.summary);
    auto* severity = only<QLabel>(detail, "severityIcon");
    ASSERT_TRUE(severity);
    EXPECT_EQ(severity->accessibleName().toStdString(), label(c.finding.severity));
    auto* evidence = only<Card>(detail, "evidenceCard");
    ASSERT_TRUE(evidence);
    ASSERT_EQ(evidence->findChildren<Bullets*>().size(), 1);
    EXPECT_EQ(evidence->findChildren<Bullets*>().front()->count(), c.bullets);
    EXPECT_TRUE(only(detail, "effectCard"));
    EXPECT_TRUE(only(detail, "suggestionCard"));
    EXPECT_EQ(said(shown(detail, "affectedName")), c.installations);
    EXPECT_EQ(shown(detail, "openInstallation").size(), c.installations.size());
    // The affected card exists only when at least one installation resolved or a project path is
    // set; "nothing" has neither.
    EXPECT_EQ(only(detail, "affectedCard") != nullptr, !c.installations.empty() || c.projectRow);
    EXPECT_EQ(shown(detail, "openProject").size(), c.projectRow ? 1u : 0u);
    if (c.projectRow) {
      EXPECT_EQ(said(only(detail, "affectedProject")), project);
    }

    only<QPushButton>(detail, "copyDiagnosis")->click();
    const auto lines = splitAt(clipboardText(), '\n');
    // Title, summary and effect make three lines, plus one per fact: five for "both", three for
    // "nothing".
    ASSERT_EQ(lines.size(), 3 + c.finding.evidence.size());
    EXPECT_EQ(lines.front(), c.finding.title);
    EXPECT_EQ(lines.back(), "Effect: " + c.finding.effectOfChange);
    for (std::size_t i = 0; i < c.finding.evidence.size(); ++i) {
      EXPECT_EQ(lines[2 + i], "- " + c.finding.evidence[i]);
    }
    EXPECT_EQ(w.model->banner(), "Copied");
  }
  EXPECT_EQ(DoctorView::diagnosisText(both),
            "Both kinds affected\nWhat was seen.\n- one fact\n- another fact\nEffect: Nothing "
            "else moves.");

  // A later run without the selected finding falls back to the hint and highlights nothing.
  w.model->setDoctorReport(report(w.harness.clock->now(), {both, projectOnly}));
  // The report now lacks "nothing", which was the last finding clicked, so the detail falls back
  // to the hint.
  EXPECT_TRUE(only(w.screen(), "doctorNoSelection"));
  EXPECT_TRUE(highlighted(list).empty());
  // A finding that keeps its id stays selected and shows its new text.
  ASSERT_TRUE(clickRow(list, both.id));
  // Same id, new title: the selection is kept by id and the detail is redrawn from the new report.
  auto renamed = both;
  renamed.title = "Both kinds, renamed";
  w.model->setDoctorReport(report(w.harness.clock->now(), {renamed, projectOnly}));
  EXPECT_EQ(said(only(w.find("doctorDetail"), "findingTitle")), "Both kinds, renamed");
  EXPECT_EQ(highlighted(list), std::vector<std::string>{both.id});

  // Open installation goes to the Installed screen with that installation.
  only<QPushButton>(w.find("doctorDetail"), "openInstallation")->click();
  EXPECT_EQ(w.model->selectedInstallationID(), known.id);
  EXPECT_EQ(w.model->section(), AppSection::installed);
  // Open project inspects the folder again and shows it on the Projects screen.
  w.model->setSection(AppSection::doctor);
  ASSERT_TRUE(clickRow(only<QAbstractItemView>(w.screen(), "doctorFindings"), projectOnly.id));
  only<QPushButton>(w.screen(), "openProject")->click();
  // The folder is read on the model's workers; the screen follows once the report is in.
  ASSERT_TRUE(waitUntil([&] { return w.model->section() == AppSection::projects; }, kSlow));
  ASSERT_FALSE(w.model->projects().empty());
  EXPECT_EQ(w.model->projects().front().path, w.model->selectedProject().value_or(""));
  EXPECT_TRUE(w.model->selectedProject()->ends_with("/home/Projects/storefront"));
}

}  // namespace
}  // namespace benchloft::testing
