#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "App/AppSettings.h"
#include "Desktop/HotKeys.h"

namespace benchloft {

// Turns the shortcut settings into one registered global shortcut and says how that went.
class HotKeyCenter final : public QObject {
  Q_OBJECT

 public:
  // `systemName` names the system in the refusal sentence ("Debian GNU/Linux refused …").
  HotKeyCenter(std::shared_ptr<HotKeyRegistering> registrar, std::string systemName,
               QObject* parent = nullptr);

  // The 27 key names, in ascending text order ("A"…"S", "Space", "T"…"Z").
  [[nodiscard]] static const std::vector<std::string>& keyNames();
  // "letter|sorted,modifiers", or empty when the shortcut is off.
  [[nodiscard]] static std::string descriptor(const AppSettings& settings);
  // The shortcut as shown: the modifiers present, in the order Ctrl, Alt, Shift, Super, then the
  // key name ("Shift+Super+D").
  [[nodiscard]] static QString describe(const std::string& letter,
                                        const std::vector<std::string>& modifiers);
  // The Linux name of a modifier ("control" -> "Ctrl"); empty for an unknown name.
  [[nodiscard]] static QString modifierLabel(const std::string& name);

  // Registers, replaces or removes the shortcut; nothing when the descriptor is unchanged.
  void apply(const AppSettings& settings);
  [[nodiscard]] const QString& statusMessage() const { return status_; }
  [[nodiscard]] const std::string& current() const { return current_; }
  // Called on every press of the registered shortcut.
  std::function<void()> onPress;

  static constexpr const char* kRegistered = "Registered.";
  static constexpr const char* kChooseModifier = "Choose at least one modifier key.";
  static constexpr const char* kUnknownKey = "Choose one of the keys offered: A to Z or Space.";

 signals:
  void statusChanged();

 private:
  std::shared_ptr<HotKeyRegistering> registrar_;
  std::string systemName_;
  std::string current_;
  bool registered_ = false;
  QString status_;
};

}  // namespace benchloft
