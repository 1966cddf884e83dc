/*
 * Turns the shortcut settings into at most one registration with the registrar, plus a status
 * message. `apply` builds a descriptor and returns early when it is unchanged. Otherwise it
 * releases the previous registration and checks the modifiers against `kModifiers` and the key
 * against `keyNames`. It then registers and records the outcome in `status_`. Presses reach
 * `onPress` through the callback the constructor installs on the registrar.
 */
#include "App/HotKeyCenter.h"

#include <algorithm>

namespace benchloft {

namespace {

struct Modifier {
  const char* name;
  const char* label;
};
// In display order.
constexpr Modifier kModifiers[] = {
    {"control", "Ctrl"}, {"option", "Alt"}, {"shift", "Shift"}, {"command", "Super"}};

}  // namespace

HotKeyCenter::HotKeyCenter(std::shared_ptr<HotKeyRegistering> registrar, std::string systemName,
                           QObject* parent)
    : QObject(parent), registrar_(std::move(registrar)), systemName_(std::move(systemName)) {
  // Reads `onPress` at press time, so it can be set after construction; an empty one is ignored.
  registrar_->onPress = [this] {
    if (onPress) onPress();
  };
}

const std::vector<std::string>& HotKeyCenter::keyNames() {
  // Built on the first call only.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (char c = 'A'; c <= 'Z'; ++c) out.emplace_back(1, c);
    out.emplace_back("Space");
    // "S" is a prefix of "Space", so the sort puts "Space" between "S" and "T".
    std::sort(out.begin(), out.end());
    return out;
  }();
  return names;
}

std::string HotKeyCenter::descriptor(const AppSettings& settings) {
  if (!settings.hotKeyEnabled) return {};
  auto modifiers = settings.hotKeyModifiers;
  // Sorting makes the descriptor ignore modifier order: {"shift","control"} with "D" gives
  // "D|control,shift", the same as the reverse order.
  std::sort(modifiers.begin(), modifiers.end());
  std::string joined;
  for (const auto& m : modifiers) joined += (joined.empty() ? "" : ",") + m;
  return settings.hotKeyLetter + "|" + joined;
}

QString HotKeyCenter::modifierLabel(const std::string& name) {
  for (const auto& m : kModifiers) {
    if (name == m.name) return QString::fromLatin1(m.label);
  }
  return {};
}

QString HotKeyCenter::describe(const std::string& letter,
                               const std::vector<std::string>& modifiers) {
  QString out;
  for (const auto& m : kModifiers) {
    if (std::find(modifiers.begin(), modifiers.end(), m.name) != modifiers.end()) {
      out += QString::fromLatin1(m.label) + QStringLiteral("+");
    }
  }
  return out + QString::fromStdString(letter);
}

void HotKeyCenter::apply(const AppSettings& settings) {
  const std::string next = descriptor(settings);
  // An unchanged descriptor returns before anything else, so no `statusChanged` is emitted either.
  if (next == current_) return;
  if (registered_) {
    registrar_->unregisterKey();
    registered_ = false;
  }
  // Stored even when the checks or registration below fail, so `apply` with the same settings does
  // not retry.
  current_ = next;
  QString outcome;
  if (!next.empty()) {
    std::vector<std::string> known;
    for (const auto& m : settings.hotKeyModifiers) {
      // Drops unknown names and repeats while keeping the settings' order:
      // {"shift","bogus","shift"} becomes {"shift"}.
      if (!modifierLabel(m).isEmpty() && std::find(known.begin(), known.end(), m) == known.end()) {
        known.push_back(m);
      }
    }
    const auto& keys = keyNames();
    const bool keyKnown = std::find(keys.begin(), keys.end(), settings.hotKeyLetter) != keys.end();
    if (known.empty()) {
      outcome = QString::fromLatin1(kChooseModifier);
    } else if (!keyKnown) {
      // A key name from an edited document: saying "choose a modifier" would send the user to
      // the wrong control.
      outcome = QString::fromLatin1(kUnknownKey);
    } else if (registrar_->registerKey(settings.hotKeyLetter, known)) {
      registered_ = true;
      outcome = QString::fromLatin1(kRegistered);
    } else {
      outcome = QString::fromStdString(systemName_) +
                QStringLiteral(
                    " refused this combination (it is probably used by another app). "
                    "Pick a different one.");
    }
  }
  // For an empty descriptor `outcome` stays empty, which clears the status; the signal is emitted
  // whether or not the text changed.
  if (outcome != status_) {
    status_ = outcome;
  }
  emit statusChanged();
}

}  // namespace benchloft
