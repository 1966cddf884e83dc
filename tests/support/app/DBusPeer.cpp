/*
 * Runs the fake desktop services as a child process on a private bus and lets a test drive and
 * inspect it. The constructor turns Options into command-line flags and waits for the child to
 * print "ready". The child logs each Notify call as one JSON line in a file in the temp folder,
 * and notifications() reads that file back. Test-driven signals go out as blocking D-Bus calls.
 * stop(), which the destructor also runs, sends SIGTERM and then polls until the bus no longer
 * lists the names the peer was asked to own.
 */
#include "DBusPeer.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace benchloft::testing {
namespace {

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kControl = QStringLiteral("app.benchloft.FakePeer");

// An error reply counts as "not owned", so a failing query never holds up the wait in stop().
bool owned(const QDBusConnection& bus, const QString& name) {
  const auto reply = bus.interface()->isServiceRegistered(name);
  return reply.isValid() && reply.value();
}

}  // namespace

std::optional<std::string> privateBusUnavailable() {
  // Only whether the variable is set matters, not its value.
  if (std::getenv("BENCHLOFT_PRIVATE_BUS") != nullptr) return std::nullopt;
  const char* reason = std::getenv("BENCHLOFT_NO_PRIVATE_BUS");
  return std::string("no private D-Bus: ") +
         (reason ? reason : "run through tests/support/app/with-secret-service.sh");
}

void pumpEvents() {
  // Runs pending events for at most 20 ms, then sleeps 2 ms so polling loops such as waitUntil do
  // not spin the CPU.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

DBusPeer::DBusPeer(Options options) : options_(std::move(options)) {
  // With no private bus, process_ stays null, so running() is false and stop() returns at once.
  if (const auto reason = privateBusUnavailable()) {
    error_ = *reason;
    return;
  }
  std::vector<std::string> argv{BENCHLOFT_FAKE_DBUS_PEER, "--log",
                                (dir_.path() / "notify.log").string()};
  std::string capabilities;
  // Joins with commas, e.g. {"body", "body-markup"} gives "body,body-markup". An empty list passes
  // an empty argument.
  for (const auto& capability : options_.capabilities) {
    if (!capabilities.empty()) capabilities += ',';
    capabilities += capability;
  }
  argv.insert(argv.end(), {"--capabilities", capabilities});
  if (!options_.notifications) argv.emplace_back("--no-notifications");
  if (!options_.login1) argv.emplace_back("--no-login1");
  process_ = std::make_unique<ChildProcess>(argv);
  // On failure the child's output goes into error_ and the process is dropped, so running()
  // reports false.
  if (!process_->started() || !process_->waitForOutput("ready\n")) {
    error_ = "fake_dbus_peer did not start: " + process_->output();
    process_.reset();
  }
}

DBusPeer::~DBusPeer() { stop(); }

void DBusPeer::stop() {
  if (!process_) return;
  process_->signal(SIGTERM);
  process_->waitExit();
  process_.reset();
  if (!error_.empty()) return;
  // The daemon drops a closed connection's names on its own time; wait for it, so the next
  // call to a name reliably finds nobody there.
  const bool released = waitUntil([&] {
    // Only checks the names this peer was asked to own. Each name is looked up on its own bus.
    return !(options_.notifications && owned(QDBusConnection::sessionBus(), kNotifications)) &&
           !(options_.login1 && owned(QDBusConnection::systemBus(), kLogin1));
  });
  // ADD_FAILURE is non-fatal, so the destructor still finishes.
  if (!released) ADD_FAILURE() << "the bus still lists the stopped fake peer's names";
}

std::vector<Json> DBusPeer::notifications() const {
  std::vector<Json> calls;
  std::ifstream in(dir_.path() / "notify.log");
  // Lines that parseJson rejects are skipped, not reported.
  for (std::string line; std::getline(in, line);) {
    if (auto json = parseJson(line)) calls.push_back(std::move(*json));
  }
  return calls;
}

bool DBusPeer::waitForNotifications(std::size_t count, std::chrono::milliseconds timeout) const {
  // Rereads and parses the whole log on every poll.
  return waitUntil([&] { return notifications().size() >= count; }, timeout);
}

bool DBusPeer::emitPrepareForSleep(bool starting) {
  return callControl("EmitPrepareForSleep", starting);
}

bool DBusPeer::emitForeignPrepareForSleep(bool starting) {
  return callControl("EmitForeignPrepareForSleep", starting);
}

bool DBusPeer::invokeAction(unsigned id, const std::string& action) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"),
      QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("InvokeAction"));
  call << static_cast<uint>(id) << QString::fromStdString(action);
  // Blocks for up to 10 seconds. An error reply or a timeout is reported as a test failure and
  // returns false.
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10'000);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    ADD_FAILURE() << "InvokeAction failed: " << reply.errorMessage().toStdString();
    return false;
  }
  return true;
}

bool DBusPeer::callControl(const char* method, bool starting) {
  // The control calls go to the peer's own name on the system bus, so they need the peer running
  // with login1 enabled.
  if (!running() || !options_.login1) {
    ADD_FAILURE() << "the fake peer does not run logind";
    return false;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      kControl, QStringLiteral("/app/benchloft/FakePeer"), kControl, QString::fromLatin1(method));
  call << starting;
  const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 10'000);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    ADD_FAILURE() << method << " failed: " << reply.errorMessage().toStdString();
    return false;
  }
  return true;
}

}  // namespace benchloft::testing
