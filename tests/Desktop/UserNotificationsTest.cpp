/*
 * Tests FreedesktopNotifications against a notification service that DBusPeer runs on a private
 * bus. The post tests check the fields each notification carries, how the desktop id becomes the
 * desktop-entry hint, and when the body is markup-escaped. Answer records one asynchronous
 * callback result and whether it ran on the GUI thread, and wait() polls until the result is in.
 * The authorization tests require that requestAuthorization and authorizationStatus never answer
 * inside the call. They also require that losing the service or the bus reads as a failed request
 * and a notDetermined status, and that a destroyed object gets no answers at all.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QThread>
#include <memory>
#include <optional>
#include <string>

#include "support/app/DBusPeer.h"
#include "Desktop/UserNotifications.h"

namespace benchloft {
namespace {

using testing::DBusPeer;
using testing::waitUntil;

// Has no ".desktop" suffix, so posts expect it unchanged in the desktop-entry hint.
const std::string kDesktopId = "app.benchloft.Benchloft";

// What one asynchronous answer delivered, and where.
template <typename T>
struct Answer {
  // Stays empty until the callback runs; has_value() is the signal that wait() polls.
  std::optional<T> value;
  // Recorded at delivery, so it shows where the notifier hands its answer back, not where the
  // request was made.
  bool onGuiThread = false;

  // The lambda captures this, so the Answer must outlive any call that may still answer; every
  // test keeps it on the stack past wait().
  auto callback() {
    return [this](T got) {
      // True only if the callback runs on the thread that owns the QCoreApplication, which is the
      // GUI thread.
      onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
      value = std::move(got);
    };
  }
  bool wait() {
    // Returns false if waitUntil gives up before a value arrives; callers wrap it in ASSERT_TRUE
    // so a missing answer ends the test.
    return waitUntil([this] { return value.has_value(); });
  }
};

// A connection to a bus that does not exist: what the app has without a session bus.
QDBusConnection deadBus(const char* name) {
  // The path names no socket, so the connection never opens. Qt reuses a named connection, so each
  // caller passes its own name to avoid sharing one.
  return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/benchloft-bus"),
                                       QString::fromLatin1(name));
}

// Posts three notifications in a row and expects them in the same order, with the first carrying
// every field the service receives.
TEST(FreedesktopNotificationsTest, PostReachesTheServiceWithTheApplicationsFieldsInOrder) {
  BENCHLOFT_REQUIRE_PRIVATE_BUS();
  DBusPeer peer;
  ASSERT_TRUE(peer.running()) << peer.error();
  FreedesktopNotifications notifications(kDesktopId);
  EXPECT_EQ(notifications.bundleIdentifier(), kDesktopId);

  notifications.post("Update available: jq",
                     "1.6 \xE2\x86\x92 1.7.1 via Homebrew. Open Benchloft to review it.",
                     "update|homebrew:jq|1.7.1");
  notifications.post("Second", "two", "update|b|2");
  // The key need not follow the "kind|id|version" shape of the others; any string is accepted.
  notifications.post("Third", "three", "8E1C4A0B-5E7B-4F53-9C43-2F1E7F3C8A11");
  // Waits until the peer has logged three Notify calls; the size check below then rules out
  // extras.
  ASSERT_TRUE(peer.waitForNotifications(3));

  const auto calls = peer.notifications();
  ASSERT_EQ(calls.size(), 3u);
  const Json& first = calls[0];
  EXPECT_EQ(first["app_name"], "Benchloft");
  // Zero asks the server for a new notification rather than replacing an earlier one.
  EXPECT_EQ(first["replaces_id"], 0);
  EXPECT_EQ(first["app_icon"], "");
  EXPECT_EQ(first["summary"], "Update available: jq");
  EXPECT_EQ(first["body"], "1.6 \xE2\x86\x92 1.7.1 via Homebrew. Open Benchloft to review it.");
  // A click on the notification invokes its "default" action.
  EXPECT_EQ(first["actions"], Json::array({"default", "Open"}));
  // Only one hint is sent; its value is read back under its own name on the next line.
  EXPECT_EQ(first["hint_names"], Json::array({"desktop-entry"}));
  EXPECT_EQ(first["desktop-entry"], kDesktopId);
  // Minus one leaves the expiry to the server, as the Desktop Notifications spec defines it.
  EXPECT_EQ(first["expire_timeout"], -1);
  EXPECT_EQ(calls[1]["summary"], "Second");
  EXPECT_EQ(calls[2]["summary"], "Third");
}

TEST(FreedesktopNotificationsTest, DesktopEntryHintLeavesOutTheFileSuffix) {
  BENCHLOFT_REQUIRE_PRIVATE_BUS();
  DBusPeer peer;
  ASSERT_TRUE(peer.running()) << peer.error();
  // bundleIdentifier keeps the suffix as given; only the hint strips it.
  FreedesktopNotifications notifications("benchloft.desktop");
  EXPECT_EQ(notifications.bundleIdentifier(), "benchloft.desktop");
  notifications.post("t", "b", "k");
  ASSERT_TRUE(peer.waitForNotifications(1));
  EXPECT_EQ(peer.notifications().at(0)["desktop-entry"], "benchloft");
}

// Bodies carry names from package registries: a server that reads markup must get them escaped,
// and a plain-text server must get them as they are. The title is plain text everywhere.
TEST(FreedesktopNotificationsTest, BodyIsEscapedExactlyWhenTheServerReadsMarkup) {
  BENCHLOFT_REQUIRE_PRIVATE_BUS();
  const std::string title = "Update available: <b>a&b</b>";
  const std::string body = "1 \xE2\x86\x92 2 via <i>npm</i> & \"more\" <a href='x'>y</a>";
  struct Case {
    std::vector<std::string> capabilities;
    std::string body;
  };
  // Escaping follows only the "body-markup" capability: "body" alone and an empty list both get
  // the body verbatim, and the four-capability case gets &, < and > escaped.
  const Case cases[] = {
      {{"body"}, body},
      {{}, body},
      {{"actions", "body", "body-markup", "body-hyperlinks"},
       "1 \xE2\x86\x92 2 via &lt;i&gt;npm&lt;/i&gt; &amp; \"more\" &lt;a href='x'&gt;y&lt;/a&gt;"},
  };
  for (const Case& c : cases) {
    // Each case has a different capability count (1, 0, 4), so the trace identifies which case
    // failed.
    SCOPED_TRACE(c.capabilities.size());
    // A fresh peer per case, advertising that case's capabilities to the notifier.
    DBusPeer peer({.capabilities = c.capabilities});
    ASSERT_TRUE(peer.running()) << peer.error();
    FreedesktopNotifications notifications(kDesktopId);
    notifications.post(title, body, "k");
    ASSERT_TRUE(peer.waitForNotifications(1));
    EXPECT_EQ(peer.notifications().at(0)["body"], c.body);
    // The title keeps its markup characters in every case.
    EXPECT_EQ(peer.notifications().at(0)["summary"], title);
  }
}

TEST(FreedesktopNotificationsTest, EscapingCoversTheThreeMarkupCharactersOnly) {
  // An ampersand is escaped even when it already starts an entity, so "&amp;" becomes "&amp;amp;".
  // Quotes, apostrophes and the non-ASCII bytes pass through unchanged.
  EXPECT_EQ(FreedesktopNotifications::escapeBodyMarkup("a<b>&amp;c\"'\xC3\xA4"),
            QString::fromUtf8("a&lt;b&gt;&amp;amp;c\"'\xC3\xA4"));
  EXPECT_EQ(FreedesktopNotifications::escapeBodyMarkup(""), "");
}

// Outside the installed application nothing may be posted, whatever the caller does.
TEST(FreedesktopNotificationsTest, WithoutADesktopIdNothingIsPosted) {
  BENCHLOFT_REQUIRE_PRIVATE_BUS();
  DBusPeer peer;
  ASSERT_TRUE(peer.running()) << peer.error();
  // An empty desktop id is the signal for running outside the installed application.
  FreedesktopNotifications outside("");
  EXPECT_EQ(outside.bundleIdentifier(), "");
  outside.post("hidden", "hidden", "k1");
  FreedesktopNotifications installed(kDesktopId);
  installed.post("shown", "shown", "k2");
  // The later post from the installed object arrives; the count of one then shows the earlier post
  // was dropped rather than still on its way.
  ASSERT_TRUE(peer.waitForNotifications(1));
  const auto calls = peer.notifications();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["summary"], "shown");
}

TEST(FreedesktopNotificationsTest, AServiceThatAnswersGrantsPermissionAndReadsAsAuthorized) {
  BENCHLOFT_REQUIRE_PRIVATE_BUS();
  DBusPeer peer;
  ASSERT_TRUE(peer.running()) << peer.error();
  FreedesktopNotifications notifications(kDesktopId);

  // The value says whether permission was granted; the error carries a message when the request
  // could not be made.
  Answer<std::expected<bool, std::string>> request;
  notifications.requestAuthorization(request.callback());
  // Checked straight after the call: an answer here would mean the callback ran synchronously.
  EXPECT_FALSE(request.value.has_value()) << "answered inside the call";
  ASSERT_TRUE(request.wait());
  ASSERT_TRUE(request.value->has_value()) << request.value->error();
  // The first * opens the optional, the second the expected.
  EXPECT_TRUE(**request.value);
  EXPECT_TRUE(request.onGuiThread);

  Answer<NotificationAuthorization> status;
  notifications.authorizationStatus(status.callback());
  EXPECT_FALSE(status.value.has_value()) << "answered inside the call";
  ASSERT_TRUE(status.wait());
  EXPECT_EQ(*status.value, NotificationAuthorization::authorized);
  EXPECT_TRUE(status.onGuiThread);
}

TEST(FreedesktopNotificationsTest, WithoutTheServicePermissionFailsAndReadsAsNotRequested) {
  BENCHLOFT_REQUIRE_PRIVATE_BUS();
  DBusPeer peer;
  ASSERT_TRUE(peer.running()) << peer.error();
  FreedesktopNotifications notifications(kDesktopId);
  // Reads the status while the service is still there, so the later notDetermined is caused by its
  // loss.
  Answer<NotificationAuthorization> before;
  notifications.authorizationStatus(before.callback());
  ASSERT_TRUE(before.wait());
  EXPECT_EQ(*before.value, NotificationAuthorization::authorized);

  peer.stop();  // the service goes away while the application runs
  Answer<std::expected<bool, std::string>> request;
  notifications.requestAuthorization(request.callback());
  EXPECT_FALSE(request.value.has_value()) << "answered inside the call";
  ASSERT_TRUE(request.wait());
  ASSERT_FALSE(request.value->has_value());
  // The error message names the missing service so the user can tell what is absent.
  EXPECT_NE(request.value->error().find("org.freedesktop.Notifications"), std::string::npos)
      << request.value->error();
  EXPECT_TRUE(request.onGuiThread);

  Answer<NotificationAuthorization> status;
  notifications.authorizationStatus(status.callback());
  ASSERT_TRUE(status.wait());
  // After the service is lost, the status falls back to notDetermined rather than keeping the
  // earlier authorized.
  EXPECT_EQ(*status.value, NotificationAuthorization::notDetermined);
  // A post with no service must return quietly; the test ends without any further check.
  notifications.post("lost", "lost", "k");  // not reported, and nothing breaks
}

TEST(FreedesktopNotificationsTest, WithoutASessionBusEveryAnswerStillComesLater) {
  // The second argument replaces the session bus connection the notifier would otherwise use.
  FreedesktopNotifications notifications(kDesktopId, deadBus("benchloft-no-session-bus"));
  Answer<std::expected<bool, std::string>> request;
  notifications.requestAuthorization(request.callback());
  EXPECT_FALSE(request.value.has_value()) << "answered inside the call";
  ASSERT_TRUE(request.wait());
  ASSERT_FALSE(request.value->has_value());
  // With no bus at all, the message differs from the missing-service case above.
  EXPECT_NE(request.value->error().find("No D-Bus session bus"), std::string::npos)
      << request.value->error();
  EXPECT_TRUE(request.onGuiThread);

  Answer<NotificationAuthorization> status;
  notifications.authorizationStatus(status.callback());
  EXPECT_FALSE(status.value.has_value()) << "answered inside the call";
  ASSERT_TRUE(status.wait());
  EXPECT_EQ(*status.value, NotificationAuthorization::notDetermined);
  notifications.post("nowhere", "nowhere", "k");
}

// The owner may go away while a call is out (the application quits): no answer reaches it.
TEST(FreedesktopNotificationsTest, NoAnswerArrivesAfterTheObjectIsGone) {
  BENCHLOFT_REQUIRE_PRIVATE_BUS();
  DBusPeer peer;
  ASSERT_TRUE(peer.running()) << peer.error();
  int late = 0;
  // Owned through a unique_ptr so it can be destroyed while its calls are still outstanding.
  auto gone = std::make_unique<FreedesktopNotifications>(kDesktopId);
  gone->requestAuthorization([&late](auto) { ++late; });
  gone->authorizationStatus([&late](auto) { ++late; });
  gone->post("never", "never", "k");
  // Destroys the notifier before any of the three calls above could have been answered.
  gone.reset();
  // Answers on one connection come in order: once this one is in, the others would have been.
  FreedesktopNotifications other(kDesktopId);
  Answer<NotificationAuthorization> status;
  other.authorizationStatus(status.callback());
  ASSERT_TRUE(status.wait());
  // Neither callback ran after the object was destroyed.
  EXPECT_EQ(late, 0);
  // The post made just before destruction never reached the peer either.
  EXPECT_TRUE(peer.notifications().empty());
}

}  // namespace
}  // namespace benchloft
