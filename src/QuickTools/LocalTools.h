#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Json.h"
#include "Core/Store.h"
#include "Managers/OperationPlan.h"

namespace benchloft {

// Why a text is not accepted as JSON. `line` and `column` are 1-based and counted in the
// trimmed text; a column counts user-perceived characters (grapheme clusters), not bytes.
struct JSONProblem {
  std::string message;  // a sentence ending with "."
  std::optional<std::int64_t> line;
  std::optional<std::int64_t> column;
  // The text is valid JSON, but its formatted form would exceed the output cap.
  bool tooLarge = false;

  // "Invalid JSON: <message>" or "Invalid JSON at line L, column C: <message>"; the message
  // alone when the text is valid but too large.
  [[nodiscard]] std::string description() const;
  bool operator==(const JSONProblem&) const = default;
};

// What the validating parser reports: its message and, when it knows one, the byte offset of
// the character at which it failed.
struct JSONParseError {
  std::string message;
  std::optional<std::size_t> byteOffset;
};

// Checks and rewrites JSON text token by token: keys keep their order, numbers and strings stay
// exactly as typed, only the white space between tokens changes. Works without recursion, so
// any depth of nesting is safe; output that would grow beyond `kMaxOutputBytes` is refused.
namespace JSONTool {

enum class Style { pretty, compact };

inline constexpr std::uint64_t kMaxOutputBytes = 512ull * 1024 * 1024;

[[nodiscard]] std::expected<std::string, JSONProblem> format(std::string_view text, Style style,
                                                             std::string_view indent);
// Turns a parser error on `text` into a problem: a "line N, column M" phrase in the message
// gives the position, otherwise the byte offset does.
[[nodiscard]] JSONProblem problem(const JSONParseError& error, std::string_view text);
// Number of user-perceived characters in UTF-8 text (invalid bytes count one each).
[[nodiscard]] std::int64_t characterCount(std::string_view text);

}  // namespace JSONTool

// One remembered lookup of a quick tool.
struct QuickEntry {
  Uuid id = Uuid::random();
  std::string tool;
  std::string input;  // as recorded, secrets masked
  TimePoint date;

  bool operator==(const QuickEntry&) const = default;
};

// Favourite quick-tool ids and the lookups made recently (newest first, at most 50).
struct QuickToolsState {
  static constexpr std::size_t kHistoryLimit = 50;
  static constexpr std::string_view kDocumentName = "quicktools";

  std::vector<std::string> favorites;
  std::vector<QuickEntry> history;

  // Remembers a lookup at the front, replacing an equal earlier one. The input passes the
  // redactor first: a password or token typed into a tool never reaches the saved file.
  void record(std::string_view tool, std::string_view input, bool enabled, TimePoint now);
  void toggleFavorite(std::string_view tool);

  // The saved state, or the empty state when the document is missing or does not decode.
  [[nodiscard]] static QuickToolsState load(DataStore& store);
  bool save(DataStore& store) const;

  bool operator==(const QuickToolsState&) const = default;
};

void to_json(Json& json, const QuickEntry& entry);
void from_json(const Json& json, QuickEntry& entry);
void to_json(Json& json, const QuickToolsState& state);
void from_json(const Json& json, QuickToolsState& state);

}  // namespace benchloft
