#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <regex>

#include "Core/Store.h"
#include "Inventory/MachineWording.h"
#include "QuickTools/DNSCache.h"
#include "UI/Inventory/PackageInstallSheet.h"
#include "UI/Kit/BatchSession.h"
#include "UI/Kit/BatchSheet.h"
#include "UI/QuickPanel/CommandCenterPanel.h"
#include "UI/QuickTools/QuickToolsView.h"
#include "UI/Remote/SFTPSheets.h"
#include "UI/Window/AppActions.h"
#include "UI/Window/BenchloftApp.h"
#include "UI/Window/MenuBarItem.h"
#include "UI/Window/PlanReviewSheet.h"
#include "UI/Window/Screens.h"
#include "support/ChildProcess.h"
#include "support/MissingProgram.h"
#include "support/TLSServers.h"
#include "support/TestCertificates.h"
#include "support/app/GuiSupport.h"

namespace benchloft::testing {
namespace {

using namespace std::chrono_literals;

// Outside the sandbox on a Linux machine nothing the application shows or sends calls the
// machine a Mac or names macOS: not a page, a Quick Tools tab, a menu, the tray, the quick panel
// and its answers, a notification, a sheet or a prompt. The sample Mac of the sandbox keeps its
// words.

void push(std::vector<std::string>& out, const QString& text) {
  if (!text.trimmed().isEmpty()) out.push_back(text.toStdString());
}

// The rows of a list of actions and of their menus: captions, tips and status texts.
template <typename Actions>
void readActions(const Actions& actions, std::vector<std::string>& out, int depth = 0) {
  for (QAction* action : actions) {
    push(out, action->text());
    push(out, action->toolTip());
    push(out, action->statusTip());
    if (action->menu() && depth < 4) readActions(action->menu()->actions(), out, depth + 1);
  }
}

// What the shown part of a window says besides its visible texts: tooltips, accessible names
// and descriptions, placeholders, every entry of a combo box, the window's title and the
// actions (menus) its widgets hold. Windows inside it are read on their own.
void readHidden(QWidget* widget, std::vector<std::string>& out) {
  push(out, widget->toolTip());
  push(out, widget->accessibleName());
  push(out, widget->accessibleDescription());
  if (widget->isWindow()) push(out, widget->windowTitle());
  if (auto* line = qobject_cast<QLineEdit*>(widget)) push(out, line->placeholderText());
  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    for (int i = 0; i < combo->count(); ++i) push(out, combo->itemText(i));
  }
  readActions(widget->actions(), out);
  for (QObject* child : widget->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w && !w->isWindow() && !w->isHidden()) readHidden(w, out);
  }
}

std::vector<std::string> readable(QWidget* window) {
  std::vector<std::string> out = SnapshotTour::visibleContents(window).texts;
  readHidden(window, out);
  return out;
}

// Every window on screen now: the main window, sheets and dialogs, the panels.
std::vector<std::string> onScreen() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);  // widgets added and queued
  std::vector<std::string> out;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible()) continue;
    for (auto& text : readable(window)) out.push_back(std::move(text));
  }
  return out;
}

bool has(const std::vector<std::string>& texts, std::string_view part) {
  return std::ranges::any_of(
      texts, [&](const std::string& text) { return text.find(part) != std::string::npos; });
}

// The texts that call the machine a Mac or name macOS, each after the place it was read.
struct Findings {
  std::vector<std::string> found;
  void read(const std::string& place, const std::vector<std::string>& texts) {
    static const QRegularExpression mac(QStringLiteral(R"(\bMacs?\b|\bmacOS\b)"));
    for (const std::string& text : texts) {
      if (mac.match(QString::fromStdString(text)).hasMatch()) found.push_back(place + ": " + text);
    }
  }
};

// The whole application (window, menus, tray item, quick panel) over the sample Mac's folders
// run as on a Linux computer: no sandbox, the system's own name. DNS questions go to a loopback
// responder and the public address comes from the test; notifications are switched on.
struct ComputerFrame {
  LoopbackDnsServer dns;
  ModelHarness harness;
  FakePrompts prompts;
  FakeDesktop desktop;
  std::unique_ptr<AppFrame> frame;

  explicit ComputerFrame(const std::string& systemName = "Debian GNU/Linux", bool sandbox = false) {
    dns.add({"mail.test", "MX", 300, "10 mx1.mail.test"});
    dns.add({"watched.test", "A", 300, "192.0.2.10"});
    harness.http->on("http://ip.test/", HTTPResponse{"203.0.113.7", 200});
    AppSettings settings;
    settings.notificationsEnabled = true;
    DataStore(harness.store).save(settings, "settings");
    AppModel::Dependencies d = harness.dependencies(sandbox);
    d.launch->layout.systemName = systemName;
    d.dnsServer = "127.0.0.1";
    d.dnsServerPort = dns.port();
    d.publicIPProvider = PublicIPProvider{"Echo", "http://ip.test/"};
    d.chooseFolder = {};  // folders are asked through the frame's prompts
    frame = std::make_unique<AppFrame>(AppFrame::Parts{std::move(d), &prompts, &desktop, false});
    frame->openMainWindow();
    (void)QTest::qWaitForWindowExposed(&frame->window());
  }
  ~ComputerFrame() {
    frame.reset();
    MachineWording::setCurrent({});
  }
  ComputerFrame(const ComputerFrame&) = delete;
  ComputerFrame& operator=(const ComputerFrame&) = delete;

  [[nodiscard]] AppModel& model() const { return frame->model(); }
  [[nodiscard]] MainWindow& window() const { return frame->window(); }

  // The first scan and, off the sandbox, the first scheduled update check.
  bool started() {
    AppModel& m = model();
    return waitUntil(
        [&] {
          return m.snapshot() && !m.isScanning() &&
                 (m.layout().isSandbox || (m.updateCheck() && !m.isCheckingUpdates()));
        },
        kSlow);
  }
};

TEST(NoMacWording, PagesQuickToolsTabsMenusAndTheTray) {
  ComputerFrame f;
  ASSERT_TRUE(f.started());
  ASSERT_FALSE(MachineWording::current().isMac());
  AppModel& model = f.model();
  Findings findings;
  for (AppSection section : allSections()) {
    model.setSection(section);
    QApplication::processEvents();
    findings.read(sectionSlug(section), onScreen());
  }
  for (const auto& tab : QuickToolsView::kTabs) {
    model.setQuickTab(std::string(tab.id));
    model.setSection(AppSection::quickTools);
    QApplication::processEvents();
    const auto texts = onScreen();
    findings.read("quick-tools " + std::string(tab.id), texts);
    if (tab.id == "dns") {
      // The browsers of this system, each with its own cache.
      EXPECT_TRUE(has(texts, "Chromium, Chrome, Edge, Brave, Vivaldi"));
      EXPECT_TRUE(has(texts, "about:networking#dns"));
      EXPECT_FALSE(has(texts, "Safari"));
    }
  }
  // The menu bar is read with the window; its commands once more, each menu whole.
  std::vector<std::string> commands;
  readActions(f.frame->actions().all(), commands);
  findings.read("commands", commands);

  // The tray item: its tip and its menu, then the quick panel it opens.
  MenuBarItem tray(model, f.frame->actions(), [] {});
  std::vector<std::string> trayTexts;
  push(trayTexts, tray.icon()->toolTip());
  readActions(tray.menu()->actions(), trayTexts);
  EXPECT_TRUE(has(trayTexts, "Open Benchloft"));
  findings.read("tray menu", trayTexts);
  f.frame->showMenuBarPanel();
  ASSERT_TRUE(f.frame->menuBarPopup());
  ASSERT_TRUE(waitUntil([&] { return f.frame->menuBarPopup()->isVisible(); }));
  findings.read("tray panel", readable(f.frame->menuBarPopup()));
  EXPECT_EQ(findings.found, std::vector<std::string>());
}

// Questions typed into the floating panel, each answered for real: what the panel shows and
// what the answer holds.
TEST(NoMacWording, TheQuickPanelAndItsAnswers) {
  ComputerFrame f;
  ASSERT_TRUE(f.started());
  QTcpServer listener;
  ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
  const std::string port = std::to_string(listener.serverPort());

  f.frame->commandCenter().toggle(f.model());
  CommandPanel* panel = f.frame->commandCenter().panel();
  ASSERT_TRUE(panel);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
  QuickPanelView* view = panel->view();
  Findings findings;
  findings.read("panel", readable(panel));

  struct Question {
    std::string typed;
    bool onReturn;  // asks outside this machine: only on Return
  };
  const std::vector<Question> questions = {
      {"port " + port, false},     {"ports", false},       {"git", false},
      {R"({"a": [1, 2]})", false}, {"mx mail.test", true}, {"ip", true},
  };
  std::vector<std::string> everything;
  for (const Question& q : questions) {
    SCOPED_TRACE(q.typed);
    view->setQuery(QString());
    QTest::keyClicks(view->field(), QString::fromStdString(q.typed));
    if (q.onReturn) {
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(view->field(), &enter);
    }
    ASSERT_TRUE(waitUntil(
        [&] {
          return view->answer() && !view->busy() && view->answered() &&
                 view->answered() == view->intent();
        },
        kSlow));
    const QuickAnswer& answer = *view->answer();
    std::vector<std::string> texts = readable(panel);
    for (const std::string& part : {answer.title, answer.headline, answer.body.value_or(""),
                                    answer.note.value_or(""), answer.copyText.value_or("")}) {
      texts.push_back(part);
    }
    for (const auto& line : answer.lines) texts.push_back(line.label + " " + line.value);
    if (answer.followUp) texts.push_back(answer.followUp->title);
    findings.read("answer to " + q.typed, texts);
    everything.insert(everything.end(), texts.begin(), texts.end());
  }
  // The local-only listener is named as this computer's.
  EXPECT_TRUE(has(everything, "(this computer only)"));
  EXPECT_TRUE(has(everything, "10 mx1.mail.test"));
  EXPECT_TRUE(has(everything, "203.0.113.7"));
  EXPECT_EQ(findings.found, std::vector<std::string>());
}

// Every kind of notification the application posts: available updates (the scheduled check)
// and the domain monitor's alerts (a changed record, a renewed, an expiring and an expired
// certificate).
TEST(NoMacWording, EveryKindOfNotification) {
  if (::access("/usr/bin/openssl", X_OK) != 0)
    BENCHLOFT_MISSING_PROGRAM() << "openssl is not installed";
  ComputerFrame f;
  ASSERT_TRUE(f.started());
  settle();  // the scheduled work's turn of the monitors, after its update check
  AppModel& model = f.model();
  // Certificates are dated from the real clock.
  f.harness.clock->set(std::chrono::system_clock::now());
  const TimePoint now = f.harness.clock->now();
  auto leaf = [](std::chrono::seconds from, std::chrono::seconds until) {
    return TestCertificate::make({.commonName = "localhost",
                                  .dnsNames = {"localhost"},
                                  .validFrom = from,
                                  .validUntil = until});
  };
  TLSServers tls;
  const int expiring = tls.serve(leaf(-1h, 24h * 5 + 1h));
  const int expired = tls.serve(leaf(-24h * 10, -24h * 2));
  ASSERT_NE(expiring, 0);
  ASSERT_NE(expired, 0);

  // Each checked just now, so the schedule leaves them to this test.
  DomainMonitor records = DomainMonitor::make("watched.test", std::nullopt, now);
  records.lastCheckAt = now;
  records.checkCertificate = false;
  records.lastObservation = MonitorObservation{now - 24h, {{"A", {"192.0.2.99"}}}, {}, {}, {}};
  auto certificate = [&](int port, std::optional<TimePoint> before) {
    DomainMonitor monitor = DomainMonitor::make("localhost", port, now);
    monitor.recordTypes = {};
    monitor.lastCheckAt = now;
    monitor.lastObservation = MonitorObservation{now - 24h, {}, before, {}, {}};
    return monitor;
  };
  // The certificate seen last time ended 30 days ago: this one is a renewal, and expires soon.
  const DomainMonitor renewed = certificate(expiring, now - 24h * 30);
  const DomainMonitor old = certificate(expired, std::nullopt);
  model.setMonitors({records, renewed, old});
  for (const DomainMonitor& monitor : {records, renewed, old}) {
    ASSERT_TRUE(await(model.check(monitor.id, true)));
  }

  std::vector<std::string> titles, texts;
  for (const auto& posted : f.harness.notifications->posted) {
    titles.push_back(posted.title);
    texts.push_back(posted.title);
    texts.push_back(posted.body);
  }
  for (const char* kind :
       {"Update available: ", "DNS changed: watched.test", "Certificate renewed: localhost",
        "Certificate expires in 5 days", "Certificate expired: localhost"}) {
    EXPECT_TRUE(has(titles, kind)) << kind;
  }
  Findings findings;
  findings.read("notification", texts);
  EXPECT_EQ(findings.found, std::vector<std::string>());
}

// The review sheet (a plan of this system and an update, before and after it ran), the batch
// sheet, the package install sheet and the banner of a refused plan, the remote-files sheets,
// and the prompts of the pages.
TEST(NoMacWording, SheetsDialogsAndPrompts) {
  ComputerFrame f;
  ASSERT_TRUE(f.started());
  AppModel& model = f.model();
  MainWindow& window = f.window();
  Findings findings;

  // This system's DNS-cache flush, with its resolver running.
  if (ProgramPaths::forThisSystem().isLinux()) {
    auto runner = std::make_shared<FakeRunner>();
    runner->onAny([](const Command&) { return FakeRunner::ok("77\n"); });
    auto flush = DNSCacheService(runner, model.services().clock).plan();
    ASSERT_TRUE(flush) << flush.error().message;
    ASSERT_TRUE(await(model.review(
        [plan = *flush](std::stop_token) -> std::expected<OperationPlan, CheckFailure> {
          return plan;
        })));
    ASSERT_TRUE(window.reviewSheet() && window.reviewSheet()->isVisible());
    const auto texts = onScreen();
    EXPECT_TRUE(has(texts, "Clear this computer's DNS cache"));
    findings.read("flush review", texts);
    model.setActiveReview(nullptr);
  }

  // An update, reviewed and run against the sample's stand-ins.
  const auto available = model.updateCheck()->available();
  ASSERT_FALSE(available.empty());
  ASSERT_TRUE(await(model.reviewUpdate(available.front())));
  ASSERT_TRUE(model.activeReview());
  findings.read("update review", onScreen());
  model.confirm(model.activeReview());
  ASSERT_TRUE(await(model.runningTask()));
  settle();
  findings.read("update result", onScreen());
  model.setActiveReview(nullptr);

  // A batch of every update: prepared, run and summed up.
  auto session =
      std::make_shared<BatchSession>("Update all", available, std::vector<std::string>{});
  BatchSheet* batch = openBatch(model, session, &window);
  ASSERT_TRUE(waitUntil([&] { return session->phase() == BatchSession::Phase::review; }, kSlow));
  findings.read("batch review", onScreen());
  batch->findChild<QPushButton*>("batchConfirm")->click();
  ASSERT_TRUE(waitUntil([&] { return session->phase() == BatchSession::Phase::finished; }, kSlow));
  settle();
  findings.read("batch summary", onScreen());
  batch->findChild<QPushButton*>("batchDone")->click();
  settle();

  // The package install sheet, a plan it makes, and a refusal in the banner.
  model.setSection(AppSection::installed);
  auto* install = window.findChild<QPushButton*>("installPackage");
  ASSERT_TRUE(install);
  ASSERT_TRUE(waitUntil([&] { return install->isEnabled(); }, kSlow));
  auto openSheet = [&]() -> PackageInstallSheet* {
    install->click();
    for (auto* sheet : window.findChildren<PackageInstallSheet*>("installPackageSheet"))
      if (sheet->isVisible()) return sheet;
    return nullptr;
  };
  PackageInstallSheet* sheet = openSheet();
  ASSERT_TRUE(sheet);
  findings.read("install sheet", onScreen());
  sheet->picker()->setCurrentIndex(sheet->picker()->findText(QStringLiteral("uv tool")));
  sheet->nameField()->setText(QStringLiteral("httpie"));
  sheet->reviewButton()->click();
  ASSERT_TRUE(waitUntil([&] { return model.activeReview() != nullptr; }, kSlow));
  findings.read("install review", onScreen());
  model.setActiveReview(nullptr);
  ManagedPackage orphan;
  orphan.kind = ManagedPackage::Kind::composerGlobal;
  orphan.name = "laravel/installer";
  orphan.prefix = model.layout().home + "/.composer";
  (void)model.review([adapter = model.services().languages,
                      tools = LanguagePackageAdapter::Tools(&*model.snapshot()),
                      orphan](std::stop_token) { return adapter.planRemove(orphan, tools); });
  ASSERT_TRUE(waitUntil([&] { return model.banner().has_value(); }, kSlow));
  const auto refused = onScreen();
  EXPECT_TRUE(has(refused, "was not found on this computer.")) << *model.banner();
  findings.read("refusal", refused);
  model.setBanner(std::nullopt);

  // The remote-files sheets: a new server, a first connection, a password.
  model.setSection(AppSection::sftp);
  SFTPServer server;
  server.name = "Client staging";
  server.host = "shop.example.test";
  server.user = "deploy";
  auto* form = new ServerForm(
      SFTPServer{}, false, model.layout().home, f.prompts,
      [](const SFTPServer&, const std::optional<std::string>&) {}, &window);
  form->open();
  findings.read("server form", onScreen());
  form->reject();
  HostKeyOffer offer;
  offer.host = server.host;
  offer.fingerprints = {"ED25519 SHA256:AAAAC3NzaC1lZDI1NTE5AAAAIExample"};
  auto* hostKey = new HostKeySheet(offer, QStringLiteral("/tmp/known_hosts"), &window);
  hostKey->open();
  const auto hostKeyTexts = onScreen();
  EXPECT_TRUE(has(hostKeyTexts, "This computer has no saved key for"));
  findings.read("host key sheet", hostKeyTexts);
  hostKey->reject();
  auto* secret = new SecretSheet(server, &window);
  secret->open();
  findings.read("secret sheet", onScreen());
  secret->reject();
  settle();

  // Prompts: a project folder, the settings' confirmations, a profile saved and imported, images.
  f.frame->actions().action(QStringLiteral("actionInspectProject"))->trigger();
  model.setSection(AppSection::settings);
  for (const char* name : {"clearHistory", "probeLoginShell"}) {
    auto* button = window.findChild<QPushButton*>(name);
    ASSERT_TRUE(button && button->isEnabled()) << name;
    button->click();
  }
  model.setSection(AppSection::migration);
  const std::string profile = (f.harness.sandbox.temp.path() / "profile.json").string();
  f.prompts.answers.push_back(std::optional<std::string>(profile));
  window.findChild<QPushButton*>("exportProfile")->click();
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(profile); }, kSlow));
  f.prompts.answers.push_back(std::vector<std::string>{profile});
  window.findChild<QPushButton*>("importProfile")->click();
  ASSERT_TRUE(waitUntil([&] { return has(onScreen(), "Already on this computer"); }, kSlow));
  findings.read("imported profile", onScreen());
  model.setQuickTab("images");
  model.setSection(AppSection::quickTools);
  QApplication::processEvents();
  auto* images = window.findChild<QPushButton*>("chooseImages");
  ASSERT_TRUE(images);
  images->click();

  std::vector<std::string> asked;
  for (const auto& question : f.prompts.asked) {
    for (const QString& text :
         {question.title, question.message, question.confirmText, question.fieldLabel}) {
      push(asked, text);
    }
  }
  EXPECT_GE(f.prompts.asked.size(), 6u);
  findings.read("prompt", asked);
  EXPECT_EQ(findings.found, std::vector<std::string>());
}

// The sample Mac of the sandbox keeps its words: the same reading finds them.
TEST(NoMacWording, TheSampleMacOfTheSandboxStaysAMac) {
  ComputerFrame f("macOS", true);
  ASSERT_TRUE(f.started());
  EXPECT_TRUE(MachineWording::current().isMac());
  f.model().setQuickTab("dns");
  f.model().setSection(AppSection::quickTools);
  QApplication::processEvents();
  const auto texts = onScreen();
  EXPECT_TRUE(has(texts, "Uses the Mac's cache: clearing it above is enough."));
  EXPECT_TRUE(has(texts, "Chrome, Edge, Brave, Arc"));
  EXPECT_TRUE(has(texts, "Not available in the sandbox: it would act on the real Mac."));
  Findings findings;
  findings.read("dns", texts);
  EXPECT_FALSE(findings.found.empty());
}

}  // namespace
}  // namespace benchloft::testing
