#pragma once

#include <string>
#include <vector>

namespace benchloft {

// Small file-system questions that never throw: a failure reads as "no".

// A regular file (links followed) that this process may execute.
[[nodiscard]] bool isExecutableFile(const std::string& path);
// A folder (links followed).
[[nodiscard]] bool isFolder(const std::string& path);
// The entry names of a folder in plain byte order, so results never depend on the file
// system's listing order; none when it cannot be listed, and what was seen when listing fails
// half-way.
[[nodiscard]] std::vector<std::string> sortedEntryNames(const std::string& folder);

}  // namespace benchloft
