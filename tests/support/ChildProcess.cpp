/*
 * Runs a child with posix_spawn, with standard input read from /dev/null and both output streams
 * sent into one close-on-exec pipe, and drains that pipe on a reader thread into output_, guarded
 * by mutex_. waitForOutput sleeps on changed_ until the needle appears or the pipe closes.
 * waitExit polls waitpid and keeps the status in exitCode_, which signal and the destructor check
 * so that a reaped pid is not signalled. The destructor kills and reaps a running child before
 * joining the reader, which ends only at end of file or a read error.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace benchloft::testing {

ChildProcess::ChildProcess(std::vector<std::string> argv) {
  int fds[2];
  // If this fails, pid_ stays -1, so started() is false and the destructor has nothing to kill.
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Descriptors 1 and 2 share one pipe, so stdout and stderr interleave in output_ in write order;
  // dup2 copies drop close-on-exec, so only these survive exec.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so args[0] must be a path; args point into argv, which
  // outlives the call.
  const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  // The parent's write end is closed next, so the reader sees end of file once the child's copies
  // close.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (error != 0) {
    ::close(fds[0]);
    return;
  }
  pid_ = pid;
  outFd_ = fds[0];
  reader_ = std::thread([this] { read(); });
}

ChildProcess::~ChildProcess() {
  // Only a child not yet reaped is killed; waitExit then reaps it.
  if (pid_ > 0 && !exitCode_) {
    ::kill(pid_, SIGKILL);
    waitExit(std::chrono::seconds(10));
  }
  if (reader_.joinable()) reader_.join();
  if (outFd_ >= 0) ::close(outFd_);
}

void ChildProcess::read() {
  char buffer[4096];
  while (true) {
    const ssize_t size = ::read(outFd_, buffer, sizeof buffer);
    // Interrupted reads retry; end of file and other errors both end reading and set closed_.
    if (size < 0 && errno == EINTR) continue;
    std::lock_guard guard(mutex_);
    if (size <= 0) {
      closed_ = true;
      changed_.notify_all();
      return;
    }
    output_.append(buffer, static_cast<std::size_t>(size));
    changed_.notify_all();
  }
}

std::optional<std::string> ChildProcess::waitForOutput(std::string_view needle,
                                                       std::chrono::milliseconds timeout) {
  std::unique_lock guard(mutex_);
  // closed_ also ends the wait, so a child that exits without printing the needle returns early,
  // and the check below then gives nothing.
  const bool found = changed_.wait_for(guard, timeout, [&] {
    return output_.find(needle) != std::string::npos || closed_;
  });
  if (!found || output_.find(needle) == std::string::npos) return std::nullopt;
  return output_;
}

std::string ChildProcess::output() const {
  std::lock_guard guard(mutex_);
  return output_;
}

void ChildProcess::signal(int number) {
  if (pid_ > 0 && !exitCode_) ::kill(pid_, number);
}

std::optional<int> ChildProcess::waitExit(std::chrono::milliseconds timeout) {
  if (exitCode_) return exitCode_;
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // Example: a child killed by SIGKILL (9) gives 137.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exitCode_;
    }
    // A waitpid error gives nothing and leaves exitCode_ empty.
    if (done < 0) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace benchloft::testing
