#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <cstdint>
#include <string>
#include <vector>

#include "Desktop/HotKeys.h"

struct xcb_connection_t;

namespace benchloft {

// The global shortcut on an X11 display: the key is grabbed on the root window once for each
// combination of Caps Lock and Num Lock (a grab matches the modifier state exactly), and its
// presses are taken out of Qt's event stream. Keys are looked up by keysym, so the shortcut
// follows the keyboard layout. A combination another client holds, or any display that is not
// X11 (Wayland, offscreen), is refused.
class X11HotKeys final : public HotKeyRegistering, public QAbstractNativeEventFilter {
 public:
  // Uses the application's own X connection when Qt runs on xcb; refuses everything otherwise.
  X11HotKeys();
  ~X11HotKeys() override;
  X11HotKeys(const X11HotKeys&) = delete;
  X11HotKeys& operator=(const X11HotKeys&) = delete;

  bool registerKey(const std::string& key, const std::vector<std::string>& modifiers) override;
  void unregisterKey() override;
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  // The keysym of a key name ("D" -> d, "Space" -> space); 0 for a name that is not offered.
  [[nodiscard]] static std::uint32_t keysym(const std::string& key);
  // The X modifier bits: control -> Control, option -> Mod1 (Alt), shift -> Shift,
  // command -> Mod4 (Super). Unknown names add nothing.
  [[nodiscard]] static std::uint16_t modifierMask(const std::vector<std::string>& modifiers);

 private:
  struct Grab {
    std::uint32_t root;
    std::uint8_t keycode;
    std::uint16_t modifiers;
  };
  void release();
  [[nodiscard]] std::uint16_t numLockMask() const;

  xcb_connection_t* connection_ = nullptr;
  std::vector<std::uint32_t> roots_;
  std::vector<Grab> grabs_;
  std::vector<std::uint8_t> keycodes_;
  std::uint16_t mask_ = 0;
  std::uint16_t ignored_ = 0;  // Caps Lock and Num Lock
  QObject context_;            // queued presses are dropped once this object is gone
};

}  // namespace benchloft
