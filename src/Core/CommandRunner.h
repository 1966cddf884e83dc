#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Core/Json.h"

namespace benchloft {

using Environment = std::map<std::string, std::string>;

// One external program run. Never a shell line: the executable is started directly with its
// argument list.
struct Command {
  std::string executable;  // absolute path
  std::vector<std::string> arguments;
  Environment environment;  // applied last, over the minimal environment and composed PATH
  std::optional<std::string> workingDirectory;
  double timeout = 30.0;               // seconds
  int64_t maxOutputBytes = 1'000'000;  // both streams together

  // The command as one shell-quoted line, for showing and recording only.
  [[nodiscard]] std::string display() const;
  [[nodiscard]] static std::string quote(std::string_view word);

  bool operator==(const Command&) const = default;
};

struct CommandResult {
  struct Exited {
    // No default member initializer: with one, g++ 12 judges the nested type not default
    // constructible inside CommandResult, which deletes Outcome's default constructor (and
    // with it decodeJson<Outcome>). Exited{} still holds 0.
    int32_t status;
    bool operator==(const Exited&) const = default;
  };
  struct TimedOut {
    bool operator==(const TimedOut&) const = default;
  };
  struct Cancelled {
    bool operator==(const Cancelled&) const = default;
  };
  struct LaunchFailed {
    std::string reason;
    bool operator==(const LaunchFailed&) const = default;
  };
  // Cases in declaration order: exited, timedOut, cancelled, launchFailed.
  using Outcome = std::variant<Exited, TimedOut, Cancelled, LaunchFailed>;

  Outcome outcome = Exited{0};
  std::string stdoutText;  // JSON key "stdout"; invalid UTF-8 replaced by U+FFFD
  std::string stderrText;  // JSON key "stderr"
  bool truncated = false;

  [[nodiscard]] bool succeeded() const;
  // One line without a full stop: "Succeeded", "Timed out", "Cancelled",
  // "Could not start: <reason>" or "Exited with code N[: <last stderr line>]".
  [[nodiscard]] std::string failureSummary() const;
  // The exit status when the outcome is `exited`.
  [[nodiscard]] std::optional<int32_t> exitStatus() const;

  static CommandResult launchFailed(std::string reason) {
    return CommandResult{LaunchFailed{std::move(reason)}, {}, {}, false};
  }

  bool operator==(const CommandResult&) const = default;
};

void to_json(Json& json, const Command& command);
void from_json(const Json& json, Command& command);
void to_json(Json& json, const CommandResult::Outcome& outcome);
void from_json(const Json& json, CommandResult::Outcome& outcome);
void to_json(Json& json, const CommandResult& result);
void from_json(const Json& json, CommandResult& result);

// Receives each piece of output as it is stored. Write it as a thread-safe sink (a runner may
// call it from two threads at once), but it is never called after run() has returned, so it
// may refer to the caller's locals.
using OutputHandler = std::function<void(std::string_view)>;

// The one interface through which every subsystem runs external programs. Implementations are
// safe to share between threads. run() blocks the calling thread until the run has ended and
// never throws; requesting stop on `stop` cancels the run.
class CommandRunning {
 public:
  virtual ~CommandRunning() = default;

  CommandResult run(const Command& command, std::stop_token stop = {}) {
    return execute(command, nullptr, stop);
  }
  CommandResult run(const Command& command, const OutputHandler& onOutput,
                    std::stop_token stop = {}) {
    return execute(command, onOutput, stop);
  }

 protected:
  virtual CommandResult execute(const Command& command, const OutputHandler& onOutput,
                                std::stop_token stop) = 0;
};

// Starts real child processes: no shell, standard input from /dev/null, both streams captured
// under one cap while the pipes keep draining, a time-out and cancellation. Each child leads a
// process group of its own, and the time-out, the cancellation and the kill signal that whole
// group: a child that ignores the termination request is killed after `killGrace` seconds, and
// once a stopped child has ended, what is left of its group is killed too. The calling thread
// itself waits on the child's pipes; the result comes at most 2 seconds after the child ended
// even when a background process it left behind still holds the pipes (they are drained
// and discarded elsewhere from then on).
class ProcessRunner final : public CommandRunning {
 public:
  explicit ProcessRunner(Environment baseEnvironment, double killGrace = 3.0);

  // HOME, USER, LOGNAME, TMPDIR, LANG, LC_ALL and SHELL copied when present, and
  // PATH=/usr/bin:/bin:/usr/sbin:/sbin.
  [[nodiscard]] static Environment minimalEnvironment(const Environment& from);
  // This process's own environment as a map.
  [[nodiscard]] static Environment processEnvironment();

  [[nodiscard]] const Environment& baseEnvironment() const { return baseEnvironment_; }
  // The child's environment for `command`: the base environment, PATH with the executable's
  // folder first, then the command's own variables (which may replace PATH).
  [[nodiscard]] Environment environmentFor(const Command& command) const;

 protected:
  CommandResult execute(const Command& command, const OutputHandler& onOutput,
                        std::stop_token stop) override;

 private:
  CommandResult launchAndCollect(const Command& command, const OutputHandler& onOutput,
                                 std::stop_token stop);

  Environment baseEnvironment_;
  double killGrace_;
};

}  // namespace benchloft
