/*
 * Converts SFTPAction to and from JSON, an object with one member named after the case. Encoding
 * visits the variant; decoding counts the known keys, then reads that one case's members.
 * compactJson renders any value as a single line of text.
 */
#include "Remote/SFTPAction.h"

namespace benchloft {

namespace {

// Merges several lambdas into one callable, so std::visit calls the one that matches the variant's
// active case.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// Every item must be a string; a non-array or a single non-string item throws rather than being
// skipped.
std::vector<std::string> stringArray(const Json& json) {
  if (!json.is_array()) throwDecodeError("expected an array");
  std::vector<std::string> out;
  for (const auto& item : json) {
    if (!item.is_string()) throwDecodeError("expected strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// at throws when the key is missing, so an absent member is also a decoding error.
std::string string(const Json& object, const char* key) {
  const auto& value = object.at(key);
  if (!value.is_string()) throwDecodeError("expected a string");
  return value.get<std::string>();
}

}  // namespace

void to_json(Json& json, const SFTPAction& action) {
  json = Json::object();
  std::visit(Overloaded{
                 [&](const SFTPAction::Upload& upload) {
                   json["upload"] = {{"locals", upload.locals}, {"directory", upload.directory}};
                 },
                 [&](const SFTPAction::Delete& remove) {
                   json["delete"] = {{"paths", remove.paths}};
                 },
                 [&](const SFTPAction::Rename& rename) {
                   json["rename"] = {{"from", rename.from}, {"to", rename.to}};
                 },
                 [&](const SFTPAction::MakeDirectory& make) {
                   json["makeDirectory"] = {{"path", make.path}};
                 },
             },
             action.value);
}

void from_json(const Json& json, SFTPAction& action) {
  if (!json.is_object()) throwDecodeError("an action is an object");
  // Counting the keys first rejects an empty object and one with two cases, such as upload and
  // delete, which the else-if chain would otherwise decode as its first match.
  int cases = 0;
  for (const char* key : {"upload", "delete", "rename", "makeDirectory"})
    cases += json.contains(key);
  if (cases != 1) throwDecodeError("an action has exactly one case");
  if (auto it = json.find("upload"); it != json.end()) {
    if (!it->is_object()) throwDecodeError("expected an object");
    action.value = SFTPAction::Upload{stringArray(it->at("locals")), string(*it, "directory")};
  } else if (auto it = json.find("delete"); it != json.end()) {
    if (!it->is_object()) throwDecodeError("expected an object");
    action.value = SFTPAction::Delete{stringArray(it->at("paths"))};
  } else if (auto it = json.find("rename"); it != json.end()) {
    if (!it->is_object()) throwDecodeError("expected an object");
    action.value = SFTPAction::Rename{string(*it, "from"), string(*it, "to")};
  } else {
    const auto& inner = json.at("makeDirectory");
    if (!inner.is_object()) throwDecodeError("expected an object");
    action.value = SFTPAction::MakeDirectory{string(inner, "path")};
  }
}

std::string compactJson(const Json& json) {
  try {
    // Indent -1 gives one line; the strict handler throws on strings that are not valid UTF-8, and
    // that error becomes the empty text.
    return json.dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception&) {
    return {};
  }
}

}  // namespace benchloft
