#pragma once

#include <string>
#include <string_view>

namespace benchloft {

// Decodes bytes as UTF-8, replacing every ill-formed sequence with U+FFFD. Follows the
// "maximal subpart" practice: a truncated but otherwise valid prefix becomes one replacement
// character, any other invalid byte becomes one each. Well-formed input comes back unchanged.
[[nodiscard]] std::string sanitizeUTF8(std::string_view bytes);

}  // namespace benchloft
