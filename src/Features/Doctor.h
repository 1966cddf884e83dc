#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Json.h"
#include "Features/ProjectInspector.h"
#include "Inventory/LaunchEnvironment.h"
#include "Inventory/Models.h"

namespace benchloft {

// One thing the environment doctor found wrong or risky, with what it saw, what acting on it
// changes and what to do. Stored inside the "doctor" document.
struct DoctorFinding {
  // Raw values "problem", "warning", "info"; ordered by rank, problems first.
  enum class Severity { problem, warning, info };
  // The raw value is also the title shown to the user ("Runtime conflict", "PATH", …).
  enum class Category {
    runtimeConflict,
    brokenLink,
    architecture,
    pathHygiene,
    notRunning,
    contextDifference,
    project,
    virtualEnvironment,
  };

  // Built only from stable facts (tool ids, paths, versions), so two runs compare by it.
  std::string id;
  Severity severity = Severity::info;
  Category category = Category::runtimeConflict;
  std::string title;
  std::string summary;
  std::vector<std::string> evidence;  // one observed fact a line, in the rule's order
  std::string effectOfChange;
  std::string suggestion;
  std::vector<std::string> installationIDs;
  std::optional<std::string> projectPath;

  bool operator==(const DoctorFinding&) const = default;
};

// 0 for problem, 1 for warning, 2 for info.
[[nodiscard]] int rank(DoctorFinding::Severity severity);
// "Problem", "Warning", "Note".
[[nodiscard]] std::string label(DoctorFinding::Severity severity);
[[nodiscard]] std::string toString(DoctorFinding::Severity severity);
[[nodiscard]] std::optional<DoctorFinding::Severity> severityFromString(std::string_view text);
[[nodiscard]] std::string toString(DoctorFinding::Category category);
[[nodiscard]] std::optional<DoctorFinding::Category> categoryFromString(std::string_view text);

// The result of one examination; the newest is saved as the store document "doctor".
struct DoctorReport {
  TimePoint checkedAt{};
  std::string contextLabel;
  std::vector<DoctorFinding> findings;  // sorted by the examination

  // Which findings of two runs are gone, kept and new; findings are matched by id only.
  struct Comparison {
    std::vector<DoctorFinding> resolved;      // the previous report's, in its order
    std::vector<DoctorFinding> stillPresent;  // this report's, in its order
    std::vector<DoctorFinding> added;         // this report's, in its order

    bool operator==(const Comparison&) const = default;
  };

  // Called on the current report with the previous one. A finding whose texts changed under
  // the same id counts as still present and carries the current texts.
  [[nodiscard]] Comparison compared(const DoctorReport& previous) const;

  bool operator==(const DoctorReport&) const = default;
};

void to_json(Json& json, const DoctorFinding::Severity& severity);
void from_json(const Json& json, DoctorFinding::Severity& severity);
void to_json(Json& json, const DoctorFinding::Category& category);
void from_json(const Json& json, DoctorFinding::Category& category);
void to_json(Json& json, const DoctorFinding& finding);
void from_json(const Json& json, DoctorFinding& finding);
void to_json(Json& json, const DoctorReport& report);
void from_json(const Json& json, DoctorReport& report);

// The environment doctor: pure rules over inventory snapshots. No rule fails, writes or keeps
// state; the only system calls are existence and permission reads of PATH directories and the
// test for the Intel translation runtime.
struct EnvironmentDoctor {
  MachineLayout layout;  // only `home` is used, to show paths with "~"
  // Whose presence means Intel-only binaries can still run on an arm64 machine. Tests point it
  // at a file of their own.
  std::string rosettaRuntimePath = "/Library/Apple/usr/libexec/oah/libRosettaRuntime";

  // A path below home written with "~"; anything else (home itself included) unchanged.
  [[nodiscard]] std::string abbreviated(std::string_view path) const;
  // "<tool> <version> at <path> — <owner>, PATH entry <n>" (or "unknown version", "off PATH").
  [[nodiscard]] std::string describe(const Installation& installation) const;

  // The installation rules.
  [[nodiscard]] std::vector<DoctorFinding> runtimeConflicts(
      const InventorySnapshot& snapshot) const;
  [[nodiscard]] std::vector<DoctorFinding> architecture(const InventorySnapshot& snapshot) const;
  [[nodiscard]] std::vector<DoctorFinding> notRunning(const InventorySnapshot& snapshot) const;
  [[nodiscard]] std::vector<DoctorFinding> orphanShims(const InventorySnapshot& snapshot) const;

  // The PATH and context rules.
  [[nodiscard]] std::vector<DoctorFinding> brokenLinks(const InventorySnapshot& snapshot) const;
  [[nodiscard]] std::vector<DoctorFinding> pathHygiene(const InventorySnapshot& snapshot) const;
  // `terminal` is a snapshot scanned with the PATH of the user's login shell.
  [[nodiscard]] std::vector<DoctorFinding> contextDifferences(
      const InventorySnapshot& app, const InventorySnapshot& terminal) const;

  // The project rule: unmet declarations, the virtual environment, contradictory declarations.
  [[nodiscard]] std::vector<DoctorFinding> projectFindings(const ProjectReport& report) const;

  // Runs every rule in its fixed order (the context rule only with a terminal snapshot, the
  // project rule once per report, in the order given) and sorts the findings: severity first,
  // then title by code point, stable.
  [[nodiscard]] DoctorReport examine(const InventorySnapshot& snapshot,
                                     const std::optional<InventorySnapshot>& terminal,
                                     const std::vector<ProjectReport>& projects,
                                     TimePoint now) const;

  // The examination's order: a before b when its severity ranks lower, or with equal severity
  // when its title (canonically composed) is less in code-point order.
  static void sortFindings(std::vector<DoctorFinding>& findings);
};

// How the doctor shows the moment a terminal PATH was captured: the shared short date form,
// "Dec 14, 2026 at 7:48 AM" (shortDate).
[[nodiscard]] std::string doctorCaptureTime(TimePoint time);

}  // namespace benchloft
