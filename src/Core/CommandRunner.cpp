#include "Core/CommandRunner.h"

#include <cstdlib>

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
  json.at("maxOutputBytes").get_to(command.maxOutputBytes);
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

namespace {
std::string trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(kSpace);
  return std::string(text.substr(first, last - first + 1));
}
}  // namespace

std::string CommandResult::failureSummary() const {
  struct Visitor {
    const CommandResult& result;
    std::string operator()(const Exited& exited) const {
      if (exited.status == 0) return "Succeeded";
      std::string text = "Exited with code " + std::to_string(exited.status);
      std::string err = trimmed(result.stderrText);
      auto lastBreak = err.rfind('\n');
      std::string last = lastBreak == std::string::npos ? err : err.substr(lastBreak + 1);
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
  if (!json.is_object() || json.size() != 1) throwDecodeError("Invalid number of keys found, expected one.");
  const auto& [key, payload] = *json.items().begin();
  if (key == "exited") {
    outcome = CommandResult::Exited{payload.at("_0").get<int32_t>()};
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

CommandResult ProcessRunner::execute(const Command& command, const OutputHandler&,
                                     std::stop_token) {
  // Placeholder until the real child-process runner lands.
  (void)killGrace_;
  if (!command.executable.starts_with('/'))
    return CommandResult::launchFailed("Executable path must be absolute");
  return CommandResult::launchFailed("not implemented");
}

}  // namespace benchloft
