#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace benchloft {

// Path texts taken apart the same way everywhere. Pure text operations: nothing is resolved or
// read from disk, "~" is not expanded and "." or ".." are not removed.

// Without trailing "/" while longer than one character: "/usr/local/bin//" gives
// "/usr/local/bin", "/" stays "/".
[[nodiscard]] std::string withoutTrailingSlashes(std::string_view path);
// The folder holding the last component: "/a/b" gives "/a", "/x" gives "/", "name" gives "".
// Trailing slashes are ignored ("/a/b/" gives "/a").
[[nodiscard]] std::string parentFolder(std::string_view path);
// The last component: "/a/b" gives "b", "/a/b/" gives "b", "/" gives "/", "name" gives "name".
[[nodiscard]] std::string lastPathComponent(std::string_view path);
// The non-empty components after the first occurrence of `marker`; nothing when it does not
// occur ("/Cellar/" in "/opt/homebrew/Cellar/git/2.45/bin/git" gives git, 2.45, bin, git).
[[nodiscard]] std::optional<std::vector<std::string>> componentsAfter(std::string_view marker,
                                                                      std::string_view path);
// The text after `prefix` up to the next "/" (to the end when there is none).
[[nodiscard]] std::string firstComponentAfter(std::string_view path, std::string_view prefix);

}  // namespace benchloft
