#include "Features/ProjectDeclarations.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "Core/Files.h"
#include "Core/Json.h"
#include "Core/Text.h"
#include "Managers/ProjectFiles.h"

namespace benchloft {

namespace {

namespace fs = std::filesystem;
using Dialect = VersionConstraint::Dialect;
using Kind = ProjectRequirement::Kind;

// The first line, split at line feeds only and trimmed of white space (a Windows line end
// included), that starts with `prefix`.
std::optional<std::string_view> firstLineStartingWith(std::string_view text,
                                                      std::string_view prefix) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trimWhitespaceAndNewlines(text.substr(start, end - start));
    if (line.starts_with(prefix)) return line;
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> realPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// The file rule: a version file's text is a pin when it reads as a plain constraint.
Kind fileKind(std::string_view spec) {
  return VersionConstraint::parse(trimWhitespaceAndNewlines(spec), Dialect::plain) ? Kind::pin
                                                                                   : Kind::alias;
}

// The constraint rule of a manifest in its own dialect.
Kind constraintKind(std::string_view spec, Dialect dialect) {
  VersionConstraint constraint(std::string(spec), dialect);
  if (!constraint.alternatives) return Kind::alias;
  return constraint.isExactPin() ? Kind::pin : Kind::range;
}

const std::vector<std::string>& trackedTools() {
  static const std::vector<std::string> tools = {"node", "python", "php", "ruby",
                                                 "java", "go",     "rust"};
  return tools;
}

bool isTracked(const std::string& tool) {
  const auto& tools = trackedTools();
  return std::find(tools.begin(), tools.end(), tool) != tools.end();
}

std::string errorText(int error) { return std::strerror(error); }

// One declaration file: its text, or why it was not read; nothing at all when it is absent.
struct FileRead {
  std::optional<std::string> text;
  std::optional<std::string> reason;  // set when the file exists but was not read
};

FileRead readDeclaration(const std::string& folder, const std::optional<std::string>& canonical,
                         const std::string& name) {
  const std::string path = folder + "/" + name;
  auto unreadable = [](std::string reason) { return FileRead{std::nullopt, std::move(reason)}; };
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};  // absent
  std::string target = path;
  if (S_ISLNK(info.st_mode)) {
    // Links inside the project are followed, links that leave it are not: compare against
    // the folder's own resolved path.
    auto resolved = realPath(path);
    if (!resolved) return unreadable("could not be opened (" + errorText(errno) + ")");
    if (!canonical || !resolved->starts_with(*canonical + "/")) {
      return unreadable("is a link that leads out of the project folder");
    }
    target = *resolved;
    if (::stat(target.c_str(), &info) != 0) {
      return unreadable("could not be opened (" + errorText(errno) + ")");
    }
  }
  // Never opened at all unless it is a regular file: a FIFO would block, a device could act.
  if (!S_ISREG(info.st_mode)) return unreadable("is not a regular file");
  BoundedRead read = readWholeFile(target, kMaxDeclarationBytes);
  switch (read.status) {
    case BoundedRead::Status::ok:
      break;
    case BoundedRead::Status::tooLarge:
      return unreadable("is 2,000,000 bytes or larger");
    case BoundedRead::Status::notRegular:
      return unreadable("is not a regular file");
    case BoundedRead::Status::cannotOpen:
    case BoundedRead::Status::readError:
      return unreadable("could not be opened (" +
                        (read.error ? errorText(read.error) : std::string("read error")) + ")");
  }
  if (sanitizeUTF8(read.bytes) != read.bytes) return unreadable("is not UTF-8 text");
  return FileRead{std::move(read.bytes), std::nullopt};
}

// A value from a declaration as the report carries it: whole when it could be a requirement,
// otherwise its start, so a file of megabytes never travels through every screen and copy.
std::string shownValue(std::string_view value) {
  if (value.size() <= VersionConstraint::kMaxTextBytes) return std::string(value);
  return shortened(value, 120);
}

// Reads the declaration files of one folder, collecting what it finds.
class Reader {
 public:
  explicit Reader(std::string_view path) : folder_(path), canonicalFolder_(realPath(folder_)) {}

  ProjectDeclarations result;

  // The file's text, or nothing when it is absent or was not read (then with a note).
  std::optional<std::string> text(const std::string& name) {
    FileRead read = readDeclaration(folder_, canonicalFolder_, name);
    if (read.reason) note(name + " " + *read.reason + ", so it was not read.");
    if (read.text) result.filesRead.push_back(name);
    return std::move(read.text);
  }

  void add(std::string toolID, std::string spec, Kind kind, std::string file, Dialect dialect,
           std::string note) {
    // Too long to be a requirement of any dialect: an alias, carried as its start only. White
    // space around a requirement says nothing, so a short one is kept without it.
    if (spec.size() > VersionConstraint::kMaxTextBytes) {
      const std::string_view trimmed = trimWhitespaceAndNewlines(spec);
      if (trimmed.size() > VersionConstraint::kMaxTextBytes) {
        spec = shortened(trimmed, 120);
        kind = Kind::alias;
      } else {
        spec = std::string(trimmed);
      }
    }
    result.requirements.push_back(ProjectRequirement{std::move(toolID), std::move(spec), kind,
                                                     std::move(file), dialect, std::move(note)});
  }

  void note(std::string text) { result.notes.push_back(std::move(text)); }

  [[nodiscard]] bool hasTool(std::string_view toolID) const {
    return std::any_of(result.requirements.begin(), result.requirements.end(),
                       [&](const ProjectRequirement& r) { return r.toolID == toolID; });
  }

 private:
  std::string folder_;
  std::optional<std::string> canonicalFolder_;
};

// nvm drops a comment that follows the version ("20 # LTS"); a "#" inside a word stays.
std::string withoutTrailingComment(std::string_view line) {
  for (std::size_t at = line.find('#'); at != std::string_view::npos; at = line.find('#', at + 1)) {
    if (at > 0 && (line[at - 1] == ' ' || line[at - 1] == '\t')) {
      return std::string(trimWhitespaceAndNewlines(line.substr(0, at)));
    }
  }
  return std::string(line);
}

enum class VersionFile { plain, ruby, nvm };

void readVersionFile(Reader& reader, const std::string& name, const std::string& tool,
                     const std::string& note, VersionFile form = VersionFile::plain) {
  auto text = reader.text(name);
  if (!text) return;
  auto spec = ProjectFiles::firstLine(*text);
  if (!spec) return;
  if (form == VersionFile::ruby && spec->starts_with("ruby-")) spec->erase(0, 5);
  if (form == VersionFile::nvm) spec = withoutTrailingComment(*spec);
  Kind kind = fileKind(*spec);
  reader.add(tool, std::move(*spec), kind, name, Dialect::plain, note);
}

void readSdkmanrc(Reader& reader) {
  auto text = reader.text(".sdkmanrc");
  if (!text) return;
  auto line = firstLineStartingWith(*text, "java=");
  if (!line) return;
  std::string spec(line->substr(5));
  Kind kind = fileKind(spec);
  reader.add("java", std::move(spec), kind, ".sdkmanrc", Dialect::plain,
             "Selected by SDKMAN when you run `sdk env` in this folder.");
}

// The version requirements of a Gemfile's `ruby` line, read without running it: the quoted
// literals before any keyword argument ("ruby '>= 2.5', '< 3.1', engine: 'jruby'"), all of
// which Bundler applies. Nothing when the line computes its version (a constant, a method call,
// an interpolated or escaped string, an operator, a `file:` form, a condition after it), since
// only running it would tell.
std::optional<std::vector<std::string_view>> rubyRequirements(std::string_view arguments) {
  std::vector<std::string_view> requirements;
  const std::size_t n = arguments.size();
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < n && (arguments[i] == ' ' || arguments[i] == '\t')) ++i;
  };
  auto isNameCharacter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  // A plain string literal at i: its content, or nothing when it is not one.
  auto literal = [&]() -> std::optional<std::string_view> {
    if (i >= n || (arguments[i] != '"' && arguments[i] != '\'')) return std::nullopt;
    const char quote = arguments[i];
    const std::size_t end = arguments.find(quote, i + 1);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view content = arguments.substr(i + 1, end - i - 1);
    if (content.find('\\') != std::string_view::npos) return std::nullopt;
    // "#{…}", "#@…" and "#$…" interpolate in a double-quoted string.
    for (std::size_t at = content.find('#'); quote == '"' && at != std::string_view::npos;
         at = content.find('#', at + 1)) {
      if (at + 1 < content.size() &&
          std::string_view("{@$").find(content[at + 1]) != std::string_view::npos) {
        return std::nullopt;
      }
    }
    i = end + 1;
    return content;
  };
  bool keywords = false;
  while (true) {
    skipBlanks();
    if (auto value = literal()) {
      if (keywords) return std::nullopt;  // a positional argument after a keyword is no Ruby
      requirements.push_back(*value);
    } else {
      // A keyword argument with a literal value: `engine: "jruby"` or `:engine => "jruby"`.
      const bool symbol = i < n && arguments[i] == ':';
      if (symbol) ++i;
      const std::size_t nameStart = i;
      while (i < n && isNameCharacter(arguments[i])) ++i;
      const std::string_view key = arguments.substr(nameStart, i - nameStart);
      if (key.empty()) return std::nullopt;
      if (symbol) {
        skipBlanks();
        if (arguments.substr(i, 2) != "=>") return std::nullopt;
        i += 2;
      } else {
        if (i >= n || arguments[i] != ':') return std::nullopt;
        ++i;
      }
      // The version then comes from the named file, which only Bundler reads.
      if (key == "file") return std::nullopt;
      skipBlanks();
      if (!literal()) return std::nullopt;
      keywords = true;
    }
    skipBlanks();
    if (i >= n || arguments[i] == '#') break;
    if (arguments[i] != ',') return std::nullopt;
    ++i;
  }
  if (requirements.empty()) return std::nullopt;
  return requirements;
}

void readGemfile(Reader& reader) {
  auto text = reader.text("Gemfile");
  if (!text) return;
  // Only the first `ruby` line counts.
  if (auto line = firstLineStartingWith(*text, "ruby ")) {
    auto requirements = rubyRequirements(line->substr(5));
    if (!requirements) {
      reader.note(
          "The Gemfile sets its Ruby version with code (for example by reading .ruby-version), "
          "so it was not evaluated.");
    } else if (std::none_of(requirements->begin(), requirements->end(),
                            [](std::string_view r) { return r.empty(); }) &&
               !reader.hasTool("ruby")) {
      // Every requirement of the line must hold: one group of terms in the Composer dialect.
      std::string spec;
      for (std::string_view requirement : *requirements) {
        if (!spec.empty()) spec += ", ";
        spec += requirement;
      }
      Kind kind = constraintKind(spec, Dialect::composer);
      reader.add("ruby", std::move(spec), kind, "Gemfile", Dialect::composer,
                 "ruby directive: the version Bundler requires.");
    }
  }
  reader.note(
      "This project uses Bundler. Its gems come from Gemfile.lock and Benchloft does not change "
      "them.");
}

void addToolTable(Reader& reader, const std::map<std::string, std::string>& table,
                  const std::string& file, const std::string& note) {
  // std::map iterates in ascending key order, which is the order the entries are taken in.
  for (const auto& [tool, version] : table) {
    if (!isTracked(tool)) continue;
    reader.add(tool, version, fileKind(version), file, Dialect::plain, note);
  }
}

std::optional<std::string> stringMemberOf(const Json& object, const char* outer,
                                          const char* inner) {
  auto member = object.find(outer);
  if (member == object.end() || !member->is_object()) return std::nullopt;
  auto value = member->find(inner);
  if (value == member->end() || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

void readPackageJson(Reader& reader) {
  auto text = reader.text("package.json");
  if (!text) return;
  auto json = parseJson(*text);
  if (!json || !json->is_object()) {
    reader.note("package.json is not valid JSON, so its engines could not be read.");
    return;
  }
  if (auto engines = stringMemberOf(*json, "engines", "node")) {
    Kind kind = constraintKind(*engines, Dialect::npm);
    reader.add("node", std::move(*engines), kind, "package.json", Dialect::npm,
               "engines.node: versions the project declares compatible.");
  }
  if (auto volta = stringMemberOf(*json, "volta", "node")) {
    Kind kind = fileKind(*volta);
    reader.add("node", std::move(*volta), kind, "package.json", Dialect::plain,
               "volta.node: exact version selected by Volta.");
  }
  if (auto manager = json->find("packageManager"); manager != json->end() && manager->is_string()) {
    reader.note("package.json requests the package manager " +
                shownValue(manager->get_ref<const std::string&>()) + ".");
  }
  if (auto scripts = json->find("scripts");
      scripts != json->end() && scripts->is_object() && !scripts->empty()) {
    reader.note("package.json defines " + std::to_string(scripts->size()) +
                " script(s). Benchloft did not run any of them.");
  }
}

void readComposerJson(Reader& reader) {
  auto text = reader.text("composer.json");
  if (!text) return;
  auto json = parseJson(*text);
  if (!json || !json->is_object()) {
    reader.note("composer.json is not valid JSON, so its PHP requirement could not be read.");
    return;
  }
  if (auto php = stringMemberOf(*json, "require", "php")) {
    Kind kind = constraintKind(*php, Dialect::composer);
    reader.add("php", std::move(*php), kind, "composer.json", Dialect::composer,
               "require.php: versions Composer accepts.");
  }
  if (auto config = json->find("config"); config != json->end() && config->is_object()) {
    if (auto platform = stringMemberOf(*config, "platform", "php")) {
      const std::string php = shownValue(*platform);
      reader.note("composer.json sets config.platform.php = " + php +
                  ": Composer resolves dependencies as if PHP " + php + " were installed.");
    }
  }
}

void readPyproject(Reader& reader) {
  auto text = reader.text("pyproject.toml");
  if (!text) return;
  auto project = ProjectFiles::tomlTable(*text, "project");
  if (auto found = project.find("requires-python"); found != project.end()) {
    std::string spec = ProjectFiles::unquote(found->second);
    Kind kind = constraintKind(spec, Dialect::pep440);
    reader.add("python", std::move(spec), kind, "pyproject.toml", Dialect::pep440,
               "project.requires-python.");
  }
  auto poetry = ProjectFiles::tomlTable(*text, "tool.poetry.dependencies");
  if (auto found = poetry.find("python"); found != poetry.end()) {
    std::string spec = ProjectFiles::unquote(found->second);
    Kind kind = constraintKind(spec, Dialect::npm);
    reader.add("python", std::move(spec), kind, "pyproject.toml", Dialect::npm,
               "tool.poetry.dependencies.python.");
  }
}

}  // namespace

std::size_t ProjectRequirementHash::operator()(const ProjectRequirement& r) const {
  std::size_t seed = 0;
  auto mix = [&seed](std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  };
  std::hash<std::string> text;
  mix(text(r.toolID));
  mix(text(r.spec));
  mix(static_cast<std::size_t>(r.kind));
  mix(text(r.file));
  mix(static_cast<std::size_t>(r.dialect));
  mix(text(r.note));
  return seed;
}

std::string toString(ProjectRequirement::Kind kind) {
  switch (kind) {
    case Kind::pin:
      return "Pin";
    case Kind::range:
      return "Compatible range";
    case Kind::alias:
      return "Alias";
  }
  return "Alias";
}

std::optional<ProjectRequirement::Kind> requirementKindFromString(std::string_view text) {
  for (Kind kind : {Kind::pin, Kind::range, Kind::alias}) {
    if (text == toString(kind)) return kind;
  }
  return std::nullopt;
}

std::optional<std::string> readProjectFile(std::string_view folder, const std::string& name) {
  if (folder.empty()) return std::nullopt;
  std::string path(folder);
  return readDeclaration(path, realPath(path), name).text;
}

std::optional<std::string> versionFileLinkLeavingProject(std::string_view folder,
                                                         const std::string& name) {
  const std::string path = std::string(folder) + "/" + name;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return std::nullopt;
  std::error_code error;
  const std::string shown = fs::read_symlink(path, error).string();
  // Follow the chain as a write does: a link to a file that does not exist yet would create it.
  fs::path current = path;
  bool resolved = false;
  for (int hops = 0; hops < 40 && !error; ++hops) {
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      resolved = true;
      break;
    }
    fs::path destination = fs::read_symlink(current, error);
    current = destination.is_absolute() ? destination : current.parent_path() / destination;
  }
  const std::string last = current.filename().string();
  const auto parent = resolved ? realPath(current.parent_path().string()) : std::nullopt;
  const auto canonical = realPath(std::string(folder));
  const bool inside = parent && canonical && last != "." && last != ".." && !last.empty() &&
                      (*parent == *canonical || parent->starts_with(*canonical + "/"));
  if (inside) return std::nullopt;
  return name + " is a link to " + escapeControlCharacters(shown) +
         ", which leads out of the project folder, so Benchloft does not write through it.";
}

ProjectDeclarations readProjectDeclarations(std::string_view path) {
  // An empty path names no folder; joining it with file names would read the root folder's.
  if (path.empty()) return {};
  Reader reader(path);
  readVersionFile(reader, ".nvmrc", "node", "Read by nvm and compatible tools.", VersionFile::nvm);
  readVersionFile(reader, ".node-version", "node", "Read by fnm, nodenv, mise and others.");
  readVersionFile(reader, ".python-version", "python", "Read by pyenv, uv and mise.");
  readVersionFile(reader, ".ruby-version", "ruby", "Read by rbenv, mise, asdf and chruby.",
                  VersionFile::ruby);
  readVersionFile(reader, ".java-version", "java", "Read by jenv and mise.");
  readSdkmanrc(reader);
  readGemfile(reader);
  if (auto text = reader.text(".tool-versions")) {
    addToolTable(reader, ProjectFiles::parseToolVersions(*text), ".tool-versions",
                 "Read by asdf and mise.");
  }
  for (const std::string name : {"mise.toml", ".mise.toml"}) {
    if (auto text = reader.text(name)) {
      addToolTable(reader, ProjectFiles::parseMiseTools(*text), name,
                   "Selected by mise for this directory.");
    }
  }
  readPackageJson(reader);
  readComposerJson(reader);
  readPyproject(reader);
  return std::move(reader.result);
}

namespace ProjectFiles {

std::optional<std::string> firstLine(std::string_view text) {
  std::optional<std::string> found;
  ProjectFiles::forEachLine(text, [&](std::string_view line) {
    line = trimWhitespaceAndNewlines(line);
    if (line.empty() || line.starts_with('#')) return true;
    found = std::string(line);
    return false;
  });
  return found;
}

std::map<std::string, std::string> parseToolVersions(std::string_view text) {
  std::map<std::string, std::string> tools;
  ProjectFiles::forEachLine(text, [&](std::string_view line) {
    line = line.substr(0, line.find('#'));
    std::string_view pieces[2];
    std::size_t count = 0;
    std::size_t start = 0;
    // Only the first two pieces count: the tool and its first version.
    while (start < line.size() && count < 2) {
      auto end = line.find_first_of(" \t", start);
      if (end == std::string_view::npos) end = line.size();
      if (end > start) pieces[count++] = line.substr(start, end - start);
      start = end + 1;
    }
    if (count < 2) return true;
    tools[normalizedMiseTool(asciiLowercased(pieces[0]))] = std::string(pieces[1]);
    return true;
  });
  return tools;
}

}  // namespace ProjectFiles
}  // namespace benchloft
