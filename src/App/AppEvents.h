#pragma once

#include <QObject>
#include <utility>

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

  // Calls `renew` on `receiver` at every minute tick while `model` lives too: a screen may
  // outlive the model it reads (the order in which they go is nobody's promise), and a tick
  // after the model went must not reach it.
  template <typename F>
  static void everyMinuteWhile(const QObject& model, QObject* receiver, F renew) {
    const QMetaObject::Connection tick =
        connect(&instance(), &AppEvents::minuteTick, receiver, std::move(renew));
    connect(&model, &QObject::destroyed, receiver, [tick] { disconnect(tick); });
  }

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
