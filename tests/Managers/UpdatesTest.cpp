/*
 * Tests for UpdatesService, which turns installed packages into update rows. They cover how it
 * maps package names to tool IDs, builds rows, links release notes, stores rows and checks as
 * JSON, plans upgrades, and checks Homebrew, npm and Python package sources. Most tests build a
 * Service fixture in which one FakeRunner, FakeHttp and FixedClock answer commands registered by
 * their exact command line. They then call check with an InventorySnapshot and a refresh flag, and
 * compare the rows, per-source results and refreshedMetadata. The sandbox tests instead copy a
 * directory from the source tree into a TempDir and run a real ProcessRunner against the brew
 * found there. Row order, reason sentences and source messages are compared as exact text, so any
 * wording change in the service must be made here as well.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>

#include "Inventory/PackageReader.h"
#include "Managers/Updates.h"
#include "support/Fakes.h"

namespace benchloft {
namespace {

using testing::FakeHttp;
using testing::FakeRunner;
using testing::FixedClock;
using testing::TempDir;
using Kind = ManagedPackage::Kind;
using State = UpdateItem::State;
using Source = UpdateItem::Source;
namespace fs = std::filesystem;

// The single instant the FixedClock reports; checkedAt must equal it, and the round-trip test
// looks for its UTC ISO text, with a trailing Z, in the encoded check.
const TimePoint kNow =
    std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + std::chrono::hours{9};
// Main Homebrew prefix; row ids built from it read like "formula|/opt/homebrew|git".
const std::string kBrew = "/opt/homebrew";
// Second Homebrew prefix, used only by the test that runs two prefixes at once.
const std::string kBrew2 = "/usr/local";
// An npm prefix path that exists only as text, for the read-only row test; no npm executable is
// created under it.
const std::string kNode = "/Users/ana/.nvm/versions/node/v20.11.0";
// The exact sentence the service puts on pinned Homebrew rows; the plan test also puts it on a row
// to show that a refusal returns the row's reason unchanged.
const std::string kPinned =
    "Pinned with `brew pin`. Benchloft respects the pin; unpin it in Homebrew to allow updates.";

// Builds a ManagedPackage; by default it is installed on request and not pinned, so dependencies
// pass onRequest = false and pinned packages pass both flags.
ManagedPackage package(Kind kind, std::string name, std::string version, std::string prefix,
                       bool onRequest = true, bool pinned = false) {
  ManagedPackage p;
  p.kind = kind;
  p.name = std::move(name);
  p.version = std::move(version);
  p.prefix = std::move(prefix);
  p.installedOnRequest = onRequest;
  p.pinned = pinned;
  return p;
}

// Builds an Installation whose id is toolID + "|" + resolvedPath, for example
// "yarn|/usr/local/lib/node_modules/yarn"; a read-only row for it takes that id with "tool|" in
// front.
Installation installation(std::string toolID, std::string toolName, OwnerKind owner,
                          std::string resolved, std::optional<std::string> version,
                          std::vector<std::string> activeFor,
                          std::optional<std::string> managerPrefix = std::nullopt,
                          std::optional<std::string> packageName = std::nullopt) {
  Installation i;
  i.toolID = std::move(toolID);
  i.toolName = std::move(toolName);
  i.owner = owner;
  i.resolvedPath = std::move(resolved);
  i.id = i.toolID + "|" + i.resolvedPath;
  i.version = std::move(version);
  i.activeFor = std::move(activeFor);
  i.managerPrefix = std::move(managerPrefix);
  i.packageName = std::move(packageName);
  return i;
}

// Fixture in which all three adapters and the service share one FakeRunner and one FixedClock, so
// every command any adapter issues is answered from, and logged in, the same runner. Members are
// initialised in declaration order, so the runner, layout, clock, directory and http fake all
// exist before service is built from them.
struct Service {
  std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
  // Only home is set; the adapters get no other layout paths.
  MachineLayout layout = [] {
    MachineLayout l;
    l.home = "/Users/ana";
    return l;
  }();
  std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>(kNow);
  // Two Node prefixes with an npm and a node the fakes answer for.
  TempDir dir;
  // A real directory under the temp dir, so npm rows with this prefix point at an existing bin
  // folder.
  std::string node = (dir.path() / "node").string();
  // Second npm prefix; npm globals here get their own source result and rows.
  std::string node2 = (dir.path() / "local").string();
  std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
  // Each adapter gets the shared runner and clock; only the language adapter also gets the http
  // fake, which it uses for PyPI lookups.
  UpdatesService service{HomebrewAdapter(runner, layout, clock), NpmAdapter(runner, layout, clock),
                         LanguagePackageAdapter(runner, layout, http, clock), layout, clock};

  // Writes executable npm and node files into both prefixes, so code that looks for those paths
  // finds files; what a command prints comes from what the tests register on the runner.
  Service() {
    for (const char* prefix : {"node", "local"}) {
      dir.script(std::string(prefix) + "/bin/npm", "exit 9\n");
      dir.script(std::string(prefix) + "/bin/node", "exit 9\n");
    }
  }

  // Produces the exact line the FakeRunner matches on: brew("/opt/homebrew", "update --quiet")
  // gives "/opt/homebrew/bin/brew update --quiet".
  static std::string brew(const std::string& prefix, const std::string& arguments) {
    return prefix + "/bin/brew " + arguments;
  }
  // Registers the reply to the JSON listing of outdated packages for one prefix, the command the
  // Homebrew check runs with or without a refresh.
  void outdated(const std::string& prefix, CommandResult result) {
    runner->on(brew(prefix, "outdated --json=v2"), std::move(result));
  }
};

// ---- Row rules -----------------------------------------------------------------------------

TEST(UpdateRows, ToolIDsOfHomebrewNames) {
  struct Case {
    const char* name;
    bool cask;
    std::optional<std::string> tool;
  };
  for (const auto& c : std::vector<Case>{{"python@3.12", false, "python"},
                                         {"python", false, "python"},
                                         {"node@20", false, "node"},
                                         {"php@8.3", false, "php"},
                                         {"wget", false, std::nullopt},
                                         {"claude-code", true, "claude"},
                                         {"claude-code", false, std::nullopt},
                                         {"docker", true, "docker"},
                                         {"node", true, std::nullopt},
                                         {"pyenv", false, "pyenv"},
                                         {"rust", false, "rust"}}) {
    // Streams the name and cask flag so a failure shows which case broke.
    EXPECT_EQ(UpdatesService::toolID(c.name, c.cask), c.tool) << c.name << " " << c.cask;
  }
}

TEST(UpdateRows, RowBuilder) {
  struct Case {
    ManagedPackage package;
    std::optional<std::string> candidate;
    std::string id;
    Source source;
    std::optional<std::string> tool;
    bool major;
  };
  const std::vector<Case> cases = {
      {package(Kind::formula, "node", "1.9.2", kBrew), "2.0.0", "formula|/opt/homebrew|node",
       Source::formula, "node", true},
      {package(Kind::npmGlobal, "@openai/codex", "0.3.1", "/usr/local"), "0.4.0",
       "npmGlobal|/usr/local|@openai/codex", Source::npmGlobal, "codex", true},
      {package(Kind::npmGlobal, "yarn", "0.3.1", "/usr/local"), "0.3.9",
       "npmGlobal|/usr/local|yarn", Source::npmGlobal, "yarn", false},
      {package(Kind::pnpmGlobal, "pnpm", "1.2", "/p"), "1.10", "pnpmGlobal|/p|pnpm",
       Source::pnpmGlobal, std::nullopt, false},
      {package(Kind::bunGlobal, "@anthropic-ai/claude-code", "1", "/b"), "latest",
       "bunGlobal|/b|@anthropic-ai/claude-code", Source::bunGlobal, "claude", false},
      {package(Kind::gem, "bundler", "2.5.0", "/r"), std::nullopt, "gem|/r|bundler", Source::gem,
       "bundler", false},
      {package(Kind::rustToolchain, "stable-aarch64-apple-darwin", "1.83.0", "/h/.rustup"),
       "1.84.0", "rustToolchain|/h/.rustup|stable-aarch64-apple-darwin", Source::rustToolchain,
       "rust", false},
      {package(Kind::uvTool, "ruff", "0.8", "/u"), "1.0", "uvTool|/u|ruff", Source::uvTool,
       std::nullopt, true},
      {package(Kind::cask, "codex", "not-a-version", kBrew), "1.0", "cask|/opt/homebrew|codex",
       Source::cask, "codex", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // item is static and needs no fixture; it only turns a package, state, candidate and reason
    // into a row.
    UpdateItem row = UpdatesService::item(c.package, State::available, c.candidate, "Why.");
    EXPECT_EQ(row.id, c.id);
    EXPECT_EQ(row.source, c.source);
    EXPECT_EQ(row.toolID, c.tool);
    EXPECT_EQ(row.isMajor, c.major);
    EXPECT_EQ(row.name, c.package.name);
    EXPECT_EQ(row.prefix, c.package.prefix);
    EXPECT_EQ(row.installed, c.package.version);
    EXPECT_EQ(row.candidate, c.candidate);
    EXPECT_EQ(row.reason, "Why.");
    // Homepage, dependencies and newestRelease stay empty in a built row; only a check fills them
    // in from Homebrew info or the npm registry.
    EXPECT_FALSE(row.homepage);
    EXPECT_TRUE(row.dependencies.empty());
    EXPECT_FALSE(row.newestRelease);
  }
}

// Release-note links come from the tool ID. Some templates put the candidate into the link, with
// or without a leading v; others give one fixed page. Either way a link needs a known tool and a
// candidate that reads as a version.
TEST(UpdateRows, ReleaseNotesLinks) {
  struct Case {
    std::optional<std::string> tool;
    std::optional<std::string> candidate;
    std::optional<std::string> link;
  };
  const std::vector<Case> cases = {
      {"node", "23.4.0", "https://github.com/nodejs/node/releases/tag/v23.4.0"},
      {"php", "8.3.4", "https://www.php.net/ChangeLog-8.php"},
      {"gh", "v2.63.2", "https://github.com/cli/cli/releases/tag/v2.63.2"},
      {"uv", "0.5.9", "https://github.com/astral-sh/uv/releases/tag/0.5.9"},
      {"git", "2.47.1", "https://github.com/git/git/tree/master/Documentation/RelNotes"},
      // Fixed links too need a candidate that reads as a version.
      {"git", "latest", std::nullopt},
      {"mise", std::nullopt, std::nullopt},
      {std::nullopt, "1.0", std::nullopt},
      {"wget", "1.25.0", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpdatesService::releaseNotes(c.tool, c.candidate), c.link)
        << c.tool.value_or("-") << " " << c.candidate.value_or("-");
  }
  EXPECT_EQ(UpdatesService::item(package(Kind::formula, "php@8.3", "8.2", kBrew), State::available,
                                 "8.3.4", "")
                .releaseNotes,
            "https://www.php.net/ChangeLog-8.php");
}

// managerName gives one display name for each Source. notManagedReason gives the read-only
// sentence for each OwnerKind, and for some owners that sentence includes ownerDetail or
// displayName.
TEST(UpdateRows, ManagerNamesAndReadOnlySentences) {
  UpdateItem row;
  const std::vector<std::pair<Source, std::string>> names = {
      {Source::formula, "Homebrew"},       {Source::cask, "Homebrew Cask"},
      {Source::npmGlobal, "npm (global)"}, {Source::tool, "Not managed by Benchloft"},
      {Source::gem, "RubyGems"},           {Source::cargo, "cargo install"},
      {Source::uvTool, "uv tool"},         {Source::rustToolchain, "rustup"}};
  for (const auto& [source, name] : names) {
    row.source = source;
    EXPECT_EQ(row.managerName(), name);
  }

  // Only the owner and ownerDetail change between calls; the other installation fields are fixed
  // placeholders.
  auto reason = [](OwnerKind owner, std::string detail = {}) {
    Installation i = installation("x", "X", owner, "/x", std::nullopt, {"x"});
    i.ownerDetail = std::move(detail);
    return UpdatesService::notManagedReason(i);
  };
  EXPECT_EQ(reason(OwnerKind::pyenv),
            "Managed by pyenv. Version selection is per project; see Projects.");
  // For a vendor installer the sentence opens with ownerDetail exactly as given, then adds the
  // fixed tail.
  EXPECT_EQ(reason(OwnerKind::vendorInstaller, "Claude Code's own installer"),
            "Claude Code's own installer. It updates itself or through its vendor; Benchloft does "
            "not replace it with another manager.");
  EXPECT_EQ(reason(OwnerKind::cargo),
            "Belongs to a cargo install package that is not listed as installed on request.");
  EXPECT_EQ(reason(OwnerKind::goInstall),
            "Installed with go install; see its own row if it is listed.");
  // The cask sentence includes displayName(homebrewCask), so renaming that owner changes this text
  // as well.
  EXPECT_EQ(reason(OwnerKind::homebrewCask), "Updates for " + displayName(OwnerKind::homebrewCask) +
                                                 " installs are not supported yet.");
  EXPECT_EQ(reason(OwnerKind::macOS), "Provided by Apple. It changes with macOS or Xcode updates.");
  // Every owner has a sentence.
  for (OwnerKind owner : allOwnerKinds()) EXPECT_FALSE(reason(owner).empty());
}

// ---- JSON ----------------------------------------------------------------------------------

TEST(UpdateDocuments, RoundTripAndOptionalKeys) {
  // Optional members that are empty are left out of the JSON entirely rather than written as null;
  // that is why a bare row has exactly the ten required keys listed further down.
  UpdateItem bare = UpdatesService::item(package(Kind::formula, "wget", "1.24", kBrew),
                                         State::upToDate, std::nullopt, "Nothing newer.");
  Json json = bare;
  for (const char* key : {"toolID", "candidate", "homepage", "releaseNotes", "newestRelease"}) {
    EXPECT_FALSE(json.contains(key)) << key;
  }
  EXPECT_EQ(json.size(), 10u);
  // Enums are written as their case names, such as "formula" and "upToDate".
  EXPECT_EQ(json["source"], "formula");
  EXPECT_EQ(json["state"], "upToDate");
  // Decoding the encoded row must give back an equal UpdateItem.
  EXPECT_EQ(decodeJson<UpdateItem>(json), bare);

  UpdateItem full = UpdatesService::item(package(Kind::formula, "node", "22.1.0", kBrew),
                                         State::available, "23.4.0", "Homebrew offers 23.4.0.");
  full.homepage = "https://nodejs.org/";
  full.dependencies = {"icu4c", "libuv"};
  full.newestRelease = "23.4.0";
  // Fields in order: checkedAt, items, sources, refreshedMetadata. A source result is manager,
  // prefix, succeeded, message.
  UpdateCheck check{kNow, {bare, full}, {{"Homebrew", kBrew, true, "Fine."}}, true};
  auto text = encodeJson(check);
  EXPECT_NE(text.find("\"checkedAt\": \"2026-12-14T09:00:00Z\""), std::string::npos);
  EXPECT_EQ(decodeJson<UpdateCheck>(std::string_view(text)), check);
  // A source's id joins manager and prefix with "|".
  EXPECT_EQ(check.sources[0].id(), "Homebrew|/opt/homebrew");

  // Required keys, known names.
  for (const char* key : {"id", "source", "name", "prefix", "installed", "state", "isMajor",
                          "reason", "dependencies", "installedOnRequest"}) {
    // Removing any one required key makes decodeJson return an empty result.
    Json broken = full;
    broken.erase(key);
    EXPECT_FALSE(decodeJson<UpdateItem>(broken)) << key;
  }
  // An unknown enum name is rejected rather than mapped to a default.
  Json unknown = full;
  unknown["source"] = "macports";
  EXPECT_FALSE(decodeJson<UpdateItem>(unknown));
  unknown = full;
  unknown["state"] = "outdated";
  EXPECT_FALSE(decodeJson<UpdateItem>(unknown));
  // One bad nested row is enough to fail decoding of the whole check.
  Json wholeCheck = check;
  wholeCheck["items"][1]["state"] = "outdated";
  EXPECT_FALSE(decodeJson<UpdateCheck>(wholeCheck));
  for (const char* key : {"checkedAt", "items", "sources", "refreshedMetadata"}) {
    Json broken = check;
    broken.erase(key);
    EXPECT_FALSE(decodeJson<UpdateCheck>(broken)) << key;
  }
}

// available() and failed() keep the rows in that state in their original order. Rows are named f0
// to f4 by index, so the first available row is f1 and the second failed row is f3.
TEST(UpdateDocuments, AvailableAndFailedListRows) {
  UpdateCheck check;
  for (State state : {State::checkFailed, State::available, State::upToDate, State::checkFailed,
                      State::available}) {
    check.items.push_back(UpdatesService::item(
        package(Kind::formula, "f" + std::to_string(check.items.size()), "1", kBrew), state,
        std::nullopt, ""));
  }
  // The failed Homebrew source is here to show that the filters look only at row states.
  check.sources = {{"Homebrew", kBrew, false, "Broken."}};
  ASSERT_EQ(check.available().size(), 2u);
  EXPECT_EQ(check.available()[0].name, "f1");
  ASSERT_EQ(check.failed().size(), 2u);
  EXPECT_EQ(check.failed()[1].name, "f3");
}

// ---- Plans ---------------------------------------------------------------------------------

TEST(UpdatePlans, RefusedWithTheRowsOwnReason) {
  // plan must refuse every row that is not available with a candidate. That covers upToDate,
  // pinned, checkFailed, notManaged and needsRuntime, an available row without a candidate, and an
  // available row whose source is tool. Each refusal message is the row's own reason.
  Service s;
  std::vector<UpdateItem> rows;
  for (State state : {State::upToDate, State::pinned, State::checkFailed, State::notManaged,
                      State::needsRuntime}) {
    rows.push_back(UpdatesService::item(package(Kind::formula, "git", "2.45", kBrew), state, "2.47",
                                        "Reason of " + toString(state) + "."));
  }
  // Available, but with no candidate there is nothing to install, so this is refused too.
  rows.push_back(UpdatesService::item(package(Kind::formula, "git", "2.45", kBrew),
                                      State::available, std::nullopt, "No candidate."));
  // A copy of the first row, relabelled as a read-only tool row; plan refuses it even though its
  // state is available.
  UpdateItem tool = rows.front();
  tool.source = Source::tool;
  tool.state = State::available;
  tool.reason = "A read-only sentence.";
  rows.push_back(tool);
  // The pinned row carries the real pinned sentence, so that exact text must come back.
  rows[1].reason = kPinned;
  for (const auto& row : rows) {
    auto plan = s.service.plan(row);
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error().message, row.reason);
  }
  // Refusals happen before any adapter runs a command.
  EXPECT_TRUE(s.runner->commands().empty());
}

// The fallback answers every unregistered command with success and empty output, so whatever
// commands the adapters run while planning do not fail.
TEST(UpdatePlans, HomebrewAndNpmRowsGoToTheirAdapters) {
  Service s;
  s.runner->fallback = FakeRunner::ok("");
  UpdateItem formula = UpdatesService::item(package(Kind::cask, "codex", "0.1.0", kBrew),
                                            State::available, "0.2.0", "Homebrew offers 0.2.0.");
  // A cask row goes to the Homebrew planner, which upgrades it with --cask. 0.1.0 to 0.2.0 is a
  // 0.x minor bump, so the plan is marked as a major change.
  auto plan = s.service.plan(formula);
  ASSERT_TRUE(plan.has_value()) << plan.error().message;
  EXPECT_EQ(plan->title, "Upgrade codex to 0.2.0");
  EXPECT_EQ(plan->steps[0].asCommand()->command.arguments,
            (std::vector<std::string>{"upgrade", "--cask", "codex"}));
  EXPECT_TRUE(plan->isMajorChange);

  // The prefix is s.node, where the fixture created an npm executable; the plan installs the exact
  // candidate globally as name@version.
  UpdateItem npm = UpdatesService::item(package(Kind::npmGlobal, "typescript", "5.6.0", s.node),
                                        State::available, "5.7.2", "Listed.");
  plan = s.service.plan(npm);
  ASSERT_TRUE(plan.has_value()) << plan.error().message;
  EXPECT_EQ(plan->steps[0].asCommand()->command.arguments,
            (std::vector<std::string>{"install", "-g", "typescript@5.7.2"}));
  // The npm planner's own refusal passes through unchanged.
  npm.candidate = "^5";
  // "^5" is a range rather than a version, so the npm planner refuses with its own message and
  // plan passes that message through instead of the row's reason.
  plan = s.service.plan(npm);
  ASSERT_FALSE(plan.has_value());
  EXPECT_NE(plan.error().message, npm.reason);
}

// ---- Check: Homebrew -----------------------------------------------------------------------

const std::string kOutdated = R"({"formulae":[
  {"name":"git","installed_versions":["2.45.2"],"current_version":"2.47.1","pinned":false},
  {"name":"pcre2","installed_versions":["10.42"],"current_version":"10.44","pinned":false},
  {"name":"python@3.12","installed_versions":["3.12.1"],"current_version":"3.12.8","pinned":false},
  {"name":"tool","installed_versions":["1.0"],"current_version":"2.0","pinned":true}],
  "casks":[{"name":"tool","installed_versions":["5.0"],"current_version":"5.1"}]})";

InventorySnapshot brewSnapshot() {
  InventorySnapshot snapshot;
  snapshot.brewPrefixes = {kBrew};
  snapshot.packages = {
      package(Kind::formula, "git", "2.45.2", kBrew),
      package(Kind::formula, "pcre2", "10.42", kBrew, false),              // outdated dependency
      package(Kind::formula, "gettext", "0.22.5", kBrew, false),           // current dependency
      package(Kind::formula, "python@3.12", "3.12.1", kBrew, true, true),  // pinned on disk
      package(Kind::cask, "tool", "5.0", kBrew),
      package(Kind::formula, "tool", "1.0", kBrew),
      package(Kind::formula, "wget", "1.25.0", kBrew),       // current
      package(Kind::formula, "other", "1.0", "/elsewhere"),  // not a present prefix
  };
  return snapshot;
}

void answerInfo(Service& s) {
  s.runner->on(Service::brew(kBrew, "info --json=v2 --formula git pcre2 python@3.12 tool"),
               FakeRunner::ok(R"({"formulae":[
      {"name":"git","homepage":"https://git-scm.com","dependencies":["gettext","pcre2"]},
      {"name":"tool","homepage":"https://formula.example","dependencies":[]}],"casks":[]})"));
  s.runner->on(Service::brew(kBrew, "info --json=v2 --cask tool"),
               FakeRunner::ok(R"({"formulae":[],"casks":[
      {"token":"tool","homepage":"https://cask.example","version":"5.1"}]})"));
}

// Without a refresh only the listing and info are used. The rows follow snapshot order, and the
// two packages that are dropped leave six.
TEST(UpdateCheckHomebrew, WithoutRefreshComparesLocalMetadata) {
  Service s;
  s.outdated(kBrew, FakeRunner::ok(kOutdated));
  answerInfo(s);
  UpdateCheck check = s.service.check(brewSnapshot(), false);

  // checkedAt comes from the fixture clock, not the system clock.
  EXPECT_EQ(check.checkedAt, kNow);
  EXPECT_FALSE(check.refreshedMetadata);
  EXPECT_EQ(check.sources,
            (std::vector<UpdateSourceResult>{
                {"Homebrew", kBrew, true, "Compared with Homebrew's local metadata."}}));
  std::vector<std::string> ids;
  for (const auto& row : check.items) ids.push_back(row.id);
  EXPECT_EQ(
      ids, (std::vector<std::string>{"formula|/opt/homebrew|git", "formula|/opt/homebrew|pcre2",
                                     "formula|/opt/homebrew|python@3.12", "cask|/opt/homebrew|tool",
                                     "formula|/opt/homebrew|tool", "formula|/opt/homebrew|wget"}));
  // git gets its candidate from the listing's current_version, and its homepage and dependencies
  // from info. Its release-notes link is the fixed git page, because "2.47.1" reads as a version.
  const auto& git = check.items[0];
  EXPECT_EQ(git.state, State::available);
  EXPECT_EQ(git.candidate, "2.47.1");
  EXPECT_EQ(git.reason, "Homebrew offers 2.47.1 for this prefix.");
  EXPECT_EQ(git.homepage, "https://git-scm.com");
  EXPECT_EQ(git.dependencies, (std::vector<std::string>{"gettext", "pcre2"}));
  EXPECT_EQ(git.releaseNotes, "https://github.com/git/git/tree/master/Documentation/RelNotes");
  // An outdated dependency is offered too; its info was not returned, so no homepage.
  EXPECT_EQ(check.items[1].state, State::available);
  EXPECT_FALSE(check.items[1].installedOnRequest);
  EXPECT_FALSE(check.items[1].homepage);
  // Pinned only on disk: still pinned, candidate kept.
  EXPECT_EQ(check.items[2].state, State::pinned);
  EXPECT_EQ(check.items[2].candidate, "3.12.8");
  EXPECT_EQ(check.items[2].reason, kPinned);
  // The cask and the formula of the same name each meet their own entry.
  EXPECT_EQ(check.items[3].state, State::available);
  EXPECT_EQ(check.items[3].candidate, "5.1");
  EXPECT_EQ(check.items[3].homepage, "https://cask.example");
  // The formula "tool" is not pinned in the snapshot, but the listing marks it pinned, so the
  // listing's flag also makes a row pinned.
  EXPECT_EQ(check.items[4].state, State::pinned);
  EXPECT_EQ(check.items[4].candidate, "2.0");
  EXPECT_EQ(check.items[4].homepage, "https://formula.example");
  // wget is not in the listing. Without a refresh the reason suggests Check now, because the local
  // metadata may be old.
  EXPECT_EQ(check.items[5].state, State::upToDate);
  EXPECT_EQ(check.items[5].reason,
            "No newer version in Homebrew's local metadata. Use Check now to refresh it.");
  // No refresh was run.
  for (const auto& line : s.runner->lines()) EXPECT_EQ(line.find(" update"), std::string::npos);
}

// A refresh that fails does not stop the listing from being used. The source fails, with the
// runner's error text inside the message. Rows the listing names keep their states, and rows it
// does not name become checkFailed, because stale metadata cannot rule out a newer version.
TEST(UpdateCheckHomebrew, FailedRefreshStillOffersWhatIsOutdated) {
  Service s;
  // The message is built from the result's exit code and its stderr text.
  s.runner->on(Service::brew(kBrew, "update --quiet"),
               FakeRunner::exit(1, "", "fatal: unable to access the remote"));
  s.outdated(kBrew, FakeRunner::ok(kOutdated));
  answerInfo(s);
  UpdateCheck check = s.service.check(brewSnapshot(), true);
  EXPECT_FALSE(check.refreshedMetadata);
  ASSERT_EQ(check.sources.size(), 1u);
  EXPECT_FALSE(check.sources[0].succeeded);
  EXPECT_EQ(check.sources[0].message,
            "Could not refresh Homebrew metadata (Exited with code 1: fatal: unable to access the "
            "remote). Results use older metadata.");
  EXPECT_EQ(check.items[0].state, State::available);
  EXPECT_EQ(check.items[2].state, State::pinned);
  EXPECT_EQ(check.items[5].state, State::checkFailed);
  EXPECT_EQ(check.items[5].reason,
            "Homebrew metadata could not be refreshed, so a newer version cannot be ruled out.");
}

// Runs once with exit 0 and once with exit 1; both must be read the same way.
TEST(UpdateCheckHomebrew, RefreshedMetadata) {
  // brew exits with 1 when something is outdated: the listing counts whatever the status.
  for (const auto& listing : {FakeRunner::ok(kOutdated), FakeRunner::exit(1, kOutdated)}) {
    // A new fixture each time, so replies registered in one run are not seen in the next.
    Service s;
    s.runner->on(Service::brew(kBrew, "update --quiet"), FakeRunner::ok());
    s.outdated(kBrew, listing);
    answerInfo(s);
    UpdateCheck check = s.service.check(brewSnapshot(), true);
    EXPECT_TRUE(check.refreshedMetadata);
    EXPECT_EQ(check.sources[0],
              (UpdateSourceResult{"Homebrew", kBrew, true,
                                  "Homebrew metadata refreshed from the network."}));
    EXPECT_EQ(check.items[0].state, State::available);
    // With fresh metadata, the up-to-date sentence no longer suggests checking again.
    EXPECT_EQ(check.items[5].reason, "No newer version in refreshed Homebrew metadata.");
  }
}

// A listing that fails, or says nothing readable, is a failed source: never "everything up to
// date".
TEST(UpdateCheckHomebrew, FailedListingIsAFailedSource) {
  // Each case gives the listing result and the exact message it must produce: exit code plus
  // stderr, "its output could not be read." for JSON without the lists or output that is not JSON,
  // and "Timed out".
  struct Case {
    const char* label;
    CommandResult result;
    std::string message;
  };
  const std::string prefix = "brew outdated did not return a result: ";
  const std::vector<Case> cases = {
      {"error exit", FakeRunner::exit(1, "", "Error: something broke"),
       prefix + "Exited with code 1: Error: something broke"},
      {"object without the lists", FakeRunner::ok(R"({"status":"ok"})"),
       prefix + "its output could not be read."},
      {"not JSON", FakeRunner::ok("Warning: nothing"), prefix + "its output could not be read."},
      {"timed out", CommandResult{CommandResult::TimedOut{}, {}, {}, false}, prefix + "Timed out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new fixture per case; no info replies are registered, since a failed listing leaves
    // nothing to ask about.
    Service s;
    s.runner->on(Service::brew(kBrew, "update --quiet"), FakeRunner::ok());
    s.outdated(kBrew, c.result);
    // The refresh is registered as succeeding, so only the listing fails.
    UpdateCheck check = s.service.check(brewSnapshot(), true);
    EXPECT_EQ(check.sources,
              (std::vector<UpdateSourceResult>{{"Homebrew", kBrew, false, c.message}}));
    // Only what was asked for is reported, each as not checked; the refresh itself worked.
    std::vector<std::string> names;
    // Every row must be checkFailed with no candidate, and its reason is the source message with
    // "Homebrew could not be queried: " in front.
    for (const auto& row : check.items) {
      names.push_back(row.name);
      EXPECT_EQ(row.state, State::checkFailed);
      EXPECT_EQ(row.reason, "Homebrew could not be queried: " + c.message);
      EXPECT_FALSE(row.candidate);
    }
    // Only packages installed on request remain: the dependencies pcre2 and gettext are dropped,
    // and so is "other", whose prefix is not listed. The cask and the formula "tool" each keep
    // their own row.
    EXPECT_EQ(names, (std::vector<std::string>{"git", "python@3.12", "tool", "tool", "wget"}));
    // refreshedMetadata follows the refresh itself, which worked, not the listing that failed
    // afterwards.
    EXPECT_TRUE(check.refreshedMetadata);
    EXPECT_FALSE(c.message.ends_with("Succeeded"));
  }
}

// ---- Check: npm ----------------------------------------------------------------------------

InventorySnapshot npmSnapshot(const Service& s) {
  // Seven npm globals across two prefixes. typescript appears in both at different versions, so it
  // gets one row for each prefix. The other names set up the registry cases in the next test.
  InventorySnapshot snapshot;
  snapshot.packages = {
      package(Kind::npmGlobal, "typescript", "5.7.2", s.node),
      package(Kind::npmGlobal, "eslint", "1.0.0", s.node, false),
      package(Kind::npmGlobal, "@openai/codex", "0.9.0", s.node),
      package(Kind::npmGlobal, "left-pad", "1.3.0", s.node),
      package(Kind::npmGlobal, "old", "2.0.0", s.node),
      package(Kind::npmGlobal, "older", "2.0.0", s.node),
      package(Kind::npmGlobal, "typescript", "5.0.0", s.node2),
  };
  return snapshot;
}

// Without a refresh no npm command runs at all. Every row is checkFailed with a Check now reason,
// and no source result is added.
TEST(UpdateCheckNpm, WithoutRefreshNothingIsAsked) {
  Service s;
  UpdateCheck check = s.service.check(npmSnapshot(s), false);
  EXPECT_TRUE(check.sources.empty());
  ASSERT_EQ(check.items.size(), 7u);
  for (const auto& row : check.items) {
    EXPECT_EQ(row.state, State::checkFailed);
    EXPECT_EQ(row.reason, "Not checked yet. npm needs the registry; use Check now.");
  }
  EXPECT_TRUE(s.runner->commands().empty());
}

// The npm listing exits 1 but its JSON is still read. For "old" and "older" the registry's latest
// is lower than what is installed, so the check asks npm view for the newest release and its
// engines.node range, and asks the prefix's node for its version.
TEST(UpdateCheckNpm, RegistryAnswersBecomeRows) {
  Service s;
  s.runner->on(s.node + "/bin/npm outdated -g --json",
               FakeRunner::exit(1, R"({"typescript":{"latest":"5.7.2"},"eslint":{"latest":"1.0"},
                 "@openai/codex":{"latest":"1.0.0"},"old":{"latest":"1.5.0"},
                 "older":{"latest":"1.9.0"}})"));
  // The newest release of old needs Node 22 or later, newer than the 20.11.0 reported below.
  s.runner->on(s.node + "/bin/npm view old@latest version engines.node --json",
               FakeRunner::ok(R"({"version":"3.0.0","engines.node":">=22"})"));
  // The view for older fails, so its row has no newestRelease and its reason is the more general
  // "newer releases do not accept" wording.
  s.runner->on(s.node + "/bin/npm view older@latest version engines.node --json",
               FakeRunner::exit(1, "", "E404"));
  // "v20.11.0\n" appears in reasons as 20.11.0: the v and the newline are dropped.
  s.runner->on(s.node + "/bin/node --version", FakeRunner::ok("v20.11.0\n"));
  // An empty object for the second prefix means none of its packages has anything newer.
  s.runner->on(s.node2 + "/bin/npm outdated -g --json", FakeRunner::ok("{}"));
  UpdateCheck check = s.service.check(npmSnapshot(s), true);

  EXPECT_TRUE(check.refreshedMetadata);
  EXPECT_EQ(check.sources, (std::vector<UpdateSourceResult>{
                               {"npm", s.node, true, "Compared with the npm registry."},
                               {"npm", s.node2, true, "Compared with the npm registry."}}));
  ASSERT_EQ(check.items.size(), 7u);
  // Same text: nothing newer.
  EXPECT_EQ(check.items[0].state, State::upToDate);
  EXPECT_EQ(check.items[0].reason, "The npm registry has nothing newer.");
  // Equal as versions, different as text: offered as the registry writes it.
  EXPECT_EQ(check.items[1].state, State::available);
  EXPECT_EQ(check.items[1].candidate, "1.0");
  // Whether a package was installed on request is carried over to its row unchanged.
  EXPECT_FALSE(check.items[1].installedOnRequest);
  // 0.9.0 to 1.0.0 is a major step. The release-notes link comes from the tool ID of the scoped
  // npm name.
  EXPECT_EQ(check.items[2].state, State::available);
  EXPECT_EQ(check.items[2].reason, "The npm registry lists 1.0.0 as latest.");
  EXPECT_TRUE(check.items[2].isMajor);
  EXPECT_EQ(check.items[2].releaseNotes, "https://github.com/openai/codex/releases");
  // Not listed: nothing newer.
  EXPECT_EQ(check.items[3].state, State::upToDate);
  // Registry older than installed: needs a newer runtime, no downgrade offered.
  EXPECT_EQ(check.items[4].state, State::needsRuntime);
  // No candidate is offered, because the only version npm offers for this Node is older than the
  // one installed.
  EXPECT_FALSE(check.items[4].candidate);
  EXPECT_EQ(check.items[4].newestRelease, "3.0.0");
  EXPECT_EQ(check.items[4].reason,
            "old 3.0.0 is the newest release, but it needs Node >=22 and this prefix runs Node "
            "20.11.0. For this Node npm only offers 1.5.0, older than the installed 2.0.0, so "
            "nothing is suggested: Benchloft does not offer downgrades. Install old under a newer "
            "Node to get the newest release.");
  EXPECT_EQ(check.items[5].state, State::needsRuntime);
  EXPECT_FALSE(check.items[5].newestRelease);
  EXPECT_TRUE(check.items[5].reason.starts_with(
      "Newer releases of older do not accept Node 20.11.0. For this Node npm only offers 1.9.0,"));
  // The second prefix's typescript row comes last, because rows keep snapshot order.
  EXPECT_EQ(check.items[6].prefix, s.node2);
  EXPECT_EQ(check.items[6].state, State::upToDate);
}

// The view reply has no engines.node and no node --version reply is registered, so the reason
// cannot name a range or a runtime version and falls back to general wording.
TEST(UpdateCheckNpm, NewestReleaseWithoutRangeAndUnknownNode) {
  Service s;
  InventorySnapshot snapshot;
  snapshot.packages = {package(Kind::npmGlobal, "old", "2.0.0", s.node)};
  s.runner->on(s.node + "/bin/npm outdated -g --json",
               FakeRunner::ok(R"({"old":{"latest":"1.5.0"}})"));
  s.runner->on(s.node + "/bin/npm view old@latest version engines.node --json",
               FakeRunner::ok(R"({"version":"3.0.0"})"));
  UpdateCheck check = s.service.check(snapshot, true);
  ASSERT_EQ(check.items.size(), 1u);
  EXPECT_TRUE(check.items[0].reason.starts_with(
      "old 3.0.0 is the newest release, but this prefix runs the Node in this prefix, which it "
      "does not accept. For this Node"));
}

// Homebrew and npm together. The first npm prefix's listing exits 1 with an error object, so that
// source fails, while Homebrew and the second prefix succeed. Sources are ordered Homebrew first,
// then npm prefixes in snapshot order, and one failed source is enough to clear refreshedMetadata.
TEST(UpdateCheckNpm, FailureOfOnePrefixClearsRefreshed) {
  Service s;
  InventorySnapshot snapshot = brewSnapshot();
  for (const auto& p : npmSnapshot(s).packages) snapshot.packages.push_back(p);
  s.runner->on(Service::brew(kBrew, "update --quiet"), FakeRunner::ok());
  s.outdated(kBrew, FakeRunner::ok(R"({"formulae":[],"casks":[]})"));
  s.runner->on(s.node + "/bin/npm outdated -g --json",
               FakeRunner::exit(1, R"({"error":{"code":"ENOTFOUND"}})"));
  s.runner->on(s.node2 + "/bin/npm outdated -g --json", FakeRunner::ok("{}"));
  UpdateCheck check = s.service.check(snapshot, true);
  EXPECT_FALSE(check.refreshedMetadata);
  ASSERT_EQ(check.sources.size(), 3u);
  EXPECT_TRUE(check.sources[0].succeeded);
  EXPECT_EQ(check.sources[1].manager, "npm");
  EXPECT_FALSE(check.sources[1].succeeded);
  // For npm the message includes only the exit code, not the error object printed on stdout.
  EXPECT_EQ(check.sources[1].message, "npm could not reach the registry: Exited with code 1");
  EXPECT_TRUE(check.sources[2].succeeded);
  std::size_t failed = 0;
  for (const auto& row : check.items) {
    if (row.prefix == s.node) {
      EXPECT_EQ(row.state, State::checkFailed);
      EXPECT_EQ(row.reason, check.sources[1].message);
      ++failed;
    }
  }
  // Six of the seven npm packages are in the first prefix; every one of them carries the failed
  // source's message as its reason.
  EXPECT_EQ(failed, 6u);
}

// With nothing to check, a requested refresh cannot fail, so refreshedMetadata is true; without a
// refresh it stays false.
TEST(UpdateCheck, NothingToAskIsStillRefreshed) {
  Service s;
  UpdateCheck check = s.service.check(InventorySnapshot{}, true);
  EXPECT_TRUE(check.refreshedMetadata);
  EXPECT_TRUE(check.items.empty());
  EXPECT_FALSE(s.service.check(InventorySnapshot{}, false).refreshedMetadata);
}

// ---- Check: language packages --------------------------------------------------------------

const std::string kPipx = "/Users/ana/.local/pipx";
// Prefix of the uv tool package in the language snapshot.
const std::string kUv = "/Users/ana/.local/share/uv/tools";

// Four pipx packages are installed on request: one is newer on PyPI, one is current, one has a
// name with a space, and one has the version "main". The pipx and uv dependencies produce no rows.
// The pipx installation supplies the path that ends up in each row's tools.
InventorySnapshot languageSnapshot() {
  InventorySnapshot snapshot;
  snapshot.packages = {
      package(Kind::pipx, "black", "24.1.0", kPipx),
      package(Kind::pipx, "httpie", "3.2.4", kPipx),
      package(Kind::pipx, "Bad Name", "1.0", kPipx),
      package(Kind::pipx, "odd", "main", kPipx),
      package(Kind::pipx, "helper", "1.0", kPipx, false),  // a dependency: never asked
      package(Kind::uvTool, "dep", "1.0", kUv, false),     // only dependencies: no lookup
  };
  snapshot.installations = {installation("pipx", "pipx", OwnerKind::homebrew,
                                         "/opt/homebrew/bin/pipx", "1.7.1", {"pipx"})};
  return snapshot;
}

// Registers the PyPI JSON reply for a name, with info.version set to the given version.
void answerPypi(Service& s, const std::string& name, const std::string& version) {
  s.http->on("https://pypi.org/pypi/" + name + "/json",
             HTTPResponse{R"({"info":{"version":")" + version + R"("}})", 200});
}

// Without a refresh PyPI is not asked. Rows are still built, each checkFailed and carrying the
// pipx path taken from the installation.
TEST(UpdateCheckLanguages, WithoutRefreshNotCheckedYet) {
  Service s;
  UpdateCheck check = s.service.check(languageSnapshot(), false);
  EXPECT_TRUE(check.sources.empty());
  ASSERT_EQ(check.items.size(), 4u);
  for (const auto& row : check.items) {
    EXPECT_EQ(row.state, State::checkFailed);
    EXPECT_EQ(row.reason, "Not checked yet. pipx needs its registry; use Check now.");
    ASSERT_TRUE(row.tools);
    EXPECT_EQ(row.tools->pipx, "/opt/homebrew/bin/pipx");
  }
  EXPECT_TRUE(s.http->requests().empty());
}

// A package the lookup did not compare is never up to date, and its source is not a success.
TEST(UpdateCheckLanguages, RegistryAnswersAndPackagesNotCompared) {
  // "Bad Name" has no registered answer, and "odd" has one, but its installed version "main"
  // cannot be compared. That makes 2 of 4 not compared, so the source reports failure and
  // refreshedMetadata is false, even though two rows did get results.
  Service s;
  answerPypi(s, "black", "24.10.0");
  answerPypi(s, "httpie", "3.2.4");
  answerPypi(s, "odd", "2.0");
  UpdateCheck check = s.service.check(languageSnapshot(), true);
  ASSERT_EQ(check.sources.size(), 1u);
  EXPECT_EQ(check.sources[0].manager, "pipx");
  EXPECT_EQ(check.sources[0].prefix, kPipx);
  EXPECT_FALSE(check.sources[0].succeeded);
  EXPECT_EQ(check.sources[0].message,
            "Compared with the Python package index. 2 of 4 packages could not be compared.");
  EXPECT_FALSE(check.refreshedMetadata);
  ASSERT_EQ(check.items.size(), 4u);
  EXPECT_EQ(check.items[0].state, State::available);
  EXPECT_EQ(check.items[0].candidate, "24.10.0");
  EXPECT_EQ(check.items[0].reason, "pipx offers 24.10.0.");
  EXPECT_EQ(check.items[1].state, State::upToDate);
  EXPECT_EQ(check.items[1].reason, "The registry has nothing newer.");
  for (int i : {2, 3}) {
    EXPECT_EQ(check.items[i].state, State::checkFailed) << check.items[i].name;
    EXPECT_FALSE(check.items[i].reason.empty());
  }
  // The "odd" row says why: its installed version does not read as a version.
  EXPECT_NE(check.items[3].reason.find("does not read as a version"), std::string::npos);
  for (const auto& row : check.items) EXPECT_TRUE(row.tools);

  // Everything compared: the source succeeds and names what was asked.
  Service clean;
  // Only black remains after the resize, and its PyPI version matches the installed one, so every
  // package is compared and the source succeeds.
  answerPypi(clean, "black", "24.1.0");
  InventorySnapshot snapshot = languageSnapshot();
  snapshot.packages.resize(1);
  check = clean.service.check(snapshot, true);
  EXPECT_EQ(check.sources, (std::vector<UpdateSourceResult>{
                               {"pipx", kPipx, true, "Compared with the Python package index."}}));
  EXPECT_TRUE(check.refreshedMetadata);
  EXPECT_EQ(check.items[0].state, State::upToDate);
}

// One failed lookup fails the whole source. Every row, httpie included even though its lookup
// answered, takes the source's message as its reason.
TEST(UpdateCheckLanguages, FailedLookupFailsItsRows) {
  Service s;
  s.http->failOn("https://pypi.org/pypi/black/json", "offline");
  InventorySnapshot snapshot = languageSnapshot();
  snapshot.packages.resize(2);
  answerPypi(s, "httpie", "3.2.4");
  UpdateCheck check = s.service.check(snapshot, true);
  ASSERT_EQ(check.sources.size(), 1u);
  EXPECT_FALSE(check.sources[0].succeeded);
  EXPECT_FALSE(check.refreshedMetadata);
  for (const auto& row : check.items) {
    EXPECT_EQ(row.state, State::checkFailed);
    EXPECT_EQ(row.reason, check.sources[0].message);
  }
}

// A pipx row is planned from the tool paths it carries; it does not look the tool up again.
TEST(UpdatePlans, LanguageRowsGoToTheirAdapter) {
  Service s;
  UpdateItem row = UpdatesService::item(package(Kind::pipx, "black", "24.1.0", kPipx),
                                        State::available, "24.10.0", "pipx offers 24.10.0.");
  // Without tools (a row saved before rows carried them) the planner sees no pipx.
  auto plan = s.service.plan(row);
  // Without tools the planner finds no pipx and refuses with its own message, which is not the
  // row's reason.
  ASSERT_FALSE(plan.has_value());
  EXPECT_NE(plan.error().message, row.reason);
  row.tools = LanguagePackageAdapter::Tools{};
  // Any existing executable path satisfies the planner.
  row.tools->pipx = (s.dir.path() / "node/bin/npm").string();  // any executable stands in
  plan = s.service.plan(row);
  ASSERT_TRUE(plan.has_value()) << plan.error().message;
  // The plan is filed under the language-packages manager.
  EXPECT_EQ(plan->subject.managerID, "language-packages");
  // The tools survive the stored document.
  EXPECT_EQ(decodeJson<UpdateItem>(Json(row)), row);
}

// ---- Check: read-only rows -----------------------------------------------------------------

TEST(UpdateCheck, ReadOnlyRowsForActiveToolsNoRowCovers) {
  // The listing is empty, so the node formula row is up to date and no Homebrew row is offered.
  Service s;
  s.outdated(kBrew, FakeRunner::ok(R"({"formulae":[],"casks":[]})"));
  InventorySnapshot snapshot;
  snapshot.brewPrefixes = {kBrew};
  snapshot.packages = {package(Kind::formula, "node", "22.12.0", kBrew),
                       package(Kind::npmGlobal, "@openai/codex", "0.9.0", kNode),
                       package(Kind::npmGlobal, "yarn", "1.22.0", kNode)};
  snapshot.installations = {
      // Homebrew-owned: never a read-only row, covered or not.
      installation("node", "Node.js", OwnerKind::homebrew, kBrew + "/Cellar/node/22.12.0/bin/node",
                   "22.12.0", {"node"}, kBrew),
      installation("git", "Git", OwnerKind::homebrew, kBrew + "/Cellar/git/2.45.2/bin/git",
                   "2.45.2", {"git"}, kBrew),
      // An npm global covered by its row (same tool id and prefix): none.
      installation("codex", "Codex", OwnerKind::npmGlobal, kNode + "/lib/node_modules/codex",
                   "0.9.0", {"codex"}, kNode),
      // An npm global whose row has another prefix: a row.
      installation("yarn", "Yarn", OwnerKind::npmGlobal, "/usr/local/lib/node_modules/yarn",
                   "1.22.0", {"yarn"}, "/usr/local"),
      // A gem whose package has a row by name (the gem row comes from the language check, so a
      // Homebrew row of the same name stands in here): none.
      installation("node", "Node.js", OwnerKind::rubyGem, "/r/bin/node", "1", {"nodejs"},
                   std::nullopt, "node"),
      // Not active for any name: none.
      installation("python", "Python", OwnerKind::pyenv,
                   "/Users/ana/.pyenv/versions/3.11.7/bin/python3", "3.11.7", {}),
      // Active without version.
      installation("python", "Python", OwnerKind::pyenv, "/Users/ana/.pyenv/shims/python3",
                   std::nullopt, {"python3"}),
      installation("claude", "Claude Code", OwnerKind::vendorInstaller,
                   "/Users/ana/.local/share/claude/versions/2.0.14", "2.0.14", {"claude"}),
  };
  // Index 7 is the vendor-installer installation; this detail becomes the opening words of its
  // read-only reason.
  snapshot.installations[7].ownerDetail = "Claude Code's native installer";
  // No refresh, so the npm rows are checkFailed; they still cover the installation with the same
  // tool and prefix.
  UpdateCheck check = s.service.check(snapshot, false);
  std::vector<UpdateItem> readOnly;
  for (const auto& row : check.items) {
    if (row.source == Source::tool) readOnly.push_back(row);
  }
  // Three installations get read-only rows: yarn, because its row's prefix differs; the pyenv
  // shim, active with no version; and the vendor installer. Homebrew-owned installations, covered
  // ones and ones active for no name get none.
  ASSERT_EQ(readOnly.size(), 3u);
  // A read-only row's id is "tool|" followed by the installation's id.
  EXPECT_EQ(readOnly[0].id, "tool|yarn|/usr/local/lib/node_modules/yarn");
  EXPECT_EQ(readOnly[0].reason, "npm global package; check its row for the registry result.");
  EXPECT_EQ(readOnly[1].name, "Python");
  // A missing version is shown as "unknown". The resolved path fills the prefix field, and the row
  // counts as installed on request.
  EXPECT_EQ(readOnly[1].installed, "unknown");
  EXPECT_EQ(readOnly[1].state, State::notManaged);
  EXPECT_TRUE(readOnly[1].installedOnRequest);
  EXPECT_EQ(readOnly[1].prefix, "/Users/ana/.pyenv/shims/python3");
  EXPECT_EQ(readOnly[1].toolID, "python");
  EXPECT_FALSE(readOnly[1].candidate);
  EXPECT_EQ(readOnly[2].reason,
            "Claude Code's native installer. It updates itself or through its vendor; Benchloft "
            "does not replace it with another manager.");
  // Read-only rows come last.
  EXPECT_EQ(check.items.back().id, readOnly.back().id);
}

// ---- Check: several prefixes at once -------------------------------------------------------

// The second prefix's listing is held until the first prefix's listing has started, and the
// first answers only after the second: so both run at the same time, and the rows still come
// in prefix order.
TEST(UpdateCheck, PrefixesAreConsultedTogetherAndKeepTheirOrder) {
  // Each wait is capped at 10 seconds, so the test finishes even if the two listings never
  // overlap.
  Service s;
  std::mutex mutex;
  std::condition_variable changed;
  bool firstStarted = false, secondAnswered = false;
  // This handler answers every command the runner receives. Anything other than an outdated
  // listing gets "{}" at once.
  s.runner->onAny([&](const Command& command) {
    // The two prefixes are told apart by the brew executable's full path.
    const bool first = command.executable == kBrew + "/bin/brew";
    if (command.arguments.front() != "outdated") return FakeRunner::ok("{}");
    std::unique_lock lock(mutex);
    if (first) {
      firstStarted = true;
      changed.notify_all();
      // wait_for releases the lock while it waits, so the second listing can take the lock and set
      // secondAnswered.
      changed.wait_for(lock, std::chrono::seconds(10), [&] { return secondAnswered; });
      return FakeRunner::ok(R"({"formulae":[{"name":"a","current_version":"2"}],"casks":[]})");
    }
    // The second listing answers only after the first has started.
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return firstStarted; });
    secondAnswered = true;
    changed.notify_all();
    return FakeRunner::ok(R"({"formulae":[{"name":"b","current_version":"2"}],"casks":[]})");
  });
  InventorySnapshot snapshot;
  snapshot.brewPrefixes = {kBrew, kBrew2};
  // The packages are listed b then a, but rows follow brewPrefixes order, so a from kBrew comes
  // first.
  snapshot.packages = {package(Kind::formula, "b", "1", kBrew2),
                       package(Kind::formula, "a", "1", kBrew)};
  UpdateCheck check = s.service.check(snapshot, false);
  EXPECT_TRUE(firstStarted && secondAnswered);
  ASSERT_EQ(check.items.size(), 2u);
  EXPECT_EQ(check.items[0].name, "a");
  EXPECT_EQ(check.items[1].name, "b");
  ASSERT_EQ(check.sources.size(), 2u);
  EXPECT_EQ(check.sources[0].prefix, kBrew);
  EXPECT_EQ(check.sources[1].prefix, kBrew2);
}

// ---- Check: the sandbox's stand-in brew ------------------------------------------------------

struct BrewSandbox {
  // Each sandbox lives in its own TempDir, so what one test writes does not reach another.
  TempDir dir;
  fs::path root = dir.path() / "sandbox";
  std::string prefix = (root / "opt/homebrew").string();
  // Copies sandbox/opt from the source tree, whose location comes from BENCHLOFT_SOURCE_DIR, into
  // the temp dir. Symlinks are copied as links, not followed.
  BrewSandbox() {
    fs::create_directories(root);
    fs::copy(fs::path(BENCHLOFT_SOURCE_DIR) / "sandbox/opt", root / "opt",
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  // Writes failure mode names into a file in the copied prefix; the cases below expect "update",
  // "outdated" and "outdated-unreadable" to make the refresh, the listing, or the listing's output
  // fail.
  void fail(const std::string& modes) {
    dir.write("sandbox/opt/homebrew/var/homebrew/stand-in-failures", modes);
  }
};

// Builds the snapshot by reading the copied prefix with PackageReader, so the packages come from
// the sandbox files rather than from hand-built values.
InventorySnapshot readSandbox(const BrewSandbox& sandbox) {
  InventorySnapshot snapshot;
  snapshot.brewPrefixes = {sandbox.prefix};
  MachineLayout layout;
  layout.home = (sandbox.root / "home").string();
  snapshot.packages = PackageReader{layout, nullptr}.brewPackages(sandbox.prefix);
  return snapshot;
}

// A real ProcessRunner with a minimal environment, so the sandbox brew actually runs. The language
// adapter gets no http client, and the clock is the system clock.
UpdatesService realService(const BrewSandbox& sandbox) {
  auto runner = std::make_shared<ProcessRunner>(
      ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
  MachineLayout layout;
  layout.home = (sandbox.root / "home").string();
  auto clock = std::make_shared<SystemClock>();
  // No registry is asked: the language kinds have nothing installed in this copy.
  return UpdatesService{HomebrewAdapter(runner, layout, clock), NpmAdapter(runner, layout, clock),
                        LanguagePackageAdapter(runner, layout, nullptr, clock), layout, clock};
}

// Maps each row id to its state and candidate. Looking up a missing id with operator[] inserts a
// default entry, so absence is checked with contains.
std::map<std::string, std::pair<State, std::optional<std::string>>> states(
    const UpdateCheck& check) {
  std::map<std::string, std::pair<State, std::optional<std::string>>> out;
  for (const auto& row : check.items) out[row.id] = {row.state, row.candidate};
  return out;
}

// Writes pending.tsv into the sandbox tap with a newer gettext; the expectations below find
// gettext only after a refresh.
TEST(UpdateCheckSandbox, StandInBrewWithAndWithoutRefresh) {
  BrewSandbox sandbox;
  // The tap's next metadata offers a newer gettext; only a refresh brings it.
  sandbox.dir.write(
      "sandbox/opt/homebrew/Library/Taps/benchloft/homebrew-sandbox/pending.tsv",
      "formula\tgettext\t0.23.1\thttps://www.gnu.org/software/gettext/\tGNU gettext\t\n"
      "formula\twget\t1.25.0\thttps://www.gnu.org/software/wget/\tGNU Wget\t\n");
  const InventorySnapshot snapshot = readSandbox(sandbox);
  const UpdatesService service = realService(sandbox);
  const std::string P = sandbox.prefix;

  // Compared without a refresh, so the pending gettext is not visible yet.
  UpdateCheck local = service.check(snapshot, false);
  EXPECT_EQ(local.sources, (std::vector<UpdateSourceResult>{
                               {"Homebrew", P, true, "Compared with Homebrew's local metadata."}}));
  auto rows = states(local);
  EXPECT_EQ(rows["formula|" + P + "|git"],
            std::pair(State::available, std::optional<std::string>("2.47.1")));
  EXPECT_EQ(rows["formula|" + P + "|python@3.12"].first, State::pinned);
  // pcre2 is a dependency, but it is outdated, so it still gets a row.
  EXPECT_EQ(rows["formula|" + P + "|pcre2"].first, State::available);  // a dependency
  EXPECT_FALSE(rows.contains("formula|" + P + "|gettext"));            // a current dependency
  EXPECT_EQ(rows["cask|" + P + "|visual-studio-code"].first, State::available);
  // Folders 99.0 and 100.0: 100.0 is installed, and 100.0 is what the tap offers.
  EXPECT_EQ(rows["cask|" + P + "|google-chrome"],
            std::pair(State::upToDate, std::optional<std::string>()));
  // Checks that the sandbox data gives node a major step, and gives git a homepage and
  // dependencies from brew info.
  for (const auto& row : local.items) {
    if (row.name == "node") EXPECT_TRUE(row.isMajor);
    if (row.name == "git") {
      EXPECT_EQ(row.homepage, "https://git-scm.com");
      EXPECT_EQ(row.dependencies, (std::vector<std::string>{"gettext", "pcre2"}));
    }
  }

  // The same snapshot checked with a refresh; gettext now has a row offering 0.23.1.
  UpdateCheck refreshed = service.check(snapshot, true);
  EXPECT_TRUE(refreshed.refreshedMetadata);
  EXPECT_EQ(refreshed.sources[0].message, "Homebrew metadata refreshed from the network.");
  rows = states(refreshed);
  EXPECT_EQ(rows["formula|" + P + "|gettext"],
            std::pair(State::available, std::optional<std::string>("0.23.1")));
}

// refreshOK is the expected refreshedMetadata, and listingFailure is the expected source message
// when the listing fails. With only the update mode set, the listing still works: git stays
// available, while google-chrome, which the listing does not name, becomes checkFailed.
TEST(UpdateCheckSandbox, StandInBrewFailures) {
  struct Case {
    std::string modes;
    bool refreshOK;
    std::optional<std::string> listingFailure;
  };
  const std::string prefix = "brew outdated did not return a result: ";
  const std::vector<Case> cases = {
      {"update\n", false, std::nullopt},
      {"outdated\n", true,
       prefix + "Exited with code 1: Error: Could not read the sandbox tap's index."},
      {"outdated-unreadable\n", true, prefix + "its output could not be read."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.modes);
    // A new sandbox per case, so the failure file of one case does not carry over.
    BrewSandbox sandbox;
    sandbox.fail(c.modes);
    UpdateCheck check = realService(sandbox).check(readSandbox(sandbox), true);
    ASSERT_EQ(check.sources.size(), 1u);
    EXPECT_FALSE(check.sources[0].succeeded);
    // A listing failure after a good refresh still leaves refreshedMetadata true; a failed refresh
    // clears it.
    EXPECT_EQ(check.refreshedMetadata, c.refreshOK);
    // When the listing fails every row is checkFailed. Otherwise only the refresh failed, and the
    // message opens with the brew update error.
    if (c.listingFailure) {
      EXPECT_EQ(check.sources[0].message, *c.listingFailure);
      for (const auto& row : check.items) EXPECT_EQ(row.state, State::checkFailed) << row.id;
    } else {
      EXPECT_TRUE(check.sources[0].message.starts_with(
          "Could not refresh Homebrew metadata (Exited with code 1: Error: Failed to update"));
      EXPECT_EQ(states(check)["formula|" + sandbox.prefix + "|git"].first, State::available);
      EXPECT_EQ(states(check)["cask|" + sandbox.prefix + "|google-chrome"].first,
                State::checkFailed);
    }
  }
}

}  // namespace
}  // namespace benchloft
