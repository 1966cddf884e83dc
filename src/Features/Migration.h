#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Core/Json.h"
#include "Core/Store.h"
#include "Features/Batch.h"
#include "Inventory/LaunchEnvironment.h"
#include "Inventory/Models.h"
#include "Managers/CheckFailure.h"
#include "Managers/Homebrew.h"
#include "Managers/NpmAdapter.h"
#include "Managers/OperationPlan.h"

namespace benchloft {

// One thing set up on the exporting machine.
struct ManifestItem {
  enum class Kind { formula, cask, npmGlobal, uvTool, runtime, manual };

  Kind kind = Kind::formula;
  std::string name;  // package name, cask token or tool id
  std::string version;
  std::string manager;  // who installed it, as shown
  std::string note;

  // kind + "|" + name, and + "|" + version for a runtime: "runtime|node|20.11.1".
  [[nodiscard]] std::string id() const;

  bool operator==(const ManifestItem&) const = default;
};

[[nodiscard]] std::string toString(ManifestItem::Kind kind);
[[nodiscard]] std::optional<ManifestItem::Kind> manifestKindFromString(std::string_view text);

// An environment profile: what one machine had set up, written to a JSON file the user keeps.
// A profile read from a file is outside input: its names and versions are checked again
// before anything is planned from them.
struct MigrationManifest {
  static constexpr int currentSchema = 1;
  // A profile is a few kilobytes; anything beyond this is refused unread.
  static constexpr std::size_t maxFileBytes = 4u << 20;

  int schemaVersion = currentSchema;
  Uuid id = Uuid::random();
  std::string generator = "Benchloft";
  TimePoint createdAt{};
  std::string sourceArchitecture;
  std::string sourceMacOS;
  std::vector<std::string> sourceBrewPrefixes;
  std::vector<ManifestItem> items;

  // Formulae asked for (with their pins), casks, npm globals, uv tools, runtimes kept by a
  // version manager and installer-only tools; the first item of each id wins. `systemVersion`
  // is the operating system's version text of this machine.
  [[nodiscard]] static MigrationManifest exportFrom(const InventorySnapshot& snapshot,
                                                    TimePoint now, std::string systemVersion);
  // The same with this machine's version text.
  [[nodiscard]] static MigrationManifest exportFrom(const InventorySnapshot& snapshot,
                                                    TimePoint now);
  // Reads a profile file's bytes with every check; items repeated under one id are dropped
  // after their first occurrence.
  [[nodiscard]] static std::expected<MigrationManifest, CheckFailure> decode(
      std::string_view bytes);

  // "Benchloft-profile-YYYY-MM-DD.json" for the UTC date of `now`.
  [[nodiscard]] static std::string proposedFileName(TimePoint now);
  // Encodes and writes the profile atomically: the file at `path` is replaced whole or left as
  // it was. The failure is "Could not write the profile: <reason>".
  [[nodiscard]] std::expected<void, CheckFailure> write(const std::filesystem::path& path) const;

  bool operator==(const MigrationManifest&) const = default;
};

void to_json(Json& json, const ManifestItem::Kind& kind);
void from_json(const Json& json, ManifestItem::Kind& kind);
void to_json(Json& json, const ManifestItem& item);
void from_json(const Json& json, ManifestItem& item);
void to_json(Json& json, const MigrationManifest& manifest);
void from_json(const Json& json, MigrationManifest& manifest);

// This machine's operating system version text, e.g. "Version 12 (Debian GNU/Linux 12
// (bookworm))"; "Unknown" when it cannot be read.
[[nodiscard]] std::string operatingSystemVersionText();

// The progress of restoring one profile, kept as the store document "restore-<PROFILE ID>".
struct RestoreProgress {
  Uuid manifestID;
  TimePoint startedAt{};
  TimePoint updatedAt{};
  std::map<std::string, std::string> attempts;  // item id → status of its last attempt
  bool finished = false;

  // "restore-" + the id as upper-case UUID text. The name comes only from a parsed UUID, so no
  // profile can make it name a path outside the store.
  [[nodiscard]] static std::string documentName(const Uuid& manifestID);
  // Nothing unless `idText` is a UUID.
  [[nodiscard]] static std::optional<std::string> documentName(std::string_view idText);

  // A new progress for a profile whose first restore is previewed now.
  [[nodiscard]] static RestoreProgress start(const Uuid& manifestID, TimePoint now);
  // Records a finished restore batch: each entry's record status ("pending" without a record),
  // the time, and whether nothing is left to retry.
  void record(const BatchSummary& summary, TimePoint now);

  // The saved progress of a profile; nothing when missing or unreadable.
  [[nodiscard]] static std::optional<RestoreProgress> load(DataStore& store,
                                                           const Uuid& manifestID);
  bool save(DataStore& store) const;

  bool operator==(const RestoreProgress&) const = default;
};

void to_json(Json& json, const RestoreProgress& progress);
void from_json(const Json& json, RestoreProgress& progress);

// One profile item compared with this machine.
struct RestoreItem {
  struct State {
    enum class Kind { present, presentOtherVersion, restorable, manual };
    Kind kind = Kind::manual;
    std::string text;  // what was found, what the restore will do, or what to do by hand
    bool operator==(const State&) const = default;
  };

  ManifestItem item;
  State state;
  std::string note;

  [[nodiscard]] std::string id() const { return item.id(); }

  bool operator==(const RestoreItem&) const = default;
};

struct MigrationComparison {
  MigrationManifest manifest;
  std::vector<RestoreItem> items;  // one per profile item, in profile order
  std::optional<std::string> architectureNote;
  std::optional<RestoreProgress> previous;

  [[nodiscard]] std::vector<RestoreItem> present() const;  // present in any version
  [[nodiscard]] std::vector<RestoreItem> restorable() const;
  [[nodiscard]] std::vector<RestoreItem> manual() const;

  bool operator==(const MigrationComparison&) const = default;
};

// Compares profiles with this machine and plans the restore of what is missing.
class MigrationService {
 public:
  MigrationService(HomebrewAdapter brew, NpmAdapter npm, MachineLayout layout)
      : brew(std::move(brew)), npm(std::move(npm)), layout(std::move(layout)) {}

  HomebrewAdapter brew;
  NpmAdapter npm;
  MachineLayout layout;

  // Reads only the snapshot, and whether the active Node's npm is executable.
  [[nodiscard]] MigrationComparison compare(const MigrationManifest& manifest,
                                            const InventorySnapshot& snapshot,
                                            std::optional<RestoreProgress> previous) const;

  struct Plans {
    std::vector<BatchEntry> entries;
    std::vector<std::string> problems;  // "<name>: <why no plan>"
  };
  // One install plan per selected restorable item, in item order.
  [[nodiscard]] Plans plans(const MigrationComparison& comparison,
                            const std::set<std::string>& selected,
                            const InventorySnapshot& snapshot, std::stop_token stop = {}) const;
};

}  // namespace benchloft
