/*
 * Turns the text sftp prints in batch mode into a RemoteListing, and reads host aliases from ssh
 * configuration text. listing and ownListing walk the output line by line and take the folder from
 * its "Remote working directory: " line. Every other line goes to entry, which splits an ls -l
 * style line into kind, size, permissions, date text and name. date turns the date columns into a
 * time point relative to now, and sortEntries orders the result. listing skips whatever it cannot
 * parse, while ownListing expects the exact shape of its own run and rejects the whole listing on
 * any unexpected line.
 */
#include "Remote/SFTPParser.h"

#include <utf8proc.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <limits>

#include "Core/Text.h"

namespace benchloft::SFTPParser {

namespace {

constexpr std::string_view kWorkingDirectory = "Remote working directory: ";
constexpr std::string_view kListEcho = "sftp> ls -lan .";

// C0 controls, DEL and C1 controls (U+0080–U+009F, as UTF-8) as the bytes stand.
bool hasRawControl(std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // In UTF-8, U+0080–U+009F are encoded as 0xC2 followed by 0x80–0x9F, so that byte pair marks a
    // C1 control.
    if (c == 0xC2 && i + 1 < name.size()) {
      const auto next = static_cast<unsigned char>(name[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// end lets a caller cut the rest of the line from the original text, keeping the spaces inside a
// name.
struct Token {
  std::string_view text;
  size_t end;  // offset just past the token in the line
};

std::vector<Token> tokens(std::string_view line) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    out.push_back({line.substr(start, i - start), i});
  }
  return out;
}

// Accepts an optional sign and digits only, and rejects values outside int64 instead of wrapping.
// For example, "-9223372036854775808" has a magnitude one above the int64 maximum and maps to the
// int64 minimum.
std::optional<std::int64_t> parseSize(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t magnitude = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  const auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative && magnitude > limit) return std::nullopt;
  if (negative && magnitude > limit + 1) return std::nullopt;
  if (negative)
    return magnitude == limit + 1 ? std::numeric_limits<std::int64_t>::min()
                                  : -static_cast<std::int64_t>(magnitude);
  return static_cast<std::int64_t>(magnitude);
}

constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};

// Matches case-insensitively and returns a 0-based index: "Mar" gives 2.
std::optional<int> month(std::string_view text) {
  if (text.size() != 3) return std::nullopt;
  const std::string lower = asciiLowercased(text);
  for (int i = 0; i < 12; ++i)
    if (kMonths[i] == lower) return i;
  return std::nullopt;
}

bool allDigits(std::string_view text, size_t minimum, size_t maximum) {
  if (text.size() < minimum || text.size() > maximum) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Accepts "9:05" and "09:05", but not "09:5" or "905".
bool isTimeOfDay(std::string_view text) {
  const auto colon = text.find(':');
  return colon != std::string_view::npos && allDigits(text.substr(0, colon), 1, 2) &&
         allDigits(text.substr(colon + 1), 2, 2);
}

// Whether the three columns read as a listing date: an English month, a day, and a time of
// day or a year.
bool looksLikeDate(std::string_view m, std::string_view d, std::string_view t) {
  return month(m) && allDigits(d, 1, 2) && (isTimeOfDay(t) || allDigits(t, 4, 4));
}

// Errors are ignored here, because every caller checks that the text is digits first.
int toInt(std::string_view text) {
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysIn(int monthIndex, int year) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return monthIndex == 1 && isLeap(year) ? 29 : days[monthIndex];
}

// A local date and time, validated as the strict date readers do (no 30 February).
std::optional<TimePoint> localTime(int monthIndex, int day, int hour, int minute, int year) {
  if (day < 1 || day > daysIn(monthIndex, year) || hour > 23 || minute > 59 || year < 1)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = monthIndex;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  // -1 lets mktime decide whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&tm);
  // -1 is also a real instant one second before the epoch, so -1 is accepted when the normalized
  // date falls in December 1969.
  if (seconds == static_cast<std::time_t>(-1) && !(tm.tm_year == 69 && tm.tm_mon == 11))
    return std::nullopt;
  return std::chrono::system_clock::from_time_t(seconds);
}

// Lower-cased (Unicode, locale-independent) NFC form: the sort key of a name.
std::string sortKey(std::string_view name) {
  utf8proc_uint8_t* mapped = nullptr;
  const auto length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(name.data()),
                   static_cast<utf8proc_ssize_t>(name.size()), &mapped,
                   static_cast<utf8proc_option_t>(UTF8PROC_COMPOSE | UTF8PROC_STABLE));
  // When the mapping fails, such as on bytes that are not valid UTF-8, the name is lowercased in
  // ASCII only. utf8proc allocates the mapped buffer, so it is released with free on both paths.
  if (length < 0 || mapped == nullptr) {
    std::free(mapped);
    return asciiLowercased(name);
  }
  std::string out;
  utf8proc_ssize_t i = 0;
  while (i < length) {
    utf8proc_int32_t codepoint = 0;
    const auto read = utf8proc_iterate(mapped + i, length - i, &codepoint);
    if (read <= 0) break;
    i += read;
    utf8proc_uint8_t buffer[4];
    const auto written = utf8proc_encode_char(utf8proc_tolower(codepoint), buffer);
    out.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(written));
  }
  std::free(mapped);
  return out;
}

}  // namespace

// Each key is computed once per entry. An index vector is stable-sorted with folders first, then
// by key, so names with equal keys keep their listing order, and the entries are moved into that
// order.
void sortEntries(std::vector<RemoteEntry>& entries) {
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) keys.emplace_back(sortKey(entries[i].name), i);
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const bool folderA = entries[a].kind == RemoteEntry::Kind::directory;
    const bool folderB = entries[b].kind == RemoteEntry::Kind::directory;
    if (folderA != folderB) return folderA;
    return keys[a].first < keys[b].first;
  });
  std::vector<RemoteEntry> sorted;
  sorted.reserve(entries.size());
  for (size_t i : order) sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
}

std::optional<RemoteListing> listing(std::string_view output, TimePoint now) {
  std::optional<std::string> path;
  std::vector<RemoteEntry> entries;
  for (const auto& line : splitAt(output, '\n')) {
    if (line.starts_with("sftp> ")) continue;
    // Only the first working-directory line sets the path.
    if (line.starts_with(kWorkingDirectory)) {
      if (!path) path = line.substr(kWorkingDirectory.size());
      continue;
    }
    auto item = entry(line, now);
    if (!item || item->name == "." || item->name == "..") continue;
    entries.push_back(std::move(*item));
  }
  // Output without a working-directory line is not a listing at all. Lines that do not parse as
  // entries are skipped.
  if (!path) return std::nullopt;
  sortEntries(entries);
  return RemoteListing{*path, std::move(entries), false};
}

std::expected<RemoteListing, ListingFault> ownListing(std::string_view output, TimePoint now,
                                                      bool truncated) {
  std::optional<std::string> path;
  bool listed = false;
  std::vector<RemoteEntry> entries;
  size_t start = 0;
  // The output is split by hand, rather than with splitAt, to know whether the last piece ended
  // with a line break.
  while (start <= output.size()) {
    size_t end = output.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = output.size();
    const std::string_view line = output.substr(start, end - start);
    start = end + 1;
    // A final piece without a line break is dropped when it is empty, or when the output was
    // truncated and that line may be cut short.
    if (last && (line.empty() || truncated)) break;
    // Before the echo of "ls -lan .", only prompt lines and a single working-directory line may
    // appear. A second path line, a control character in the path, or any other line after the
    // path means the path broke across lines, which is reported as unsafeNames. Any other line
    // before the path is reported as unreadable.
    if (!listed) {
      if (line == kListEcho) {
        listed = true;
      } else if (line.starts_with(kWorkingDirectory)) {
        if (path || hasRawControl(line)) return std::unexpected(ListingFault::unsafeNames);
        path = std::string(line.substr(kWorkingDirectory.size()));
      } else if (!line.starts_with("sftp> ")) {
        return std::unexpected(path ? ListingFault::unsafeNames : ListingFault::unreadable);
      }
      continue;
    }
    auto item = entry(line, now);
    // Every line after the echo must parse as an entry and end with "./" plus the parsed name. A
    // fragment of a name that holds a line break fails this check, and the whole listing is
    // rejected rather than showing a false entry.
    if (!item || !line.ends_with("./" + item->name))
      return std::unexpected(ListingFault::unsafeNames);
    if (item->name == "." || item->name == "..") continue;
    entries.push_back(std::move(*item));
  }
  // Output that never echoed the listing command, or never named its folder, was not a complete
  // run.
  if (!listed || !path) return std::unexpected(ListingFault::unreadable);
  sortEntries(entries);
  return RemoteListing{std::move(*path), std::move(entries), false};
}

std::optional<RemoteEntry> entry(std::string_view line, TimePoint now) {
  const auto columns = tokens(line);
  // The permissions column must be longer than nine characters, as in "drwxr-xr-x", whose first
  // letter gives the kind.
  if (columns.size() < 9 || columns[0].text.size() <= 9) return std::nullopt;
  const char type = columns[0].text.front();
  RemoteEntry::Kind kind;
  switch (type) {
    case 'd':
      kind = RemoteEntry::Kind::directory;
      break;
    case 'l':
      kind = RemoteEntry::Kind::link;
      break;
    case '-':
      kind = RemoteEntry::Kind::file;
      break;
    case 'b':
    case 'c':
    case 'p':
    case 's':
      kind = RemoteEntry::Kind::other;
      break;
    default:
      return std::nullopt;
  }
  // The size column is the fifth unless the owner or group name holds spaces: then the first
  // size-and-date group after the owner and group marks it.
  size_t sizeColumn = 4;
  // For "-rw-r--r-- 1 1000 1000 512 Mar 3 10:05 ./a b.txt", the value at k=4 is "512", followed by
  // "Mar 3 10:05", so the size column is 4. An owner such as "my user" shifts the match one column
  // to the right.
  for (size_t k = 4; k + 3 < columns.size(); ++k) {
    if (parseSize(columns[k].text) &&
        looksLikeDate(columns[k + 1].text, columns[k + 2].text, columns[k + 3].text)) {
      sizeColumn = k;
      break;
    }
  }
  if (sizeColumn + 3 >= columns.size()) return std::nullopt;
  auto size = parseSize(columns[sizeColumn].text);
  if (!size) return std::nullopt;
  // The name starts one space past the date's last column, so "a b.txt" keeps its inner space.
  const size_t nameStart = columns[sizeColumn + 3].end + 1;
  if (nameStart >= line.size()) return std::nullopt;
  std::string_view name = line.substr(nameStart);
  if (name.starts_with("./")) name.remove_prefix(2);
  // A slash left in the name, or any control byte, makes the line unusable as a single entry of
  // this folder.
  if (name.empty() || name.find('/') != std::string_view::npos || hasRawControl(name))
    return std::nullopt;
  RemoteEntry out;
  out.name = std::string(name);
  out.kind = kind;
  out.size = *size;
  out.permissions = std::string(columns[0].text);
  out.modifiedText = std::string(columns[sizeColumn + 1].text) + " " +
                     std::string(columns[sizeColumn + 2].text) + " " +
                     std::string(columns[sizeColumn + 3].text);
  out.modified = date(out.modifiedText, now);
  return out;
}

std::optional<TimePoint> date(std::string_view text, TimePoint now) {
  const auto parts = tokens(text);
  if (parts.size() != 3) return std::nullopt;
  const auto monthIndex = month(parts[0].text);
  if (!monthIndex || !allDigits(parts[1].text, 1, 2)) return std::nullopt;
  const int day = toInt(parts[1].text);
  // A time of day means a recent date without a year. The current year is tried first, then the
  // previous one, and the first result no more than two days (172,800 s) after now is taken, which
  // allows for clock differences. If now is 5 January, "Dec 30 14:00" in this year lies about
  // eleven months ahead, so last year's 30 December is used. "Feb 29" fails in a non-leap year and
  // also falls back to the year before.
  if (text.find(':') != std::string_view::npos) {
    if (!isTimeOfDay(parts[2].text)) return std::nullopt;
    const auto colon = parts[2].text.find(':');
    const int hour = toInt(parts[2].text.substr(0, colon));
    const int minute = toInt(parts[2].text.substr(colon + 1));
    const std::time_t nowSeconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&nowSeconds, &local);
    const int year = local.tm_year + 1900;
    for (int candidate : {year, year - 1}) {
      auto when = localTime(*monthIndex, day, hour, minute, candidate);
      if (when && *when <= now + std::chrono::seconds(172'800)) return when;
    }
    return std::nullopt;
  }
  if (!allDigits(parts[2].text, 1, 4)) return std::nullopt;
  // A time point counts nanoseconds in 64 bits, from 1677-09-21 to 2262-04-11.
  const int year = toInt(parts[2].text);
  if (year < 1678 || year > 2261) return std::nullopt;
  return localTime(*monthIndex, day, 0, 0, year);
}

// Reads ssh configuration lines, where a keyword and its values are separated by spaces, tabs or
// '=', quotes group a value, and '#' at the start of a piece ends the line. "Host" matches in any
// case. For `Host web "db 2" *.lan !x`, the result is web and "db 2": patterns with '*' or '?',
// negations and names starting with '-' are skipped, and repeated aliases are kept once, in
// first-seen order.
std::vector<std::string> configHosts(std::string_view text) {
  std::vector<std::string> aliases;
  for (auto line : splitAt(text, '\n')) {
    // A line ending in CRLF loses its '\r' before it is split.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string_view trimmed = trimWhitespaceAndNewlines(line);
    std::vector<std::string> pieces;
    size_t i = 0;
    while (i < trimmed.size()) {
      const char c = trimmed[i];
      if (c == ' ' || c == '\t' || c == '=') {
        ++i;
        continue;
      }
      if (c == '#') break;  // the rest of the line is a comment
      std::string piece;
      if (c == '"') {
        const auto close = trimmed.find('"', i + 1);
        const auto end = close == std::string_view::npos ? trimmed.size() : close;
        piece = std::string(trimmed.substr(i + 1, end - i - 1));
        i = end + 1;
        // An empty quoted value such as "" adds no piece.
        if (piece.empty()) continue;
      } else {
        const size_t start = i;
        while (i < trimmed.size() && trimmed[i] != ' ' && trimmed[i] != '\t' && trimmed[i] != '=')
          ++i;
        piece = std::string(trimmed.substr(start, i - start));
      }
      pieces.push_back(std::move(piece));
    }
    if (pieces.size() < 2 || asciiLowercased(pieces[0]) != "host") continue;
    for (size_t k = 1; k < pieces.size(); ++k) {
      const auto& alias = pieces[k];
      if (alias.find_first_of("*?") != std::string::npos || alias.front() == '!' ||
          alias.front() == '-')
        continue;
      if (std::find(aliases.begin(), aliases.end(), alias) == aliases.end())
        aliases.push_back(alias);
    }
  }
  return aliases;
}

}  // namespace benchloft::SFTPParser
