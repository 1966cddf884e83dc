#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Json.h"
#include "support/ChildProcess.h"
#include "support/Fakes.h"
#include "support/MissingProgram.h"

namespace benchloft::testing {

// Why the tests cannot run a fake bus peer: nothing when tests/support/app/with-secret-service.sh has
// started a private bus (which stands in for both the session and the system bus). Never runs
// the peer on a real desktop's bus.
[[nodiscard]] std::optional<std::string> privateBusUnavailable();

// Skips the current test, with the reason, when no private bus is available (fails under
// scripts/test, which provides one).
#define BENCHLOFT_REQUIRE_PRIVATE_BUS()                                            \
  do {                                                                             \
    if (const auto benchloftNoBus = ::benchloft::testing::privateBusUnavailable()) \
      BENCHLOFT_MISSING_PROGRAM() << *benchloftNoBus;                              \
  } while (false)

// The fake desktop services (tests/support/app/peer/FakeDBusPeer.cpp) as a child process on the private
// bus: a notification server that logs every Notify call, and logind, whose sleep and wake
// signals the test sends. Stopped, and its names released, on destruction.
class DBusPeer {
 public:
  struct Options {
    // What GetCapabilities answers ("body-markup" makes the app escape bodies).
    std::vector<std::string> capabilities{"body"};
    bool notifications = true;  // own org.freedesktop.Notifications on the session bus
    bool login1 = true;         // own org.freedesktop.login1 on the system bus
  };

  DBusPeer() : DBusPeer(Options{}) {}
  explicit DBusPeer(Options options);
  ~DBusPeer();
  DBusPeer(const DBusPeer&) = delete;
  DBusPeer& operator=(const DBusPeer&) = delete;

  // Empty once the peer owns its names; otherwise why it did not start.
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] bool running() const { return process_ != nullptr && error_.empty(); }

  // Every Notify call received so far, oldest first; each holds "app_name", "replaces_id",
  // "app_icon", "summary", "body", "actions", "hint_names", "desktop-entry" (when given),
  // "expire_timeout" and the "id" the peer answered.
  [[nodiscard]] std::vector<Json> notifications() const;
  // Runs the Qt event loop until at least `count` calls are logged; false at the deadline.
  bool waitForNotifications(std::size_t count,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // PrepareForSleep(starting) from logind (the owner of org.freedesktop.login1). Returns once
  // the bus has routed the signal; its delivery still needs the Qt event loop.
  bool emitPrepareForSleep(bool starting);
  bool emitWake() { return emitPrepareForSleep(false); }
  // The same signal sent by another connection of the peer, which does not own logind's name.
  bool emitForeignPrepareForSleep(bool starting);

  // A click on notification `id` as the service reports it (ActionInvoked with `action`).
  // Returns once the bus has routed the signal.
  bool invokeAction(unsigned id, const std::string& action = "default");

  // Ends the peer and waits until the bus has released its names (so calls to them fail).
  void stop();

 private:
  bool callControl(const char* method, bool starting);

  Options options_;
  TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
  std::string error_;
};

// Handles the Qt events that are pending and then pauses briefly.
void pumpEvents();

// Runs the Qt event loop until `condition` holds; false at the deadline.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pumpEvents();
  }
  return true;
}

}  // namespace benchloft::testing
