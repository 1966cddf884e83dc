#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Core/Text.h"
#include "Features/ProjectSwitcher.h"
#include "Managers/Mise.h"
#include "Managers/OperationCoordinator.h"
#include "Managers/ProjectFiles.h"
#include "support/Fakes.h"

namespace benchloft {
namespace {

namespace fs = std::filesystem;
using testing::FakeRunner;
using testing::TempDir;

const fs::path kSandbox = fs::path(BENCHLOFT_SOURCE_DIR) / "sandbox";

ProjectRequirement requirement(
    std::string toolID, std::string spec, std::string file,
    VersionConstraint::Dialect dialect = VersionConstraint::Dialect::plain) {
  return ProjectRequirement{std::move(toolID), std::move(spec), ProjectRequirement::Kind::pin,
                            std::move(file),   dialect,         ""};
}

SwitchOption option(std::string manager, std::string version) {
  return SwitchOption{std::move(manager), std::move(version), "summary", true, ""};
}

struct Fixture {
  TempDir temp;
  std::string home = (temp.path() / "home").string();
  std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
  RuntimeSwitcher switcher{[this] {
                             MachineLayout layout;
                             layout.home = home;
                             return layout;
                           }(),
                           runner};

  std::string project(const std::string& name,
                      const std::vector<std::pair<std::string, std::string>>& files = {}) {
    const std::string folder = home + "/" + name;
    fs::create_directories(folder);
    for (const auto& [file, content] : files) temp.write("home/" + name + "/" + file, content);
    return folder;
  }
};

TEST(RuntimeSwitcherTest, AnUnavailableOptionIsRefusedWithItsOwnReason) {
  Fixture f;
  SwitchOption unavailable{"none", "18", "No project-scoped switch is available.", false,
                           "Homebrew only offers a machine-wide version."};
  auto plan = f.switcher.plan(unavailable, requirement("node", "18", ".nvmrc"), f.project("a"),
                              InventorySnapshot{}, {});
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().message, "Homebrew only offers a machine-wide version.");

  // A manager this switcher does not know is refused with the option's reason as well.
  SwitchOption odd{"volta", "20", "s", true, "Not available."};
  auto other = f.switcher.plan(odd, requirement("node", "20", ".nvmrc"), f.project("a"),
                               InventorySnapshot{}, {});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message, "Not available.");
}

TEST(RuntimeSwitcherTest, VersionFilePlans) {
  Fixture f;
  const std::string web = f.project("web");
  auto created = f.switcher.plan(option("nvm", "20.11.0"), requirement("node", "20", ".nvmrc"), web,
                                 InventorySnapshot{}, {});
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_EQ(created->kind, OperationPlan::Kind::switchRuntime);
  EXPECT_EQ(created->title, "Select Node.js 20.11.0 for this project");
  EXPECT_EQ(created->managerName, "nvm");
  EXPECT_EQ(created->scope, "Project web");
  EXPECT_EQ(created->target, web);
  EXPECT_FALSE(created->requiresNetwork);
  EXPECT_FALSE(created->isMajorChange);
  EXPECT_TRUE(created->warnings.empty());
  EXPECT_EQ(created->subject,
            (PlanSubject{"file", ".nvmrc", web + "/.nvmrc", "20.11.0", {{"within", web}}}));
  EXPECT_EQ(created->fingerprint, (Fingerprint{{"installed", "absent"}}));
  ASSERT_EQ(created->steps.size(), 1u);
  EXPECT_EQ(created->steps[0], PlanStep::writeFile(web + "/.nvmrc", "20.11.0\n",
                                                   "Single-line version file read by nvm.", web));
  EXPECT_EQ(created->effects,
            (std::vector<std::string>{
                "Creates .nvmrc containing 20.11.0.",
                "Only this project is affected: the change is a file inside web.",
                "No other inspected project shares this file.",
                "Takes effect when a shell runs `nvm use` in this directory. Benchloft does not "
                "source nvm."}));

  // An existing file: the first effect names what it holds now.
  f.temp.write("home/web/.nvmrc", "\n18.19.0\n");
  auto replaced = f.switcher.plan(option("nvm", "20.11.0"), requirement("node", "20", ".nvmrc"),
                                  web, InventorySnapshot{}, {web});
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->effects.front(),
            "Replaces the content of .nvmrc (currently 18.19.0) with 20.11.0.");
  EXPECT_EQ(replaced->effects[2], "No other inspected project shares this file.");
  EXPECT_EQ(replaced->fingerprint, (Fingerprint{{"installed", "18.19.0"}}));

  // Python through uv and Ruby through rbenv.
  auto python =
      f.switcher.plan(option("uv", "3.12.4"), requirement("python", ">=3.12", "pyproject.toml"),
                      web, InventorySnapshot{}, {});
  ASSERT_TRUE(python);
  EXPECT_EQ(python->title, "Select Python 3.12.4 for this project");
  EXPECT_EQ(python->managerName, "uv");
  EXPECT_EQ(python->subject.location, web + "/.python-version");
  EXPECT_EQ(python->effects.back(),
            "uv reads the file the next time it runs here. An existing virtual environment keeps "
            "its interpreter until recreated.");
  auto ruby = f.switcher.plan(option("rbenv", "3.3.0"), requirement("ruby", "3.3.0", "Gemfile"),
                              web, InventorySnapshot{}, {});
  ASSERT_TRUE(ruby);
  EXPECT_EQ(ruby->subject.name, ".ruby-version");
  EXPECT_EQ(ruby->effects.back(),
            "rbenv reads the file the next time a Ruby command runs here. Run `bundle install` "
            "afterwards if the project's gems are not installed for this Ruby.");
}

// The effect quotes what the file holds now: only its first line, with secrets masked, never
// long, never acting on a terminal (a version file may hold anything, a linked token included).
TEST(RuntimeSwitcherTest, TheReplacedContentIsQuotedByItsFirstLineRedacted) {
  Fixture f;
  const std::string web = f.project("web");
  const std::string longLine(300, '1');
  struct Case {
    std::string content, quoted;
  };
  const std::vector<Case> cases = {
      {"\n\n  18.19.0  \n", "18.19.0"},
      {"18.19.0\nlts/iron\n", "18.19.0 \u2026"},
      {"//registry.npmjs.org/:_authToken=npm_secretvalue\nemail=me@example.com\n",
       "//registry.npmjs.org/:_authToken=<redacted> \u2026"},
      {"token=abc123", "token=<redacted>"},
      {"npm_abcdefghijklmnopqrstuvwx\n", "<redacted-token>"},
      {f.home + "/.nvm/alias/default\n", "~/.nvm/alias/default"},
      {"\x1b]0;owned\x07 20\n", "\\e]0;owned\\x07 20"},
      {longLine + "\n2\n", shortened(longLine, 120) + " \u2026"},
  };
  for (const auto& c : cases) {
    f.temp.write("home/web/.nvmrc", c.content);
    auto plan = f.switcher.plan(option("nvm", "20.11.0"), requirement("node", "20", ".nvmrc"), web,
                                InventorySnapshot{}, {});
    ASSERT_TRUE(plan) << plan.error().message;
    EXPECT_EQ(plan->effects.front(),
              "Replaces the content of .nvmrc (currently " + c.quoted + ") with 20.11.0.")
        << c.content;
  }
}

// A version file that is a link leading out of the project is never written through: the write
// would replace the file it points at (a token file, the SSH configuration), not the project's.
TEST(RuntimeSwitcherTest, AVersionFileThatLinksOutOfTheProjectIsRefused) {
  struct Case {
    std::string file, target;  // the link in the project and what it holds
    bool refused;
  };
  const std::vector<Case> cases = {
      {".nvmrc", "../.npmrc", true},
      {".nvmrc", "@HOME@/.ssh/config", true},
      {".ruby-version", "../not-yet-there", true},
      {".python-version", "..", true},
      {".nvmrc", "chain", true},  // chain -> ../.npmrc
      {".nvmrc", "config/nvmrc", false},
      {".nvmrc", "config/not-yet-there", false},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.temp.write("home/.npmrc", "//registry.npmjs.org/:_authToken=npm_secretvalue\n");
    f.temp.write("home/.ssh/config", "Host *\n");
    const std::string web = f.project("web", {{"config/nvmrc", "18\n"}});
    const std::string target = replaceAll(c.target, "@HOME@", f.home);
    fs::create_symlink("../.npmrc", web + "/chain");
    fs::create_symlink(target, web + "/" + c.file);
    const std::string manager = c.file == ".nvmrc"          ? "nvm"
                                : c.file == ".ruby-version" ? "rbenv"
                                                            : "pyenv";
    auto plan = f.switcher.plan(option(manager, "20.11.0"), requirement("node", "20", c.file), web,
                                InventorySnapshot{}, {});
    if (c.refused) {
      ASSERT_FALSE(plan) << c.file << " -> " << c.target;
      EXPECT_EQ(plan.error().message,
                c.file + " is a link to " + target +
                    ", which leads out of the project folder, so Benchloft does not write through "
                    "it.");
    } else {
      ASSERT_TRUE(plan) << plan.error().message;
      EXPECT_EQ(plan->steps.size(), 1u);
    }
  }
}

TEST(RuntimeSwitcherTest, OtherProjectsAndTheMachineWideComparison) {
  Fixture f;
  const std::string web = f.project("web");
  const std::string api = f.project("api", {{".nvmrc", "20\n"}});
  const std::string docs = f.project(
      "docs", {{"package.json", R"({"engines":{"node":"<20"}})"}, {".nvmrc", "lts/iron\n"}});
  auto plan = f.switcher.plan(option("nvm", "20.11.0"), requirement("node", "20", ".nvmrc"), web,
                              InventorySnapshot{}, {web, api, web, docs});
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->effects[2],
            "2 other inspected project(s) keep their own declarations and the machine-wide "
            "Node.js stays as it is.");
  EXPECT_EQ(plan->effects[3],
            "For comparison, changing Node.js machine-wide to 20.11.0 instead: api (.nvmrc: 20) "
            "would still be satisfied. docs (package.json: <20) would stop being satisfied.");
}

TEST(RuntimeSwitcherTest, AVersionThatIsNotPlainTextNeverReachesAFileOrCommand) {
  Fixture f;
  const std::string web = f.project("web");
  for (const std::string& version :
       std::vector<std::string>{"20\n--help", "-rf", "", "20.11.0 ", "$(touch x)", "../../etc",
                                "20\r", "20\n", std::string(42, '1')}) {
    for (const std::string manager : {"nvm", "pyenv", "herd"}) {
      auto plan = f.switcher.plan(option(manager, version), requirement("node", "20", ".nvmrc"),
                                  web, InventorySnapshot{}, {});
      ASSERT_FALSE(plan) << manager << " " << version;
      EXPECT_TRUE(plan.error().message.ends_with("is not a version Benchloft can select."));
      EXPECT_EQ(plan.error().message.find('\n'), std::string::npos);
    }
  }
  EXPECT_TRUE(f.runner->commands().empty());
  for (const std::string version : {"20", "20.11.0", "8.3", "3.13.0rc1", "1.0.0-beta.2+b5"}) {
    EXPECT_TRUE(RuntimeSwitcher::isWritableVersion(version)) << version;
  }
}

TEST(RuntimeSwitcherTest, MisePlansGoThroughTheMiseAdapter) {
  Fixture f;
  const std::string web = f.project("web");
  InventorySnapshot snapshot;
  Installation mise;
  mise.toolID = "mise";
  mise.id = "mise|/opt/homebrew/Cellar/mise/2024.12.0/bin/mise";
  mise.resolvedPath = "/opt/homebrew/Cellar/mise/2024.12.0/bin/mise";
  mise.visiblePaths = {VisiblePath{"/opt/homebrew/bin/mise", 2, true}};
  snapshot.installations = {mise};

  auto plan = f.switcher.plan(option("mise", "22.12.0"), requirement("node", "22", ".nvmrc"), web,
                              snapshot, {});
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_EQ(plan->subject.managerID, "mise");
  ASSERT_EQ(plan->steps.size(), 1u);
  const auto* step = plan->steps[0].asCommand();
  ASSERT_TRUE(step);
  EXPECT_EQ(step->command.executable, "/opt/homebrew/bin/mise");
  EXPECT_EQ(step->command.arguments,
            (std::vector<std::string>{"use", "--path", web + "/mise.toml", "node@22.12.0"}));
  // The common effects follow the adapter's own.
  EXPECT_EQ(plan->effects.back(), "No other inspected project shares this file.");
  EXPECT_EQ(plan->effects[plan->effects.size() - 2],
            "Only this project is affected: the change is a file inside web.");

  // The adapter's own check still refuses a version mise would read as an option.
  auto hostile =
      f.switcher.plan(option("mise", "-v"), requirement("node", "22", ".nvmrc"), web, snapshot, {});
  EXPECT_FALSE(hostile);

  auto gone = f.switcher.plan(option("mise", "22.12.0"), requirement("node", "22", ".nvmrc"), web,
                              InventorySnapshot{}, {});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "mise is no longer installed.");
}

TEST(RuntimeSwitcherTest, HerdPlan) {
  Fixture f;
  const std::string shop = f.project("shop");
  const std::string herd = f.home + "/Library/Application Support/Herd/bin/herd";
  f.runner->onAny([&](const Command& command) {
    if (command.executable != herd ||
        command.arguments != std::vector<std::string>{"isolated", "--no-ansi"}) {
      return CommandResult::launchFailed("unexpected");
    }
    return FakeRunner::ok("| Site | PHP | Path |\n| shop.test | 8.2 | " + shop + " |\n");
  });
  auto plan = f.switcher.plan(option("herd", "8.3"), requirement("php", "^8.3", "composer.json"),
                              shop, InventorySnapshot{}, {});
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_EQ(plan->title, "Isolate shop to PHP 8.3");
  EXPECT_EQ(plan->managerName, "Laravel Herd");
  EXPECT_EQ(plan->scope, "Project shop");
  EXPECT_EQ(plan->subject, (PlanSubject{"herd", "shop", shop, "8.3", {{"herd", herd}}}));
  EXPECT_EQ(plan->fingerprint, (Fingerprint{{"installed", "8.2"}}));
  ASSERT_EQ(plan->steps.size(), 1u);
  const auto* step = plan->steps[0].asCommand();
  ASSERT_TRUE(step);
  EXPECT_EQ(step->note, "Herd's own per-site isolation.");
  EXPECT_EQ(step->command.executable, herd);
  EXPECT_EQ(step->command.arguments,
            (std::vector<std::string>{"isolate", "8.3", "--no-interaction"}));
  EXPECT_EQ(step->command.workingDirectory, shop);
  EXPECT_EQ(step->command.timeout, 120);
  EXPECT_EQ(step->command.maxOutputBytes, 256'000u);
  EXPECT_TRUE(step->command.environment.empty());
  EXPECT_EQ(plan->effects.front(),
            "Herd serves the site \u201cshop\u201d with PHP 8.3; `herd php` and `herd composer` in "
            "this directory follow it.");
  EXPECT_EQ(plan->effects.back(),
            "Plain `php` in a shell keeps resolving to the machine-wide PHP.");
}

TEST(HerdVerifierTest, ReadsTheSitesRowOfTheIsolatedTable) {
  auto runner = std::make_shared<FakeRunner>();
  HerdVerifier verifier(runner);
  const PlanSubject subject{"herd", "Shop", "/Users/ana/Sites/Shop", "8.3", {{"herd", "/h/herd"}}};
  struct Case {
    CommandResult result;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {FakeRunner::ok("+------+-----+\n| Site | PHP |\n+------+-----+\n"
                      "| shopping.test | 8.1 |\n| shop.test | 8.3 | /x |\n| shop.test | 8.2 |\n"),
       "8.3"},
      {FakeRunner::ok("|shop.test||8.3.0|\n"), "8.3.0"},
      {FakeRunner::ok("| shop | 8.3 |\n| shopping.test | 8.1 |\n"), std::nullopt},
      {FakeRunner::ok("| SHOP.TEST |\n"), std::nullopt},
      // A failed command is read all the same.
      {FakeRunner::exit(1, "| shop.test | 8.4 |\n", "warning"), "8.4"},
      {CommandResult::launchFailed("No such file"), std::nullopt},
  };
  for (const auto& c : cases) {
    runner->on("/h/herd isolated --no-ansi", c.result);
    EXPECT_EQ(verifier.isolated(subject), c.expected) << c.result.stdoutText;
  }
  const auto command = runner->commands().back();
  EXPECT_EQ(command.timeout, 30);
  EXPECT_EQ(command.maxOutputBytes, 256'000u);
  EXPECT_FALSE(command.workingDirectory);

  runner->on("/h/herd isolated --no-ansi", FakeRunner::ok("| shop.test | 8.3 |\n"));
  EXPECT_EQ(verifier.verify(subject),
            (Verification{"8.3", true, "Herd lists Shop isolated to PHP 8.3."}));
  PlanSubject patch = subject;
  patch.expectedVersion = "8.3.0";
  EXPECT_EQ(verifier.verify(patch), (Verification{"8.3", false, "Herd reports 8.3 for Shop."}));

  // Without the executable in the subject nothing runs.
  auto quiet = std::make_shared<FakeRunner>();
  HerdVerifier without(quiet);
  PlanSubject bare = subject;
  bare.extra.clear();
  EXPECT_EQ(without.fingerprint(bare), (Fingerprint{{"installed", "absent"}}));
  EXPECT_EQ(without.verify(bare),
            (Verification{"absent", false, "Herd reports no isolation for Shop."}));
  EXPECT_TRUE(quiet->commands().empty());
}

// ---- Through the real coordinator --------------------------------------------------------------

std::shared_ptr<ProcessRunner> realRunner() {
  return std::make_shared<ProcessRunner>(
      ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
}

TEST(RuntimeSwitcherEndToEnd, AVersionFileReallyChangesAndKeepsItsPermissions) {
  TempDir temp;
  const std::string home = (temp.path() / "home").string();
  temp.write("home/web/.nvmrc", "18.19.0\n");
  const std::string web = home + "/web";
  ASSERT_EQ(::chmod((web + "/.nvmrc").c_str(), 0640), 0);

  auto runner = realRunner();
  MachineLayout layout;
  layout.home = home;
  RuntimeSwitcher switcher(layout, runner);
  auto plan = switcher.plan(option("nvm", "20.11.0"), requirement("node", "20", ".nvmrc"), web,
                            InventorySnapshot{}, {web});
  ASSERT_TRUE(plan);
  OperationCoordinator coordinator(runner, {{"file", std::make_shared<FileVerifier>()}},
                                   std::make_shared<SystemClock>(), home);
  const OperationRecord record = coordinator.execute(*plan);
  EXPECT_EQ(record.status, OperationRecord::Status::succeeded) << record.message;
  EXPECT_EQ(record.before, "18.19.0");
  EXPECT_EQ(record.observed, "20.11.0");
  EXPECT_EQ(record.message, ".nvmrc now contains 20.11.0.");
  EXPECT_EQ(testing::readFile(web + "/.nvmrc"), "20.11.0\n");
  EXPECT_EQ(fs::status(web + "/.nvmrc").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // Made again from the changed file, the same plan finds its fingerprint changed.
  temp.write("home/web/.nvmrc", "22\n");
  const OperationRecord stale = coordinator.execute(*plan);
  EXPECT_EQ(stale.status, OperationRecord::Status::planChanged);
  EXPECT_EQ(testing::readFile(web + "/.nvmrc"), "22\n");
}

// The cloned project links its .nvmrc to the user's npm credentials: the inspector does not
// offer the write and names the link, the switcher refuses it, and the credentials stay as they
// were. A link that stays inside the project is written through, to its target.
TEST(RuntimeSwitcherEndToEnd, ALinkedVersionFileIsOnlyWrittenInsideTheProject) {
  TempDir temp;
  const std::string home = (temp.path() / "home").string();
  const std::string token = "//registry.npmjs.org/:_authToken=npm_secretvalue\n";
  temp.write("home/.npmrc", token);
  temp.write("home/Projects/cloned/package.json", R"({"engines": {"node": ">=20"}})");
  const std::string cloned = home + "/Projects/cloned";
  fs::create_symlink("../../.npmrc", cloned + "/.nvmrc");
  temp.write("home/Projects/own/config/nvmrc", "18\n");
  const std::string own = home + "/Projects/own";
  fs::create_symlink("config/nvmrc", own + "/.nvmrc");
  temp.write("home/Projects/own/package.json", R"({"engines": {"node": ">=20"}})");

  auto runner = realRunner();
  MachineLayout layout;
  layout.home = home;
  RuntimeSwitcher switcher(layout, runner);
  InventorySnapshot snapshot;
  for (const auto& [tool, version, path] :
       std::vector<std::tuple<std::string, std::optional<std::string>, std::string>>{
           {"nvm", std::nullopt, home + "/.nvm/nvm.sh"},
           {"node", "18.19.0", "/usr/bin/node"},
           {"node", "20.11.0", home + "/.nvm/versions/node/v20.11.0/bin/node"}}) {
    Installation installation;
    installation.toolID = tool;
    installation.id = tool + "|" + path;
    installation.version = version;
    installation.owner =
        tool == "node" && path.starts_with("/usr") ? OwnerKind::macOS : OwnerKind::nvm;
    installation.resolvedPath = path;
    if (path.starts_with("/usr")) installation.activeFor = {"node"};
    snapshot.installations.push_back(installation);
  }
  OperationCoordinator coordinator(runner, {{"file", std::make_shared<FileVerifier>()}},
                                   std::make_shared<SystemClock>(), home);

  auto clonedReport = switcher.inspector.inspect(cloned, snapshot, {});
  ASSERT_EQ(clonedReport.statuses.size(), 1u);
  const auto& status = clonedReport.statuses[0];
  ASSERT_EQ(status.switchOptions.size(), 1u);
  const SwitchOption& offered = status.switchOptions[0];
  EXPECT_EQ(offered.id(), "nvm|20.11.0");
  EXPECT_FALSE(offered.available);
  const std::string refusal =
      ".nvmrc is a link to ../../.npmrc, which leads out of the project folder, so Benchloft "
      "does not write through it.";
  EXPECT_EQ(offered.unavailableReason, refusal);
  auto refused = switcher.plan(offered, status.requirement, cloned, snapshot, {cloned});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, refusal);
  // Even an option made available by hand is refused when the plan is made.
  SwitchOption forced = offered;
  forced.available = true;
  ASSERT_FALSE(switcher.plan(forced, status.requirement, cloned, snapshot, {cloned}));
  EXPECT_EQ(testing::readFile(home + "/.npmrc"), token);

  // The linked .nvmrc inside the project is read (18, which the active Node satisfies); the
  // engines range is not met and its option writes through the link.
  auto ownReport = switcher.inspector.inspect(own, snapshot, {});
  ASSERT_EQ(ownReport.statuses.size(), 2u);
  const auto& engines = ownReport.statuses[1];
  ASSERT_EQ(engines.requirement.file, "package.json");
  const auto& ownOption = engines.switchOptions.at(0);
  ASSERT_TRUE(ownOption.available) << ownOption.unavailableReason;
  auto plan = switcher.plan(ownOption, engines.requirement, own, snapshot, {own});
  ASSERT_TRUE(plan) << plan.error().message;
  const OperationRecord record = coordinator.execute(*plan);
  EXPECT_EQ(record.status, OperationRecord::Status::succeeded) << record.message;
  EXPECT_EQ(testing::readFile(own + "/config/nvmrc"), "20.11.0\n");
  EXPECT_TRUE(fs::is_symlink(own + "/.nvmrc"));
  EXPECT_EQ(testing::readFile(home + "/.npmrc"), token);
}

// The file verifier, with a hook that runs once the coordinator has checked the plan again and
// before it writes: the moment another program could still put a link in the file's place.
class AfterRevalidation final : public PlanVerifier {
 public:
  explicit AfterRevalidation(std::function<void()> change) : change_(std::move(change)) {}
  Fingerprint fingerprint(const PlanSubject& subject) override {
    Fingerprint fingerprint = file_.fingerprint(subject);
    if (change_) std::exchange(change_, nullptr)();
    return fingerprint;
  }
  Verification verify(const PlanSubject& subject) override { return file_.verify(subject); }

 private:
  FileVerifier file_;
  std::function<void()> change_;
};

// A version file reviewed as a plain file and made a link (to a file outside the project) before
// the run is never written through: the run checks again and refuses, and a link made after
// that check is refused by the write itself, which follows no link below the project folder.
// The outside file stays as it was and no run reports success.
TEST(RuntimeSwitcherEndToEnd, ALinkMadeBetweenReviewAndRunIsNeverWrittenThrough) {
  struct Case {
    const char* name;
    std::string file, manager, swapped;  // swapped: what becomes the link
    bool afterRevalidation;
    OperationRecord::Status status;
  };
  const Case cases[] = {
      {"before the run", ".nvmrc", "nvm", ".nvmrc", false, OperationRecord::Status::planChanged},
      {"during the run", ".nvmrc", "nvm", ".nvmrc", true, OperationRecord::Status::failed},
      {"a ruby version file", ".ruby-version", "rbenv", ".ruby-version", true,
       OperationRecord::Status::failed},
      {"a python version file", ".python-version", "pyenv", ".python-version", false,
       OperationRecord::Status::planChanged},
      // The file is a link inside the project; the folder holding its target becomes a link.
      {"a folder on the way", ".nvmrc", "nvm", "config", true, OperationRecord::Status::failed},
      {"a folder before the run", ".nvmrc", "nvm", "config", false,
       OperationRecord::Status::planChanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const std::string home = (temp.path() / "home").string();
    const std::string secret = "//registry.npmjs.org/:_authToken=npm_secretvalue\n";
    temp.write("outside/.npmrc", secret);
    temp.write("outside/nvmrc", secret);
    const std::string outside = (temp.path() / "outside").string();
    const std::string web = home + "/web";
    if (c.swapped == "config") {
      temp.write("home/web/config/nvmrc", "18\n");
      fs::create_symlink("config/nvmrc", web + "/" + c.file);
    } else {
      temp.write("home/web/" + c.file, "3.2.0\n");
    }

    auto runner = realRunner();
    MachineLayout layout;
    layout.home = home;
    RuntimeSwitcher switcher(layout, runner);
    auto plan = switcher.plan(option(c.manager, "3.3.0"), requirement("node", "3", c.file), web,
                              InventorySnapshot{}, {web});
    ASSERT_TRUE(plan) << plan.error().message;

    auto swap = [&] {
      const std::string place = web + "/" + c.swapped;
      fs::remove_all(place);
      fs::create_symlink(c.swapped == "config" ? outside : outside + "/.npmrc", place);
    };
    if (!c.afterRevalidation) swap();
    std::shared_ptr<PlanVerifier> verifier =
        c.afterRevalidation
            ? std::shared_ptr<PlanVerifier>(std::make_shared<AfterRevalidation>(swap))
            : std::make_shared<FileVerifier>();
    OperationCoordinator coordinator(runner, {{"file", verifier}}, std::make_shared<SystemClock>(),
                                     home);
    const OperationRecord record = coordinator.execute(*plan);
    EXPECT_EQ(record.status, c.status) << record.message;
    EXPECT_NE(record.message.find("a link"), std::string::npos) << record.message;
    EXPECT_EQ(record.message.find("npm_secretvalue"), std::string::npos) << record.message;
    EXPECT_EQ(testing::readFile(outside + "/.npmrc"), secret);
    EXPECT_EQ(testing::readFile(outside + "/nvmrc"), secret);
    EXPECT_TRUE(fs::is_symlink(web + "/" + c.swapped));
    // Nothing is left behind in the project.
    for (const auto& entry : fs::recursive_directory_iterator(web)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with("." + c.file + "."))
          << entry.path();
    }
  }
}

// The writer on its own: plain names only, no link anywhere below the folder, and a replaced
// file keeps its permissions.
TEST(ProjectFileWriter, ReplacesOnlyRealFilesBelowTheFolder) {
  TempDir temp;
  const std::string project = temp.mkdir("p").string();
  temp.write("outside/file", "kept\n");
  temp.write("p/sub/.nvmrc", "18\n");
  ASSERT_EQ(::chmod((project + "/sub/.nvmrc").c_str(), 0600), 0);
  fs::create_symlink(temp.path() / "outside/file", project + "/linked");
  fs::create_symlink(temp.path() / "outside", project + "/away");
  fs::create_symlink("sub", project + "/inside");

  EXPECT_EQ(ProjectFiles::replaceBelow(project, "sub/.nvmrc", "20\n"), std::nullopt);
  EXPECT_EQ(testing::readFile(project + "/sub/.nvmrc"), "20\n");
  EXPECT_EQ(fs::status(project + "/sub/.nvmrc").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ProjectFiles::replaceBelow(project, "new-file", "1\n"), std::nullopt);
  EXPECT_EQ(fs::status(project + "/new-file").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);

  struct Refusal {
    std::string relative, reason;
  };
  const Refusal refusals[] = {
      {"linked", "linked is a link, so Benchloft did not write through it"},
      {"away/file", "away is a link, so Benchloft did not write through it"},
      // Even a link that stays inside: the write names real folders only.
      {"inside/.nvmrc", "inside is a link, so Benchloft did not write through it"},
      {"sub", "sub is not a regular file"},
      {"../outside/file", "The path is not a plain path inside the folder"},
      {"/etc/hosts", "The path is not a plain path inside the folder"},
      {"sub/./.nvmrc", "The path is not a plain path inside the folder"},
      {"", "The path is not a plain path inside the folder"},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(ProjectFiles::replaceBelow(project, r.relative, "x\n"), r.reason) << r.relative;
  }
  EXPECT_EQ(testing::readFile(temp.path() / "outside/file"), "kept\n");
  EXPECT_EQ(testing::readFile(project + "/sub/.nvmrc"), "20\n");
  EXPECT_EQ(ProjectFiles::linkBelow(project, "away/file"),
            "away \u2192 " + (temp.path() / "outside").string());
  EXPECT_EQ(ProjectFiles::linkBelow(project, "sub/.nvmrc"), std::nullopt);
}

TEST(RuntimeSwitcherEndToEnd, HerdIsolationThroughTheSandboxStandIn) {
  TempDir temp;
  const std::string home = (temp.path() / "home").string();
  const fs::path herdBin = temp.path() / "home/Library/Application Support/Herd/bin";
  fs::create_directories(herdBin);
  for (const char* name : {"herd", "php82", "php83"}) {
    fs::copy_file(kSandbox / "home/Library/Application Support/Herd/bin" / name, herdBin / name);
  }
  const std::string shop = home + "/Sites/shop";
  temp.write("home/Sites/shop/composer.json", R"({"require":{"php":"^8.3"}})");

  auto runner = realRunner();
  MachineLayout layout;
  layout.home = home;
  RuntimeSwitcher switcher(layout, runner);
  // The inspector offers the greatest Herd PHP the requirement admits.
  auto report = switcher.inspector.inspect(shop, InventorySnapshot{}, {});
  ASSERT_EQ(report.statuses.size(), 1u);
  const auto& options = report.statuses[0].switchOptions;
  ASSERT_EQ(options.size(), 1u);
  EXPECT_EQ(options[0].id(), "herd|8.3");

  auto plan =
      switcher.plan(options[0], report.statuses[0].requirement, shop, InventorySnapshot{}, {shop});
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_EQ(plan->fingerprint, (Fingerprint{{"installed", "absent"}}));
  OperationCoordinator coordinator(runner, {{"herd", std::make_shared<HerdVerifier>(runner)}},
                                   std::make_shared<SystemClock>(), home);
  const OperationRecord record = coordinator.execute(*plan);
  EXPECT_EQ(record.status, OperationRecord::Status::succeeded) << record.message;
  EXPECT_EQ(record.observed, "8.3");
  EXPECT_EQ(record.message, "Herd lists shop isolated to PHP 8.3.");
}

TEST(RuntimeSwitcherEndToEnd, MisePinThroughTheSandboxStandIn) {
  TempDir temp;
  const std::string home = (temp.path() / "home").string();
  const std::string web = home + "/web";
  temp.write("home/web/.nvmrc", "22\n");
  const fs::path mise = temp.path() / "bin/mise";
  fs::create_directories(mise.parent_path());
  fs::copy_file(kSandbox / "opt/homebrew/bin/mise", mise);

  auto runner = realRunner();
  MachineLayout layout;
  layout.home = home;
  RuntimeSwitcher switcher(layout, runner);
  InventorySnapshot snapshot;
  Installation installed;
  installed.toolID = "mise";
  installed.resolvedPath = mise.string();
  installed.activeFor = {"mise"};
  snapshot.installations = {installed};
  auto plan = switcher.plan(option("mise", "22.12.0"), requirement("node", "22", ".nvmrc"), web,
                            snapshot, {web});
  ASSERT_TRUE(plan) << plan.error().message;
  OperationCoordinator coordinator(runner, {{"mise", std::make_shared<MiseAdapter>(runner)}},
                                   std::make_shared<SystemClock>(), home);
  const OperationRecord record = coordinator.execute(*plan);
  EXPECT_EQ(record.status, OperationRecord::Status::succeeded)
      << record.message << record.outputTail;
  EXPECT_EQ(MiseAdapter::declared("node", web + "/mise.toml"), "22.12.0");
}

}  // namespace
}  // namespace benchloft
