#pragma once

#include <string>
#include <string_view>

namespace benchloft {

// Masks secrets in any text that is shown, logged or recorded, and writes the home folder as
// "~". Every rule judges the text as given and the union of what they find is masked, so no
// rule's mask can hide a secret from another. A mask hides no more than the secret: an address's
// user name and password (any characters but a slash or white space, up to the last "@" before
// the host) are masked and its host and path stay, and a stretch that is exactly a known token
// reads "<redacted-token>". Where the host cannot be told from a password's tail, the password
// wins. Pure; callable from any thread.
namespace Redactor {
[[nodiscard]] std::string redact(std::string_view text, std::string_view home);
}

}  // namespace benchloft
