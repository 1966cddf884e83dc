#pragma once

// A real application model over a private copy of the sample Mac, with the clock, the timer,
// the wake signal and the notification service in the test's hands.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "DBusPeer.h"
#include "Managers/OperationCoordinator.h"
#include "App/AppModel.h"
#include "support/Fakes.h"
#include "support/LoopbackDnsServer.h"
#include "support/SandboxCopy.h"

namespace benchloft::testing {

// Scans and checks of the sample Mac take seconds under the sanitizers.
constexpr std::chrono::seconds kSlow{60};

template <typename T>
bool await(const QFuture<T>& future, std::chrono::milliseconds timeout = kSlow) {
  return waitUntil([&] { return future.isFinished(); }, timeout);
}

// Lets queued work (continuations, queued output) run for a moment.
inline void settle(int milliseconds = 50) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (elapsed.elapsed() < milliseconds) pumpEvents();
}

class FakeNotifications final : public UserNotifying {
 public:
  struct Posted {
    std::string title, body, identifier;
  };
  std::string bundle = "app.benchloft.Benchloft";
  std::expected<bool, std::string> answer = true;
  NotificationAuthorization status = NotificationAuthorization::authorized;
  std::vector<Posted> posted;
  int requests = 0;

  [[nodiscard]] std::string bundleIdentifier() const override { return bundle; }
  void requestAuthorization(std::function<void(std::expected<bool, std::string>)> done) override {
    ++requests;
    QTimer::singleShot(0, [done, answer = answer] { done(answer); });
  }
  void authorizationStatus(std::function<void(NotificationAuthorization)> done) override {
    QTimer::singleShot(0, [done, status = status] { done(status); });
  }
  void post(const std::string& title, const std::string& body,
            const std::string& identifier) override {
    posted.push_back({title, body, identifier});
  }
};

class FakeWake final : public WakeObserving {
 public:
  std::vector<std::function<void()>> handlers;
  void observe(std::function<void()> onWake) override { handlers.push_back(std::move(onWake)); }
  void wake() {
    for (auto& handler : handlers) handler();
  }
};

// A plan that writes one file through a shell step, printing as it goes; the file verifier
// reads the file before and after.
inline OperationPlan shellPlan(const std::filesystem::path& file, const std::string& script) {
  OperationPlan plan;
  plan.kind = OperationPlan::Kind::install;
  plan.title = "Write " + file.filename().string();
  plan.managerName = "Test";
  plan.scope = "Test scope";
  plan.target = file.string();
  Command command;
  command.executable = "/bin/sh";
  command.arguments = {"-c", script, "sh", file.string()};
  command.timeout = 60;
  plan.steps.push_back(PlanStep::command(command, "Runs the script"));
  plan.subject.managerID = "file";
  plan.subject.name = file.filename().string();
  plan.subject.location = file.string();
  return plan;
}

inline Planner plannerOf(OperationPlan plan, int* calls = nullptr) {
  return [plan, calls](std::stop_token) -> std::expected<OperationPlan, CheckFailure> {
    if (calls) ++*calls;
    OperationPlan fresh = plan;
    fresh.id = Uuid::random();
    // What the verifier reads now is what the coordinator compares with before running.
    if (fresh.subject.managerID == "file")
      fresh.fingerprint = FileVerifier().fingerprint(fresh.subject);
    return fresh;
  };
}

struct ModelHarness {
  SandboxCopy sandbox;
  std::filesystem::path store = sandbox.temp.path() / "store";
  std::shared_ptr<FixedClock> clock =
      std::make_shared<FixedClock>(*parseISO8601("2026-12-14T08:00:00Z"));
  std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
  std::shared_ptr<FakeNotifications> notifications = std::make_shared<FakeNotifications>();
  std::shared_ptr<FakeWake> wake = std::make_shared<FakeWake>();
  std::function<void()> tick;
  std::chrono::seconds tickInterval{0};
  int timersStarted = 0;
  std::vector<std::function<void(std::optional<std::string>)>> folderRequests;

  // `sandboxMode` false keeps the sample Mac's folders but runs as on a real machine: scheduled
  // update checks and the terminal PATH apply.
  [[nodiscard]] AppModel::Dependencies dependencies(bool sandboxMode = true) {
    AppModel::Dependencies dependencies;
    dependencies.processEnvironment = {
        {"HOME", (sandbox.root / "home").string()},
        {"BENCHLOFT_SANDBOX", sandbox.root.string()},
        {"PATH", "/usr/bin:/bin"},
        {"LANG", "C.UTF-8"},
    };
    LaunchEnvironment launch = LaunchEnvironment::resolve(dependencies.processEnvironment);
    launch.layout.isSandbox = sandboxMode;
    launch.storeDirectory = store;
    dependencies.launch = launch;
    dependencies.clock = clock;
    dependencies.http = http;
    dependencies.secrets = std::make_shared<NoSecrets>();
    dependencies.notifications = notifications;
    dependencies.wake = wake;
    dependencies.startRepeating = [this](std::chrono::seconds interval, std::function<void()> f) {
      ++timersStarted;
      tickInterval = interval;
      tick = std::move(f);
    };
    dependencies.chooseFolder = [this](const std::string&, const std::string&,
                                       std::function<void(std::optional<std::string>)> answer) {
      folderRequests.push_back(std::move(answer));
    };
    return dependencies;
  }

  void advance(std::chrono::seconds by) { clock->set(clock->now() + by); }

  // A store holding no secrets; the remote-files model never asks for one here.
  struct NoSecrets final : SecretStoring {
    std::optional<std::string> read(std::string_view) override { return std::nullopt; }
    bool save(std::string_view, std::string_view) override { return false; }
    void remove(std::string_view) override {}
  };
};

}  // namespace benchloft::testing
