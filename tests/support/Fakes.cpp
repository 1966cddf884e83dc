/*
 * Provides test doubles and file helpers. FakeRunner stands in for CommandRunning: it logs each
 * command and answers from tables of exact display lines and prefixes. FakeHttp stands in for
 * HTTPFetching with answers keyed by exact URL. Each fake keeps its tables and log under one
 * mutex, so a test can configure it while other threads call in. TempDir makes a unique scratch
 * folder and writes files into it. Its destructor widens directory permissions and then removes
 * the whole tree.
 */
#include "support/Fakes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace benchloft::testing {

namespace fs = std::filesystem;

void FakeRunner::on(const std::string& line, CommandResult result, std::string streamed) {
  std::lock_guard guard(mutex_);
  // Registering the same line again replaces the earlier answer.
  exact_[line] = {std::move(result), std::move(streamed)};
}

void FakeRunner::onPrefix(const std::string& prefix, CommandResult result) {
  std::lock_guard guard(mutex_);
  // Prefixes are tried in the order added and the first match wins, so add more specific prefixes
  // first.
  prefixes_.emplace_back(prefix, std::move(result));
}

void FakeRunner::onAny(std::function<CommandResult(const Command&)> handler) {
  std::lock_guard guard(mutex_);
  handler_ = std::move(handler);
}

std::vector<Command> FakeRunner::commands() const {
  std::lock_guard guard(mutex_);
  return commands_;
}

std::vector<std::string> FakeRunner::lines() const {
  std::lock_guard guard(mutex_);
  std::vector<std::string> out;
  for (const auto& command : commands_) out.push_back(command.display());
  return out;
}

CommandResult FakeRunner::ok(std::string stdoutText, std::string stderrText) {
  return CommandResult{CommandResult::Exited{0}, std::move(stdoutText), std::move(stderrText),
                       false};
}

CommandResult FakeRunner::exit(int32_t status, std::string stdoutText, std::string stderrText) {
  return CommandResult{CommandResult::Exited{status}, std::move(stdoutText),
                       std::move(stderrText), false};
}

// The command is logged before any lookup, so even cancelled or unanswered commands show in
// commands(). The handler is copied under the lock and called after it is released, so a handler
// may call back into the fake without deadlock.
CommandResult FakeRunner::execute(const Command& command, const OutputHandler& onOutput,
                                  std::stop_token stop) {
  std::function<CommandResult(const Command&)> handler;
  std::optional<std::pair<CommandResult, std::string>> answer;
  {
    std::lock_guard guard(mutex_);
    commands_.push_back(command);
    auto line = command.display();
    if (auto it = exact_.find(line); it != exact_.end()) {
      answer = it->second;
    } else {
      for (const auto& [prefix, result] : prefixes_) {
        if (line.starts_with(prefix)) {
          answer = std::make_pair(result, std::string());
          break;
        }
      }
    }
    handler = handler_;
  }
  // A stop request wins over any canned answer.
  if (stop.stop_requested()) return CommandResult{CommandResult::Cancelled{}, {}, {}, false};
  if (!answer && handler) answer = std::make_pair(handler(command), std::string());
  if (!answer) return fallback;
  // Non-empty streamed text is sent to onOutput in place of the result's stdout and stderr.
  // Otherwise stdout is sent, then stderr, each only if non-empty. Example: on("git status",
  // ok("a"), "live") streams "live" and returns stdoutText "a".
  if (onOutput) {
    if (!answer->second.empty()) {
      onOutput(answer->second);
    } else {
      if (!answer->first.stdoutText.empty()) onOutput(answer->first.stdoutText);
      if (!answer->first.stderrText.empty()) onOutput(answer->first.stderrText);
    }
  }
  return answer->first;
}

void FakeHttp::on(const std::string& url, HTTPResponse response) {
  std::lock_guard guard(mutex_);
  answers_[url] = std::move(response);
}

void FakeHttp::failOn(const std::string& url, std::string error) {
  std::lock_guard guard(mutex_);
  answers_[url] = std::unexpected(std::move(error));
}

std::vector<std::string> FakeHttp::requests() const {
  std::lock_guard guard(mutex_);
  return requests_;
}

std::expected<HTTPResponse, std::string> FakeHttp::get(const std::string& url, double,
                                                       std::stop_token) {
  std::lock_guard guard(mutex_);
  requests_.push_back(url);
  // Every URL is logged, answered or not; the timeout and stop token are ignored.
  if (auto it = answers_.find(url); it != answers_.end()) return it->second;
  return std::unexpected("FakeHttp has no answer for " + url);
}

TempDir::TempDir() {
  std::string templ = (fs::temp_directory_path() / "benchloft-test-XXXXXX").string();
  // mkdtemp fills in the trailing XXXXXX in place; without a folder no test can go on, so the run
  // aborts.
  if (!mkdtemp(templ.data())) std::abort();
  // Resolve /tmp symlinks so tests can compare resolved paths.
  path_ = fs::canonical(templ);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Make sure nothing read-only stops the clean-up.
  for (auto it = fs::recursive_directory_iterator(
           path_, fs::directory_options::skip_permission_denied, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Owner permissions are added to each directory so remove_all can delete its entries. Symlinks
    // are skipped so that nothing outside the tree changes. All errors are ignored, and folders
    // the walk cannot enter are skipped.
    if (!it->is_symlink(ignored) && it->is_directory(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

fs::path TempDir::write(const fs::path& relative, std::string_view content) {
  auto file = path_ / relative;
  fs::create_directories(file.parent_path());
  // An existing file is overwritten; write errors are not reported.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return file;
}

fs::path TempDir::script(const fs::path& relative, std::string_view body) {
  // The body gets a shebang line before it and a line feed after it, and then the owner-executable
  // mode 0755.
  auto file = write(relative, "#!/bin/sh\n" + std::string(body) + "\n");
  ::chmod(file.c_str(), 0755);
  return file;
}

fs::path TempDir::mkdir(const fs::path& relative) {
  auto dir = path_ / relative;
  fs::create_directories(dir);
  return dir;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  // Streams the whole file as raw bytes into the returned string.
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace benchloft::testing
