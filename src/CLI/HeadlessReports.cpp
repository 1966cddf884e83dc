#include "CLI/HeadlessReports.h"

#include <chrono>
#include <memory>

#include "Core/Text.h"
#include "Inventory/MachineWording.h"
#include "Inventory/Scanner.h"
#include "Inventory/ToolCatalog.h"

namespace benchloft {

std::optional<HeadlessCLI::Report> HeadlessCLI::requestedReport(
    const std::vector<std::string>& arguments) {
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

bool HeadlessCLI::runIfRequested(const std::vector<std::string>& arguments,
                                 const Environment& environment, std::ostream& out) {
  const auto report = requestedReport(arguments);
  if (!report || !isAvailable(*report)) return false;

  // The common start of every report.
  const LaunchEnvironment launch = LaunchEnvironment::resolve(environment);
  MachineWording::setCurrent(MachineWording::forLayout(launch.layout));
  auto runner = std::make_shared<ProcessRunner>(ProcessRunner::minimalEnvironment(environment));
  // The settings document is not read in this mode, so unidentified tools are always probed.
  const InventoryScanner scanner{launch.layout, runner, ToolCatalog::all(), true};
  const InventorySnapshot snapshot = scanner.scan(launch.context, std::chrono::system_clock::now());
  out << "context: " << launch.context.label << '\n';

  const ReportInput input{arguments, launch, runner, snapshot};
  switch (*report) {
    case Report::inventory:
      out << inventoryReport(snapshot, launch.layout);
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
  out.flush();
  return true;
}

std::string HeadlessCLI::inventoryReport(const InventorySnapshot& snapshot,
                                         const MachineLayout& layout) {
  // Versions come from programs' output and paths from file names: either may hold control
  // characters, which are shown escaped so they can neither act on the terminal nor start a
  // line of their own.
  const auto safe = [](std::string_view text) { return escapeControlCharacters(text); };
  std::string text;
  for (const auto& installation : snapshot.installations) {
    text += installation.activeFor.empty() ? " " : "*";
    text += ' ';
    text += safe(installation.toolName);
    text += ' ';
    text += safe(installation.version.value_or("?"));
    text += " [";
    text += displayName(installation.owner, layout);
    text += '/';
    text += toString(installation.scope);
    text += "] ";
    text += safe(layout.abbreviate(installation.resolvedPath));
    text += ' ';
    text += safe(join(installation.architectures, ","));
    text += '\n';
    text += "      ";
    text += safe(installation.precedence);
    text += '\n';
  }
  text += "packages: " + std::to_string(snapshot.packages.size()) +
          "  issues: " + std::to_string(snapshot.issues.size()) + '\n';
  for (const auto& issue : snapshot.issues) {
    text += "  ! " + toString(issue.kind) + ": " + safe(issue.message) + '\n';
  }
  return text;
}

}  // namespace benchloft
