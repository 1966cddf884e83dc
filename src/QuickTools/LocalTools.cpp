#include "QuickTools/LocalTools.h"

#include <sys/mman.h>
#include <utf8proc.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "Core/Redactor.h"
#include "Core/Regex.h"
#include "Core/Text.h"

namespace benchloft {

std::string JSONProblem::description() const {
  if (tooLarge) return message;
  if (!line || !column) return "Invalid JSON: " + message;
  return "Invalid JSON at line " + std::to_string(*line) + ", column " + std::to_string(*column) +
         ": " + message;
}

namespace JSONTool {
namespace {

// Tokens are copied in whole 16-byte blocks where both sides allow it: a block copy is one load
// and one store, where a call to memcpy for a short token costs more than the token.
constexpr std::size_t kBlock = 16;

// Copies `size` bytes in blocks; reads and writes up to kBlock - 1 bytes past `size`.
inline void copyBlocks(char* to, const char* from, std::size_t size) {
  for (std::size_t k = 0; k < size; k += kBlock) std::memcpy(to + k, from + k, kBlock);
}

// Measures the output without writing it; used only when an indented text turns out to be
// far larger than its source (deep nesting), to refuse it before a buffer of that size exists.
struct CountingSink {
  std::uint64_t size = 0;
  std::size_t indentSize = 0;
  bool pretty = false;
  void put(char) { ++size; }
  void put(const char*, std::size_t length, std::size_t) { size += length; }
  void newline(std::size_t depth) {
    if (pretty) size += 1 + static_cast<std::uint64_t>(indentSize) * depth;
  }
};

// The output of the walk: one buffer, reserved up front from the source's size, written with
// plain copies (a line break and its indentation are one copy from a prepared run). Past
// `limit` it stops writing and remembers that, while the walk goes on checking the rest. The
// buffer keeps kBlock bytes beyond its capacity, so that block copies may run over the end of
// what they write.
class BufferSink {
 public:
  BufferSink(std::size_t reserve, std::uint64_t limit, std::string_view indent, bool pretty)
      : limit_(limit), indent_(indent), pretty(pretty) {
    grow(reserve);
    breaks_.push_back('\n');
    extendBreaks(1);
  }

  void put(char c) {
    if (room(1)) data_[used_++] = c;
  }
  // `text` may be read `readable` bytes from its start (the rest of the source).
  void put(const char* text, std::size_t length, std::size_t readable) {
    if (!room(length)) return;
    if (readable >= length + kBlock) {
      copyBlocks(data_ + used_, text, length);
    } else {
      std::memcpy(data_ + used_, text, length);
    }
    used_ += length;
  }
  void newline(std::size_t depth) {
    if (!pretty) return;
    const std::uint64_t length = 1 + static_cast<std::uint64_t>(indent_.size()) * depth;
    if (!room(length)) return;
    if (breaks_.size() < length + kBlock) extendBreaks(static_cast<std::size_t>(length));
    copyBlocks(data_ + used_, breaks_.data(), static_cast<std::size_t>(length));
    used_ += static_cast<std::size_t>(length);
  }

  [[nodiscard]] bool overflowed() const { return overflowed_; }
  [[nodiscard]] std::string take() {
    out_.resize(used_);
    return std::move(out_);
  }

 private:
  bool room(std::uint64_t needed) {
    if (needed <= capacity_ - used_) [[likely]] {
      return true;
    }
    return makeRoom(needed);
  }
  [[gnu::noinline]] bool makeRoom(std::uint64_t needed) {
    if (overflowed_) return false;
    const std::uint64_t wanted = used_ + needed;
    if (wanted > limit_) {
      overflowed_ = true;
      std::string().swap(out_);
      data_ = nullptr;
      used_ = capacity_ = 0;
      return false;
    }
    grow(static_cast<std::size_t>(std::min<std::uint64_t>(
        limit_, std::max<std::uint64_t>(wanted, capacity_ + capacity_ / 2))));
    return true;
  }
  void grow(std::size_t capacity) {
    // The whole capacity is the string's size, unfilled; `take` cuts it to what was written.
    out_.resize_and_overwrite(capacity + kBlock, [](char*, std::size_t size) { return size; });
    data_ = out_.data();
    capacity_ = capacity;
    preferLargePages(data_, out_.size());
  }
  [[gnu::noinline]] void extendBreaks(std::size_t length) {
    while (breaks_.size() < length + kBlock) breaks_.append(indent_.empty() ? " " : indent_);
  }

  // Fresh memory costs a page fault per 4 KiB page, which at tens of megabytes takes longer
  // than the formatting itself; large pages take one fault per 2 MiB.
  static void preferLargePages([[maybe_unused]] char* data, [[maybe_unused]] std::size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kLarge = 2u << 20;
    if (size < 4 * kLarge) return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kLarge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
  }

  std::string out_;
  char* data_ = nullptr;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;  // what may be written; the string holds kBlock bytes more
  std::uint64_t limit_;
  std::string_view indent_;
  // "\n" and indentation for the deepest level written so far, and at least kBlock bytes more
  // (only the first part of a copy is kept)
  std::string breaks_;
  bool overflowed_ = false;

 public:
  const bool pretty;
};

bool isJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// ASCII letters and digits: a number or literal that runs on into one of these is invalid.
bool isWordByte(char c) { return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// Length of the well-formed UTF-8 sequence at `i` (2 to 4), or 0.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > s.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char b = byte(i + k);
    if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

struct WalkError {
  std::string message;
  std::size_t offset = 0;
};

// What a scanner returns when the text is invalid; it has set the error.
constexpr std::size_t kFailed = static_cast<std::size_t>(-1);

std::size_t fail(WalkError& error, const char* message, std::size_t at) {
  error.message = message;
  error.offset = at;
  return kFailed;
}

constexpr auto kPlainStringByte = [] {
  std::array<bool, 256> table{};
  for (int c = 0x20; c < 0x80; ++c) table[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return table;
}();

// The offset of the first byte from `i` on that ends a run of plain printable ASCII in a
// string: a quote, a backslash, a control byte or the start of a multi-byte character.
std::size_t skipPlainStringBytes(const char* data, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  // Sixteen bytes a step; the bulk of most strings is plain ASCII.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(' ');
  while (n - i >= kBlock) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    // Compared as signed bytes, every byte from 0x80 up is below a space, like control bytes.
    const __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)),
                     _mm_cmplt_epi8(block, space));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
    if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
    i += kBlock;
  }
#endif
  while (i < n && kPlainStringByte[static_cast<unsigned char>(data[i])]) ++i;
  return i;
}

// Scans a string starting at the opening quote `start`; returns the offset just past the
// closing quote, or kFailed.
std::size_t scanString(std::string_view s, std::size_t start, WalkError& error) {
  std::size_t i = start + 1;
  const std::size_t n = s.size();
  const char* data = s.data();
  while (true) {
    i = skipPlainStringBytes(data, i, n);
    if (i >= n) break;
    const auto c = static_cast<unsigned char>(data[i]);
    if (c == '"') return i + 1;
    if (c == '\\') {
      if (i + 1 >= n) break;
      switch (data[i + 1]) {
        case 'u':
          for (std::size_t k = 2; k < 6; ++k) {
            if (i + k >= n || !isHex(data[i + k])) {
              return fail(error, "Invalid \\u escape in a string.", i);
            }
          }
          i += 6;
          break;
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          i += 2;
          break;
        default:
          return fail(error, "Invalid escape sequence in a string.", i);
      }
    } else if (c < 0x20) {
      return fail(error, "Unescaped control character in a string.", i);
    } else {  // from 0x80 up
      const std::size_t length = utf8SequenceLength(s, i);
      if (length == 0) return fail(error, "Invalid UTF-8 in a string.", i);
      i += length;
    }
  }
  return fail(error, "Unterminated string.", start);
}

// Scans a number starting at `start`; returns the offset just past it, or kFailed.
std::size_t scanNumber(std::string_view s, std::size_t start, WalkError& error) {
  const std::size_t n = s.size();
  const char* data = s.data();
  std::size_t i = start;
  constexpr const char* kInvalid = "Invalid number.";
  if (data[i] == '-') ++i;
  if (i >= n || !isDigit(data[i])) return fail(error, kInvalid, i);
  if (data[i] == '0') {
    ++i;
  } else {
    while (i < n && isDigit(data[i])) ++i;
  }
  if (i < n && data[i] == '.') {
    ++i;
    if (i >= n || !isDigit(data[i])) return fail(error, kInvalid, i);
    while (i < n && isDigit(data[i])) ++i;
  }
  if (i < n && (data[i] == 'e' || data[i] == 'E')) {
    ++i;
    if (i < n && (data[i] == '+' || data[i] == '-')) ++i;
    if (i >= n || !isDigit(data[i])) return fail(error, kInvalid, i);
    while (i < n && isDigit(data[i])) ++i;
  }
  // "01", "1.2.3" or "12abc": the number runs on into something that cannot follow it.
  if (i < n && (isWordByte(data[i]) || data[i] == '.' || data[i] == '+' || data[i] == '-')) {
    return fail(error, kInvalid, i);
  }
  return i;
}

std::size_t scanLiteral(std::string_view s, std::size_t start, WalkError& error) {
  // The three words start with different letters.
  const char first = s[start];
  const std::string_view word = first == 't' ? "true" : first == 'f' ? "false" : "null";
  if (s.substr(start, word.size()) == word) {
    const std::size_t end = start + word.size();
    if (end >= s.size() || !isWordByte(s[end])) return end;
  }
  return fail(error, "Invalid literal; expected true, false or null.", start);
}

// One pass over the text: checks it is exactly one JSON value and writes its tokens to the
// sink. The nesting lives in an explicit stack, so depth costs memory, never call stack.
template <typename Sink>
std::optional<WalkError> walk(std::string_view s, Sink& sink) {
  enum class Expect { value, valueOrClose, key, keyOrClose, colon, commaOrClose, end };
  std::vector<char> stack;  // the open containers' openers
  Expect expect = Expect::value;
  std::size_t lastComma = 0;
  bool afterComma = false;
  std::size_t i = 0;
  const std::size_t n = s.size();
  const char* const data = s.data();
  WalkError error;

  const auto afterValue = [&] { return stack.empty() ? Expect::end : Expect::commaOrClose; };
  const auto closerOf = [](char opener) { return opener == '{' ? '}' : ']'; };
  // Writes the token from `i` to `end` and moves past it.
  const auto token = [&](std::size_t end) {
    sink.put(data + i, end - i, n - i);
    i = end;
  };

  while (true) {
    while (i < n && isJSONSpace(data[i])) ++i;
    if (i >= n) {
      if (expect == Expect::end) return std::nullopt;
      return WalkError{"Unexpected end of input.", n};
    }
    const char c = data[i];
    const bool commaBefore = std::exchange(afterComma, false);
    switch (expect) {
      case Expect::value:
      case Expect::valueOrClose:
      case Expect::key:
      case Expect::keyOrClose: {
        const bool inObject = expect == Expect::key || expect == Expect::keyOrClose;
        const bool fresh = expect == Expect::valueOrClose || expect == Expect::keyOrClose;
        if (c == '}' || c == ']') {
          if (fresh && c == closerOf(stack.back())) {
            sink.put(c);  // an empty container stays "{}" or "[]"
            stack.pop_back();
            ++i;
            expect = afterValue();
            continue;
          }
          if (commaBefore) {
            return WalkError{std::string("Trailing comma before ") + c + ".", lastComma};
          }
        }
        if (fresh) sink.newline(stack.size());
        if (inObject) {
          if (c != '"') {
            return WalkError{"Expected an object key in double quotes.", i};
          }
          const std::size_t end = scanString(s, i, error);
          if (end == kFailed) return error;
          token(end);
          expect = Expect::colon;
          continue;
        }
        if (c == '{' || c == '[') {
          sink.put(c);
          stack.push_back(c);
          ++i;
          expect = c == '{' ? Expect::keyOrClose : Expect::valueOrClose;
          continue;
        }
        std::size_t end = kFailed;
        if (c == '"') {
          end = scanString(s, i, error);
        } else if (c == '-' || isDigit(c)) {
          end = scanNumber(s, i, error);
        } else if (c == 't' || c == 'f' || c == 'n') {
          end = scanLiteral(s, i, error);
        } else {
          return WalkError{"Unexpected character where a value was expected.", i};
        }
        if (end == kFailed) return error;
        token(end);
        expect = afterValue();
        continue;
      }
      case Expect::colon:
        if (c != ':') return WalkError{"Expected ':' after an object key.", i};
        sink.put(':');
        if (sink.pretty) sink.put(' ');
        ++i;
        expect = Expect::value;
        continue;
      case Expect::commaOrClose: {
        const char opener = stack.back();
        if (c == ',') {
          sink.put(',');
          sink.newline(stack.size());
          lastComma = i;
          afterComma = true;
          ++i;
          expect = opener == '{' ? Expect::key : Expect::value;
          continue;
        }
        if (c == closerOf(opener)) {
          sink.newline(stack.size() - 1);
          sink.put(c);
          stack.pop_back();
          ++i;
          expect = afterValue();
          continue;
        }
        return WalkError{opener == '{' ? "Expected ',' or '}' after an object member."
                                       : "Expected ',' or ']' after an array element.",
                         i};
      }
      case Expect::end:
        return WalkError{"Unexpected text after the JSON value.", i};
    }
  }
}

// Line and column of the character at `offset`: lines are the pieces split at "\n", the
// column counts user-perceived characters of the last piece.
std::pair<std::int64_t, std::int64_t> position(std::string_view text, std::size_t offset) {
  const std::string_view prefix = text.substr(0, std::min(offset, text.size()));
  const auto lines = std::count(prefix.begin(), prefix.end(), '\n');
  const std::size_t lastBreak = prefix.rfind('\n');
  const std::string_view last =
      lastBreak == std::string_view::npos ? prefix : prefix.substr(lastBreak + 1);
  return {static_cast<std::int64_t>(lines) + 1, characterCount(last) + 1};
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::int64_t characterCount(std::string_view text) {
  const std::string clean = sanitizeUTF8(text);
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(clean.data());
  auto remaining = static_cast<utf8proc_ssize_t>(clean.size());
  std::int64_t count = 0;
  utf8proc_int32_t previous = -1;
  utf8proc_int32_t state = 0;
  while (remaining > 0) {
    // ASCII between ASCII neighbours always starts a new character, except LF after CR; long
    // lines of plain text skip the grapheme machinery.
    if (bytes[0] < 0x80 && previous < 0x80 && (remaining == 1 || bytes[1] < 0x80)) {
      const auto c = static_cast<utf8proc_int32_t>(bytes[0]);
      if (!(previous == '\r' && c == '\n')) ++count;
      previous = c;
      state = 0;
      ++bytes;
      --remaining;
      continue;
    }
    utf8proc_int32_t codepoint = 0;
    utf8proc_ssize_t length = utf8proc_iterate(bytes, remaining, &codepoint);
    if (length <= 0) {  // cannot happen after sanitizing; count the byte and move on
      length = 1;
      codepoint = 0xFFFD;
    }
    if (previous < 0 || utf8proc_grapheme_break_stateful(previous, codepoint, &state)) ++count;
    previous = codepoint;
    bytes += length;
    remaining -= length;
  }
  return count;
}

JSONProblem problem(const JSONParseError& error, std::string_view text) {
  JSONProblem result;
  static const Regex kPosition(R"(line (\d+), column (\d+))");
  if (auto match = kPosition.search(error.message)) {
    std::vector<std::int64_t> numbers;
    std::string digits;
    const auto flush = [&] {
      if (!digits.empty() && digits.size() < 19) numbers.push_back(std::stoll(digits));
      digits.clear();
    };
    for (char c : match->group(0)) {
      if (isDigit(c)) {
        digits.push_back(c);
      } else {
        flush();
      }
    }
    flush();
    if (numbers.size() == 2) {
      result.line = numbers[0];
      result.column = numbers[1];
    }
  } else if (error.byteOffset) {
    auto [line, column] = position(text, *error.byteOffset);
    result.line = line;
    result.column = column;
  }
  static const Regex kAround(R"(\s*around line \d+, column \d+\.?)");
  static const Regex kOn(R"(\s*on line \d+, column \d+\.?)");
  std::string message = kOn.replaceAll(kAround.replaceAll(error.message, ""), "");
  if (message.empty() || message.back() != '.') message.push_back('.');
  result.message = std::move(message);
  return result;
}

std::expected<std::string, JSONProblem> format(std::string_view text, Style style,
                                               std::string_view indent) {
  std::string_view trimmed = trimWhitespaceAndNewlines(text);
  // A byte-order mark is not part of the value, and no one counts it as a column.
  if (trimmed.starts_with(kByteOrderMark)) {
    trimmed = trimWhitespaceAndNewlines(trimmed.substr(kByteOrderMark.size()));
  }
  if (trimmed.empty()) return std::unexpected(JSONProblem{"The input is empty.", {}, {}});

  const bool pretty = style == Style::pretty;
  const auto tooLarge = [] {
    return std::unexpected(JSONProblem{"The formatted text would be larger than " +
                                           std::to_string(kMaxOutputBytes / (1024 * 1024)) +
                                           " MB; try Minify instead.",
                                       {},
                                       {},
                                       true});
  };
  // One pass checks and writes into one buffer. Beyond eight times its source's size (deep
  // nesting) the pass stops writing and the exact size is measured before anything that large
  // exists. A small text starts from a guess (indenting a minified text grows it by about half)
  // and grows; a large one gets the whole limit as address space at once, so it is never copied
  // to a larger buffer: pages that are never written cost no memory, and a copy would hold the
  // old and the new buffer at once.
  const std::uint64_t size = trimmed.size();
  const std::uint64_t limit = std::min<std::uint64_t>(kMaxOutputBytes, 8 * size + (1u << 20));
  constexpr std::uint64_t kReserveAllFrom = 1u << 20;
  const std::uint64_t reserve = size >= kReserveAllFrom ? limit
                                : pretty                ? size + size / 2 + 64
                                                        : size;
  BufferSink writer(static_cast<std::size_t>(std::min(reserve, limit)), limit, indent, pretty);
  if (auto error = walk(trimmed, writer)) {
    return std::unexpected(problem(JSONParseError{error->message, error->offset}, trimmed));
  }
  if (!writer.overflowed()) return writer.take();

  CountingSink counter{0, indent.size(), pretty};
  walk(trimmed, counter);  // cannot fail: the same text passed the first walk
  if (counter.size > kMaxOutputBytes) return tooLarge();
  BufferSink exact(static_cast<std::size_t>(counter.size), counter.size, indent, pretty);
  walk(trimmed, exact);
  return exact.take();
}

}  // namespace JSONTool

// ---- Quick-tools history --------------------------------------------------------------------

void QuickToolsState::record(std::string_view tool, std::string_view input, bool enabled,
                             TimePoint now) {
  if (!enabled || input.empty()) return;
  // No home folder: the input is kept as typed apart from its secrets.
  std::string kept = Redactor::redact(input, "");
  std::erase_if(history,
                [&](const QuickEntry& entry) { return entry.tool == tool && entry.input == kept; });
  history.insert(history.begin(), QuickEntry{Uuid::random(), std::string(tool), kept, now});
  if (history.size() > kHistoryLimit) history.resize(kHistoryLimit);
}

void QuickToolsState::toggleFavorite(std::string_view tool) {
  auto found = std::find(favorites.begin(), favorites.end(), tool);
  if (found != favorites.end()) {
    favorites.erase(found);
  } else {
    favorites.emplace_back(tool);
  }
}

QuickToolsState QuickToolsState::load(DataStore& store) {
  return store.load<QuickToolsState>(kDocumentName).value_or(QuickToolsState{});
}

bool QuickToolsState::save(DataStore& store) const { return store.save(*this, kDocumentName); }

void to_json(Json& json, const QuickEntry& entry) {
  json = Json{{"id", entry.id}, {"tool", entry.tool}, {"input", entry.input}, {"date", entry.date}};
}

void from_json(const Json& json, QuickEntry& entry) {
  json.at("id").get_to(entry.id);
  entry.tool = json.at("tool").get<std::string>();
  entry.input = json.at("input").get<std::string>();
  json.at("date").get_to(entry.date);
}

void to_json(Json& json, const QuickToolsState& state) {
  json = Json{{"favorites", state.favorites}, {"history", state.history}};
}

void from_json(const Json& json, QuickToolsState& state) {
  state.favorites = json.at("favorites").get<std::vector<std::string>>();
  state.history = json.at("history").get<std::vector<QuickEntry>>();
}

}  // namespace benchloft
