/*
 * Gives UTF-8 text helpers that all step through characters with one decoder, decodeUTF8, so every
 * function counts and cuts characters the same way. sanitizeUTF8 replaces ill-formed sequences,
 * and escapeControlCharacters relies on it so that decoding afterwards always succeeds. The
 * trimming, shortening and prefix functions treat an ill-formed sequence as one character of its
 * consumed length. Format characters are classified through utf8proc's general category.
 */
#include "Core/Text.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstdio>

namespace benchloft {

namespace {

// The UTF-8 encoding of U+FFFD, written once in place of each ill-formed sequence.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The code points Unicode gives the White_Space property, including NEL, no-break space and the
// line and paragraph separators.
bool isUnicodeWhitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

UTF8Sequence decodeUTF8(std::string_view s, std::size_t i) {
  // Reads without a bounds check: the caller guarantees i < size, and the loop below checks i + k
  // before each further byte.
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t lead = byte(i);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  // Narrowing the second byte's range rejects forms that lead bytes alone allow: E0 80 80 is
  // overlong, and its 0x80 falls below 0xA0, so it fails after one byte.
  std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  char32_t scalar = 0;
  // C0 and C1 are excluded because they could only start overlong two-byte forms; they, 0x80–0xBF
  // and F5–FF fall to the one-byte failure.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    scalar = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    scalar = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    scalar = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0xFFFD, 1, false};
  }
  for (std::size_t k = 1; k < length; ++k) {
    // A truncated sequence consumes the k bytes read so far: "E2 82" at the end of the text gives
    // length 2.
    if (i + k >= s.size()) return {0xFFFD, k, false};
    const std::uint8_t b = byte(i + k);
    const std::uint8_t lo = k == 1 ? low : 0x80;
    const std::uint8_t hi = k == 1 ? high : 0xBF;
    // The offending byte is not consumed, so the caller reads it next as the start of a new
    // sequence.
    if (b < lo || b > hi) return {0xFFFD, k, false};
    // Worked case, E2 82 AC: 0x2, then 0x82, then (0x82 << 6) | 0x2C = 0x20AC, the euro sign.
    scalar = (scalar << 6) | (b & 0x3F);
  }
  return {scalar, length, true};
}

bool isValidUTF8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const auto sequence = decodeUTF8(bytes, i);
    if (!sequence.valid) return false;
    i += sequence.length;
  }
  return true;
}

std::string sanitizeUTF8(std::string_view bytes) {
  std::size_t i = 0;
  // Fast path: leading ASCII needs no decoding at all.
  while (i < bytes.size() && static_cast<std::uint8_t>(bytes[i]) < 0x80) ++i;
  // Input that is all ASCII is returned as a plain copy.
  if (i == bytes.size()) return std::string(bytes);

  std::string out;
  out.reserve(bytes.size() + 8);
  out.append(bytes.substr(0, i));
  while (i < bytes.size()) {
    if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
      out.push_back(bytes[i++]);
      continue;
    }
    const auto sequence = decodeUTF8(bytes, i);
    if (sequence.valid) {
      out.append(bytes.substr(i, sequence.length));
    } else {
      out.append(kReplacement);
    }
    i += sequence.length;
  }
  return out;
}

std::string prefixOfCharacters(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t taken = 0; taken < count && pos < text.size(); ++taken) {
    // Each step advances by at least one byte, so an ill-formed sequence counts as one character
    // and the loop always ends.
    pos += decodeUTF8(text, pos).length;
  }
  return std::string(text.substr(0, pos));
}

std::string shortened(std::string_view text, std::size_t maxCharacters) {
  std::size_t pos = 0;
  std::size_t taken = 0;
  while (taken < maxCharacters && pos < text.size()) {
    pos += decodeUTF8(text, pos).length;
    ++taken;
  }
  // The whole text fitted within maxCharacters characters.
  if (pos >= text.size()) return std::string(text);
  std::size_t rest = 0;
  // Counts the remainder with the same rule: "abcdef" with 3 gives "abc … (3 more characters)".
  for (std::size_t at = pos; at < text.size(); ++rest) at += decodeUTF8(text, at).length;
  return std::string(text.substr(0, pos)) + " \u2026 (" + std::to_string(rest) +
         " more characters)";
}

std::string_view trimSpacesAndTabs(std::string_view text) {
  std::size_t begin = text.find_first_not_of(" \t");
  // A text of only spaces and tabs gives an empty view.
  if (begin == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

std::string_view trimWhitespaceAndNewlines(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto sequence = decodeUTF8(text, begin);
    // An ill-formed byte stops trimming, so invalid bytes are never removed.
    if (!sequence.valid || !isUnicodeWhitespace(sequence.scalar)) break;
    begin += sequence.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character (at most 3 continuation bytes).
    std::size_t start = end - 1;
    // Walking back at most 3 steps, start can reach end − 4, enough for a four-byte sequence.
    while (start > begin && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const auto sequence = decodeUTF8(text, start);
    // If the bytes before end do not decode as exactly one sequence ending there, such as a stray
    // continuation byte, trimming stops.
    if (!sequence.valid || start + sequence.length != end ||
        !isUnicodeWhitespace(sequence.scalar)) {
      break;
    }
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string asciiLowercased(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only A–Z change; bytes of multi-byte characters are at least 0x80 and stay untouched.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty pattern would match at every position forever, so the text is returned unchanged.
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(from, start);
    if (at == std::string_view::npos) break;
    out.append(text.substr(start, at - start));
    out.append(to);
    // Searching resumes after the occurrence, so replacements never overlap and inserted text is
    // never rescanned: "aaa" with "aa" gives one replacement followed by "a".
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

std::vector<std::string> splitAt(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    auto end = text.find(separator, start);
    if (end == std::string_view::npos) {
      // An empty text gives one empty piece, and a trailing separator gives a trailing empty
      // piece.
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::string join(const std::vector<std::string>& items, std::string_view separator,
                 std::size_t limit) {
  std::string out;
  std::size_t count = 0;
  for (const auto& item : items) {
    // A limit of 0 gives an empty string; the default npos never matches the count.
    if (count == limit) break;
    if (count++ > 0) out += separator;
    out += item;
  }
  return out;
}

bool isControlOrFormat(char32_t scalar) {
  // C0, DEL and C1 are decided without a lookup.
  if (scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F)) return true;
  // Everything else below U+00A0 is printable, and values past U+10FFFF are not characters, so
  // utf8proc is only asked about real scalars.
  if (scalar < 0xA0 || scalar > 0x10FFFF) return false;
  return utf8proc_category(static_cast<utf8proc_int32_t>(scalar)) == UTF8PROC_CATEGORY_CF;
}

bool containsControlOrFormat(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F) return true;
      ++i;
      continue;
    }
    const auto sequence = decodeUTF8(text, i);
    // Ill-formed sequences are skipped by their consumed length without being classified.
    if (sequence.valid && isControlOrFormat(sequence.scalar)) return true;
    i += sequence.length;
  }
  return false;
}

std::string escapeControlCharacters(std::string_view text) {
  // After sanitizing, every non-ASCII sequence decodes as valid, which the lookup below assumes.
  const std::string clean = sanitizeUTF8(text);
  std::string out;
  out.reserve(clean.size());
  char buffer[24];
  for (std::size_t i = 0; i < clean.size();) {
    const auto c = static_cast<std::uint8_t>(clean[i]);
    // Printable ASCII, including the backslash, is copied as it is.
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(clean[i++]);
      continue;
    }
    if (c < 0x80) {
      switch (c) {
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case 0x1B:
          out += "\\e";
          break;
        default:
          // For example BEL (0x07) becomes "\x07".
          std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
          out += buffer;
      }
      ++i;
      continue;
    }
    // Well-formed after sanitizing.
    const auto sequence = decodeUTF8(clean, i);
    if (isControlOrFormat(sequence.scalar)) {
      std::snprintf(buffer, sizeof buffer, "\\u{%02X}", static_cast<unsigned>(sequence.scalar));
      out += buffer;
    } else {
      out.append(clean, i, sequence.length);
    }
    i += sequence.length;
  }
  return out;
}

}  // namespace benchloft
