#pragma once

#include <functional>
#include <string>
#include <vector>

namespace benchloft {

// The system's registration of one global shortcut. The X11 implementation grabs the key on
// the root window; where there is no X11 (Wayland, offscreen) every registration is refused.
class HotKeyRegistering {
 public:
  virtual ~HotKeyRegistering() = default;
  // `key` is a name of HotKeyCenter::keyNames(), `modifiers` a subset of control, option,
  // shift, command. False when the system refuses (the combination is taken, no X11).
  virtual bool registerKey(const std::string& key, const std::vector<std::string>& modifiers) = 0;
  virtual void unregisterKey() = 0;
  // Called on the GUI thread for every press of the registered key.
  std::function<void()> onPress;
};

// What a system without a global-shortcut service offers: nothing is ever registered.
class NoHotKeys final : public HotKeyRegistering {
 public:
  bool registerKey(const std::string&, const std::vector<std::string>&) override { return false; }
  void unregisterKey() override {}
};

}  // namespace benchloft
