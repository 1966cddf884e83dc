#include "Core/CommandRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "Core/Files.h"
#include "Core/Paths.h"
#include "Core/Text.h"

extern char** environ;

namespace benchloft {

// ---- Command -------------------------------------------------------------------------------

std::string Command::quote(std::string_view word) {
  static constexpr std::string_view kSafe =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./=:@+,%";
  // Any non-ASCII byte is outside the safe set, so checking bytes equals checking scalars.
  if (!word.empty() && word.find_first_not_of(kSafe) == std::string_view::npos) {
    return std::string(word);
  }
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

std::string Command::display() const {
  std::string line = quote(executable);
  for (const auto& argument : arguments) {
    line.push_back(' ');
    line += quote(argument);
  }
  return line;
}

void to_json(Json& json, const Command& command) {
  json = Json{{"executable", command.executable},
              {"arguments", command.arguments},
              {"environment", command.environment},
              {"timeout", command.timeout},
              {"maxOutputBytes", command.maxOutputBytes}};
  putOptional(json, "workingDirectory", command.workingDirectory);
}

void from_json(const Json& json, Command& command) {
  json.at("executable").get_to(command.executable);
  json.at("arguments").get_to(command.arguments);
  json.at("environment").get_to(command.environment);
  getOptional(json, "workingDirectory", command.workingDirectory);
  json.at("timeout").get_to(command.timeout);
  command.maxOutputBytes = getInteger<int64_t>(json.at("maxOutputBytes"));
}

// ---- CommandResult -------------------------------------------------------------------------

bool CommandResult::succeeded() const {
  const auto* exited = std::get_if<Exited>(&outcome);
  return exited && exited->status == 0;
}

std::optional<int32_t> CommandResult::exitStatus() const {
  if (const auto* exited = std::get_if<Exited>(&outcome)) return exited->status;
  return std::nullopt;
}

std::string CommandResult::failureSummary() const {
  struct Visitor {
    const CommandResult& result;
    std::string operator()(const Exited& exited) const {
      if (exited.status == 0) return "Succeeded";
      std::string text = "Exited with code " + std::to_string(exited.status);
      std::string_view err = trimWhitespaceAndNewlines(result.stderrText);
      auto lastBreak = err.rfind('\n');
      std::string last(lastBreak == std::string_view::npos ? err : err.substr(lastBreak + 1));
      if (!last.empty()) text += ": " + last;
      return text;
    }
    std::string operator()(const TimedOut&) const { return "Timed out"; }
    std::string operator()(const Cancelled&) const { return "Cancelled"; }
    std::string operator()(const LaunchFailed& failed) const {
      return "Could not start: " + failed.reason;
    }
  };
  return std::visit(Visitor{*this}, outcome);
}

void to_json(Json& json, const CommandResult::Outcome& outcome) {
  struct Visitor {
    Json operator()(const CommandResult::Exited& e) const {
      return Json{{"exited", Json{{"_0", e.status}}}};
    }
    Json operator()(const CommandResult::TimedOut&) const {
      return Json{{"timedOut", Json::object()}};
    }
    Json operator()(const CommandResult::Cancelled&) const {
      return Json{{"cancelled", Json::object()}};
    }
    Json operator()(const CommandResult::LaunchFailed& f) const {
      return Json{{"launchFailed", Json{{"_0", f.reason}}}};
    }
  };
  json = std::visit(Visitor{}, outcome);
}

void from_json(const Json& json, CommandResult::Outcome& outcome) {
  if (!json.is_object() || json.size() != 1)
    throwDecodeError("Invalid number of keys found, expected one.");
  // Not a structured binding over items(): that binds to a temporary proxy that is gone
  // before the key is read.
  const auto member = json.begin();
  const std::string& key = member.key();
  const Json& payload = member.value();
  // Every case's payload is a keyed container, even an empty one.
  if (!payload.is_object()) throwDecodeError("the payload of " + key + " is not an object");
  if (key == "exited") {
    outcome = CommandResult::Exited{getInteger<int32_t>(payload.at("_0"))};
  } else if (key == "launchFailed") {
    outcome = CommandResult::LaunchFailed{payload.at("_0").get<std::string>()};
  } else if (key == "timedOut") {
    outcome = CommandResult::TimedOut{};
  } else if (key == "cancelled") {
    outcome = CommandResult::Cancelled{};
  } else {
    throwDecodeError("unknown outcome " + key);
  }
}

void to_json(Json& json, const CommandResult& result) {
  json = Json{{"outcome", result.outcome},
              {"stdout", result.stdoutText},
              {"stderr", result.stderrText},
              {"truncated", result.truncated}};
}

void from_json(const Json& json, CommandResult& result) {
  json.at("outcome").get_to(result.outcome);
  json.at("stdout").get_to(result.stdoutText);
  json.at("stderr").get_to(result.stderrText);
  json.at("truncated").get_to(result.truncated);
}

// ---- ProcessRunner -------------------------------------------------------------------------

ProcessRunner::ProcessRunner(Environment baseEnvironment, double killGrace)
    : baseEnvironment_(std::move(baseEnvironment)), killGrace_(killGrace) {}

Environment ProcessRunner::minimalEnvironment(const Environment& from) {
  Environment env;
  for (const char* name : {"HOME", "USER", "LOGNAME", "TMPDIR", "LANG", "LC_ALL", "SHELL"}) {
    if (auto it = from.find(name); it != from.end()) env[name] = it->second;
  }
  env["PATH"] = "/usr/bin:/bin:/usr/sbin:/sbin";
  return env;
}

Environment ProcessRunner::processEnvironment() {
  Environment env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view line(*entry);
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    env.emplace(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
  }
  return env;
}

Environment ProcessRunner::environmentFor(const Command& command) const {
  Environment env = baseEnvironment_;
  std::string folder = parentFolder(command.executable);
  if (folder.empty()) folder = "/";
  const auto basePath = baseEnvironment_.find("PATH");
  env["PATH"] =
      folder + ":" +
      (basePath != baseEnvironment_.end() ? basePath->second : std::string("/usr/bin:/bin"));
  for (const auto& [name, value] : command.environment) env[name] = value;
  return env;
}

namespace {

using SteadyClock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr size_t kChunkBytes = 64 * 1024;
constexpr auto kReaderGrace = std::chrono::milliseconds(2000);
// Anything longer is "never" (and keeps the time arithmetic far from overflow).
constexpr double kForeverSeconds = 1e8;

// Owns one descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// A descriptor among 0–2 (possible when the application runs with a standard stream closed)
// would be clobbered by the child's dup2 sequence; move it out of the way.
int aboveStandardStreams(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

// Both ends close-on-exec from birth, so a child started concurrently by another run never
// inherits them (it would hold our pipe open and delay our end-of-file).
int makePipe(Fd& readEnd, Fd& writeEnd, bool nonBlocking) {
  int fds[2];
#if defined(__linux__)
  if (::pipe2(fds, O_CLOEXEC | (nonBlocking ? O_NONBLOCK : 0)) != 0) return errno;
#else
  // Without pipe2 the flags come a moment later; posix_spawn's POSIX_SPAWN_CLOEXEC_DEFAULT
  // closes that window for our own children.
  if (::pipe(fds) != 0) return errno;
  for (int fd : fds) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (nonBlocking) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
#endif
  readEnd.reset(aboveStandardStreams(fds[0]));
  writeEnd.reset(aboveStandardStreams(fds[1]));
  if (!readEnd || !writeEnd) return errno ? errno : EMFILE;
  return 0;
}

SteadyClock::duration toDuration(double seconds) {
  if (std::isnan(seconds) || seconds <= 0) return SteadyClock::duration::zero();
  return std::chrono::duration_cast<SteadyClock::duration>(Seconds(seconds));
}

int32_t terminationStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return WTERMSIG(status);
  return status;
}

// State of one run shared by the run itself, the cancellation callback and (where the system
// offers no process descriptor) the thread that waits for the child's end.
struct RunState {
  std::mutex lock;
  bool cancelled = false;
  bool timedOut = false;
  pid_t pid = 0;        // 0 until the launch succeeded
  bool ended = false;   // the child is a zombie (set by the waiting thread)
  bool reaped = false;  // the pid may have been recycled once this is set
  int32_t status = 0;
  Fd wakeRead;
  Fd wakeWrite;

  void wake() const {
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(wakeWrite.get(), &byte, 1);
  }

  // The child leads its own process group, and the whole group is signalled: a shell's
  // background jobs and a manager's helpers end with it instead of changing the machine on.
  // Only a group whose leader has not been reaped is signalled, under the lock that the
  // reaping also takes: the leader's zombie keeps its pid (and so the group id) from being
  // handed to some other process in the meantime.
  void signalChildLocked(int signal) const {
    if (pid <= 0 || reaped) return;
    if (::kill(-pid, signal) != 0) ::kill(pid, signal);
  }
  void signalChild(int signal) {
    std::lock_guard guard(lock);
    signalChildLocked(signal);
  }

  // Called once the child is known to have ended, so waitpid returns at once. After a time-out
  // or a cancellation, whatever is left of the child's group is killed first, while the
  // leader's zombie still holds the group id: a run that was stopped leaves nothing running.
  void reap() {
    std::lock_guard guard(lock);
    if (reaped || pid <= 0) return;
    if (cancelled || timedOut) ::kill(-pid, SIGKILL);
    int raw = 0;
    pid_t done = 0;
    do {
      done = ::waitpid(pid, &raw, 0);
    } while (done < 0 && errno == EINTR);
    reaped = true;
    status = done == pid ? terminationStatus(raw) : -1;
  }
};

// A descriptor that becomes readable when the child ends, so the run can wait for the child
// and its pipes in one poll() without a thread of its own; invalid where unsupported.
Fd openProcessDescriptor([[maybe_unused]] pid_t pid) {
#if defined(__linux__) && defined(SYS_pidfd_open)
  return Fd(aboveStandardStreams(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))));
#else
  return Fd();
#endif
}

// Without a process descriptor: waits for the child to end without reaping it (the zombie
// keeps its pid, so signals sent meanwhile cannot reach another process) and wakes the run,
// which reaps it under the lock.
void awaitChild(const std::shared_ptr<RunState>& state, pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    std::lock_guard guard(state->lock);
    state->ended = true;
  }
  state->wake();
}

// A background process that inherited the pipes may keep them open long after the child
// ended. The result does not wait for it, but the pipes are still drained to the end so that
// process never blocks on a full pipe; nothing read here reaches anyone.
void drainInBackground(Fd first, Fd second) {
  try {
    std::thread([first = std::move(first), second = std::move(second)]() mutable {
      std::array<char, 16 * 1024> sink;
      Fd* fds[2] = {&first, &second};
      while (*fds[0] || *fds[1]) {
        pollfd polled[2];
        Fd* owners[2];
        nfds_t count = 0;
        for (Fd* fd : fds) {
          if (*fd) {
            polled[count] = {fd->get(), POLLIN, 0};
            owners[count++] = fd;
          }
        }
        if (::poll(polled, count, -1) < 0) {
          if (errno == EINTR) continue;
          break;
        }
        for (nfds_t k = 0; k < count; ++k) {
          if (polled[k].revents == 0) continue;
          const ssize_t n = ::read(owners[k]->get(), sink.data(), sink.size());
          if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) owners[k]->reset();
        }
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: closing is the only option left (the writer then sees EPIPE).
  }
}

struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  bool actionsReady = false;
  bool attributesReady = false;
  ~SpawnSetup() {
    if (actionsReady) posix_spawn_file_actions_destroy(&actions);
    if (attributesReady) posix_spawnattr_destroy(&attributes);
  }
};

// The descriptors of one run: the child's standard output and error (both ends), and
// /dev/null for its standard input.
struct ChildPipes {
  Fd outRead, outWrite, errRead, errWrite, devNull;

  // The parent's copies of the child's ends go as soon as the child exists (or failed to), so
  // the pipes reach end-of-file when the child and its descendants are done with them.
  void closeChildEnds() {
    outWrite.reset();
    errWrite.reset();
    devNull.reset();
  }
};

// Opens the run's wake-up pipe and the child's pipes; the error text, or nothing.
std::optional<std::string> openPipes(RunState& state, ChildPipes& pipes) {
  if (int error = makePipe(state.wakeRead, state.wakeWrite, true)) return std::strerror(error);
  if (int error = makePipe(pipes.outRead, pipes.outWrite, false)) return std::strerror(error);
  if (int error = makePipe(pipes.errRead, pipes.errWrite, false)) return std::strerror(error);
  pipes.devNull.reset(aboveStandardStreams(::open("/dev/null", O_RDONLY | O_CLOEXEC)));
  if (!pipes.devNull) return std::strerror(errno);
  return std::nullopt;
}

// The child's argument vector and environment, prepared before anything is started. The
// pointer arrays point into the strings beside them, so the value never moves.
struct ChildArguments {
  std::string program;
  std::vector<std::string> argStrings, envStrings;
  std::vector<char*> argv, envp;

  ChildArguments(const Command& command, const Environment& environment)
      : program(command.executable), argStrings(command.arguments) {
    for (const auto& [name, value] : environment) envStrings.push_back(name + "=" + value);
    envp.reserve(envStrings.size() + 1);
    for (auto& entry : envStrings) envp.push_back(entry.data());
    envp.push_back(nullptr);
    argv.reserve(argStrings.size() + 2);
    argv.push_back(program.data());
    for (auto& argument : argStrings) argv.push_back(argument.data());
    argv.push_back(nullptr);
  }
  ChildArguments(const ChildArguments&) = delete;
  ChildArguments& operator=(const ChildArguments&) = delete;
};

// The child's standard streams, working directory, signals and process group; the error
// text, or nothing.
std::optional<std::string> prepareSpawn(SpawnSetup& setup, const ChildPipes& pipes,
                                        const Command& command) {
  if (int error = posix_spawn_file_actions_init(&setup.actions)) return std::strerror(error);
  setup.actionsReady = true;
  if (int error = posix_spawnattr_init(&setup.attributes)) return std::strerror(error);
  setup.attributesReady = true;
  int error = posix_spawn_file_actions_adddup2(&setup.actions, pipes.devNull.get(), STDIN_FILENO);
  if (!error) {
    error = posix_spawn_file_actions_adddup2(&setup.actions, pipes.outWrite.get(), STDOUT_FILENO);
  }
  if (!error) {
    error = posix_spawn_file_actions_adddup2(&setup.actions, pipes.errWrite.get(), STDERR_FILENO);
  }
  // Our own descriptors are close-on-exec already; this also keeps out whatever the
  // application inherited or a library opened without that flag.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  if (!error) error = posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
#endif
  if (!error && command.workingDirectory) {
    error = posix_spawn_file_actions_addchdir_np(&setup.actions, command.workingDirectory->c_str());
  }
  // The child starts with every signal unblocked and at its default action: a signal the
  // application ignores (SIGPIPE, say) must not stay ignored in the programs it runs.
  sigset_t noSignals, allSignals;
  sigemptyset(&noSignals);
  sigfillset(&allSignals);
  // Its own process group (group id = its pid), so that stopping the run reaches everything
  // it started.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP;
#if defined(__APPLE__)
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
  if (!error) error = posix_spawnattr_setsigmask(&setup.attributes, &noSignals);
  if (!error) error = posix_spawnattr_setsigdefault(&setup.attributes, &allSignals);
  if (!error) error = posix_spawnattr_setpgroup(&setup.attributes, 0);
  if (!error) error = posix_spawnattr_setflags(&setup.attributes, flags);
  if (error) return std::strerror(error);
  return std::nullopt;
}

// What the child printed, up to the run's cap over both streams together; each kept chunk also
// goes to the live sink.
class OutputKeeper {
 public:
  OutputKeeper(int64_t limit, const OutputHandler& onOutput) : limit_(limit), onOutput_(onOutput) {}

  void keep(size_t stream, const char* data, size_t size) {
    const auto used = static_cast<int64_t>(kept[0].size() + kept[1].size());
    if (used >= limit_) {  // also every chunk when the cap is 0 or negative
      truncated = true;
      return;
    }
    const size_t room = static_cast<size_t>(limit_ - used);
    const size_t taken = std::min(size, room);
    if (taken < size) truncated = true;
    kept[stream].append(data, taken);
    if (onOutput_) {
      try {
        onOutput_(sanitizeUTF8(std::string_view(data, taken)));
      } catch (...) {
        // A failing sink must not leave the child and its pipes unattended.
      }
    }
  }

  std::array<std::string, 2> kept;  // standard output, standard error
  bool truncated = false;

 private:
  int64_t limit_;
  const OutputHandler& onOutput_;
};

// The time-out of a run and the kill that follows a polite request (after a time-out or a
// cancellation) when the child does not end.
struct Deadlines {
  Deadlines(const Command& command, SteadyClock::time_point launched, double killGraceSeconds)
      : timeoutDone(command.timeout >= kForeverSeconds),  // NaN: at once
        timeoutAt(launched +
                  (timeoutDone ? SteadyClock::duration::zero() : toDuration(command.timeout))),
        killGrace(toDuration(std::min(killGraceSeconds, kForeverSeconds))) {}

  // For a child not yet reaped: sends what is due at `now` and returns when to look again
  // (nothing: only when something happens).
  std::optional<SteadyClock::time_point> enforce(RunState& state, bool cancelled,
                                                 SteadyClock::time_point now) {
    if (cancelled && !killAt) killAt = now + killGrace;
    if (!timeoutDone && now >= timeoutAt) {
      timeoutDone = true;
      std::lock_guard guard(state.lock);
      if (!state.reaped) {
        state.timedOut = true;
        state.signalChildLocked(SIGTERM);
        if (!killAt || *killAt > now + killGrace) killAt = now + killGrace;
      }
    }
    // A child that ignores the polite request is not allowed to hold up the run forever.
    if (killAt && !killSent && now >= *killAt) {
      killSent = true;
      state.signalChild(SIGKILL);
    }
    std::optional<SteadyClock::time_point> next;
    if (!timeoutDone) next = timeoutAt;
    if (killAt && !killSent && (!next || *killAt < *next)) next = killAt;
    return next;
  }

  bool timeoutDone;
  SteadyClock::time_point timeoutAt;
  SteadyClock::duration killGrace;
  std::optional<SteadyClock::time_point> killAt;
  bool killSent = false;
};

// Milliseconds until `next` for poll(); -1 (wait for something to happen) without one.
int waitMillis(const std::optional<SteadyClock::time_point>& next, SteadyClock::time_point now) {
  if (!next) return -1;
  const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
  return static_cast<int>(std::clamp<int64_t>(remaining, 0, 1'000'000));
}

// One wait for the wake-up pipe, the child's end and its output; then reads what arrived and
// reaps a child that ended.
void pollOnce(RunState& state, Fd& processFd, bool reaped, std::array<Fd*, 2>& pipes,
              OutputKeeper& keeper, char* chunk, int waitMs) {
  std::array<pollfd, 4> polled{};
  std::array<size_t, 4> streamOf{};
  nfds_t count = 0;
  polled[count++] = {state.wakeRead.get(), POLLIN, 0};
  const bool watchProcess = processFd && !reaped;
  if (watchProcess) polled[count++] = {processFd.get(), POLLIN, 0};
  const nfds_t firstPipe = count;
  for (size_t stream = 0; stream < pipes.size(); ++stream) {
    if (*pipes[stream]) {
      streamOf[count] = stream;
      polled[count++] = {pipes[stream]->get(), POLLIN, 0};
    }
  }
  if (::poll(polled.data(), count, waitMs) < 0) return;  // EINTR; deadlines are re-read
  if (polled[0].revents) {
    char sink[64];
    while (::read(state.wakeRead.get(), sink, sizeof sink) > 0) {
    }
  }
  if (watchProcess && polled[1].revents) {
    state.reap();
    processFd.reset();
  }
  for (nfds_t k = firstPipe; k < count; ++k) {
    if (polled[k].revents == 0) continue;
    Fd& pipe = *pipes[streamOf[k]];
    const ssize_t n = ::read(pipe.get(), chunk, kChunkBytes);
    if (n > 0) {
      keeper.keep(streamOf[k], chunk, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      pipe.reset();
    }
  }
}

// Watches the child until it has been reaped and its pipes are at end-of-file (or the reader's
// grace after its end has passed), enforcing the deadlines meanwhile.
void superviseChild(RunState& state, Fd& processFd, std::array<Fd*, 2> pipes, OutputKeeper& keeper,
                    Deadlines& deadlines) {
  auto chunk = std::make_unique_for_overwrite<char[]>(kChunkBytes);
  std::optional<SteadyClock::time_point> graceEnd;
  for (;;) {
    bool ended = false;
    bool reaped = false;
    bool cancelled = false;
    {
      std::lock_guard guard(state.lock);
      ended = state.ended;
      reaped = state.reaped;
      cancelled = state.cancelled;
    }
    if (ended && !reaped) {
      state.reap();
      reaped = true;
    }
    const auto now = SteadyClock::now();
    std::optional<SteadyClock::time_point> next;
    if (reaped) {
      if (!graceEnd) graceEnd = now + kReaderGrace;
      if ((!*pipes[0] && !*pipes[1]) || now >= *graceEnd) break;
      next = graceEnd;
    } else {
      next = deadlines.enforce(state, cancelled, now);
    }
    pollOnce(state, processFd, reaped, pipes, keeper, chunk.get(), waitMillis(next, now));
  }
}

// The run's result: how it ended and what it printed.
CommandResult resultOf(RunState& state, const OutputKeeper& keeper) {
  CommandResult result;
  {
    std::lock_guard guard(state.lock);
    if (state.cancelled) {
      result.outcome = CommandResult::Cancelled{};
    } else if (state.timedOut) {
      result.outcome = CommandResult::TimedOut{};
    } else {
      result.outcome = CommandResult::Exited{state.status};
    }
  }
  result.stdoutText = sanitizeUTF8(keeper.kept[0]);
  result.stderrText = sanitizeUTF8(keeper.kept[1]);
  result.truncated = keeper.truncated;
  return result;
}

}  // namespace

CommandResult ProcessRunner::execute(const Command& command, const OutputHandler& onOutput,
                                     std::stop_token stop) {
  if (!command.executable.starts_with('/')) {
    return CommandResult::launchFailed("Executable path must be absolute");
  }
  if (!isExecutableFile(command.executable)) {
    return CommandResult::launchFailed("No executable at " + command.executable);
  }
  try {
    return launchAndCollect(command, onOutput, stop);
  } catch (const std::exception& error) {
    // Only resource exhaustion ends up here; the child (if any) was already put down.
    return CommandResult::launchFailed(error.what());
  }
}

CommandResult ProcessRunner::launchAndCollect(const Command& command, const OutputHandler& onOutput,
                                              std::stop_token stop) {
  auto state = std::make_shared<RunState>();
  ChildPipes pipes;
  if (auto error = openPipes(*state, pipes)) return CommandResult::launchFailed(*error);
  const ChildArguments arguments(command, environmentFor(command));
  SpawnSetup setup;
  if (auto error = prepareSpawn(setup, pipes, command)) return CommandResult::launchFailed(*error);

  // Registered before the launch: a stop requested earlier runs the callback right here, and
  // the child is then signalled as soon as it exists.
  std::stop_callback onStop(stop, [state] {
    {
      std::lock_guard guard(state->lock);
      state->cancelled = true;
      state->signalChildLocked(SIGTERM);
    }
    state->wake();
  });

  pid_t pid = 0;
  const int error = posix_spawn(&pid, arguments.program.c_str(), &setup.actions, &setup.attributes,
                                arguments.argv.data(), arguments.envp.data());
  pipes.closeChildEnds();  // also on failure
  if (error) return CommandResult::launchFailed(std::strerror(error));

  const auto launched = SteadyClock::now();
  {
    std::lock_guard guard(state->lock);
    state->pid = pid;
    if (state->cancelled) state->signalChildLocked(SIGTERM);
  }

  Fd processFd = openProcessDescriptor(pid);
  std::jthread waiter;
  if (!processFd) {
    try {
      waiter = std::jthread([state, pid] { awaitChild(state, pid); });
    } catch (const std::system_error& failure) {
      state->signalChild(SIGKILL);
      state->reap();
      return CommandResult::launchFailed(failure.what());
    }
  }
  // Should anything below throw, the child is put down (and reaped, so no zombie stays behind)
  // first so that the waiter can be joined.
  struct KillOnUnwind {
    RunState& state;
    bool armed = true;
    ~KillOnUnwind() {
      if (!armed) return;
      state.signalChild(SIGKILL);
      state.reap();
    }
  } killOnUnwind{*state};

  OutputKeeper keeper(command.maxOutputBytes, onOutput);
  Deadlines deadlines(command, launched, killGrace_);
  superviseChild(*state, processFd, {&pipes.outRead, &pipes.errRead}, keeper, deadlines);

  killOnUnwind.armed = false;
  if (pipes.outRead || pipes.errRead) {
    drainInBackground(std::move(pipes.outRead), std::move(pipes.errRead));
  }
  if (waiter.joinable()) waiter.join();
  return resultOf(*state, keeper);
}

}  // namespace benchloft
