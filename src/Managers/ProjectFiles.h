#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace benchloft {

// Readers of project declaration files. They never fail: text that does not follow the expected
// shape simply yields fewer entries. Pure functions of their input; safe from any thread.
namespace ProjectFiles {

// `text` without spaces and tabs at either end; when it then starts with a quoted word
// ("22" or '22'), only that word without its quotes, so a comment behind it is dropped.
[[nodiscard]] std::string unquote(std::string_view text);

// The lines of a declaration file, split at every newline character (LF, VT, FF, CR, NEL, LS and
// PS). A CR LF pair gives an empty line between the two, which no reader uses.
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

}  // namespace ProjectFiles
}  // namespace benchloft
