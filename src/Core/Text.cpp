#include "Core/Text.h"

#include <cstddef>
#include <cstdint>

namespace benchloft {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `i`, or 0 when it is ill-formed; `prefix`
// receives how many bytes form a valid but incomplete start (at least 1).
size_t wellFormedLength(std::string_view s, size_t i, size_t& prefix) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t lead = byte(i);
  size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    prefix = 1;
    return 0;
  }
  prefix = 1;
  for (size_t k = 1; k < length; ++k) {
    if (i + k >= s.size()) return 0;
    const uint8_t b = byte(i + k);
    const uint8_t lo = k == 1 ? low : 0x80;
    const uint8_t hi = k == 1 ? high : 0xBF;
    if (b < lo || b > hi) return 0;
    prefix = k + 1;
  }
  return length;
}

}  // namespace

std::string sanitizeUTF8(std::string_view bytes) {
  size_t i = 0;
  // Fast path: leading ASCII needs no decoding at all.
  while (i < bytes.size() && static_cast<uint8_t>(bytes[i]) < 0x80) ++i;
  if (i == bytes.size()) return std::string(bytes);

  std::string out;
  out.reserve(bytes.size() + 8);
  out.append(bytes.substr(0, i));
  while (i < bytes.size()) {
    if (static_cast<uint8_t>(bytes[i]) < 0x80) {
      out.push_back(bytes[i++]);
      continue;
    }
    size_t prefix = 1;
    const size_t length = wellFormedLength(bytes, i, prefix);
    if (length > 0) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out.append(kReplacement);
      i += prefix;
    }
  }
  return out;
}

}  // namespace benchloft
