/*
 * Tests the Command and CommandResult types of the command runner. It covers how a command is
 * shown as one shell-quoted line and how a result is summed up in one line. It also covers how a
 * command, a result and the outcome variant are written to JSON and read back. Each test walks a
 * table of cases, and the decoding tests also feed malformed JSON that must be rejected.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CommandRunner.h"

namespace benchloft {
namespace {

// display() writes the executable and then each argument. A word of only the characters seen bare
// here (letters, digits, / - = . @ : , % +) is left as it is. Any other word, including an empty
// one or one with non-ASCII text such as café, is wrapped in single quotes. The environment and
// working directory are set only to show that they never appear.
TEST(CommandTest, DisplayQuotesWordsOutsideTheSafeSet) {
  struct Case {
    std::string executable;
    std::vector<std::string> arguments;
    std::string display;
  };
  const std::vector<Case> cases = {
      {"/bin/echo", {"a b", "it's", ""}, "/bin/echo 'a b' 'it'\\''s' ''"},
      {"/opt/homebrew/bin/brew",
       {"upgrade", "--prefix=/opt/homebrew/Cellar", "user@host:1,2%+"},
       "/opt/homebrew/bin/brew upgrade --prefix=/opt/homebrew/Cellar user@host:1,2%+"},
      {"/usr/bin/env",
       {"$HOME", "a;b", "*", "~", "\"q\"", "tab\there"},
       "/usr/bin/env '$HOME' 'a;b' '*' '~' '\"q\"' 'tab\there'"},
      {"/Applications/My App/tool", {"café"}, "'/Applications/My App/tool' 'café'"},
      {"/bin/true", {}, "/bin/true"},
  };
  for (const auto& c : cases) {
    Command command;
    command.executable = c.executable;
    command.arguments = c.arguments;
    command.environment = {{"SECRET", "not shown"}};
    command.workingDirectory = "/not/shown";
    EXPECT_EQ(command.display(), c.display);
  }
  EXPECT_EQ(Command::quote(""), "''");
  // A lone quote becomes '' then \' then '': an empty quoted part, an escaped quote, and another
  // empty quoted part.
  EXPECT_EQ(Command::quote("'"), "''\\'''");
}

// The summary takes the last line of stderr that is not blank: "warning: old\nerror: real
// problem\n\n" gives "error: real problem". Stderr that is empty or only whitespace adds nothing,
// and success, timeouts and cancellations ignore stderr entirely.
TEST(CommandTest, FailureSummaryIsOneLineWithoutAFullStop) {
  struct Case {
    CommandResult::Outcome outcome;
    std::string stderrText;
    std::string summary;
  };
  const std::vector<Case> cases = {
      {CommandResult::Exited{0}, "warning: something\n", "Succeeded"},
      {CommandResult::Exited{3}, "warning: old\nerror: real problem\n\n",
       "Exited with code 3: error: real problem"},
      {CommandResult::Exited{3}, "", "Exited with code 3"},
      {CommandResult::Exited{3}, " \n\t\n", "Exited with code 3"},
      {CommandResult::Exited{1}, "only line", "Exited with code 1: only line"},
      {CommandResult::Exited{-1}, "", "Exited with code -1"},
      {CommandResult::LaunchFailed{"No such file or directory"}, "",
       "Could not start: No such file or directory"},
      {CommandResult::TimedOut{}, "error\n", "Timed out"},
      {CommandResult::Cancelled{}, "error\n", "Cancelled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.summary);
    // Fields in order: outcome, stdout, stderr, truncated.
    const CommandResult result{c.outcome, "", c.stderrText, false};
    EXPECT_EQ(result.failureSummary(), c.summary);
    // Only Exited{0} counts as success; the table's other cases, including Exited{-1}, fail.
    EXPECT_EQ(result.succeeded(), c.summary == "Succeeded");
  }
}

// Each outcome is an object with one key naming its case, and any payload sits under "_0".
// Decoding rejects two keys or none, a missing or wrongly typed "_0", string or bare-value forms,
// and fractions. It also rejects 4294967297 (2^32 + 1) and 1e20, which are outside the exit code's
// range.
TEST(CommandTest, OutcomeUsesTheKeyedFormWithUnderscoreZero) {
  struct Case {
    CommandResult::Outcome outcome;
    std::string json;
  };
  const std::vector<Case> cases = {
      {CommandResult::Exited{0}, R"({"exited":{"_0":0}})"},
      {CommandResult::Exited{1}, R"({"exited":{"_0":1}})"},
      {CommandResult::LaunchFailed{"why"}, R"({"launchFailed":{"_0":"why"}})"},
      {CommandResult::TimedOut{}, R"({"timedOut":{}})"},
      {CommandResult::Cancelled{}, R"({"cancelled":{}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Json(c.outcome).dump(), c.json);
    EXPECT_EQ(decodeJson<CommandResult::Outcome>(std::string_view(c.json)), c.outcome);
  }
  for (const char* bad :
       {R"({"exited":{"_0":0},"timedOut":{}})", R"({})", R"({"exited":{}})",
        R"({"launchFailed":{}})", R"({"finished":{}})", R"({"exited":{"_0":"x"}})", R"("timedOut")",
        R"({"exited":3})", R"({"timedOut":1})", R"({"cancelled":[]})", R"({"exited":{"_0":1.5}})",
        R"({"exited":{"_0":4294967297}})", R"({"exited":{"_0":1e20}})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(decodeJson<CommandResult::Outcome>(std::string_view(bad)));
  }
}

TEST(CommandTest, CommandAndResultRoundTripThroughJson) {
  Command command;
  command.executable = "/opt/homebrew/bin/brew";
  command.arguments = {"info", "--json=v2", "wget"};
  command.environment = {{"HOMEBREW_NO_AUTO_UPDATE", "1"}};
  command.timeout = 12.5;
  command.maxOutputBytes = 8000;
  // An unset working directory is left out of the JSON, and the dump lists keys in alphabetical
  // order.
  Json json = command;
  EXPECT_FALSE(json.contains("workingDirectory"));
  EXPECT_EQ(
      json.dump(),
      R"({"arguments":["info","--json=v2","wget"],"environment":{"HOMEBREW_NO_AUTO_UPDATE":"1"},)"
      R"("executable":"/opt/homebrew/bin/brew","maxOutputBytes":8000,"timeout":12.5})");
  EXPECT_EQ(decodeJson<Command>(json), command);
  command.workingDirectory = "/Users/dev/project";
  EXPECT_EQ(decodeJson<Command>(Json(command)), command);
  // Every key except workingDirectory is required; dropping any one of them makes decoding fail.
  for (const char* key : {"executable", "arguments", "environment", "timeout", "maxOutputBytes"}) {
    Json missing = Json(command);
    missing.erase(key);
    EXPECT_FALSE(decodeJson<Command>(missing)) << key;
  }
  // maxOutputBytes must be a whole number in range given as a number: a fraction, 1e30, the
  // largest 64-bit unsigned value and the string "8000" are all refused.
  for (const Json& cap : {Json(8000.5), Json(1e30), Json(18446744073709551615u), Json("8000")}) {
    Json wrong = Json(command);
    wrong["maxOutputBytes"] = cap;
    EXPECT_FALSE(decodeJson<Command>(wrong)) << cap.dump();
  }

  const CommandResult result{CommandResult::Exited{0}, "out", "err", true};
  EXPECT_EQ(Json(result).dump(),
            R"({"outcome":{"exited":{"_0":0}},"stderr":"err","stdout":"out","truncated":true})");
  EXPECT_EQ(decodeJson<CommandResult>(Json(result)), result);
  // All four result keys are required.
  for (const char* key : {"outcome", "stdout", "stderr", "truncated"}) {
    Json missing = Json(result);
    missing.erase(key);
    EXPECT_FALSE(decodeJson<CommandResult>(missing)) << key;
  }
}

}  // namespace
}  // namespace benchloft
