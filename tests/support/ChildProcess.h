#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace benchloft::testing {

// A long-running real child process for tests (a listener, a TLS server): standard output and
// standard error are collected together while it runs. The child is killed and reaped when the
// object is destroyed, if it is still running.
class ChildProcess {
 public:
  // argv[0] is an absolute path; the environment is this process's own.
  explicit ChildProcess(std::vector<std::string> argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] bool started() const { return pid_ > 0; }

  // The output so far once it contains `needle`; nothing when the deadline passes or the child
  // ends first.
  std::optional<std::string> waitForOutput(std::string_view needle,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(10));
  [[nodiscard]] std::string output() const;

  // Sends a signal (nothing when the child has been reaped).
  void signal(int number);
  // The exit status (or 128 + signal) once the child ended; nothing at the deadline.
  std::optional<int> waitExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  void read();

  pid_t pid_ = -1;
  int outFd_ = -1;
  std::optional<int> exitCode_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool closed_ = false;
  std::thread reader_;
};

}  // namespace benchloft::testing
