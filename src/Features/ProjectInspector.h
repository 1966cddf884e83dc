#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Json.h"
#include "Features/ProjectDeclarations.h"
#include "Inventory/LaunchEnvironment.h"
#include "Inventory/Models.h"
#include "Managers/PythonPackages.h"

namespace benchloft {

// One per-project way to satisfy a requirement. An option that cannot be carried out is still
// listed, with the reason, so the user learns what to do by hand.
struct SwitchOption {
  std::string manager;  // "mise", "nvm", "uv", "pyenv", "rbenv", "herd", or "none"
  std::string version;  // the version the option would select
  std::string summary;  // one sentence, the option's title
  bool available = false;
  std::string unavailableReason;  // empty when available

  // manager + "|" + version.
  [[nodiscard]] std::string id() const { return manager + "|" + version; }

  bool operator==(const SwitchOption&) const = default;
};

// The verdict on one requirement against the inventory.
struct RequirementStatus {
  // Raw values equal the case names.
  enum class State { satisfied, mismatch, missing, unknown };

  ProjectRequirement requirement;
  State state = State::unknown;
  // The installation that wins on PATH; absent when none wins or the virtual environment decides.
  std::optional<std::string> resolvedInstallationID;
  std::optional<std::string> resolvedVersion;  // the version that would run here
  std::string resolvedSource;                  // who decides what runs here
  std::string explanation;                     // one sentence for the user
  // One line per installed version that satisfies the requirement:
  // version · owner display name · path (home shown as "~").
  std::vector<std::string> matchingInstalled;
  std::vector<std::string> matchingInstallationIDs;  // the same installations, same order
  std::vector<SwitchOption> switchOptions;           // empty when satisfied

  // requirement.toolID + "|" + requirement.file.
  [[nodiscard]] std::string id() const { return requirement.id(); }

  bool operator==(const RequirementStatus&) const = default;
};

[[nodiscard]] std::string toString(RequirementStatus::State state);
[[nodiscard]] std::optional<RequirementStatus::State> requirementStateFromString(
    std::string_view text);

// One inspection of one project folder. Held in memory only, never stored.
struct ProjectReport {
  std::string path;  // exactly as the caller passed it
  std::string name;  // its last path component
  TimePoint inspectedAt{};
  std::vector<std::string> filesRead;
  std::vector<RequirementStatus> statuses;        // one per requirement, in requirement order
  std::vector<std::string> notes;                 // the reader's notes, then the conflict notes
  std::optional<std::string> environmentProblem;  // what is wrong with the Python environment
  // The folder declares Python or has "requirements.txt" or "pyproject.toml".
  bool isPythonProject = false;
  // The first of .venv, venv and env with a readable pyvenv.cfg; the doctor tells a broken
  // environment from a missing one by it.
  std::optional<PythonEnvironment> environment;

  // Every status satisfied and no environment problem (never with no statuses at all).
  [[nodiscard]] bool isReady() const;
  // "No runtime declarations found", "Ready to work", "Could not be fully verified" or
  // "Not ready: N issue(s)".
  [[nodiscard]] std::string headline() const;

  bool operator==(const ProjectReport&) const = default;
};

// Answers "will this project run here?" from the folder's declaration files and a snapshot.
// Reads files and tests their existence; never runs anything in the folder, never changes
// anything, keeps no state. Safe to use from several threads.
class ProjectInspector {
 public:
  explicit ProjectInspector(MachineLayout layout) : layout(std::move(layout)) {}

  MachineLayout layout;  // its home folder shortens paths and locates Laravel Herd

  // The folder's declarations (see readProjectDeclarations).
  [[nodiscard]] static ProjectDeclarations requirements(std::string_view path);

  [[nodiscard]] ProjectReport inspect(const std::string& path, const InventorySnapshot& snapshot,
                                      TimePoint now) const;

  // The part of `snapshot` an inspection reads: its context and the installations of the tools a
  // project can declare and of the managers its switches go through, in the snapshot's order
  // (no packages, no issues). Inspecting it gives the same report as inspecting the whole, and
  // copying it costs a handful of installations where the whole inventory can hold thousands:
  // a window copies this part on its own thread before inspecting elsewhere.
  [[nodiscard]] static InventorySnapshot consultedPart(const InventorySnapshot& snapshot);

  [[nodiscard]] RequirementStatus status(const ProjectRequirement& requirement,
                                         const std::string& path, const InventorySnapshot& snapshot,
                                         const std::optional<PythonEnvironment>& environment) const;

  // Per-project ways to satisfy `requirement`; `matching` are the installations that satisfy
  // it. Empty for an alias; otherwise at least the "none" fallback.
  [[nodiscard]] std::vector<SwitchOption> switchOptions(
      const ProjectRequirement& requirement, const std::string& path,
      const InventorySnapshot& snapshot, const std::vector<Installation>& matching) const;

  // The PHP versions Laravel Herd has installed (its "phpNN" executables).
  [[nodiscard]] std::vector<Version> snapshotHerdPHP() const;

  // What changing `toolID` machine-wide to `version` would do to the other projects: one
  // sentence per requirement of that tool in each of `projects` except `excluding`.
  [[nodiscard]] std::vector<std::string> impact(std::string_view version, std::string_view toolID,
                                                const std::vector<std::string>& projects,
                                                std::string_view excluding) const;

  // The folder of Laravel Herd under the home folder.
  [[nodiscard]] std::string herdFolder() const;
};

}  // namespace benchloft
