#pragma once

#include <filesystem>
#include <optional>

namespace benchloft {

// The per-user folders the platform gives applications. On macOS these are
// ~/Library/Application Support and ~/Library/Caches; on Linux the XDG data and cache homes.
namespace AppFolders {
[[nodiscard]] std::optional<std::filesystem::path> homeDirectory();
[[nodiscard]] std::optional<std::filesystem::path> applicationSupportDirectory();
[[nodiscard]] std::optional<std::filesystem::path> cachesDirectory();
}  // namespace AppFolders

}  // namespace benchloft
