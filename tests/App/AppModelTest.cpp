/*
 * Tests AppModel against a ModelHarness that supplies a store folder, an injected clock, and fakes
 * for timers, wake events and notifications. Each test builds a model from harness.dependencies(),
 * drives it through public calls such as start, refreshInventory, runScheduledWork, setMonitors or
 * probeLoginShell, and then checks both in-memory state and the JSON documents in the store
 * folder. Asynchronous work is awaited with await, waitUntil or waitForSaves before anything is
 * asserted, so results and files are read only after the model has finished. Passing false to
 * dependencies selects the non-sandbox paths, where scheduled update checks and stored terminal
 * PATH scans actually run.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <filesystem>
#include <fstream>

#include "support/app/AppModelSupport.h"
#include "Core/Text.h"

namespace benchloft::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Collects a folder's entry names sorted, so comparisons against a fixed vector do not depend on
// directory iteration order; the error_code overload turns a missing folder into an empty list
// instead of an exception.
std::vector<std::string> documentsIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// rfind starting at position 0 can only match at index 0, so the result is 0 exactly when text
// begins with prefix.
bool startsWith(const std::string& text, std::string_view prefix) {
  return text.rfind(prefix, 0) == 0;
}

// ---------------------------------------------------------------------------------------------
// Creation and documents

TEST(AppModelCreation, EmptyStoreGivesDefaultsAndAnEmptyMonitorsDocument) {
  ModelHarness harness;
  // A fresh harness has an empty store, so every document the model reads is missing and defaults
  // apply.
  AppModel model(harness.dependencies());
  EXPECT_EQ(model.settings(), AppSettings());
  EXPECT_TRUE(model.quick().favorites.empty());
  EXPECT_TRUE(model.quick().history.empty());
  EXPECT_FALSE(model.snapshot());
  EXPECT_FALSE(model.updateCheck());
  EXPECT_FALSE(model.doctorReport());
  EXPECT_TRUE(model.operations().empty());
  EXPECT_TRUE(model.monitors().empty());
  EXPECT_EQ(model.section(), AppSection::overview);
  EXPECT_EQ(model.quickTab(), "ip");
  EXPECT_EQ(model.notificationStatus(), "Not requested");
  EXPECT_FALSE(model.isStarted());
  // The empty monitors document is written on creation; waiting for saves lets that write finish
  // before the file is read.
  model.waitForSaves();
  EXPECT_EQ(parseJson(readFile(harness.store / "monitors.json")), Json::array());
  // Creating the model scans nothing and starts no timer.
  settle(100);
  EXPECT_FALSE(model.snapshot());
  EXPECT_EQ(harness.timersStarted, 0);
  // Only monitors.json exists afterwards, so creation writes no settings, inventory or other
  // document.
  EXPECT_EQ(documentsIn(harness.store), std::vector<std::string>{"monitors.json"});
  // The default dependencies are the sandbox ones, and both the layout and the sftp client report
  // it.
  EXPECT_TRUE(model.layout().isSandbox);
  EXPECT_TRUE(model.sftp().isSandbox());
}

TEST(AppModelCreation, EachDocumentFallsBackOnItsOwnAndUnreadableOnesAreSetAside) {
  ModelHarness harness;
  TimePoint when = *parseISO8601("2026-12-01T10:00:00Z");
  {
    DataStore store(harness.store);
    // Dropping a single key is enough to make the settings document fail as a whole: the model
    // falls back to full defaults rather than keeping the remaining fields.
    Json settings = AppSettings();
    settings.erase("excludeMajorInBatch");
    ASSERT_TRUE(store.saveJson("settings", settings));
    OperationRecord record;
    record.title = "Upgrade git";
    record.status = OperationRecord::Status::succeeded;
    record.finishedAt = when;
    // Operations and inventory are valid documents and must load unchanged next to the broken
    // ones.
    ASSERT_TRUE(store.save(std::vector<OperationRecord>{record}, "operations"));
    InventorySnapshot snapshot;
    snapshot.capturedAt = when;
    snapshot.context.label = "Saved";
    ASSERT_TRUE(store.save(snapshot, "inventory"));
  }
  // Malformed JSON for the updates document, the second unreadable case.
  std::ofstream(harness.store / "updates.json") << "{not json";

  AppModel model(harness.dependencies());
  EXPECT_EQ(model.settings(), AppSettings());
  ASSERT_EQ(model.operations().size(), 1u);
  EXPECT_EQ(model.operations()[0].title, "Upgrade git");
  ASSERT_TRUE(model.snapshot());
  EXPECT_EQ(model.snapshot()->context.label, "Saved");
  // No terminal snapshot document was stored, so none is loaded.
  EXPECT_FALSE(model.terminalSnapshot());
  EXPECT_FALSE(model.updateCheck());

  // Neither unreadable document is lost: both wait beside the store under a new name.
  int setAside = 0;
  // The suffix after "unreadable-" varies, so only the prefix is matched.
  for (const auto& name : documentsIn(harness.store)) {
    if (startsWith(name, "updates.json.unreadable-") ||
        startsWith(name, "settings.json.unreadable-")) {
      ++setAside;
    }
  }
  // Exactly two: settings (missing key) and updates (bad JSON); the valid operations and inventory
  // documents are not renamed.
  EXPECT_EQ(setAside, 2);
}

TEST(AppModelCreation, SettingsAreSavedWholeOnEveryChangeAndAFailedSaveSaysSo) {
  ModelHarness harness;
  {
    AppModel model(harness.dependencies());
    // setSettings takes a complete AppSettings, so a change is made on a copy of the current
    // value.
    AppSettings settings = model.settings();
    settings.updateCheckHours = 6;
    model.setSettings(settings);
    model.waitForSaves();
    // The whole file is decoded as AppSettings, which shows the full settings object was written,
    // not a single field.
    auto saved =
        decodeJson<AppSettings>(std::string_view(readFile(harness.store / "settings.json")));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->updateCheckHours, 6);
    settle();
    // A successful save leaves no banner.
    EXPECT_FALSE(model.banner());
  }
  // A folder where the document belongs: the store can neither read nor replace it.
  fs::remove(harness.store / "settings.json");
  // With a directory at that path, reading and writing the document both fail.
  fs::create_directories(harness.store / "settings.json");
  AppModel model(harness.dependencies());
  AppSettings settings = model.settings();
  settings.historyEnabled = true;
  model.setSettings(settings);
  EXPECT_TRUE(model.settings().historyEnabled);  // the change holds in memory
  // The failed save is reported asynchronously, so the banner is polled for up to ten seconds.
  ASSERT_TRUE(waitUntil([&] { return model.banner().has_value(); }, 10s));
  EXPECT_NE(model.banner()->find("could not be saved"), std::string::npos) << *model.banner();
  EXPECT_NE(model.banner()->find("settings.json"), std::string::npos) << *model.banner();
}

// ---------------------------------------------------------------------------------------------
// Start-up, refresh and the schedule

TEST(AppModelStart, StartScansPublishesAndSavesAndIsEffectiveOnce) {
  ModelHarness harness;
  AppModel model(harness.dependencies());
  // Counts snapshotChanged emissions, one per published scan.
  QSignalSpy scans(&model, &AppModel::snapshotChanged);
  model.start();
  // The second start has no effect: the checks below find one scan, one timer and one wake
  // handler.
  model.start();
  // Both conditions are needed, since a snapshot may be present while a scan is still running.
  ASSERT_TRUE(waitUntil([&] { return model.snapshot() && !model.isScanning(); }, kSlow));
  EXPECT_EQ(scans.count(), 1);
  EXPECT_FALSE(model.snapshot()->installations.empty());
  EXPECT_EQ(harness.timersStarted, 1);
  // The schedule timer ticks every 300 seconds.
  EXPECT_EQ(harness.tickInterval, 300s);
  EXPECT_EQ(harness.wake->handlers.size(), 1u);
  // Start moves the status from "Not requested", seen at creation, to "Allowed" under the fake
  // notifications.
  EXPECT_EQ(model.notificationStatus(), "Allowed");
  model.waitForSaves();
  auto saved =
      decodeJson<InventorySnapshot>(std::string_view(readFile(harness.store / "inventory.json")));
  ASSERT_TRUE(saved);
  // The saved inventory document equals the published snapshot.
  EXPECT_EQ(*saved, *model.snapshot());
  // In the sandbox the schedule makes no update check.
  settle(200);
  EXPECT_FALSE(model.updateCheck());
}

TEST(AppModelStart, RecentProjectsThatStillExistAreInspectedAgainInReverse) {
  ModelHarness harness;
  std::vector<std::string> recent;
  for (int i = 1; i <= 10; ++i) {
    // Ten project folders, each with a .nvmrc file to be found on inspection.
    recent.push_back(harness.sandbox.temp.mkdir("projects/p" + std::to_string(i)).string());
    harness.sandbox.temp.write("projects/p" + std::to_string(i) + "/.nvmrc", "20\n");
  }
  // recent[1] no longer exists, so it cannot be inspected.
  fs::remove_all(recent[1]);
  {
    AppSettings settings;
    settings.recentProjects = recent;
    DataStore(harness.store).save(settings, "settings");
  }
  AppModel model(harness.dependencies());
  model.start();
  ASSERT_TRUE(
      waitUntil([&] { return model.projects().size() == 7 && !model.isScanning(); }, kSlow));
  std::vector<std::string> inspected;
  for (const auto& report : model.projects()) inspected.push_back(report.path);
  // Reports hold the canonical form of each path, so expectations are resolved the same way.
  const auto real = [&](int i) { return fs::canonical(recent[i]).string(); };
  // Reverse order: recent[7] first, down to recent[0], skipping the missing recent[1].
  EXPECT_EQ(inspected, (std::vector<std::string>{real(7), real(6), real(5), real(4), real(3),
                                                 real(2), real(0)}));
  // The missing folder stays in the list behind the re-inspected ones; nothing is selected.
  EXPECT_EQ(model.settings().recentProjects[7], recent[1]);
  // Nothing is dropped from the recent list, the missing folder included.
  EXPECT_EQ(model.settings().recentProjects.size(), 10u);
  EXPECT_FALSE(model.selectedProject());
  EXPECT_EQ(model.section(), AppSection::overview);
}

TEST(AppModelStart, ARefreshAskedForDuringOneReturnsAtOnce) {
  ModelHarness harness;
  AppModel model(harness.dependencies());
  QSignalSpy scans(&model, &AppModel::snapshotChanged);
  auto first = model.refreshInventory();
  // A second refresh while the first is running does not start a scan; its future is already
  // finished.
  auto second = model.refreshInventory();
  EXPECT_TRUE(second.isFinished());
  ASSERT_TRUE(await(first));
  // Two requests, one scan, one snapshotChanged.
  EXPECT_EQ(scans.count(), 1);
  EXPECT_FALSE(model.isScanning());
}

// The schedule on a machine that is not the sandbox: the clock decides what is due.
TEST(AppModelSchedule, UpdateChecksFollowTheIntervalAndAnnounceEachUpdateOnce) {
  ModelHarness harness;
  {
    AppSettings settings;
    // Notifications are switched on in the stored settings so the scheduled check posts them.
    settings.notificationsEnabled = true;
    DataStore(harness.store).save(settings, "settings");
  }
  AppModel model(harness.dependencies(false));
  model.start();
  ASSERT_TRUE(waitUntil([&] { return model.updateCheck() && !model.isCheckingUpdates(); }, kSlow));
  const TimePoint firstCheck = model.updateCheck()->checkedAt;
  // checkedAt comes from the injected clock, not from real time.
  EXPECT_EQ(firstCheck, harness.clock->now());
  const auto available = model.updateCheck()->available();
  ASSERT_FALSE(available.empty());
  // One notification per available update.
  ASSERT_EQ(harness.notifications->posted.size(), available.size());
  const auto& git = *std::find_if(available.begin(), available.end(),
                                  [](const UpdateItem& item) { return item.name == "git"; });
  const auto posted = std::find_if(
      harness.notifications->posted.begin(), harness.notifications->posted.end(),
      [](const FakeNotifications::Posted& p) { return p.title == "Update available: git"; });
  ASSERT_NE(posted, harness.notifications->posted.end());
  // Example body: "2.43.0 → 2.44.0 via <manager>. Open Benchloft to review it.", built from
  // installed, candidate and managerName.
  EXPECT_EQ(posted->body, git.installed + " \u2192 " + *git.candidate + " via " +
                              git.managerName() + ". Open Benchloft to review it.");
  // The identifier "update|<id>|<candidate>" has the form of the keys stored in notifiedKeys, one
  // per update posted.
  EXPECT_EQ(posted->identifier, "update|" + git.id + "|" + *git.candidate);
  EXPECT_EQ(model.settings().notifiedKeys.size(), available.size());
  EXPECT_EQ(model.availableUpdateCount(), static_cast<int>(available.size()));
  // With default settings the next check falls 24 hours after the last one.
  EXPECT_EQ(model.nextScheduledUpdateCheck(), firstCheck + 24h);

  // 23 hours 59 minutes later the timer finds nothing due.
  harness.advance(24h - 1min);
  ASSERT_TRUE(harness.tick);
  // A timer tick one minute short of the interval finds nothing due, so checkedAt stays at
  // firstCheck.
  harness.tick();
  settle(300);
  EXPECT_FALSE(model.isCheckingUpdates());
  EXPECT_EQ(model.updateCheck()->checkedAt, firstCheck);

  // At exactly 24 hours a wake runs the check again; the same updates are not announced twice.
  harness.advance(1min);
  // At exactly 24 hours the check is due, and a wake event is enough to run it without a timer
  // tick.
  harness.wake->wake();
  ASSERT_TRUE(waitUntil(
      [&] { return model.updateCheck()->checkedAt != firstCheck && !model.isCheckingUpdates(); },
      kSlow));
  // The second check finds the same updates, whose keys are already recorded, so nothing new is
  // posted.
  EXPECT_EQ(harness.notifications->posted.size(), available.size());

  // A manual check announces nothing and uses up no keys.
  harness.advance(1h);
  auto keys = model.settings().notifiedKeys;
  // This manual check posts nothing and leaves notifiedKeys exactly as it was.
  ASSERT_TRUE(await(model.checkUpdates(true, false)));
  EXPECT_EQ(harness.notifications->posted.size(), available.size());
  EXPECT_EQ(model.settings().notifiedKeys, keys);
}

// The same road through the desktop's own services: notifications over the session bus and the
// wake signal from logind, both played by the fake peer on the private bus.
TEST(AppModelSchedule, TheDesktopHearsEachUpdateOnceAndAWakeFromLogindRunsTheSchedule) {
  BENCHLOFT_REQUIRE_PRIVATE_BUS();
  DBusPeer peer;
  ASSERT_TRUE(peer.running()) << peer.error();
  ModelHarness harness;
  AppSettings settings;
  settings.notificationsEnabled = true;
  DataStore(harness.store).save(settings, "settings");
  auto dependencies = harness.dependencies(false);
  // The real desktop notification backend is used, and the fake peer on the private bus records
  // each call it makes.
  dependencies.notifications =
      std::make_shared<FreedesktopNotifications>("app.benchloft.Benchloft.desktop");
  dependencies.wake = std::make_shared<LogindWakeObserver>();
  AppModel model(std::move(dependencies));
  model.start();
  ASSERT_TRUE(waitUntil([&] { return model.updateCheck() && !model.isCheckingUpdates(); }, kSlow));
  const auto available = model.updateCheck()->available();
  ASSERT_FALSE(available.empty());
  ASSERT_TRUE(peer.waitForNotifications(available.size()));
  std::vector<std::string> summaries;
  for (const auto& call : peer.notifications()) {
    summaries.push_back(call.at("summary").get<std::string>());
    // The constructor got "app.benchloft.Benchloft.desktop"; the hint sent carries the name
    // without the ".desktop" suffix.
    EXPECT_EQ(call.at("desktop-entry"), "app.benchloft.Benchloft");
  }
  std::vector<std::string> expected;
  for (const auto& item : available) expected.push_back("Update available: " + item.name);
  // One summary per available update, in the same order as available().
  EXPECT_EQ(summaries, expected);
  EXPECT_TRUE(waitUntil([&] { return model.notificationStatus() == "Allowed"; }));

  const TimePoint firstCheck = model.updateCheck()->checkedAt;
  harness.advance(24h);
  // The wake comes from the peer playing logind, not from the harness fake.
  ASSERT_TRUE(peer.emitWake());
  ASSERT_TRUE(waitUntil(
      [&] { return model.updateCheck()->checkedAt != firstCheck && !model.isCheckingUpdates(); },
      kSlow));
  settle(200);
  // The check after the wake posts no repeats.
  EXPECT_EQ(peer.notifications().size(), available.size());
}

TEST(AppModelSchedule, KeysAreUsedUpWhileNotificationsAreOffAndTheOldestFallOffAt300) {
  ModelHarness harness;
  AppSettings settings;
  // The stored list already holds 300 keys, the limit.
  for (int i = 0; i < 300; ++i) settings.notifiedKeys.push_back("update|old|" + std::to_string(i));
  DataStore(harness.store).save(settings, "settings");
  AppModel model(harness.dependencies(false));
  // runScheduledWork is called directly, with no start and no timer.
  ASSERT_TRUE(await(model.runScheduledWork()));
  ASSERT_TRUE(model.updateCheck());
  const auto available = model.updateCheck()->available();
  ASSERT_FALSE(available.empty());
  // Notifications are off by default, so nothing is posted, yet keys are still recorded.
  EXPECT_TRUE(harness.notifications->posted.empty());
  const auto& keys = model.settings().notifiedKeys;
  ASSERT_EQ(keys.size(), 300u);
  // New keys are appended and the oldest dropped to stay at 300: with 3 updates, old|0 to old|2
  // fall off and the front becomes old|3.
  EXPECT_EQ(keys.front(), "update|old|" + std::to_string(available.size()));
  EXPECT_TRUE(startsWith(keys.back(), "update|"));

  // Switched on later, the same updates stay quiet.
  ASSERT_TRUE(await(model.setNotifications(true)));
  EXPECT_TRUE(model.settings().notificationsEnabled);
  // 25 hours is past the default interval, so the second run checks again.
  harness.advance(25h);
  ASSERT_TRUE(await(model.runScheduledWork()));
  // The updates' keys were recorded while notifications were off, so turning them on posts nothing
  // for them.
  EXPECT_TRUE(harness.notifications->posted.empty());
}

TEST(AppModelSchedule, NoScheduledCheckWhenTheIntervalIsZero) {
  ModelHarness harness;
  AppSettings settings;
  settings.updateCheckHours = 0;
  DataStore(harness.store).save(settings, "settings");
  AppModel model(harness.dependencies(false));
  // An interval of zero gives no next scheduled check.
  EXPECT_FALSE(model.nextScheduledUpdateCheck());
  ASSERT_TRUE(await(model.runScheduledWork()));
  // Scheduled work then makes no update check.
  EXPECT_FALSE(model.updateCheck());
}

// ---------------------------------------------------------------------------------------------
// Notifications permission

TEST(AppModelNotifications, TheSwitchFollowsTheAnswerAndTheBundle) {
  // Each case pairs a bundle and a permission answer with the expected switch state and banner.
  struct Case {
    const char* name;
    std::string bundle;
    std::expected<bool, std::string> answer;
    bool enabled;
    std::optional<std::string> banner;
  };
  const std::vector<Case> cases = {
      {"granted", "app.benchloft.Benchloft", true, true, std::nullopt},
      {"refused", "app.benchloft.Benchloft", false, false,
       "Notifications were not allowed. You can still check manually at any time."},
      {"failed", "app.benchloft.Benchloft", std::unexpected(std::string("no bus")), false,
       "Notifications were not allowed. You can still check manually at any time."},
      {"no bundle", "", true, false,
       "Notifications need the Benchloft.app bundle. Manual refresh keeps working."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelHarness harness;
    // An empty bundle string stands for running outside the app bundle.
    harness.notifications->bundle = c.bundle;
    harness.notifications->answer = c.answer;
    AppModel model(harness.dependencies());
    ASSERT_TRUE(await(model.setNotifications(true)));
    settle();
    EXPECT_EQ(model.settings().notificationsEnabled, c.enabled);
    EXPECT_EQ(model.banner(), c.banner);
    // Without a bundle, permission is never requested; otherwise exactly once.
    EXPECT_EQ(harness.notifications->requests, c.bundle.empty() ? 0 : 1);
  }
  ModelHarness harness;
  harness.notifications->bundle.clear();
  AppModel model(harness.dependencies());
  model.refreshNotificationStatus();
  // Outside the bundle the status names that reason instead of an answer.
  EXPECT_EQ(model.notificationStatus(), "Unavailable outside the app bundle");
}

// ---------------------------------------------------------------------------------------------
// Monitors

// A model whose DNS questions go to a loopback responder, and monitors that only ask DNS.
struct MonitorHarness : ModelHarness {
  LoopbackDnsServer dns;
  std::unique_ptr<AppModel> model;
  MonitorHarness() {
    // The only name the responder answers; the other monitored hosts get no record.
    dns.add({"watched.test", "A", 300, "192.0.2.10"});
    auto dependencies = ModelHarness::dependencies();
    dependencies.dnsServer = "127.0.0.1";
    // The model's DNS queries go to the loopback responder on its chosen port.
    dependencies.dnsServerPort = dns.port();
    model = std::make_unique<AppModel>(std::move(dependencies));
  }
  DomainMonitor make(const char* host, bool enabled = true,
                     std::optional<TimePoint> last = std::nullopt) {
    DomainMonitor monitor = DomainMonitor::make(host, std::nullopt, clock->now());
    monitor.checkCertificate = false;
    monitor.enabled = enabled;
    // lastCheckAt decides whether a monitor is due; tests pass a recent time to make one not due.
    monitor.lastCheckAt = last;
    return monitor;
  }
};

TEST(AppModelMonitors, AnEditMadeWhileTheCheckRunsIsKept) {
  MonitorHarness harness;
  AppModel& model = *harness.model;
  DomainMonitor monitor = harness.make("watched.test");
  DomainMonitor gone = harness.make("gone.test");
  model.setMonitors({monitor, gone});

  auto checking = model.check(monitor.id, false);
  auto dropped = model.check(gone.id, false);
  // The monitor is marked as checking until its result is applied.
  EXPECT_TRUE(model.checkingMonitors().contains(monitor.id));
  // A second check of the same monitor while one runs returns an already finished future.
  EXPECT_TRUE(model.check(monitor.id, false).isFinished());  // one check per monitor at a time
  // The user edits one monitor and removes the other before the results come back.
  auto edited = model.monitors();
  edited[0].intervalHours = 48;
  edited.pop_back();
  // Replacing the list while both checks run: one monitor is edited, the other removed.
  model.setMonitors(edited);
  ASSERT_TRUE(await(checking));
  ASSERT_TRUE(await(dropped));
  // The removed monitor's result does not bring it back.
  ASSERT_EQ(model.monitors().size(), 1u);
  EXPECT_EQ(model.monitors()[0].intervalHours, 48);
  // The edit is kept and the check result is still applied to the same monitor.
  EXPECT_EQ(model.monitors()[0].lastCheckAt, harness.clock->now());
  ASSERT_TRUE(model.monitors()[0].lastObservation);
  EXPECT_TRUE(model.checkingMonitors().empty());
  model.waitForSaves();
  auto saved = decodeJson<std::vector<DomainMonitor>>(
      std::string_view(readFile(harness.store / "monitors.json")));
  ASSERT_TRUE(saved);
  // The saved monitors document matches the merged list.
  EXPECT_EQ(*saved, model.monitors());
}

TEST(AppModelMonitors, TheSandboxScheduleChecksDueMonitorsOnly) {
  MonitorHarness harness;
  AppModel& model = *harness.model;
  // Checked one hour ago, so not due.
  const TimePoint recent = harness.clock->now() - 1h;
  model.setMonitors({harness.make("watched.test"), harness.make("off.test", false),
                     harness.make("fresh.test", true, recent)});
  ASSERT_TRUE(await(model.runScheduledWork()));
  // Only the first monitor is enabled and due, so only it is checked.
  EXPECT_EQ(model.monitors()[0].lastCheckAt, harness.clock->now());
  EXPECT_FALSE(model.monitors()[1].lastCheckAt);
  EXPECT_EQ(model.monitors()[2].lastCheckAt, recent);
  // In the sandbox the schedule makes no update check.
  EXPECT_FALSE(model.updateCheck());
}

// ---------------------------------------------------------------------------------------------
// Terminal PATH

struct ShellHarness : ModelHarness {
  // A shells list naming /bin/sh, /bin/bash and /bin/true; /bin/dash is absent.
  fs::path shells = sandbox.temp.write("shells", "# login shells\n/bin/sh\n/bin/bash\n/bin/true\n");
  AppModel::Dependencies shellDependencies(const std::string& shell) {
    auto dependencies = ModelHarness::dependencies(false);
    // The SHELL entry chooses which login shell the probe runs.
    dependencies.processEnvironment["SHELL"] = shell;
    dependencies.shellsFile = shells.string();
    return dependencies;
  }
};

TEST(AppModelTerminalPath, TheLoginShellReportsItsPathBetweenMarkers) {
  ShellHarness harness;
  const std::string extra = (harness.sandbox.root / "opt/homebrew/bin").string();
  // The profile prints text, including the end marker text, before the probe reports; the PATH
  // read must still equal the exported value.
  harness.sandbox.temp.write("sandbox/home/.bash_profile",
                             "echo 'Welcome back'\nexport PATH=\"" + extra +
                                 ":/usr/bin:/bin\"\nprintf 'noise __BL_END__ before\\n'\n");
  AppModel model(harness.shellDependencies("/bin/bash"));
  auto probe = model.probeLoginShell();
  ASSERT_TRUE(await(probe));
  // No message means the probe succeeded.
  EXPECT_EQ(probe.result(), std::nullopt);
  EXPECT_EQ(model.settings().terminalPath, extra + ":/usr/bin:/bin");
  EXPECT_EQ(model.settings().terminalPathSource, "read from bash login shell");
  // The date of the stored PATH comes from the injected clock.
  EXPECT_EQ(model.settings().terminalPathDate, harness.clock->now());
  ASSERT_TRUE(model.terminalSnapshot());
  EXPECT_EQ(model.terminalSnapshot()->context.label, "Terminal");
  EXPECT_EQ(model.terminalSnapshot()->context.note, "PATH read from bash login shell.");

  // Clearing removes both the stored PATH and the terminal snapshot.
  ASSERT_TRUE(await(model.clearTerminalPath()));
  EXPECT_FALSE(model.settings().terminalPath);
  EXPECT_FALSE(model.terminalSnapshot());
}

TEST(AppModelTerminalPath, TheProbeRefusesUnlistedShellsAndReportsMissingMarkers) {
  struct Case {
    const char* shell;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"/bin/dash", "The shell /bin/dash is not listed in /etc/shells, so it was not run."},
      {"/bin/true", "The shell did not report a PATH (Succeeded)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    ShellHarness harness;
    AppModel model(harness.shellDependencies(c.shell));
    auto probe = model.probeLoginShell();
    ASSERT_TRUE(await(probe));
    EXPECT_EQ(probe.result(), c.message);
    EXPECT_FALSE(model.settings().terminalPath);
  }
}

TEST(AppModelTerminalPath, AStoredPathIsScannedOutsideTheSandboxOnly) {
  for (bool sandboxMode : {false, true}) {
    SCOPED_TRACE(sandboxMode ? "sandbox" : "machine");
    ModelHarness harness;
    AppModel model(harness.dependencies(sandboxMode));
    // Surrounding whitespace and empty entries are dropped: "  ::/usr/bin::/bin\n" becomes
    // "/usr/bin:/bin".
    ASSERT_TRUE(await(model.setTerminalPath("  ::/usr/bin::/bin\n", "typed")));
    EXPECT_EQ(model.settings().terminalPath, "/usr/bin:/bin");
    // A terminal snapshot appears only outside the sandbox.
    EXPECT_EQ(model.terminalSnapshot().has_value(), !sandboxMode);
    // A text without entries changes nothing.
    ASSERT_TRUE(await(model.setTerminalPath(" : \n", "typed")));
    // A text with no entries leaves the stored PATH as it was.
    EXPECT_EQ(model.settings().terminalPath, "/usr/bin:/bin");
  }
}

}  // namespace
}  // namespace benchloft::testing
