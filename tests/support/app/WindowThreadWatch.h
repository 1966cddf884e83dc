#pragma once

#include <time.h>

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>

namespace benchloft::testing {

// Watches the window thread as a user would feel it, from the moment it is made: a 10 ms timer
// notes the longest time between two of its ticks (an event that took long, or a wait on the
// thread, holds every tick back) and counts the ticks that ran inside a nested event loop (a
// wait that still lets timers through, while input may be held back). Only sees what happens
// while the thread runs its event loop (QTRY_*, waitUntil, settle).
class WindowThreadWatch {
 public:
  WindowThreadWatch() : level_(QThread::currentThread()->loopLevel()) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    clock_.start();
    last_ = clock_.elapsed();
    lastBusy_ = busy();
    timer_.start();
  }

  // The longest stretch without a tick so far, the last one included.
  [[nodiscard]] std::chrono::milliseconds longestGap() const {
    return std::chrono::milliseconds(std::max(longest_, clock_.elapsed() - last_));
  }
  // The processor time the window thread spent during the longest stretch: near its length
  // when the thread was busy, near nothing when it waited or was not scheduled.
  [[nodiscard]] std::chrono::milliseconds longestGapBusy() const {
    return std::chrono::milliseconds(longestBusy_);
  }
  [[nodiscard]] int ticks() const { return ticks_; }
  [[nodiscard]] int nestedTicks() const { return nested_; }

 private:
  void tick() {
    const qint64 now = clock_.elapsed();
    const qint64 nowBusy = busy();
    if (now - last_ > longest_) {
      longest_ = now - last_;
      longestBusy_ = nowBusy - lastBusy_;
    }
    last_ = now;
    lastBusy_ = nowBusy;
    ++ticks_;
    if (QThread::currentThread()->loopLevel() > level_) ++nested_;
  }

  // This thread's processor time in milliseconds.
  static qint64 busy() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
  }

  const int level_;
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
  qint64 lastBusy_ = 0;
  qint64 longestBusy_ = 0;
  int ticks_ = 0;
  int nested_ = 0;
};

}  // namespace benchloft::testing
