#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace benchloft {

// One UTF-8 sequence as read at a position of a byte text: the one decoder of the system.
struct UTF8Sequence {
  char32_t scalar = 0;     // the decoded character; U+FFFD when the sequence is ill-formed
  std::size_t length = 0;  // bytes consumed: the whole sequence, or the maximal ill-formed subpart
  bool valid = false;
};
// Decodes the sequence starting at `at` (< text.size()). Overlong forms, surrogates and values
// past U+10FFFF are ill-formed; an ill-formed sequence consumes its "maximal subpart" (a
// truncated but otherwise valid prefix, else one byte), so every byte is consumed exactly once.
[[nodiscard]] UTF8Sequence decodeUTF8(std::string_view text, std::size_t at);
// Whether the whole text is well-formed UTF-8.
[[nodiscard]] bool isValidUTF8(std::string_view bytes);

// Decodes bytes as UTF-8, replacing every ill-formed sequence with U+FFFD. Follows the
// "maximal subpart" practice: a truncated but otherwise valid prefix becomes one replacement
// character, any other invalid byte becomes one each. Well-formed input comes back unchanged.
[[nodiscard]] std::string sanitizeUTF8(std::string_view bytes);
// The first `count` characters (an ill-formed sequence counts as one), never cut inside one.
[[nodiscard]] std::string prefixOfCharacters(std::string_view text, std::size_t count);
// The text when it has at most `maxCharacters` characters; otherwise its start followed by
// " … (N more characters)", so a long file or output never fills a record or a line.
[[nodiscard]] std::string shortened(std::string_view text, std::size_t maxCharacters);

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
// The first `limit` items (all by default) with `separator` between them.
[[nodiscard]] std::string join(const std::vector<std::string>& items, std::string_view separator,
                               std::size_t limit = std::string::npos);

// Control characters (C0, DEL, C1) and Unicode format characters (general category Cf: the
// bidirectional overrides and isolates, zero-width characters, the byte-order mark, …). Format
// characters are invisible yet reorder or hide the text around them ("invoice\u202Efdp.exe"
// shows as "invoiceexe.pdf"), so every check and display treats them like control characters.
[[nodiscard]] bool isControlOrFormat(char32_t scalar);
// Whether a well-formed character of the text is a control or format character (ill-formed
// bytes are not looked at here).
[[nodiscard]] bool containsControlOrFormat(std::string_view text);

// Text from outside (a program's output, a file name, a file's content) made safe to print on
// a terminal line or a screen: every control and format character is shown escaped instead of
// acting on the terminal, starting a new line or reordering what follows. C0 controls and DEL
// become "\n", "\r", "\t", "\e" or "\xNN"; C1 controls (U+0080–U+009F) and format characters
// become "\u{NN}" ("\u{202E}", "\u{FEFF}"); a backslash stays as it is. Invalid UTF-8 is
// replaced by U+FFFD first, so no byte can form a control sequence with what follows.
[[nodiscard]] std::string escapeControlCharacters(std::string_view text);

}  // namespace benchloft
