#pragma once

#include <QWidget>

#include "Features/CommandCenter.h"

namespace benchloft {

class AppModel;
class DesktopServices;
class HotKeyCenter;
class Prompts;

// What every screen is given: the model it reads and drives, and the prompts and desktop
// services it asks through (tests pre-answer both).
struct ScreenContext {
  AppModel& model;
  Prompts& prompts;
  DesktopServices& desktop;
  HotKeyCenter* hotKeys = nullptr;  // the global shortcut's registrar, when the frame has one
};

// The screen of one section, made afresh on every switch so its own state starts over.
[[nodiscard]] QWidget* makeScreen(AppSection section, const ScreenContext& context,
                                  QWidget* parent = nullptr);

// The slug of a section: its title in lower case, " & " and blanks as "-".
[[nodiscard]] std::string sectionSlug(AppSection section);

}  // namespace benchloft
