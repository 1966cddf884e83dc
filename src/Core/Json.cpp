#include "Core/Json.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace benchloft {

std::string encodeJson(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::optional<Json> parseJson(std::string_view text) {
  Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

std::string formatISO8601(TimePoint time) {
  auto seconds = std::chrono::floor<std::chrono::seconds>(time);
  std::time_t t = std::chrono::system_clock::to_time_t(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buffer;
}

namespace {
bool readDigits(std::string_view text, std::size_t& pos, int count, int& out) {
  if (pos + static_cast<std::size_t>(count) > text.size()) return false;
  int value = 0;
  for (int i = 0; i < count; ++i) {
    char c = text[pos + static_cast<std::size_t>(i)];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += static_cast<std::size_t>(count);
  out = value;
  return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}
}  // namespace

std::int64_t secondsBetween(TimePoint from, TimePoint to) {
  constexpr __int128 perSecond =
      std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(1)).count();
  const __int128 ticks = static_cast<__int128>(to.time_since_epoch().count()) -
                         static_cast<__int128>(from.time_since_epoch().count());
  __int128 seconds = ticks / perSecond;
  if (ticks % perSecond < 0) --seconds;
  return static_cast<std::int64_t>(seconds);  // at most about twice 292 years of seconds
}

TimePoint addSecondsSaturating(TimePoint time, std::chrono::seconds amount) {
  constexpr __int128 perSecond =
      std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(1)).count();
  const __int128 sum = static_cast<__int128>(time.time_since_epoch().count()) +
                       static_cast<__int128>(amount.count()) * perSecond;
  if (sum > TimePoint::max().time_since_epoch().count()) return TimePoint::max();
  if (sum < TimePoint::min().time_since_epoch().count()) return TimePoint::min();
  return TimePoint(TimePoint::duration(static_cast<TimePoint::rep>(sum)));
}

std::optional<TimePoint> parseISO8601(std::string_view text) {
  std::size_t pos = 0;
  int year, month, day, hour, minute, second;
  if (!readDigits(text, pos, 4, year) || !expect(text, pos, '-') ||
      !readDigits(text, pos, 2, month) || !expect(text, pos, '-') ||
      !readDigits(text, pos, 2, day) || !expect(text, pos, 'T') ||
      !readDigits(text, pos, 2, hour) || !expect(text, pos, ':') ||
      !readDigits(text, pos, 2, minute) || !expect(text, pos, ':') ||
      !readDigits(text, pos, 2, second)) {
    return std::nullopt;
  }
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    std::size_t digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos, ++digits;
    if (digits == 0) return std::nullopt;
  }
  int offsetSeconds = 0;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    int oh, om;
    if (!readDigits(text, pos, 2, oh)) return std::nullopt;
    if (pos < text.size() && text[pos] == ':') ++pos;
    if (!readDigits(text, pos, 2, om)) return std::nullopt;
    offsetSeconds = sign * (oh * 3600 + om * 60);
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year{year},
                                  std::chrono::month{static_cast<unsigned>(month)},
                                  std::chrono::day{static_cast<unsigned>(day)}};
  if (!ymd.ok()) return std::nullopt;
  const std::chrono::sys_seconds time =
      std::chrono::sys_days{ymd} + std::chrono::hours{hour} + std::chrono::minutes{minute} +
      std::chrono::seconds{second} - std::chrono::seconds{offsetSeconds};
  // A time point counts nanoseconds in 64 bits (about 1678 to 2262): a date outside that is
  // refused, never wrapped around to some other date.
  constexpr auto earliest = std::chrono::ceil<std::chrono::seconds>(TimePoint::min());
  constexpr auto latest = std::chrono::floor<std::chrono::seconds>(TimePoint::max());
  if (time < earliest || time > latest) return std::nullopt;
  return std::chrono::time_point_cast<TimePoint::duration>(time);
}

TimePoint clampedTimePoint(std::chrono::sys_seconds time) {
  constexpr auto earliest = std::chrono::ceil<std::chrono::seconds>(TimePoint::min());
  constexpr auto latest = std::chrono::floor<std::chrono::seconds>(TimePoint::max());
  return std::chrono::time_point_cast<TimePoint::duration>(std::clamp(time, earliest, latest));
}

std::optional<std::string> stringMember(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void throwDecodeError(const std::string& what) {
  throw Json::other_error::create(501, what, static_cast<const Json*>(nullptr));
}

}  // namespace benchloft
