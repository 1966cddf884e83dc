#pragma once

#include <QFuture>
#include <QObject>
#include <QThreadPool>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "Core/CommandRunner.h"
#include "Core/HTTPFetching.h"
#include "Core/SecretStoring.h"
#include "Core/Store.h"
#include "Features/CommandCenter.h"
#include "Features/Doctor.h"
#include "Features/DomainMonitor.h"
#include "Features/Migration.h"
#include "Features/ProjectInspector.h"
#include "Features/Services.h"
#include "Inventory/LaunchEnvironment.h"
#include "Inventory/Models.h"
#include "Managers/Homebrew.h"
#include "Managers/LanguagePackages.h"
#include "Managers/NpmAdapter.h"
#include "Managers/OperationCoordinator.h"
#include "Managers/PythonPackages.h"
#include "Managers/Updates.h"
#include "QuickTools/DNSCache.h"
#include "QuickTools/LocalTools.h"
#include "QuickTools/NetworkTools.h"
#include "QuickTools/TLSInspector.h"
#include "Remote/SFTPClient.h"
#include "App/AppSettings.h"
#include "App/PlanReview.h"
#include "App/SFTPModel.h"
#include "Desktop/UserNotifications.h"
#include "Desktop/WakeObserver.h"

namespace benchloft {

// Sample values the screens show instead of live results during the snapshot tour. The tour
// fills it; the model only holds it.
struct SnapshotFixture;

// Every service of the windowed application, built once from one plain runner (minimal
// environment), the machine layout, the clock and the data store. Immutable after creation;
// background work copies what it needs.
struct AppServices {
  MachineLayout layout;
  std::shared_ptr<CommandRunning> runner;  // the plain runner
  std::shared_ptr<DataStore> store;
  std::shared_ptr<const Clock> clock;
  HomebrewAdapter brew;
  NpmAdapter npm;
  PythonPackageAdapter python;
  LanguagePackageAdapter languages;
  UpdatesService updatesService;
  std::shared_ptr<OperationCoordinator> coordinator;
  // The operation log document's one writer; the coordinator writes each run into it as it goes.
  std::shared_ptr<OperationLog> operationLog;
  PortsService ports;
  ServicesInspector services;
  ProjectInspector inspector;
  EnvironmentDoctor doctor;
  MigrationService migration;
  std::shared_ptr<const DomainMonitorService> monitorService;
  std::shared_ptr<const DNSService> dns;
  std::shared_ptr<const DNSCacheService> dnsCache;
  std::shared_ptr<const PingService> ping;
  std::shared_ptr<TLSInspecting> tls;
  std::shared_ptr<const PublicIPService> publicIP;
  ActionIndex index;
  EnvironmentContext baseContext;
  // The remote client runs through the secret-injecting runner, as the coordinator does.
  SFTPClient sftpClient;
  std::shared_ptr<SFTPSecretBox> secretBox;
};

// The one model of the windowed application. Lives on the GUI thread: every published value is
// a property with a change signal, every operation is called there. Long work (scans, checks,
// plan runs, saves) runs on the model's own worker threads and comes back to the GUI thread;
// an operation that takes time returns a future that completes once its results are published.
class AppModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(benchloft::AppSection section READ section WRITE setSection NOTIFY sectionChanged)
  Q_PROPERTY(benchloft::AppSettings settings READ settings WRITE setSettings NOTIFY settingsChanged)
  Q_PROPERTY(std::optional<benchloft::InventorySnapshot> snapshot READ snapshot WRITE setSnapshot
                 NOTIFY snapshotChanged)
  Q_PROPERTY(std::optional<benchloft::InventorySnapshot> terminalSnapshot READ terminalSnapshot
                 WRITE setTerminalSnapshot NOTIFY terminalSnapshotChanged)
  Q_PROPERTY(bool isScanning READ isScanning WRITE setIsScanning NOTIFY isScanningChanged)
  Q_PROPERTY(std::optional<benchloft::UpdateCheck> updateCheck READ updateCheck WRITE setUpdateCheck
                 NOTIFY updateCheckChanged)
  Q_PROPERTY(bool isCheckingUpdates READ isCheckingUpdates WRITE setIsCheckingUpdates NOTIFY
                 isCheckingUpdatesChanged)
  Q_PROPERTY(std::vector<benchloft::OperationRecord> operations READ operations WRITE setOperations
                 NOTIFY operationsChanged)
  Q_PROPERTY(std::shared_ptr<benchloft::PlanReview> activeReview READ activeReview WRITE
                 setActiveReview NOTIFY activeReviewChanged)
  Q_PROPERTY(std::optional<std::string> selectedInstallationID READ selectedInstallationID WRITE
                 setSelectedInstallationID NOTIFY selectedInstallationIDChanged)
  Q_PROPERTY(benchloft::QuickToolsState quick READ quick WRITE setQuick NOTIFY quickChanged)
  Q_PROPERTY(std::string quickInput READ quickInput WRITE setQuickInput NOTIFY quickInputChanged)
  Q_PROPERTY(std::string quickTab READ quickTab WRITE setQuickTab NOTIFY quickTabChanged)
  Q_PROPERTY(std::optional<std::string> pendingJSON READ pendingJSON WRITE setPendingJSON NOTIFY
                 pendingJSONChanged)
  Q_PROPERTY(std::optional<benchloft::DoctorReport> doctorReport READ doctorReport WRITE
                 setDoctorReport NOTIFY doctorReportChanged)
  Q_PROPERTY(std::optional<benchloft::DoctorReport> doctorPrevious READ doctorPrevious WRITE
                 setDoctorPrevious NOTIFY doctorPreviousChanged)
  Q_PROPERTY(std::vector<benchloft::ProjectReport> projects READ projects WRITE setProjects NOTIFY
                 projectsChanged)
  Q_PROPERTY(std::optional<std::string> selectedProject READ selectedProject WRITE
                 setSelectedProject NOTIFY selectedProjectChanged)
  Q_PROPERTY(std::vector<benchloft::DomainMonitor> monitors READ monitors WRITE setMonitors NOTIFY
                 monitorsChanged)
  Q_PROPERTY(std::set<benchloft::Uuid> checkingMonitors READ checkingMonitors WRITE
                 setCheckingMonitors NOTIFY checkingMonitorsChanged)
  Q_PROPERTY(std::string portQuery READ portQuery WRITE setPortQuery NOTIFY portQueryChanged)
  Q_PROPERTY(std::shared_ptr<const benchloft::SnapshotFixture> fixture READ fixture WRITE setFixture
                 NOTIFY fixtureChanged)
  Q_PROPERTY(std::optional<std::string> selectedCollection READ selectedCollection WRITE
                 setSelectedCollection NOTIFY selectedCollectionChanged)
  Q_PROPERTY(std::optional<std::string> banner READ banner WRITE setBanner NOTIFY bannerChanged)
  Q_PROPERTY(std::string notificationStatus READ notificationStatus WRITE setNotificationStatus
                 NOTIFY notificationStatusChanged)

 public:
  static constexpr std::chrono::seconds kScheduleInterval{300};
  static constexpr std::size_t kRecentProjectsAtStart = 8;
  static constexpr std::size_t kOperationLogLimit = OperationLog::kLimit;
  static constexpr std::string_view kCopied = "Copied";

  // What the model takes from its surroundings. Every default is the real thing; tests replace
  // the parts they need to drive.
  struct Dependencies {
    Environment processEnvironment = ProcessRunner::processEnvironment();
    // Replaces the launch environment resolved from processEnvironment (tests give a layout
    // and a store folder of their own).
    std::optional<LaunchEnvironment> launch;
    std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>();
    std::shared_ptr<HTTPFetching> http;            // default: libcurl
    std::shared_ptr<SecretStoring> secrets;        // default: the system keychain
    std::shared_ptr<UserNotifying> notifications;  // default: the desktop's service
    std::shared_ptr<WakeObserving> wake;           // default: logind
    // Starts the repeating scheduled-work timer; default: a QTimer owned by the model.
    std::function<void(std::chrono::seconds, std::function<void()>)> startRepeating;
    // Asks the user for one folder (message, confirm-button text), answering later; the frame
    // supplies its prompts' folder picker (without one, nothing is asked).
    std::function<void(const std::string&, const std::string&,
                       std::function<void(std::optional<std::string>)>)>
        chooseFolder;
    std::string shellsFile = "/etc/shells";
    std::optional<std::string> tlsCAFile;  // extra trust anchors for the certificate inspector
    // Sends DNS questions to this server instead of the system's resolver (tests).
    std::optional<std::string> dnsServer;
    int dnsServerPort = 53;
    // The public-address service to ask instead of the standard one (tests: a loopback server).
    std::optional<PublicIPProvider> publicIPProvider;
    // Shows only the snapshot it is handed: start() scans nothing and schedules nothing
    // (benchmarks that time the screens alone).
    bool fixedSnapshot = false;
  };

  explicit AppModel(QObject* parent = nullptr);
  explicit AppModel(Dependencies dependencies, QObject* parent = nullptr);
  ~AppModel() override;

  [[nodiscard]] const AppServices& services() const { return services_; }
  [[nodiscard]] const MachineLayout& layout() const { return services_.layout; }
  [[nodiscard]] SFTPModel& sftp() const { return *sftp_; }
  // Where screens run their blocking work (UI/ScreenWork.h), and the token that stops it when
  // the model goes away.
  [[nodiscard]] QThreadPool& workers() { return workers_; }
  [[nodiscard]] std::stop_token stopToken() const { return stop_.get_token(); }

  // --- published state ---
  [[nodiscard]] AppSection section() const { return section_; }
  void setSection(AppSection value);
  [[nodiscard]] const AppSettings& settings() const { return settings_; }
  void setSettings(AppSettings value);  // saved as "settings"
  [[nodiscard]] const std::optional<InventorySnapshot>& snapshot() const { return snapshot_; }
  void setSnapshot(std::optional<InventorySnapshot> value);
  [[nodiscard]] const std::optional<InventorySnapshot>& terminalSnapshot() const {
    return terminalSnapshot_;
  }
  void setTerminalSnapshot(std::optional<InventorySnapshot> value);
  [[nodiscard]] bool isScanning() const { return isScanning_; }
  void setIsScanning(bool value);
  [[nodiscard]] const std::optional<UpdateCheck>& updateCheck() const { return updateCheck_; }
  void setUpdateCheck(std::optional<UpdateCheck> value);
  [[nodiscard]] bool isCheckingUpdates() const { return isCheckingUpdates_; }
  void setIsCheckingUpdates(bool value);
  [[nodiscard]] const std::vector<OperationRecord>& operations() const { return operations_; }
  void setOperations(std::vector<OperationRecord> value);
  [[nodiscard]] const std::shared_ptr<PlanReview>& activeReview() const { return activeReview_; }
  void setActiveReview(std::shared_ptr<PlanReview> value);
  [[nodiscard]] const std::optional<std::string>& selectedInstallationID() const {
    return selectedInstallationID_;
  }
  void setSelectedInstallationID(std::optional<std::string> value);
  [[nodiscard]] const QuickToolsState& quick() const { return quick_; }
  void setQuick(QuickToolsState value);  // saved as "quicktools"
  [[nodiscard]] const std::string& quickInput() const { return quickInput_; }
  void setQuickInput(std::string value);
  [[nodiscard]] const std::string& quickTab() const { return quickTab_; }
  void setQuickTab(std::string value);
  [[nodiscard]] const std::optional<std::string>& pendingJSON() const { return pendingJSON_; }
  void setPendingJSON(std::optional<std::string> value);
  [[nodiscard]] const std::optional<DoctorReport>& doctorReport() const { return doctorReport_; }
  void setDoctorReport(std::optional<DoctorReport> value);
  [[nodiscard]] const std::optional<DoctorReport>& doctorPrevious() const {
    return doctorPrevious_;
  }
  void setDoctorPrevious(std::optional<DoctorReport> value);
  [[nodiscard]] const std::vector<ProjectReport>& projects() const { return projects_; }
  void setProjects(std::vector<ProjectReport> value);
  [[nodiscard]] const std::optional<std::string>& selectedProject() const {
    return selectedProject_;
  }
  void setSelectedProject(std::optional<std::string> value);
  [[nodiscard]] const std::vector<DomainMonitor>& monitors() const { return monitors_; }
  void setMonitors(std::vector<DomainMonitor> value);  // saved as "monitors"
  [[nodiscard]] const std::set<Uuid>& checkingMonitors() const { return checkingMonitors_; }
  void setCheckingMonitors(std::set<Uuid> value);
  [[nodiscard]] const std::string& portQuery() const { return portQuery_; }
  void setPortQuery(std::string value);
  [[nodiscard]] const std::shared_ptr<const SnapshotFixture>& fixture() const { return fixture_; }
  void setFixture(std::shared_ptr<const SnapshotFixture> value);
  [[nodiscard]] const std::optional<std::string>& selectedCollection() const {
    return selectedCollection_;
  }
  void setSelectedCollection(std::optional<std::string> value);
  [[nodiscard]] const std::optional<std::string>& banner() const { return banner_; }
  void setBanner(std::optional<std::string> value);
  [[nodiscard]] const std::string& notificationStatus() const { return notificationStatus_; }
  void setNotificationStatus(std::string value);

  // --- start-up and scheduled work ---
  // Effective once: connects finished runs to the log, scans, re-inspects recent projects, runs
  // the scheduled work, and repeats that work every 300 seconds and on every wake.
  void start();
  [[nodiscard]] bool isStarted() const { return started_; }
  // Checks updates when due (never in the sandbox) and every due domain monitor, one by one.
  QFuture<void> runScheduledWork();

  // --- inventory and log ---
  QFuture<void> refreshInventory();
  void log(const OperationRecord& record);
  // What the GUI thread does when a scan of the app's context arrives: publish it and hand it
  // to the writer.
  void publishSnapshot(InventorySnapshot snapshot);

  // --- updates and notifications ---
  QFuture<void> checkUpdates(bool refresh, bool scheduled);
  // What the GUI thread does when a check arrives: publish, save, announce when scheduled.
  void publishUpdateCheck(UpdateCheck check, bool scheduled);
  [[nodiscard]] int availableUpdateCount() const;
  [[nodiscard]] std::optional<TimePoint> nextScheduledUpdateCheck() const;
  QFuture<void> setNotifications(bool wanted);
  void refreshNotificationStatus();

  // --- plan review ---
  QFuture<void> review(Planner make);
  QFuture<void> reviewUpdate(const UpdateItem& item);
  QFuture<void> reviewSwitch(const SwitchOption& option, const RequirementStatus& status,
                             const std::string& project);
  void confirm(const std::shared_ptr<PlanReview>& review);
  void cancel(const std::shared_ptr<PlanReview>& review);
  QFuture<void> regenerate(const std::shared_ptr<PlanReview>& review);
  QFuture<void> afterOperation();
  // The run of the most recently confirmed plan (its follow-up included); tests await it.
  [[nodiscard]] QFuture<void> runningTask() const { return runningTask_; }

  // --- projects, doctor, monitors, terminal PATH ---
  // Inspects the folder (its links resolved) on the model's workers and publishes the report on
  // the GUI thread; inspections publish in the order they were asked for. Nothing without a
  // snapshot.
  QFuture<void> inspectProject(const std::string& path, bool select);
  void forgetProject(const std::string& path);
  void chooseProjectFolder();
  QFuture<void> runDoctor();
  QFuture<void> check(const Uuid& monitorID, bool notify);
  QFuture<void> setTerminalPath(const std::string& pathText, const std::string& source);
  QFuture<void> clearTerminalPath();
  // Nothing on success, otherwise the one sentence that says why no PATH was stored.
  QFuture<std::optional<std::string>> probeLoginShell();
  [[nodiscard]] std::optional<Installation> installation(const std::string& id) const;
  // Taken by value: a text made for the call moves through to the Quick Tools page uncopied.
  void openJSON(std::string text);
  // The text handed to the JSON editor, moved out (pendingJSON becomes nothing).
  [[nodiscard]] std::optional<std::string> takePendingJSON();
  void copy(const std::string& text);
  void clearHistory();

  // --- actions ---
  void perform(const CenterAction& action);
  void showMainWindow();

  // Blocks until every save handed to the writer so far has reached the disk (tests, quit).
  void waitForSaves();

 signals:
  void sectionChanged();
  void settingsChanged();
  void snapshotChanged();
  void terminalSnapshotChanged();
  void isScanningChanged();
  void updateCheckChanged();
  void isCheckingUpdatesChanged();
  void operationsChanged();
  void activeReviewChanged();
  void selectedInstallationIDChanged();
  void quickChanged();
  void quickInputChanged();
  void quickTabChanged();
  void pendingJSONChanged();
  void doctorReportChanged();
  void doctorPreviousChanged();
  void projectsChanged();
  void selectedProjectChanged();
  void monitorsChanged();
  void checkingMonitorsChanged();
  void portQueryChanged();
  void fixtureChanged();
  void selectedCollectionChanged();
  void bannerChanged();
  void notificationStatusChanged();

 private:
  // Runs blocking work on the model's workers; the result comes back to the GUI thread through
  // `then(this, …)`, which drops it if the model is gone.
  template <typename Work>
  auto background(Work work);
  // Saves one document on the writer thread, in the order of the calls; a failed save puts
  // its sentence in the banner.
  template <typename T>
  void save(const T& value, std::string_view name);
  void saveFailed(const std::string& name);
  void deliver(const std::string& title, const std::string& body,
               const std::optional<std::string>& key);
  void post(const std::string& title, const std::string& body, const std::string& identifier);
  void notifyUpdates(const UpdateCheck& check);
  // Runs one inspection after every one asked for before it.
  QFuture<void> inspectInTurn(std::function<QFuture<void>()> inspection);
  // The open projects inspected again against the current snapshot, off the GUI thread.
  QFuture<void> reinspectProjects();
  void publishProject(ProjectReport report, bool select);
  [[nodiscard]] QFuture<void> checkMonitorsInTurn(std::vector<DomainMonitor> due, std::size_t next);

  Dependencies dependencies_;
  AppServices services_;
  SFTPModel* sftp_ = nullptr;  // a child of the model

  AppSection section_ = AppSection::overview;
  AppSettings settings_;
  std::optional<InventorySnapshot> snapshot_;
  std::optional<InventorySnapshot> terminalSnapshot_;
  bool isScanning_ = false;
  std::optional<UpdateCheck> updateCheck_;
  bool isCheckingUpdates_ = false;
  std::vector<OperationRecord> operations_;
  std::shared_ptr<PlanReview> activeReview_;
  std::optional<std::string> selectedInstallationID_;
  QuickToolsState quick_;
  std::string quickInput_;
  std::string quickTab_ = "ip";
  std::optional<std::string> pendingJSON_;
  std::optional<DoctorReport> doctorReport_;
  std::optional<DoctorReport> doctorPrevious_;
  std::vector<ProjectReport> projects_;
  std::optional<std::string> selectedProject_;
  std::vector<DomainMonitor> monitors_;
  std::set<Uuid> checkingMonitors_;
  std::string portQuery_;
  std::shared_ptr<const SnapshotFixture> fixture_;
  std::optional<std::string> selectedCollection_;
  std::optional<std::string> banner_;
  std::string notificationStatus_ = "Not requested";

  bool started_ = false;  // the scheduled-work timer exists
  QFuture<void> runningTask_;
  QFuture<void> projectsInTurn_ = QtFuture::makeReadyFuture();  // the last inspection asked for
  // The stop of each confirmed run, by its review, until its record arrives.
  std::map<const PlanReview*, std::shared_ptr<std::stop_source>> runStops_;

  std::stop_source stop_;  // asked to stop when the model goes away
  QThreadPool workers_;
  QThreadPool writer_;  // one thread: saves land in the order they were asked for
};

}  // namespace benchloft
