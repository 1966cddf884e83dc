#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace benchloft {

// Decodes bytes as UTF-8, replacing every ill-formed sequence with U+FFFD. Follows the
// "maximal subpart" practice: a truncated but otherwise valid prefix becomes one replacement
// character, any other invalid byte becomes one each. Well-formed input comes back unchanged.
[[nodiscard]] std::string sanitizeUTF8(std::string_view bytes);

// Without spaces and tabs at either end.
[[nodiscard]] std::string_view trimSpacesAndTabs(std::string_view text);
// Without Unicode white space and line breaks at either end (invalid bytes are never trimmed).
[[nodiscard]] std::string_view trimWhitespaceAndNewlines(std::string_view text);
// ASCII letters lowered; every other byte unchanged.
[[nodiscard]] std::string asciiLowercased(std::string_view text);
// Every occurrence of `from` (non-empty) replaced by `to`, left to right.
[[nodiscard]] std::string replaceAll(std::string_view text, std::string_view from,
                                     std::string_view to);
// The pieces between separators, empty pieces kept ("a::b" gives "a", "", "b").
[[nodiscard]] std::vector<std::string> splitAt(std::string_view text, char separator);

}  // namespace benchloft
