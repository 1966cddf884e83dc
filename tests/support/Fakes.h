#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Core/CommandRunner.h"
#include "Core/HTTPFetching.h"
#include "Core/Store.h"

namespace benchloft::testing {

// Records every Command and answers with canned results keyed by executable + arguments
// (the Command's display line). Unknown commands get `fallback`.
class FakeRunner final : public CommandRunning {
 public:
  // Answer `result` for the command whose display() is `line`.
  void on(const std::string& line, CommandResult result, std::string streamed = {});
  // Answer for any command whose display() starts with `prefix` (checked after exact lines).
  void onPrefix(const std::string& prefix, CommandResult result);
  // Computes the answer; runs after exact and prefix matches fail.
  void onAny(std::function<CommandResult(const Command&)> handler);

  [[nodiscard]] std::vector<Command> commands() const;
  [[nodiscard]] std::vector<std::string> lines() const;

  CommandResult fallback = CommandResult::launchFailed("FakeRunner has no answer");

  static CommandResult ok(std::string stdoutText = {}, std::string stderrText = {});
  static CommandResult exit(int32_t status, std::string stdoutText = {},
                            std::string stderrText = {});

 protected:
  CommandResult execute(const Command& command, const OutputHandler& onOutput,
                        std::stop_token stop) override;

 private:
  mutable std::mutex mutex_;
  std::vector<Command> commands_;
  std::map<std::string, std::pair<CommandResult, std::string>> exact_;
  std::vector<std::pair<std::string, CommandResult>> prefixes_;
  std::function<CommandResult(const Command&)> handler_;
};

class FakeHttp final : public HTTPFetching {
 public:
  void on(const std::string& url, HTTPResponse response);
  void failOn(const std::string& url, std::string error);
  [[nodiscard]] std::vector<std::string> requests() const;

  std::expected<HTTPResponse, std::string> get(const std::string& url, double timeout,
                                               std::stop_token stop = {}) override;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::map<std::string, std::expected<HTTPResponse, std::string>> answers_;
};

class FixedClock final : public Clock {
 public:
  explicit FixedClock(TimePoint time) : time_(time) {}
  [[nodiscard]] TimePoint now() const override { return time_; }
  void set(TimePoint time) { time_ = time; }

 private:
  TimePoint time_;
};

// A fresh folder under the system temporary folder, removed with everything in it on
// destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // Writes a file (creating parent folders) and returns its path.
  std::filesystem::path write(const std::filesystem::path& relative, std::string_view content);
  // Writes an executable "#!/bin/sh" script with `body` and returns its path.
  std::filesystem::path script(const std::filesystem::path& relative, std::string_view body);
  std::filesystem::path mkdir(const std::filesystem::path& relative);

 private:
  std::filesystem::path path_;
};

[[nodiscard]] std::string readFile(const std::filesystem::path& path);

}  // namespace benchloft::testing
