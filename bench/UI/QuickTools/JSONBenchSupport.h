#pragma once

// What the JSON window benchmarks share: the document they work on and an application that
// times every event the window thread handles.

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <string>

#include "support/JSONRecords.h"

namespace benchloft::jsonbench {

using Steady = std::chrono::steady_clock;

inline double seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }

// The same kind of document as the local-tools benchmark: records with nested objects and arrays.
inline std::string document(std::size_t targetBytes) {
  std::string out = "[";
  for (int i = 0; out.size() < targetBytes; ++i) out += bench::jsonRecord(i);
  out += "]\n";
  return out;
}

// Times every event the window thread handles (outermost dispatch only): its wall time and the
// thread's own processor time, which the load of other processes on the machine does not inflate.
class TimedApp final : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    // Outside the recorded stretches no clock is read: reading the thread's processor time is a
    // system call, and a section switch handles hundreds of events.
    if (!recording) return QApplication::notify(receiver, event);
    if (depth_++ > 0) {
      const bool handled = QApplication::notify(receiver, event);
      --depth_;
      return handled;
    }
    const auto wallStart = Steady::now();
    const double cpuStart = threadSeconds();
    const bool handled = QApplication::notify(receiver, event);
    --depth_;
    if (recording) {
      longestWallMs = std::max(longestWallMs, seconds(Steady::now() - wallStart) * 1000);
      longestCpuMs = std::max(longestCpuMs, (threadSeconds() - cpuStart) * 1000);
    }
    return handled;
  }
  static double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  }
  bool recording = false;
  double longestWallMs = 0;
  double longestCpuMs = 0;

 private:
  int depth_ = 0;
};

}  // namespace benchloft::jsonbench
