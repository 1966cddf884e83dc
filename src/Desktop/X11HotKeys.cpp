/*
 * Registers one global shortcut on X11 by grabbing its key on every screen's root window, and
 * turns matching key events from Qt's native event stream into onPress calls. The constructor
 * leaves connection_ null unless the application is a QGuiApplication on the xcb platform, and
 * then registerKey always returns false. registerKey turns the key and modifier names into
 * keycodes and a mask, grabs each combination, and keeps only a registration that was fully
 * granted. release gives back every grab and clears the state that nativeEventFilter matches
 * against.
 */
#include "Desktop/X11HotKeys.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <algorithm>
#include <cstdlib>
#include <memory>

namespace benchloft {

namespace {

constexpr std::uint32_t kSpace = 0x0020;
constexpr std::uint32_t kNumLock = 0xff7f;
// Key and button state bits of an event beyond the eight modifiers.
constexpr std::uint16_t kModifierBits = 0x00ff;

// xcb hands back replies and keycode lists that the caller must release with free, so they are
// held in unique_ptrs with this deleter.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

}  // namespace

X11HotKeys::X11HotKeys() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app || QGuiApplication::platformName() != QStringLiteral("xcb")) return;
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  connection_ = x11->connection();
  // Each screen has its own root window; the key is grabbed on all of them so the shortcut works
  // on whichever screen has focus.
  for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_)); it.rem;
       xcb_screen_next(&it)) {
    roots_.push_back(it.data->root);
  }
  // The filter is installed only once a connection exists, and the destructor removes it under the
  // same condition.
  QCoreApplication::instance()->installNativeEventFilter(this);
}

X11HotKeys::~X11HotKeys() {
  release();
  if (connection_ && QCoreApplication::instance()) {
    QCoreApplication::instance()->removeNativeEventFilter(this);
  }
}

// Only "Space" and a single uppercase letter are known. For example, "K" gives 'K' - 'A' + 'a' =
// 'k'. Anything else gives 0, which registerKey refuses.
std::uint32_t X11HotKeys::keysym(const std::string& key) {
  if (key == "Space") return kSpace;
  // The letter keys by their unshifted keysym, the one the keyboard map lists first.
  if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') {
    return static_cast<std::uint32_t>(key[0] - 'A' + 'a');
  }
  return 0;
}

// Unknown names add no bit. An empty list gives 0, which registerKey refuses, so a bare key is
// never grabbed.
std::uint16_t X11HotKeys::modifierMask(const std::vector<std::string>& modifiers) {
  std::uint16_t mask = 0;
  for (const auto& m : modifiers) {
    if (m == "control") mask |= XCB_MOD_MASK_CONTROL;
    if (m == "option") mask |= XCB_MOD_MASK_1;
    if (m == "shift") mask |= XCB_MOD_MASK_SHIFT;
    if (m == "command") mask |= XCB_MOD_MASK_4;
  }
  return mask;
}

// Falls back to Mod2 when the key symbol table, the Num Lock keycode or the modifier map cannot be
// had.
std::uint16_t X11HotKeys::numLockMask() const {
  // Num Lock is whichever modifier the server's map puts its key on (Mod2 almost always).
  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
  if (!symbols) return XCB_MOD_MASK_2;
  Reply<xcb_keycode_t> numLock(xcb_key_symbols_get_keycode(symbols, kNumLock));
  xcb_key_symbols_free(symbols);
  Reply<xcb_get_modifier_mapping_reply_t> map(
      xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr));
  if (!numLock || !map) return XCB_MOD_MASK_2;
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
  const int perModifier = map->keycodes_per_modifier;
  // The map has eight rows of keycodes_per_modifier entries each; a Num Lock keycode found in row
  // 4 gives the mask 1 << 4 = 16.
  for (int modifier = 0; modifier < 8; ++modifier) {
    for (int i = 0; i < perModifier; ++i) {
      const xcb_keycode_t code = codes[modifier * perModifier + i];
      if (code == XCB_NO_SYMBOL) continue;
      for (const xcb_keycode_t* k = numLock.get(); *k != XCB_NO_SYMBOL; ++k) {
        if (*k == code) return static_cast<std::uint16_t>(1u << modifier);
      }
    }
  }
  return XCB_MOD_MASK_2;
}

bool X11HotKeys::registerKey(const std::string& key, const std::vector<std::string>& modifiers) {
  // The old registration is released first, so a failure below leaves nothing registered.
  release();
  const std::uint32_t sym = keysym(key);
  const std::uint16_t mask = modifierMask(modifiers);
  if (!connection_ || sym == 0 || mask == 0) return false;

  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
  if (!symbols) return false;
  Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols, sym));
  xcb_key_symbols_free(symbols);
  if (!codes) return false;
  std::vector<std::uint8_t> keycodes;
  for (const xcb_keycode_t* k = codes.get(); *k != XCB_NO_SYMBOL; ++k) keycodes.push_back(*k);
  if (keycodes.empty()) return false;  // the layout has no such key

  const std::uint16_t numLock = numLockMask();
  // A grab matches the modifier state exactly, so each combination is also grabbed with Caps Lock,
  // Num Lock, or both held. That is four grabs per keycode per root: two roots and one keycode
  // make eight.
  const std::uint16_t variants[] = {0, XCB_MOD_MASK_LOCK, numLock,
                                    static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock)};
  // Every grab is checked: a combination another client holds answers BadAccess, and then the
  // grabs made so far are given back so nothing half-registered stays.
  std::vector<std::pair<Grab, xcb_void_cookie_t>> sent;
  for (const std::uint32_t root : roots_) {
    for (const std::uint8_t keycode : keycodes) {
      for (const std::uint16_t variant : variants) {
        const Grab grab{root, keycode, static_cast<std::uint16_t>(mask | variant)};
        sent.emplace_back(grab, xcb_grab_key_checked(connection_, 1, root, grab.modifiers, keycode,
                                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
      }
    }
  }
  // All grab requests are sent before any is checked. Each grab that succeeded goes into grabs_ so
  // that release can undo it.
  bool refused = false;
  for (const auto& [grab, cookie] : sent) {
    Reply<xcb_generic_error_t> error(xcb_request_check(connection_, cookie));
    if (error) {
      refused = true;
    } else {
      grabs_.push_back(grab);
    }
  }
  if (refused) {
    release();
    return false;
  }
  keycodes_ = std::move(keycodes);
  mask_ = mask;
  // These bits are dropped from an event's state before it is compared with mask_.
  ignored_ = static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock);
  return true;
}

void X11HotKeys::unregisterKey() { release(); }

void X11HotKeys::release() {
  if (connection_ && !grabs_.empty()) {
    for (const Grab& grab : grabs_) {
      xcb_ungrab_key(connection_, grab.keycode, grab.root, grab.modifiers);
    }
    // The ungrab requests are only queued, so the flush sends them now.
    xcb_flush(connection_);
  }
  grabs_.clear();
  keycodes_.clear();
  mask_ = 0;
}

bool X11HotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  // An empty keycodes_ means no shortcut is registered.
  if (keycodes_.empty() || eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The high bit marks events sent by another client; it is masked off before the type is
  // compared.
  const std::uint8_t type = event->response_type & ~0x80;
  if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
  const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
  if (std::find(roots_.begin(), roots_.end(), key->event) == roots_.end()) return false;
  if (std::find(keycodes_.begin(), keycodes_.end(), key->detail) == keycodes_.end()) return false;
  // With mask_ Control|Mod4, a press with Num Lock on still matches once its bit is dropped, but
  // one with Shift added does not.
  if ((key->state & kModifierBits & ~ignored_) != mask_) return false;
  if (type == XCB_KEY_PRESS) {
    // Not from inside the native event handling: the press toggles a window.
    QMetaObject::invokeMethod(
        &context_,
        [this] {
          if (onPress) onPress();
        },
        Qt::QueuedConnection);
  }
  // Releases are consumed as well, but only a press calls onPress.
  return true;  // the grabbed key is ours: Qt has no window for it
}

}  // namespace benchloft
