// The doctor's findings about inspected projects: unmet declarations, the Python virtual
// environment, and declarations that contradict each other.

#include <utf8proc.h>

#include <string_view>

#include "Core/Text.h"
#include "Features/Doctor.h"
#include "Inventory/ToolCatalog.h"

namespace benchloft {

namespace {

using Severity = DoctorFinding::Severity;
using Category = DoctorFinding::Category;

// `text` without its first `count` user-perceived characters.
std::string_view droppingCharacters(std::string_view text, std::size_t count) {
  // Walks the bytes one code point at a time with utf8proc and counts a new character wherever the
  // stateful grapheme-break test reports a boundary, so a base letter with its combining marks
  // counts as one character.
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto length = static_cast<utf8proc_ssize_t>(text.size());
  utf8proc_ssize_t at = 0;
  // A negative previous means no code point has been seen yet, so the first code point always
  // opens a character.
  utf8proc_int32_t previous = -1;
  utf8proc_int32_t state = 0;
  std::size_t characters = 0;
  while (at < length) {
    utf8proc_int32_t codepoint = 0;
    utf8proc_ssize_t width = utf8proc_iterate(bytes + at, length - at, &codepoint);
    if (width <= 0) {  // an invalid byte counts as one character of its own
      width = 1;
      codepoint = 0xFFFD;
      // Clearing previous makes the replacement open a character of its own instead of joining the
      // one before it.
      previous = -1;
    }
    if (previous < 0 || utf8proc_grapheme_break_stateful(previous, codepoint, &state)) {
      // Returns at the start of the character numbered count, counting from zero: count 0 gives
      // the whole text, and "Conflict: x" with count 10 gives "x".
      if (characters == count) return text.substr(static_cast<std::size_t>(at));
      ++characters;
    }
    previous = codepoint;
    at += width;
  }
  // A text with count characters or fewer yields an empty view.
  return {};
}

}  // namespace

// Builds findings from one report in a fixed order: one problem for each mismatched or missing
// requirement, at most one about the virtual environment, then one warning for each conflict note.
std::vector<DoctorFinding> EnvironmentDoctor::projectFindings(const ProjectReport& report) const {
  std::vector<DoctorFinding> findings;

  for (const auto& status : report.statuses) {
    // Every other requirement state produces no finding.
    if (status.state != RequirementStatus::State::mismatch &&
        status.state != RequirementStatus::State::missing)
      continue;
    const ProjectRequirement& requirement = status.requirement;
    const ToolDefinition* tool = ToolCatalog::tool(requirement.toolID);
    // A tool the catalog does not know is named by its raw id.
    const std::string toolName = tool ? tool->name : requirement.toolID;
    const SwitchOption* chosen = nullptr;
    // Only the first available option in list order is offered; later available options are
    // ignored.
    for (const auto& option : status.switchOptions) {
      if (option.available) {
        chosen = &option;
        break;
      }
    }

    DoctorFinding finding;
    // The id joins project path, tool id and declaring file with "|", so one tool declared in two
    // files of a project gives two separate findings.
    finding.id = "project|" + report.path + "|" + requirement.toolID + "|" + requirement.file;
    finding.severity = Severity::problem;
    finding.category = Category::project;
    finding.title = report.name + " needs " + toolName + " " + requirement.spec;
    finding.summary = status.explanation;
    finding.evidence.push_back(requirement.file + " declares " + requirement.spec + " (" +
                               asciiLowercased(toString(requirement.kind)) + ").");
    // A requirement that resolved to no version reads "Resolved: nothing".
    finding.evidence.push_back("Resolved: " + status.resolvedVersion.value_or("nothing") + " — " +
                               status.resolvedSource + ".");
    if (status.matchingInstalled.empty()) {
      finding.evidence.push_back("No installed " + toolName + " satisfies the declaration.");
    } else {
      for (const auto& entry : status.matchingInstalled) {
        finding.evidence.push_back("Installed and matching: " + entry);
      }
    }
    if (chosen) {
      finding.effectOfChange = chosen->summary + " Other projects are not affected.";
      finding.suggestion = "Open the project to review the switch.";
    } else {
      // With no available option, the reason shown is that of the first option even when there are
      // several; with no options at all a fixed sentence is used.
      finding.effectOfChange = status.switchOptions.empty()
                                   ? "No project-scoped change is available."
                                   : status.switchOptions.front().unavailableReason;
      finding.suggestion = "Install a matching " + toolName +
                           " with the manager you prefer, then inspect the project again.";
    }
    // The resolved installation comes first, then each matching installation in the status's
    // order; the list is not deduplicated.
    if (status.resolvedInstallationID) {
      finding.installationIDs.push_back(*status.resolvedInstallationID);
    }
    finding.installationIDs.insert(finding.installationIDs.end(),
                                   status.matchingInstallationIDs.begin(),
                                   status.matchingInstallationIDs.end());
    finding.projectPath = report.path;
    findings.push_back(std::move(finding));
  }

  if (report.environmentProblem) {
    DoctorFinding finding;
    finding.id = "venv|" + report.path;
    finding.category = Category::virtualEnvironment;
    // An environment that was found but is broken is a problem; no environment at all is only a
    // warning.
    if (report.environment) {
      finding.severity = Severity::problem;
      finding.title = report.name + " has a broken virtual environment";
      finding.evidence = {
          "pyvenv.cfg at " + abbreviated(report.environment->root) + ".",
          "home = " + report.environment->baseHome.value_or("not declared") + ".",
      };
    } else {
      finding.severity = Severity::warning;
      finding.title = report.name + " has no virtual environment";
      finding.evidence = {"Looked for .venv, venv and env in the project root."};
    }
    // Both cases take their summary from the report's problem text.
    finding.summary = *report.environmentProblem;
    finding.effectOfChange =
        "Creating the environment with a matching interpreter isolates this project's packages "
        "from every other project.";
    finding.suggestion =
        "Create it from the project root, for example `python3 -m venv .venv` or `uv venv`.";
    finding.projectPath = report.path;
    findings.push_back(std::move(finding));
  }

  for (const auto& note : report.notes) {
    // The prefix test is exact and case-sensitive.
    if (!note.starts_with("Conflict:")) continue;
    DoctorFinding finding;
    // The id holds the whole note, so different conflict notes in one project give separate
    // findings.
    finding.id = "decl|" + report.path + "|" + note;
    finding.severity = Severity::warning;
    finding.category = Category::project;
    finding.title = report.name + " has contradictory version declarations";
    // The conflict notes begin with "Conflict: "; the rest is the note's own sentence.
    finding.summary = std::string(droppingCharacters(note, 10));
    std::string files;
    // Joins the file names with ", "; with no files read the evidence reads "Files read: .".
    for (std::size_t i = 0; i < report.filesRead.size(); ++i) {
      if (i > 0) files += ", ";
      files += report.filesRead[i];
    }
    finding.evidence = {"Files read: " + files + "."};
    finding.effectOfChange = "Different tools will pick different versions until the files agree.";
    finding.suggestion = "Make the version file and the manifest agree.";
    finding.projectPath = report.path;
    findings.push_back(std::move(finding));
  }
  return findings;
}

}  // namespace benchloft
