/*
 * Makes the single AppEvents object on the first call and returns it on every later call.
 */
#include "UI/AppEvents.h"

namespace benchloft {

AppEvents& AppEvents::instance() {
  static AppEvents events;
  return events;
}

}  // namespace benchloft
