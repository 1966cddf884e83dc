/*
 * Tests the project inspector, which reads a project folder's runtime declarations and judges them
 * against an inventory snapshot. The tests check the resulting report: its statuses, notes,
 * environment problem, headline and switch options. The Machine fixture builds a throwaway home
 * folder and an inspector whose layout points at it. Its project() writes declaration files under
 * that home, and its inspect() always passes the fixed clock kNow. install() and snapshotOf()
 * build inventories by hand, and lines() and ids() flatten reports and options into strings so
 * whole tables of cases can be compared. Some tests create real virtual environments with the
 * system python3 through ProcessRunner and are skipped when it is absent.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Core/CommandRunner.h"
#include "Features/ProjectInspector.h"
#include "Inventory/ToolCatalog.h"
#include "support/Fakes.h"
#include "support/MissingProgram.h"

namespace benchloft {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using State = RequirementStatus::State;

// A fixed instant handed to every inspection, so the report's inspectedAt can be compared exactly
// instead of against the wall clock.
const TimePoint kNow = std::chrono::sys_days{std::chrono::year{2026} / 12 / 14};

// Builds one inventory entry by hand. The tool id doubles as its display name, and a missing
// version models a copy whose version could not be read.
Installation install(std::string toolID, std::optional<std::string> version, OwnerKind owner,
                     std::string path, bool active = false,
                     InstallScope scope = InstallScope::global) {
  Installation i;
  i.toolID = toolID;
  i.toolName = toolID;
  // The id joins tool and path, so two copies of one tool at different paths stay distinct. For
  // example, "node" at /usr/local/bin/node gets "node|/usr/local/bin/node".
  i.id = toolID + "|" + path;
  i.version = std::move(version);
  i.owner = owner;
  i.scope = scope;
  i.resolvedPath = path;
  // Active marks the copy as the one resolving for its own tool only. Inactive copies stand for
  // versions installed off the observed PATH.
  if (active) i.activeFor = {toolID};
  return i;
}

// Wraps installations in a snapshot whose context label is the phrase that opens resolution
// explanations, as in "Active for this app resolves Node.js 20.11.0".
InventorySnapshot snapshotOf(std::vector<Installation> installations) {
  InventorySnapshot snapshot;
  snapshot.context.label = "Active for this app";
  snapshot.installations = std::move(installations);
  return snapshot;
}

// A temporary home holding project folders.
struct Machine {
  // Declaration order matters here. home is initialized from temp.path(), and the inspector's
  // layout lambda reads home, so moving temp or home below inspector would read members before
  // they are built.
  TempDir temp;
  std::string home = (temp.path() / "home").string();
  // An immediately invoked lambda builds the layout with only home set. Every other layout field
  // keeps its default, which later tests rely on for the default system name.
  ProjectInspector inspector{[this] {
    MachineLayout layout;
    layout.home = home;
    return layout;
  }()};

  // The home folder must exist before any project() call creates folders inside it.
  Machine() { fs::create_directories(home); }

  std::string project(const std::string& name,
                      const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string folder = home + "/" + name;
    // The folder is created even when the file list is empty, so an "empty" project exists on
    // disk.
    fs::create_directories(folder);
    for (const auto& [file, content] : files) temp.write("home/" + name + "/" + file, content);
    return folder;
  }

  // Every inspection through the fixture passes kNow, the value the empty-folder test checks
  // against inspectedAt.
  ProjectReport inspect(const std::string& folder, const InventorySnapshot& snapshot) const {
    return inspector.inspect(folder, snapshot, kNow);
  }
};

// Renders each status as "[state] id: explanation", where the id shows as tool and declaring file,
// e.g. "[mismatch] node|.nvmrc: ...". Whole reports can then be compared as string vectors.
std::vector<std::string> lines(const ProjectReport& report) {
  std::vector<std::string> out;
  for (const auto& status : report.statuses) {
    out.push_back("[" + toString(status.state) + "] " + status.id() + ": " + status.explanation);
  }
  return out;
}

// Collects option ids such as "nvm|20.11.0". The fallback option shows as "none|<spec>".
std::vector<std::string> ids(const std::vector<SwitchOption>& options) {
  std::vector<std::string> out;
  for (const auto& option : options) out.push_back(option.id());
  return out;
}

// Drives headline() and isReady() from hand-built statuses alone, without touching the filesystem.
TEST(ProjectReportTest, HeadlinesAndReadiness) {
  auto status = [](State state) {
    RequirementStatus s;
    s.state = state;
    return s;
  };
  struct Case {
    std::vector<State> states;
    bool problem;
    std::string headline;
    bool ready;
  };
  // Each row gives the states, whether an environment problem is set, and the expected headline
  // and readiness. Only the row with one satisfied status and no problem is ready. An environment
  // problem with no statuses still reads as one issue, and an unknown state alongside satisfied
  // ones reads as not fully verified.
  const std::vector<Case> cases = {
      {{}, false, "No runtime declarations found", false},
      {{}, true, "Not ready: 1 issue(s)", false},
      {{State::satisfied}, false, "Ready to work", true},
      {{State::satisfied}, true, "Not ready: 1 issue(s)", false},
      {{State::satisfied, State::unknown}, false, "Could not be fully verified", false},
      {{State::mismatch, State::missing, State::unknown}, true, "Not ready: 3 issue(s)", false},
  };
  for (const auto& c : cases) {
    ProjectReport report;
    for (State state : c.states) report.statuses.push_back(status(state));
    // Any non-empty environment problem text has the same effect, so the content "broken" does not
    // matter.
    if (c.problem) report.environmentProblem = "broken";
    EXPECT_EQ(report.headline(), c.headline);
    EXPECT_EQ(report.isReady(), c.ready);
  }
  // Each state must survive a round trip through its string form.
  for (State state : {State::satisfied, State::mismatch, State::missing, State::unknown}) {
    EXPECT_EQ(requirementStateFromString(toString(state)), state);
  }
  // Parsing is case-sensitive: the capitalized spelling yields an empty optional rather than
  // satisfied.
  EXPECT_FALSE(requirementStateFromString("Satisfied"));
}

TEST(ProjectInspectorTest, EmptyFolderAndPythonFolderWithoutEnvironment) {
  Machine machine;
  // The report name is the folder's last path component.
  auto empty = machine.inspect(machine.project("empty", {}), snapshotOf({}));
  EXPECT_EQ(empty.name, "empty");
  EXPECT_EQ(empty.inspectedAt, kNow);
  EXPECT_TRUE(empty.statuses.empty());
  EXPECT_FALSE(empty.environmentProblem);
  EXPECT_FALSE(empty.isPythonProject);
  EXPECT_EQ(empty.headline(), "No runtime declarations found");

  auto python =
      machine.inspect(machine.project("scripts", {{"requirements.txt", "rich\n"}}), snapshotOf({}));
  EXPECT_TRUE(python.isPythonProject);
  EXPECT_EQ(python.environmentProblem,
            "No virtual environment (.venv, venv or env) was found. Packages would install into a "
            "shared interpreter.");
  EXPECT_EQ(python.headline(), "Not ready: 1 issue(s)");

  // A folder that does not exist is inspected as an empty one.
  auto missing = machine.inspect(machine.home + "/nowhere", snapshotOf({}));
  // A folder that does not exist still gets a report named after its last component, and no files
  // are recorded as read.
  EXPECT_EQ(missing.name, "nowhere");
  EXPECT_TRUE(missing.filesRead.empty());
}

// One .nvmrc at a time against varied inventories, covering every way a Node resolution is judged.
TEST(ProjectInspectorTest, StatusOfEachKindOfResolution) {
  Machine machine;
  const std::string home = machine.home;
  // The fixtures cover an active machine-wide copy, an inactive managed copy, an active managed
  // copy, an active per-directory shim with no version, and an active copy whose version is
  // unreadable.
  const auto brewNode = install("node", "20.11.0", OwnerKind::homebrew,
                                "/opt/homebrew/Cellar/node/20.11.0/bin/node", true);
  const auto nvmNode =
      install("node", "18.19.0", OwnerKind::nvm, home + "/.nvm/versions/node/v18.19.0/bin/node");
  const auto nvmNodeActive = install("node", "22.1.0", OwnerKind::nvm,
                                     home + "/.nvm/versions/node/v22.1.0/bin/node", true);
  const auto shim =
      install("node", std::nullopt, OwnerKind::mise, home + "/.local/share/mise/shims/node", true,
              InstallScope::perDirectory);
  const auto unknownVersion =
      install("node", std::nullopt, OwnerKind::homebrew, "/usr/local/bin/node", true);
  struct Case {
    std::string nvmrc;
    std::vector<Installation> installations;
    std::string expected;
    std::vector<std::string> matching;
  };
  // Each case gives the .nvmrc text, the inventory, the expected status line and the matching
  // installs. Matching entries read "version · owner · path", with paths under the fixture home
  // shown starting with "~" while paths outside it stay absolute.
  const std::vector<Case> cases = {
      {"20.11.0",
       {brewNode, nvmNode},
       "[satisfied] node|.nvmrc: Active for this app resolves Node.js 20.11.0, which satisfies "
       "20.11.0.",
       {"20.11.0 \u00b7 Homebrew \u00b7 /opt/homebrew/Cellar/node/20.11.0/bin/node"}},
      {"lts/hydrogen",
       {brewNode},
       "[unknown] node|.nvmrc: \u201clts/hydrogen\u201d is an alias that only its manager can "
       "resolve, so it cannot be compared offline.",
       {}},
      {"18",
       {brewNode, nvmNode},
       "[mismatch] node|.nvmrc: Active for this app resolves Node.js 20.11.0, but .nvmrc asks for "
       "18. A matching version is installed but is not the one that resolves here.",
       {"18.19.0 \u00b7 nvm \u00b7 ~/.nvm/versions/node/v18.19.0/bin/node"}},
      {"16",
       {brewNode},
       "[mismatch] node|.nvmrc: Active for this app resolves Node.js 20.11.0, "
       "but .nvmrc asks for 16.",
       {}},
      {"18", {}, "[missing] node|.nvmrc: No Node.js installation was found on this Mac.", {}},
      {"18",
       {nvmNode},
       "[mismatch] node|.nvmrc: No Node.js is on the observed PATH. A matching version is "
       "installed off PATH.",
       {"18.19.0 \u00b7 nvm \u00b7 ~/.nvm/versions/node/v18.19.0/bin/node"}},
      {"16", {nvmNode}, "[missing] node|.nvmrc: No Node.js is on the observed PATH.", {}},
      {"18",
       {shim, nvmNode},
       "[unknown] node|.nvmrc: A shim chooses the version from this project's files when your "
       "shell runs it. A matching Node.js is installed; Benchloft does not run the shim to "
       "confirm.",
       {"18.19.0 \u00b7 nvm \u00b7 ~/.nvm/versions/node/v18.19.0/bin/node"}},
      {"16",
       {shim, nvmNode},
       "[mismatch] node|.nvmrc: A shim will choose the version from this project's files, but no "
       "installed Node.js satisfies 16.",
       {}},
      {"18",
       {unknownVersion},
       "[missing] node|.nvmrc: The version of the Node.js that resolves here could not be read.",
       {}},
      {"22",
       {nvmNodeActive},
       "[satisfied] node|.nvmrc: Active for this app resolves Node.js "
       "22.1.0, which satisfies 22.",
       {"22.1.0 \u00b7 nvm \u00b7 "
        "~/.nvm/versions/node/v22.1.0/bin/"
        "node"}},
  };
  // Every case rewrites .nvmrc in the same folder "p". That is safe only because each case writes
  // the same single file.
  for (const auto& c : cases) {
    auto folder = machine.project("p", {{".nvmrc", c.nvmrc}});
    auto report = machine.inspect(folder, snapshotOf(c.installations));
    // Each case must produce exactly one status; the .nvmrc text is printed when it does not.
    ASSERT_EQ(report.statuses.size(), 1u) << c.nvmrc;
    EXPECT_EQ(lines(report)[0], c.expected);
    EXPECT_EQ(report.statuses[0].matchingInstalled, c.matching) << c.expected;
    // Switch options are expected exactly when the requirement is unmet and comparable. A
    // satisfied status and an alias get none, while every mismatch, missing and shim case gets at
    // least one.
    if (report.statuses[0].state == State::satisfied || c.nvmrc == "lts/hydrogen") {
      EXPECT_TRUE(report.statuses[0].switchOptions.empty()) << c.expected;
    } else {
      EXPECT_FALSE(report.statuses[0].switchOptions.empty()) << c.expected;
    }
  }
}

// A per-directory shim decides Python here. The .venv folder holds only a placeholder file, with
// no interpreter or config in it.
TEST(ProjectInspectorTest, ResolvedInstallationAndShimSource) {
  Machine machine;
  auto shim = install("python", std::nullopt, OwnerKind::pyenv,
                      machine.home + "/.pyenv/shims/python", true, InstallScope::perDirectory);
  auto folder = machine.project("api", {{".python-version", "3.11\n"}, {".venv/README", ""}});
  auto report = machine.inspect(folder, snapshotOf({shim}));
  const auto& status = report.statuses.at(0);
  // The source names the shim's manager, the status points back at the shim's inventory id, and
  // the version stays empty because the shim's own version is unknown.
  EXPECT_EQ(status.resolvedSource, "pyenv shim (decides per directory)");
  EXPECT_EQ(status.resolvedInstallationID, shim.id);
  EXPECT_EQ(status.resolvedVersion, std::nullopt);
}

// Three pin files and a package.json range disagree. The notes are expected in a fixed order: the
// scripts count first, then the pin outside the range, then the pins that differ from each other.
TEST(ProjectInspectorTest, ConflictNotes) {
  Machine machine;
  auto folder = machine.project(
      "web", {{".nvmrc", "18.19.0\n"},
              {".node-version", "20\n"},
              {".tool-versions", "nodejs 20.0.0\n"},
              {"package.json", R"({"engines": {"node": ">=20"}, "scripts": {"build": "x"}})"}});
  auto report = machine.inspect(folder, snapshotOf({}));
  // The second conflict lists each disagreeing file with its version, in the order .nvmrc,
  // .node-version, .tool-versions.
  EXPECT_EQ(report.notes,
            (std::vector<std::string>{
                "package.json defines 1 script(s). Benchloft did not run any of them.",
                "Conflict: .nvmrc pins Node.js 18.19.0, which is outside >=20 from package.json.",
                "Conflict: .nvmrc \u2192 18.19.0, .node-version \u2192 20, .tool-versions \u2192 "
                "20.0.0 pin different Node.js versions."}));

  // The same version with and without a trailing .0 is no conflict; aliases take no part.
  auto same = machine.project(
      "same",
      {{".nvmrc", "20.0\n"}, {".node-version", "20\n"}, {".tool-versions", "nodejs lts\n"}});
  // "20.0" and "20" count as one version, and the alias "lts" is left out of the comparison, so no
  // notes appear.
  EXPECT_TRUE(machine.inspect(same, snapshotOf({})).notes.empty());
}

// ---- Python environments, made by the real venv module ----------------------------------------

bool run(const std::vector<std::string>& arguments, const std::string& cwd = {}) {
  // Runs a command with a minimal environment derived from the test process's own environment.
  // Only success is reported back. The argument vector must be non-empty because its first element
  // is the executable.
  ProcessRunner runner(ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
  Command command;
  command.executable = arguments.front();
  command.arguments.assign(arguments.begin() + 1, arguments.end());
  // An empty cwd leaves the working directory unset rather than setting it to an empty path.
  if (!cwd.empty()) command.workingDirectory = cwd;
  command.timeout = 120;
  // Output is capped so a runaway child cannot grow the captured buffers without limit.
  command.maxOutputBytes = 1'000'000;
  return runner.run(command).succeeded();
}

// Skipped through the missing-program macro when /usr/bin/python3 is absent. --without-pip skips
// installing pip into the environment.
TEST(ProjectInspectorTest, RealVirtualEnvironmentDecidesPython) {
  if (!fs::exists("/usr/bin/python3")) BENCHLOFT_MISSING_PROGRAM() << "python3 is not installed";
  Machine machine;
  auto folder =
      machine.project("svc", {{"pyproject.toml", "[project]\nrequires-python = \">=3.8\"\n"}});
  ASSERT_TRUE(run({"/usr/bin/python3", "-m", "venv", "--without-pip", folder + "/.venv"}));
  // The interpreter that made it is the one recorded.
  auto pathPython = install("python", "2.7.18", OwnerKind::homebrew, "/usr/local/bin/python", true);
  auto report = machine.inspect(folder, snapshotOf({pathPython}));
  ASSERT_EQ(report.statuses.size(), 1u);
  const auto& status = report.statuses[0];
  EXPECT_EQ(status.state, State::satisfied) << status.explanation;
  EXPECT_EQ(status.resolvedSource, "Project virtual environment (.venv)");
  // No inventory id is recorded, because the environment's interpreter is not one of the
  // snapshot's installations.
  EXPECT_FALSE(status.resolvedInstallationID);
  // Only the "Python 3." prefix is checked, because the exact version depends on the machine's
  // python3.
  EXPECT_TRUE(
      status.explanation.starts_with("Project virtual environment (.venv) resolves Python 3."))
      << status.explanation;
  EXPECT_FALSE(report.environmentProblem);
  EXPECT_TRUE(report.isReady());
}

TEST(ProjectInspectorTest, VirtualEnvironmentWhoseBaseInterpreterWasRemoved) {
  if (!fs::exists("/usr/bin/python3")) BENCHLOFT_MISSING_PROGRAM() << "python3 is not installed";
  Machine machine;
  // A base interpreter of our own that can be removed afterwards.
  const std::string base = (machine.temp.path() / "base/bin").string();
  fs::create_directories(base);
  // canonical() follows any symlink, so a real binary is copied. The base can then be deleted
  // without touching the system interpreter.
  fs::copy_file(fs::canonical("/usr/bin/python3"), base + "/python3");
  auto linked = machine.project("linked", {{"requirements.txt", ""}});
  auto copied = machine.project("copied", {{"requirements.txt", ""}});
  // The default venv links bin/python to the base, while --copies copies it. The copied one lives
  // in "env", which also exercises that alternative folder name.
  ASSERT_TRUE(run({base + "/python3", "-m", "venv", "--without-pip", linked + "/.venv"}));
  ASSERT_TRUE(run({base + "/python3", "-m", "venv", "--without-pip", "--copies", copied + "/env"}));
  // Both are healthy while the base is there.
  EXPECT_FALSE(machine.inspect(linked, snapshotOf({})).environmentProblem);
  EXPECT_FALSE(machine.inspect(copied, snapshotOf({})).environmentProblem);

  // Removing the base breaks the two environments in different ways, as the following expectations
  // show.
  fs::remove_all(machine.temp.path() / "base");
  // A linked interpreter now points nowhere; a copied one still exists but its base is gone.
  EXPECT_EQ(machine.inspect(linked, snapshotOf({})).environmentProblem,
            "The virtual environment at .venv has no working interpreter (bin/python is missing "
            "or its target was removed). Recreate it.");
  // The copied interpreter still exists, so the problem is the recorded base. base lies outside
  // the fixture home, so its path is shown in full rather than with "~".
  auto copiedReport = machine.inspect(copied, snapshotOf({}));
  EXPECT_EQ(copiedReport.environmentProblem,
            "The virtual environment points to a base Python at " + base +
                " that no longer exists. Recreate it with an installed interpreter.");
  // The environment problem alone makes the project not ready.
  EXPECT_EQ(copiedReport.headline(), "Not ready: 1 issue(s)");
}

// .venv wins over venv even though .venv has no bin/python and venv does. Its missing interpreter
// is reported rather than its missing base, and the healthy venv is not consulted.
TEST(ProjectInspectorTest, ABrokenFirstEnvironmentIsStillTheOneUsed) {
  Machine machine;
  auto folder =
      machine.project("tool", {{".python-version", "3.12\n"},
                               {".venv/pyvenv.cfg", "home = /nowhere/bin\nversion = 3.12.1\n"},
                               {"venv/pyvenv.cfg", "version = 3.12.1\n"},
                               {"venv/bin/python", ""}});
  // The active PATH Python is 3.11.4, which does not meet the 3.12 pin, so once the broken
  // environment is skipped the status becomes a mismatch.
  auto brewPython =
      install("python", "3.11.4", OwnerKind::homebrew, "/opt/homebrew/bin/python3", true);
  auto report = machine.inspect(folder, snapshotOf({brewPython}));
  EXPECT_EQ(report.environmentProblem,
            "The virtual environment at .venv has no working interpreter (bin/python is missing "
            "or its target was removed). Recreate it.");
  // The chosen environment is still recorded even though it is broken.
  ASSERT_TRUE(report.environment);
  EXPECT_EQ(report.environment->root, folder + "/.venv");
  // The python status is decided from PATH.
  EXPECT_EQ(lines(report), (std::vector<std::string>{
                               "[mismatch] python|.python-version: Active for this app resolves "
                               "Python 3.11.4, but .python-version asks for 3.12."}));

  // version_info stands in for a missing version; the home folder is shown with "~".
  auto other = machine.project(
      "other", {{"env/pyvenv.cfg",
                 "=x\nhome = " + machine.home + "/gone/bin\nversion_info = 3.10.2.final.0\n"},
                {"env/bin/python", ""},
                {".python-version", "3.10\n"}});
  // The config's "=x" line has an empty key and must be tolerated. version_info "3.10.2.final.0"
  // is cut to "3.10.2", and a home under the fixture home is shown as "~/gone/bin".
  auto otherReport = machine.inspect(other, snapshotOf({}));
  EXPECT_EQ(otherReport.environmentProblem,
            "The virtual environment points to a base Python at ~/gone/bin that no longer exists. "
            "Recreate it with an installed interpreter.");
  EXPECT_EQ(otherReport.statuses.at(0).resolvedVersion, "3.10.2");
  // The recorded version satisfies the 3.10 pin, so the status is satisfied even though the base
  // is gone. That problem is reported separately as the environment problem.
  EXPECT_EQ(otherReport.statuses.at(0).state, State::satisfied);
}

// ---- Switch options ----------------------------------------------------------------------------

TEST(ProjectInspectorTest, SwitchOptionsByManager) {
  // Checks which switch options each version manager yields for unmet Node requirements.
  Machine machine;
  const std::string home = machine.home;
  const auto brewNode =
      install("node", "22.12.0", OwnerKind::homebrew, "/opt/homebrew/bin/node", true);
  // The managers themselves appear as installations under their own tool ids. Their presence is
  // what makes their options possible.
  const auto nvm = install("nvm", std::nullopt, OwnerKind::nvm, home + "/.nvm");
  const auto nvm18 =
      install("node", "18.19.0", OwnerKind::nvm, home + "/.nvm/versions/node/v18.19.0/bin/node");
  const auto nvm20 =
      install("node", "20.11.0", OwnerKind::nvm, home + "/.nvm/versions/node/v20.11.0/bin/node");
  const auto mise = install("mise", "2024.12.0", OwnerKind::homebrew, "/opt/homebrew/bin/mise");

  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<Installation> installations;
    std::vector<std::string> expected;
  };
  // Each case gives the declaration files, the inventory and the expected option ids. For "<22"
  // with both managers present, the nvm option takes 20.11.0, the greater of the two nvm Nodes
  // that match. For "^16" no nvm Node matches, so the option carries the spec text "16" itself.
  const std::vector<Case> cases = {
      // Only a machine-wide Node: the fallback names its owner.
      {{{".nvmrc", "20.11.0"}}, {brewNode}, {"none|20.11.0"}},
      // mise with nothing matching: a pin names its own version, a range gives no mise option.
      {{{".nvmrc", "v20.11.0"}}, {brewNode, mise}, {"mise|20.11.0"}},
      {{{"package.json", R"({"engines":{"node":">=23"}})"}}, {brewNode, mise}, {"none|>=23"}},
      // nvm: the greatest matching nvm Node.
      {{{"package.json", R"({"engines":{"node":"<22"}})"}},
       {brewNode, nvm, nvm18, nvm20, mise},
       {"mise|20.11.0", "nvm|20.11.0"}},
      {{{"package.json", R"({"engines":{"node":"^16"}})"}}, {brewNode, nvm, nvm18}, {"nvm|16"}},
      {{{".nvmrc", "lts/iron"}}, {brewNode, nvm, mise}, {}},
  };
  for (const auto& c : cases) {
    // Each case gets its own folder named from its index, taken as the element's offset in the
    // vector, so files from earlier cases cannot leak into later ones.
    auto folder = machine.project("p" + std::to_string(&c - cases.data()), c.files);
    auto report = machine.inspect(folder, snapshotOf(c.installations));
    ASSERT_EQ(report.statuses.size(), 1u);
    // On failure the first declaration file's content is printed.
    EXPECT_EQ(ids(report.statuses[0].switchOptions), c.expected) << c.files[0].second;
  }

  // The fallback's reason begins with the active owner.
  auto fallback = machine.inspector.switchOptions(
      ProjectRequirement{"node", "18", ProjectRequirement::Kind::pin, ".nvmrc",
                         VersionConstraint::Dialect::plain, ""},
      machine.home, snapshotOf({brewNode}), {});
  // The fallback is asked for directly. Its arguments are the requirement, the project folder (the
  // home here), the snapshot and an empty list of matching installs, and it yields a single
  // unavailable option.
  ASSERT_EQ(fallback.size(), 1u);
  EXPECT_EQ(fallback[0].summary, "No project-scoped switch is available.");
  EXPECT_FALSE(fallback[0].available);
  // The reason opens with the active copy's owner name and explains why no machine-wide change is
  // prepared.
  EXPECT_EQ(fallback[0].unavailableReason,
            "Homebrew only offers a machine-wide version. Changing it would affect every project, "
            "so Benchloft does not prepare that change. A version manager such as mise can select "
            "versions per project.");

  // An nvm option whose version .nvmrc already selects, with or without a leading v.
  for (const std::string nvmrc : {"20.11.0\n", "v20.11\n"}) {
    // Both spellings count as already selecting 20.11.0: the leading "v" is dropped and "20.11" is
    // taken as that version.
    auto folder = machine.project("selected", {{".nvmrc", nvmrc}});
    auto options = machine.inspector.switchOptions(
        ProjectRequirement{"node", ">=20", ProjectRequirement::Kind::range, "package.json",
                           VersionConstraint::Dialect::npm, ""},
        folder, snapshotOf({brewNode, nvm, nvm20}), {nvm20});
    // With the file already selecting the matching nvm Node, the only option is an informational
    // one and cannot be applied.
    ASSERT_EQ(options.size(), 1u);
    EXPECT_EQ(
        options[0].summary,
        ".nvmrc already selects 20.11.0. Run `nvm use` in the project's shell to activate it.");
    EXPECT_FALSE(options[0].available);
    EXPECT_EQ(options[0].unavailableReason,
              "The file already selects this version; the shell has not activated it.");
  }
}

// The fallback says what the active copy's owner really offers: one machine-wide version, its own
// choice among several, or nothing Benchloft knows of.
TEST(ProjectInspectorTest, TheFallbackSaysWhatTheOwnerOffers) {
  // Every owner kind is checked against the reason the fallback gives, using a system name set on
  // a separate layout.
  Machine machine;
  // Shared tail of the machine-wide reason; each case puts the owner's display name in front of
  // it.
  const std::string machineWide =
      " only offers a machine-wide version. Changing it would affect every project, so Benchloft "
      "does not prepare that change. A version manager such as mise can select versions per "
      "project.";
  // A manager's name appears twice in its reason: once as the manager, once in the instruction to
  // use it.
  auto manages = [](const std::string& owner) {
    return owner +
           " manages versions itself, but Benchloft has no project-scoped switch through it for "
           "this requirement. Install or select a matching version with " +
           owner +
           " in your terminal, then refresh. Changing the machine-wide version would affect every "
           "project, so Benchloft does not prepare that change.";
  };
  // Takes the tool's display name, not its id, so "node" shows as "Node.js".
  auto unknown = [](const std::string& tool) {
    return "Benchloft knows no project-scoped way to select " + tool +
           " here, and changing the machine-wide version would affect every project, so it "
           "prepares no change. A version manager such as mise can select versions per project.";
  };
  struct Case {
    std::string toolID;
    // An empty owner means no installation is added at all.
    std::optional<OwnerKind> activeOwner;  // none: nothing of the tool is installed
    std::string reason;
  };
  // The system owner kind is shown under the layout's system name rather than a fixed label.
  // Unknown owners and virtual-environment owners share the "knows no way" reason.
  const std::vector<Case> cases = {
      {"node", OwnerKind::homebrew, "Homebrew" + machineWide},
      {"python", OwnerKind::pythonOrg, "python.org installer" + machineWide},
      {"node", OwnerKind::macOS, "Debian GNU/Linux" + machineWide},
      {"python", OwnerKind::pyenv, manages("pyenv")},
      {"rust", OwnerKind::rustup, manages("rustup")},
      {"java", OwnerKind::sdkman, manages("SDKMAN")},
      {"node", OwnerKind::asdf, manages("asdf")},
      {"node", OwnerKind::unknown, unknown("Node.js")},
      {"python", OwnerKind::virtualEnvironment, unknown("Python")},
      {"go", std::nullopt, unknown("Go")},
  };
  // Copies the fixture layout and changes only the system name, leaving machine.inspector
  // untouched.
  MachineLayout debian = machine.inspector.layout;
  debian.systemName = "Debian GNU/Linux";
  const ProjectInspector inspector(debian);
  for (const auto& c : cases) {
    std::vector<Installation> installations;
    if (c.activeOwner) {
      // Every installed copy is 1.0.0, so the pinned "99" never matches and the fallback is always
      // reached.
      installations.push_back(install(c.toolID, "1.0.0", *c.activeOwner, "/opt/x/bin/" + c.toolID,
                                      /*active=*/true));
    }
    auto options = inspector.switchOptions(
        ProjectRequirement{c.toolID, "99", ProjectRequirement::Kind::pin, ".tool-versions",
                           VersionConstraint::Dialect::plain, ""},
        machine.home, snapshotOf(installations), {});
    // Whatever the owner, the single option is the fallback keyed by the spec "99".
    ASSERT_EQ(ids(options), std::vector<std::string>{"none|99"}) << c.reason;
    EXPECT_FALSE(options[0].available);
    EXPECT_EQ(options[0].unavailableReason, c.reason);
  }
}

// The system's own folders are shown under the machine's name, as the reports show them.
TEST(ProjectInspectorTest, TheSystemOwnerIsNamedAfterTheMachine) {
  // The system owner's display name follows the layout in matching lists, fallback reasons and
  // shim sources alike.
  Machine machine;
  MachineLayout debian = machine.inspector.layout;
  debian.systemName = "Debian GNU/Linux";
  const ProjectInspector inspector(debian);
  // The active Node is owned by the system owner kind, and its 20.20.2 meets the first project's
  // "20" pin but not the second's "22".
  const auto systemNode = install("node", "20.20.2", OwnerKind::macOS, "/usr/bin/node", true);
  auto satisfied = inspector.inspect(machine.project("api", {{".nvmrc", "20\n"}}),
                                     snapshotOf({systemNode}), kNow);
  ASSERT_EQ(satisfied.statuses.size(), 1u);
  EXPECT_EQ(satisfied.statuses[0].matchingInstalled,
            std::vector<std::string>{"20.20.2 \u00b7 Debian GNU/Linux \u00b7 /usr/bin/node"});

  auto unmet = inspector.inspect(machine.project("web", {{".nvmrc", "22\n"}}),
                                 snapshotOf({systemNode}), kNow);
  ASSERT_EQ(unmet.statuses.size(), 1u);
  ASSERT_EQ(unmet.statuses[0].switchOptions.size(), 1u);
  // Only the opening of the reason is checked; it must name the system rather than a fixed label.
  EXPECT_TRUE(unmet.statuses[0].switchOptions[0].unavailableReason.starts_with(
      "Debian GNU/Linux only offers a machine-wide version."))
      << unmet.statuses[0].switchOptions[0].unavailableReason;

  // A system-owned per-directory copy is treated as a shim, and its source carries the system
  // name.
  const auto shim = install("python", std::nullopt, OwnerKind::macOS, "/usr/bin/python3", true,
                            InstallScope::perDirectory);
  auto shimmed = inspector.inspect(machine.project("py", {{".python-version", "3.12\n"}}),
                                   snapshotOf({shim}), kNow);
  EXPECT_EQ(shimmed.statuses.at(0).resolvedSource, "Debian GNU/Linux shim (decides per directory)");

  // On a Mac (and in the sandbox) the name stays "macOS".
  auto mac =
      machine.inspect(machine.project("mac", {{".nvmrc", "20\n"}}), snapshotOf({systemNode}));
  // The fixture's layout never sets a system name, so its default label appears.
  EXPECT_EQ(mac.statuses.at(0).matchingInstalled,
            std::vector<std::string>{"20.20.2 \u00b7 macOS \u00b7 /usr/bin/node"});
}

// Declarations as real repositories write them, through the whole inspection.
TEST(ProjectInspectorTest, DeclarationsAsRepositoriesWriteThem) {
  // Real-world declaration styles run through the whole inspection, from reading the file to the
  // final status line.
  Machine machine;
  const auto python =
      install("python", "3.11.9", OwnerKind::homebrew, "/opt/homebrew/bin/python3", true);
  const auto node = install("node", "20.11.0", OwnerKind::homebrew, "/opt/homebrew/bin/node", true);
  // Every Ruby fixture is the same active machine-wide copy, differing only in version.
  auto ruby = [](std::string version) {
    return install("ruby", std::move(version), OwnerKind::homebrew, "/opt/homebrew/bin/ruby", true);
  };
  struct Case {
    std::string file, content;
    std::vector<Installation> installations;
    std::vector<std::string> expected;
  };
  // Names that start with a digit but are not versions, such as "3rd-party", count as aliases. A
  // Gemfile line with two clauses is judged as their combination and echoed joined by ", ", so
  // 3.1.2 fails "< 3.1.0" while 3.0.6 passes. A Ruby expression in the Gemfile yields no status,
  // and a trailing comment in .nvmrc is ignored.
  const std::vector<Case> cases = {
      {".python-version",
       "4dn-cloud-infra\n",
       {python},
       {"[unknown] python|.python-version: \u201c4dn-cloud-infra\u201d is an alias that only its "
        "manager can resolve, so it cannot be compared offline."}},
      {".python-version",
       "3rd-party\n",
       {python},
       {"[unknown] python|.python-version: \u201c3rd-party\u201d is an alias that only its manager "
        "can resolve, so it cannot be compared offline."}},
      {"Gemfile",
       "ruby '>= 2.5.0', '< 3.1.0'\n",
       {ruby("3.1.2")},
       {"[mismatch] ruby|Gemfile: Active for this app resolves Ruby 3.1.2, but Gemfile asks for >= "
        "2.5.0, < 3.1.0."}},
      {"Gemfile",
       "ruby '>= 2.5.0', '< 3.1.0'\n",
       {ruby("3.0.6")},
       {"[satisfied] ruby|Gemfile: Active for this app resolves Ruby 3.0.6, which satisfies >= "
        "2.5.0, < 3.1.0."}},
      {"Gemfile", "ruby File.read(\".ruby-version\").strip\n", {ruby("3.3.0")}, {}},
      {".nvmrc",
       "20 # LTS\n",
       {node},
       {"[satisfied] node|.nvmrc: Active for this app resolves Node.js 20.11.0, which satisfies "
        "20."}},
  };
  for (const auto& c : cases) {
    // Each case gets its own folder named from its index, as in the switch-option table.
    auto folder = machine.project("p" + std::to_string(&c - cases.data()), {{c.file, c.content}});
    auto report = machine.inspect(folder, snapshotOf(c.installations));
    EXPECT_EQ(lines(report), c.expected) << c.content;
    // A case with no statuses must fall back to the no-declarations headline.
    if (report.statuses.empty()) EXPECT_EQ(report.headline(), "No runtime declarations found");
    for (const auto& status : report.statuses) {
      // Nothing that is not a version is offered as one.
      if (status.state == State::unknown) EXPECT_TRUE(status.switchOptions.empty());
    }
  }
}

TEST(ProjectInspectorTest, PythonRubyAndHerdOptions) {
  Machine machine;
  const std::string home = machine.home;
  // Neither Python is active. Both match ">=3.12" and are passed to switchOptions as the matching
  // installs.
  const auto uvPython = install("python", "3.12.4", OwnerKind::uv,
                                home + "/.local/share/uv/python/3.12.4/bin/python3");
  const auto pyenvPython =
      install("python", "3.12.1", OwnerKind::pyenv, home + "/.pyenv/versions/3.12.1/bin/python3");
  auto folder = machine.project("py", {{".python-version", "3.12.1\n"}});
  auto python = machine.inspector.switchOptions(
      ProjectRequirement{"python", ">=3.12", ProjectRequirement::Kind::range, "pyproject.toml",
                         VersionConstraint::Dialect::pep440, ""},
      folder, snapshotOf({uvPython, pyenvPython}), {uvPython, pyenvPython});
  // Two options are expected in the order uv then pyenv. Only the uv option can be applied,
  // because .python-version already pins pyenv's 3.12.1.
  EXPECT_EQ(ids(python), (std::vector<std::string>{"uv|3.12.4", "pyenv|3.12.1"}));
  EXPECT_TRUE(python[0].available);
  EXPECT_EQ(python[0].summary,
            "Write .python-version so uv selects the installed 3.12.4 in this project.");
  EXPECT_FALSE(python[1].available);
  EXPECT_EQ(python[1].summary, ".python-version already selects 3.12.1.");

  // The Ruby manager is installed but holds no Ruby versions, so the option names the version
  // taken from "~> 3.3.0" for the user to build.
  const auto rbenv = install("rbenv", "1.3.0", OwnerKind::rbenv, home + "/.rbenv/bin/rbenv");
  auto ruby = machine.inspector.switchOptions(
      ProjectRequirement{"ruby", "~> 3.3.0", ProjectRequirement::Kind::range, "Gemfile",
                         VersionConstraint::Dialect::composer, ""},
      folder, snapshotOf({rbenv}), {});
  ASSERT_EQ(ids(ruby), std::vector<std::string>{"rbenv|3.3.0"});
  EXPECT_EQ(ruby[0].unavailableReason,
            "Building Ruby takes minutes and needs a compiler, so Benchloft leaves it to you: run "
            "`rbenv install 3.3.0` in your terminal, then refresh.");

  // Herd: its phpNN executables are its installed versions.
  const std::string herdBin = home + "/Library/Application Support/Herd/bin";
  // The herd script marks Herd as present. The empty files beside it stand for its PHP
  // executables.
  machine.temp.script("home/Library/Application Support/Herd/bin/herd", "exit 0");
  // Only names of "php" followed by digits count, read as major plus the remaining digits: php82
  // gives 8.2 and php810 gives 8.10. "php", "php8" and "phpx3" are skipped.
  for (const char* name : {"php82", "php83", "php", "php8", "phpx3", "php810"}) {
    machine.temp.write(std::string("home/Library/Application Support/Herd/bin/") + name, "");
  }
  // The scan reads the Herd bin folder under the layout's home, which is the fixture home.
  auto herd = machine.inspector.snapshotHerdPHP();
  std::vector<std::string> herdVersions;
  for (const auto& v : herd) herdVersions.push_back(v.description());
  // The order of the scan is not relied on. Sorting is by string, so "8.10" comes before "8.2".
  std::sort(herdVersions.begin(), herdVersions.end());
  EXPECT_EQ(herdVersions, (std::vector<std::string>{"8.10", "8.2", "8.3"}));
  // The snapshot and the matching list are both empty, so any Herd option comes from the scanned
  // executables alone.
  auto php = [&](std::string spec) {
    return machine.inspector.switchOptions(
        ProjectRequirement{"php", spec, ProjectRequirement::Kind::range, "composer.json",
                           VersionConstraint::Dialect::composer, ""},
        folder, snapshotOf({}), {});
  };
  // The range admits both 8.2 and 8.3, and the single option isolates the site to the greater,
  // 8.3.
  auto admitsBoth = php(">=8.2 <8.4");
  ASSERT_EQ(ids(admitsBoth), std::vector<std::string>{"herd|8.3"});
  EXPECT_EQ(
      admitsBoth[0].summary,
      "Isolate this site to PHP 8.3 in Laravel Herd (`herd php` and `herd composer` follow it).");
  // No scanned version meets "^7.4", so the one Herd option carries the spec itself and cannot be
  // applied.
  auto neither = php("^7.4");
  ASSERT_EQ(ids(neither), std::vector<std::string>{"herd|^7.4"});
  EXPECT_FALSE(neither[0].available);
  EXPECT_EQ(neither[0].unavailableReason,
            "Install the PHP version from Herd's settings, then refresh.");
}

// The window copies only the part of its inventory an inspection reads: inspecting that part
// must give the report the whole inventory gives, for every tool a declaration can name and
// every manager a switch goes through. The inventory holds a copy of every catalog tool, so a
// tool missing from the part shows as a changed verdict.
TEST(ProjectInspectorTest, TheConsultedPartGivesTheSameReportAsTheWholeInventory) {
  Machine machine;
  const std::string home = machine.home;
  std::vector<Installation> installations;
  // One active machine-wide copy of every catalog tool, so any tool dropped from the part changes
  // some verdict.
  for (const auto& tool : ToolCatalog::all()) {
    installations.push_back(
        install(tool.id, "1.0.0", OwnerKind::homebrew, "/opt/homebrew/bin/" + tool.id, true));
  }
  // Manager-owned copies added so that switch options through nvm, rbenv and pyenv are exercised
  // too.
  installations.push_back(
      install("node", "20.11.0", OwnerKind::nvm, home + "/.nvm/versions/node/v20.11.0/bin/node"));
  installations.push_back(
      install("ruby", "3.3.0", OwnerKind::rbenv, home + "/.rbenv/versions/3.3.0/bin/ruby"));
  installations.push_back(
      install("gem", "3.5.3", OwnerKind::rbenv, home + "/.rbenv/versions/3.3.0/bin/gem"));
  installations.push_back(
      install("python", "3.12.1", OwnerKind::pyenv, home + "/.pyenv/versions/3.12.1/bin/python3"));
  InventorySnapshot whole = snapshotOf(installations);
  // Packages and issues are filled only so the test can check that the part drops what an
  // inspection does not read.
  whole.packages.resize(50);
  whole.issues.resize(5);

  // Uses the alternate tool names "nodejs" and "golang", covering name mapping through the
  // consulted part.
  const std::string tools =
      "nodejs 20.11.0\npython 3.12.1\nruby 3.3.0\njava 21.0.2\ngolang 1.22.0\nrust 1.83.0\n"
      "php 8.3.0\n";
  // Each project mixes declaration files so that, together, they name every tool listed in the
  // final check.
  const std::vector<std::vector<std::pair<std::string, std::string>>> projects = {
      {{".nvmrc", "20\n"}, {".python-version", "3.12.1\n"}, {".ruby-version", "ruby-3.3.0\n"}},
      {{".tool-versions", tools}, {".java-version", "17\n"}},
      {{"mise.toml", "[tools]\nnode = \"22\"\ngo = \"1.23\"\nrust = \"1.80\"\n"},
       {"composer.json", R"({"require": {"php": "^8.2"}})"},
       {"pyproject.toml", "[project]\nrequires-python = \">=3.13\"\n"}},
      {{"Gemfile", "ruby '~> 3.2.0'\n"}, {".sdkmanrc", "java=21.0.2-tem\n"}},
  };
  const InventorySnapshot part = ProjectInspector::consultedPart(whole);
  // The part must be strictly smaller than the whole, or the equivalence check would prove
  // nothing.
  EXPECT_LT(part.installations.size(), whole.installations.size());
  EXPECT_TRUE(part.packages.empty());
  std::set<std::string> declared;
  for (std::size_t i = 0; i < projects.size(); ++i) {
    const std::string folder = machine.project("p" + std::to_string(i), projects[i]);
    const ProjectReport fromWhole = machine.inspect(folder, whole);
    for (const auto& status : fromWhole.statuses) declared.insert(status.requirement.toolID);
    // Whole reports are compared with operator==, so any difference in any field counts.
    EXPECT_EQ(machine.inspect(folder, part), fromWhole) << "project " << i;
  }
  // Confirms the projects really declared every one of these tools, so the comparison covered each
  // of them.
  EXPECT_EQ(declared,
            (std::set<std::string>{"go", "java", "node", "php", "python", "ruby", "rust"}));
}

// impact() takes a candidate version, a tool, project folders and the folder being changed. It
// returns one line per comparable requirement of that tool in each other project.
TEST(ProjectInspectorTest, ImpactOnOtherProjects) {
  Machine machine;
  auto a = machine.project(
      "a", {{".nvmrc", "20\n"}, {"package.json", R"({"engines":{"node":">=22"}})"}});
  auto b = machine.project("b", {{".nvmrc", "lts/iron\n"}, {".python-version", "3.12\n"}});
  auto c = machine.project("c", {{".node-version", "20.11.0\n"}});
  // c appears twice but is the folder being changed, so it yields no lines. b's alias and its
  // Python pin yield nothing. a's two Node requirements give one line each, in declaration order:
  // 20.11.0 meets "20" but fails ">=22".
  EXPECT_EQ(machine.inspector.impact("20.11.0", "node", {a, b, c, c}, c),
            (std::vector<std::string>{"a (.nvmrc: 20) would still be satisfied.",
                                      "a (package.json: >=22) would stop being satisfied."}));
  // "latest" is not a version, so nothing can be judged and the result is empty.
  EXPECT_TRUE(machine.inspector.impact("latest", "node", {a, b}, "").empty());
  // A folder that does not exist contributes no lines.
  EXPECT_TRUE(machine.inspector.impact("20", "node", {machine.home + "/missing"}, "").empty());
}

}  // namespace
}  // namespace benchloft
