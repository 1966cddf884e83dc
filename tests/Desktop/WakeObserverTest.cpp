/*
 * Tests LogindWakeObserver against a logind that DBusPeer plays on a private system bus. Every
 * handler given to observe must run on the GUI thread for each PrepareForSleep(false) that logind
 * sends, never for PrepareForSleep(true), and never for the same signal from another sender. The
 * tests also check that the observer follows logind when it starts late or restarts, and that it
 * calls nothing once destroyed, even when a handler destroys it mid-dispatch. AnySender listens to
 * the same signal with no sender filter, proving a signal the observer ignored did arrive, and
 * Counter tallies calls and their thread.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>
#include <QThread>
#include <memory>

#include "support/app/DBusPeer.h"
#include "Desktop/WakeObserver.h"

namespace benchloft {
namespace {

using testing::DBusPeer;
using testing::waitUntil;

// Every PrepareForSleep on the bus, whoever sent it: shows that a signal the observer ignores
// did reach this process.
class AnySender : public QObject {
  Q_OBJECT

 public:
  AnySender() {
    // An empty service string matches the signal from any sender, unlike the observer.
    QDBusConnection::systemBus().connect(QString(), QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForSleep"), this, SLOT(seen(bool)));
  }
  int wakes = 0;
  int sleeps = 0;

 public Q_SLOTS:
  // true means the system is going to sleep and false that it woke; the conditional picks which
  // counter to increment.
  void seen(bool starting) { ++(starting ? sleeps : wakes); }
};

struct Counter {
  int calls = 0;
  // Starts true and is ANDed on every call, so a single off-thread call leaves it false; a handler
  // that was never called keeps it true.
  bool onGuiThread = true;
  std::function<void()> handler() {
    return [this] {
      ++calls;
      onGuiThread =
          onGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    };
  }
};

TEST(LogindWakeObserverTest, EveryHandlerRunsOnEachWakeAndNeverOnGoingToSleep) {
  BENCHLOFT_REQUIRE_PRIVATE_BUS();
  DBusPeer peer;
  ASSERT_TRUE(peer.running()) << peer.error();
  LogindWakeObserver observer;
  Counter first, second;
  observer.observe(first.handler());
  observer.observe(second.handler());

  ASSERT_TRUE(peer.emitPrepareForSleep(true));
  // Read straight after the emit: nothing may run synchronously, and a sleep must not count
  // anyway.
  EXPECT_EQ(first.calls, 0) << "called inside the emitting call";
  ASSERT_TRUE(peer.emitPrepareForSleep(true));
  ASSERT_TRUE(peer.emitWake());
  // Signals arrive in the order sent: once the wake is in, both sleeps were handled already.
  ASSERT_TRUE(waitUntil([&] { return first.calls == 1; }));
  EXPECT_EQ(second.calls, 1);

  ASSERT_TRUE(peer.emitWake());
  ASSERT_TRUE(waitUntil([&] { return second.calls == 2; }));
  EXPECT_EQ(first.calls, 2);
  EXPECT_TRUE(first.onGuiThread);
  EXPECT_TRUE(second.onGuiThread);
}

// Any program on the system bus may send a PrepareForSleep; only logind's counts.
TEST(LogindWakeObserverTest, ASignalFromAnotherSenderIsIgnored) {
  BENCHLOFT_REQUIRE_PRIVATE_BUS();
  DBusPeer peer;
  ASSERT_TRUE(peer.running()) << peer.error();
  AnySender any;
  LogindWakeObserver observer;
  Counter wakes;
  observer.observe(wakes.handler());

  // A wake from a foreign sender comes first, then logind's own wake, so AnySender should count
  // two wakes and the observer one.
  ASSERT_TRUE(peer.emitForeignPrepareForSleep(false));
  ASSERT_TRUE(peer.emitWake());
  // Once AnySender has both wakes, both signals have been delivered to this process.
  ASSERT_TRUE(waitUntil([&] { return any.wakes == 2; }));
  ASSERT_TRUE(waitUntil([&] { return wakes.calls >= 1; }));
  // Exactly one, not two: the foreign wake was delivered but ignored.
  EXPECT_EQ(wakes.calls, 1);
}

// logind may start after the application, or restart: the wake of the new owner counts.
TEST(LogindWakeObserverTest, FollowsLogindWhenItStartsLaterOrRestarts) {
  BENCHLOFT_REQUIRE_PRIVATE_BUS();
  // Created before any logind owns its name on the bus.
  LogindWakeObserver observer;
  Counter wakes;
  observer.observe(wakes.handler());
  {
    DBusPeer peer;
    ASSERT_TRUE(peer.running()) << peer.error();
    ASSERT_TRUE(peer.emitWake());
    ASSERT_TRUE(waitUntil([&] { return wakes.calls == 1; }));
  }
  DBusPeer restarted;
  ASSERT_TRUE(restarted.running()) << restarted.error();
  ASSERT_TRUE(restarted.emitWake());
  ASSERT_TRUE(waitUntil([&] { return wakes.calls == 2; }));
}

TEST(LogindWakeObserverTest, AnObserverThatIsGoneCallsNothing) {
  BENCHLOFT_REQUIRE_PRIVATE_BUS();
  DBusPeer peer;
  ASSERT_TRUE(peer.running()) << peer.error();
  Counter gone, kept;
  auto observer = std::make_unique<LogindWakeObserver>();
  observer->observe(gone.handler());
  LogindWakeObserver other;
  other.observe(kept.handler());
  ASSERT_TRUE(peer.emitWake());
  // Both observers react to the same wake while both exist.
  ASSERT_TRUE(waitUntil([&] { return kept.calls == 1 && gone.calls == 1; }));

  observer.reset();
  ASSERT_TRUE(peer.emitWake());
  ASSERT_TRUE(waitUntil([&] { return kept.calls == 2; }));
  // The destroyed observer's handler stays at the one call it got while alive.
  EXPECT_EQ(gone.calls, 1);
}

// A handler may end the observer that calls it (the window and its model close on wake).
TEST(LogindWakeObserverTest, AHandlerMayEndItsObserver) {
  BENCHLOFT_REQUIRE_PRIVATE_BUS();
  DBusPeer peer;
  ASSERT_TRUE(peer.running()) << peer.error();
  auto observer = std::make_unique<LogindWakeObserver>();
  int later = 0;
  bool ended = false;
  observer->observe([&] {
    // Destroys the observer from inside its own dispatch; ended is a test local captured by
    // reference, so setting it afterwards does not touch the destroyed object.
    observer.reset();
    ended = true;
  });
  observer->observe([&] { ++later; });
  ASSERT_TRUE(peer.emitWake());
  ASSERT_TRUE(waitUntil([&] { return ended; }));
  // The second handler never runs once its observer is gone, even for the wake already being
  // dispatched.
  EXPECT_EQ(later, 0);
}

TEST(LogindWakeObserverTest, WithoutASystemBusThereIsNoWakeAndNoFailure) {
  // A private connection to a bus that does not exist stands in for the missing system bus.
  LogindWakeObserver observer(
      QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/benchloft-bus"),
                                    QStringLiteral("benchloft-no-system-bus")));
  Counter wakes;
  observer.observe(wakes.handler());
  // Construction and observe must both return without a wake or an error.
  EXPECT_EQ(wakes.calls, 0);
}

}  // namespace
}  // namespace benchloft

#include "WakeObserverTest.moc"
