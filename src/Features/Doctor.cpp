/*
 * Names, ranks, serializes, compares and sorts doctor findings, and assembles a report from the
 * rule passes. examine gathers each rule's findings in a fixed order and adds terminal and project
 * findings when they are given. sortFindings then orders everything by severity and by composed
 * title. Severity and category each use one table for both writing and parsing, so JSON carries
 * the raw strings and an unknown string fails decoding. compared matches the findings of two
 * reports by id alone.
 */
#include "Features/Doctor.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_set>
#include <utility>

#include "Core/DisplayDates.h"

namespace benchloft {

namespace {

struct SeverityRow {
  DoctorFinding::Severity value;
  const char* raw;
  const char* label;
};

// raw is the stored string and label the shown one; info is shown as "Note".
const SeverityRow kSeverities[] = {
    {DoctorFinding::Severity::problem, "problem", "Problem"},
    {DoctorFinding::Severity::warning, "warning", "Warning"},
    {DoctorFinding::Severity::info, "info", "Note"},
};

struct CategoryRow {
  DoctorFinding::Category value;
  const char* raw;
};

// These raw strings are both written and parsed, so changing one makes saved reports holding the
// old string fail to decode.
const CategoryRow kCategories[] = {
    {DoctorFinding::Category::runtimeConflict, "Runtime conflict"},
    {DoctorFinding::Category::brokenLink, "Broken link"},
    {DoctorFinding::Category::architecture, "Architecture"},
    {DoctorFinding::Category::pathHygiene, "PATH"},
    {DoctorFinding::Category::notRunning, "Does not run"},
    {DoctorFinding::Category::contextDifference, "App vs terminal"},
    {DoctorFinding::Category::project, "Project"},
    {DoctorFinding::Category::virtualEnvironment, "Virtual environment"},
};

// The canonically composed form, so a title holding a decomposed letter sorts where its
// composed twin does. Text that is not valid UTF-8 is compared as it is.
std::string composed(const std::string& text) {
  // ASCII text is already in composed form, so the library call is skipped.
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return text;
  // utf8proc_NFC returns a newly allocated NUL-terminated string, or null when the input is not
  // valid UTF-8. The string is copied and then freed.
  utf8proc_uint8_t* result = utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(text.c_str()));
  if (result == nullptr) return text;
  std::string out(reinterpret_cast<const char*>(result));
  std::free(result);
  return out;
}

}  // namespace

int rank(DoctorFinding::Severity severity) {
  switch (severity) {
    case DoctorFinding::Severity::problem:
      return 0;
    case DoctorFinding::Severity::warning:
      return 1;
    case DoctorFinding::Severity::info:
      return 2;
  }
  // Reached only for a value outside the enumeration, which ranks like info.
  return 2;
}

std::string label(DoctorFinding::Severity severity) {
  for (const auto& row : kSeverities) {
    if (row.value == severity) return row.label;
  }
  // Empty for a severity without a table row; toString below does the same.
  return {};
}

std::string toString(DoctorFinding::Severity severity) {
  for (const auto& row : kSeverities) {
    if (row.value == severity) return row.raw;
  }
  return {};
}

std::optional<DoctorFinding::Severity> severityFromString(std::string_view text) {
  for (const auto& row : kSeverities) {
    if (text == row.raw) return row.value;
  }
  return std::nullopt;
}

std::string toString(DoctorFinding::Category category) {
  for (const auto& row : kCategories) {
    if (row.value == category) return row.raw;
  }
  return {};
}

std::optional<DoctorFinding::Category> categoryFromString(std::string_view text) {
  for (const auto& row : kCategories) {
    if (text == row.raw) return row.value;
  }
  return std::nullopt;
}

// MARK: Comparison

DoctorReport::Comparison DoctorReport::compared(const DoctorReport& previous) const {
  // The views point into the ids of both reports, which outlive this function.
  std::unordered_set<std::string_view> currentIDs;
  std::unordered_set<std::string_view> previousIDs;
  for (const auto& finding : findings) currentIDs.insert(finding.id);
  for (const auto& finding : previous.findings) previousIDs.insert(finding.id);

  Comparison comparison;
  // resolved keeps the previous report's order, while stillPresent and added keep the current
  // order; stillPresent holds the current copy of each finding.
  for (const auto& finding : previous.findings) {
    if (!currentIDs.contains(finding.id)) comparison.resolved.push_back(finding);
  }
  for (const auto& finding : findings) {
    if (previousIDs.contains(finding.id)) {
      comparison.stillPresent.push_back(finding);
    } else {
      comparison.added.push_back(finding);
    }
  }
  return comparison;
}

// MARK: JSON

void to_json(Json& json, const DoctorFinding::Severity& severity) { json = toString(severity); }

void from_json(const Json& json, DoctorFinding::Severity& severity) {
  auto value = severityFromString(json.get<std::string>());
  // An unknown string throws instead of falling back to a default severity.
  if (!value) throwDecodeError("unknown doctor severity");
  severity = *value;
}

void to_json(Json& json, const DoctorFinding::Category& category) { json = toString(category); }

void from_json(const Json& json, DoctorFinding::Category& category) {
  auto value = categoryFromString(json.get<std::string>());
  if (!value) throwDecodeError("unknown doctor category");
  category = *value;
}

void to_json(Json& json, const DoctorFinding& finding) {
  json = Json{
      {"id", finding.id},
      {"severity", finding.severity},
      {"category", finding.category},
      {"title", finding.title},
      {"summary", finding.summary},
      {"evidence", finding.evidence},
      {"effectOfChange", finding.effectOfChange},
      {"suggestion", finding.suggestion},
      {"installationIDs", finding.installationIDs},
  };
  putOptional(json, "projectPath", finding.projectPath);
}

void from_json(const Json& json, DoctorFinding& finding) {
  // The required fields use at(), which throws when a key is missing; only projectPath may be
  // absent.
  json.at("id").get_to(finding.id);
  json.at("severity").get_to(finding.severity);
  json.at("category").get_to(finding.category);
  json.at("title").get_to(finding.title);
  json.at("summary").get_to(finding.summary);
  json.at("evidence").get_to(finding.evidence);
  json.at("effectOfChange").get_to(finding.effectOfChange);
  json.at("suggestion").get_to(finding.suggestion);
  json.at("installationIDs").get_to(finding.installationIDs);
  getOptional(json, "projectPath", finding.projectPath);
}

void to_json(Json& json, const DoctorReport& report) {
  json = Json{
      {"checkedAt", report.checkedAt},
      {"contextLabel", report.contextLabel},
      {"findings", report.findings},
  };
}

void from_json(const Json& json, DoctorReport& report) {
  json.at("checkedAt").get_to(report.checkedAt);
  json.at("contextLabel").get_to(report.contextLabel);
  json.at("findings").get_to(report.findings);
}

// MARK: Shared pieces of the rules

std::string EnvironmentDoctor::abbreviated(std::string_view path) const {
  return layout.abbreviate(path);
}

std::string EnvironmentDoctor::describe(const Installation& installation) const {
  // The first visible path is shown; the resolved path is used only when no path is visible.
  const std::string& shown = installation.visiblePaths.empty()
                                 ? installation.resolvedPath
                                 : installation.visiblePaths.front().path;
  std::string text = installation.toolName + " " +
                     installation.version.value_or("unknown version") + " at " +
                     abbreviated(shown) + " — " + displayName(installation.owner) + ", ";
  if (auto best = installation.bestPathIndex()) {
    // The index is shown 1-based, so index 0 reads "PATH entry 1".
    text += "PATH entry " + std::to_string(*best + 1);
  } else {
    text += "off PATH";
  }
  return text;
}

// MARK: Examination

DoctorReport EnvironmentDoctor::examine(const InventorySnapshot& snapshot,
                                        const std::optional<InventorySnapshot>& terminal,
                                        const std::vector<ProjectReport>& projects,
                                        TimePoint now) const {
  std::vector<DoctorFinding> findings;
  auto append = [&findings](std::vector<DoctorFinding> more) {
    findings.insert(findings.end(), std::make_move_iterator(more.begin()),
                    std::make_move_iterator(more.end()));
  };
  // The rules append in this order. The sort is stable, so findings with equal severity and equal
  // composed title keep this order.
  append(runtimeConflicts(snapshot));
  append(brokenLinks(snapshot));
  append(architecture(snapshot));
  append(pathHygiene(snapshot));
  append(notRunning(snapshot));
  append(orphanShims(snapshot));
  // Differences between the app and the terminal are checked only when a terminal snapshot is
  // given.
  if (terminal) append(contextDifferences(snapshot, *terminal));
  for (const auto& project : projects) append(projectFindings(project));

  sortFindings(findings);
  return DoctorReport{now, snapshot.context.label, std::move(findings)};
}

void EnvironmentDoctor::sortFindings(std::vector<DoctorFinding>& findings) {
  // Each composed key is made once per finding, not once per comparison.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(findings.size());
  for (std::size_t i = 0; i < findings.size(); ++i)
    keys.emplace_back(composed(findings[i].title), i);
  std::vector<std::size_t> order(findings.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // std::string compares bytes as unsigned char, which for UTF-8 is code-point order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int rankA = rank(findings[a].severity);
    const int rankB = rank(findings[b].severity);
    if (rankA != rankB) return rankA < rankB;
    return keys[a].first < keys[b].first;
  });
  std::vector<DoctorFinding> sorted;
  sorted.reserve(findings.size());
  // order holds each index exactly once, so no finding is moved twice.
  for (std::size_t i : order) sorted.push_back(std::move(findings[i]));
  findings = std::move(sorted);
}

std::string doctorCaptureTime(TimePoint time) { return shortDate(time); }

}  // namespace benchloft
