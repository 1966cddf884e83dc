#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "Inventory/BinaryInfo.h"
#include "Inventory/Scanner.h"
#include "Inventory/ToolCatalog.h"
#include "support/Fakes.h"

namespace benchloft {
namespace {

using testing::FakeRunner;
using testing::TempDir;
namespace fs = std::filesystem;

// A simulated machine in a temporary folder: home, two Homebrew prefixes, PATH given per test.
struct ScanFixture : ::testing::Test {
  TempDir temp;
  std::string root = temp.path().string();
  std::string home = root + "/home";
  std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();

  ScanFixture() {
    temp.mkdir("home");
    // Every probe answers with a version unless a test says otherwise.
    runner->onAny([](const Command&) { return FakeRunner::ok("tool 1.0.0\n"); });
  }

  MachineLayout layout() const {
    MachineLayout layout;
    layout.home = home;
    layout.machineArch = "arm64";
    layout.brewPrefixes = {root + "/opt/homebrew", root + "/usr/local"};
    layout.developerToolsInstalled = true;
    layout.includeSystemDefaults = false;
    layout.isSandbox = true;
    return layout;
  }

  InventoryScanner scanner(std::vector<ToolDefinition> tools = ToolCatalog::all()) const {
    return InventoryScanner{layout(), runner, std::move(tools), true};
  }

  static EnvironmentContext contextOf(std::vector<std::string> entries) {
    EnvironmentContext context;
    context.kind = EnvironmentContext::Kind::custom;
    context.label = "Test";
    context.pathEntries = std::move(entries);
    return context;
  }

  InventorySnapshot scan(std::vector<std::string> entries) const {
    return scanner().scan(contextOf(std::move(entries)), {});
  }

  std::string tool(const std::string& relative, const std::string& version = "1.0.0") {
    return temp.script(relative, "echo 'v" + version + "'").string();
  }
  std::string link(const std::string& relative, const std::string& target) {
    fs::create_directories((temp.path() / relative).parent_path());
    fs::create_symlink(target, temp.path() / relative);
    return (temp.path() / relative).string();
  }

  static std::vector<Installation> of(const InventorySnapshot& snapshot, const std::string& id) {
    return snapshot.installationsOf(id);
  }
};

TEST(NormalizeDirectory, RemovesTrailingSlashesOnly) {
  EXPECT_EQ(InventoryScanner::normalizeDirectory("/usr/local/bin//"), "/usr/local/bin");
  EXPECT_EQ(InventoryScanner::normalizeDirectory("/"), "/");
  EXPECT_EQ(InventoryScanner::normalizeDirectory("//"), "/");
  EXPECT_EQ(InventoryScanner::normalizeDirectory("~/bin/"), "~/bin");
  EXPECT_EQ(InventoryScanner::normalizeDirectory("/a/./b/../c"), "/a/./b/../c");
  EXPECT_EQ(InventoryScanner::normalizeDirectory(""), "");
}

TEST_F(ScanFixture, SearchDirectoriesKeepPathPositionsOfEveryEntry) {
  tool("usr/local/bin/node", "20.0.0");
  tool("opt/homebrew/bin/node", "22.0.0");
  // Relative, empty and repeated entries are skipped but still counted; the Homebrew bin
  // folders are also managers' folders and are searched once, with their PATH position.
  const auto snapshot = scan(
      {root + "/usr/local/bin/", "bin", "", root + "/usr/local/bin", root + "/opt/homebrew/bin"});
  const auto nodes = of(snapshot, "node");
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].visiblePaths,
            (std::vector<VisiblePath>{{root + "/usr/local/bin/node", 0, false}}));
  EXPECT_EQ(nodes[0].activeFor, std::vector<std::string>{"node"});
  EXPECT_EQ(nodes[0].precedence, "First match for `node`: PATH entry 1 of 5 (" + root +
                                     "/usr/local/bin). PATH is searched in order and the first "
                                     "match wins.");
  EXPECT_EQ(nodes[1].visiblePaths,
            (std::vector<VisiblePath>{{root + "/opt/homebrew/bin/node", 4, false}}));
  EXPECT_TRUE(nodes[1].activeFor.empty());
  EXPECT_EQ(nodes[1].precedence,
            "Shadowed: `node` resolves to " + root + "/usr/local/bin/node because " + root +
                "/usr/local/bin is PATH entry 1, ahead of PATH entry 5 of 5 (" + root +
                "/opt/homebrew/bin).");
  EXPECT_EQ(nodes[0].version, "1.0.0");  // what the fake runner answers
  EXPECT_EQ(nodes[0].versionEvidence, "Reported by `node --version`.");
  EXPECT_TRUE(snapshot.issues.empty());
  EXPECT_EQ(snapshot.context, contextOf({root + "/usr/local/bin/", "bin", "",
                                         root + "/usr/local/bin", root + "/opt/homebrew/bin"}));
  EXPECT_TRUE(snapshot.isSandbox);
  EXPECT_EQ(snapshot.machineArch, "arm64");
}

TEST_F(ScanFixture, OneFileThroughTwoFoldersIsOneInstallation) {
  const std::string file = tool("b/bin/python3", "3.12.1");
  link("a/bin/python3", file);
  const auto snapshot = scan({root + "/a/bin", root + "/b/bin"});
  const auto pythons = of(snapshot, "python");
  ASSERT_EQ(pythons.size(), 1u);
  EXPECT_EQ(pythons[0].id, "python|" + file);
  EXPECT_EQ(pythons[0].resolvedPath, file);
  EXPECT_EQ(pythons[0].visiblePaths,
            (std::vector<VisiblePath>{{root + "/a/bin/python3", 0, true}, {file, 1, false}}));
  EXPECT_EQ(pythons[0].activeFor, std::vector<std::string>{"python3"});
  EXPECT_EQ(pythons[0].binaryKind, "Script (/bin/sh)");
  EXPECT_TRUE(pythons[0].architectures.empty());
  // Probed through the first visible path, the one a shell would run.
  EXPECT_EQ(runner->lines(), std::vector<std::string>{root + "/a/bin/python3 --version"});
}

// This machine's shell, reached under a tool's name: a real program that dpkg's records (a fake
// database listing it) give to the system, with the machine's architecture read from its header.
TEST_F(ScanFixture, AProgramOfTheSystemsPackagesIsTheSystemsWithItsArchitecture) {
  char shell[PATH_MAX];
  ASSERT_NE(::realpath("/bin/sh", shell), nullptr);
  if (BinaryInfo::inspect(shell).kind != "ELF") GTEST_SKIP() << shell << " is no ELF program";
  if (!std::string_view(shell).starts_with("/usr/")) GTEST_SKIP() << shell << " is not in /usr";
  link("bin/git", shell);
  temp.write("var/lib/dpkg/info/shell-package.list", std::string(shell) + "\n");

  MachineLayout debian = layout();
  debian.systemName = "Debian GNU/Linux";
  debian.dpkgDatabase = root + "/var/lib/dpkg";
  const auto snapshot = InventoryScanner{debian, runner, ToolCatalog::all(), true}.scan(
      contextOf({root + "/bin"}), {});
  const auto gits = of(snapshot, "git");
  ASSERT_EQ(gits.size(), 1u);
  EXPECT_EQ(gits[0].resolvedPath, shell);
  EXPECT_EQ(gits[0].owner, OwnerKind::macOS);
  EXPECT_EQ(gits[0].scope, InstallScope::system);
  EXPECT_EQ(gits[0].packageName, "shell-package");
  EXPECT_EQ(gits[0].ownerDetail, "Shipped with Debian GNU/Linux (package shell-package)");
  EXPECT_EQ(gits[0].binaryKind, "ELF");
  ASSERT_EQ(gits[0].architectures.size(), 1u);
  struct utsname machine {};
  ASSERT_EQ(::uname(&machine), 0);
  const std::string arch = MachineLayout::architectureName(machine.machine);
  // 32-bit ARM is the one machine the kernel spells otherwise ("armv7l").
  if (!arch.starts_with("arm") || arch == "arm64") EXPECT_EQ(gits[0].architectures[0], arch);

  // The same machine without records: nobody's, as before.
  const auto without = scan({root + "/bin"});
  EXPECT_EQ(of(without, "git")[0].owner, OwnerKind::unknown);
  EXPECT_EQ(of(without, "git")[0].architectures, gits[0].architectures);
}

TEST_F(ScanFixture, ManagerFolderCopiesSortAfterThoseOnPath) {
  tool("home/.local/bin/git", "2.40.0");
  tool("bin2/git", "2.39.0");
  tool("bin1/git", "2.41.0");
  const auto snapshot = scan({root + "/bin1", root + "/bin2"});
  const auto gits = of(snapshot, "git");
  ASSERT_EQ(gits.size(), 3u);
  EXPECT_EQ(gits[0].resolvedPath, root + "/bin1/git");
  EXPECT_EQ(gits[1].resolvedPath, root + "/bin2/git");
  EXPECT_EQ(gits[2].resolvedPath, home + "/.local/bin/git");
  EXPECT_EQ(gits[2].visiblePaths,
            (std::vector<VisiblePath>{{home + "/.local/bin/git", std::nullopt, false}}));
  EXPECT_TRUE(gits[2].activeFor.empty());
  EXPECT_EQ(gits[2].precedence,
            "Not on the observed PATH. It only runs when called by its full path or after a "
            "manager activates it.");
  // An unidentified copy outside PATH is not run.
  EXPECT_FALSE(gits[2].version.has_value());
  ASSERT_EQ(snapshot.issues.size(), 1u);
  EXPECT_EQ(snapshot.issues[0],
            (ScanIssue{ScanIssue::Kind::probeSkipped, home + "/.local/bin/git",
                       "Not asked: unidentified binary outside the observed PATH.", "git"}));
  EXPECT_EQ(snapshot.active("git")->resolvedPath, root + "/bin1/git");
}

TEST_F(ScanFixture, InstallationOrderFollowsCatalogThenPrecedence) {
  tool("p/python", "3.11.0");
  tool("q/python3", "3.12.0");
  tool("q/node");
  tool("p/docker");
  tool("home/.local/bin/node");
  const auto snapshot = scan({root + "/p", root + "/q"});
  std::vector<std::string> order;
  for (const auto& installation : snapshot.installations) {
    order.push_back(installation.toolID + " " + installation.resolvedPath.substr(root.size()));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"node /q/node", "node /home/.local/bin/node",
                                             "python /p/python", "python /q/python3",
                                             "docker /p/docker"}));
  // Both pythons answer a name; the earliest PATH entry is the active one.
  EXPECT_EQ(snapshot.active("python")->resolvedPath, root + "/p/python");
  EXPECT_EQ(snapshot.installations[3].activeFor, std::vector<std::string>{"python3"});
}

TEST_F(ScanFixture, SkipsFoldersAndNonExecutablesAndReportsBrokenLinks) {
  temp.mkdir("bin/node");                        // a folder named like the tool
  temp.write("bin/php", "#!/bin/sh\necho 8\n");  // no execute permission
  link("home/bin/npm", home + "/old/npm");       // deleted target
  link("home/bin/deno", home + "/bin/deno2");    // a loop
  link("home/bin/deno2", home + "/bin/deno");
  link("bin/git", "../nowhere/git");  // relative destination, printed as written
  const auto snapshot = scan({root + "/bin", home + "/bin"});
  EXPECT_TRUE(snapshot.installations.empty());
  EXPECT_EQ(
      snapshot.issues,
      (std::vector<ScanIssue>{
          {ScanIssue::Kind::brokenLink, root + "/bin/git",
           "git in " + root + "/bin is a link to ../nowhere/git, which no longer exists.", "git"},
          {ScanIssue::Kind::brokenLink, home + "/bin/npm",
           "npm in ~/bin is a link to ~/old/npm, which no longer exists.", "npm"},
          {ScanIssue::Kind::brokenLink, home + "/bin/deno",
           "deno in ~/bin is a link to ~/bin/deno2, which leads into a loop of links.", "deno"},
      }));
  EXPECT_TRUE(runner->commands().empty());
}

// A link into a folder the user may not enter is there, just not readable: the issue says so
// instead of calling it gone. Checked as an unprivileged user (root may read anything).
TEST_F(ScanFixture, ALinkIntoAFolderThatCannotBeReadSaysSo) {
  fs::permissions(temp.path(), fs::perms::all);
  fs::permissions(home, fs::perms::all);
  tool("private/bun");
  fs::permissions(temp.path() / "private", fs::perms::none);
  link("home/bin/bun", root + "/private/bun");
  fs::permissions(temp.path() / "home/bin", fs::perms::all);
  auto scanAsAnotherUser = [&] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(3);
    const auto snapshot = scan({home + "/bin"});
    const std::vector<ScanIssue> expected{
        {ScanIssue::Kind::brokenLink, home + "/bin/bun",
         "bun in ~/bin is a link to " + root + "/private/bun, which cannot be read.", "bun"}};
    std::_Exit(snapshot.issues == expected && snapshot.installations.empty() ? 0 : 1);
  };
  EXPECT_EXIT(scanAsAnotherUser(), ::testing::ExitedWithCode(0), "");
  fs::permissions(temp.path() / "private", fs::perms::owner_all);
}

TEST_F(ScanFixture, ShimsAndOwnerVersionsAreNotRun) {
  tool("home/.pyenv/versions/3.12.1/bin/python3", "3.12.1");
  link("home/.pyenv/shims/python3", home + "/.pyenv/versions/3.12.1/bin/python3");
  tool("opt/homebrew/Cellar/node/22.1.0/bin/node", "22.1.0");
  link("opt/homebrew/bin/node", "../Cellar/node/22.1.0/bin/node");
  const auto snapshot = scan({home + "/.pyenv/shims", root + "/opt/homebrew/bin"});

  const auto pythons = of(snapshot, "python");
  ASSERT_EQ(pythons.size(), 2u);
  // The shim keeps its own path: it is not followed to the version it selects today.
  EXPECT_EQ(pythons[0].resolvedPath, home + "/.pyenv/shims/python3");
  EXPECT_EQ(pythons[0].owner, OwnerKind::pyenv);
  EXPECT_EQ(pythons[0].scope, InstallScope::perDirectory);
  EXPECT_FALSE(pythons[0].version.has_value());
  EXPECT_EQ(pythons[0].versionEvidence, "A shim resolves a different version per directory.");
  EXPECT_EQ(pythons[0].activeFor, std::vector<std::string>{"python3"});
  // The version folder the shim points at is a manager folder of its own.
  EXPECT_EQ(pythons[1].resolvedPath, home + "/.pyenv/versions/3.12.1/bin/python3");
  EXPECT_EQ(pythons[1].version, "3.12.1");

  const auto nodes = of(snapshot, "node");
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].owner, OwnerKind::homebrew);
  EXPECT_EQ(nodes[0].version, "22.1.0");
  EXPECT_EQ(nodes[0].visiblePaths[0].isSymlink, true);

  EXPECT_TRUE(snapshot.issues.empty());
  EXPECT_TRUE(runner->commands().empty());
}

TEST_F(ScanFixture, NvmFoldersAreReportedWithoutRunningAnything) {
  temp.mkdir("home/.nvm/versions/node/v20.11.0");
  temp.mkdir("home/.nvm/versions/node/.hidden");
  temp.mkdir("home/Library/Application Support/Herd/config/nvm");  // neither script nor versions
  const auto snapshot = scanner({}).scan(contextOf({}), {});
  ASSERT_EQ(snapshot.installations.size(), 1u);
  const Installation& nvm = snapshot.installations[0];
  EXPECT_EQ(nvm.id, "nvm|" + home + "/.nvm");
  EXPECT_EQ(nvm.resolvedPath, home + "/.nvm");  // no nvm.sh: the folder itself
  EXPECT_EQ(nvm.owner, OwnerKind::nvm);
  EXPECT_EQ(nvm.ownerDetail, "nvm");
  EXPECT_EQ(nvm.ownerEvidence,
            std::vector<std::string>{"nvm directory at ~/.nvm with 2 Node version(s)."});
  EXPECT_EQ(nvm.binaryKind, "Shell function");
  EXPECT_EQ(nvm.precedence,
            "nvm is loaded by the shell profile, so it is not an executable on PATH.");
  EXPECT_FALSE(nvm.version.has_value());
  EXPECT_TRUE(snapshot.issues.empty());
  EXPECT_TRUE(runner->commands().empty());

  temp.write("home/Library/Application Support/Herd/config/nvm/nvm.sh", "");
  const auto withHerd = scanner({}).scan(contextOf({}), {});
  ASSERT_EQ(withHerd.installations.size(), 2u);
  EXPECT_EQ(withHerd.installations[1].owner, OwnerKind::herd);
  EXPECT_EQ(withHerd.installations[1].resolvedPath,
            home + "/Library/Application Support/Herd/config/nvm/nvm.sh");
  EXPECT_EQ(withHerd.installations[1].ownerDetail, "nvm directory managed by Laravel Herd");
}

TEST_F(ScanFixture, GoBinariesAreListedWithTheActiveGo) {
  temp.mkdir("home/go/bin");
  tool("b/go", "1.22.0");
  tool("a/go", "1.21.0");
  tool("home/.local/bin/go", "1.20.0");
  auto snapshot = scan({root + "/a", root + "/b"});
  auto lines = runner->lines();
  EXPECT_NE(std::ranges::find(lines, root + "/a/go version -m " + home + "/go/bin"), lines.end());

  // With no go on PATH, the first one in installation order is used.
  auto second = std::make_shared<FakeRunner>();
  second->onAny([](const Command&) { return FakeRunner::ok("go1.20.0\n"); });
  InventoryScanner offPath = scanner();
  offPath.runner = second;
  (void)offPath.scan(contextOf({}), {});
  lines = second->lines();
  EXPECT_NE(std::ranges::find(lines, home + "/.local/bin/go version -m " + home + "/go/bin"),
            lines.end());
}

TEST_F(ScanFixture, ProbesRunTogetherUpToTheLimitAndMergeInAFixedOrder) {
  const std::vector<std::string> names = {"node", "php", "git", "npm", "uv", "gh", "deno", "ruby"};
  for (const auto& name : names) tool("bin/" + name);
  temp.script("bin/cargo", "exit 1");

  // Every probe waits until as many as the limit allows have started: a scan that ran them one
  // after another would see each wait give up. No more than the limit may ever run at once.
  constexpr std::size_t limit = 3;
  std::mutex mutex;
  std::condition_variable allStarted;
  std::size_t started = 0, running = 0, mostRunning = 0;
  bool sawThemTogether = true;
  const std::size_t expected = names.size() + 1;
  auto parallel = std::make_shared<FakeRunner>();
  parallel->onAny([&](const Command& command) {
    std::unique_lock lock(mutex);
    ++started;
    mostRunning = std::max(mostRunning, ++running);
    allStarted.notify_all();
    if (!allStarted.wait_for(lock, std::chrono::seconds(20), [&] { return started >= limit; })) {
      sawThemTogether = false;
    }
    --running;
    if (command.executable.ends_with("/cargo")) return FakeRunner::exit(1, "", "no toolchain");
    return FakeRunner::ok("x 1.0.0\n");
  });
  InventoryScanner together = scanner();
  together.runner = parallel;
  together.maxConcurrentProbes = limit;
  const auto first = together.scan(contextOf({root + "/bin"}), {});
  EXPECT_TRUE(sawThemTogether);
  EXPECT_EQ(started, expected);
  EXPECT_EQ(mostRunning, limit);
  for (const auto& installation : first.installations) {
    if (installation.toolID != "cargo") {
      EXPECT_EQ(installation.version, "1.0.0");
    }
  }
  ASSERT_EQ(first.issues.size(), 1u);
  EXPECT_EQ(first.issues[0].message, "Could not read a version from " + root +
                                         "/bin/cargo: Exited with code 1: no toolchain.");

  // The same machine gives the same snapshot, whatever order the probes finish in.
  const auto again = scanner().scan(contextOf({root + "/bin"}), {});
  const auto third = scanner().scan(contextOf({root + "/bin"}), {});
  EXPECT_EQ(again, third);
}

// The probe pool follows the processors this process may run on, as `taskset` or a container
// limits them, not the machine's count: two for each.
TEST(ScannerProbePool, SizedToTheAllowedProcessors) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) cpus.push_back(cpu);
  }
  for (std::size_t count : {std::size_t{1}, std::size_t{3}, cpus.size()}) {
    if (count > cpus.size()) continue;
    std::size_t pool = 0;
    // Affinity is per thread on Linux: a thread of its own leaves the test's own untouched.
    std::thread([&] {
      cpu_set_t some;
      CPU_ZERO(&some);
      for (std::size_t i = 0; i < count; ++i) CPU_SET(cpus[i], &some);
      if (::sched_setaffinity(0, sizeof some, &some) == 0) {
        pool = InventoryScanner::defaultProbeConcurrency();
      }
    }).join();
    EXPECT_EQ(pool, 2 * count) << count << " processors";
  }
}

TEST_F(ScanFixture, CancelledScanStartsNoProbe) {
  const std::string node = tool("bin/node");
  std::stop_source cancelled;
  cancelled.request_stop();
  const auto snapshot = scanner().scan(contextOf({root + "/bin"}), {}, cancelled.get_token());
  EXPECT_TRUE(runner->commands().empty());
  ASSERT_EQ(snapshot.installations.size(), 1u);
  EXPECT_FALSE(snapshot.installations[0].version.has_value());
  // A cancelled scan is incomplete, not a row of failed probes.
  EXPECT_TRUE(snapshot.issues.empty());
  EXPECT_EQ(snapshot.installations[0].versionEvidence,
            "Could not read a version from " + node + ": Cancelled.");
}

// Copies that are one file (hard links) are asked once: a hanging program linked into many
// PATH folders costs one time-out, and every copy gets the answer in its own terms.
TEST_F(ScanFixture, HardLinkedCopiesAreProbedOnce) {
  const std::string first = tool("a/deno", "1.46.0");
  std::vector<std::string> path{root + "/a"};
  for (int i = 0; i < 5; ++i) {
    const std::string folder = "b" + std::to_string(i);
    temp.mkdir(folder);
    fs::create_hard_link(first, temp.path() / folder / "deno");
    path.push_back(root + "/" + folder);
  }
  const std::string other = tool("c/deno", "1.46.0");  // same content, another file
  path.push_back(root + "/c");
  runner->onAny([](const Command&) { return FakeRunner::exit(1, "", "deno: crashed"); });
  const auto snapshot = scan(path);
  EXPECT_EQ(runner->commands().size(), 2u) << ::testing::PrintToString(runner->commands());
  const auto denos = of(snapshot, "deno");
  ASSERT_EQ(denos.size(), 7u);
  ASSERT_EQ(snapshot.issues.size(), 7u);
  for (const auto& installation : denos) {
    EXPECT_EQ(installation.versionEvidence, "Could not read a version from " +
                                                installation.resolvedPath +
                                                ": Exited with code 1: deno: crashed.");
  }
  (void)other;
}

// One program that is several tools answers to the name it is started by: rustup's cargo and
// rustc are links to rustup itself. Each name is asked on its own, never given another's answer.
TEST_F(ScanFixture, OneProgramUnderSeveralNamesIsAskedByEachName) {
  const std::string rustup = temp.script("bin/rustup",
                                         "case \"$(basename \"$0\")\" in\n"
                                         "  cargo) echo 'cargo 1.83.0' ;;\n"
                                         "  rustc) echo 'rustc 1.83.0' ;;\n"
                                         "  *) echo 'rustup 1.27.1' ;;\n"
                                         "esac")
                                 .string();
  link("bin/cargo", "rustup");
  fs::create_hard_link(rustup, temp.path() / "bin/rustc");
  InventoryScanner real = scanner();
  real.runner = std::make_shared<ProcessRunner>(
      ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
  const auto snapshot = real.scan(contextOf({root + "/bin"}), {});
  EXPECT_EQ(of(snapshot, "rustup").at(0).version, "1.27.1");
  EXPECT_EQ(of(snapshot, "cargo").at(0).version, "1.83.0");
  EXPECT_EQ(of(snapshot, "rust").at(0).version, "1.83.0");
  EXPECT_TRUE(snapshot.issues.empty());
}

// On a machine busy enough that a probe waits past its limit, the probe is not a broken tool:
// once the others have ended it runs again, alone and with the whole limit. One that never
// answers still ends as a time-out, after its second run.
TEST_F(ScanFixture, ATimedOutProbeRunsOnceMoreAloneBeforeItCounts) {
  const std::string calls = (temp.path() / "calls").string();
  // Slow only on its first call: it answers from the second on.
  temp.script("bin/node", "echo node >> '" + calls +
                              "'\n"
                              "if [ -e '" +
                              calls +
                              ".node' ]; then echo 'v20.11.0'; exit 0; fi\n"
                              ": > '" +
                              calls +
                              ".node'\n"
                              "exec sleep 60");
  // Never answers.
  temp.script("bin/php", "echo php >> '" + calls + "'\nexec sleep 60");
  tool("bin/ruby", "3.3.0");

  InventoryScanner busy = scanner();
  busy.runner = std::make_shared<ProcessRunner>(
      ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()), 1.0);
  busy.probeTimeout = 3.0;
  const auto snapshot = busy.scan(contextOf({root + "/bin"}), {});

  EXPECT_EQ(of(snapshot, "node")[0].version, "20.11.0");
  EXPECT_EQ(of(snapshot, "node")[0].versionEvidence, "Reported by `node --version`.");
  EXPECT_EQ(of(snapshot, "ruby")[0].version, "3.3.0");
  EXPECT_FALSE(of(snapshot, "php")[0].version.has_value());
  EXPECT_EQ(snapshot.issues,
            (std::vector<ScanIssue>{
                {ScanIssue::Kind::probeFailed, root + "/bin/php",
                 "Could not read a version from " + root + "/bin/php: Timed out.", "php"}}));
  // Each slow one ran exactly twice; the one that answered ran once.
  const std::string lines = testing::readFile(calls);
  std::size_t nodes = 0, phps = 0;
  for (std::size_t start = 0; start < lines.size();) {
    const std::size_t end = lines.find('\n', start);
    const std::string line = lines.substr(start, end - start);
    nodes += line == "node";
    phps += line == "php";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  EXPECT_EQ(nodes, 2u);
  EXPECT_EQ(phps, 2u);
}

TEST_F(ScanFixture, EmptyToolListGivesOnlyNvm) {
  tool("bin/node");
  const auto snapshot = scanner({}).scan(contextOf({root + "/bin"}), {});
  EXPECT_TRUE(snapshot.installations.empty());
  EXPECT_TRUE(snapshot.issues.empty());
}

// Real programs that misbehave, on a PATH that is itself untidy: the scan finishes and says
// what happened to each.
TEST_F(ScanFixture, BadInputEndsAsIssuesNotHangs) {
  // Ignores the termination request and never answers.
  temp.script("bin/node", "trap '' TERM\nwhile :; do sleep 1; done");
  // Megabytes of output after the version.
  temp.script("bin/php", "echo 'PHP 8.3.1 (cli)'; head -c 3000000 /dev/zero | tr '\\0' x");
  // Invalid UTF-8 around the version.
  temp.script("bin/python3", "printf '\\377Python \\376 3.12.1\\n'");
  // Writable by everyone: never run.
  const std::string open = temp.script("bin/git", "echo 'git version 2.0.0'").string();
  ::chmod(open.c_str(), 0777);
  // Belongs to another user: never run (only root can give a file away).
  const std::string foreign = temp.script("bin/gh", "echo 'gh version 2.0.0'").string();
  const bool gaveAway = ::chown(foreign.c_str(), 54321, 54321) == 0;
  link("bin/deno", root + "/bin/deno");  // links to itself

  InventoryScanner real = scanner();
  real.runner = std::make_shared<ProcessRunner>(
      ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()), 1.0);
  // The hanging program is asked twice (the second time alone); a short limit keeps this quick.
  real.probeTimeout = 3.0;
  const auto snapshot = real.scan(
      contextOf({"", "relative/bin", root + "/missing", root + "/bin", root + "/bin/", ".."}), {});

  EXPECT_EQ(of(snapshot, "php")[0].version, "8.3.1");
  EXPECT_EQ(of(snapshot, "python")[0].version, "3.12.1");
  EXPECT_FALSE(of(snapshot, "node")[0].version.has_value());
  EXPECT_EQ(of(snapshot, "node")[0].precedence,
            "First match for `node`: PATH entry 4 of 6 (" + root +
                "/bin). PATH is searched in order and the first match wins.");

  std::vector<ScanIssue> expected = {
      {ScanIssue::Kind::brokenLink, root + "/bin/deno",
       "deno in " + root + "/bin is a link to " + root +
           "/bin/deno, which leads into a loop of "
           "links.",
       "deno"},
      {ScanIssue::Kind::probeFailed, root + "/bin/node",
       "Could not read a version from " + root + "/bin/node: Timed out.", "node"},
      {ScanIssue::Kind::probeSkipped, open, "Not asked: the file is writable by any user.", "git"},
  };
  if (gaveAway) {
    expected.push_back({ScanIssue::Kind::probeSkipped, foreign,
                        "Not asked: the file belongs to another user.", "gh"});
  }
  EXPECT_EQ(snapshot.issues, expected);
}

}  // namespace
}  // namespace benchloft
