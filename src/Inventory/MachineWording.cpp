/*
 * Builds the machine wording from a layout and keeps one process-wide current wording, read and
 * replaced under one mutex.
 */
#include "Inventory/MachineWording.h"

#include <mutex>

namespace benchloft {

namespace {

std::mutex gMutex;
MachineWording gCurrent;

}  // namespace

MachineWording MachineWording::forLayout(const MachineLayout& layout) {
  MachineWording wording;
  wording.systemName = layout.systemName;
  // Any system name other than "macOS" gives the computer wording, with the name itself kept as
  // given.
  if (layout.systemName != "macOS") {
    wording.noun = "computer";
    wording.title = "Computer";
  }
  return wording;
}

MachineWording MachineWording::current() {
  std::lock_guard lock(gMutex);
  return gCurrent;
}

void MachineWording::setCurrent(MachineWording wording) {
  std::lock_guard lock(gMutex);
  gCurrent = std::move(wording);
}

}  // namespace benchloft
