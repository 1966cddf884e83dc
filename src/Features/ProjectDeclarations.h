#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Versioning.h"

namespace benchloft {

// One runtime version a project folder declares, as one file declares it.
struct ProjectRequirement {
  // The raw values are also the labels shown to the user.
  enum class Kind { pin, range, alias };

  std::string toolID;  // "node", "python", "ruby", "java", "php", "go" or "rust"
  std::string spec;    // the declared text as found
  Kind kind = Kind::alias;
  std::string file;  // relative to the project folder, e.g. ".nvmrc"
  VersionConstraint::Dialect dialect = VersionConstraint::Dialect::plain;
  std::string note;  // which tools read this declaration

  // toolID + "|" + file; two requirements can share one ("package.json" engines and volta).
  [[nodiscard]] std::string id() const { return toolID + "|" + file; }

  bool operator==(const ProjectRequirement&) const = default;
};

struct ProjectRequirementHash {
  std::size_t operator()(const ProjectRequirement& requirement) const;
};

// "Pin", "Compatible range" or "Alias".
[[nodiscard]] std::string toString(ProjectRequirement::Kind kind);
[[nodiscard]] std::optional<ProjectRequirement::Kind> requirementKindFromString(
    std::string_view text);

// What one reading of a project folder found.
struct ProjectDeclarations {
  std::vector<ProjectRequirement> requirements;  // in the fixed file order
  std::vector<std::string> filesRead;            // each at most once, in reading order
  std::vector<std::string> notes;                // things seen but not turned into requirements

  bool operator==(const ProjectDeclarations&) const = default;
};

// Files larger than this are not read as declarations.
inline constexpr std::size_t kMaxDeclarationBytes = 1'999'999;

// Reads the version declarations of the folder at `path` (absolute, no trailing slash). Only
// reads files, never runs or writes anything, keeps no state. A missing file contributes
// nothing; a declaration that exists but is not read (not a regular file, a link out of the
// folder, too large, not UTF-8, not readable) is named in a note and the reading goes on.
[[nodiscard]] ProjectDeclarations readProjectDeclarations(std::string_view path);

// The text of one file of a project folder, read the way declarations are (a regular file
// inside the folder, within the size cap, UTF-8); nothing otherwise.
[[nodiscard]] std::optional<std::string> readProjectFile(std::string_view folder,
                                                         const std::string& name);

// Why the version file `name` of the project folder must not be written: it is a symbolic link
// whose target (followed as a write would follow it, also when it does not exist yet) lies
// outside the folder. The sentence names the link and where it points; nothing when the file is
// absent, not a link, or a link that stays inside the folder.
[[nodiscard]] std::optional<std::string> versionFileLinkLeavingProject(std::string_view folder,
                                                                       const std::string& name);

// Readers of the small declaration files. The TOML and mise readers live beside the mise
// adapter (Managers/ProjectFiles.h); these are the ones only the project inspector needs.
namespace ProjectFiles {

// The first line that is not empty and does not start with "#", trimmed of white space; lines
// end at any line break (line feed, carriage return, the Unicode separators).
[[nodiscard]] std::optional<std::string> firstLine(std::string_view text);

// A ".tool-versions" text as tool → first version. "#" starts a comment; tool names are
// lower-cased with "nodejs" read as "node" and "python3" as "python"; a later line for the
// same tool replaces an earlier one.
[[nodiscard]] std::map<std::string, std::string> parseToolVersions(std::string_view text);

}  // namespace ProjectFiles
}  // namespace benchloft
