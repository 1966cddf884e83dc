#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Core/Json.h"

namespace benchloft {

// The user's configuration, saved whole as the document "settings" on every change. Decoding is
// strict: a missing or mistyped required key makes the whole document unreadable, and the
// application then starts from the defaults below.
struct AppSettings {
  static constexpr std::string_view kDocumentName = "settings";
  static constexpr std::size_t kRecentProjectLimit = 12;
  static constexpr std::size_t kNotifiedKeyLimit = 300;

  std::int64_t updateCheckHours = 24;  // below 1: no scheduled check
  bool notificationsEnabled = false;
  bool historyEnabled = false;
  bool probeUnidentified = true;
  std::optional<std::string> terminalPath;  // entries joined with ":"
  std::optional<std::string> terminalPathSource;
  std::optional<TimePoint> terminalPathDate;
  std::vector<std::string> recentProjects;  // resolved paths, most recent first
  std::vector<std::string> notifiedKeys;    // oldest first
  bool hotKeyEnabled = true;
  std::string hotKeyLetter = "D";
  std::vector<std::string> hotKeyModifiers = {"command", "shift"};
  bool excludeMajorInBatch = true;
  std::optional<bool> panelPinned;  // absent counts as not pinned

  bool operator==(const AppSettings&) const = default;
};

void to_json(Json& json, const AppSettings& settings);
void from_json(const Json& json, AppSettings& settings);

}  // namespace benchloft

template <>
struct std::hash<benchloft::AppSettings> {
  std::size_t operator()(const benchloft::AppSettings& settings) const noexcept;
};
