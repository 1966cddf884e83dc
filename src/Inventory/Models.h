#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Json.h"
#include "Inventory/LaunchEnvironment.h"

namespace benchloft {

// Every enumeration below is stored by its raw value, which is exactly the case name; decoding a
// text that is not one of them fails the whole document.

enum class ToolKind { runtime, manager, cli, aiCLI };

// For whom an installation is installed.
enum class InstallScope {
  system,
  global,
  user,
  project,
  virtualEnvironment,
  perDirectory,
  unknown
};

// Who installed an executable.
enum class OwnerKind {
  homebrew,
  homebrewCask,
  nvm,
  mise,
  pyenv,
  asdf,
  uv,
  npmGlobal,
  herd,
  vendorInstaller,
  rbenv,
  rubyGem,
  rustup,
  cargo,
  pipx,
  composerGlobal,
  sdkman,
  jenv,
  javaVM,
  goInstall,
  pnpmGlobal,
  bunGlobal,
  pythonOrg,
  xcodeTools,
  macOS,
  virtualEnvironment,
  unknown,
};

[[nodiscard]] std::string toString(ToolKind kind);
[[nodiscard]] std::optional<ToolKind> toolKindFromString(std::string_view text);
[[nodiscard]] std::string toString(InstallScope scope);
[[nodiscard]] std::optional<InstallScope> installScopeFromString(std::string_view text);
[[nodiscard]] std::string toString(OwnerKind owner);
[[nodiscard]] std::optional<OwnerKind> ownerKindFromString(std::string_view text);
// The user-facing name, e.g. "cargo install" for cargo, "Laravel Herd" for herd.
[[nodiscard]] std::string displayName(OwnerKind owner);
// The same on a given machine: the system's own folders (`macOS`, whose stored raw value stays
// "macOS") are shown under the layout's system name, "Debian GNU/Linux" on a Debian machine.
[[nodiscard]] std::string displayName(OwnerKind owner, const MachineLayout& layout);

// In declaration order.
[[nodiscard]] const std::vector<ToolKind>& allToolKinds();
[[nodiscard]] const std::vector<InstallScope>& allInstallScopes();
[[nodiscard]] const std::vector<OwnerKind>& allOwnerKinds();

// One path through which an executable can be reached.
struct VisiblePath {
  std::string path;              // as found, before symbolic links are resolved
  std::optional<int> pathIndex;  // position of its PATH entry; absent outside PATH
  bool isSymlink = false;

  bool operator==(const VisiblePath&) const = default;
};

// The attribution of one executable to its owner. Never stored.
struct Ownership {
  OwnerKind owner = OwnerKind::unknown;
  std::string detail;
  std::vector<std::string> evidence;  // in the order established
  InstallScope scope = InstallScope::unknown;
  std::optional<std::string> version;  // from the owner's records or folder names
  std::string versionEvidence;
  std::optional<std::string> packageName;
  std::optional<std::string> prefix;
  bool isShim = false;

  bool operator==(const Ownership&) const = default;
};

// One executable copy of one catalog tool (or one nvm folder).
struct Installation {
  std::string id;  // tool id + "|" + resolved path; "nvm|" + folder for an nvm folder
  std::string toolID;
  std::string toolName;
  std::string executableName;
  std::string resolvedPath;
  std::vector<VisiblePath> visiblePaths;
  std::optional<std::string> version;
  std::string versionEvidence;
  std::vector<std::string> architectures;  // header order
  std::string binaryKind;
  OwnerKind owner = OwnerKind::unknown;
  std::string ownerDetail;
  std::vector<std::string> ownerEvidence;
  InstallScope scope = InstallScope::unknown;
  std::optional<std::string> packageName;
  std::optional<std::string> managerPrefix;
  std::vector<std::string> activeFor;  // sorted, unique; empty when it answers no name
  std::string precedence;

  // The smallest pathIndex among the visible paths; nothing when none is on PATH.
  [[nodiscard]] std::optional<int> bestPathIndex() const;

  bool operator==(const Installation&) const = default;
};

// One package a package manager reports.
struct ManagedPackage {
  enum class Kind {
    formula,
    cask,
    npmGlobal,
    uvTool,
    gem,
    composerGlobal,
    pipx,
    cargo,
    pnpmGlobal,
    bunGlobal,
    goBinary,
    rustToolchain,
  };

  Kind kind = Kind::formula;
  std::string name;
  std::string version;
  std::string prefix;
  bool installedOnRequest = false;
  bool pinned = false;
  std::vector<std::string> otherVersions;
  std::optional<std::string> module;  // Go binaries: the module path they were built from

  // kind + "|" + prefix + "|" + name, e.g. "formula|/opt/homebrew|git".
  [[nodiscard]] std::string id() const;

  bool operator==(const ManagedPackage&) const = default;
};

[[nodiscard]] std::string toString(ManagedPackage::Kind kind);
[[nodiscard]] std::optional<ManagedPackage::Kind> packageKindFromString(std::string_view text);
// The manager's user-facing name, e.g. "Homebrew Cask", "uv tool".
[[nodiscard]] std::string managerName(ManagedPackage::Kind kind);
[[nodiscard]] const std::vector<ManagedPackage::Kind>& allPackageKinds();

// One problem met during a scan.
struct ScanIssue {
  enum class Kind { brokenLink, unreadable, probeFailed, probeSkipped, partial };

  Kind kind = Kind::unreadable;
  std::string path;
  std::string message;  // a complete sentence
  std::optional<std::string> toolID;

  // kind + "|" + path.
  [[nodiscard]] std::string id() const;

  bool operator==(const ScanIssue&) const = default;
};

[[nodiscard]] std::string toString(ScanIssue::Kind kind);
[[nodiscard]] std::optional<ScanIssue::Kind> scanIssueKindFromString(std::string_view text);

// The result of one scan; stored as the "inventory" document.
struct InventorySnapshot {
  TimePoint capturedAt{};
  EnvironmentContext context;
  std::string machineArch;
  std::vector<Installation> installations;  // in the scanner's order
  std::vector<ManagedPackage> packages;
  std::vector<ScanIssue> issues;
  std::vector<std::string> brewPrefixes;  // present Homebrew prefixes at scan time
  bool isSandbox = false;

  // The installations of one tool, in snapshot order.
  [[nodiscard]] std::vector<Installation> installationsOf(std::string_view toolID) const;
  // The first installation of the tool, in snapshot order, that answers at least one name.
  [[nodiscard]] std::optional<Installation> active(std::string_view toolID) const;
  // The number of distinct tool ids among the installations.
  [[nodiscard]] std::size_t toolCount() const;

  bool operator==(const InventorySnapshot&) const = default;
};

void to_json(Json& json, const ToolKind& kind);
void from_json(const Json& json, ToolKind& kind);
void to_json(Json& json, const InstallScope& scope);
void from_json(const Json& json, InstallScope& scope);
void to_json(Json& json, const OwnerKind& owner);
void from_json(const Json& json, OwnerKind& owner);
void to_json(Json& json, const ManagedPackage::Kind& kind);
void from_json(const Json& json, ManagedPackage::Kind& kind);
void to_json(Json& json, const ScanIssue::Kind& kind);
void from_json(const Json& json, ScanIssue::Kind& kind);
void to_json(Json& json, const VisiblePath& path);
void from_json(const Json& json, VisiblePath& path);
void to_json(Json& json, const Installation& installation);
void from_json(const Json& json, Installation& installation);
void to_json(Json& json, const ManagedPackage& package);
void from_json(const Json& json, ManagedPackage& package);
void to_json(Json& json, const ScanIssue& issue);
void from_json(const Json& json, ScanIssue& issue);
void to_json(Json& json, const InventorySnapshot& snapshot);
void from_json(const Json& json, InventorySnapshot& snapshot);

}  // namespace benchloft
