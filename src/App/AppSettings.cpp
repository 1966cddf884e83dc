/*
 * Converts AppSettings to and from a JSON object and hashes them. Encoding writes every member,
 * and optional ones go through putOptional. Decoding is strict: the first missing, null or
 * mistyped required key throws a decode error. Optional keys are type-checked when present. All
 * values are read into a local object that is assigned only at the end. The hash mixes every
 * member in a fixed order, so settings that compare equal hash equal.
 */
#include "App/AppSettings.h"

#include <functional>

namespace benchloft {

namespace {

// A key that is present with a null value counts as missing.
const Json& required(const Json& json, const char* key) {
  auto it = json.find(key);
  if (it == json.end() || it->is_null()) throwDecodeError(std::string("missing key ") + key);
  return *it;
}

bool requiredBool(const Json& json, const char* key) {
  const Json& value = required(json, key);
  if (!value.is_boolean()) throwDecodeError(std::string("not a Boolean: ") + key);
  return value.get<bool>();
}

std::string requiredString(const Json& json, const char* key) {
  const Json& value = required(json, key);
  if (!value.is_string()) throwDecodeError(std::string("not a text: ") + key);
  return value.get<std::string>();
}

// A single element that is not text rejects the whole list, not just that element.
std::vector<std::string> requiredStrings(const Json& json, const char* key) {
  const Json& value = required(json, key);
  if (!value.is_array()) throwDecodeError(std::string("not a list: ") + key);
  std::vector<std::string> items;
  items.reserve(value.size());
  for (const auto& item : value) {
    if (!item.is_string()) throwDecodeError(std::string("not a list of texts: ") + key);
    items.push_back(item.get<std::string>());
  }
  return items;
}

template <typename T>
void combine(std::size_t& seed, const T& value) {
  // Each call mixes the value's hash with shifted copies of the current seed, so the result
  // depends on the order of the calls as well as on the values.
  seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <typename T>
void combineOptional(std::size_t& seed, const std::optional<T>& value) {
  // Presence is mixed in first, so an absent value and a present one give different seeds.
  combine(seed, value.has_value());
  if (value) combine(seed, *value);
}

void combineList(std::size_t& seed, const std::vector<std::string>& items) {
  // The length is mixed in first, so the lists ["a","b"],[] and ["a"],["b"] hash differently.
  combine(seed, items.size());
  for (const auto& item : items) combine(seed, item);
}

}  // namespace

void to_json(Json& json, const AppSettings& settings) {
  json = Json::object();
  json["updateCheckHours"] = settings.updateCheckHours;
  json["notificationsEnabled"] = settings.notificationsEnabled;
  json["historyEnabled"] = settings.historyEnabled;
  json["probeUnidentified"] = settings.probeUnidentified;
  putOptional(json, "terminalPath", settings.terminalPath);
  putOptional(json, "terminalPathSource", settings.terminalPathSource);
  putOptional(json, "terminalPathDate", settings.terminalPathDate);
  json["recentProjects"] = settings.recentProjects;
  json["notifiedKeys"] = settings.notifiedKeys;
  json["hotKeyEnabled"] = settings.hotKeyEnabled;
  json["hotKeyLetter"] = settings.hotKeyLetter;
  json["hotKeyModifiers"] = settings.hotKeyModifiers;
  json["excludeMajorInBatch"] = settings.excludeMajorInBatch;
  putOptional(json, "panelPinned", settings.panelPinned);
}

void from_json(const Json& json, AppSettings& settings) {
  if (!json.is_object()) throwDecodeError("settings are not an object");
  AppSettings decoded;
  // required rejects a missing or null count before getInteger reads it.
  decoded.updateCheckHours = getInteger<std::int64_t>(required(json, "updateCheckHours"));
  decoded.notificationsEnabled = requiredBool(json, "notificationsEnabled");
  decoded.historyEnabled = requiredBool(json, "historyEnabled");
  decoded.probeUnidentified = requiredBool(json, "probeUnidentified");
  // The optional members must still have their type when present (get<> throws otherwise).
  auto text = [&](const char* key, std::optional<std::string>& into) {
    auto it = json.find(key);
    // A null optional text is accepted and read as absent; only a present non-text value throws.
    if (it != json.end() && !it->is_null() && !it->is_string()) {
      throwDecodeError(std::string("not a text: ") + key);
    }
    getOptional(json, key, into);
  };
  text("terminalPath", decoded.terminalPath);
  text("terminalPathSource", decoded.terminalPathSource);
  getOptional(json, "terminalPathDate", decoded.terminalPathDate);
  decoded.recentProjects = requiredStrings(json, "recentProjects");
  decoded.notifiedKeys = requiredStrings(json, "notifiedKeys");
  decoded.hotKeyEnabled = requiredBool(json, "hotKeyEnabled");
  decoded.hotKeyLetter = requiredString(json, "hotKeyLetter");
  decoded.hotKeyModifiers = requiredStrings(json, "hotKeyModifiers");
  decoded.excludeMajorInBatch = requiredBool(json, "excludeMajorInBatch");
  // panelPinned follows the same rule: null or absent is allowed, and any other non-Boolean value
  // throws.
  if (auto it = json.find("panelPinned"); it != json.end() && !it->is_null() && !it->is_boolean()) {
    throwDecodeError("not a Boolean: panelPinned");
  }
  getOptional(json, "panelPinned", decoded.panelPinned);
  // Because the result is assigned only after every check has passed, a throw leaves `settings`
  // unchanged.
  settings = std::move(decoded);
}

}  // namespace benchloft

std::size_t std::hash<benchloft::AppSettings>::operator()(
    const benchloft::AppSettings& settings) const noexcept {
  using namespace benchloft;
  // The members are mixed in the same order as they are declared.
  std::size_t seed = 0;
  combine(seed, settings.updateCheckHours);
  combine(seed, settings.notificationsEnabled);
  combine(seed, settings.historyEnabled);
  combine(seed, settings.probeUnidentified);
  combineOptional(seed, settings.terminalPath);
  combineOptional(seed, settings.terminalPathSource);
  std::optional<std::int64_t> date;
  // A time point has no std::hash, so the date is hashed as its tick count since the epoch.
  if (settings.terminalPathDate) date = settings.terminalPathDate->time_since_epoch().count();
  combineOptional(seed, date);
  combineList(seed, settings.recentProjects);
  combineList(seed, settings.notifiedKeys);
  combine(seed, settings.hotKeyEnabled);
  combine(seed, settings.hotKeyLetter);
  combineList(seed, settings.hotKeyModifiers);
  combine(seed, settings.excludeMajorInBatch);
  combineOptional(seed, settings.panelPinned);
  return seed;
}
