#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Core/CommandRunner.h"
#include "Core/Store.h"
#include "Inventory/LaunchEnvironment.h"
#include "Managers/CheckFailure.h"
#include "Managers/OperationPlan.h"
#include "Platform/ProgramPaths.h"
#include "QuickTools/ToolFailure.h"

namespace benchloft {

// One process listening on one TCP port.
struct ListeningPort {
  int64_t port = 0;
  // As lsof prints them with numeric hosts, in order of first appearance, without repeats:
  // "*", "127.0.0.1", "[::1]", …
  std::vector<std::string> addresses;
  int64_t pid = 0;
  std::string command;  // lsof's command name, "\x20" written as a space
  std::string user;     // login name; empty when not reported

  // "<pid>|<port>".
  [[nodiscard]] std::string id() const;
  // Every address is 127.0.0.1, [::1] or localhost.
  [[nodiscard]] bool isLocalOnly() const;

  bool operator==(const ListeningPort&) const = default;
};

// Lists listening TCP ports through lsof; every call runs lsof afresh.
class PortsService {
 public:
  explicit PortsService(std::shared_ptr<CommandRunning> runner,
                        ProgramPaths paths = ProgramPaths::forThisSystem());

  // Sorted by port, then pid; or ToolFailure::other("lsof could not list ports: …").
  [[nodiscard]] std::expected<std::vector<ListeningPort>, ToolFailure> listening(
      std::stop_token stop = {}) const;

  [[nodiscard]] Command command() const;
  // Reads lsof's field output ("-F pcLn"); lines it cannot use are skipped.
  [[nodiscard]] static std::vector<ListeningPort> parse(std::string_view output);

  [[nodiscard]] const std::shared_ptr<CommandRunning>& runner() const { return runner_; }
  [[nodiscard]] const ProgramPaths& paths() const { return paths_; }

 private:
  std::shared_ptr<CommandRunning> runner_;
  ProgramPaths paths_;
};

// The verifier of stop and restart plans ("port"). It reads the subject the services inspector
// wrote: name = port, location = pid, expectedVersion = "stop" or "restart", extra "command"
// (and "user") of the planned process.
class PortVerifier final : public PlanVerifier {
 public:
  explicit PortVerifier(PortsService ports, int64_t attempts = 12,
                        uint64_t delayNanoseconds = 500'000'000)
      : ports_(std::move(ports)), attempts_(attempts < 0 ? 0 : attempts), delay_(delayNanoseconds) {}

  // {"installed": "pid <P> (<command>)"} while the planned process (same pid, same program,
  // same user) holds the port; otherwise who holds it: "free", "unknown" or the holders.
  [[nodiscard]] Fingerprint fingerprint(const PlanSubject& subject) override;
  // Polls until the port is free (stop) or held by a new process of the same program (restart),
  // at most `attempts` pauses of the delay.
  [[nodiscard]] Verification verify(const PlanSubject& subject) override;

 private:
  struct Holder {
    std::string text;  // "unknown", "free" or "pid 812 (postgres), pid 813 (postgres)"
    std::vector<ListeningPort> listeners;
    bool known = false;
  };
  [[nodiscard]] Holder holder(const PlanSubject& subject) const;

  PortsService ports_;
  int64_t attempts_;
  uint64_t delay_;
};

// What holds a port, and what manages that process.
struct PortDiagnosis {
  struct Manager {
    enum class Kind { brewService, launchd, application, none };
    Kind kind = Kind::none;
    std::string name;    // brewService: the formula
    std::string prefix;  // brewService: the Homebrew prefix whose brew manages it
    std::string label;   // launchd: the job label
    std::string text;    // application: the whole text shown

    bool operator==(const Manager&) const = default;
  };

  ListeningPort listener;
  std::optional<std::string> executablePath;  // home written as "~"
  std::optional<int64_t> parentPID;
  std::optional<std::string> parentCommand;  // only when parentPID > 1
  std::string commandLine;                   // redacted; empty when unknown
  Manager manager;
  std::vector<std::string> evidence;  // never empty

  [[nodiscard]] std::string id() const { return listener.id(); }
  [[nodiscard]] std::string managerDescription() const;
  // The lines shown and copied for the diagnosis, joined with "\n".
  [[nodiscard]] std::string report() const;

  bool operator==(const PortDiagnosis&) const = default;
};

// Tells who holds a port and plans stopping or restarting it the way that sticks.
class ServicesInspector {
 public:
  enum class Action { stop, restart };

  // `currentUser`: the login name of the user running the application (processes of any other
  // user are never signalled).
  ServicesInspector(std::shared_ptr<CommandRunning> runner, MachineLayout layout, PortsService ports,
                    std::shared_ptr<const Clock> clock,
                    ProgramPaths paths = ProgramPaths::forThisSystem(),
                    std::string currentUser = loginName());

  // One diagnosis per process listening on the port (pid ascending), or the listing's failure.
  [[nodiscard]] std::expected<std::vector<PortDiagnosis>, ToolFailure> diagnose(
      int64_t port, std::stop_token stop = {}) const;
  // pid -> label of the running jobs launchctl lists; empty when it cannot be read.
  [[nodiscard]] std::map<int64_t, std::string> launchdLabels() const;
  [[nodiscard]] PortDiagnosis diagnose(const ListeningPort& listener,
                                       const std::map<int64_t, std::string>& labels) const;

  [[nodiscard]] std::expected<OperationPlan, CheckFailure> plan(Action action,
                                                                const PortDiagnosis& diagnosis) const;

  [[nodiscard]] static std::map<int64_t, std::string> parseLaunchdList(std::string_view output);
  [[nodiscard]] static std::string loginName();

 private:
  [[nodiscard]] std::string psOutput(std::vector<std::string> arguments, int64_t cap) const;

  std::shared_ptr<CommandRunning> runner_;
  MachineLayout layout_;
  PortsService ports_;
  std::shared_ptr<const Clock> clock_;
  ProgramPaths paths_;
  std::string currentUser_;
};

}  // namespace benchloft
