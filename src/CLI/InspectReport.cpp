#include <chrono>

#include "CLI/HeadlessReports.h"
#include "Core/Text.h"
#include "Features/ProjectInspector.h"

namespace benchloft {

bool HeadlessCLI::inspectAvailable() { return true; }

// The command line and the folder were checked before the scan.
void HeadlessCLI::printInspect(const ReportInput& input, std::ostream& out) {
  // File names, versions and notes come from the project's own files: a control character
  // in them is shown escaped, never sent to the terminal.
  const auto safe = [](std::string_view text) { return escapeControlCharacters(text); };
  const ProjectInspector inspector(input.launch.layout);
  const ProjectReport report =
      inspector.inspect(input.arguments[2], input.snapshot, std::chrono::system_clock::now());

  std::string files;
  for (const auto& file : report.filesRead) {
    if (!files.empty()) files += ", ";
    files += file;
  }
  out << "files read: " << safe(files) << '\n';
  for (const auto& status : report.statuses) {
    out << '[' << toString(status.state) << "] " << safe(status.id()) << ": "
        << safe(status.explanation) << '\n';
  }
  for (const auto& note : report.notes) out << "  note: " << safe(note) << '\n';
}

}  // namespace benchloft
