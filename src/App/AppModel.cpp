#include "App/AppModel.h"

#include <QClipboard>
#include <QFuture>
#include <QGuiApplication>
#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <QtConcurrent>
#include <algorithm>
#include <filesystem>
#include <limits>

#include "Core/Files.h"
#include "Core/Paths.h"
#include "Core/Text.h"
#include "Features/ProjectSwitcher.h"
#include "Inventory/MachineWording.h"
#include "Inventory/Scanner.h"
#include "Inventory/ToolCatalog.h"
#include "Managers/Mise.h"
#include "Remote/SFTPSecrets.h"
#include "App/AppEvents.h"
#include "App/Continuation.h"
#include "Desktop/KeychainSecretStore.h"

namespace benchloft {

namespace {

QFuture<void> ready() { return QtFuture::makeReadyFuture(); }

template <typename T>
QFuture<T> readyValue(T value) {
  return QtFuture::makeReadyFuture(std::move(value));
}

// The documents of the shell's own state.
constexpr std::string_view kInventoryDocument = "inventory";
constexpr std::string_view kUpdatesDocument = "updates";
constexpr std::string_view kOperationsDocument = "operations";
constexpr std::string_view kDoctorDocument = "doctor";

constexpr std::string_view kBannerNeedsBundle =
    "Notifications need the Benchloft.app bundle. Manual refresh keeps working.";
constexpr std::string_view kBannerNotAllowed =
    "Notifications were not allowed. You can still check manually at any time.";

constexpr std::string_view kPathStart = "__BL_PATH__";
constexpr std::string_view kPathEnd = "__BL_END__";

// Hours as seconds without overflow: an absurd interval counts as "never" rather than wrapping
// into a negative one that is always due.
std::optional<std::chrono::seconds> hoursAsSeconds(std::int64_t hours) {
  if (hours <= 0 || hours > std::numeric_limits<std::int64_t>::max() / 3600) return std::nullopt;
  return std::chrono::seconds(hours * 3600);
}

// `time + interval`, held at the latest representable time instead of overflowing.
TimePoint addSaturating(TimePoint time, std::chrono::seconds interval) {
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(TimePoint::max() - time);
  if (interval >= room) return TimePoint::max();
  return time + std::chrono::duration_cast<TimePoint::duration>(interval);
}

// The folder with every symbolic link in it resolved; the path as given when it cannot be.
std::string resolvedFolder(const std::string& path) {
  std::error_code error;
  auto resolved = std::filesystem::canonical(path, error);
  if (error) return std::filesystem::path(path).lexically_normal().string();
  return resolved.string();
}

bool contains(const std::vector<std::string>& items, std::string_view item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

AppServices buildServices(const AppModel::Dependencies& dependencies) {
  const LaunchEnvironment launch =
      dependencies.launch ? *dependencies.launch
                          : LaunchEnvironment::resolve(dependencies.processEnvironment);
  const MachineLayout& layout = launch.layout;
  auto runner = std::make_shared<ProcessRunner>(
      ProcessRunner::minimalEnvironment(dependencies.processEnvironment));
  auto store = std::make_shared<DataStore>(launch.storeDirectory);
  auto clock = dependencies.clock;
  auto http = dependencies.http ? dependencies.http : std::make_shared<CurlFetcher>();

  HomebrewAdapter brew(runner, layout, clock);
  NpmAdapter npm(runner, layout, clock);
  PythonPackageAdapter python(runner, layout, clock);
  LanguagePackageAdapter languages(runner, layout, http, clock);
  UpdatesService updates(brew, npm, languages, layout, clock);
  PortsService ports(runner);
  std::shared_ptr<TLSInspecting> tls =
      std::make_shared<NetworkTLSInspector>(8.0, dependencies.tlsCAFile);
  auto dns = std::make_shared<const DNSService>(runner, DNSService::defaultDig(),
                                                dependencies.dnsServer, dependencies.dnsServerPort);
  auto monitorService = std::make_shared<const DomainMonitorService>(
      dns, std::make_shared<NetworkTLSInspector>(8.0, dependencies.tlsCAFile));
  auto dnsCache = std::make_shared<const DNSCacheService>(runner, clock);
  const PublicIPProvider provider =
      dependencies.publicIPProvider.value_or(PublicIPProvider::standard());

  // Remote plans and the remote client get the session secret of the server they name.
  auto box = std::make_shared<SFTPSecretBox>();
  auto injecting = std::make_shared<SecretInjectingRunner>(runner, box);
  SFTPClient client(injecting, layout.home);

  OperationCoordinator::Registry registry = {
      {"homebrew", std::make_shared<HomebrewAdapter>(brew)},
      {"npm", std::make_shared<NpmAdapter>(npm)},
      {"python-env", std::make_shared<PythonPackageAdapter>(python)},
      {"mise", std::make_shared<MiseAdapter>(runner, clock)},
      {"file", std::make_shared<FileVerifier>()},
      {"language-packages", std::make_shared<LanguagePackageAdapter>(languages)},
      {"herd", std::make_shared<HerdVerifier>(runner)},
      {"port", std::make_shared<PortVerifier>(PortsService(runner), 12, 500'000'000)},
      {"dns-cache", std::make_shared<DNSCacheService>(runner, clock)},
      {"sftp", std::make_shared<SFTPVerifier>(client)},
  };
  auto coordinator =
      std::make_shared<OperationCoordinator>(injecting, std::move(registry), clock, layout.home);

  return AppServices{
      .layout = layout,
      .runner = runner,
      .store = store,
      .clock = clock,
      .brew = brew,
      .npm = npm,
      .python = python,
      .languages = languages,
      .updatesService = updates,
      .coordinator = coordinator,
      .ports = ports,
      .services = ServicesInspector(runner, layout, PortsService(runner), clock),
      .inspector = ProjectInspector(layout),
      .doctor = EnvironmentDoctor{layout},
      .migration = MigrationService(brew, npm, layout),
      .monitorService = monitorService,
      .dns = dns,
      .dnsCache = dnsCache,
      .ping = std::make_shared<const PingService>(runner),
      .tls = tls,
      .publicIP = std::make_shared<const PublicIPService>(http, provider),
      .index = ActionIndex(provider.name),
      .baseContext = launch.context,
      .sftpClient = client,
      .secretBox = box,
  };
}

}  // namespace

template <typename Work>
auto AppModel::background(Work work) {
  return QtConcurrent::run(&workers_, [work = std::move(work), stop = stop_.get_token()]() mutable {
    return work(stop);
  });
}

template <typename T>
void AppModel::save(const T& value, std::string_view name) {
  // The value is copied here; encoding and the disk happen on the writer thread so that a large
  // document never holds up the window.
  auto saving =
      QtConcurrent::run(&writer_, [store = services_.store, value, name = std::string(name)] {
        return store->save(value, name);
      });
  after(this, saving, [this, name = std::string(name)](bool saved) {
    if (!saved) saveFailed(name);
  });
}

AppModel::AppModel(QObject* parent) : AppModel(Dependencies{}, parent) {}

AppModel::AppModel(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      dependencies_(std::move(dependencies)),
      services_(buildServices(dependencies_)) {
  // Every text that names the machine follows the layout this model looks after.
  MachineWording::setCurrent(MachineWording::forLayout(services_.layout));
  writer_.setMaxThreadCount(1);
  workers_.setMaxThreadCount(std::max(4, QThread::idealThreadCount()));

  if (!dependencies_.secrets) dependencies_.secrets = std::make_shared<KeychainSecrets>();
  if (!dependencies_.notifications) {
    dependencies_.notifications = std::make_shared<FreedesktopNotifications>(
        QGuiApplication::desktopFileName().toStdString());
  }
  if (!dependencies_.wake) dependencies_.wake = std::make_shared<LogindWakeObserver>();

  sftp_ = new SFTPModel(services_.sftpClient, dependencies_.secrets, services_.secretBox,
                        services_.store, services_.layout.isSandbox, this);

  // The documents, each on its own: one that is missing or unreadable gets its default without
  // touching the others. The store sets an undecodable one aside before anything overwrites it.
  DataStore& store = *services_.store;
  if (auto settings = store.load<AppSettings>(AppSettings::kDocumentName)) {
    settings_ = std::move(*settings);
  }
  if (auto quick = store.load<QuickToolsState>(QuickToolsState::kDocumentName)) {
    quick_ = std::move(*quick);
  }
  snapshot_ = store.load<InventorySnapshot>(kInventoryDocument);
  updateCheck_ = store.load<UpdateCheck>(kUpdatesDocument);
  if (auto operations = store.load<std::vector<OperationRecord>>(kOperationsDocument)) {
    operations_ = std::move(*operations);
  }
  if (auto monitors = store.load<std::vector<DomainMonitor>>(DomainMonitor::kDocumentName)) {
    monitors_ = std::move(*monitors);
  }
  // The monitors document exists from now on and holds what the model holds.
  save(monitors_, DomainMonitor::kDocumentName);
  doctorReport_ = store.load<DoctorReport>(kDoctorDocument);

  QPointer<AppModel> self(this);
  sftp_->review = [self](Planner make) {
    if (self) (void)self->review(std::move(make));
  };
}

AppModel::~AppModel() {
  services_.coordinator->setRecordHandler(nullptr);
  stop_.request_stop();
  workers_.waitForDone();
  writer_.waitForDone();
}

void AppModel::waitForSaves() { writer_.waitForDone(); }

void AppModel::saveFailed(const std::string& name) {
  setBanner("The change could not be saved to " + name + ".json in " +
            services_.layout.abbreviate(services_.store->directory().string()) + ".");
}

// ---------------------------------------------------------------------------------------------
// Published state

#define BENCHLOFT_SETTER(Name, member, signal)  \
  void AppModel::Name(decltype(member) value) { \
    if (member == value) return;                \
    member = std::move(value);                  \
    emit signal();                              \
  }

BENCHLOFT_SETTER(setSection, section_, sectionChanged)
BENCHLOFT_SETTER(setSnapshot, snapshot_, snapshotChanged)
BENCHLOFT_SETTER(setTerminalSnapshot, terminalSnapshot_, terminalSnapshotChanged)
BENCHLOFT_SETTER(setIsScanning, isScanning_, isScanningChanged)
BENCHLOFT_SETTER(setUpdateCheck, updateCheck_, updateCheckChanged)
BENCHLOFT_SETTER(setIsCheckingUpdates, isCheckingUpdates_, isCheckingUpdatesChanged)
BENCHLOFT_SETTER(setOperations, operations_, operationsChanged)
BENCHLOFT_SETTER(setActiveReview, activeReview_, activeReviewChanged)
BENCHLOFT_SETTER(setSelectedInstallationID, selectedInstallationID_, selectedInstallationIDChanged)
BENCHLOFT_SETTER(setQuickInput, quickInput_, quickInputChanged)
BENCHLOFT_SETTER(setQuickTab, quickTab_, quickTabChanged)
BENCHLOFT_SETTER(setPendingJSON, pendingJSON_, pendingJSONChanged)
BENCHLOFT_SETTER(setDoctorReport, doctorReport_, doctorReportChanged)
BENCHLOFT_SETTER(setDoctorPrevious, doctorPrevious_, doctorPreviousChanged)
BENCHLOFT_SETTER(setProjects, projects_, projectsChanged)
BENCHLOFT_SETTER(setSelectedProject, selectedProject_, selectedProjectChanged)
BENCHLOFT_SETTER(setCheckingMonitors, checkingMonitors_, checkingMonitorsChanged)
BENCHLOFT_SETTER(setPortQuery, portQuery_, portQueryChanged)
BENCHLOFT_SETTER(setFixture, fixture_, fixtureChanged)
BENCHLOFT_SETTER(setSelectedCollection, selectedCollection_, selectedCollectionChanged)
BENCHLOFT_SETTER(setBanner, banner_, bannerChanged)
BENCHLOFT_SETTER(setNotificationStatus, notificationStatus_, notificationStatusChanged)

#undef BENCHLOFT_SETTER

// The three that save their document: published first, then saved.
void AppModel::setSettings(AppSettings value) {
  if (settings_ == value) return;
  settings_ = std::move(value);
  emit settingsChanged();
  save(settings_, AppSettings::kDocumentName);
}

void AppModel::setQuick(QuickToolsState value) {
  if (quick_ == value) return;
  quick_ = std::move(value);
  emit quickChanged();
  save(quick_, QuickToolsState::kDocumentName);
}

void AppModel::setMonitors(std::vector<DomainMonitor> value) {
  if (monitors_ == value) return;
  monitors_ = std::move(value);
  emit monitorsChanged();
  save(monitors_, DomainMonitor::kDocumentName);
}

// ---------------------------------------------------------------------------------------------
// Start-up and scheduled work

void AppModel::start() {
  if (started_ || dependencies_.fixedSnapshot) return;
  started_ = true;

  // The coordinator calls this on the thread that ran the plan; the record is logged on the GUI
  // thread. The model outlives every run (its destructor waits for them and removes the handler).
  services_.coordinator->setRecordHandler([this](const OperationRecord& record) {
    QMetaObject::invokeMethod(
        this, [this, record] { log(record); }, Qt::QueuedConnection);
  });

  QPointer<AppModel> self(this);
  QTimer::singleShot(0, this, [this] {
    after(this, refreshInventory(), [this] {
      // Folders that no longer exist are skipped, not replaced by later entries.
      const auto recent = settings_.recentProjects;
      const std::size_t count = std::min(recent.size(), kRecentProjectsAtStart);
      for (std::size_t i = 0; i < count; ++i) {
        std::error_code error;
        if (std::filesystem::exists(recent[i], error)) inspectProject(recent[i], false);
      }
      return runScheduledWork();
    });
  });

  auto onTick = [self] {
    if (self) (void)self->runScheduledWork();
  };
  if (dependencies_.startRepeating) {
    dependencies_.startRepeating(kScheduleInterval, onTick);
  } else {
    auto* timer = new QTimer(this);
    timer->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(kScheduleInterval));
    connect(timer, &QTimer::timeout, this, onTick);
    timer->start();
  }
  dependencies_.wake->observe(onTick);
  refreshNotificationStatus();
}

QFuture<void> AppModel::runScheduledWork() {
  const TimePoint now = services_.clock->now();
  QFuture<void> updates = ready();
  if (!services_.layout.isSandbox) {
    const auto interval = hoursAsSeconds(settings_.updateCheckHours);
    const bool due = interval && (!updateCheck_ || now - updateCheck_->checkedAt >= *interval);
    if (due) updates = checkUpdates(true, true);
  }
  return after(this, updates,
               [this, now] { return checkMonitorsInTurn(dueMonitors(monitors_, now), 0); });
}

QFuture<void> AppModel::checkMonitorsInTurn(std::vector<DomainMonitor> due, std::size_t next) {
  if (next >= due.size()) return ready();
  const Uuid id = due[next].id;
  return after(this, check(id, true), [this, due = std::move(due), next]() mutable {
    return checkMonitorsInTurn(std::move(due), next + 1);
  });
}

// ---------------------------------------------------------------------------------------------
// Inventory and log

void AppModel::log(const OperationRecord& record) {
  auto operations = operations_;
  operations.insert(operations.begin(), record);
  if (operations.size() > kOperationLogLimit) operations.resize(kOperationLogLimit);
  setOperations(std::move(operations));
  save(operations_, kOperationsDocument);
}

QFuture<void> AppModel::refreshInventory() {
  if (isScanning_) return ready();
  setIsScanning(true);

  const TimePoint now = services_.clock->now();
  EnvironmentContext app = services_.baseContext;
  app.capturedAt = now;
  InventoryScanner scanner(services_.layout, services_.runner, ToolCatalog::all(),
                           settings_.probeUnidentified);
  auto scanned = background([scanner = std::move(scanner), app = std::move(app),
                             now](std::stop_token stop) { return scanner.scan(app, now, stop); });
  auto terminalScanned = after(this, scanned, [this](InventorySnapshot snapshot) -> QFuture<void> {
    publishSnapshot(std::move(snapshot));
    if (!settings_.terminalPath || services_.layout.isSandbox) {
      setTerminalSnapshot(std::nullopt);
      return ready();
    }
    const TimePoint now = services_.clock->now();
    EnvironmentContext terminal;
    terminal.kind = EnvironmentContext::Kind::terminal;
    terminal.label = "Terminal";
    terminal.pathEntries = EnvironmentContext::split(*settings_.terminalPath);
    terminal.capturedAt = settings_.terminalPathDate.value_or(now);
    terminal.note = "PATH " + settings_.terminalPathSource.value_or("provided in Settings") + ".";
    InventoryScanner second(services_.layout, services_.runner, ToolCatalog::all(),
                            settings_.probeUnidentified);
    auto scannedTerminal =
        background([second = std::move(second), terminal = std::move(terminal),
                    now](std::stop_token stop) { return second.scan(terminal, now, stop); });
    return after(this, scannedTerminal,
                 [this](InventorySnapshot snapshot) { setTerminalSnapshot(std::move(snapshot)); });
  });
  return after(this, terminalScanned, [this] {
    return after(this, reinspectProjects(), [this] { setIsScanning(false); });
  });
}

// ---------------------------------------------------------------------------------------------
// Updates and notifications

void AppModel::publishSnapshot(InventorySnapshot snapshot) {
  setSnapshot(std::move(snapshot));
  save(*snapshot_, kInventoryDocument);
}

void AppModel::publishUpdateCheck(UpdateCheck check, bool scheduled) {
  setUpdateCheck(std::move(check));
  save(*updateCheck_, kUpdatesDocument);
  setIsCheckingUpdates(false);
  if (scheduled) notifyUpdates(*updateCheck_);
}

QFuture<void> AppModel::checkUpdates(bool refresh, bool scheduled) {
  if (isCheckingUpdates_) return ready();
  QFuture<void> inventory = snapshot_ ? ready() : refreshInventory();
  return after(this, inventory, [this, refresh, scheduled]() -> QFuture<void> {
    // A check that started while this one waited for its scan is the one that runs.
    if (!snapshot_ || isCheckingUpdates_) return ready();
    setIsCheckingUpdates(true);
    auto checked =
        background([service = services_.updatesService, snapshot = *snapshot_, refresh](
                       std::stop_token stop) { return service.check(snapshot, refresh, stop); });
    return after(this, checked, [this, scheduled](UpdateCheck check) {
      publishUpdateCheck(std::move(check), scheduled);
    });
  });
}

void AppModel::notifyUpdates(const UpdateCheck& check) {
  for (const auto& item : check.available()) {
    const std::string candidate = item.candidate.value_or("");
    deliver("Update available: " + item.name,
            item.installed + " \u2192 " + candidate + " via " + item.managerName() +
                ". Open Benchloft to review it.",
            "update|" + item.id + "|" + candidate);
  }
}

void AppModel::deliver(const std::string& title, const std::string& body,
                       const std::optional<std::string>& key) {
  if (key) {
    // The key is used up even when nothing can be shown, so switching notifications on later
    // never replays old news.
    if (contains(settings_.notifiedKeys, *key)) return;
    AppSettings settings = settings_;
    settings.notifiedKeys.push_back(*key);
    if (settings.notifiedKeys.size() > AppSettings::kNotifiedKeyLimit) {
      settings.notifiedKeys.erase(settings.notifiedKeys.begin(),
                                  settings.notifiedKeys.end() -
                                      static_cast<std::ptrdiff_t>(AppSettings::kNotifiedKeyLimit));
    }
    setSettings(std::move(settings));
  }
  post(title, body, key ? *key : Uuid::random().toString());
}

void AppModel::post(const std::string& title, const std::string& body,
                    const std::string& identifier) {
  if (!settings_.notificationsEnabled) return;
  if (dependencies_.notifications->bundleIdentifier().empty()) return;
  dependencies_.notifications->post(title, body, identifier);
}

int AppModel::availableUpdateCount() const {
  return updateCheck_ ? static_cast<int>(updateCheck_->available().size()) : 0;
}

std::optional<TimePoint> AppModel::nextScheduledUpdateCheck() const {
  const auto interval = hoursAsSeconds(settings_.updateCheckHours);
  if (!interval) return std::nullopt;
  const TimePoint base = updateCheck_ ? updateCheck_->checkedAt : services_.clock->now();
  return addSaturating(base, *interval);
}

QFuture<void> AppModel::setNotifications(bool wanted) {
  auto withSwitch = [this](bool enabled) {
    AppSettings settings = settings_;
    settings.notificationsEnabled = enabled;
    setSettings(std::move(settings));
  };
  if (!wanted) {
    withSwitch(false);
    return ready();
  }
  if (dependencies_.notifications->bundleIdentifier().empty()) {
    withSwitch(false);
    setBanner(std::string(kBannerNeedsBundle));
    return ready();
  }
  auto promise = std::make_shared<QPromise<void>>();
  QFuture<void> answered = promise->future();
  promise->start();
  QPointer<AppModel> self(this);
  dependencies_.notifications->requestAuthorization(
      [self, promise, withSwitch](std::expected<bool, std::string> answer) {
        if (self) {
          const bool granted = answer.has_value() && *answer;
          withSwitch(granted);
          self->refreshNotificationStatus();
          if (!granted) self->setBanner(std::string(kBannerNotAllowed));
        }
        promise->finish();
      });
  return answered;
}

void AppModel::refreshNotificationStatus() {
  if (dependencies_.notifications->bundleIdentifier().empty()) {
    setNotificationStatus("Unavailable outside the app bundle");
    return;
  }
  QPointer<AppModel> self(this);
  dependencies_.notifications->authorizationStatus([self](NotificationAuthorization status) {
    if (!self) return;
    switch (status) {
      case NotificationAuthorization::authorized:
      case NotificationAuthorization::provisional:
      case NotificationAuthorization::ephemeral:
        self->setNotificationStatus("Allowed");
        break;
      case NotificationAuthorization::denied:
        self->setNotificationStatus("Denied in System Settings");
        break;
      default:
        self->setNotificationStatus("Not requested");
    }
  });
}

// ---------------------------------------------------------------------------------------------
// Plan review

QFuture<void> AppModel::review(Planner make) {
  auto planned = background([make](std::stop_token stop) { return make(stop); });
  return after(this, planned, [this, make](std::expected<OperationPlan, CheckFailure> plan) {
    if (!plan) {
      setBanner(plan.error().message);
      return;
    }
    if (activeReview_ && activeReview_->phase().kind == PlanReview::Phase::Kind::running) {
      // Replacing a running review would take Stop and the outcome away from the user.
      setBanner("\u201C" + activeReview_->plan().title +
                "\u201D is still running. Review the new plan once it has finished.");
      return;
    }
    setActiveReview(std::make_shared<PlanReview>(std::move(*plan), make, services_.layout.home));
  });
}

QFuture<void> AppModel::reviewUpdate(const UpdateItem& item) {
  return review([service = services_.updatesService, item](std::stop_token stop) {
    return service.plan(item, stop);
  });
}

QFuture<void> AppModel::reviewSwitch(const SwitchOption& option, const RequirementStatus& status,
                                     const std::string& project) {
  if (!snapshot_) return ready();
  std::vector<std::string> known;
  known.reserve(projects_.size());
  for (const auto& report : projects_) known.push_back(report.path);
  // A re-plan asks with the same snapshot as the first planning, not a newer one.
  return review([switcher = RuntimeSwitcher(services_.layout, services_.runner), option,
                 requirement = status.requirement, project, snapshot = *snapshot_,
                 known = std::move(known)](std::stop_token) {
    return switcher.plan(option, requirement, project, snapshot, known);
  });
}

void AppModel::confirm(const std::shared_ptr<PlanReview>& review) {
  if (!review || review->phase().kind != PlanReview::Phase::Kind::review) return;
  review->setPhase({PlanReview::Phase::Kind::running, std::nullopt});
  const OperationPlan plan = review->plan();
  std::weak_ptr<PlanReview> weak = review;
  // Each piece is handed to the GUI thread in the order it came; the model outlives the run.
  OutputHandler onOutput = [this, weak](std::string_view piece) {
    QMetaObject::invokeMethod(
        this,
        [weak, text = std::string(piece)] {
          if (auto shown = weak.lock()) shown->appendOutput(text);
        },
        Qt::QueuedConnection);
  };
  // Stop must work from the moment the sheet says "Running…", also before the coordinator has
  // registered the run on its worker thread.
  auto stopRun = std::make_shared<std::stop_source>();
  runStops_[review.get()] = stopRun;
  auto executed = background(
      [coordinator = services_.coordinator, plan, onOutput, stopRun](std::stop_token stop) {
        std::stop_callback forward(stop, [stopRun] { stopRun->request_stop(); });
        return coordinator->execute(plan, onOutput, stopRun->get_token());
      });
  runningTask_ = after(this, executed, [this, review, plan](OperationRecord record) {
    runStops_.erase(review.get());
    review->setPhase(PlanReview::Phase::finished(record));
    if (plan.subject.managerID == "sftp") return sftp_->finished(plan, record);
    return afterOperation();
  });
}

void AppModel::cancel(const std::shared_ptr<PlanReview>& review) {
  if (!review) return;
  if (const auto it = runStops_.find(review.get()); it != runStops_.end()) {
    it->second->request_stop();
  }
  services_.coordinator->cancel(review->plan().id);
}

QFuture<void> AppModel::regenerate(const std::shared_ptr<PlanReview>& review) {
  if (!review || !review->regenerate()) return ready();
  review->setIsRegenerating(true);
  auto planned =
      background([make = review->regenerate()](std::stop_token stop) { return make(stop); });
  return after(this, planned, [review](std::expected<OperationPlan, CheckFailure> plan) {
    if (plan) {
      review->setPlan(std::move(*plan));
      review->clearOutput();
      review->setPhase({PlanReview::Phase::Kind::review, std::nullopt});
    }
    review->setIsRegenerating(false);
  });
}

QFuture<void> AppModel::afterOperation() {
  return after(this, refreshInventory(),
               [this] { return updateCheck_ ? checkUpdates(false, false) : ready(); });
}

// ---------------------------------------------------------------------------------------------
// Projects, doctor, monitors, terminal PATH

QFuture<void> AppModel::inspectInTurn(std::function<QFuture<void>()> inspection) {
  projectsInTurn_ = after(this, projectsInTurn_, std::move(inspection));
  return projectsInTurn_;
}

QFuture<void> AppModel::inspectProject(const std::string& path, bool select) {
  if (!snapshot_) return ready();
  return inspectInTurn([this, path, select]() -> QFuture<void> {
    if (!snapshot_) return ready();
    // A project's files are outside input: resolving and reading them happens off the window's
    // thread, so one hostile or slow folder never holds it up.
    auto inspected = background([inspector = services_.inspector, path, snapshot = *snapshot_,
                                 now = services_.clock->now()](std::stop_token) {
      return inspector.inspect(resolvedFolder(path), snapshot, now);
    });
    return after(this, inspected, [this, select](ProjectReport report) {
      publishProject(std::move(report), select);
    });
  });
}

QFuture<void> AppModel::reinspectProjects() {
  return inspectInTurn([this]() -> QFuture<void> {
    if (!snapshot_ || projects_.empty()) return ready();
    std::vector<std::string> paths;
    for (const auto& report : projects_) paths.push_back(report.path);
    auto inspected =
        background([inspector = services_.inspector, paths = std::move(paths),
                    snapshot = *snapshot_, now = services_.clock->now()](std::stop_token stop) {
          std::vector<ProjectReport> reports;
          for (const auto& path : paths) {
            if (stop.stop_requested()) break;
            reports.push_back(inspector.inspect(path, snapshot, now));
          }
          return reports;
        });
    return after(this, inspected, [this](std::vector<ProjectReport> fresh) {
      // A project forgotten meanwhile stays forgotten.
      auto projects = projects_;
      for (auto& entry : projects) {
        auto found = std::find_if(fresh.begin(), fresh.end(),
                                  [&](const ProjectReport& r) { return r.path == entry.path; });
        if (found != fresh.end()) entry = std::move(*found);
      }
      setProjects(std::move(projects));
    });
  });
}

void AppModel::publishProject(ProjectReport report, bool select) {
  const std::string resolved = report.path;
  auto projects = projects_;
  std::erase_if(projects, [&](const ProjectReport& entry) { return entry.path == resolved; });
  projects.insert(projects.begin(), std::move(report));
  setProjects(std::move(projects));

  AppSettings settings = settings_;
  std::erase(settings.recentProjects, resolved);
  settings.recentProjects.insert(settings.recentProjects.begin(), resolved);
  if (settings.recentProjects.size() > AppSettings::kRecentProjectLimit) {
    settings.recentProjects.resize(AppSettings::kRecentProjectLimit);
  }
  setSettings(std::move(settings));

  if (select) {
    setSelectedProject(resolved);
    setSection(AppSection::projects);
  }
}

void AppModel::forgetProject(const std::string& path) {
  auto projects = projects_;
  std::erase_if(projects, [&](const ProjectReport& entry) { return entry.path == path; });
  setProjects(std::move(projects));
  AppSettings settings = settings_;
  std::erase(settings.recentProjects, path);
  setSettings(std::move(settings));
  if (selectedProject_ == path) setSelectedProject(std::nullopt);
}

void AppModel::chooseProjectFolder() {
  QPointer<AppModel> self(this);
  auto chosen = [self](std::optional<std::string> folder) {
    if (self && folder && !folder->empty()) self->inspectProject(*folder, true);
  };
  const std::string message =
      "Choose a repository. Benchloft reads its declaration files and runs nothing inside it.";
  // The frame supplies the picker; a model without one (a headless host) cannot ask.
  if (dependencies_.chooseFolder) dependencies_.chooseFolder(message, "Inspect", chosen);
}

QFuture<void> AppModel::runDoctor() {
  return after(this, refreshInventory(), [this]() -> QFuture<void> {
    if (!snapshot_) return ready();
    auto examined =
        background([doctor = services_.doctor, snapshot = *snapshot_, terminal = terminalSnapshot_,
                    projects = projects_, now = services_.clock->now()](std::stop_token) {
          return doctor.examine(snapshot, terminal, projects, now);
        });
    return after(this, examined, [this](DoctorReport report) {
      if (doctorReport_) setDoctorPrevious(doctorReport_);
      setDoctorReport(report);
      save(report, kDoctorDocument);
    });
  });
}

QFuture<void> AppModel::check(const Uuid& monitorID, bool notify) {
  const auto found = std::find_if(monitors_.begin(), monitors_.end(),
                                  [&](const DomainMonitor& m) { return m.id == monitorID; });
  if (found == monitors_.end() || checkingMonitors_.contains(monitorID)) return ready();
  auto checking = checkingMonitors_;
  checking.insert(monitorID);
  setCheckingMonitors(std::move(checking));

  auto checked = background([service = services_.monitorService, monitor = *found,
                             now = services_.clock->now()](std::stop_token stop) {
    return service->check(monitor, now, stop);
  });
  return after(this, checked, [this, monitorID, notify](DomainMonitorService::Outcome outcome) {
    // The user may have edited or removed the monitor while it was checked: only what the
    // check learned is written onto the monitor as it is now.
    auto monitors = monitors_;
    const auto current = std::find_if(monitors.begin(), monitors.end(),
                                      [&](const DomainMonitor& m) { return m.id == monitorID; });
    if (current != monitors.end()) {
      current->lastObservation = outcome.monitor.lastObservation;
      current->lastCheckAt = outcome.monitor.lastCheckAt;
      current->lastFailure = outcome.monitor.lastFailure;
      current->consecutiveFailures = outcome.monitor.consecutiveFailures;
      current->deliveredAlertKeys = outcome.monitor.deliveredAlertKeys;
      current->events = outcome.monitor.events;
      setMonitors(std::move(monitors));
    }
    auto checking = checkingMonitors_;
    checking.erase(monitorID);
    setCheckingMonitors(std::move(checking));
    if (notify) {
      for (const auto& alert : outcome.alerts) {
        post(alert.title, alert.body, Uuid::random().toString());
      }
    }
  });
}

QFuture<void> AppModel::setTerminalPath(const std::string& pathText, const std::string& source) {
  const auto entries = EnvironmentContext::split(pathText);
  if (entries.empty()) return ready();
  AppSettings settings = settings_;
  settings.terminalPath = join(entries, ":");
  settings.terminalPathSource = source;
  settings.terminalPathDate = services_.clock->now();
  setSettings(std::move(settings));
  return refreshInventory();
}

QFuture<void> AppModel::clearTerminalPath() {
  AppSettings settings = settings_;
  settings.terminalPath.reset();
  settings.terminalPathSource.reset();
  settings.terminalPathDate.reset();
  setSettings(std::move(settings));
  return refreshInventory();
}

QFuture<std::optional<std::string>> AppModel::probeLoginShell() {
  const auto& environment = dependencies_.processEnvironment;
  const auto shellVariable = environment.find("SHELL");
  const std::string shell =
      shellVariable != environment.end() ? shellVariable->second : std::string("/bin/zsh");

  // Only a shell the system lists as a login shell is started; an unreadable list is empty.
  const auto shells = readTextFile(dependencies_.shellsFile, 1 << 20).value_or("");
  if (!contains(splitAt(shells, '\n'), shell)) {
    return readyValue(std::optional<std::string>(
        "The shell " + shell + " is not listed in /etc/shells, so it was not run."));
  }
  Command command;
  command.executable = shell;
  command.arguments = {
      "-l", "-i", "-c",
      "printf '" + std::string(kPathStart) + "%s" + std::string(kPathEnd) + "' \"$PATH\""};
  command.timeout = 15;
  command.maxOutputBytes = 100'000;
  auto ran = background([runner = services_.runner, command](std::stop_token stop) {
    return runner->run(command, stop);
  });
  return after(
      this, ran, [this, shell](CommandResult result) -> QFuture<std::optional<std::string>> {
        const std::string& out = result.stdoutText;
        const auto start = out.find(kPathStart);
        const auto end = start == std::string::npos ? std::string::npos
                                                    : out.find(kPathEnd, start + kPathStart.size());
        if (end == std::string::npos) {
          return readyValue(std::optional<std::string>("The shell did not report a PATH (" +
                                                       result.failureSummary() + ")."));
        }
        const std::string path =
            out.substr(start + kPathStart.size(), end - start - kPathStart.size());
        return after(
            this, setTerminalPath(path, "read from " + lastPathComponent(shell) + " login shell"),
            [] { return std::optional<std::string>(); });
      });
}

std::optional<Installation> AppModel::installation(const std::string& id) const {
  for (const auto* snapshot : {&snapshot_, &terminalSnapshot_}) {
    if (!*snapshot) continue;
    for (const auto& entry : (*snapshot)->installations) {
      if (entry.id == id) return entry;
    }
  }
  return std::nullopt;
}

void AppModel::openJSON(std::string text) {
  setPendingJSON(std::move(text));
  setQuickTab("json");
  setSection(AppSection::quickTools);
}

std::optional<std::string> AppModel::takePendingJSON() {
  std::optional<std::string> taken = std::exchange(pendingJSON_, std::nullopt);
  if (taken) emit pendingJSONChanged();
  return taken;
}

void AppModel::copy(const std::string& text) {
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    app->clipboard()->setText(QString::fromStdString(text));
  }
  setBanner(std::string(kCopied));
  QTimer::singleShot(1500, this, [this] {
    if (banner_ == kCopied) setBanner(std::nullopt);
  });
}

void AppModel::clearHistory() {
  QuickToolsState quick = quick_;
  quick.history.clear();
  setQuick(std::move(quick));
  setOperations({});
  save(operations_, kOperationsDocument);
}

// ---------------------------------------------------------------------------------------------
// Actions

void AppModel::perform(const CenterAction& action) {
  std::visit(
      [this](const auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, CenterAction::Open>) {
          setSection(kind.section);
        } else if constexpr (std::is_same_v<Kind, CenterAction::ShowInstallation>) {
          setSelectedInstallationID(kind.installationID);
          setSection(AppSection::installed);
        } else if constexpr (std::is_same_v<Kind, CenterAction::Port>) {
          setPortQuery(std::to_string(kind.number));
          setSection(AppSection::services);
        } else if constexpr (std::is_same_v<Kind, CenterAction::InspectProject>) {
          if (kind.path) {
            inspectProject(*kind.path, true);
          } else {
            setSection(AppSection::projects);
            chooseProjectFolder();
          }
        } else if constexpr (std::is_same_v<Kind, CenterAction::Collection>) {
          setSelectedCollection(kind.collectionID);
          setSection(AppSection::collections);
        } else if constexpr (std::is_same_v<Kind, CenterAction::QuickTool>) {
          setQuickInput(kind.input);
          setQuickTab(kind.tab);
          setSection(AppSection::quickTools);
        } else if constexpr (std::is_same_v<Kind, CenterAction::Refresh>) {
          (void)refreshInventory();
        } else if constexpr (std::is_same_v<Kind, CenterAction::CheckUpdates>) {
          setSection(AppSection::updates);
          (void)checkUpdates(true, false);
        } else if constexpr (std::is_same_v<Kind, CenterAction::CopyPublicIP>) {
          auto looked = background([service = services_.publicIP](std::stop_token stop) {
            return service->lookup(stop);
          });
          after(this, looked, [this](std::expected<std::string, ToolFailure> address) {
            if (!address) {
              setBanner(address.error().message);
              return;
            }
            copy(*address);
            setBanner("Copied " + *address);
          });
        }
      },
      action.kind);
  showMainWindow();
}

void AppModel::showMainWindow() {
  // The frame owns the window and brings it forward (or makes it anew); the model only asks.
  emit AppEvents::instance().openMainWindow();
}

}  // namespace benchloft
