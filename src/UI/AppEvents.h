#pragma once

#include <QObject>

namespace benchloft {

// The application's in-process announcements ("BenchloftOpenMainWindow",
// "BenchloftToggleCommandCenter"): posted with no payload, observed by the menu-bar item and
// the floating quick panel. One instance, made on first use on the GUI thread.
class AppEvents final : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kOpenMainWindow = "BenchloftOpenMainWindow";
  static constexpr const char* kToggleCommandCenter = "BenchloftToggleCommandCenter";

  static AppEvents& instance();

 signals:
  void openMainWindow();
  void toggleCommandCenter();

 private:
  AppEvents() = default;
};

}  // namespace benchloft
