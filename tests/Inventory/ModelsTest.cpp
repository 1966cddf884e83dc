/*
 * Exercises the inventory model types: round trips of enumeration raw values, display names,
 * derived identifiers, PATH precedence and active-installation lookup on a snapshot, and JSON
 * encoding with strict decoding. The helper builders make one minimal installation and one
 * snapshot that fills every optional field, so the round trips meet each optional both present and
 * absent. Decoding must reject a whole snapshot when any required key is missing or any
 * enumeration, type or date text inside it is wrong. Unknown extra keys are ignored.
 */
#include <gtest/gtest.h>

#include <set>

#include "Inventory/Models.h"

namespace benchloft {
namespace {

// Builds a time point from whole seconds since the clock's epoch, so test instants compare exactly
// after a text round trip.
TimePoint at(int64_t seconds) { return TimePoint{std::chrono::seconds{seconds}}; }

// Minimal installation: the id is toolID|path, every name equals the toolID, and each entry of
// indices adds one visible path to the same file with that optional index and the symlink flag
// off. Owner and scope stay at their defaults, which encode as unknown.
Installation makeInstallation(std::string toolID, std::string path,
                              std::vector<std::string> activeFor = {},
                              std::vector<std::optional<int>> indices = {}) {
  Installation i;
  i.id = toolID + "|" + path;
  i.toolID = toolID;
  i.toolName = toolID;
  i.executableName = toolID;
  i.resolvedPath = path;
  for (auto index : indices) i.visiblePaths.push_back({path, index, false});
  i.versionEvidence = "";
  i.binaryKind = "Mach-O";
  i.activeFor = std::move(activeFor);
  return i;
}

// Fills every optional field of an Installation, and its second visible path has no index, so the
// JSON tests see optionals both present and absent in one value.
Installation fullInstallation() {
  Installation i;
  i.id = "node|/opt/homebrew/Cellar/node/20.11.0/bin/node";
  i.toolID = "node";
  i.toolName = "Node.js";
  i.executableName = "node";
  i.resolvedPath = "/opt/homebrew/Cellar/node/20.11.0/bin/node";
  i.visiblePaths = {{"/opt/homebrew/bin/node", 0, true},
                    {"/opt/homebrew/opt/node/bin/node", {}, true}};
  i.version = "20.11.0";
  i.versionEvidence = "Homebrew Cellar folder name";
  i.architectures = {"arm64"};
  i.binaryKind = "Mach-O";
  i.owner = OwnerKind::homebrew;
  i.ownerDetail = "Homebrew at /opt/homebrew";
  i.ownerEvidence = {"Resolves into the Cellar of /opt/homebrew."};
  i.scope = InstallScope::global;
  i.packageName = "node";
  i.managerPrefix = "/opt/homebrew";
  i.activeFor = {"node"};
  i.precedence = "First on PATH for node.";
  return i;
}

// Only the second package carries a module and only the first issue names a toolID, so each
// optional is encoded both ways inside one snapshot.
InventorySnapshot fullSnapshot() {
  InventorySnapshot s;
  s.capturedAt = at(1'714'564'800);
  s.context = EnvironmentContext{EnvironmentContext::Kind::custom,
                                 "Sandbox (simulated data)",
                                 {"/sim/usr/local/bin", "/sim/opt/homebrew/bin"},
                                 at(1'714'564'800),
                                 "Simulated."};
  s.machineArch = "arm64";
  s.installations = {fullInstallation(), makeInstallation("git", "/usr/bin/git", {"git"}, {1})};
  s.packages = {ManagedPackage{ManagedPackage::Kind::formula,
                               "node",
                               "20.11.0",
                               "/opt/homebrew",
                               true,
                               false,
                               {"18.19.0"},
                               std::nullopt},
                ManagedPackage{ManagedPackage::Kind::goBinary,
                               "gopls",
                               "v0.15.0",
                               "/Users/dev/go/bin",
                               true,
                               false,
                               {},
                               "golang.org/x/tools/gopls"}};
  s.issues = {
      ScanIssue{ScanIssue::Kind::brokenLink, "/opt/homebrew/bin/old", "A link is broken.", "node"},
      ScanIssue{ScanIssue::Kind::probeSkipped, "/tmp/x", "Not run.", std::nullopt}};
  s.brewPrefixes = {"/opt/homebrew"};
  s.isSandbox = true;
  return s;
}

TEST(ModelsTest, EnumerationsRoundTripThroughTheirRawValues) {
  // These checks pin the order of allOwnerKinds: homebrew first, herd ninth and unknown last, 27
  // in all.
  ASSERT_EQ(allOwnerKinds().size(), 27u);
  EXPECT_EQ(allOwnerKinds().front(), OwnerKind::homebrew);
  EXPECT_EQ(allOwnerKinds()[8], OwnerKind::herd);
  EXPECT_EQ(allOwnerKinds().back(), OwnerKind::unknown);
  std::set<std::string> names;
  // Each owner must survive toString followed by ownerKindFromString, and display names are
  // gathered to show that no two owners share one.
  for (auto owner : allOwnerKinds()) {
    EXPECT_EQ(ownerKindFromString(toString(owner)), owner);
    names.insert(displayName(owner));
  }
  EXPECT_EQ(names.size(), 27u);  // every owner is told apart on screen

  ASSERT_EQ(allPackageKinds().size(), 12u);
  EXPECT_EQ(allPackageKinds().front(), ManagedPackage::Kind::formula);
  EXPECT_EQ(allPackageKinds().back(), ManagedPackage::Kind::rustToolchain);
  for (auto kind : allPackageKinds()) EXPECT_EQ(packageKindFromString(toString(kind)), kind);

  EXPECT_EQ(allInstallScopes().size(), 7u);
  for (auto scope : allInstallScopes()) EXPECT_EQ(installScopeFromString(toString(scope)), scope);
  EXPECT_EQ(allToolKinds().size(), 4u);
  for (auto kind : allToolKinds()) EXPECT_EQ(toolKindFromString(toString(kind)), kind);
  // ScanIssue kinds have no all-list, so the five kinds are named here.
  for (auto kind :
       {ScanIssue::Kind::brokenLink, ScanIssue::Kind::unreadable, ScanIssue::Kind::probeFailed,
        ScanIssue::Kind::probeSkipped, ScanIssue::Kind::partial})
    EXPECT_EQ(scanIssueKindFromString(toString(kind)), kind);

  // Raw values are the exact case names, compared exactly.
  EXPECT_EQ(toString(OwnerKind::macOS), "macOS");
  EXPECT_EQ(toString(ToolKind::aiCLI), "aiCLI");
  EXPECT_EQ(toString(InstallScope::perDirectory), "perDirectory");
  // Parsing is case-sensitive and does not accept display names: a wrong case or a display name
  // gives no value rather than a near match.
  EXPECT_FALSE(ownerKindFromString("Homebrew"));
  EXPECT_FALSE(ownerKindFromString("macos"));
  EXPECT_FALSE(packageKindFromString("Formula"));
  EXPECT_FALSE(scanIssueKindFromString(""));
}

TEST(ModelsTest, UserFacingNames) {
  struct Case {
    OwnerKind owner;
    const char* name;
  } owners[] = {{OwnerKind::homebrewCask, "Homebrew Cask"},
                {OwnerKind::herd, "Laravel Herd"},
                {OwnerKind::cargo, "cargo install"},
                {OwnerKind::javaVM, "JDK installer"},
                {OwnerKind::pythonOrg, "python.org installer"},
                {OwnerKind::xcodeTools, "Xcode / Command Line Tools"},
                {OwnerKind::virtualEnvironment, "Virtual environment"},
                {OwnerKind::unknown, "Unknown"}};
  for (const auto& c : owners) EXPECT_EQ(displayName(c.owner), c.name);

  struct PackageCase {
    ManagedPackage::Kind kind;
    const char* name;
  } packages[] = {{ManagedPackage::Kind::formula, "Homebrew"},
                  {ManagedPackage::Kind::uvTool, "uv tool"},
                  {ManagedPackage::Kind::cargo, "cargo install"},
                  {ManagedPackage::Kind::goBinary, "go install"},
                  {ManagedPackage::Kind::rustToolchain, "rustup"}};
  // managerName names the tool that manages a package kind, which can differ from an owner's
  // display name; only cargo shares its text with the owner table.
  for (const auto& c : packages) EXPECT_EQ(managerName(c.kind), c.name);
}

TEST(ModelsTest, Identifiers) {
  ManagedPackage git{ManagedPackage::Kind::formula,
                     "git",
                     "2.44.0",
                     "/opt/homebrew",
                     true,
                     false,
                     {},
                     std::nullopt};
  // A package id joins kind, prefix and name with bars, so the same formula under two prefixes
  // gets two ids.
  EXPECT_EQ(git.id(), "formula|/opt/homebrew|git");
  ScanIssue issue{ScanIssue::Kind::brokenLink, "/usr/local/bin/node", "Broken.", std::nullopt};
  // An issue id is kind|path and leaves out the message.
  EXPECT_EQ(issue.id(), "brokenLink|/usr/local/bin/node");
}

TEST(ModelsTest, BestPathIndex) {
  // Paths without an index never count, so no paths and only unindexed paths both give no value;
  // {4, none, 1} gives the lowest index, 1, and 0 counts as a real index, not as absent.
  EXPECT_FALSE(makeInstallation("go", "/x/go").bestPathIndex());
  EXPECT_FALSE(makeInstallation("go", "/x/go", {}, {std::nullopt, std::nullopt}).bestPathIndex());
  EXPECT_EQ(makeInstallation("go", "/x/go", {}, {4, std::nullopt, 1}).bestPathIndex(), 1);
  EXPECT_EQ(makeInstallation("go", "/x/go", {}, {0}).bestPathIndex(), 0);
}

TEST(ModelsTest, ActiveInstallationsAndToolCount) {
  InventorySnapshot empty;
  // An empty snapshot answers with zero, an empty list or no installation rather than failing.
  EXPECT_EQ(empty.toolCount(), 0u);
  EXPECT_TRUE(empty.installationsOf("node").empty());
  EXPECT_FALSE(empty.active("node"));

  InventorySnapshot s;
  s.installations = {
      makeInstallation("python", "/a/python3.12", {"python3"}, {0}),
      makeInstallation("python", "/b/python3.11", {"python"}, {2}),
      makeInstallation("python", "/c/python3.9", {}, {3}),
      makeInstallation("ruby", "/x/ruby", {}, {}),   // only in a manager folder
      makeInstallation("ruby", "/y/ruby", {}, {5}),  // shadowed for every name
  };
  // toolCount counts distinct toolIDs, not installations: five installations of python and ruby
  // give 2.
  EXPECT_EQ(s.toolCount(), 2u);
  auto pythons = s.installationsOf("python");
  ASSERT_EQ(pythons.size(), 3u);
  EXPECT_EQ(pythons[1].resolvedPath, "/b/python3.11");
  // Two pythons are active for some name; the expected /a/python3.12 is both the first listed and
  // the one with the lowest PATH index.
  ASSERT_TRUE(s.active("python"));
  EXPECT_EQ(s.active("python")->resolvedPath, "/a/python3.12");
  EXPECT_EQ(s.installationsOf("ruby").size(), 2u);
  // Ruby has two installations, but neither is active for any name, so active returns nothing;
  // lookups by tool id are also case-sensitive.
  EXPECT_FALSE(s.active("ruby"));
  EXPECT_FALSE(s.active("Python"));
  EXPECT_TRUE(s.installationsOf("nvm").empty());
}

TEST(ModelsTest, InstallationJsonLeavesOutAbsentOptionals) {
  // A single unindexed visible path shows that pathIndex is dropped inside nested objects as well
  // as at the top level.
  auto bare = makeInstallation("go", "/usr/local/go/bin/go", {}, {std::nullopt});
  Json json = bare;
  for (const char* key : {"version", "packageName", "managerPrefix"})
    EXPECT_FALSE(json.contains(key)) << key;
  EXPECT_FALSE(json["visiblePaths"][0].contains("pathIndex"));
  EXPECT_EQ(json["owner"], "unknown");
  EXPECT_EQ(json["scope"], "unknown");
  // Decoding what was encoded must give an equal value: absent optionals come back absent and
  // default enumerations come back as unknown.
  EXPECT_EQ(decodeJson<Installation>(json), bare);

  // Null reads as absent.
  json["version"] = nullptr;
  json["packageName"] = nullptr;
  json["managerPrefix"] = nullptr;
  json["visiblePaths"][0]["pathIndex"] = nullptr;
  // Explicit nulls decode the same as missing keys, at the top level and inside visible paths.
  EXPECT_EQ(decodeJson<Installation>(json), bare);

  auto full = fullInstallation();
  Json fullJson = full;
  EXPECT_EQ(fullJson["version"], "20.11.0");
  EXPECT_EQ(fullJson["visiblePaths"][0]["pathIndex"], 0);
  EXPECT_EQ(fullJson["owner"], "homebrew");
  EXPECT_EQ(fullJson["scope"], "global");
  EXPECT_EQ(decodeJson<Installation>(fullJson), full);
}

TEST(ModelsTest, DecodingFailsOnAMissingRequiredKeyOrUnknownEnumerationText) {
  Json installation = fullInstallation();
  // Each required key is removed on its own, and losing any one of them must fail decoding;
  // optional keys such as version are absent from the list because absence is allowed.
  for (const char* key : {"id", "toolID", "toolName", "executableName", "resolvedPath",
                          "visiblePaths", "versionEvidence", "architectures", "binaryKind", "owner",
                          "ownerDetail", "ownerEvidence", "scope", "activeFor", "precedence"}) {
    Json broken = installation;
    broken.erase(key);
    EXPECT_FALSE(decodeJson<Installation>(broken)) << key;
  }
  // Required keys of a nested visible path are enforced too, so a failure inside one element fails
  // the whole installation.
  for (const char* key : {"path", "isSymlink"}) {
    Json broken = installation;
    broken["visiblePaths"][0].erase(key);
    EXPECT_FALSE(decodeJson<Installation>(broken)) << key;
  }

  // packages[1] is the gopls entry, whose module is present; module is optional and so is not in
  // the list, as toolID is not in the issue list.
  Json package = fullSnapshot().packages[1];
  for (const char* key :
       {"kind", "name", "version", "prefix", "installedOnRequest", "pinned", "otherVersions"}) {
    Json broken = package;
    broken.erase(key);
    EXPECT_FALSE(decodeJson<ManagedPackage>(broken)) << key;
  }
  Json issue = fullSnapshot().issues[0];
  for (const char* key : {"kind", "path", "message"}) {
    Json broken = issue;
    broken.erase(key);
    EXPECT_FALSE(decodeJson<ScanIssue>(broken)) << key;
  }

  Json snapshot = fullSnapshot();
  // Every top-level snapshot key is required, including the nested context and the isSandbox flag.
  for (const char* key : {"capturedAt", "context", "machineArch", "installations", "packages",
                          "issues", "brewPrefixes", "isSandbox"}) {
    Json broken = snapshot;
    broken.erase(key);
    EXPECT_FALSE(decodeJson<InventorySnapshot>(broken)) << key;
  }

  // One bad enumeration text anywhere fails the whole snapshot.
  struct Case {
    const char* what;
    Json::json_pointer pointer;
    Json value;
  } cases[] = {
      {"owner", Json::json_pointer("/installations/1/owner"), "Homebrew"},
      {"scope", Json::json_pointer("/installations/0/scope"), "machine"},
      {"package kind", Json::json_pointer("/packages/0/kind"), "brew"},
      {"issue kind", Json::json_pointer("/issues/0/kind"), "broken"},
      {"context kind", Json::json_pointer("/context/kind"), "shell"},
      {"wrong type", Json::json_pointer("/isSandbox"), "yes"},
      {"fractional path index", Json::json_pointer("/installations/0/visiblePaths/0/pathIndex"),
       1.5},
      {"path index past int", Json::json_pointer("/installations/0/visiblePaths/0/pathIndex"),
       1e300},
      {"path index as text", Json::json_pointer("/installations/0/visiblePaths/0/pathIndex"), "0"},
      {"bad date", Json::json_pointer("/capturedAt"), "today"},
  };
  // broken is a fresh copy each time, so each row fails on its one bad value alone. A JSON pointer
  // reaches into arrays, and the pathIndex rows show that 1.5 and 1e300 are numbers that do not
  // fit an int, while "0" is text, and all three are rejected.
  for (const auto& c : cases) {
    Json broken = snapshot;
    broken[c.pointer] = c.value;
    EXPECT_FALSE(decodeJson<InventorySnapshot>(broken)) << c.what;
  }
}

TEST(ModelsTest, SnapshotJsonRoundTrip) {
  auto snapshot = fullSnapshot();
  Json json = snapshot;
  // capturedAt encodes as UTC text with a Z suffix, and the context kind as its raw case name.
  EXPECT_EQ(json["capturedAt"], "2024-05-01T12:00:00Z");
  EXPECT_EQ(json["context"]["kind"], "custom");
  EXPECT_EQ(json["packages"][1]["module"], "golang.org/x/tools/gopls");
  // Absent optionals are left out of each array element rather than written as null.
  EXPECT_FALSE(json["packages"][0].contains("module"));
  EXPECT_EQ(json["issues"][0]["toolID"], "node");
  EXPECT_FALSE(json["issues"][1].contains("toolID"));

  // Through the saved text and back, unknown keys ignored.
  json["futureField"] = 1;
  // encodeJson gives the saved text; decoding from a string_view parses that text, and the extra
  // futureField must not stop it.
  std::string text = encodeJson(json);
  auto decoded = decodeJson<InventorySnapshot>(std::string_view(text));
  ASSERT_TRUE(decoded);
  // Equality covers every field, so anything lost in the text form shows up here.
  EXPECT_EQ(*decoded, snapshot);
}

}  // namespace
}  // namespace benchloft
