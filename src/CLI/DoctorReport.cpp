#include <chrono>

#include "CLI/HeadlessReports.h"
#include "Core/Text.h"
#include "Features/Doctor.h"

namespace benchloft {

bool HeadlessCLI::doctorAvailable() { return true; }

// The headless run has no terminal snapshot and no inspected projects, so it shows neither
// app/terminal differences nor project findings.
void HeadlessCLI::printDoctor(const ReportInput& input, std::ostream& out) {
  const EnvironmentDoctor doctor{input.launch.layout};
  const DoctorReport report =
      doctor.examine(input.snapshot, std::nullopt, {}, std::chrono::system_clock::now());
  out << doctorReport(report);
}

std::string HeadlessCLI::doctorReport(const DoctorReport& report) {
  // Titles and summaries carry file names and programs' messages: their control characters are
  // shown escaped so none can act on the terminal or start a line of its own.
  std::string text;
  for (const auto& finding : report.findings) {
    text += "[" + label(finding.severity) + "] " + escapeControlCharacters(finding.title) + "\n";
    text += "      " + escapeControlCharacters(finding.summary) + "\n";
  }
  text += "findings: " + std::to_string(report.findings.size()) + "\n";
  return text;
}

}  // namespace benchloft
