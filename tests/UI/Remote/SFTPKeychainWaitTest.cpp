#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "App/AppModel.h"
#include "Desktop/KeychainSecretStore.h"
#include "UI/Kit/Controls.h"
#include "UI/Remote/SFTPView.h"
#include "support/ChildProcess.h"
#include "support/MissingProgram.h"
#include "support/app/GatedSecrets.h"
#include "support/app/GuiSupport.h"
#include "support/app/WindowThreadWatch.h"

// The remote-files screen while the keychain is slow to give a saved password: what the user
// sees meanwhile, and that the window goes on taking input.

namespace benchloft::testing {
namespace {

using namespace std::chrono_literals;

// A saved server that signs in with a password, on a port where nothing listens (a connection
// that gets that far ends at once).
SFTPServer passwordServer() {
  SFTPServer server;
  server.name = "Shop";
  server.host = "127.0.0.1";
  server.port = 9;
  server.user = "deploy";
  server.auth = SFTPServer::Auth::password;
  return server;
}

QWidget* rowOf(SFTPView* view) {
  return view ? view->findChild<QWidget*>(QStringLiteral("serverRow")) : nullptr;
}

template <typename T = QWidget>
T* part(QWidget* row, const char* name) {
  return row ? row->findChild<T*>(QString::fromUtf8(name)) : nullptr;
}

TEST(SFTPKeychainWait, TheRowAndTheFormSayTheSavedPasswordIsBeingReadAndTheUserMayGoOn) {
  auto gated = std::make_shared<GatedSecrets>();
  WindowHarness w(false, true, [&](AppModel::Dependencies& d) { d.secrets = gated; });
  SFTPModel& sftp = w.model->sftp();
  const SFTPServer server = passwordServer();
  const std::string id = server.id.toString();
  sftp.setServers({server});
  w.model->setSection(AppSection::sftp);
  auto* view = qobject_cast<SFTPView*>(w.screen());
  ASSERT_TRUE(view);
  QWidget* row = rowOf(view);
  ASSERT_TRUE(row);
  auto* connectButton = part<QPushButton>(row, "connectButton");
  auto* cancel = part<QPushButton>(row, "cancelReadButton");
  auto* reading = part<QLabel>(row, "readingSecretLabel");
  auto* busy = part<BusyIndicator>(row, "connectingIndicator");
  ASSERT_TRUE(connectButton && cancel && reading && busy);
  EXPECT_FALSE(reading->isVisible());
  EXPECT_FALSE(cancel->isVisible());

  // Connect: the row says what it waits for, with the busy mark and a way out.
  gated->hold();
  connectButton->click();
  EXPECT_EQ(sftp.readingSecret(), server.id);
  EXPECT_TRUE(reading->isVisible());
  EXPECT_EQ(reading->text(), "Reading the saved password…");
  EXPECT_TRUE(busy->isVisible());
  EXPECT_TRUE(cancel->isVisible());
  EXPECT_FALSE(connectButton->isVisible());
  ASSERT_TRUE(waitUntil([&] { return gated->waiting() == 1; }));

  // Cancel: the row is as before, and the keychain's late answer changes nothing.
  cancel->click();
  EXPECT_FALSE(sftp.readingSecret());
  EXPECT_FALSE(reading->isVisible());
  EXPECT_FALSE(busy->isVisible());
  EXPECT_TRUE(connectButton->isVisible());
  ASSERT_TRUE(gated->save("saved", id));
  gated->release();
  settle(100);
  EXPECT_FALSE(view->secretSheet());
  EXPECT_FALSE(sftp.isLoading());
  EXPECT_FALSE(w.model->services().secretBox->secret(id));

  // The server form opens at once, says the same until the keychain answers, then what it
  // found.
  gated->hold();
  part<QPushButton>(row, "editButton")->click();
  ServerForm* form = view->serverForm();
  ASSERT_TRUE(form);
  auto* formReading = form->findChild<QWidget*>(QStringLiteral("secretReading"));
  auto* field = form->findChild<QLineEdit*>(QStringLiteral("serverSecret"));
  ASSERT_TRUE(formReading && field);
  EXPECT_TRUE(formReading->isVisible());
  EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("secretReadingText"))->text(),
            "Reading the saved password…");
  EXPECT_TRUE(field->placeholderText().isEmpty());
  field->insert(QStringLiteral("typed meanwhile"));  // the form takes input while it waits
  gated->release();
  ASSERT_TRUE(waitUntil([&] { return formReading->isHidden(); }));
  EXPECT_EQ(field->placeholderText(), "Saved in Keychain. Type to replace it");
  EXPECT_EQ(field->text(), "typed meanwhile");
  form->reject();

  // A form closed before the answer drops it.
  gated->hold();
  ASSERT_TRUE(waitUntil([&] { return view->serverForm() == nullptr; }));
  part<QPushButton>(row, "editButton")->click();
  QPointer<ServerForm> closed = view->serverForm();
  ASSERT_TRUE(closed);
  ASSERT_TRUE(waitUntil([&] { return gated->waiting() == 1; }));
  closed->reject();
  ASSERT_TRUE(waitUntil([&] { return closed.isNull(); }));
  gated->release();
  settle(100);

  // A record not saved yet has nothing to read: its form asks nothing of the keychain.
  const int reads = gated->reads();
  w.find<QPushButton>("addServerButton")->click();
  ASSERT_TRUE(view->serverForm());
  EXPECT_TRUE(view->serverForm()->findChild<QWidget*>(QStringLiteral("secretReading"))->isHidden());
  EXPECT_EQ(gated->reads(), reads);
  view->serverForm()->reject();
}

// --- a Secret Service that takes five seconds ---

constexpr const char* kOwnBusVariable = "BENCHLOFT_SLOW_SECRET_SERVICE_BUS";

// The child's part of the test below, on a bus of its own where the fake Secret Service answers
// every search after 5 s.
TEST(SFTPKeychainWait, DISABLED_OnABusWhoseSecretServiceTakesFiveSeconds) {
  if (std::getenv(kOwnBusVariable) == nullptr) {
    GTEST_SKIP() << "runs only in the child process the test below starts";
  }
  const SFTPServer server = passwordServer();
  const std::string service = "app.benchloft.test.slow";
  ChildProcess fake({BENCHLOFT_FAKE_SECRET_SERVICE, "--service", service, "--account",
                     server.id.toString(), "--secret", "from the keyring", "--delay-ms", "5000"});
  ASSERT_TRUE(fake.started() && fake.waitForOutput("ready\n")) << fake.output();

  WindowHarness w(false, true, [&](AppModel::Dependencies& d) {
    d.secrets = std::make_shared<KeychainSecrets>(service);
  });
  ASSERT_TRUE(w.scanned());  // the first scan's publication is not what is measured
  SFTPModel& sftp = w.model->sftp();
  sftp.setServers({server});
  w.model->setSection(AppSection::sftp);
  auto* view = qobject_cast<SFTPView*>(w.screen());
  QWidget* row = rowOf(view);
  ASSERT_TRUE(row);
  settle(300);

  QElapsedTimer waited;
  waited.start();
  QTest::mouseClick(part<QPushButton>(row, "connectButton"), Qt::LeftButton);
  const qint64 clicked = waited.elapsed();
  // The click only started the read: it returns while the keychain has not answered.
  ASSERT_EQ(sftp.readingSecret(), server.id);
  EXPECT_TRUE(part<QLabel>(row, "readingSecretLabel")->isVisible());

  // The window thread from now until the keychain answers (what the answer starts is not
  // part of the wait).
  WindowThreadWatch watch;
  std::chrono::milliseconds longestGap{0}, longestGapBusy{0};
  int ticks = 0, nestedTicks = 0;
  QObject context;
  QObject::connect(&sftp, &SFTPModel::readingSecretChanged, &context, [&] {
    if (sftp.readingSecret() || ticks > 0) return;
    longestGap = watch.longestGap();
    longestGapBusy = watch.longestGapBusy();
    ticks = watch.ticks();
    nestedTicks = watch.nestedTicks();
  });
  settle(500);

  // A click while the keychain has not answered is handled at once.
  QTest::mouseClick(part<QToolButton>(row, "removeButton"), Qt::LeftButton);
  ASSERT_EQ(w.prompts.asked.size(), 1u);
  EXPECT_EQ(w.prompts.asked.front().confirmText, "Remove server and its saved password");
  EXPECT_EQ(sftp.readingSecret(), server.id);  // the click came during the wait
  w.prompts.answerPending(false);

  ASSERT_TRUE(waitUntil([&] { return !sftp.readingSecret(); }, 30s)) << fake.output();
  const qint64 answered = waited.elapsed();
  EXPECT_GE(answered, 4500);  // the keychain really held the answer back
  EXPECT_EQ(w.model->services().secretBox->secret(server.id.toString()), "from the keyring");
  std::printf(
      "the click that started the read took %lld ms; while the keychain took %lld ms the "
      "window thread's longest gap was %lld ms (%lld ms of it busy) over %d ticks\n",
      static_cast<long long>(clicked), static_cast<long long>(answered),
      static_cast<long long>(longestGap.count()), static_cast<long long>(longestGapBusy.count()),
      ticks);
  // A window thread that waited on the keychain would show the 5 s whole, in one gap or in ticks
  // of a nested loop that keeps input out. How short each event is belongs to the benchmarks:
  // here two sanitized processors shared with other tests stretch any gap, so the gap is held
  // only well below the keychain's time and its figures are printed above.
  EXPECT_LT(longestGap, 2500ms);
  EXPECT_EQ(nestedTicks, 0);
  EXPECT_GT(ticks, 200);
  EXPECT_FALSE(view->secretSheet());
  // What the keychain gave goes on to the connection (refused on that port).
  ASSERT_TRUE(waitUntil([&] { return !sftp.isLoading(); }, kSlow));
  EXPECT_TRUE(sftp.failure());
}

// libsecret keeps one connection to the Secret Service for the life of a process, so this
// process (whose keychain is the other tests' real keyring) cannot be pointed at the slow one:
// the part above runs in a child on a private bus of its own.
TEST(SFTPKeychainWait, TheWindowKeepsTakingInputWhileTheKeychainTakesFiveSeconds) {
  BENCHLOFT_REQUIRE_PRIVATE_BUS();
  TempDir dir;
  const auto conf = dir.write("bus.conf", R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=)" + dir.path().string() +
                                              R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
  // This very program, even when a newer build has replaced its file meanwhile.
  const std::string self = "/proc/" + std::to_string(::getpid()) + "/exe";
  ChildProcess child(
      {"/usr/bin/dbus-run-session", "--config-file=" + conf.string(), "--", "/usr/bin/env",
       std::string(kOwnBusVariable) + "=1", self, "--gtest_also_run_disabled_tests",
       "--gtest_filter=SFTPKeychainWait.DISABLED_OnABusWhoseSecretServiceTakesFiveSeconds"});
  ASSERT_TRUE(child.started());
  const auto status = child.waitExit(std::chrono::seconds(240));
  ASSERT_TRUE(status) << child.output();
  EXPECT_EQ(*status, 0) << child.output();
  EXPECT_NE(child.output().find("[  PASSED  ] 1 test"), std::string::npos) << child.output();
}

}  // namespace
}  // namespace benchloft::testing
