#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Core/CommandRunner.h"
#include "Inventory/Models.h"

namespace benchloft {

// Whether an installation's executable may be run to ask its version. `reason` is empty when
// the probe is allowed, otherwise the sentence shown as the version evidence.
struct ProbeDecision {
  bool allowed = false;
  std::string reason;

  bool operator==(const ProbeDecision&) const = default;
};

// What one version probe found for the installation at `index` of the scanner's list.
struct ProbeResult {
  std::size_t index = 0;
  std::optional<std::string> version;
  std::string versionEvidence;
  std::optional<ScanIssue> issue;

  bool operator==(const ProbeResult&) const = default;
};

namespace VersionProbe {

inline constexpr double timeoutSeconds = 8.0;
inline constexpr std::int64_t maxOutputBytes = 8000;

// The fixed reasons of the probe rules; the doctor matches issues by these texts.
inline constexpr std::string_view shimReason = "A shim resolves a different version per directory.";
inline constexpr std::string_view installerStubReason =
    "Not asked: running this stub would open the Command Line Tools installer.";
inline constexpr std::string_view unreadableReason = "File attributes could not be read.";
inline constexpr std::string_view worldWritableReason =
    "Not asked: the file is writable by any user.";
inline constexpr std::string_view settingOffReason =
    "Not asked: probing unidentified tools is turned off in Settings.";
inline constexpr std::string_view outsidePathReason =
    "Not asked: unidentified binary outside the observed PATH.";
inline constexpr std::string_view foreignOwnerReason =
    "Not asked: the file belongs to another user.";

// The version in the first line of standard output, a line feed and standard error in which a
// version can be read; nothing when no line holds one.
[[nodiscard]] std::optional<std::string> readVersion(const CommandResult& result);

}  // namespace VersionProbe

}  // namespace benchloft
