#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Core/Json.h"

namespace benchloft {

// The remote change a remote plan carries: its JSON form is an object with exactly one member
// named after the case.
struct SFTPAction {
  struct Upload {
    std::vector<std::string> locals;  // absolute local paths, in the caller's order
    std::string directory;            // absolute remote folder
    bool operator==(const Upload&) const = default;
  };
  struct Delete {
    std::vector<std::string> paths;
    bool operator==(const Delete&) const = default;
  };
  struct Rename {
    std::string from;
    std::string to;
    bool operator==(const Rename&) const = default;
  };
  struct MakeDirectory {
    std::string path;
    bool operator==(const MakeDirectory&) const = default;
  };
  using Value = std::variant<Upload, Delete, Rename, MakeDirectory>;

  Value value;

  bool operator==(const SFTPAction&) const = default;
};

void to_json(Json& json, const SFTPAction& action);
// Exactly one known case key, every member of that case present and well typed; anything else
// is a decoding error (never a partial action).
void from_json(const Json& json, SFTPAction& action);

// Compact JSON text of a value; the empty text when it cannot be encoded.
[[nodiscard]] std::string compactJson(const Json& json);

}  // namespace benchloft
