#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace benchloft {

// nlohmann::json keeps object members in a std::map, so every document comes out with sorted
// keys. Types give `to_json` / `from_json` overloads; `from_json` may throw nlohmann's
// exceptions, which never leave a decoder (see decodeJson).
using Json = nlohmann::json;
using TimePoint = std::chrono::system_clock::time_point;

// The one encoding of every saved document and exported file: 2-space pretty print, sorted
// keys, slashes unescaped, invalid UTF-8 replaced.
[[nodiscard]] std::string encodeJson(const Json& value);
// Parses text; nothing when it is not JSON.
[[nodiscard]] std::optional<Json> parseJson(std::string_view text);

// ISO 8601 UTC with whole seconds, e.g. 2026-12-14T07:48:46Z.
[[nodiscard]] std::string formatISO8601(TimePoint time);
// Accepts the form above, fractional seconds and numeric offsets; nothing otherwise.
[[nodiscard]] std::optional<TimePoint> parseISO8601(std::string_view text);
// A time point counts nanoseconds in 64 bits (1677-09-21 to 2262-04-11). A date from outside
// beyond that (a certificate valid to 9999, the "no expiry" date) is clamped to the nearest
// whole second a time point holds, never converted with an overflow.
[[nodiscard]] TimePoint clampedTimePoint(std::chrono::sys_seconds time);

// Whole seconds from `from` to `to`, rounded down. Exact for any two time points: their
// difference in nanoseconds need not fit in 64 bits (1700 to 2026 does not).
[[nodiscard]] std::int64_t secondsBetween(TimePoint from, TimePoint to);
// `time + amount`, held at the earliest or latest time a time point can hold instead of
// overflowing.
[[nodiscard]] TimePoint addSecondsSaturating(TimePoint time, std::chrono::seconds amount);

// Throws a decoding error; used by from_json of enumerations and keyed variants.
[[noreturn]] void throwDecodeError(const std::string& what);

// Strict decoding of a whole value; any missing or mistyped required member gives nothing.
template <typename T>
[[nodiscard]] std::optional<T> decodeJson(const Json& json) {
  try {
    return json.get<T>();
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

template <typename T>
[[nodiscard]] std::optional<T> decodeJson(std::string_view text) {
  auto json = parseJson(text);
  if (!json) return std::nullopt;
  return decodeJson<T>(*json);
}

// Optional members: left out when absent; missing or null reads as absent.
template <typename T>
void putOptional(Json& json, const char* key, const std::optional<T>& value) {
  if (value) json[key] = *value;
}

template <typename T>
void getOptional(const Json& json, const char* key, std::optional<T>& value) {
  auto it = json.find(key);
  if (it == json.end() || it->is_null()) {
    value.reset();
  } else {
    value = it->template get<T>();
  }
}

// A JSON integer that fits T. A fraction, a text or a number outside T's range is a decoding
// error, never rounded or wrapped (a plain get<T>() would convert 1e20 with undefined results).
template <std::integral T>
[[nodiscard]] T getInteger(const Json& json) {
  if (json.is_number_unsigned()) {
    const auto value = json.get<std::uint64_t>();
    if (std::in_range<T>(value)) return static_cast<T>(value);
  } else if (json.is_number_integer()) {
    const auto value = json.get<std::int64_t>();
    if (std::in_range<T>(value)) return static_cast<T>(value);
  }
  throwDecodeError("expected an integer that fits");
}

// The string member `key` of a JSON object; nothing for any other shape. For lenient readers
// of other programs' files and output.
[[nodiscard]] std::optional<std::string> stringMember(const Json& object, const char* key);

}  // namespace benchloft

namespace nlohmann {
// Dates are always written as ISO 8601 UTC whole seconds and read back in the same form.
template <>
struct adl_serializer<benchloft::TimePoint> {
  static void to_json(json& j, const benchloft::TimePoint& time) {
    j = benchloft::formatISO8601(time);
  }
  static void from_json(const json& j, benchloft::TimePoint& time) {
    auto parsed = benchloft::parseISO8601(j.get<std::string>());
    if (!parsed) benchloft::throwDecodeError("invalid ISO 8601 date");
    time = *parsed;
  }
};
}  // namespace nlohmann
