#pragma once

#include <QIcon>
#include <string>
#include <string_view>
#include <vector>

namespace benchloft {

// The screens and the core tables name icons by the product's symbol names ("arrow.clockwise",
// "checkmark.seal.fill", …). This maps each to a freedesktop icon name looked up in the
// installed theme (Breeze first, Adwaita after), so no icon file lives in the repository.
namespace IconProvider {

// The theme icon for a symbol name; a generic icon for a name the table does not know.
[[nodiscard]] QIcon icon(std::string_view symbol);
// The freedesktop name the symbol maps to, empty for an unknown symbol.
[[nodiscard]] std::string themeName(std::string_view symbol);
// Every symbol name of the table (tests check each resolves in the installed theme).
[[nodiscard]] std::vector<std::string> knownSymbols();
// The symbols asked for so far that drew the generic icon (unknown, or missing from the theme).
[[nodiscard]] std::vector<std::string> fellBackSymbols();
// Sets the theme search order once per process.
void install();

}  // namespace IconProvider

}  // namespace benchloft
