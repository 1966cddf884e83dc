#pragma once

#include <QDBusConnection>
#include <QObject>
#include <functional>
#include <vector>

namespace benchloft {

// The system's notice that the machine woke from sleep.
class WakeObserving {
 public:
  virtual ~WakeObserving() = default;
  // Calls `onWake` on the owning (GUI) thread each time the machine wakes from sleep, for the
  // observer's lifetime. May be called more than once to add handlers.
  virtual void observe(std::function<void()> onWake) = 0;
};

// logind's PrepareForSleep signal on the system bus: false means the machine has just woken.
// Only the signal sent by the owner of org.freedesktop.login1 counts; any other program on the
// bus can send one of the same name.
class LogindWakeObserver final : public QObject, public WakeObserving {
  Q_OBJECT

 public:
  explicit LogindWakeObserver(QObject* parent = nullptr);
  // The same on another bus connection (tests use a private bus).
  explicit LogindWakeObserver(QDBusConnection bus, QObject* parent = nullptr);
  ~LogindWakeObserver() override;

  void observe(std::function<void()> onWake) override;

 private Q_SLOTS:
  void prepareForSleep(bool starting);

 private:
  QDBusConnection bus_;
  bool subscribed_ = false;
  std::vector<std::function<void()>> handlers_;
};

}  // namespace benchloft
