#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Json.h"
#include "Core/Store.h"
#include "Inventory/LaunchEnvironment.h"
#include "Inventory/Models.h"
#include "Managers/CheckFailure.h"
#include "Managers/Homebrew.h"
#include "Managers/LanguagePackages.h"
#include "Managers/NpmAdapter.h"
#include "Managers/OperationPlan.h"

namespace benchloft {

// One row of the updates list: what is installed, what may be offered, in which state and why.
// Stored inside the "updates" document; ids stay the same from one check to the next.
struct UpdateItem {
  // The manager of a row. Not in ManagedPackage::Kind's order: the two meet by case name.
  enum class Source {
    formula,
    cask,
    npmGlobal,
    tool,  // read-only rows only
    gem,
    composerGlobal,
    pipx,
    uvTool,
    cargo,
    pnpmGlobal,
    bunGlobal,
    goBinary,
    rustToolchain,
  };

  enum class State {
    available,     // the only state that can be planned
    pinned,        // a newer version exists but Homebrew holds the package back
    upToDate,      // nothing newer
    checkFailed,   // the check did not tell
    notManaged,    // read-only row
    needsRuntime,  // the registry only offers an older version for this prefix's Node
  };

  // "<kind>|<prefix>|<name>" for package rows, "tool|<installation id>" for read-only rows.
  std::string id;
  Source source = Source::formula;
  std::string name;
  std::optional<std::string> toolID;
  std::string prefix;     // the installation's resolved path on read-only rows
  std::string installed;  // "unknown" for a read-only row without version
  std::optional<std::string> candidate;
  State state = State::checkFailed;
  bool isMajor = false;
  std::string reason;                       // one sentence, shown as is
  std::optional<std::string> homepage;      // Homebrew rows only
  std::optional<std::string> releaseNotes;  // a link to the candidate's notes
  std::vector<std::string> dependencies;    // Homebrew rows only
  bool installedOnRequest = false;
  std::optional<std::string> newestRelease;  // npm rows in needsRuntime
  // Language-package rows: the manager executables the snapshot found, used to plan the row.
  std::optional<LanguagePackageAdapter::Tools> tools;

  // "Homebrew", "Homebrew Cask", "npm (global)", "Not managed by Benchloft", or the package
  // kind's manager name.
  [[nodiscard]] std::string managerName() const;

  bool operator==(const UpdateItem&) const = default;
};

[[nodiscard]] std::string toString(UpdateItem::Source source);
[[nodiscard]] std::optional<UpdateItem::Source> updateSourceFromString(std::string_view text);
[[nodiscard]] std::string toString(UpdateItem::State state);
[[nodiscard]] std::optional<UpdateItem::State> updateStateFromString(std::string_view text);

// How one manager at one prefix answered.
struct UpdateSourceResult {
  std::string manager;  // "Homebrew", "npm", or a language kind's manager name
  std::string prefix;
  bool succeeded = false;
  std::string message;

  // manager + "|" + prefix.
  [[nodiscard]] std::string id() const { return manager + "|" + prefix; }

  bool operator==(const UpdateSourceResult&) const = default;
};

// The result of one check; the application keeps the latest as the "updates" document.
struct UpdateCheck {
  TimePoint checkedAt{};
  std::vector<UpdateItem> items;
  std::vector<UpdateSourceResult> sources;
  // True only when refresh was asked and every metadata refresh and registry lookup worked.
  bool refreshedMetadata = false;

  // The rows in state available, in item order.
  [[nodiscard]] std::vector<UpdateItem> available() const;
  // The rows in state checkFailed (rows, never sources), in item order.
  [[nodiscard]] std::vector<UpdateItem> failed() const;

  bool operator==(const UpdateCheck&) const = default;
};

void to_json(Json& json, const UpdateItem::Source& source);
void from_json(const Json& json, UpdateItem::Source& source);
void to_json(Json& json, const UpdateItem::State& state);
void from_json(const Json& json, UpdateItem::State& state);
void to_json(Json& json, const UpdateItem& item);
void from_json(const Json& json, UpdateItem& item);
void to_json(Json& json, const UpdateSourceResult& result);
void from_json(const Json& json, UpdateSourceResult& result);
void to_json(Json& json, const UpdateCheck& check);
void from_json(const Json& json, UpdateCheck& check);

// Builds update rows from a snapshot and turns one available row into a plan through the
// adapter that owns the package. Keeps no state between calls; safe to share between threads.
class UpdatesService {
 public:
  UpdatesService(HomebrewAdapter brew, NpmAdapter npm, LanguagePackageAdapter languages,
                 MachineLayout layout, std::shared_ptr<const Clock> clock)
      : brew(std::move(brew)),
        npm(std::move(npm)),
        languages(std::move(languages)),
        layout(std::move(layout)),
        clock(std::move(clock)) {}

  HomebrewAdapter brew;
  NpmAdapter npm;
  LanguagePackageAdapter languages;
  MachineLayout layout;
  std::shared_ptr<const Clock> clock;

  // Homebrew formula names that are catalog tools under the same id.
  [[nodiscard]] static const std::vector<std::string>& formulaTools();
  // Cask token → catalog tool id.
  [[nodiscard]] static const std::vector<std::pair<std::string, std::string>>& caskTools();

  // One package row with the given state, candidate and reason; homepage, dependencies and
  // newest release are left for the caller.
  [[nodiscard]] static UpdateItem item(const ManagedPackage& package, UpdateItem::State state,
                                       std::optional<std::string> candidate, std::string reason);
  [[nodiscard]] static std::optional<std::string> toolID(std::string_view name, bool cask);
  [[nodiscard]] static std::optional<std::string> releaseNotes(
      const std::optional<std::string>& toolID, const std::optional<std::string>& candidate);
  // The read-only sentence of an installation, chosen by its owner.
  [[nodiscard]] static std::string notManagedReason(const Installation& installation);

  // A plan for an available row with a candidate; any other row is refused with its own reason.
  [[nodiscard]] std::expected<OperationPlan, CheckFailure> plan(const UpdateItem& row,
                                                                std::stop_token stop = {}) const;

  // One row per package each manager reports and per active tool no row covers, one result per
  // manager and prefix consulted. Never fails: a manager's failure becomes a failed source and
  // checkFailed rows. Different managers and prefixes are consulted at the same time; rows and
  // sources keep the fixed order (Homebrew, npm, language packages, read-only rows). Stopping
  // ends the managers' commands early; their rows then report the cancellation.
  [[nodiscard]] UpdateCheck check(const InventorySnapshot& snapshot, bool refresh,
                                  std::stop_token stop = {}) const;
};

}  // namespace benchloft
