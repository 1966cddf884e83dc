#pragma once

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

}  // namespace benchloft
