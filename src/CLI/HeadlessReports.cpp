/*
 * Reads the command line of the headless mode and prints one plain-text report. requestedReport
 * looks only at the first word after the program name. run then checks the rest of the words,
 * whether this build has the report, the inspect folder and the launch environment; each failure
 * writes to err and returns 2, and all of this happens before the one machine scan that every
 * report shares. When no report is named, commandLineProblem instead requires every word to be a
 * toolkit option, with its value where one is needed. inventoryReport formats installations and
 * issues one by one, with their text escaped.
 */
#include "CLI/HeadlessReports.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>

#include "Core/Text.h"
#include "Inventory/MachineWording.h"
#include "Inventory/Scanner.h"
#include "Inventory/ToolCatalog.h"

namespace benchloft {

std::optional<HeadlessCLI::Report> HeadlessCLI::requestedReport(
    const std::vector<std::string>& arguments) {
  // arguments[0] is the program name, so at least one more word is needed. Matching is exact:
  // "--doctor=x", or a report option that is not the first word, counts as no report.
  if (arguments.size() < 2) return std::nullopt;
  const std::string& first = arguments[1];
  for (Report report : {Report::inventory, Report::updates, Report::doctor, Report::inspect}) {
    if (first == option(report)) return report;
  }
  return std::nullopt;
}

bool HeadlessCLI::isRequested(const std::vector<std::string>& arguments) {
  return requestedReport(arguments).has_value();
}

std::string_view HeadlessCLI::option(Report report) {
  switch (report) {
    case Report::inventory:
      return "--inventory";
    case Report::updates:
      return "--updates";
    case Report::doctor:
      return "--doctor";
    case Report::inspect:
      return "--inspect";
  }
  // Reached only for a value outside the four enumerators.
  return {};
}

bool HeadlessCLI::isAvailable(Report report) {
  switch (report) {
    case Report::inventory:
      return true;
    case Report::updates:
      return updatesAvailable();
    case Report::doctor:
      return doctorAvailable();
    case Report::inspect:
      return inspectAvailable();
  }
  return false;
}

namespace {

// The options Qt's application object reads from the command line and removes before the
// window sees its arguments, with "-" or "--" in front: those that take the next word as their
// value, those that take "=value", and flags. The X11 ones are read only under X11 and are
// harmless elsewhere.
constexpr std::string_view kToolkitOptionsWithValue[] = {
    "platform",    "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "style",  "stylesheet",
    "display",     "geometry",           "name",          "title",  "visual"};
constexpr std::string_view kToolkitOptionsWithEquals[] = {"style", "stylesheet", "qmljsdebugger"};
constexpr std::string_view kToolkitFlags[] = {"reverse", "widgetcount", "nograb", "dograb",
                                              "testability"};

enum class ToolkitOption { none, flag, withValue };

// Worked: "--style x" gives withValue, which consumes the next word; "--style=x" gives flag, since
// its value is attached; "--platform=x" gives none, because only the names in
// kToolkitOptionsWithEquals may take "=value". A bare "-" is left empty after the dashes are
// removed, matches nothing and gives none.
ToolkitOption toolkitOption(std::string_view word) {
  if (!word.starts_with('-')) return ToolkitOption::none;
  word.remove_prefix(word.starts_with("--") ? 2 : 1);
  const auto in = [](std::string_view name, const auto& names) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
  };
  if (const auto equals = word.find('='); equals != std::string_view::npos) {
    return in(word.substr(0, equals), kToolkitOptionsWithEquals) ? ToolkitOption::flag
                                                                 : ToolkitOption::none;
  }
  if (in(word, kToolkitOptionsWithValue)) return ToolkitOption::withValue;
  if (in(word, kToolkitFlags)) return ToolkitOption::flag;
  return ToolkitOption::none;
}

// A word of the command line inside a sentence: quoted, control characters shown escaped.
std::string inQuotes(std::string_view word) { return '"' + escapeControlCharacters(word) + '"'; }

}  // namespace

std::optional<std::string> HeadlessCLI::commandLineProblem(
    const std::vector<std::string>& arguments) {
  // Only --inspect takes a word of its own. Worked: {"benchloft", "--inspect"} has size 2, less
  // than 3, so the folder is missing; {"benchloft", "--doctor", "x"} has size 3, more than 2, so
  // "x" is reported. The "needs the folder" message can only arise for inspect, because
  // requestedReport already guarantees at least two words.
  if (const auto report = requestedReport(arguments)) {
    const std::size_t words = *report == Report::inspect ? 1 : 0;
    if (arguments.size() < 2 + words) return "--inspect needs the folder to inspect.";
    if (arguments.size() > 2 + words) {
      return "unexpected argument " + inQuotes(arguments[2 + words]) + " after " +
             std::string(option(*report)) + ".";
    }
    return std::nullopt;
  }
  // Starts at 1 to skip the program name. A withValue option advances i over its value, so that
  // value is never checked as an option itself.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    switch (toolkitOption(word)) {
      case ToolkitOption::flag:
        continue;
      case ToolkitOption::withValue:
        // An option that needs a value but is the last word.
        if (++i == arguments.size()) return "the option " + inQuotes(word) + " needs a value.";
        continue;
      case ToolkitOption::none:
        // Only the first bad word is reported; the loop returns before looking at the words after
        // it.
        if (word.starts_with('-')) return "unknown option " + inQuotes(word) + ".";
        return "unexpected argument " + inQuotes(word) + ".";
    }
  }
  return std::nullopt;
}

std::string HeadlessCLI::usage() {
  return "usage: benchloft                        open the window\n"
         "       benchloft --inventory            every installation, what wins on PATH\n"
         "       benchloft --updates              what may be updated\n"
         "       benchloft --doctor               the environment doctor's findings\n"
         "       benchloft --inspect <directory>  one project's requirements\n"
         "BENCHLOFT_SANDBOX=<folder> runs against the simulated Mac in that folder.\n";
}

// The empty name is handled first, so unusableFolderReason never sees it. When that function
// returns no reason, the folder is accepted.
std::optional<std::string> HeadlessCLI::inspectFolderProblem(const std::string& folder) {
  std::string named = "--inspect " + inQuotes(folder);
  if (folder.empty()) return named + ": the folder name is empty.";
  std::string reason;
  if (const auto problem = unusableFolderReason(folder)) {
    reason = *problem;
  } else {
    return std::nullopt;
  }
  if (!folder.starts_with('/')) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(folder, error);
    // If the absolute path cannot be worked out, the message simply omits the parenthesized form
    // rather than failing.
    if (!error) named += " (" + escapeControlCharacters(absolute.lexically_normal().string()) + ")";
  }
  // No shell stands between a launcher and this process to expand the tilde.
  if (folder.starts_with('~') && reason == "does not exist") {
    reason += "; \"~\" is expanded only by a shell";
  }
  return named + " " + reason + ".";
}

int HeadlessCLI::run(const std::vector<std::string>& arguments, const Environment& environment,
                     std::ostream& out, std::ostream& err) {
  // Without a report option the usage text goes to err with exit code 2, so invoking run for a
  // window launch counts as a usage error.
  const auto report = requestedReport(arguments);
  if (!report) {
    err << usage();
    return 2;
  }
  if (const auto problem = commandLineProblem(arguments)) {
    err << *problem << '\n' << usage();
    return 2;
  }
  if (!isAvailable(*report)) {
    err << "The " << option(*report) << " report is not in this build yet.\n";
    return 2;
  }
  // Everything that can stop the report is checked before the scan, which takes its time and
  // would otherwise end in a report of nothing that looks like success.
  if (*report == Report::inspect) {
    // arguments[2] exists here: commandLineProblem has already confirmed that --inspect has
    // exactly one folder word.
    if (const auto problem = inspectFolderProblem(arguments[2])) {
      err << *problem << '\n';
      return 2;
    }
  }
  const auto launch = LaunchEnvironment::tryResolve(environment);
  if (!launch) {
    err << launch.error() << '\n';
    return 2;
  }

  // Set before the scan and before any report, since the report text and any printer can read the
  // current wording.
  MachineWording::setCurrent(MachineWording::forLayout(launch->layout));
  // One runner is shared: the scan uses it, and ReportInput passes it on, so the report printers
  // run their processes with the same minimal environment.
  auto runner = std::make_shared<ProcessRunner>(ProcessRunner::minimalEnvironment(environment));
  // The settings document is not read in this mode, so unidentified tools are always probed.
  const InventoryScanner scanner{launch->layout, runner, ToolCatalog::all(), true};
  const InventorySnapshot snapshot =
      scanner.scan(launch->context, std::chrono::system_clock::now());
  // Printed before every report, so each report begins with the context label.
  out << "context: " << launch->context.label << '\n';

  const ReportInput input{arguments, *launch, runner, snapshot};
  switch (*report) {
    case Report::inventory:
      out << inventoryReport(snapshot, launch->layout);
      break;
    case Report::updates:
      printUpdates(input, out);
      break;
    case Report::doctor:
      printDoctor(input, out);
      break;
    case Report::inspect:
      printInspect(input, out);
      break;
  }
  // Exit code 0 once a report has been printed, whatever findings or issues it contains.
  out.flush();
  return 0;
}

std::string HeadlessCLI::inventoryReport(const InventorySnapshot& snapshot,
                                         const MachineLayout& layout) {
  // Versions come from programs' output and paths from file names: either may hold control
  // characters, which are shown escaped so they can neither act on the terminal nor start a
  // line of their own.
  const auto safe = [](std::string_view text) { return escapeControlCharacters(text); };
  std::string text;
  for (const auto& installation : snapshot.installations) {
    // "*" marks an installation that is active for at least one entry in activeFor; any other
    // installation starts with a space, so the columns stay aligned.
    text += installation.activeFor.empty() ? " " : "*";
    text += ' ';
    text += safe(installation.toolName);
    text += ' ';
    // An installation whose version could not be read is shown as "?".
    text += safe(installation.version.value_or("?"));
    text += " [";
    text += displayName(installation.owner, layout);
    text += '/';
    text += toString(installation.scope);
    text += "] ";
    // The path is abbreviated through the layout first and then escaped, so escaping applies to
    // the shortened text that is actually printed.
    text += safe(layout.abbreviate(installation.resolvedPath));
    text += ' ';
    text += safe(join(installation.architectures, ","));
    text += '\n';
    text += "      ";
    text += safe(installation.precedence);
    text += '\n';
  }
  // Packages are only counted; issues are counted here and then listed one per line below.
  text += "packages: " + std::to_string(snapshot.packages.size()) +
          "  issues: " + std::to_string(snapshot.issues.size()) + '\n';
  for (const auto& issue : snapshot.issues) {
    text += "  ! " + toString(issue.kind) + ": " + safe(issue.message) + '\n';
  }
  return text;
}

}  // namespace benchloft
