#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace benchloft {

// Readers of project declaration files, and the writer that replaces one inside its project.
// The readers never fail: text that does not follow the expected shape simply yields fewer
// entries; they are pure functions of their input. All are safe from any thread.
namespace ProjectFiles {

// `text` without spaces and tabs at either end; when it then starts with a quoted word
// ("22" or '22'), only that word without its quotes, so a comment behind it is dropped.
[[nodiscard]] std::string unquote(std::string_view text);

// The width of the newline character that starts at `at` (LF, VT, FF, CR, NEL, LS or PS), or 0.
[[nodiscard]] inline std::size_t newlineWidth(std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c >= 0x0A && c <= 0x0D) return 1;
  if (c == 0xC2) {
    return at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x85 ? 2 : 0;
  }
  if (c == 0xE2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80) {
    const auto last = static_cast<unsigned char>(text[at + 2]);
    return last == 0xA8 || last == 0xA9 ? 3 : 0;
  }
  return 0;
}

// Calls `visit` with each line of a declaration file, split at every newline character, until
// it returns false. A CR LF pair gives an empty line between the two, which no reader uses.
// Nothing is collected, so a file of a million lines costs no more than one of a few.
template <typename Visit>
void forEachLine(std::string_view text, Visit&& visit) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t width = newlineWidth(text, i);
    if (width == 0) {
      ++i;
      continue;
    }
    if (!visit(text.substr(start, i - start))) return;
    i += width;
    start = i;
  }
  visit(text.substr(start));
}

// The lines of a declaration file, as forEachLine visits them.
[[nodiscard]] std::vector<std::string_view> lines(std::string_view text);

// The key/value lines of one table of a line-oriented subset of TOML. The table is open from
// a header whose text without spaces is "[" + table + "]" up to the next header. Keys lose
// surrounding spaces and quotes; values stay raw (quotes, brackets and braces kept), but an
// unquoted value loses its "#" comment. A later key replaces an earlier one.
[[nodiscard]] std::map<std::string, std::string> tomlTable(std::string_view text,
                                                           std::string_view table);

// The "[tools]" table of a mise.toml as tool → version. Tool names are lower-cased, with
// "nodejs" read as "node" and "python3" as "python"; a list gives its first element, an inline
// table its version member; empty versions are left out.
[[nodiscard]] std::map<std::string, std::string> parseMiseTools(std::string_view text);

// The tool-name normalisation parseMiseTools applies to keys.
[[nodiscard]] std::string normalizedMiseTool(std::string_view name);

// The plain names of a path below a folder ("config/nvmrc" → "config", "nvmrc"); nothing for an
// empty or absolute path or one with an empty, "." or ".." part.
[[nodiscard]] std::optional<std::vector<std::string>> namesBelow(std::string_view relative);

// The first part of `relative` below `root` that is a symbolic link, as "part → destination"
// (the parts joined with "/"); nothing when none is. The walk ends at a part that does not exist.
[[nodiscard]] std::optional<std::string> linkBelow(const std::string& root,
                                                   std::string_view relative);

// Replaces the file `relative` below the folder `root` with `bytes` without following a link
// anywhere below `root`: each folder is opened from the one above it with O_NOFOLLOW, the new
// content is written to a temporary file in the target's folder and renamed over the target, and
// a target that is a link (or not a regular file) is refused, never written through. A replaced
// file keeps its permissions; a new one is 0644. Nothing on success, otherwise why not (one
// sentence without its full stop).
[[nodiscard]] std::optional<std::string> replaceBelow(const std::string& root,
                                                      std::string_view relative,
                                                      std::string_view bytes);

}  // namespace ProjectFiles
}  // namespace benchloft
