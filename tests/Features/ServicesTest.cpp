/*
 * Tests the port features from lsof parsing up to real stop and restart operations. PortsService
 * runs lsof and parses its output into ListeningPort records. PortVerifier rereads that listing to
 * fingerprint a PlanSubject and to poll until the promised state appears. ServicesInspector uses
 * ps answers, launchd labels and the files under MachineLayout to decide which manager owns a
 * listener, then either plans a stop or restart or refuses with a reason. The fake-runner tests
 * answer commands only when the command text matches exactly; the Real* fixtures start python
 * listeners and are skipped when python3 or lsof is absent.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <regex>

#include "Features/Services.h"
#include "Managers/OperationCoordinator.h"
#include "support/ChildProcess.h"
#include "support/Fakes.h"
#include "support/MissingProgram.h"

namespace benchloft {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::FakeRunner;
using testing::TempDir;
using Kind = PortDiagnosis::Manager::Kind;

// The exact lsof command that PortsService builds with macOS paths, so that FakeRunner::on can
// answer it; -F pcLn asks lsof for field output with p (pid), c (command), L (login) and n (name)
// lines.
const std::string kLsof = "/usr/sbin/lsof -nP -iTCP -sTCP:LISTEN -F pcLn";

// Every inspector and coordinator in this file gets a clock that never moves, so the plans and
// records they build carry the same time on every run.
std::shared_ptr<const Clock> fixedClock() {
  return std::make_shared<testing::FixedClock>(TimePoint(std::chrono::seconds(1'800'000'000)));
}

// ----- listing -----

TEST(PortsParseTest, GroupsByProcessAndPort) {
  // Covers each parser edge: an n line before any p line gets pid 0, \x20 in a name is decoded to
  // a space, f lines and repeated addresses are ignored, and names with no colon, an empty port, a
  // * port or a non-numeric port are dropped. A non-numeric pid ("pxyz") still keeps the command
  // that follows it.
  const std::string output =
      "n127.0.0.1:9\n"  // before any process
      "p900\ncnode\\x20server\nLalice\nf12\nn127.0.0.1:3000\nf13\nn[::1]:3000\nf14\nn127.0.0.1:"
      "3000\n"
      "n*:8080\n"
      "p812\ncpostgres\nLpostgres\nn127.0.0.1:5432\nn*:3000\n"
      "p77\nn*:22\nnnocolon\nn127.0.0.1:\nn*:*\nn[::1]:abc\n"
      "pxyz\ncweird\nn*:1\n";
  const auto ports = PortsService::parse(output);
  ASSERT_EQ(ports.size(), 7u);
  EXPECT_EQ(ports[0], (ListeningPort{1, {"*"}, 0, "weird", ""}));
  EXPECT_EQ(ports[1], (ListeningPort{9, {"127.0.0.1"}, 0, "", ""}));
  EXPECT_EQ(ports[2], (ListeningPort{22, {"*"}, 77, "", ""}));  // no c or L: empty, not reused
  EXPECT_EQ(ports[3], (ListeningPort{3000, {"*"}, 812, "postgres", "postgres"}));
  EXPECT_EQ(ports[4], (ListeningPort{3000, {"127.0.0.1", "[::1]"}, 900, "node server", "alice"}));
  EXPECT_EQ(ports[5].port, 5432);
  EXPECT_EQ(ports[6], (ListeningPort{8080, {"*"}, 900, "node server", "alice"}));
  // id() joins the pid and the port as "pid|port".
  EXPECT_EQ(ports[5].id(), "812|5432");
  // Local-only holds only when every address is a loopback one; a "*" or a LAN address anywhere
  // makes it false.
  EXPECT_TRUE(ports[4].isLocalOnly());
  EXPECT_FALSE(ports[3].isLocalOnly());
  EXPECT_FALSE((ListeningPort{1, {"127.0.0.1", "192.168.1.5"}, 1, "", ""}.isLocalOnly()));
}

// With lsof, exit status 1 and empty output means there are no listeners, which is a success. Exit
// 1 with output, a timeout or a failed launch each become ToolFailure::other with a "lsof could
// not list ports: " prefix.
TEST(PortsServiceTest, ReadsTheOutcomeOfLsof) {
  struct Case {
    CommandResult result;
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {FakeRunner::ok("p1\ncx\nn*:80\n"), std::nullopt},
      {FakeRunner::exit(1), std::nullopt},
      {FakeRunner::exit(1, "p1\n"), "lsof could not list ports: Exited with code 1"},
      {CommandResult{CommandResult::TimedOut{}, "", "", false},
       "lsof could not list ports: Timed out"},
      {CommandResult::launchFailed("No such file or directory"),
       "lsof could not list ports: Could not start: No such file or directory"},
  };
  for (const auto& c : cases) {
    auto runner = std::make_shared<FakeRunner>();
    runner->on(kLsof, c.result);
    auto listing = PortsService(runner, ProgramPaths::macOS()).listening();
    if (c.failure) {
      ASSERT_FALSE(listing);
      EXPECT_EQ(listing.error(), ToolFailure::other(*c.failure));
    } else {
      ASSERT_TRUE(listing) << listing.error().message;
    }
  }
  // command() is built for the running system on every platform, but the executable is only
  // checked on Linux, where the default paths give /usr/bin/lsof.
  auto runner = std::make_shared<FakeRunner>();
  PortsService(runner, ProgramPaths::forThisSystem()).command();
  if (ProgramPaths::forThisSystem().isLinux()) {
    EXPECT_EQ(PortsService(runner).command().executable, "/usr/bin/lsof");
  }
}

// ----- verifier -----

// Answers lsof with each listing in turn (the last one repeats).
std::shared_ptr<FakeRunner> lsofSequence(std::vector<CommandResult> listings) {
  // The counter sits behind a shared_ptr, so every copy of the lambda that the runner keeps moves
  // through the same sequence. Its atomic fetch_add gives each call its own index.
  auto runner = std::make_shared<FakeRunner>();
  auto index = std::make_shared<std::atomic<std::size_t>>(0);
  runner->onAny([listings, index](const Command&) {
    // The index is clamped to the last listing, so with {held, free} the third and later readings
    // stay free.
    const std::size_t at = std::min(index->fetch_add(1), listings.size() - 1);
    return listings[at];
  });
  return runner;
}

// Builds the subject a port plan carries: kind "port", name "3000", the pid and the expected
// outcome ("stop" or "restart"), plus the command and user that the verifier compares.
PlanSubject subject(std::string expected, std::string pid = "12", std::string command = "node") {
  return PlanSubject{"port", "3000", pid, expected, {{"command", command}, {"user", "me"}}};
}

// The verifier is built with zero attempts and zero wait, since fingerprint() only needs one
// reading.
TEST(PortVerifierTest, FingerprintNamesThePlannedProcessOnlyWhileItHoldsThePort) {
  const auto fingerprint = [](CommandResult listing, PlanSubject s) {
    PortVerifier verifier(PortsService(lsofSequence({listing}), ProgramPaths::macOS()), 0, 0);
    return verifier.fingerprint(s).at("installed");
  };
  // Pids 12 and 123 both listen on 3000 here, and the fingerprint names the subject's pid 12
  // rather than the first record.
  const auto shared = FakeRunner::ok("p12\ncnode\nLme\nn*:3000\np123\ncnode\nLme\nn*:3000\n");
  EXPECT_EQ(fingerprint(shared, subject("stop")), "pid 12 (node)");
  EXPECT_EQ(fingerprint(FakeRunner::ok("p123\ncnode\nLme\nn*:3000\n"), subject("stop")),
            "pid 123 (node)");  // pid 12 is not pid 123
  // Exit 1 with no output means nobody holds the port ("free"); any other failure reading the port
  // means "unknown".
  EXPECT_EQ(fingerprint(FakeRunner::exit(1), subject("stop")), "free");
  EXPECT_EQ(fingerprint(FakeRunner::exit(3), subject("stop")), "unknown");
  PlanSubject badPort = subject("stop");
  // A port name that is not a number cannot be matched against the listing, so the result is
  // "unknown" even though the listing is readable.
  badPort.name = "30x";
  EXPECT_EQ(fingerprint(shared, badPort), "unknown");
  // The same pid now running another program, or as another user, is another process.
  EXPECT_EQ(fingerprint(FakeRunner::ok("p12\ncpython3\nLme\nn*:3000\n"), subject("stop")),
            "pid 12 (python3)");
  EXPECT_EQ(fingerprint(FakeRunner::ok("p12\ncnode\nLroot\nn*:3000\n"), subject("stop")),
            "pid 12 (node, user root)");
  // When the subject has no user, the user is left out of both the comparison and the text. The
  // extra n*:4000 line shows that other ports of the same pid do not change the answer.
  PlanSubject noUser = subject("stop");
  noUser.extra.erase("user");
  EXPECT_EQ(fingerprint(FakeRunner::ok("p12\ncnode\nLroot\nn*:3000\nn*:4000\n"), noUser),
            "pid 12 (node)");
}

// Each case gives the listings to return in turn, the attempts allowed and the number of lsof runs
// expected. The count is one initial reading plus at most one per attempt, and it stops early once
// the outcome is settled. "stop, still held" with 3 attempts reads 4 times, while "stop, gone at
// once" reads once despite 12 attempts.
TEST(PortVerifierTest, WaitsForThePromisedState) {
  const auto held = FakeRunner::ok("p12\ncnode\nLme\nn*:3000\n");
  const auto newPid = FakeRunner::ok("p40\ncnode\nLme\nn*:3000\n");
  const auto other = FakeRunner::ok("p41\ncnc\nLme\nn*:3000\n");
  const auto free = FakeRunner::exit(1);
  const auto broken = FakeRunner::exit(3);
  struct Case {
    std::string name;
    std::vector<CommandResult> listings;
    std::string expected;
    // Number of rereads allowed after the first reading; 0 means a single reading.
    int64_t attempts;
    Verification verification;
    // Expected count of lsof commands the runner saw.
    std::size_t readings;
  };
  const std::vector<Case> cases = {
      {"stop, gone at once", {free}, "stop", 12, {"free", true, "Port 3000 is free."}, 1},
      {"stop after two passes",
       {held, held, free},
       "stop",
       12,
       {"free", true, "Port 3000 is free."},
       3},
      {"stop with no attempts",
       {held, free},
       "stop",
       0,
       {"pid 12 (node)", false, "Port 3000 is still held by pid 12 (node)."},
       1},
      {"stop, still held",
       {held},
       "stop",
       3,
       {"pid 12 (node)", false, "Port 3000 is still held by pid 12 (node)."},
       4},
      {"stop, unreadable",
       {broken},
       "stop",
       2,
       {"unknown", false, "Port 3000 is still held by unknown."},
       3},
      {"restart to a new pid",
       {held, free, newPid},
       "restart",
       12,
       {"pid 40 (node)", true, "Port 3000 is now held by pid 40 (node)."},
       3},
      {"restart, old pid stays",
       {held},
       "restart",
       2,
       {"pid 12 (node)", false, "After the restart the port shows: pid 12 (node)."},
       3},
      {"restart, stays free",
       {free},
       "restart",
       2,
       {"free", false, "After the restart the port shows: free."},
       3},
      {"restart, never readable",
       {broken},
       "restart",
       2,
       {"unknown", false, "After the restart the port shows: unknown."},
       3},
      {"restart, another program took the port",
       {free, other},
       "restart",
       12,
       {"pid 41 (nc)", false, "After the restart the port shows: pid 41 (nc)."},
       2},
  };
  // A fresh runner for each case, so readings count only that case's lsof runs.
  for (const auto& c : cases) {
    auto runner = lsofSequence(c.listings);
    PortVerifier verifier(PortsService(runner, ProgramPaths::macOS()), c.attempts, 1'000'000);
    EXPECT_EQ(verifier.verify(subject(c.expected)), c.verification) << c.name;
    EXPECT_EQ(runner->commands().size(), c.readings) << c.name;
  }
}

// ----- diagnosis and plans -----

class InspectorTest : public ::testing::Test {
 protected:
  // Both prefixes have a brew script, but only usr/local has opt/redis, so a "redis" label
  // resolves to the usr/local prefix. The launch agent plist is what the brew evidence line points
  // to.
  void SetUp() override {
    layout.home = (dir.path() / "home").string();
    dir.script("opt/homebrew/bin/brew", "exit 0\n");
    dir.script("usr/local/bin/brew", "exit 0\n");
    dir.mkdir("usr/local/opt/redis");
    dir.write("home/Library/LaunchAgents/homebrew.mxcl.redis.plist", "<plist/>");
    layout.brewPrefixes = {(dir.path() / "opt/homebrew").string(),
                           (dir.path() / "usr/local").string()};
  }

  // The user argument is the account the inspector acts as; a plan for a listener owned by anyone
  // else is refused.
  ServicesInspector inspector(std::string user = "me") {
    return ServicesInspector(runner, layout, PortsService(runner, ProgramPaths::macOS()),
                             fixedClock(), ProgramPaths::macOS(), std::move(user));
  }

  // Each pid gets two ps answers: "ppid comm" for the parent and executable, and the full args for
  // the command line. An empty facts string leaves both unreadable.
  void ps(int64_t pid, std::string facts, std::string args = "") {
    runner->on("/bin/ps -o ppid=,comm= -p " + std::to_string(pid), FakeRunner::ok(facts + "\n"));
    runner->on("/bin/ps -o args= -p " + std::to_string(pid), FakeRunner::ok(args + "\n"));
  }

  TempDir dir;
  MachineLayout layout;
  std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
};

// Rows with "-" or "+7" as the pid, the header row and a row without a label are all dropped. The
// row with leading tabs still yields 99 → x.y.
TEST_F(InspectorTest, ReadsTheLaunchdJobList) {
  const auto labels = ServicesInspector::parseLaunchdList(
      "PID\tStatus\tLabel\n-\t0\tcom.apple.idle\n48213\t0\thomebrew.mxcl.grafana\n"
      "+7\t0\ta.b\n7\t0\tc.d\n12\t0\n\t\t99\t0\tx.y\n");
  EXPECT_EQ(labels, (std::map<int64_t, std::string>{
                        {7, "c.d"}, {99, "x.y"}, {48213, "homebrew.mxcl.grafana"}}));
}

// Each pid below exercises one rule in order: its own launchd label, a parent's label, a non-brew
// label, an application bundle, a Herd path, and finally no manager.
TEST_F(InspectorTest, DecidesTheManagerByTheFirstRuleThatApplies) {
  const std::string home = layout.home;
  ps(10, "1 /opt/homebrew/opt/redis/bin/redis-server");
  ps(11, "10 " + home + "/bin/helper",
     "helper --token=abcdef123456 " + home +
         "/x --db postgres://app:pg-pass@db/app --requirepass redis-pass");
  ps(12, "1 /usr/sbin/other");
  ps(13, "1 /Applications/Outer App.app/Contents/Inner.app/Contents/MacOS/inner");
  ps(14, "1 " + home + "/Library/Application Support/Herd/bin/nginx");
  ps(15, "500 /usr/local/bin/node", "node server.js");
  ps(16, "");
  // The comm of a parent gives the parent name in the evidence and report; only its last path
  // component is shown ("zsh", "redis-server").
  runner->on("/bin/ps -o comm= -p 500", FakeRunner::ok("/bin/zsh\n"));
  runner->on("/bin/ps -o comm= -p 10",
             FakeRunner::ok("/opt/homebrew/opt/redis/bin/redis-server\n"));
  const std::map<int64_t, std::string> labels = {
      {10, "homebrew.mxcl.redis"}, {12, "com.example.agent"}, {13, "application.com.outer.1"}};
  auto in = inspector();
  const auto diagnose = [&](int64_t pid) {
    return in.diagnose(ListeningPort{6379, {"127.0.0.1"}, pid, "proc", "me"}, labels);
  };

  auto brew = diagnose(10);
  // The brew manager records the formula name and the prefix that contains opt/redis.
  EXPECT_EQ(brew.manager, (PortDiagnosis::Manager{Kind::brewService, "redis",
                                                  (dir.path() / "usr/local").string(), "", ""}));
  EXPECT_EQ(brew.evidence,
            (std::vector<std::string>{
                "launchd lists pid 10 under the label homebrew.mxcl.redis.",
                "Launch agent ~/Library/LaunchAgents/homebrew.mxcl.redis.plist exists (created by "
                "brew services)."}));
  EXPECT_EQ(brew.managerDescription(), "Homebrew service \u201Credis\u201D");
  EXPECT_EQ(brew.parentPID, 1);
  // With pid 1 as the parent, no parent command is reported.
  EXPECT_FALSE(brew.parentCommand);

  // No label of its own: the parent's, and the evidence names the parent's pid.
  auto child = diagnose(11);
  EXPECT_EQ(child.manager.kind, Kind::brewService);
  EXPECT_EQ(child.evidence[0], "launchd lists pid 10 under the label homebrew.mxcl.redis.");
  // Paths under the home directory are shown with "~", both in the executable and in the command
  // line.
  EXPECT_EQ(child.executablePath, "~/bin/helper");
  // The --token= value, the password in a URL and the --requirepass argument must all be masked in
  // the displayed command line.
  for (const char* secret : {"abcdef123456", "pg-pass", "redis-pass"}) {
    EXPECT_EQ(child.commandLine.find(secret), std::string::npos) << child.commandLine;
  }
  EXPECT_NE(child.commandLine.find("~/x"), std::string::npos) << child.commandLine;
  EXPECT_EQ(child.parentCommand, "redis-server");

  auto agent = diagnose(12);
  EXPECT_EQ(agent.manager,
            (PortDiagnosis::Manager{Kind::launchd, "", "", "com.example.agent", ""}));
  EXPECT_EQ(agent.evidence, std::vector<std::string>{
                                "launchd lists the process under the label com.example.agent."});

  // An "application." label is treated as no label. When bundles are nested, the outermost .app
  // names the manager.
  auto app = diagnose(13);  // an "application." label counts as none; the outer bundle counts
  EXPECT_EQ(app.manager.text, "Outer App (quit or configure it from the app)");
  EXPECT_EQ(app.evidence, std::vector<std::string>{"The executable lives inside Outer App.app."});

  auto herd = diagnose(14);
  EXPECT_EQ(herd.manager.text, "Laravel Herd (manage it from Herd)");

  auto hand = diagnose(15);
  EXPECT_EQ(hand.manager.kind, Kind::none);
  EXPECT_EQ(hand.evidence, std::vector<std::string>{
                               "No launchd label or application bundle matched; it was probably "
                               "started from a terminal (parent: zsh)."});
  EXPECT_EQ(hand.report(),
            "Port 6379 (127.0.0.1)\nProcess: proc (pid 15, user me)\n"
            "Executable: /usr/local/bin/node\nCommand line: node server.js\n"
            "Parent: zsh (pid 500)\nManaged by: No managing service identified\n"
            "Evidence: No launchd label or application bundle matched; it was probably started "
            "from a terminal (parent: zsh).");

  // When ps gives nothing, there is no executable and no parent, and the report leaves out the
  // Parent line entirely.
  auto unknown = diagnose(16);
  EXPECT_FALSE(unknown.executablePath || unknown.parentPID);
  EXPECT_EQ(unknown.report().find("Parent:"), std::string::npos);
  EXPECT_EQ(unknown.evidence[0],
            "No launchd label or application bundle matched; it was probably started from a "
            "terminal.");
}

// A homebrew.mxcl label counts as a brew service only when one of the prefixes holds opt/<name>.
// Here none does, so it falls back to a plain launchd job, which a stop refuses.
TEST_F(InspectorTest, ABrewLabelWithoutAnyPrefixIsALaunchdJob) {
  layout.brewPrefixes = {(dir.path() / "nowhere").string()};
  ps(10, "1 /x/redis-server");
  auto diagnosis = inspector().diagnose(ListeningPort{6379, {"*"}, 10, "redis", "me"},
                                        {{10, "homebrew.mxcl.redis"}});
  EXPECT_EQ(diagnosis.manager.kind, Kind::launchd);
  auto plan = inspector().plan(ServicesInspector::Action::stop, diagnosis);
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().message,
            "Managed by the launchd job homebrew.mxcl.redis. Stopping it by signal would make "
            "launchd start it again, so control it with the tool that installed it.");
}

TEST_F(InspectorTest, PlansOrRefusesEachAction) {
  // Planning reads the current listing to take the fingerprint, hence the lsof answer for pid 15.
  runner->on(kLsof, FakeRunner::ok("p15\ncnode\nLme\nn*:3000\n"));
  using Action = ServicesInspector::Action;
  PortDiagnosis hand;
  hand.listener = ListeningPort{3000, {"*"}, 15, "node", "me"};
  hand.evidence = {"x"};

  auto stop = inspector().plan(Action::stop, hand);
  ASSERT_TRUE(stop) << stop.error().message;
  EXPECT_EQ(stop->kind, OperationPlan::Kind::stopProcess);
  // A hand-started process is stopped with SIGTERM through /bin/kill. The plan's subject and
  // fingerprint match what PortVerifier expects to see before it runs.
  EXPECT_EQ(stop->title, "Ask node (pid 15) to quit");
  EXPECT_EQ(stop->steps[0].display(), "/bin/kill -TERM 15");
  EXPECT_EQ(stop->subject,
            (PlanSubject{"port", "3000", "15", "stop", {{"command", "node"}, {"user", "me"}}}));
  EXPECT_EQ(stop->fingerprint, (Fingerprint{{"installed", "pid 15 (node)"}}));
  EXPECT_EQ(stop->effects[0], "Sends SIGTERM to pid 15 (node).");
  EXPECT_EQ(stop->target, "port 3000");

  const auto refused = [&](Action action, const PortDiagnosis& d, std::string user = "me") {
    auto plan = inspector(user).plan(action, d);
    return plan ? std::string("planned") : plan.error().message;
  };
  EXPECT_EQ(refused(Action::restart, hand),
            "Only a managed service can be restarted. This process was started by hand.");
  EXPECT_EQ(refused(Action::stop, hand, "alice"),
            "The process belongs to me. Benchloft does not elevate privileges.");
  PortDiagnosis noUser = hand;
  noUser.listener.user = "";
  // An empty listener user does not match "me", so it is refused like any other owner.
  EXPECT_EQ(refused(Action::stop, noUser),
            "The process belongs to . Benchloft does not elevate privileges.");
  // Pids 0, 1 and -1 are refused before any kill step is built.
  for (int64_t pid : {0, 1, -1}) {
    PortDiagnosis badPid = hand;
    badPid.listener.pid = pid;
    EXPECT_EQ(refused(Action::stop, badPid),
              "The process id of the listener could not be read, so no signal is sent.");
  }
  PortDiagnosis app = hand;
  app.manager = {Kind::application, "", "", "", "Docker (quit or configure it from the app)"};
  EXPECT_EQ(refused(Action::stop, app), "Managed by Docker (quit or configure it from the app).");

  PortDiagnosis brew = hand;
  // A brew service is controlled through its prefix's brew with auto-update and hints turned off.
  // The prefix is also stored as the subject's "lock".
  brew.manager = {Kind::brewService, "postgresql@16", "/opt/homebrew", "", ""};
  auto restart = inspector().plan(Action::restart, brew);
  ASSERT_TRUE(restart);
  EXPECT_EQ(restart->kind, OperationPlan::Kind::serviceControl);
  EXPECT_EQ(restart->title, "Restart the postgresql@16 service");
  EXPECT_EQ(restart->steps[0].display(), "/opt/homebrew/bin/brew services restart postgresql@16");
  EXPECT_EQ(restart->steps[0].asCommand()->command.environment,
            (Environment{{"HOMEBREW_NO_AUTO_UPDATE", "1"}, {"HOMEBREW_NO_ENV_HINTS", "1"}}));
  EXPECT_EQ(restart->subject.expectedVersion, "restart");
  EXPECT_EQ(restart->subject.extra.at("lock"), "/opt/homebrew");
  EXPECT_EQ(restart->effects.size(), 1u);
  // Stopping a brew service lists three effects, while a restart lists one.
  EXPECT_EQ(inspector().plan(Action::stop, brew)->effects.size(), 3u);
  // A name that starts with "-" could be read by brew as an option, and it is refused.
  brew.manager.name = "-evil";
  EXPECT_EQ(refused(Action::stop, brew), "The service name -evil is not a Homebrew formula name.");
}

// ----- real listeners, real lsof, the real coordinator -----

class RealPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both checks skip the whole fixture instead of failing when python3 or lsof is absent;
    // paths.path maps the macOS lsof path to this system's.
    if (access("/usr/bin/python3", X_OK) != 0)
      BENCHLOFT_MISSING_PROGRAM() << "python3 is not installed";
    paths = ProgramPaths::forThisSystem();
    if (access(paths.path("/usr/sbin/lsof").c_str(), X_OK) != 0)
      BENCHLOFT_MISSING_PROGRAM() << "no lsof";
    runner = std::make_shared<ProcessRunner>(
        ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
  }

  // A listener of our own; returns its port (0 when it did not start).
  int listen(std::string host, bool ignoreTerm = false) {
    // The script binds port 0 so the system chooses a free port, prints it, then sleeps for 120 s
    // to hold it. With ignoreTerm set it ignores SIGTERM, and a host with a colon selects IPv6.
    const std::string code =
        std::string("import signal,socket,sys,time\n") +
        (ignoreTerm ? "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n" : "") +
        "s=socket.socket(socket.AF_INET6 if ':' in sys.argv[1] else socket.AF_INET)\n"
        "s.bind((sys.argv[1], 0)); s.listen()\n"
        "print('LISTENING', s.getsockname()[1], flush=True)\n"
        "time.sleep(120)\n";
    listeners.push_back(std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/python3", "-c", code, host}));
    // Blocks until the child's first line, which carries the chosen port.
    auto output = listeners.back()->waitForOutput("\n");
    std::smatch match;
    // Returns 0 when the child printed nothing usable, for example when binding ::1 fails on a
    // host without IPv6.
    if (!output || !std::regex_search(*output, match, std::regex("LISTENING (\\d+)"))) return 0;
    return std::stoi(match[1].str());
  }

  ServicesInspector inspector(MachineLayout layout = {}) {
    // A home that does not exist means no launch agent files are found during diagnosis.
    if (layout.home.empty()) layout.home = "/nonexistent-home";
    return ServicesInspector(runner, layout, PortsService(runner, paths), fixedClock(), paths);
  }

  OperationRecord run(const OperationPlan& plan) {
    // Up to 100 rereads. The coordinator finds this verifier under "port", the kind every port
    // plan's subject carries.
    auto verifier = std::make_shared<PortVerifier>(PortsService(runner, paths), 100, 20'000'000);
    OperationCoordinator coordinator(runner, {{"port", verifier}}, fixedClock(), "/nonexistent");
    return coordinator.execute(plan);
  }

  ProgramPaths paths;
  std::shared_ptr<ProcessRunner> runner;
  std::vector<std::unique_ptr<ChildProcess>> listeners;
};

TEST_F(RealPortsTest, ListsIPv4AndIPv6ListenersAndStopsOne) {
  const int v4 = listen("127.0.0.1");
  // v6 may be 0 on hosts without IPv6 loopback, so only v4 is required.
  const int v6 = listen("::1");
  ASSERT_NE(v4, 0);
  auto listing = PortsService(runner, paths).listening();
  ASSERT_TRUE(listing) << listing.error().message;
  const auto find = [&](int port) -> std::optional<ListeningPort> {
    for (const auto& listener : *listing) {
      if (listener.port == port) return listener;
    }
    return std::nullopt;
  };
  auto mine = find(v4);
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->pid, listeners[0]->pid());
  EXPECT_EQ(mine->addresses, std::vector<std::string>{"127.0.0.1"});
  // lsof reports the listener's login as the account running the tests.
  EXPECT_EQ(mine->user, ServicesInspector::loginName());
  EXPECT_TRUE(mine->isLocalOnly());
  if (v6 != 0) {
    auto six = find(v6);
    ASSERT_TRUE(six);
    EXPECT_EQ(six->addresses, std::vector<std::string>{"[::1]"});
  }

  auto diagnoses = inspector().diagnose(v4);
  ASSERT_TRUE(diagnoses);
  ASSERT_EQ(diagnoses->size(), 1u);
  const PortDiagnosis& diagnosis = diagnoses->front();
  EXPECT_EQ(diagnosis.manager.kind, Kind::none);
  EXPECT_TRUE(diagnosis.executablePath &&
              diagnosis.executablePath->find("python3") != std::string::npos);
  // The command line includes the python -c script, which contains "LISTENING".
  EXPECT_NE(diagnosis.commandLine.find("LISTENING"), std::string::npos);

  auto plan = inspector().plan(ServicesInspector::Action::stop, diagnosis);
  ASSERT_TRUE(plan) << plan.error().message;
  auto record = run(*plan);
  EXPECT_EQ(record.status, OperationRecord::Status::succeeded) << record.message;
  EXPECT_EQ(record.message, "Port " + std::to_string(v4) + " is free.");
  EXPECT_TRUE(listeners[0]->waitExit(5s));
  // The other listener was not touched.
  if (v6 != 0) EXPECT_FALSE(listeners[1]->waitExit(0ms));
}

TEST_F(RealPortsTest, AListenerThatIgnoresSigtermIsStillHeld) {
  const int port = listen("127.0.0.1", true);
  ASSERT_NE(port, 0);
  auto diagnoses = inspector().diagnose(port);
  ASSERT_TRUE(diagnoses && diagnoses->size() == 1);
  auto plan = inspector().plan(ServicesInspector::Action::stop, diagnoses->front());
  ASSERT_TRUE(plan);
  // Only three rereads, so the failure comes quickly while the SIGTERM-ignoring listener keeps the
  // port.
  auto verifier = std::make_shared<PortVerifier>(PortsService(runner, paths), 3, 20'000'000);
  OperationCoordinator coordinator(runner, {{"port", verifier}}, fixedClock(), "/nonexistent");
  auto record = coordinator.execute(*plan);
  EXPECT_EQ(record.status, OperationRecord::Status::failed);
  EXPECT_NE(record.message.find("Port " + std::to_string(port) + " is still held by pid " +
                                std::to_string(listeners[0]->pid()) + " ("),
            std::string::npos)
      << record.message;
  // The listener survived the SIGTERM.
  EXPECT_FALSE(listeners[0]->waitExit(0ms));
}

TEST_F(RealPortsTest, AProcessThatExitedBeforeTheRunIsNeverSignalled) {
  const int port = listen("127.0.0.1");
  ASSERT_NE(port, 0);
  auto diagnoses = inspector().diagnose(port);
  ASSERT_TRUE(diagnoses && diagnoses->size() == 1);
  auto plan = inspector().plan(ServicesInspector::Action::stop, diagnoses->front());
  ASSERT_TRUE(plan);
  // The listener is killed after planning, so when the coordinator reads the port it sees "free"
  // instead of the planned fingerprint.
  listeners[0]->signal(SIGKILL);
  ASSERT_TRUE(listeners[0]->waitExit(5s));
  auto record = run(*plan);
  // On the fingerprint mismatch the coordinator stops before step one, so no kill is sent to a pid
  // that may have been reused.
  EXPECT_EQ(record.status, OperationRecord::Status::planChanged) << record.message;
  EXPECT_EQ(record.stepsCompleted, 0);
  EXPECT_EQ(record.observed, "free");
}

// A Homebrew service in a copy of the sandbox's stand-ins (brew services and launchctl).
class RealServiceRestartTest : public RealPortsTest {
 protected:
  void SetUp() override {
    RealPortsTest::SetUp();
    // When the base SetUp skipped the test, nothing is copied.
    if (IsSkipped()) return;
    const std::filesystem::path source = BENCHLOFT_SOURCE_DIR "/sandbox";
    root = dir.path();
    std::filesystem::create_directories(root / "opt/homebrew/bin");
    std::filesystem::create_directories(root / "bin");
    std::filesystem::copy_file(source / "opt/homebrew/bin/brew", root / "opt/homebrew/bin/brew");
    std::filesystem::copy_file(source / "bin/launchctl", root / "bin/launchctl");
    dir.mkdir("opt/homebrew/opt/webapp");
    dir.mkdir("opt/homebrew/var/homebrew/services");
    dir.write("home/Library/LaunchAgents/homebrew.mxcl.webapp.plist", "<plist/>");
    paths.set("/bin/launchctl", (root / "bin/launchctl").string());
    layout.home = (root / "home").string();
    layout.brewPrefixes = {(root / "opt/homebrew").string()};
  }
  // The pid file written for the service names its current process. The pid > 1 check keeps 0 and
  // -1, which kill() treats as process groups, and pid 1 from being signalled.
  void TearDown() override {
    // The stand-in started the service processes; end the one still running.
    const auto pidFile = root / "opt/homebrew/var/homebrew/services/webapp.pid";
    if (std::filesystem::exists(pidFile)) {
      const pid_t pid = std::stoi(testing::readFile(pidFile));
      if (pid > 1) ::kill(pid, SIGKILL);
    }
  }

  // The service binds `port` on 127.0.0.1 (retrying briefly while the old one lets go).
  void defineService(int port) {
    dir.write("opt/homebrew/var/homebrew/services/webapp.start",
              "exec /usr/bin/python3 -c 'import socket,time\n"
              "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
              "for i in range(100):\n"
              "  try:\n    s.bind((\"127.0.0.1\", " +
                  std::to_string(port) +
                  ")); break\n"
                  "  except OSError: time.sleep(0.05)\n"
                  "s.listen(); time.sleep(120)'\n");
  }

  // Failures come back as strings instead of assertions, so the caller's ASSERT shows the reason,
  // including the diagnosis report when the manager is wrong.
  std::expected<OperationRecord, std::string> restartThroughPlan(int port) {
    auto diagnoses = inspector(layout).diagnose(port);
    if (!diagnoses || diagnoses->size() != 1) return std::unexpected("no single diagnosis");
    if (diagnoses->front().manager.kind != Kind::brewService) {
      return std::unexpected("not a brew service: " + diagnoses->front().report());
    }
    auto plan = inspector(layout).plan(ServicesInspector::Action::restart, diagnoses->front());
    if (!plan) return std::unexpected(plan.error().message);
    return run(*plan);
  }

  // Returns the port once lsof shows it held, checking up to 100 times 50 ms apart, or 0 when it
  // never appears.
  int startService() {
    // A port that is free now: bind 0 through a listener of our own, then release it.
    const int port = listen("127.0.0.1");
    // Releases the port so the service can bind it.
    listeners.back()->signal(SIGKILL);
    listeners.back()->waitExit(5s);
    defineService(port);
    Command start{(root / "opt/homebrew/bin/brew").string(), {"services", "start", "webapp"}};
    const auto result = runner->run(start);
    EXPECT_TRUE(result.succeeded()) << result.failureSummary();
    for (int i = 0; i < 100; ++i) {
      auto listing = PortsService(runner, paths).listening();
      if (listing && std::any_of(listing->begin(), listing->end(),
                                 [&](const ListeningPort& l) { return l.port == port; })) {
        return port;
      }
      std::this_thread::sleep_for(50ms);
    }
    return 0;
  }

  TempDir dir;
  std::filesystem::path root;
  MachineLayout layout;
};

TEST_F(RealServiceRestartTest, RestartsAServiceThroughItsManager) {
  const int port = startService();
  ASSERT_NE(port, 0);
  auto record = restartThroughPlan(port);
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->status, OperationRecord::Status::succeeded) << record->message;
  EXPECT_TRUE(record->message.starts_with("Port " + std::to_string(port) + " is now held by pid "))
      << record->message;
  EXPECT_NE(record->before, record->observed);
}

// The port is taken by a program with a different name. The verifier then sees a new pid with the
// wrong command and must not report the restart as successful.
TEST_F(RealServiceRestartTest, APortTakenByAnotherProgramDuringTheRestartIsNotASuccess) {
  const int port = startService();
  ASSERT_NE(port, 0);
  // Another program (python under another name) takes the port while the service is down.
  std::filesystem::create_symlink("/usr/bin/python3", dir.path() / "otherprog");
  dir.script("other",
             "exec \"$(dirname \"$0\")/otherprog\" -c 'import socket,time\n"
             "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
             "s.bind((\"127.0.0.1\", " +
                 std::to_string(port) + ")); s.listen(); time.sleep(120)'\n");
  auto diagnoses = inspector(layout).diagnose(port);
  ASSERT_TRUE(diagnoses && diagnoses->size() == 1);
  ASSERT_EQ(diagnoses->front().manager.kind, Kind::brewService) << diagnoses->front().report();
  auto plan = inspector(layout).plan(ServicesInspector::Action::restart, diagnoses->front());
  ASSERT_TRUE(plan);
  // The stand-in's restart: stop, then the other program binds first.
  Command stop{(root / "opt/homebrew/bin/brew").string(), {"services", "stop", "webapp"}};
  ASSERT_TRUE(runner->run(stop).succeeded());
  listeners.push_back(std::make_unique<ChildProcess>(
      std::vector<std::string>{"/bin/sh", (dir.path() / "other").string()}));
  // Waits until lsof shows otherprog on the port, so the verifier reads the state under test.
  for (int i = 0; i < 100; ++i) {
    auto listing = PortsService(runner, paths).listening();
    if (listing && std::any_of(listing->begin(), listing->end(), [&](const ListeningPort& l) {
          return l.port == port && l.command == "otherprog";
        })) {
      break;
    }
    std::this_thread::sleep_for(50ms);
  }
  auto verifier = std::make_shared<PortVerifier>(PortsService(runner, paths), 5, 20'000'000);
  auto verification = verifier->verify(plan->subject);
  EXPECT_FALSE(verification.confirmed) << verification.message;
  EXPECT_TRUE(verification.message.starts_with("After the restart the port shows: pid "))
      << verification.message;
}

}  // namespace
}  // namespace benchloft
