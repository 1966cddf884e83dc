/*
 * Tests DNSCacheService, which plans a resolver cache flush only while the resolver process is
 * found running. On macOS that resolver is mDNSResponder, flushed through osascript with
 * administrator privileges; on Linux it is systemd-resolved, flushed with resolvectl. Most tests
 * script pgrep's answers through FakeRunner under a fixed clock, while others run the real pgrep
 * or pass the plan to OperationCoordinator with scripted programs in a temp dir. BrowserDNSCache
 * lists come from the process-wide MachineWording, which WordingFor swaps for a single scope.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "Inventory/MachineWording.h"
#include "Managers/OperationCoordinator.h"
#include "QuickTools/DNSCache.h"
#include "support/ChildProcess.h"
#include "support/Fakes.h"
#include "support/MissingProgram.h"

namespace benchloft {
namespace {

using testing::FakeRunner;
using testing::TempDir;

// FakeRunner matches on this exact command text; the service runs it to find the resolver.
const std::string kPgrep = "/usr/bin/pgrep -x mDNSResponder";

// A fixed time lets createdAt be compared exactly.
std::shared_ptr<const Clock> clock() {
  return std::make_shared<testing::FixedClock>(TimePoint(std::chrono::seconds(1'800'000'000)));
}

TEST(DNSCacheServiceTest, PlansTheFlushWhenTheResolverRuns) {
  auto runner = std::make_shared<FakeRunner>();
  // Two pids are reported, but the fingerprint names only the first one, "pid 123".
  runner->on(kPgrep, FakeRunner::ok("123\n456\n"));
  DNSCacheService service(runner, clock(), ProgramPaths::macOS());
  auto plan = service.plan();
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_EQ(plan->fingerprint, (Fingerprint{{"installed", "mDNSResponder pid 123"}}));
  EXPECT_EQ(plan->kind, OperationPlan::Kind::flushCache);
  EXPECT_EQ(plan->title, "Clear this Mac's DNS cache");
  EXPECT_EQ(plan->managerName, "macOS resolver");
  EXPECT_EQ(plan->scope, "This Mac, all users");
  EXPECT_EQ(plan->target, "mDNSResponder");
  EXPECT_EQ(plan->subject, (PlanSubject{"dns-cache", "DNS cache", "system", std::nullopt, {}}));
  EXPECT_EQ(plan->createdAt, TimePoint(std::chrono::seconds(1'800'000'000)));
  EXPECT_FALSE(plan->requiresNetwork || plan->isMajorChange);
  ASSERT_EQ(plan->steps.size(), 1u);
  // asCommand gives null for a step that is not a command, so the ASSERT stops before it is
  // dereferenced.
  const auto* step = plan->steps[0].asCommand();
  ASSERT_NE(step, nullptr);
  // One argument for the whole AppleScript, its inner quotes intact; no shell in between.
  EXPECT_EQ(step->command.arguments,
            (std::vector<std::string>{
                "-e",
                "do shell script \"/usr/bin/dscacheutil -flushcache && /usr/bin/killall "
                "-HUP mDNSResponder\" with administrator privileges"}));
  // display wraps the second argument in single quotes, showing that the whole AppleScript, with
  // its double quotes, is one argument.
  EXPECT_EQ(step->command.display(),
            "/usr/bin/osascript -e 'do shell script \"/usr/bin/dscacheutil -flushcache && "
            "/usr/bin/killall -HUP mDNSResponder\" with administrator privileges'");
  EXPECT_EQ(step->command.timeout, 180);
  EXPECT_TRUE(step->command.environment.empty());
  EXPECT_EQ(step->note,
            "macOS shows its own password dialog. Benchloft does not receive the password.");
  // The first effect names the inner shell command, without the osascript wrapper around it.
  EXPECT_EQ(plan->effects[0],
            "Runs as administrator: /usr/bin/dscacheutil -flushcache && /usr/bin/killall -HUP "
            "mDNSResponder");
  EXPECT_EQ(plan->effects.size(), 3u);
  // The last effect's browser list is built the same way as ownCacheNames.
  EXPECT_EQ(plan->effects[2],
            "Chrome, Edge, Brave, Arc and Firefox keep their own DNS cache; this does not clear "
            "it.");
  EXPECT_EQ(plan->warnings.size(), 1u);
}

// This process's wording for one test, put back afterwards.
class WordingFor {
 public:
  // Saves the current wording before replacing it, and the destructor puts it back; copying is
  // deleted so the restore happens exactly once.
  explicit WordingFor(MachineWording wording) : before_(MachineWording::current()) {
    MachineWording::setCurrent(std::move(wording));
  }
  ~WordingFor() { MachineWording::setCurrent(before_); }
  WordingFor(const WordingFor&) = delete;
  WordingFor& operator=(const WordingFor&) = delete;

 private:
  MachineWording before_;
};

// The browser list is the machine's: a Mac (the sandbox's sample one too) has Safari, which
// reads the system's cache; on Linux every browser listed keeps a cache of its own, cleared
// on its own page.
TEST(BrowserDNSCacheTest, TheBrowsersAreThoseOfTheMachine) {
  MachineLayout debian;
  debian.systemName = "Debian GNU/Linux";
  MachineLayout mac;
  mac.systemName = "macOS";
  {
    WordingFor wording(MachineWording::forLayout(mac));
    EXPECT_EQ(BrowserDNSCache::all(), BrowserDNSCache::onMac());
  }
  WordingFor wording(MachineWording::forLayout(debian));
  EXPECT_EQ(BrowserDNSCache::all(), BrowserDNSCache::onLinux());

  // onMac and onLinux are fixed lists, so these checks do not depend on the wording set above.
  const auto& onMac = BrowserDNSCache::onMac();
  ASSERT_EQ(onMac.size(), 3u);
  EXPECT_EQ(onMac[0], (BrowserDNSCache{"Safari", std::nullopt,
                                       "Uses the Mac's cache: clearing it above is enough."}));
  // Names are joined with commas and " and " before the last; Safari, whose entry points to the
  // Mac's own cache, adds no name.
  EXPECT_EQ(BrowserDNSCache::ownCacheNames(onMac), "Chrome, Edge, Brave, Arc and Firefox");

  const std::vector<BrowserDNSCache> expected = {
      {"Chromium, Chrome, Edge, Brave, Vivaldi", "chrome://net-internals/#dns",
       "Each keeps its own cache: open the address and press \u201CClear host cache\u201D."},
      {"Firefox", "about:networking#dns",
       "Keeps its own cache: open the address and press \u201CClear DNS Cache\u201D."},
  };
  EXPECT_EQ(BrowserDNSCache::onLinux(), expected);
  EXPECT_EQ(BrowserDNSCache::ownCacheNames(expected),
            "Chromium, Chrome, Edge, Brave, Vivaldi and Firefox");
  EXPECT_EQ(BrowserDNSCache::ownCacheNames({expected[1]}), "Firefox");
  // A list with no browser that keeps its own cache gives an empty string.
  EXPECT_EQ(BrowserDNSCache::ownCacheNames({onMac[0]}), "");
}

TEST(DNSCacheServiceTest, RefusesWhenNoResolverRuns) {
  // Four answers count as not running: a non-zero exit, a failed launch, a timeout even though a
  // pid was printed, and success with blank output.
  for (const auto& answer :
       {FakeRunner::exit(1), CommandResult::launchFailed("missing"),
        CommandResult{CommandResult::TimedOut{}, "12\n", "", false}, FakeRunner::ok("\n")}) {
    auto runner = std::make_shared<FakeRunner>();
    runner->on(kPgrep, answer);
    DNSCacheService service(runner, clock(), ProgramPaths::macOS());
    EXPECT_EQ(service.fingerprint({}), (Fingerprint{{"installed", "not running"}}));
    auto plan = service.plan();
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().message,
              "mDNSResponder, the macOS resolver, was not found running, so there is no cache "
              "to clear.");
    // The two recorded commands come from the fingerprint and plan calls above; no flush command
    // was run.
    EXPECT_EQ(runner->commands().size(), 2u);  // only pgrep ran
  }
}

TEST(DNSCacheServiceTest, LinuxFlushesThroughItsOwnResolver) {
  ProgramPaths paths = ProgramPaths::forThisSystem();
  if (!paths.isLinux()) GTEST_SKIP() << "not Linux";
  auto runner = std::make_shared<FakeRunner>();
  // Only the pgrep arguments for this system's resolver get a pid; every other command exits 1.
  runner->onAny([&](const Command& command) {
    return command.arguments == paths.resolverCacheFlush().pgrepArguments ? FakeRunner::ok("77\n")
                                                                          : FakeRunner::exit(1);
  });
  auto plan = DNSCacheService(runner, clock(), paths).plan();
  ASSERT_TRUE(plan);
  // On Linux the step runs resolvectl directly, with no osascript wrapper.
  EXPECT_EQ(plan->steps[0].display(), "/usr/bin/resolvectl flush-caches");
  EXPECT_EQ(plan->title, "Clear this computer's DNS cache");
  EXPECT_EQ(plan->fingerprint.at("installed"), "systemd-resolved pid 77");
  // Linux's browsers, whatever the wording of the process (the sandbox's sample Mac has
  // Safari, this system has none).
  EXPECT_EQ(
      plan->effects[2],
      "Chromium, Chrome, Edge, Brave, Vivaldi and Firefox keep their own DNS cache; this does "
      "not clear it.");
}

// Linux keeps 15 characters of a process name ("systemd-resolve"): the real pgrep must still
// find a running process named systemd-resolved, and nothing that merely resembles it.
TEST(DNSCacheServiceTest, TheRealPgrepFindsAResolverByItsFullName) {
  ProgramPaths paths = ProgramPaths::forThisSystem();
  if (!paths.isLinux()) GTEST_SKIP() << "not Linux";
  if (::access("/usr/bin/pgrep", X_OK) != 0)
    BENCHLOFT_MISSING_PROGRAM() << "pgrep is not installed";
  TempDir dir;
  // Copying /bin/sleep under a chosen name gives a real process with that name.
  const auto program = [&](const std::string& name) {
    const auto path = dir.path() / "bin" / name;
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::copy_file("/bin/sleep", path);
    return path.string();
  };
  auto runner = std::make_shared<ProcessRunner>(
      ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
  DNSCacheService service(runner, clock(), paths);
  // The baseline allows for a real resolver already running on the host.
  const std::string before = service.fingerprint({}).at("installed");
  // Look-alikes: the 15-character name itself, and the name only as an argument.
  testing::ChildProcess shortName({program("systemd-resolve"), "30"});
  testing::ChildProcess argument({program("sleeper"), "30", "systemd-resolved"});
  // Neither the 15-character name nor the name passed as an argument changes the result.
  EXPECT_EQ(service.fingerprint({}).at("installed"), before);

  testing::ChildProcess resolver({program("systemd-resolved"), "30"});
  // The pid is read only once the child has started.
  ASSERT_TRUE(resolver.started());
  const std::string own = "systemd-resolved pid " + std::to_string(resolver.pid());
  auto plan = service.plan();
  ASSERT_TRUE(plan) << plan.error().message;
  // A real resolver on this machine comes first; otherwise the stand-in is the one found.
  if (before == "not running") EXPECT_EQ(plan->fingerprint.at("installed"), own);
  EXPECT_TRUE(service.verify({}).confirmed);
}

// The plan through the real coordinator, with stand-ins for pgrep and osascript.
class DNSCacheFlushRunTest : public ::testing::Test {
 protected:
  // The pgrep script prints 4242 only for the arguments "-x mDNSResponder". Both program paths
  // point into the temp dir, and the coordinator knows this one service under "dns-cache", the id
  // of the plan's subject.
  OperationRecord run(const std::string& osascriptBody) {
    dir.script("bin/pgrep", "[ \"$1 $2\" = \"-x mDNSResponder\" ] && echo 4242\n");
    dir.script("bin/osascript", osascriptBody);
    ProgramPaths paths = ProgramPaths::macOS();
    paths.set("/usr/bin/pgrep", (dir.path() / "bin/pgrep").string());
    paths.set("/usr/bin/osascript", (dir.path() / "bin/osascript").string());
    auto runner = std::make_shared<ProcessRunner>(
        ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
    auto service = std::make_shared<DNSCacheService>(runner, clock(), paths);
    auto plan = service->plan();
    EXPECT_TRUE(plan);
    OperationCoordinator coordinator(runner, {{"dns-cache", service}}, clock(), "/nonexistent");
    return coordinator.execute(*plan);
  }
  TempDir dir;
};

TEST_F(DNSCacheFlushRunTest, AFlushThatRanIsVerifiedBySayingWhatWasChecked) {
  // The script writes its second argument, the AppleScript after -e, to a file named asked next to
  // bin.
  auto record = run("echo \"$2\" > \"$(dirname \"$0\")/../asked\"\n");
  EXPECT_EQ(record.status, OperationRecord::Status::succeeded) << record.message;
  EXPECT_EQ(record.observed, "mDNSResponder pid 4242");
  EXPECT_EQ(record.message,
            "mDNSResponder is running (pid 4242). macOS does not let the cache be read, so its "
            "emptiness cannot be shown directly.");
  // Shows the flush command reached osascript inside the AppleScript.
  EXPECT_NE(testing::readFile(dir.path() / "asked").find("\"/usr/bin/dscacheutil -flushcache"),
            std::string::npos);
}

TEST_F(DNSCacheFlushRunTest, ADismissedPasswordDialogIsNeverVerifiedAsDone) {
  // Imitates a cancelled dialog with an error on stderr and exit status 1.
  auto record = run("echo 'execution error: User canceled. (-128)' >&2\nexit 1\n");
  EXPECT_EQ(record.status, OperationRecord::Status::failed);
  // The verification wording, which mentions "running", must not appear, but the script's stderr
  // text must.
  EXPECT_EQ(record.message.find("running"), std::string::npos) << record.message;
  EXPECT_NE(record.message.find("User canceled"), std::string::npos) << record.message;
}

}  // namespace
}  // namespace benchloft
