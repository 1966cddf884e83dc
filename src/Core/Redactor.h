#pragma once

#include <string>
#include <string_view>

namespace benchloft {

// Masks secrets in any text that is shown, logged or recorded, and writes the home folder as
// "~". Pure; callable from any thread.
namespace Redactor {
[[nodiscard]] std::string redact(std::string_view text, std::string_view home);
}

}  // namespace benchloft
