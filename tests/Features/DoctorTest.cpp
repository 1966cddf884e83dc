/*
 * Unit and scenario tests for EnvironmentDoctor, the rule set that turns an InventorySnapshot into
 * DoctorFinding records. Small builders (doctorAt, inst, snapshotOf, finding, statusOf) make
 * hand-made installations and snapshots, and each group of tests drives one rule: runtime
 * conflicts, architecture, not-running probes, orphan shims, broken links, PATH hygiene,
 * app-versus-terminal differences and project findings. Other tests pin the JSON form of
 * DoctorReport, report comparison by id, sorting, and examine, which runs every rule. The
 * ScannedMac fixture builds a fake machine of shell scripts in a temporary folder and feeds it
 * through the real InventoryScanner before examining it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>

#include "Features/Doctor.h"
#include "Inventory/Scanner.h"
#include "Inventory/ToolCatalog.h"
#include "support/Fakes.h"

namespace benchloft {

// GoogleTest looks up PrintTo for values it prints in failure messages, so a failing comparison of
// findings shows each one as its encoded JSON rather than raw bytes.
void PrintTo(const DoctorFinding& finding, std::ostream* out) { *out << encodeJson(Json(finding)); }

namespace {

using testing::TempDir;
using Severity = DoctorFinding::Severity;
using Category = DoctorFinding::Category;
namespace fs = std::filesystem;

// Default home folder for most tests. Expected texts show paths under it with a leading "~", which
// shows that describe and the rules shorten the home prefix.
constexpr const char* kHome = "/Users/ana";

// Builds a doctor whose layout has only the home set. Tests that need a real home folder pass a
// temporary directory instead, so that paths on disk also print with "~".
EnvironmentDoctor doctorAt(std::string home = kHome) {
  MachineLayout layout;
  layout.home = std::move(home);
  EnvironmentDoctor doctor{layout};
  // Points the Rosetta check at a path that does not exist, so architecture findings do not depend
  // on the host. The architecture test later swaps in a real file to flip the result.
  doctor.rosettaRuntimePath = "/nonexistent/libRosettaRuntime";
  return doctor;
}

// An installation reached through `visible` (path, PATH position) pairs.
Installation inst(std::string toolID, std::string resolved, std::optional<std::string> version,
                  OwnerKind owner,
                  std::vector<std::pair<std::string, std::optional<int>>> visible = {},
                  std::vector<std::string> activeFor = {}) {
  // Tool name and executable name come from ToolCatalog when it knows the id. Otherwise both fall
  // back to the raw id, which is how an unknown id such as "elixir" would be shown.
  Installation i;
  i.toolID = toolID;
  const ToolDefinition* tool = ToolCatalog::tool(toolID);
  i.toolName = tool ? tool->name : toolID;
  i.executableName = tool && !tool->executables.empty() ? tool->executables.front() : toolID;
  // Installation ids are "tool|resolvedPath", for example "node|/usr/bin/node". Finding ids below
  // embed them, such as "arch|" + id and "norun|" + id.
  i.id = toolID + "|" + resolved;
  i.resolvedPath = std::move(resolved);
  i.version = std::move(version);
  i.owner = owner;
  // Each pair becomes a visible path whose PATH position is either a zero-based index or empty for
  // "off PATH". The third field is always false here.
  for (auto& [path, index] : visible) i.visiblePaths.push_back({path, index, false});
  i.activeFor = std::move(activeFor);
  return i;
}

// A snapshot that is treated as the app context on an arm64 machine. The label appears verbatim in
// conflict evidence, and the number of path entries is reported as "(N PATH entries)".
InventorySnapshot snapshotOf(std::vector<Installation> installations,
                             std::vector<std::string> path = {}) {
  InventorySnapshot snapshot;
  snapshot.context.label = "Active for this app";
  snapshot.context.pathEntries = std::move(path);
  // arm64 makes the architecture rule apply. Tests switch this to x86_64 to show that rule staying
  // silent.
  snapshot.machineArch = "arm64";
  snapshot.installations = std::move(installations);
  return snapshot;
}

// Minimal finding for the JSON, comparison and sort tests. The category is fixed to pathHygiene,
// and the summary is derived from the id so that each finding differs.
DoctorFinding finding(std::string id, Severity severity, std::string title) {
  DoctorFinding f;
  f.id = std::move(id);
  f.severity = severity;
  f.category = Category::pathHygiene;
  f.title = std::move(title);
  f.summary = "Summary of " + f.id + ".";
  return f;
}

std::vector<std::string> idsOf(const std::vector<DoctorFinding>& findings) {
  std::vector<std::string> ids;
  for (const auto& f : findings) ids.push_back(f.id);
  return ids;
}

// ---- Findings, reports and their stored form -----------------------------------------------

TEST(DoctorFindingValues, RawValuesLabelsAndRanks) {
  // Severities have two spellings: the lower-case raw value used in JSON and the capitalised
  // display label. Info displays as "Note".
  EXPECT_EQ(toString(Severity::problem), "problem");
  EXPECT_EQ(toString(Severity::warning), "warning");
  EXPECT_EQ(toString(Severity::info), "info");
  EXPECT_EQ(label(Severity::problem), "Problem");
  EXPECT_EQ(label(Severity::warning), "Warning");
  EXPECT_EQ(label(Severity::info), "Note");
  // A lower rank means more severe: problem, then warning, then info. Sorting puts problems first
  // on this basis.
  EXPECT_LT(rank(Severity::problem), rank(Severity::warning));
  EXPECT_LT(rank(Severity::warning), rank(Severity::info));

  // For categories the display text is also the raw value, so toString and categoryFromString must
  // round-trip every one of the eight categories.
  const std::pair<Category, const char*> categories[] = {
      {Category::runtimeConflict, "Runtime conflict"},
      {Category::brokenLink, "Broken link"},
      {Category::architecture, "Architecture"},
      {Category::pathHygiene, "PATH"},
      {Category::notRunning, "Does not run"},
      {Category::contextDifference, "App vs terminal"},
      {Category::project, "Project"},
      {Category::virtualEnvironment, "Virtual environment"},
  };
  for (const auto& [category, raw] : categories) {
    EXPECT_EQ(toString(category), raw);
    EXPECT_EQ(categoryFromString(raw), category);
  }
  // Parsing is exact. A lower-case category or a capitalised severity label is rejected rather
  // than matched loosely.
  EXPECT_EQ(categoryFromString("path"), std::nullopt);
  EXPECT_EQ(severityFromString("Problem"), std::nullopt);
}

TEST(DoctorReportJson, WritesEveryKeyAndReadsBackEqual) {
  DoctorFinding withProject = finding("project|/p|node|.nvmrc", Severity::problem, "p needs node");
  withProject.category = Category::project;
  withProject.evidence = {"one", "two"};
  // The same installation id twice is kept as written. The round trip below proves that the list
  // is not deduplicated on encode or decode.
  withProject.installationIDs = {"node|/a", "node|/a"};
  withProject.projectPath = "/Users/ana/p";
  DoctorFinding plain = finding("path|missing|/x", Severity::info, "1 PATH entry does not exist");
  // checkedAt is a fixed UTC instant with minutes and no seconds. The encoding below must come out
  // as an ISO 8601 text ending in "Z" with seconds ":00".
  const DoctorReport report{std::chrono::sys_days{std::chrono::December / 14 / 2026} +
                                std::chrono::hours(7) + std::chrono::minutes(48),
                            "Active for this app",
                            {withProject, plain}};

  const Json json = report;
  EXPECT_EQ(json["checkedAt"], "2026-12-14T07:48:00Z");
  // The category is stored by its display text "Project", while the severity is stored by its raw
  // value "problem".
  EXPECT_EQ(json["findings"][0]["category"], "Project");
  EXPECT_EQ(json["findings"][0]["severity"], "problem");
  EXPECT_EQ(json["findings"][0]["projectPath"], "/Users/ana/p");
  // Empty lists are still written; an absent project path is not.
  EXPECT_EQ(json["findings"][1]["evidence"], Json::array());
  EXPECT_EQ(json["findings"][1]["installationIDs"], Json::array());
  EXPECT_FALSE(json["findings"][1].contains("projectPath"));

  // Round trip through text: encode to a string, decode it, and compare it with the original
  // report field by field.
  EXPECT_EQ(decodeJson<DoctorReport>(std::string_view(encodeJson(json))), report);
  // A null project path reads as none; unknown keys are ignored.
  Json loose = json;
  loose["findings"][1]["projectPath"] = nullptr;
  loose["findings"][1]["extra"] = 1;
  EXPECT_EQ(decodeJson<DoctorReport>(loose), report);
}

TEST(DoctorReportJson, OneBadFindingFailsTheWholeDocument) {
  const DoctorReport report{{}, "ctx", {finding("a", Severity::warning, "A")}};
  const Json good = report;
  // Each case damages one key of an otherwise valid document. A failure message names the case
  // through `what`.
  struct Case {
    const char* what;
    std::function<void(Json&)> spoil;
  };
  const Case cases[] = {
      {"unknown severity", [](Json& j) { j["findings"][0]["severity"] = "error"; }},
      {"severity by label", [](Json& j) { j["findings"][0]["severity"] = "Warning"; }},
      {"category in another case", [](Json& j) { j["findings"][0]["category"] = "path"; }},
      {"missing summary", [](Json& j) { j["findings"][0].erase("summary"); }},
      {"missing evidence", [](Json& j) { j["findings"][0].erase("evidence"); }},
      {"evidence not strings", [](Json& j) { j["findings"][0]["evidence"] = Json::array({1}); }},
      {"project path not a text", [](Json& j) { j["findings"][0]["projectPath"] = 3; }},
      {"missing checkedAt", [](Json& j) { j.erase("checkedAt"); }},
      {"bad date", [](Json& j) { j["checkedAt"] = "yesterday"; }},
      {"missing context label", [](Json& j) { j.erase("contextLabel"); }},
      {"findings not a list", [](Json& j) { j["findings"] = Json::object(); }},
  };
  // The guard ensures that every rejection below is caused by the single spoiled key, not by a
  // document that never decoded.
  ASSERT_TRUE(decodeJson<DoctorReport>(good).has_value());
  for (const auto& c : cases) {
    Json spoiled = good;
    c.spoil(spoiled);
    // Decoding is all or nothing. A single bad finding, or a bad top-level key, yields no report
    // at all instead of a partial one.
    EXPECT_FALSE(decodeJson<DoctorReport>(spoiled).has_value()) << c.what;
  }
}

TEST(DoctorReportComparison, MatchesFindingsByIdOnly) {
  const auto a = finding("A", Severity::warning, "A");
  const auto b = finding("B", Severity::warning, "B");
  const auto c = finding("C", Severity::info, "C");
  const auto d = finding("D", Severity::problem, "D");
  auto bChanged = b;
  bChanged.summary = "A new summary.";
  bChanged.severity = Severity::problem;

  const DoctorReport previous{{}, "ctx", {a, b, c}};
  const DoctorReport current{{}, "ctx", {bChanged, d}};
  // The three lists hold, in order, findings only in the previous report (a, c), findings in both
  // (b, taken from the current report, so with its new summary and severity), and findings new in
  // the current one (d). Only ids decide membership.
  EXPECT_EQ(current.compared(previous), (DoctorReport::Comparison{{a, c}, {bChanged}, {d}}));

  // Comparing a report with itself puts every finding in the middle list.
  EXPECT_EQ(previous.compared(previous), (DoctorReport::Comparison{{}, {a, b, c}, {}}));
  const DoctorReport empty{{}, "ctx", {}};
  // Comparing against an empty previous report marks everything as added. The reverse comparison
  // puts everything in the first list.
  EXPECT_EQ(previous.compared(empty), (DoctorReport::Comparison{{}, {}, {a, b, c}}));
  EXPECT_EQ(empty.compared(previous), (DoctorReport::Comparison{{a, b, c}, {}, {}}));
  // A repeated id counts once per finding.
  const DoctorReport twice{{}, "ctx", {d, d}};
  EXPECT_EQ(twice.compared(empty).added.size(), 2u);
}

// ---- Showing installations -------------------------------------------------------------------

TEST(DoctorDescribe, VersionPathOwnerAndPosition) {
  // Describe output has the form "<tool> <version or 'unknown version'> at <shown path> — <owner>,
  // <PATH entry N | off PATH>".
  const auto doctor = doctorAt();
  struct Case {
    Installation installation;
    std::string expected;
  };
  // First case: the shown path is the first visible path, but the position is the earliest index,
  // 1, shown one-based as "PATH entry 2". Third case: "/Users/anax" only shares text with the home
  // folder and is not shortened. Fourth: the resolved path is the home folder itself, yet the
  // visible path is shown, with no index, so "off PATH".
  const Case cases[] = {
      {inst("node", "/opt/homebrew/Cellar/node/22.1.0/bin/node", "22.1.0", OwnerKind::homebrew,
            {{"/opt/homebrew/bin/node", 4}, {"/usr/local/bin/node", 1}}),
       "Node.js 22.1.0 at /opt/homebrew/bin/node — Homebrew, PATH entry 2"},
      {inst("python", "/Users/ana/.pyenv/shims/python3", std::nullopt, OwnerKind::pyenv,
            {{"/Users/ana/.pyenv/shims/python3", 0}}),
       "Python unknown version at ~/.pyenv/shims/python3 — pyenv, PATH entry 1"},
      {inst("node", "/Users/anax/node", "18", OwnerKind::unknown),
       "Node.js 18 at /Users/anax/node — Unknown, off PATH"},
      {inst("node", "/Users/ana", "18", OwnerKind::nvm, {{"/Users/ana/bin/node", std::nullopt}}),
       "Node.js 18 at ~/bin/node — nvm, off PATH"},
  };
  for (const auto& c : cases) EXPECT_EQ(doctor.describe(c.installation), c.expected);
}

// ---- Competing installations -----------------------------------------------------------------

TEST(DoctorRuntimeConflicts, RanksByPathAndWritesEveryText) {
  // Three node installations. Only the two with a PATH index compete, which makes the title count
  // 2. The nvm copy answers `node` (activeFor) and sits at index 1, ahead of the brew copy at
  // index 4.
  const auto doctor = doctorAt();
  const auto brew = inst("node", "/opt/homebrew/Cellar/node/20.11.1/bin/node", "20.11.1",
                         OwnerKind::homebrew, {{"/opt/homebrew/bin/node", 4}});
  const auto nvm =
      inst("node", "/Users/ana/.nvm/versions/node/v18.19.0/bin/node", "v18.19.0", OwnerKind::nvm,
           {{"/Users/ana/.nvm/versions/node/v18.19.0/bin/node", 1}}, {"node"});
  // A visible path with an empty index is off PATH, so this copy is neither counted nor shadowed.
  const auto offPath = inst("node", "/Users/ana/.nvm/versions/node/v16/bin/node", "16.0.0",
                            OwnerKind::nvm, {{"/Users/ana/.nvm/versions/node/v16/bin/node", {}}});
  // Five PATH entries give the "(5 PATH entries)" text in the context evidence line.
  const auto snapshot = snapshotOf({brew, nvm, offPath}, {"/a", "/b", "/c", "/d", "/e"});

  const auto findings = doctor.runtimeConflicts(snapshot);
  ASSERT_EQ(findings.size(), 1u);
  const auto& f = findings[0];
  // The id is the tool followed by the winner's resolved path and then the shadowed one's.
  // Resolved paths are used rather than visible paths.
  EXPECT_EQ(f.id,
            "conflict|node|/Users/ana/.nvm/versions/node/v18.19.0/bin/node|"
            "/opt/homebrew/Cellar/node/20.11.1/bin/node");
  EXPECT_EQ(f.severity, Severity::warning);
  EXPECT_EQ(f.category, Category::runtimeConflict);
  // The count in the title includes the winner: 2 here, 3 in the next test.
  EXPECT_EQ(f.title, "2 Node.js installations compete on PATH");
  EXPECT_EQ(f.summary,
            "`node` resolves to Node.js v18.19.0 from nvm because its directory comes first. 1 "
            "other installation(s) are shadowed with different versions (20.11.1).");
  EXPECT_EQ(f.evidence,
            (std::vector<std::string>{
                "Resolves: Node.js v18.19.0 at ~/.nvm/versions/node/v18.19.0/bin/node — nvm, PATH "
                "entry 2",
                "Shadowed: Node.js 20.11.1 at /opt/homebrew/bin/node — Homebrew, PATH entry 5",
                "Context: Active for this app (5 PATH entries).",
            }));
  // The effect text names the directories of the shadowed copy's visible path and of the winner,
  // shortened with "~". It says what reversing their order would select.
  EXPECT_EQ(f.effectOfChange,
            "If /opt/homebrew/bin came before ~/.nvm/versions/node/v18.19.0/bin in PATH, `node` "
            "would resolve to Node.js 20.11.1 (Homebrew) in every shell that uses that PATH. "
            "Tools installed alongside the current winner (for example its global packages) "
            "would be shadowed too.");
  EXPECT_EQ(f.suggestion,
            "Decide which Node.js should be the default, then keep only that directory early in "
            "PATH. For per-project needs, select the version in the project instead of "
            "reordering PATH.");
  // Installation ids follow PATH position: nvm at index 1 comes before brew at index 4.
  EXPECT_EQ(f.installationIDs, (std::vector<std::string>{nvm.id, brew.id}));
  EXPECT_EQ(f.projectPath, std::nullopt);

  // Reordering PATH keeps the id.
  auto reordered = snapshot;
  // Moving the brew copy to index 0 changes positions but not the id. A stored report therefore
  // still matches this conflict after PATH is reordered.
  reordered.installations[0].visiblePaths[0].pathIndex = 0;
  EXPECT_EQ(doctor.runtimeConflicts(reordered)[0].id, f.id);
}

// The summary names the winner's version first; the list that follows holds only the shadowed
// copies' versions, never the winner's again.
TEST(DoctorRuntimeConflicts, ListsOnlyTheShadowedVersions) {
  const auto doctor = doctorAt();
  struct Case {
    const char* name;
    // The winner is at index 0 and active. Shadowed copies take indexes 1, 2 and so on in the
    // order given.
    std::vector<std::optional<std::string>> shadowed;  // the winner is 20.11.0
    std::string summaryEnd;
  };
  // Expected endings show the rules of the list: versions are sorted (18.19.0 before 22.12.0), and
  // a leading "v" is ignored, so 18.19.0 and v18.19.0 appear once. A copy equal to the winner, or
  // one without a version, still counts in "N other installation(s)" but is left out of the list.
  const Case cases[] = {
      {"two others",
       {"22.12.0", "18.19.0"},
       "2 other installation(s) are shadowed with different versions (18.19.0, 22.12.0)."},
      {"one other twice",
       {"18.19.0", "v18.19.0"},
       "2 other installation(s) are shadowed with different versions (18.19.0)."},
      {"a copy of the winner",
       {"20.11.0", "18.19.0"},
       "2 other installation(s) are shadowed, 1 of them with a different version (18.19.0)."},
      {"one without a version",
       {std::nullopt, "22.12.0"},
       "2 other installation(s) are shadowed, 1 of them with a different version (22.12.0)."},
      {"copies only", {"20.11.0", "v20.11.0"}, "2 other installation(s) are shadowed."},
  };
  for (const auto& c : cases) {
    std::vector<Installation> installations = {
        inst("node", "/w/node", "20.11.0", OwnerKind::nvm, {{"/w/node", 0}}, {"node"})};
    // Each shadowed copy gets its own folder and PATH index, so all of them count as on PATH.
    int index = 1;
    for (const auto& version : c.shadowed) {
      const std::string path = "/s" + std::to_string(index) + "/node";
      installations.push_back(inst("node", path, version, OwnerKind::unknown, {{path, index}}));
      ++index;
    }
    const auto findings = doctor.runtimeConflicts(snapshotOf(installations));
    ASSERT_EQ(findings.size(), 1u) << c.name;
    EXPECT_EQ(findings[0].title, "3 Node.js installations compete on PATH") << c.name;
    EXPECT_TRUE(findings[0].summary.starts_with("`node` resolves to Node.js 20.11.0 from nvm"))
        << findings[0].summary;
    EXPECT_TRUE(findings[0].summary.ends_with(c.summaryEnd))
        << c.name << ": " << findings[0].summary;
  }
}

TEST(DoctorRuntimeConflicts, SeverityAndSuggestionFollowTheMajors) {
  const auto doctor = doctorAt();
  struct Case {
    std::string tool;
    std::optional<std::string> first, second;
    Severity severity;
    std::string summaryEnd;
    bool decide;
  };
  // The cases show that severity rises to warning only for node with differing majors (18 vs 20).
  // Same-major node versions stay info, and git with differing majors stays info while still
  // suggesting a decision. Versions that compare equal (20.1 vs 20.1.0), are missing, or do not
  // parse ("stable") give the short ending and the no-action suggestion.
  const Case cases[] = {
      {"node", "20.11.1", "20.12.0", Severity::info, " with different versions (20.12.0).", false},
      {"node", "18.19.0", "20.11.1", Severity::warning, " with different versions (20.11.1).",
       true},
      {"git", "18.19.0", "20.11.1", Severity::info, " with different versions (20.11.1).", true},
      {"node", "20.1", "20.1.0", Severity::info, "1 other installation(s) are shadowed.", false},
      {"node", std::nullopt, "20.11.1", Severity::info, "1 other installation(s) are shadowed.",
       false},
      {"node", "stable", "18.0.0", Severity::info, "1 other installation(s) are shadowed.", false},
  };
  for (const auto& c : cases) {
    // The first copy is active at index 0 and wins. The second, at index 1, is the shadowed one
    // whose version is judged.
    const auto snapshot =
        snapshotOf({inst(c.tool, "/a/" + c.tool, c.first, OwnerKind::unknown, {{"/a/x", 0}}, {"x"}),
                    inst(c.tool, "/b/" + c.tool, c.second, OwnerKind::unknown, {{"/b/x", 1}})});
    const auto findings = doctor.runtimeConflicts(snapshot);
    ASSERT_EQ(findings.size(), 1u) << c.tool;
    EXPECT_EQ(findings[0].severity, c.severity) << c.first.value_or("-");
    EXPECT_TRUE(findings[0].summary.ends_with(c.summaryEnd)) << findings[0].summary;
    EXPECT_EQ(findings[0].suggestion.starts_with("Decide which "), c.decide);
    if (!c.decide) {
      EXPECT_EQ(findings[0].suggestion,
                "No action is required if the first match is the one you expect.");
    }
  }
}

TEST(DoctorRuntimeConflicts, WinnerIsTheFirstActiveCandidate) {
  const auto doctor = doctorAt();
  // Ranked first but answering nothing; the second answers `node`. The first visible path of
  // the second is off PATH, so its directory comes from that path.
  const auto quiet = inst("node", "/usr/local/bin/node", std::nullopt, OwnerKind::unknown,
                          {{"/usr/local/bin/node", 0}});
  const auto active =
      inst("node", "/Users/ana/n/node", "22.0.0", OwnerKind::homebrew,
           {{"/Users/ana/n/node", std::nullopt}, {"/Users/ana/bin/node", 3}}, {"node"});
  // A tool with a single installation produces no conflict, so git adds nothing to the result.
  const auto lone = inst("git", "/usr/bin/git", "2.0", OwnerKind::macOS, {{"/usr/bin/git", 2}});
  const auto findings = doctor.runtimeConflicts(snapshotOf({active, quiet, lone}));
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_TRUE(findings[0].summary.starts_with("`node` resolves to Node.js 22.0.0 from Homebrew"));
  // The shadowed copy has no version, so describe writes "unknown version" and the effect text
  // writes "unknown".
  EXPECT_EQ(findings[0].evidence[1],
            "Shadowed: Node.js unknown version at /usr/local/bin/node — Unknown, PATH entry 1");
  EXPECT_TRUE(findings[0].effectOfChange.starts_with(
      "If /usr/local/bin came before ~/n in PATH, `node` would resolve to Node.js unknown "
      "(Unknown) in every shell"));
  // Even though the active copy won, ids follow PATH position: quiet (index 0) before active
  // (index 3).
  EXPECT_EQ(findings[0].installationIDs, (std::vector<std::string>{quiet.id, active.id}));

  // Only one of them on PATH: no conflict.
  auto single = snapshotOf({active, inst("node", "/x/node", "1", OwnerKind::unknown)});
  EXPECT_TRUE(doctor.runtimeConflicts(single).empty());
}

// ---- Architecture ----------------------------------------------------------------------------

TEST(DoctorArchitecture, IntelOnlyBinariesOnArmOnly) {
  TempDir temp;
  auto doctor = doctorAt();
  auto intel = inst("node", "/Users/ana/bin/node", "20", OwnerKind::unknown,
                    {{"/Users/ana/bin/node", 0}}, {"node"});
  // Only x86_64 on an arm64 machine. This copy is active at index 0, so it is the first match on
  // PATH.
  intel.architectures = {"x86_64"};
  // A binary containing arm64 among its architectures is not reported. A binary with no
  // architecture list (php) is also skipped.
  auto universal = inst("git", "/usr/bin/git", "2", OwnerKind::macOS);
  universal.architectures = {"x86_64", "arm64"};
  auto unknown = inst("php", "/usr/bin/php", "8", OwnerKind::macOS);
  auto armE = inst("ruby", "/usr/bin/ruby", "3", OwnerKind::macOS);
  armE.architectures = {"arm64e"};
  auto snapshot = snapshotOf({intel, universal, unknown, armE});

  auto findings = doctor.architecture(snapshot);
  // Findings follow the input order. Both the x86_64 binary and the arm64e-only binary are
  // reported, and the universal one and the one without a list are not.
  ASSERT_EQ(idsOf(findings), (std::vector<std::string>{"arch|" + intel.id, "arch|" + armE.id}));
  const auto& f = findings[0];
  // Problem because it is the first match and the runtime path is missing. The arm64e one, not on
  // PATH, is only a warning.
  EXPECT_EQ(f.severity, Severity::problem);
  EXPECT_EQ(f.category, Category::architecture);
  EXPECT_EQ(f.title, "Node.js is an Intel-only binary on Apple Silicon");
  EXPECT_EQ(f.summary,
            "~/bin/node contains only x86_64. Rosetta is not installed, so it cannot run.");
  EXPECT_EQ(f.evidence, (std::vector<std::string>{"Mach-O architectures: x86_64.",
                                                  "This Mac: arm64.", "Rosetta runtime not found.",
                                                  "It is the first match on PATH."}));
  EXPECT_EQ(f.installationIDs, std::vector<std::string>{intel.id});
  EXPECT_EQ(findings[1].severity, Severity::warning);
  EXPECT_EQ(findings[1].evidence[3], "It is not the first match on PATH.");

  // A real file at the runtime path makes Rosetta count as found. The first-match finding then
  // drops to a warning with a different summary ending.
  doctor.rosettaRuntimePath = temp.write("libRosettaRuntime", "").string();
  findings = doctor.architecture(snapshot);
  EXPECT_EQ(findings[0].severity, Severity::warning);
  EXPECT_TRUE(findings[0].summary.ends_with(
      "It runs through Rosetta, slower and unable to load arm64 libraries."));
  EXPECT_EQ(findings[0].evidence[2], "Rosetta runtime found.");

  // An ELF program of another machine on an arm64 Linux is not a Mach-O one Rosetta translates.
  auto elf = intel;
  // The binary kind gates the rule. Marking the same installation ELF removes the finding even
  // though its architectures are unchanged.
  elf.binaryKind = "ELF";
  EXPECT_TRUE(doctor.architecture(snapshotOf({elf})).empty());

  // An x86_64 machine (this one, say) gets nothing at all, two prefixes included.
  snapshot.machineArch = "x86_64";
  snapshot.brewPrefixes = {"/opt/homebrew", "/usr/local"};
  EXPECT_TRUE(doctor.architecture(snapshot).empty());
}

TEST(DoctorArchitecture, TwoHomebrewPrefixes) {
  const auto doctor = doctorAt();
  auto snapshot = snapshotOf({});
  // A single brew prefix is normal and yields nothing.
  snapshot.brewPrefixes = {"/opt/homebrew"};
  EXPECT_TRUE(doctor.architecture(snapshot).empty());
  snapshot.brewPrefixes = {"/opt/homebrew", "/usr/local"};
  const auto findings = doctor.architecture(snapshot);
  ASSERT_EQ(findings.size(), 1u);
  // The prefix finding has a fixed id with no installation in it, and its installation id list is
  // empty.
  EXPECT_EQ(findings[0].id, "arch|two-brew-prefixes");
  EXPECT_EQ(findings[0].severity, Severity::warning);
  EXPECT_EQ(findings[0].title, "Two Homebrew prefixes are installed");
  EXPECT_EQ(findings[0].summary,
            "Homebrew is installed in /opt/homebrew and /usr/local. On Apple Silicon, "
            "/opt/homebrew is the native prefix and /usr/local the Intel one. Each keeps its own "
            "formulae, so the same tool can exist twice with different architectures.");
  // One evidence line per prefix, each formed as "<prefix>/bin/brew".
  EXPECT_EQ(findings[0].evidence,
            (std::vector<std::string>{"brew executable at /opt/homebrew/bin/brew.",
                                      "brew executable at /usr/local/bin/brew."}));
  EXPECT_TRUE(findings[0].installationIDs.empty());
}

TEST(DoctorArchitecture, LinuxMachineNamesAreReadTheMacWay) {
  // Linux reports arm machines as aarch64. architectureName maps that to the arm64 spelling used
  // by the rules and keeps x86_64 as it is.
  EXPECT_EQ(MachineLayout::architectureName("aarch64"), "arm64");
  EXPECT_EQ(MachineLayout::architectureName("x86_64"), "x86_64");
  // Whatever this machine is, its layout spells it so that only arm64 gets the rule.
  const auto layout = MachineLayout::current();
  EXPECT_TRUE(layout.machineArch == "arm64" || layout.machineArch == "x86_64" ||
              layout.machineArch == "i386")
      << layout.machineArch;
}

// ---- Version probes and shims ----------------------------------------------------------------

TEST(DoctorNotRunning, MatchesTheIssueToItsInstallation) {
  const auto doctor = doctorAt();
  const auto yarn = inst("yarn", "/usr/local/lib/yarn.js", std::nullopt, OwnerKind::unknown,
                         {{"/usr/local/bin/yarn", 0}}, {"yarn"});
  const auto pip =
      inst("pip", "/Users/ana/.pyenv/versions/3.11/bin/pip3", std::nullopt, OwnerKind::pyenv);
  auto snapshot = snapshotOf({yarn, pip});
  // Only probeFailed issues with a matching installation become findings. The second issue matches
  // no installation path and is dropped, and the probeSkipped one is ignored even though its path
  // matches yarn.
  snapshot.issues = {
      {ScanIssue::Kind::probeFailed, "/usr/local/bin/yarn", "Could not read a version.", "yarn"},
      {ScanIssue::Kind::probeFailed, "/nowhere/tool", "Matches nothing.", std::nullopt},
      {ScanIssue::Kind::probeSkipped, "/usr/local/bin/yarn", "Skipped.", "yarn"},
      {ScanIssue::Kind::probeFailed, "/Users/ana/.pyenv/versions/3.11/bin/pip3", "Timed out.",
       "pip"},
  };
  const auto findings = doctor.notRunning(snapshot);
  // Findings follow the installation order, and each id is "norun|" + installation id.
  ASSERT_EQ(idsOf(findings), (std::vector<std::string>{"norun|" + yarn.id, "norun|" + pip.id}));
  // Yarn is active and visible at index 0, so it is a problem. The pip installation has no PATH
  // position and is only a warning.
  EXPECT_EQ(findings[0].severity, Severity::problem);
  EXPECT_EQ(findings[0].category, Category::notRunning);
  EXPECT_EQ(findings[0].title, "Yarn is present but did not report a version");
  // The issue's message becomes the summary unchanged.
  EXPECT_EQ(findings[0].summary, "Could not read a version.");
  EXPECT_EQ(findings[0].evidence,
            (std::vector<std::string>{
                "Executable: /usr/local/bin/yarn.", "Owner: Unknown.",
                "A missing library after an upgrade or an interpreter that is no longer on PATH "
                "are the usual causes."}));
  EXPECT_EQ(findings[0].effectOfChange,
            "Fixing or removing it restores the command; removing it lets the next match on PATH "
            "resolve.");
  EXPECT_EQ(findings[0].suggestion, "Reinstall it through its original installer.");
  // Matched through its resolved path, not a visible one.
  EXPECT_EQ(findings[1].severity, Severity::warning);
  EXPECT_EQ(findings[1].evidence[0], "Executable: ~/.pyenv/versions/3.11/bin/pip3.");
  EXPECT_EQ(findings[1].effectOfChange,
            "It is not the first match, so it only matters when called by full path.");
  // The suggestion depends on the owner: an unknown owner points at the original installer, while
  // OwnerKind::pyenv names its manager.
  EXPECT_EQ(findings[1].suggestion, "Reinstall it through pyenv.");
}

TEST(DoctorOrphanShims, ShimsWithoutTheirManager) {
  const auto doctor = doctorAt();
  // A shim is an installation in a manager's shims folder, active for its own name and marked
  // perDirectory. The rule only looks at installations with that scope.
  auto shim = [](std::string tool, std::string name, OwnerKind owner, std::string folder) {
    auto i =
        inst(tool, folder + "/" + name, std::nullopt, owner, {{folder + "/" + name, 0}}, {name});
    i.executableName = name;
    i.scope = InstallScope::perDirectory;
    return i;
  };
  const auto node = shim("node", "node", OwnerKind::mise, "/Users/ana/.local/share/mise/shims");
  const auto npm = shim("npm", "npm", OwnerKind::mise, "/Users/ana/.local/share/mise/shims");
  auto offPathShim = shim("python", "python3", OwnerKind::pyenv, "/Users/ana/.pyenv/shims");
  // Removing the index takes this shim off PATH. Off-PATH shims are not reported, which is why
  // only the mise group appears.
  offPathShim.visiblePaths[0].pathIndex.reset();

  auto findings = doctor.orphanShims(snapshotOf({node, npm, offPathShim}));
  ASSERT_EQ(findings.size(), 1u);
  const auto& f = findings[0];
  // Shims are grouped per owning manager. The id names only the manager, so two mise shims form
  // one finding.
  EXPECT_EQ(f.id, "shim|orphan|mise");
  EXPECT_EQ(f.severity, Severity::problem);
  EXPECT_EQ(f.category, Category::brokenLink);
  EXPECT_EQ(f.title, "mise shims are on PATH but mise was not found");
  EXPECT_EQ(f.summary,
            "The shims forward to mise. Without it, node, npm fail or fall through unpredictably.");
  EXPECT_EQ(f.evidence,
            (std::vector<std::string>{"Shim: ~/.local/share/mise/shims/node",
                                      "Shim: ~/.local/share/mise/shims/npm",
                                      "No mise executable in the searched locations."}));
  EXPECT_EQ(f.effectOfChange,
            "Removing the shims directory from PATH lets the next real installation resolve.");
  EXPECT_EQ(f.suggestion, "Reinstall mise or remove its shims directory from PATH.");
  // Installation ids list every shim of the group.
  EXPECT_EQ(f.installationIDs, (std::vector<std::string>{node.id, npm.id}));

  // mise installed anywhere, even off PATH, silences it.
  const auto mise = inst("mise", "/Users/ana/.local/bin/mise", "2024.1", OwnerKind::unknown);
  EXPECT_TRUE(doctor.orphanShims(snapshotOf({node, npm, mise})).empty());
  // A pyenv shim on PATH without pyenv.
  auto onPath = offPathShim;
  onPath.visiblePaths[0].pathIndex = 0;
  // The same shim with index 0 is on PATH, and with no pyenv installation in the snapshot it is
  // reported under its own manager.
  findings = doctor.orphanShims(snapshotOf({onPath}));
  ASSERT_EQ(idsOf(findings), std::vector<std::string>{"shim|orphan|pyenv"});
  EXPECT_EQ(findings[0].title, "pyenv shims are on PATH but pyenv was not found");
}

// ---- Broken links and PATH entries -----------------------------------------------------------

TEST(DoctorBrokenLinks, OnAndOffTheObservedPath) {
  const auto doctor = doctorAt();
  // The first entry has a trailing slash. The link below is still judged to be on PATH, so entries
  // are compared without the trailing "/".
  auto snapshot = snapshotOf({}, {"/usr/local/bin/", "/Users/ana/bin"});
  snapshot.issues = {
      {ScanIssue::Kind::brokenLink, "/usr/local/bin/foo", "foo is a dead link.", "foo"},
      {ScanIssue::Kind::probeFailed, "/usr/local/bin/bar", "Not a link.", "bar"},
      {ScanIssue::Kind::brokenLink, "/Users/ana/.nvm/alias/node", "node alias is dead.", "node"},
  };
  // Only brokenLink issues count. The probeFailed issue for bar is ignored.
  const auto findings = doctor.brokenLinks(snapshot);
  ASSERT_EQ(findings.size(), 2u);
  // The id is "broken|" + the issue path, and the findings keep the order of the issues.
  EXPECT_EQ(findings[0].id, "broken|/usr/local/bin/foo");
  EXPECT_EQ(findings[0].severity, Severity::problem);
  EXPECT_EQ(findings[0].category, Category::brokenLink);
  EXPECT_EQ(findings[0].title, "Broken link: /usr/local/bin/foo");
  EXPECT_EQ(findings[0].summary, "foo is a dead link.");
  EXPECT_EQ(findings[0].evidence,
            (std::vector<std::string>{"The link exists but its target does not.",
                                      "Its directory is on the observed PATH."}));
  EXPECT_EQ(findings[0].effectOfChange,
            "Removing the link lets the next match on PATH resolve instead of failing with “no "
            "such file”.");
  EXPECT_EQ(findings[0].suggestion,
            "Reinstall the tool the link belonged to, or remove the stale link.");
  EXPECT_EQ(findings[1].id, "broken|/Users/ana/.nvm/alias/node");
  // The link's folder (~/.nvm/alias) is not a PATH entry, so it is a warning with a "no effect
  // today" text rather than a problem.
  EXPECT_EQ(findings[1].severity, Severity::warning);
  EXPECT_EQ(findings[1].title, "Broken link: ~/.nvm/alias/node");
  EXPECT_EQ(findings[1].evidence[1], "Its directory is not on the observed PATH.");
  EXPECT_EQ(findings[1].effectOfChange, "Removing the link has no effect on what resolves today.");
}

TEST(DoctorPathHygiene, RelativeRepeatedAndMissingEntries) {
  const auto doctor = doctorAt();
  // "bin", "~/x" and "" are relative. A tilde counts as relative here because PATH does not expand
  // it. "/usr/bin" and "/usr/bin/" are the same directory, and "/nonexistent" does not exist.
  const auto findings = doctor.pathHygiene(
      snapshotOf({}, {"bin", "/usr/bin", "/usr/bin/", "/nonexistent", "~/x", ""}));
  // One finding per kind, with every offending entry joined into the id with "|". The order is
  // relative, missing, duplicate. Duplicates are named by their one-based entry numbers, 2 and 3.
  ASSERT_EQ(idsOf(findings),
            (std::vector<std::string>{"path|relative|bin|~/x|", "path|missing|/nonexistent",
                                      "path|duplicate|/usr/bin (entries 2 and 3)"}));
  EXPECT_EQ(findings[0].severity, Severity::warning);
  EXPECT_EQ(findings[0].title, "PATH contains relative entries");
  EXPECT_EQ(findings[0].evidence,
            (std::vector<std::string>{"Entry: “bin”", "Entry: “~/x”", "Entry: “”"}));
  EXPECT_EQ(findings[0].summary,
            "Relative entries resolve against the current directory, so any folder you `cd` into "
            "can supply executables.");
  // Missing and repeated entries are notes (info), while relative entries are warnings.
  EXPECT_EQ(findings[1].severity, Severity::info);
  // Titles agree in number with the count: "1 PATH entry does not exist" here, "3 PATH entries do
  // not exist" later.
  EXPECT_EQ(findings[1].title, "1 PATH entry does not exist");
  EXPECT_EQ(findings[1].evidence, std::vector<std::string>{"Missing: /nonexistent"});
  EXPECT_EQ(findings[2].severity, Severity::info);
  EXPECT_EQ(findings[2].title, "PATH lists 1 directory more than once");
  EXPECT_EQ(findings[2].evidence, std::vector<std::string>{"Repeated: /usr/bin (entries 2 and 3)"});
  for (const auto& f : findings) {
    EXPECT_EQ(f.category, Category::pathHygiene);
    EXPECT_TRUE(f.installationIDs.empty());
  }
}

// An empty PATH entry means the current folder, wherever it stands in the PATH text.
TEST(DoctorPathHygiene, EmptyEntriesOfAPathTextAreRelative) {
  const auto doctor = doctorAt();
  struct Case {
    std::string path;
    std::string id;
  };
  const std::vector<Case> cases = {
      {":/usr/bin:/bin", "path|relative|"},
      {"/usr/bin::/bin", "path|relative|"},
      {"/usr/bin:/bin:", "path|relative|"},
      {"::/usr/bin", "path|relative||"},
      {"/usr/bin:/bin", ""},
  };
  for (const auto& c : cases) {
    InventorySnapshot snapshot = snapshotOf({});
    // EnvironmentContext::app splits a PATH text on ":". An empty piece at the start, middle or
    // end becomes an empty entry, and the hygiene rule treats it as relative.
    snapshot.context = EnvironmentContext::app(c.path, TimePoint{});
    std::vector<std::string> ids;
    for (const auto& f : doctor.pathHygiene(snapshot)) {
      // Only the relative finding is checked. Other hygiene findings, such as missing entries, are
      // filtered out.
      if (f.id.starts_with("path|relative|")) ids.push_back(f.id);
    }
    EXPECT_EQ(ids, c.id.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.id})
        << c.path;
  }
}

TEST(DoctorPathHygiene, PermissionsLinksAndHomeFolders) {
  TempDir temp;
  // Using the temporary folder as home makes every path below print with "~", as in "~/open".
  const std::string home = temp.path().string();
  const auto doctor = doctorAt(home);
  const std::string open = temp.mkdir("open").string();
  const std::string sticky = temp.mkdir("sticky").string();
  const std::string tidy = temp.mkdir("tidy").string();
  // Mode 0777 makes "open" writable by any user, the case the writable check reports.
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  // 01777 adds the sticky bit. The expected ids show that this folder is not reported, so the
  // sticky bit exempts a world-writable directory.
  ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
  // A link to a tidy folder: the link's own mode (rwxrwxrwx on Linux) is not the folder's.
  fs::create_symlink(tidy, temp.path() / "linked");
  // A regular file in PATH is not a directory, and the expected ids count it as missing next to
  // "gone".
  const std::string file = temp.write("file", "").string();

  // The entries are open, sticky, the symlink, the file, gone, "open/" (which repeats open) and
  // gone again. Entries 1 and 6 and entries 5 and 7 are the duplicate pairs.
  const auto findings = doctor.pathHygiene(snapshotOf(
      {}, {open, sticky, home + "/linked", file, home + "/gone", open + "/", home + "/gone"}));
  // The writable finding lists open twice because it appears twice. The symlinked tidy folder is
  // judged by its target's mode and is not flagged.
  ASSERT_EQ(idsOf(findings), (std::vector<std::string>{
                                 "path|writable|~/open|~/open",
                                 "path|missing|~/file|~/gone|~/gone",
                                 "path|duplicate|~/open (entries 1 and 6)|~/gone (entries 5 and 7)",
                             }));
  EXPECT_EQ(findings[0].title, "PATH contains directories any user can write to");
  EXPECT_EQ(findings[0].severity, Severity::warning);
  EXPECT_EQ(findings[0].evidence,
            (std::vector<std::string>{"World-writable: ~/open", "World-writable: ~/open"}));
  EXPECT_EQ(findings[0].suggestion,
            "Restrict the directory with `chmod o-w` or take it out of PATH.");
  EXPECT_EQ(findings[1].title, "3 PATH entries do not exist");
  EXPECT_EQ(findings[2].title, "PATH lists 2 directories more than once");
}

// ---- App and terminal ------------------------------------------------------------------------

struct ScopedTimeZone {
  // The caller's TZ value, if any, so the destructor can put it back or unset it.
  std::optional<std::string> saved;
  // tzset makes the C library reread TZ, so local-time formatting in the test uses this zone
  // instead of the host's.
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // Restores the earlier zone on scope exit, so later tests do not inherit UTC.
  ~ScopedTimeZone() {
    if (saved) {
      ::setenv("TZ", saved->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
};

TEST(DoctorCaptureTime, AbbreviatedDateAndShortTime) {
  // In UTC the local time equals the UTC time, so the expected clock texts can be written
  // directly.
  ScopedTimeZone utc("UTC");
  using namespace std::chrono;
  const auto day = sys_days{December / 4 / 2026};
  EXPECT_EQ(doctorCaptureTime(day + hours(7) + minutes(5)), "Dec 4, 2026 at 7:05 AM");
  // On a 12-hour clock, midnight reads "12:00 AM" and 12:30 reads "12:30 PM"; hours carry no
  // leading zero, as in "7:05".
  EXPECT_EQ(doctorCaptureTime(day), "Dec 4, 2026 at 12:00 AM");
  EXPECT_EQ(doctorCaptureTime(day + hours(12) + minutes(30)), "Dec 4, 2026 at 12:30 PM");
  EXPECT_EQ(doctorCaptureTime(day + hours(23) + minutes(59)), "Dec 4, 2026 at 11:59 PM");
}

TEST(DoctorContextDifferences, ComparesResolvedPathsPerTool) {
  ScopedTimeZone utc("UTC");
  const auto doctor = doctorAt();
  const auto brewNode = inst("node", "/opt/homebrew/Cellar/node/22/bin/node", "22.1.0",
                             OwnerKind::homebrew, {{"/opt/homebrew/bin/node", 0}}, {"node"});
  const auto nvmNode = inst("node", "/Users/ana/.nvm/v20/bin/node", "20.11.0", OwnerKind::nvm,
                            {{"/Users/ana/.nvm/v20/bin/node", 0}}, {"node"});
  const auto git =
      inst("git", "/usr/bin/git", "2.39", OwnerKind::macOS, {{"/usr/bin/git", 1}}, {"git"});
  // Same resolved path as git but a different version. No git finding is expected, so only
  // resolved paths are compared, not versions.
  auto gitOtherVersion = git;
  gitOtherVersion.version = "2.40";
  const auto gh = inst("gh", "/opt/homebrew/bin/gh", "2.0", OwnerKind::homebrew,
                       {{"/opt/homebrew/bin/gh", 0}}, {"gh"});

  // The app has two PATH entries and the terminal three, giving the "App PATH has 2 entries" and
  // "(3 entries)" evidence.
  auto app = snapshotOf({brewNode, git, gh}, {"/usr/bin", "/bin"});
  auto terminal = snapshotOf({nvmNode, gitOtherVersion}, {"/a", "/b", "/c"});
  // The terminal capture time appears in the evidence through doctorCaptureTime, at 15:00 UTC,
  // hence "3:00 PM".
  terminal.context.capturedAt =
      std::chrono::sys_days{std::chrono::December / 14 / 2026} + std::chrono::hours(15);

  const auto findings = doctor.contextDifferences(app, terminal);
  // The id is "context|tool|<app path>|<terminal path>", with "-" where a context resolves
  // nothing, as for gh.
  ASSERT_EQ(idsOf(findings),
            (std::vector<std::string>{
                "context|node|/opt/homebrew/Cellar/node/22/bin/node|/Users/ana/.nvm/v20/bin/node",
                "context|gh|/opt/homebrew/bin/gh|-"}));
  const auto& node = findings[0];
  EXPECT_EQ(node.severity, Severity::warning);
  EXPECT_EQ(node.category, Category::contextDifference);
  EXPECT_EQ(node.title, "Node.js differs between your terminal and apps");
  EXPECT_EQ(node.summary,
            "Your terminal resolves 20.11.0 at ~/.nvm/v20/bin/node (nvm); apps launched from "
            "Finder resolve 22.1.0 at /opt/homebrew/Cellar/node/22/bin/node (Homebrew).");
  EXPECT_EQ(node.evidence, (std::vector<std::string>{
                               "Terminal PATH captured Dec 14, 2026 at 3:00 PM (3 entries).",
                               "App PATH has 2 entries.",
                               "Terminal: 20.11.0 at ~/.nvm/v20/bin/node (nvm).",
                               "App: 22.1.0 at /opt/homebrew/Cellar/node/22/bin/node (Homebrew).",
                           }));
  // Installation ids list the app's installation first, then the terminal's.
  EXPECT_EQ(node.installationIDs, (std::vector<std::string>{brewNode.id, nvmNode.id}));
  EXPECT_EQ(node.suggestion,
            "Launch the affected app from the terminal, or configure its tool path explicitly.");

  const auto& ghFinding = findings[1];
  // A tool present only in the app is a note, while differing resolutions of node are a warning.
  EXPECT_EQ(ghFinding.severity, Severity::info);
  EXPECT_EQ(ghFinding.summary,
            "Your terminal resolves nothing; apps launched from Finder resolve 2.0 at "
            "/opt/homebrew/bin/gh (Homebrew).");
  EXPECT_EQ(ghFinding.installationIDs, std::vector<std::string>{gh.id});
}

// ---- Projects --------------------------------------------------------------------------------

RequirementStatus statusOf(std::string toolID, std::string spec, ProjectRequirement::Kind kind,
                           std::string file, RequirementStatus::State state) {
  // Builds one requirement status. The resolved source is always "PATH", so evidence reads
  // "Resolved: … — PATH.".
  RequirementStatus status;
  status.requirement.toolID = std::move(toolID);
  status.requirement.spec = std::move(spec);
  status.requirement.kind = kind;
  status.requirement.file = std::move(file);
  status.state = state;
  status.resolvedSource = "PATH";
  // requirement.id() is "tool|file", per the expected summary "Explanation of node|package.json.".
  status.explanation = "Explanation of " + status.requirement.id() + ".";
  return status;
}

SwitchOption option(std::string summary, bool available, std::string reason = {}) {
  // Every option is for the same manager and version. Only the summary, availability and reason
  // vary between tests.
  return SwitchOption{"nvm", "20", std::move(summary), available, std::move(reason)};
}

TEST(DoctorProjectFindings, UnmetDeclarationsOnly) {
  const auto doctor = doctorAt();
  using State = RequirementStatus::State;
  using Kind = ProjectRequirement::Kind;
  ProjectReport report;
  report.path = "/Users/ana/shop";
  report.name = "shop";

  // Satisfied and unknown statuses produce no finding. Mismatch and missing ones do, in status
  // order.
  auto satisfied = statusOf("node", "20", Kind::pin, ".nvmrc", State::satisfied);
  auto unknown = statusOf("python", "3.12", Kind::pin, ".python-version", State::unknown);
  auto mismatch = statusOf("node", ">=22", Kind::range, "package.json", State::mismatch);
  mismatch.resolvedInstallationID = "node|/a";
  mismatch.resolvedVersion = "20.11.0";
  mismatch.matchingInstalled = {"22.1.0 · Homebrew · /opt/homebrew/bin/node"};
  mismatch.matchingInstallationIDs = {"node|/b", "node|/a"};
  // The first option is unavailable and the second available. The effect text uses the available
  // option's summary, not the first option's.
  mismatch.switchOptions = {option("Not this one.", false, "nvm has no 22."),
                            option("Use Node.js 22.1.0 in this project through nvm.", true)};
  auto missing = statusOf("elixir", "1.16", Kind::pin, ".tool-versions", State::missing);
  // Both options are unavailable, so the effect text is the first reason, "mise is not
  // installed.".
  missing.switchOptions = {option("Through mise.", false, "mise is not installed."),
                           option("By hand.", false, "Second reason.")};
  // Missing with no switch options: the effect text falls back to "No project-scoped change is
  // available.".
  auto bare = statusOf("ruby", "3.3", Kind::alias, "Gemfile", State::missing);
  report.statuses = {satisfied, unknown, mismatch, missing, bare};

  const auto findings = doctor.projectFindings(report);
  // The id is "project|<project path>|<tool id>|<declaring file>".
  ASSERT_EQ(idsOf(findings),
            (std::vector<std::string>{"project|/Users/ana/shop|node|package.json",
                                      "project|/Users/ana/shop|elixir|.tool-versions",
                                      "project|/Users/ana/shop|ruby|Gemfile"}));
  const auto& f = findings[0];
  EXPECT_EQ(f.severity, Severity::problem);
  EXPECT_EQ(f.category, Category::project);
  EXPECT_EQ(f.title, "shop needs Node.js >=22");
  EXPECT_EQ(f.summary, "Explanation of node|package.json.");
  // Evidence lines: the file and spec with the kind spelled out (range as "compatible range"), the
  // resolved version and source, then each matching installation line, or a "No installed …
  // satisfies" line when there is none.
  EXPECT_EQ(f.evidence, (std::vector<std::string>{
                            "package.json declares >=22 (compatible range).",
                            "Resolved: 20.11.0 — PATH.",
                            "Installed and matching: 22.1.0 · Homebrew · /opt/homebrew/bin/node",
                        }));
  EXPECT_EQ(f.effectOfChange,
            "Use Node.js 22.1.0 in this project through nvm. Other projects are not affected.");
  // With an available option the suggestion points to the project view. Without one it asks the
  // user to install a matching version.
  EXPECT_EQ(f.suggestion, "Open the project to review the switch.");
  // The resolved one first, then every match, even when it repeats.
  EXPECT_EQ(f.installationIDs, (std::vector<std::string>{"node|/a", "node|/b", "node|/a"}));
  EXPECT_EQ(f.projectPath, "/Users/ana/shop");

  // A tool outside the catalog is named by its id; only unavailable options: the first reason.
  EXPECT_EQ(findings[1].title, "shop needs elixir 1.16");
  EXPECT_EQ(
      findings[1].evidence,
      (std::vector<std::string>{".tool-versions declares 1.16 (pin).", "Resolved: nothing — PATH.",
                                "No installed elixir satisfies the declaration."}));
  EXPECT_EQ(findings[1].effectOfChange, "mise is not installed.");
  EXPECT_EQ(findings[1].suggestion,
            "Install a matching elixir with the manager you prefer, then inspect the project "
            "again.");
  EXPECT_TRUE(findings[1].installationIDs.empty());
  EXPECT_EQ(findings[2].evidence[0], "Gemfile declares 3.3 (alias).");
  EXPECT_EQ(findings[2].effectOfChange, "No project-scoped change is available.");
}

TEST(DoctorProjectFindings, VirtualEnvironmentAndConflictNotes) {
  const auto doctor = doctorAt();
  ProjectReport report;
  report.path = "/Users/ana/api";
  report.name = "api";
  report.filesRead = {".nvmrc", "package.json"};
  // Only notes beginning with "Conflict:" become findings. The first note is ignored.
  report.notes = {"package.json defines 2 script(s).",
                  "Conflict: .nvmrc pins Node.js 20, which is outside >=22 from package.json.",
                  "Conflict:é short"};
  // With a problem but no environment record, the finding is "has no virtual environment".
  report.environmentProblem = "No virtual environment was found.";

  auto findings = doctor.projectFindings(report);
  // The order is the venv finding first, then one "decl|<path>|<whole note>" finding per conflict
  // note in note order.
  ASSERT_EQ(idsOf(findings),
            (std::vector<std::string>{
                "venv|/Users/ana/api",
                "decl|/Users/ana/api|Conflict: .nvmrc pins Node.js 20, which is outside >=22 "
                "from package.json.",
                "decl|/Users/ana/api|Conflict:é short"}));
  const auto& venv = findings[0];
  EXPECT_EQ(venv.severity, Severity::warning);
  EXPECT_EQ(venv.category, Category::virtualEnvironment);
  EXPECT_EQ(venv.title, "api has no virtual environment");
  EXPECT_EQ(venv.summary, "No virtual environment was found.");
  EXPECT_EQ(venv.evidence,
            std::vector<std::string>{"Looked for .venv, venv and env in the project root."});
  EXPECT_EQ(venv.suggestion,
            "Create it from the project root, for example `python3 -m venv .venv` or `uv venv`.");
  EXPECT_EQ(venv.projectPath, "/Users/ana/api");

  const auto& conflict = findings[1];
  EXPECT_EQ(conflict.severity, Severity::warning);
  EXPECT_EQ(conflict.category, Category::project);
  EXPECT_EQ(conflict.title, "api has contradictory version declarations");
  EXPECT_EQ(conflict.summary, ".nvmrc pins Node.js 20, which is outside >=22 from package.json.");
  EXPECT_EQ(conflict.evidence, std::vector<std::string>{"Files read: .nvmrc, package.json."});
  EXPECT_EQ(conflict.suggestion, "Make the version file and the manifest agree.");
  // Ten characters, not ten bytes: the two-byte é is the tenth.
  EXPECT_EQ(findings[2].summary, " short");

  // Once an environment exists, the same problem text becomes a "broken" environment finding. Its
  // evidence names the cfg folder and the declared home, or "not declared" when baseHome is empty.
  report.environment = PythonEnvironment{"/Users/ana/api/.venv", "/Users/ana/api/.venv/bin/python",
                                         "3.12.1", std::nullopt};
  report.notes.clear();
  findings = doctor.projectFindings(report);
  ASSERT_EQ(findings.size(), 1u);
  // A broken environment is a problem, while a missing one is only a warning.
  EXPECT_EQ(findings[0].severity, Severity::problem);
  EXPECT_EQ(findings[0].title, "api has a broken virtual environment");
  EXPECT_EQ(findings[0].evidence,
            (std::vector<std::string>{"pyvenv.cfg at ~/api/.venv.", "home = not declared."}));
  report.environment->baseHome = "/opt/homebrew/opt/python@3.12/bin";
  EXPECT_EQ(doctor.projectFindings(report)[0].evidence[1],
            "home = /opt/homebrew/opt/python@3.12/bin.");

  // Without a problem text there is no venv finding, even with an environment present and no
  // notes.
  report.environmentProblem.reset();
  EXPECT_TRUE(doctor.projectFindings(report).empty());
}

// A real project folder inspected for real, then examined with the snapshot.
TEST(DoctorProjectFindings, FromARealInspection) {
  TempDir temp;
  const std::string home = temp.path().string();
  const std::string project = temp.mkdir("shop").string();
  // The .nvmrc pins 20 while package.json asks for >=22, which the inspector reports as a conflict
  // note.
  temp.write("shop/.nvmrc", "20\n");
  temp.write("shop/package.json", R"({"name": "shop", "engines": {"node": ">=22"}})");
  // requirements.txt marks a Python project. With no .venv folder yet, the inspection reports a
  // missing virtual environment.
  temp.write("shop/requirements.txt", "flask\n");
  // The nvm folder is created so that the snapshot's PATH entry exists on disk.
  temp.mkdir(".nvm/v20/bin");

  auto snapshot = snapshotOf({inst("node", home + "/.nvm/v20/bin/node", "20.11.0", OwnerKind::nvm,
                                   {{home + "/.nvm/v20/bin/node", 0}}, {"node"})},
                             {home + "/.nvm/v20/bin"});
  MachineLayout layout;
  layout.home = home;
  // ProjectInspector works from the same layout and snapshot. The only installed node is 20.11.0,
  // so the >=22 declaration is unmet.
  const ProjectReport report = ProjectInspector{layout}.inspect(project, snapshot, {});
  const auto doctor = doctorAt(home);

  const auto findings = doctor.projectFindings(report);
  ASSERT_EQ(idsOf(findings), (std::vector<std::string>{
                                 "project|" + project + "|node|package.json", "venv|" + project,
                                 "decl|" + project + "|" + report.notes.back()}));
  EXPECT_EQ(findings[0].title, "shop needs Node.js >=22");
  // The package.json status is the second one the inspector returns; its explanation is copied
  // into the finding's summary.
  EXPECT_EQ(findings[0].summary, report.statuses[1].explanation);
  EXPECT_EQ(findings[0].evidence[0], "package.json declares >=22 (compatible range).");
  EXPECT_EQ(findings[0].evidence[2], "No installed Node.js satisfies the declaration.");
  EXPECT_EQ(findings[1].severity, Severity::warning);
  EXPECT_EQ(findings[1].title, "shop has no virtual environment");
  EXPECT_TRUE(findings[2].summary.starts_with(".nvmrc")) << findings[2].summary;

  // A virtual environment whose interpreter is gone is broken, not missing.
  temp.write("shop/.venv/pyvenv.cfg", "home = /nowhere/bin\nversion = 3.12.1\n");
  // A .venv with a pyvenv.cfg whose home folder is missing is inspected again. The venv finding
  // becomes a problem.
  const ProjectReport broken = ProjectInspector{layout}.inspect(project, snapshot, {});
  const auto venv = doctor.projectFindings(broken);
  // The venv finding is located by id, so this check does not depend on where it sorts.
  const auto found = std::ranges::find(venv, "venv|" + project, &DoctorFinding::id);
  ASSERT_NE(found, venv.end());
  EXPECT_EQ(found->severity, Severity::problem);
  EXPECT_EQ(found->title, "shop has a broken virtual environment");
  EXPECT_EQ(found->evidence,
            (std::vector<std::string>{"pyvenv.cfg at ~/shop/.venv.", "home = /nowhere/bin."}));

  // The examination adds each project's findings after the others, then sorts them all.
  const auto examined = doctor.examine(snapshot, std::nullopt, {report, broken}, {});
  // Each project's findings are added to the examined report without removal, so the total is the
  // sum of both project lists. The snapshot's own rules add nothing here.
  EXPECT_EQ(examined.findings.size(), findings.size() + venv.size());
}

// ---- The examination -------------------------------------------------------------------------

TEST(DoctorExamine, SortsBySeverityThenTitleByCodePoint) {
  // Titles and severities are chosen so that the expected order shows three rules: severity first,
  // upper case before lower case ("The" before "new", "B" before "b"), and equal titles in id
  // order (2 before 5).
  std::vector<DoctorFinding> findings = {
      finding("1", Severity::info, "b note"),
      finding("2", Severity::warning, "new thing"),
      finding("3", Severity::problem, "Zed"),
      finding("4", Severity::warning, "The thing"),
      finding("5", Severity::warning, "new thing"),
      finding("6", Severity::info, "B note"),
      // A decomposed é sorts where the composed one (U+00E9) does: after "f", although its
      // bytes as written ("e" and a combining accent) would put it before "f".
      finding("7", Severity::info, "e\xCC\x81"),
      finding("8", Severity::info, "f"),
      finding("9", Severity::info, "e"),
  };
  // sortFindings works in place and is static, so it needs no doctor.
  EnvironmentDoctor::sortFindings(findings);
  EXPECT_EQ(idsOf(findings),
            (std::vector<std::string>{"3", "4", "2", "5", "6", "1", "9", "8", "7"}));
}

// The snapshot has two node copies with different majors, a duplicated /usr/bin entry, a relative
// entry and one broken-link issue with no tool.
TEST(DoctorExamine, RunsTheRulesAndTheTerminalComparisonOnlyWhenGiven) {
  ScopedTimeZone utc("UTC");
  const auto doctor = doctorAt();
  auto snapshot =
      snapshotOf({inst("node", "/a/node", "18.0.0", OwnerKind::unknown, {{"/a/node", 0}}, {"node"}),
                  inst("node", "/b/node", "20.0.0", OwnerKind::unknown, {{"/b/node", 1}})},
                 {"/usr/bin", "/usr/bin", "rel"});
  snapshot.context.label = "Sandbox (simulated data)";
  // /usr/bin is an entry of the snapshot's PATH, so this broken link is a problem and sorts first.
  snapshot.issues = {{ScanIssue::Kind::brokenLink, "/usr/bin/dead", "Dead.", std::nullopt}};
  const TimePoint now = std::chrono::sys_days{std::chrono::March / 1 / 2026};

  // With no terminal snapshot the context rule is skipped. The checked time and label are copied
  // into the report as given.
  const auto report = doctor.examine(snapshot, std::nullopt, {}, now);
  EXPECT_EQ(report.checkedAt, now);
  EXPECT_EQ(report.contextLabel, "Sandbox (simulated data)");
  // The order is the problem first, then warnings by title ("2 Node.js…" before "PATH contains…",
  // since digits come before letters), then the info duplicate.
  EXPECT_EQ(
      idsOf(report.findings),
      (std::vector<std::string>{"broken|/usr/bin/dead", "conflict|node|/a/node|/b/node",
                                "path|relative|rel", "path|duplicate|/usr/bin (entries 1 and 2)"}));

  auto terminal = snapshotOf({}, {"/usr/bin"});
  const auto withTerminal = doctor.examine(snapshot, terminal, {}, now);
  // Adding a terminal that resolves nothing adds one context finding for node, giving five in all.
  ASSERT_EQ(withTerminal.findings.size(), 5u);
  // The context finding lands third. As a warning, its title "Node.js differs…" sorts between "2
  // Node.js…" and "PATH contains…".
  EXPECT_EQ(withTerminal.findings[2].id, "context|node|/a/node|-");
}

// ---- Real scans of small simulated Macs -------------------------------------------------------

// A simulated Mac in a temporary folder, scanned for real: stand-in programs are small shell
// scripts that the scanner runs to ask their version.
struct ScannedMac : ::testing::Test {
  TempDir temp;
  // root is the fake machine's "/", and every path the layout uses sits under it.
  std::string root = temp.path().string();
  std::string home = root + "/home";

  ScannedMac() { temp.mkdir("home"); }

  // The layout points home and both brew prefixes into the temporary folder. The sandbox and
  // no-system-defaults flags keep the scan inside that folder.
  MachineLayout layout(std::string arch = "arm64") const {
    MachineLayout layout;
    layout.home = home;
    layout.machineArch = std::move(arch);
    layout.brewPrefixes = {root + "/opt/homebrew", root + "/usr/local"};
    layout.developerToolsInstalled = true;
    layout.includeSystemDefaults = false;
    layout.isSandbox = true;
    return layout;
  }

  DoctorReport examine(std::vector<std::string> path, std::string arch = "arm64") const {
    // The runner gets a minimal copy of this process's environment to run the fake tools' version
    // probes.
    auto runner = std::make_shared<ProcessRunner>(
        ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
    const InventoryScanner scanner{layout(arch), runner, ToolCatalog::all(), true};
    EnvironmentContext context;
    context.kind = EnvironmentContext::Kind::custom;
    context.label = "Test";
    context.pathEntries = std::move(path);
    // The scan sees only the given PATH entries and then feeds its snapshot to a doctor built from
    // the same layout.
    const auto snapshot = scanner.scan(context, {});
    EnvironmentDoctor doctor{layout(arch)};
    // A runtime path under root that is never created, so Rosetta is always absent for these
    // scans.
    doctor.rosettaRuntimePath = root + "/no-rosetta";
    return doctor.examine(snapshot, std::nullopt, {}, {});
  }

  // Writes an executable script that echoes a fixed version text, which the scanner reads back as
  // the tool's version.
  std::string tool(const std::string& relative, const std::string& output) {
    return temp.script(relative, "echo '" + output + "'").string();
  }
};

TEST_F(ScannedMac, TwoCopiesOfAToolOnPath) {
  tool("usr/local/bin/node", "v18.19.0");
  tool("home/bin/node", "v20.11.1");
  // home/bin comes first on PATH, so its node (v20.11.1) wins over the one under usr/local/bin.
  const auto report = examine({home + "/bin", root + "/usr/local/bin"});
  ASSERT_EQ(report.findings.size(), 1u);
  const auto& f = report.findings[0];
  EXPECT_EQ(f.id, "conflict|node|" + home + "/bin/node|" + root + "/usr/local/bin/node");
  EXPECT_EQ(f.severity, Severity::warning);
  // The version prefix "v" is removed, and the owner is Unknown because neither folder belongs to
  // a known manager in this layout.
  EXPECT_EQ(f.summary,
            "`node` resolves to Node.js 20.11.1 from Unknown because its directory comes first. "
            "1 other installation(s) are shadowed with different versions (18.19.0).");
  EXPECT_EQ(f.evidence[0], "Resolves: Node.js 20.11.1 at ~/bin/node — Unknown, PATH entry 1");
  EXPECT_EQ(f.evidence[1],
            "Shadowed: Node.js 18.19.0 at " + root + "/usr/local/bin/node — Unknown, PATH entry 2");
}

TEST_F(ScannedMac, ASecondHomebrewPrefixOnArmOnly) {
  temp.script("opt/homebrew/bin/brew", "echo 'Homebrew 4.4.9'");
  temp.script("usr/local/bin/brew", "echo 'Homebrew 4.4.9'");
  const auto report = examine({root + "/opt/homebrew/bin"});
  ASSERT_EQ(idsOf(report.findings), std::vector<std::string>{"arch|two-brew-prefixes"});
  EXPECT_EQ(report.findings[0].evidence,
            (std::vector<std::string>{"brew executable at " + root + "/opt/homebrew/bin/brew.",
                                      "brew executable at " + root + "/usr/local/bin/brew."}));
  // The same two prefixes on an x86_64 layout give no findings at all.
  EXPECT_TRUE(examine({root + "/opt/homebrew/bin"}, "x86_64").findings.empty());
}

TEST_F(ScannedMac, ABrokenLinkOnPath) {
  temp.mkdir("usr/local/bin");
  // A relative link whose target does not exist under root, so the scanner reports a dangling
  // link.
  fs::create_symlink("../../../Applications/Docker.app/bin/docker", root + "/usr/local/bin/docker");
  // The trailing slash on the PATH entry still leaves the link's folder on the observed PATH,
  // which makes it a problem.
  const auto report = examine({root + "/usr/local/bin/"});
  ASSERT_EQ(idsOf(report.findings),
            std::vector<std::string>{"broken|" + root + "/usr/local/bin/docker"});
  EXPECT_EQ(report.findings[0].severity, Severity::problem);
}

TEST_F(ScannedMac, ShimsWhoseManagerAndVersionsAreGone) {
  // pyenv's shims forward to pyenv, which is gone together with its versions folder.
  temp.script("home/.pyenv/shims/python3", "exec pyenv exec python3 \"$@\"");
  temp.script("home/.pyenv/shims/pip3", "exec pyenv exec pip3 \"$@\"");
  // The shims folder is on PATH while no pyenv executable exists anywhere under root. The scripts
  // only need to exist; the rule uses their location and owner.
  const auto report = examine({home + "/.pyenv/shims"});
  ASSERT_EQ(idsOf(report.findings), std::vector<std::string>{"shim|orphan|pyenv"});
  EXPECT_EQ(report.findings[0].summary,
            "The shims forward to pyenv. Without it, python3, pip3 fail or fall through "
            "unpredictably.");
}

TEST_F(ScannedMac, AProbeThatFails) {
  // The probe writes to stderr and exits with an error. The scanner's failure message keeps that
  // text, and the not-running finding copies it into its summary.
  temp.script("usr/local/bin/yarn", "echo 'Corepack must be enabled' >&2; exit 1");
  const auto report = examine({root + "/usr/local/bin"});
  ASSERT_EQ(idsOf(report.findings),
            std::vector<std::string>{"norun|yarn|" + root + "/usr/local/bin/yarn"});
  EXPECT_EQ(report.findings[0].severity, Severity::problem);
  EXPECT_EQ(report.findings[0].title, "Yarn is present but did not report a version");
  EXPECT_NE(report.findings[0].summary.find("Corepack must be enabled"), std::string::npos)
      << report.findings[0].summary;
}

TEST_F(ScannedMac, APathWithDuplicatesAndRelativeEntries) {
  tool("home/bin/git", "git version 2.45.2");
  // The first and third entries differ only by a trailing slash, which makes a duplicate. The
  // relative entry is reported as relative but not as missing. The single git copy yields no
  // conflict.
  const auto report = examine({home + "/bin", "no-such-relative-folder", home + "/bin/"});
  ASSERT_EQ(idsOf(report.findings),
            (std::vector<std::string>{"path|relative|no-such-relative-folder",
                                      "path|duplicate|~/bin (entries 1 and 3)"}));
}

}  // namespace
}  // namespace benchloft
