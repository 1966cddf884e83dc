#include "Desktop/WakeObserver.h"

#include <QPointer>
#include <QString>
#include <utility>

namespace benchloft {
namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSignal = QStringLiteral("PrepareForSleep");

}  // namespace

LogindWakeObserver::LogindWakeObserver(QObject* parent)
    : LogindWakeObserver(QDBusConnection::systemBus(), parent) {}

LogindWakeObserver::LogindWakeObserver(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
  // Naming the service makes QtDBus deliver only what the current owner of the name sends.
  // Without a system bus there is simply never a wake.
  if (bus_.isConnected()) {
    subscribed_ =
        bus_.connect(kService, kPath, kInterface, kSignal, this, SLOT(prepareForSleep(bool)));
  }
}

LogindWakeObserver::~LogindWakeObserver() {
  if (subscribed_) {
    bus_.disconnect(kService, kPath, kInterface, kSignal, this, SLOT(prepareForSleep(bool)));
  }
}

void LogindWakeObserver::observe(std::function<void()> onWake) {
  if (onWake) handlers_.push_back(std::move(onWake));
}

void LogindWakeObserver::prepareForSleep(bool starting) {
  if (starting) return;  // going to sleep
  // A handler may add handlers or end this observer: call copies, and stop once it is gone.
  const auto handlers = handlers_;
  const QPointer<LogindWakeObserver> alive(this);
  for (const auto& handler : handlers) {
    if (!alive) return;
    handler();
  }
}

}  // namespace benchloft
