/*
 * Makes the one app-wide event object on first use and starts its timer there, which emits
 * minuteTick every sixty seconds from then on.
 */
#include "App/AppEvents.h"

#include <QTimer>

namespace benchloft {

AppEvents::AppEvents() : tick_(new QTimer(this)) {
  tick_->setInterval(kTickMilliseconds);
  connect(tick_, &QTimer::timeout, this, &AppEvents::minuteTick);
  tick_->start();
}

AppEvents& AppEvents::instance() {
  static AppEvents* events = new AppEvents();
  return *events;
}

}  // namespace benchloft
