#pragma once

#include <QObject>

class QTimer;

namespace benchloft {

// The application's in-process announcements ("BenchloftOpenMainWindow",
// "BenchloftToggleCommandCenter"): posted with no payload, observed by the menu-bar item and
// the floating quick panel. One instance, made on first use on the GUI thread.
class AppEvents final : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kOpenMainWindow = "BenchloftOpenMainWindow";
  static constexpr const char* kToggleCommandCenter = "BenchloftToggleCommandCenter";
  static constexpr int kTickMilliseconds = 60'000;

  static AppEvents& instance();

 signals:
  void openMainWindow();
  void toggleCommandCenter();
  // The settings page changed the pin of the floating quick panel (already saved); the panel's
  // controller applies the pinned behaviour again.
  void panelPinChanged();
  // Once a minute, app-wide: every relative date label ("Scanned 3 minutes ago") renews on it.
  void minuteTick();

 private:
  AppEvents();
  QTimer* tick_;
};

}  // namespace benchloft
