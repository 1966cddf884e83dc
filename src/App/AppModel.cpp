/*
 * Builds every service once from the injected dependencies, loads the saved documents, and then
 * publishes state through setters that emit their change signal only when the value differs.
 * Settings, quick tools and monitors are saved right after they are published; saves go to a
 * one-thread writer pool, background work to a separate workers pool, and the destructor stops
 * both in turn. Actions switch on the kind of CenterAction, turn each into section changes or
 * background work, and then ask the window frame to bring the main window forward.
 */
#include "App/AppModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "App/AppEvents.h"
#include "App/AppModelWork.h"
#include "Desktop/KeychainSecretStore.h"
#include "Features/ProjectSwitcher.h"
#include "Inventory/MachineWording.h"
#include "Managers/Mise.h"
#include "Remote/SFTPSecrets.h"

namespace benchloft {

using namespace appmodel;

namespace {

AppServices buildServices(const AppModel::Dependencies& dependencies) {
  // An injected launch environment is used as it is; otherwise one is resolved from the process
  // environment.
  const LaunchEnvironment launch =
      dependencies.launch ? *dependencies.launch
                          : LaunchEnvironment::resolve(dependencies.processEnvironment);
  const MachineLayout& layout = launch.layout;
  // One process runner, given a minimal environment, is shared by almost every service; only the
  // coordinator and the SFTP client go through the injecting runner below.
  auto runner = std::make_shared<ProcessRunner>(
      ProcessRunner::minimalEnvironment(dependencies.processEnvironment));
  auto store = std::make_shared<DataStore>(launch.storeDirectory);
  auto clock = dependencies.clock;
  auto http = dependencies.http ? dependencies.http : std::make_shared<CurlFetcher>();

  // These adapters are values: the updates service and the migration service get copies, and the
  // registry gets its own copies made by make_shared.
  HomebrewAdapter brew(runner, layout, clock);
  NpmAdapter npm(runner, layout, clock);
  PythonPackageAdapter python(runner, layout, clock);
  LanguagePackageAdapter languages(runner, layout, http, clock);
  UpdatesService updates(brew, npm, languages, layout, clock);
  PortsService ports(runner);
  // Two TLS inspectors are made with the same timeout and CA file: one for the TLS page and one
  // owned by the domain monitor service.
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
  // Both the coordinator and the SFTP client run their commands through this wrapper, which shares
  // the secret box that SFTPModel later gets too.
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
  // Opened as the application starts: a run a killed process left pending is marked interrupted
  // here (the first scan at start shows what it changed).
  auto operationLog = OperationLog::open(store);
  auto coordinator = std::make_shared<OperationCoordinator>(injecting, std::move(registry), clock,
                                                            layout.home, operationLog);

  // Designated initializers must follow the order in which AppServices declares its members, or
  // the code does not compile.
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
      .operationLog = operationLog,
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

AppModel::AppModel(QObject* parent) : AppModel(Dependencies{}, parent) {}

// services_ is built from dependencies_ in the initializer list, so dependencies_ must come before
// services_ in the class's declaration order.
AppModel::AppModel(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      dependencies_(std::move(dependencies)),
      services_(buildServices(dependencies_)) {
  // Every text that names the machine follows the layout this model looks after.
  MachineWording::setCurrent(MachineWording::forLayout(services_.layout));
  // A single writer thread means saves run one at a time, in the order they were queued.
  writer_.setMaxThreadCount(1);
  // At least four workers, more on machines that report more ideal threads.
  workers_.setMaxThreadCount(std::max(4, QThread::idealThreadCount()));

  // These defaults are filled in only after buildServices has run, so none of the services made
  // there can see them.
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
  // A document that loads keeps the member's default only when it is missing; a load that returns
  // nothing leaves the default in place.
  if (auto settings = store.load<AppSettings>(AppSettings::kDocumentName)) {
    settings_ = std::move(*settings);
  }
  if (auto quick = store.load<QuickToolsState>(QuickToolsState::kDocumentName)) {
    quick_ = std::move(*quick);
  }
  snapshot_ = store.load<InventorySnapshot>(kInventoryDocument);
  updateCheck_ = store.load<UpdateCheck>(kUpdatesDocument);
  operations_ = services_.operationLog->records();
  if (auto monitors = store.load<std::vector<DomainMonitor>>(DomainMonitor::kDocumentName)) {
    monitors_ = std::move(*monitors);
  }
  // The monitors document exists from now on and holds what the model holds.
  save(monitors_, DomainMonitor::kDocumentName);
  doctorReport_ = store.load<DoctorReport>(kDoctorDocument);

  // The review callback holds a guarded pointer, so a call after the model is gone does nothing.
  QPointer<AppModel> self(this);
  sftp_->review = [self](Planner make) {
    if (self) (void)self->review(std::move(make));
  };
}

// The record handler is cleared first so that the coordinator no longer reports into this model;
// then the stop is requested, and the workers finish before the writer is drained.
AppModel::~AppModel() {
  services_.coordinator->setRecordHandler(nullptr);
  stop_.request_stop();
  workers_.waitForDone();
  writer_.waitForDone();
}

// Blocks until every save queued so far has been written or has failed.
void AppModel::waitForSaves() { writer_.waitForDone(); }

void AppModel::saveFailed(const std::string& name) {
  // The store's directory is shortened by the layout's abbreviate before it goes into the banner.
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

// Setting the value that is already there emits nothing, so a page that wants a fresh
// sectionChanged must switch to another section first.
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
  // Published before it is saved, so a save that fails still leaves the new value in the model.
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

std::optional<Installation> AppModel::installation(const std::string& id) const {
  // The scan's snapshot is searched before the terminal snapshot, so its entry wins when both hold
  // the same ID; a snapshot not loaded yet is skipped.
  for (const auto* snapshot : {&snapshot_, &terminalSnapshot_}) {
    if (!*snapshot) continue;
    for (const auto& entry : (*snapshot)->installations) {
      if (entry.id == id) return entry;
    }
  }
  return std::nullopt;
}

void AppModel::openJSON(std::string text) {
  // The text waits in pendingJSON until the Quick Tools page takes it with takePendingJSON.
  setPendingJSON(std::move(text));
  setQuickTab("json");
  setSection(AppSection::quickTools);
}

std::optional<std::string> AppModel::takePendingJSON() {
  // The text is taken out and cleared in one step; the signal goes out only when there was
  // something to take.
  std::optional<std::string> taken = std::exchange(pendingJSON_, std::nullopt);
  if (taken) emit pendingJSONChanged();
  return taken;
}

void AppModel::copy(const std::string& text) {
  // Without a GUI application there is no clipboard, but the banner still shows.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    app->clipboard()->setText(QString::fromStdString(text));
  }
  setBanner(std::string(kCopied));
  // After 1.5 s the banner is cleared only when it still says kCopied, so a banner set in between
  // (such as "Copied <address>") stays.
  QTimer::singleShot(1500, this, [this] {
    if (banner_ == kCopied) setBanner(std::nullopt);
  });
}

void AppModel::clearHistory() {
  QuickToolsState quick = quick_;
  quick.history.clear();
  setQuick(std::move(quick));
  // The list is emptied in the model at once, while the log on disk is cleared later on the writer
  // thread.
  setOperations({});
  // Through the log, the document's one writer: a run in progress puts its record back there.
  auto cleared =
      QtConcurrent::run(&writer_, [log = services_.operationLog] { return log->clear(); });
  // Only a failure shows, as a banner that names the operations document.
  after(this, cleared, [this](bool saved) {
    if (!saved) saveFailed(std::string(kOperationsDocument));
  });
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
          // With a path the project is inspected; without one the Projects page opens and the
          // folder chooser asks for one.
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
          // The lookup runs in the background with the model's stop token; its result comes back
          // to this model.
          auto looked = background([service = services_.publicIP](std::stop_token stop) {
            return service->lookup(stop);
          });
          // A failed lookup shows its message; a found address is copied and then the banner
          // changes to name it, which the copy timer then leaves alone.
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
  // Every action ends here, even a refresh or a copy, so the main window always comes forward.
  showMainWindow();
}

void AppModel::showMainWindow() {
  // The frame owns the window and brings it forward (or makes it anew); the model only asks.
  emit AppEvents::instance().openMainWindow();
}

}  // namespace benchloft
