/*
 * Lists, checks, plans and verifies packages of language package managers: gem, Composer, pipx,
 * uv, cargo, rustup, go install, pnpm and Bun. Tools takes executable paths from an inventory
 * snapshot. targets() says where new packages can go, and installed() reads what is there through
 * PackageReader. newer() either reads a tool's own outdated listing (gem, Composer, rustup) or
 * asks a registry over HTTP per package through askAll and collectAnswers. Every plan builds its
 * command through actionCommand and basePlan. Each plan's PlanSubject carries "kind", "go" or
 * "goal" extras, which observed() uses to read the package again for fingerprint() and verify().
 */
#include "Managers/LanguagePackages.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>

#include "Core/Files.h"
#include "Core/Paths.h"
#include "Core/Regex.h"
#include "Core/Text.h"
#include "Core/Versioning.h"
#include "Inventory/MachineWording.h"
#include "Inventory/PackageReader.h"

namespace benchloft {

namespace {

using Kind = ManagedPackage::Kind;

// Byte cap put on every command built through plainCommand, which composerCommand and pnpmCommand
// also use.
constexpr std::int64_t kOutputCap = 256'000;
// Shown as the example for Go targets, and in the message asking for a full module path when a Go
// name fails validation.
constexpr std::string_view kGoExample = "golang.org/x/tools/gopls";
constexpr std::string_view kCrateHost = "crates.io";

// A whole-text match: "$" alone would also accept one trailing line feed.
bool matchesWhole(const Regex& pattern, std::string_view text) {
  // isValid and isRelease check through here, so a value with a line feed anywhere in it passes
  // none of their patterns, whatever the pattern says.
  return text.find('\n') == std::string_view::npos && pattern.matches(text);
}

// Cuts at the last slash: "/opt/bin/pnpm" gives "/opt/bin", "/pnpm" gives "/", and a bare "pnpm"
// with no slash comes back whole rather than as ".". Used to build PATH entries from tool paths.
std::string folderOf(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string(path);
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// Uses symlink_status, so a dangling link counts as existing; any error from the status call
// counts as absent.
bool exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error)) && !error;
}

// Removes at most one "v": "v1.2" gives "1.2" and "vv1" gives "v1".
std::string withoutLeadingV(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  return std::string(text);
}

// The host of an absolute URL ("https://host:port/…"), without the port.
std::optional<std::string> hostOf(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  std::string_view rest = url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    return close == std::string_view::npos ? std::nullopt
                                           : std::optional(std::string(rest.substr(1, close - 1)));
  }
  rest = rest.substr(0, rest.find(':'));
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

// Percent-encoding with the characters a URL path allows left as they are.
std::string percentEncodePath(std::string_view text) {
  // Each byte is handled on its own. ASCII letters and digits and this set stay as they are.
  // Anything else becomes "%" and two uppercase hex digits: a space gives "%20", "%" gives "%25",
  // and the UTF-8 "é" gives "%C3%A9". A "/" in a name is kept, not escaped.
  static constexpr std::string_view allowed = "!$&'()*+,-./:;=@_~";
  std::string out;
  for (unsigned char c : text) {
    // The c < 0x80 test keeps a locale whose isalnum accepts high bytes from letting them through
    // unescaped.
    if (std::isalnum(c) != 0 && c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (allowed.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      static constexpr char hex[] = "0123456789ABCDEF";
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// A version as a release: a digit first, after an optional "v". A branch such as
// "dev-main 89abcde" holds a number too, but it is no version of the package.
bool looksLikeRelease(std::string_view text) {
  // "v1.2" and "2024.1" pass. "dev-main", "", and "v" alone fail.
  if (text.starts_with('v')) text.remove_prefix(1);
  return !text.empty() && text.front() >= '0' && text.front() <= '9';
}

// The version forms each ecosystem publishes its releases under. A "newest version" in any
// other form ("..735", "v:09.1", "x") is not offered: it could not be installed by name.
enum class ReleaseForm { python, semver, go, gem, composer };

// Each pattern is compiled once, as a function-local static, and shared by every later call.
bool isRelease(ReleaseForm form, std::string_view text) {
  // Python's public version scheme; semantic versions (crates, npm; a "v" is tolerated); Go
  // module versions, always with "v"; RubyGems versions; Composer's numbered releases with
  // their stability suffixes (a branch such as "2.x-dev" is none).
  static const Regex python(
      R"((?i)^v?(\d+!)?\d+(\.\d+)*([-_.]?(a|b|c|rc|alpha|beta|pre|preview)[-_.]?\d*)?)"
      R"(([-_.]?(post|rev|r)[-_.]?\d*|-\d+)?([-_.]?dev[-_.]?\d*)?(\+[a-z0-9]+([-_.][a-z0-9]+)*)?$)");
  static const Regex semver(
      R"(^v?\d+\.\d+\.\d+(-[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?(\+[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?$)");
  static const Regex go(R"(^v\d+\.\d+\.\d+(-[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?(\+incompatible)?$)");
  static const Regex gem(R"(^\d+(\.[0-9A-Za-z]+)*(-[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?$)");
  static const Regex composer(
      R"((?i)^v?\d+(\.\d+){0,3}([-.]?(stable|beta|b|rc|alpha|a|patch|pl|p)([.-]?\d+)*)?$)");
  // Texts over 128 bytes are refused before any pattern runs.
  if (text.size() > 128) return false;
  switch (form) {
    case ReleaseForm::python:
      return matchesWhole(python, text);
    case ReleaseForm::semver:
      return matchesWhole(semver, text);
    case ReleaseForm::go:
      return matchesWhole(go, text);
    case ReleaseForm::gem:
      return matchesWhole(gem, text);
    case ReleaseForm::composer:
      return matchesWhole(composer, text);
  }
  // Reached only for a value outside the enum's five forms.
  return false;
}

// A value from outside, shown in a sentence: at most 40 bytes of it, cut on a character.
std::string shownAnswer(std::string_view text) {
  // Up to 40 bytes are shown whole in curly quotes. Longer text is cut and gets an ellipsis inside
  // the closing quote.
  if (text.size() <= 40) return "\u201c" + std::string(text) + "\u201d";
  std::size_t end = 40;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return "\u201c" + std::string(text.substr(0, end)) + "\u2026\u201d";
}

// Why a package was not compared: what `who` gave as its newest version is not a release.
std::string notARelease(std::string_view who, std::string_view found, std::string_view name,
                        std::string_view ecosystem) {
  // Composes the sentence stored under notCompared; the found value goes through shownAnswer, so a
  // long registry answer is cut to 40 bytes.
  return std::string(who) + " gives " + shownAnswer(found) + " as the newest version of " +
         std::string(name) + ", which is not a release of " + std::string(ecosystem) +
         ", so it was not compared.";
}

// Group 1 is the text before the timestamp that names the base version, group 2 the 14-digit
// timestamp, and group 3 the 12-hex-digit hash. goIsNewer compares groups 1 and 2.
const Regex& pseudoVersionPattern() {
  // vX.Y.Z-[pre.]0.yyyymmddhhmmss-abcdefabcdef, or the untagged vX.0.0-yyyymmddhhmmss-hash.
  static const Regex pattern(
      R"(^(v?\d+\.\d+\.\d+-(?:[0-9A-Za-z.]*\.)?)(?:0\.)?(\d{14})-([0-9a-f]{12})$)");
  return pattern;
}

// Every command built here carries kOutputCap. The timeout is passed through as given by each
// caller.
Command plainCommand(std::string executable, std::vector<std::string> arguments, double timeout) {
  Command command;
  command.executable = std::move(executable);
  command.arguments = std::move(arguments);
  command.timeout = timeout;
  command.maxOutputBytes = kOutputCap;
  return command;
}

// Unlike shownAnswer, puts no length limit on the text it quotes.
std::string curlyQuoted(std::string_view text) { return "\u201c" + std::string(text) + "\u201d"; }

}  // namespace

// ---- Kinds, tools and targets ----------------------------------------------------------------

const std::vector<Kind>& LanguagePackageAdapter::kinds() {
  // The nine kinds this adapter covers. formula, cask and npmGlobal are absent, so handles() is
  // false for them.
  static const std::vector<Kind> all{Kind::gem,      Kind::composerGlobal, Kind::pipx,
                                     Kind::uvTool,   Kind::cargo,          Kind::rustToolchain,
                                     Kind::goBinary, Kind::pnpmGlobal,     Kind::bunGlobal};
  return all;
}

// A linear search over the nine kinds.
bool LanguagePackageAdapter::handles(Kind kind) {
  return std::ranges::find(kinds(), kind) != kinds().end();
}

// With no snapshot, every tool stays absent. For each tool, the active installation is used, or
// else the first listed one. Its first visible path is preferred over its resolved path.
LanguagePackageAdapter::Tools::Tools(const InventorySnapshot* snapshot) {
  if (!snapshot) return;
  auto pathOf = [&](std::string_view toolID) -> std::optional<std::string> {
    auto installation = snapshot->active(toolID);
    if (!installation) {
      auto all = snapshot->installationsOf(toolID);
      if (all.empty()) return std::nullopt;
      installation = std::move(all.front());
    }
    if (!installation->visiblePaths.empty()) return installation->visiblePaths.front().path;
    return installation->resolvedPath;
  };
  composer = pathOf("composer");
  php = pathOf("php");
  pipx = pathOf("pipx");
  uv = pathOf("uv");
  go = pathOf("go");
  pnpm = pathOf("pnpm");
  bun = pathOf("bun");
  node = pathOf("node");
}

// Writes the same eight keys that from_json reads.
void to_json(Json& json, const LanguagePackageAdapter::Tools& tools) {
  json = Json::object();
  putOptional(json, "composer", tools.composer);
  putOptional(json, "php", tools.php);
  putOptional(json, "pipx", tools.pipx);
  putOptional(json, "uv", tools.uv);
  putOptional(json, "go", tools.go);
  putOptional(json, "pnpm", tools.pnpm);
  putOptional(json, "bun", tools.bun);
  putOptional(json, "node", tools.node);
}

// Decodes into a fresh Tools and assigns only at the end, so if a getOptional call throws, `tools`
// keeps its earlier value.
void from_json(const Json& json, LanguagePackageAdapter::Tools& tools) {
  if (!json.is_object()) throwDecodeError("tools is not an object");
  LanguagePackageAdapter::Tools decoded;
  getOptional(json, "composer", decoded.composer);
  getOptional(json, "php", decoded.php);
  getOptional(json, "pipx", decoded.pipx);
  getOptional(json, "uv", decoded.uv);
  getOptional(json, "go", decoded.go);
  getOptional(json, "pnpm", decoded.pnpm);
  getOptional(json, "bun", decoded.bun);
  getOptional(json, "node", decoded.node);
  tools = std::move(decoded);
}

// Kind text and prefix joined by "|". Two targets share an id only when both their kind and their
// prefix match.
std::string LanguagePackageAdapter::Target::id() const { return toString(kind) + "|" + prefix; }

// A gem target is added for each Ruby prefix the layout lists, whether or not other tools were
// found. Composer needs both composer and php. cargo is found by its executable under
// ~/.cargo/bin, since Tools holds no cargo path. rustToolchain is never offered as a target.
std::vector<LanguagePackageAdapter::Target> LanguagePackageAdapter::targets(
    const Tools& tools) const {
  const std::string& home = layout.home;
  // Returns the first candidate under home that exists. When none exists, it returns the first
  // candidate anyway: with neither folder present, Composer's target is ~/.composer.
  auto firstExisting = [&](std::initializer_list<std::string_view> candidates) {
    for (auto candidate : candidates) {
      if (exists(home + std::string(candidate))) return home + std::string(candidate);
    }
    return home + std::string(*candidates.begin());
  };
  std::vector<Target> result;
  for (const auto& ruby : layout.rubyPrefixes()) {
    result.push_back({Kind::gem, ruby, "Ruby gem \u00b7 " + layout.abbreviate(ruby),
                      "rails, cocoapods, fastlane"});
  }
  if (tools.composer && tools.php) {
    result.push_back({Kind::composerGlobal, firstExisting({"/.composer", "/.config/composer"}),
                      "Composer global package", "laravel/installer"});
  }
  if (tools.pipx) {
    result.push_back(
        {Kind::pipx,
         firstExisting({"/.local/pipx", "/Library/Application Support/pipx", "/.local/share/pipx"}),
         "pipx application", "black, httpie"});
  }
  if (tools.uv)
    result.push_back({Kind::uvTool, home + "/.local/share/uv/tools", "uv tool", "ruff"});
  if (isExecutableFile(home + "/.cargo/bin/cargo")) {
    result.push_back({Kind::cargo, home + "/.cargo", "Rust crate (cargo install)", "ripgrep"});
  }
  if (tools.go) {
    result.push_back(
        {Kind::goBinary, home + "/go/bin", "Go program (go install)", std::string(kGoExample)});
  }
  if (tools.pnpm) {
    result.push_back(
        {Kind::pnpmGlobal, home + "/Library/pnpm", "pnpm global package", "typescript"});
  }
  if (tools.bun)
    result.push_back({Kind::bunGlobal, home + "/.bun", "Bun global package", "typescript"});
  return result;
}

// ---- Command builders ------------------------------------------------------------------------

std::optional<Command> LanguagePackageAdapter::pnpmCommand(
    const Tools& tools, std::vector<std::string> arguments) const {
  // PATH is built in order: node's folder (when known), pnpm's folder, PNPM_HOME, PNPM_HOME/bin,
  // then /usr/bin and /bin. PNPM_HOME is always ~/Library/pnpm, the same folder targets() gives
  // for pnpm.
  if (!tools.pnpm) return std::nullopt;
  const std::string pnpmHome = layout.home + "/Library/pnpm";
  std::vector<std::string> path;
  if (tools.node) path.push_back(folderOf(*tools.node));
  path.push_back(folderOf(*tools.pnpm));
  path.push_back(pnpmHome);
  path.push_back(pnpmHome + "/bin");
  path.push_back("/usr/bin");
  path.push_back("/bin");
  std::string joined;
  // Joins with ":" and puts none before the first entry, for example
  // "/opt/node/bin:/opt/pnpm:/Users/x/Library/pnpm:...".
  for (const auto& entry : path) joined += (joined.empty() ? "" : ":") + entry;
  Command command = plainCommand(*tools.pnpm, std::move(arguments), 900);
  command.environment = {{"PNPM_HOME", pnpmHome}, {"PATH", joined}};
  return command;
}

// Needs both composer and php. PATH puts composer's folder before php's, then the system folders.
// COMPOSER_NO_INTERACTION is set alongside the --no-interaction flags the callers pass.
std::optional<Command> LanguagePackageAdapter::composerCommand(const Tools& tools,
                                                               std::vector<std::string> arguments,
                                                               double timeout) const {
  if (!tools.composer || !tools.php) return std::nullopt;
  Command command = plainCommand(*tools.composer, std::move(arguments), timeout);
  command.environment = {
      {"PATH", folderOf(*tools.composer) + ":" + folderOf(*tools.php) + ":/usr/bin:/bin"},
      {"COMPOSER_NO_INTERACTION", "1"}};
  return command;
}

// ---- Installed packages ----------------------------------------------------------------------

std::vector<ManagedPackage> LanguagePackageAdapter::installed(Kind kind, std::string_view prefix,
                                                              const Tools& tools,
                                                              std::stop_token stop) const {
  // Only Composer globals are filtered by `prefix`, and gems are read for the Ruby at `prefix`.
  // The other kinds return their reader's whole list. goBinary needs both a go path and a runner,
  // or the list stays empty. formula, cask and npmGlobal always give an empty list.
  const PackageReader reader{layout, nullptr};
  std::vector<ManagedPackage> packages;
  switch (kind) {
    case Kind::gem:
      for (auto& gem : reader.gems(prefix, false)) packages.push_back(std::move(gem.package));
      break;
    case Kind::composerGlobal:
      for (auto& package : reader.composerGlobals()) {
        if (package.prefix == prefix) packages.push_back(std::move(package));
      }
      break;
    case Kind::pipx:
      packages = reader.pipxPackages();
      break;
    case Kind::uvTool:
      packages = reader.uvTools();
      break;
    case Kind::cargo:
      for (auto& crate : reader.cargoCrates()) packages.push_back(std::move(crate.package));
      break;
    case Kind::rustToolchain:
      packages = reader.rustToolchains();
      break;
    case Kind::goBinary:
      if (tools.go && runner) packages = reader.goBinaries(*tools.go, *runner, stop);
      break;
    case Kind::pnpmGlobal:
      packages = reader.pnpmGlobals();
      break;
    case Kind::bunGlobal:
      packages = reader.bunGlobals();
      break;
    case Kind::formula:
    case Kind::cask:
    case Kind::npmGlobal:
      break;
  }
  return packages;
}

// ---- Validation ------------------------------------------------------------------------------

bool LanguagePackageAdapter::isValid(std::string_view name,
                                     const std::optional<std::string>& version) {
  // A name starts with a letter or digit and has at most 151 characters from letters, digits and
  // "._/-". A version starts with a digit and has at most 41 characters, so "v1.2" fails here. An
  // absent version always passes.
  static const Regex namePattern("^[A-Za-z0-9][A-Za-z0-9._/-]{0,150}$");
  static const Regex versionPattern("^[0-9][A-Za-z0-9.+-]{0,40}$");
  if (!matchesWhole(namePattern, name)) return false;
  // Refuses path-like names such as "a/../b" or "a//b", which the pattern alone would accept.
  if (name.find("..") != std::string_view::npos || name.find("//") != std::string_view::npos) {
    return false;
  }
  return !version || matchesWhole(versionPattern, *version);
}

bool LanguagePackageAdapter::isValid(std::string_view name,
                                     const std::optional<std::string>& version, Kind kind) {
  // This overload applies per-kind rules. The two-argument form is used where no kind is known, as
  // in askRegistry, and there "@" fails the name pattern.
  switch (kind) {
    case Kind::pnpmGlobal:
    case Kind::bunGlobal: {
      // An npm name: lowercase, with an optional "@scope/". The version is still checked by the
      // general rule, through the dummy name "x".
      static const Regex npmName("^(@[a-z0-9][a-z0-9._-]*/)?[a-z0-9][a-z0-9._-]{0,200}$");
      return matchesWhole(npmName, name) && isValid("x", version);
    }
    case Kind::goBinary:
      // A Go program must be named by a module path holding both "/" and ".": "gopls" fails,
      // "golang.org/x/tools/gopls" passes.
      if (name.find('/') == std::string_view::npos || name.find('.') == std::string_view::npos) {
        return false;
      }
      return isValid(name, version);
    default:
      return isValid(name, version);
  }
}

// rustToolchain and goBinary have no remove route. The kinds this adapter does not handle fall to
// the default as well.
bool LanguagePackageAdapter::canRemove(Kind kind) {
  switch (kind) {
    case Kind::gem:
    case Kind::composerGlobal:
    case Kind::pipx:
    case Kind::uvTool:
    case Kind::cargo:
    case Kind::pnpmGlobal:
    case Kind::bunGlobal:
      return true;
    default:
      return false;
  }
}

// ---- Parsers ---------------------------------------------------------------------------------

std::map<std::string, std::string> LanguagePackageAdapter::parseGemOutdated(
    std::string_view output) {
  // Reads lines such as "rake (13.0.1 < 13.0.6)". Splitting on spaces gives four parts ("rake",
  // "(13.0.1", "<", "13.0.6)"), and the entry becomes rake mapped to "13.0.6". Lines of any other
  // shape are skipped, and a later line for the same name overwrites an earlier one.
  std::map<std::string, std::string> result;
  for (const auto& rawLine : splitAt(output, '\n')) {
    const auto parts = splitAt(trimSpacesAndTabs(rawLine), ' ');
    if (parts.size() != 4 || parts[2] != "<" || !parts[1].starts_with('(') ||
        !parts[3].ends_with(')')) {
      continue;
    }
    result[parts[0]] = parts[3].substr(0, parts[3].size() - 1);
  }
  return result;
}

std::optional<std::map<std::string, std::string>> LanguagePackageAdapter::parseComposerOutdated(
    std::string_view output, std::map<std::string, std::string>* branches) {
  // Takes the text from the first "{" to the last "}", so lines Composer prints around its JSON
  // are ignored.
  const auto first = output.find('{');
  const auto last = output.rfind('}');
  if (first != std::string_view::npos && last != std::string_view::npos && first < last) {
    if (auto json = parseJson(output.substr(first, last - first + 1)); json && json->is_object()) {
      std::map<std::string, std::string> result;
      auto list = json->find("installed");
      // A readable object without a proper "installed" list gives an empty result, not a failure.
      // Only unreadable output fails.
      if (list == json->end() || !list->is_array() ||
          !std::ranges::all_of(*list, [](const Json& item) { return item.is_object(); })) {
        return result;
      }
      for (const auto& entry : *list) {
        auto name = stringMember(entry, "name");
        auto latest = stringMember(entry, "latest");
        if (!name || !latest) continue;
        // Skips packages whose installed version equals the latest. A missing "version" never
        // equals a present "latest", so such an entry is kept.
        if (stringMember(entry, "version") == latest) continue;
        // A later entry of the same name replaces an earlier one, on a branch or a release, so
        // a package ends up in one place only.
        if (!isRelease(ReleaseForm::composer, *latest)) {
          if (branches) (*branches)[*name] = *latest;
          result.erase(*name);
          continue;
        }
        if (branches) branches->erase(*name);
        result[*name] = withoutLeadingV(*latest);
      }
      return result;
    }
  }
  // Composer may print a bare "[]" when nothing is outdated; that is an empty result. Any other
  // output without a readable object gives nothing, which composerLookup reports as a failure.
  if (trimWhitespaceAndNewlines(output) == "[]") return std::map<std::string, std::string>{};
  return std::nullopt;
}

// Each line is split on " - " and kept only when that gives exactly two parts: toolchain and
// status. "Up to date" marks the toolchain checked. "Update available" marks it checked only when
// the text after the last " -> " (or the whole status, without an arrow) passes Version::parse.
// Any other line leaves the toolchain unchecked, and rustupLookup fails on it.
LanguagePackageAdapter::RustupCheck LanguagePackageAdapter::parseRustupCheck(
    std::string_view output) {
  RustupCheck check;
  for (const auto& line : splitAt(output, '\n')) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
      const auto at = line.find(" - ", start);
      // The last piece takes the rest of the line, because substr with npos reads to the end.
      parts.push_back(line.substr(start, at == std::string::npos ? std::string::npos : at - start));
      if (at == std::string::npos) break;
      start = at + 3;
    }
    if (parts.size() != 2) continue;
    const std::string toolchain(trimSpacesAndTabs(parts[0]));
    const std::string& status = parts[1];
    if (status.starts_with("Up to date")) {
      check.checked.insert(toolchain);
    } else if (status.starts_with("Update available")) {
      const auto arrow = status.rfind(" -> ");
      const std::string_view target = arrow == std::string::npos
                                          ? std::string_view(status)
                                          : std::string_view(status).substr(arrow + 4);
      if (auto version = Version::parse(target)) {
        check.checked.insert(toolchain);
        check.newer[toolchain] = version->description();
      }
    }
  }
  return check;
}

// The Go module proxy's case encoding: each uppercase ASCII letter becomes "!" plus its lowercase
// form, so "github.com/BurntSushi/toml" becomes "github.com/!burnt!sushi/toml".
std::string LanguagePackageAdapter::escapeGoModule(std::string_view module) {
  std::string out;
  for (char c : module) {
    if (c >= 'A' && c <= 'Z') {
      out.push_back('!');
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Returns nothing when either side fails Version::parse, and askRegistry then treats the package
// as current.
std::optional<bool> LanguagePackageAdapter::goIsNewer(std::string_view installed,
                                                      std::string_view found) {
  const auto a = Version::parse(installed);
  const auto b = Version::parse(found);
  if (!a || !b) return std::nullopt;
  const auto pa = pseudoVersionPattern().search(installed);
  const auto pb = pseudoVersionPattern().search(found);
  // Two pseudo-versions on the same base compare by timestamp. Both timestamps are exactly 14
  // digits, so string order is time order: "20240102000000" sorts after "20240101235959".
  if (pa && pb && pa->group(1) == pb->group(1)) return pa->group(2) < pb->group(2);
  if (*a < *b) return true;
  if (*b < *a) return false;
  // Same numbers: a pseudo-version is a commit before the release it counts towards.
  return pa.has_value() && !pb.has_value();
}

// ---- Update lookups --------------------------------------------------------------------------

namespace {

// How one registry answers: the path of a name's document and where its version sits.
struct RegistryShape {
  // The registry root; the path from `path` is appended to it to form the URL.
  std::string base;
  // Becomes LanguageLookup::source when the lookup succeeds.
  std::string source;
  std::string name;  // "The Python package index", as a sentence names it
  ReleaseForm form = ReleaseForm::semver;
  std::string ecosystem;  // "a Python package"
  // Gives the document path for a package; askRegistry turns an empty result into a notCompared
  // answer.
  std::function<std::optional<std::string>(const ManagedPackage&)> path;
  // Extracts the newest version from the parsed document; no value makes the answer a failure.
  std::function<std::optional<std::string>(const Json&)> read;
  // Set only for Go, where goIsNewer replaces plain Version ordering.
  bool goVersions = false;
};

// What one registry request gave for one package.
struct Answer {
  // pending is the default, so an entry askAll never filled in stays pending.
  enum class Kind { pending, newer, current, notCompared, failed } kind = Kind::pending;
  std::string text;  // the newer version, or the reason it was not compared
};

// gem's own outdated listing, from the Ruby at `prefix`.
std::expected<LanguageLookup, CheckFailure> gemLookup(const LanguagePackageAdapter& adapter,
                                                      const std::string& prefix,
                                                      std::stop_token stop) {
  // The gem command of the Ruby at `prefix`. gem's own listing decides which gems are reported; no
  // installed list is consulted.
  const std::string gem = prefix + "/bin/gem";
  if (!isExecutableFile(gem)) {
    return std::unexpected(
        CheckFailure{"No gem command in " + adapter.layout.abbreviate(prefix) + "/bin."});
  }
  // Any unsuccessful run, including a timeout or cancellation, fails the whole lookup.
  const auto result = adapter.runner->run(plainCommand(gem, {"outdated"}, 120), stop);
  if (!result.succeeded()) {
    return std::unexpected(CheckFailure{"gem could not reach " + adapter.registries.gemHost + ": " +
                                        result.failureSummary()});
  }
  LanguageLookup lookup;
  lookup.source = "Compared with the outdated listing of this Ruby's own gem command.";
  for (auto& [name, version] : LanguagePackageAdapter::parseGemOutdated(result.stdoutText)) {
    // Listed versions outside RubyGems' release form are reported as not compared instead of
    // offered.
    if (isRelease(ReleaseForm::gem, version)) {
      lookup.newer[name] = std::move(version);
    } else {
      lookup.notCompared[name] = notARelease("gem's outdated listing", version, name, "a gem");
    }
  }
  return lookup;
}

// Composer's own outdated listing of its global packages. Branches, listed or installed, are
// not compared.
std::expected<LanguageLookup, CheckFailure> composerLookup(
    const LanguagePackageAdapter& adapter, const std::vector<ManagedPackage>& packages,
    const LanguagePackageAdapter::Tools& tools, std::stop_token stop) {
  // --direct limits the listing to packages required directly in the global composer.json, and
  // --format=json gives parseComposerOutdated an object to read.
  auto command = adapter.composerCommand(
      tools, {"global", "outdated", "--direct", "--format=json", "--no-interaction"}, 120);
  if (!command) {
    return std::unexpected(CheckFailure{
        "Composer or PHP was not found, so Composer's global packages cannot be checked."});
  }
  const auto result = adapter.runner->run(*command, stop);
  if (!result.succeeded()) {
    return std::unexpected(
        CheckFailure{"Composer could not be queried: " + result.failureSummary()});
  }
  std::map<std::string, std::string> branches;
  auto parsed = LanguagePackageAdapter::parseComposerOutdated(result.stdoutText, &branches);
  if (!parsed) {
    return std::unexpected(CheckFailure{
        "Composer could not be queried: its output held no readable list of packages."});
  }
  LanguageLookup lookup;
  lookup.source = "Compared with Composer's own outdated listing.";
  lookup.newer = std::move(*parsed);
  // Each package whose newest Composer version is a branch gets a sentence naming that branch.
  for (const auto& [name, latest] : branches) {
    lookup.notCompared[name] = "Composer reports " + curlyQuoted(latest) + " for " + name +
                               ", a branch rather than a release, so no update is offered.";
  }
  // Packages that Composer did not list, and whose installed version is a branch such as "dev-main
  // 89abcde", are marked not compared rather than left to read as current.
  for (const auto& package : packages) {
    if (lookup.newer.contains(package.name) || lookup.notCompared.contains(package.name)) {
      continue;
    }
    if (!looksLikeRelease(package.version)) {
      lookup.notCompared[package.name] =
          "The installed " + package.name + " " + curlyQuoted(package.version) +
          " is a branch rather than a release, so it cannot be compared.";
    }
  }
  return lookup;
}

// rustup's own check; every given toolchain must be reported on.
std::expected<LanguageLookup, CheckFailure> rustupLookup(
    const LanguagePackageAdapter& adapter, const std::vector<ManagedPackage>& packages,
    std::stop_token stop) {
  // rustup is looked for only under ~/.cargo/bin, the same place actionCommand runs it from.
  const std::string cargoHome = adapter.layout.home + "/.cargo";
  const std::string rustup = cargoHome + "/bin/rustup";
  if (!isExecutableFile(rustup)) {
    return std::unexpected(
        CheckFailure{"No rustup in " + adapter.layout.abbreviate(cargoHome) + "/bin."});
  }
  const auto result = adapter.runner->run(plainCommand(rustup, {"check"}, 120), stop);
  // A check that did not end well may have stopped half-way; the lines it printed do not
  // say that the toolchains it skipped are current.
  if (!result.succeeded()) {
    return std::unexpected(
        CheckFailure{"rustup could not check for updates: " + result.failureSummary()});
  }
  auto check = LanguagePackageAdapter::parseRustupCheck(result.stdoutText);
  // A toolchain that rustup's output did not mark checked fails the whole lookup, so an unreported
  // toolchain never reads as current.
  for (const auto& package : packages) {
    if (!check.checked.contains(package.name)) {
      return std::unexpected(CheckFailure{"rustup did not report every toolchain."});
    }
  }
  LanguageLookup lookup;
  lookup.source = "Compared with rustup's own check.";
  lookup.newer = std::move(check.newer);
  return lookup;
}

// Where a kind's registry is, how a name's document is addressed and where its version sits.
RegistryShape registryShape(Kind kind, const LanguageRegistries& registries) {
  // newer() sends only pipx, uvTool, cargo, goBinary, pnpmGlobal and bunGlobal here, so the
  // default branch serves goBinary alone.
  RegistryShape shape;
  switch (kind) {
    case Kind::pipx:
    case Kind::uvTool:
      shape.base = registries.pythonIndex;
      shape.source = "Compared with the Python package index.";
      shape.name = "The Python package index";
      shape.form = ReleaseForm::python;
      shape.ecosystem = "a Python package";
      // Path "/pypi/<name>/json"; the version is read from the document's "info" object.
      shape.path = [](const ManagedPackage& p) {
        return std::optional("/pypi/" + percentEncodePath(p.name) + "/json");
      };
      shape.read = [](const Json& json) -> std::optional<std::string> {
        auto info = json.find("info");
        if (info == json.end()) return std::nullopt;
        return stringMember(*info, "version");
      };
      break;
    case Kind::cargo:
      shape.base = registries.crates;
      shape.source = "Compared with the Rust crate registry.";
      shape.name = "The Rust crate registry";
      shape.form = ReleaseForm::semver;
      shape.ecosystem = "a crate";
      shape.path = [](const ManagedPackage& p) {
        return std::optional("/api/v1/crates/" + percentEncodePath(p.name));
      };
      // Prefers max_stable_version and falls back to max_version only when the stable one is
      // missing or not a string.
      shape.read = [](const Json& json) -> std::optional<std::string> {
        auto crate = json.find("crate");
        if (crate == json.end()) return std::nullopt;
        if (auto stable = stringMember(*crate, "max_stable_version")) return stable;
        return stringMember(*crate, "max_version");
      };
      break;
    case Kind::pnpmGlobal:
    case Kind::bunGlobal:
      shape.base = registries.npm;
      shape.source = "Compared with the npm registry.";
      shape.name = "The npm registry";
      shape.form = ReleaseForm::semver;
      shape.ecosystem = "an npm package";
      shape.path = [](const ManagedPackage& p) {
        // A scope's "/" becomes "%2F", so "@a/b" would ask for "/@a%2Fb/latest".
        return std::optional("/" + replaceAll(p.name, "/", "%2F") + "/latest");
      };
      shape.read = [](const Json& json) { return stringMember(json, "version"); };
      break;
    default:  // goBinary
      shape.base = registries.goProxy;
      shape.source = "Compared with the Go module proxy.";
      shape.name = "The Go module proxy";
      shape.form = ReleaseForm::go;
      shape.ecosystem = "a Go module";
      shape.goVersions = true;
      // Asks for the module, not the program: a program with no module falls back to its own name,
      // then goes through escapeGoModule.
      shape.path = [](const ManagedPackage& p) {
        return std::optional(
            "/" + LanguagePackageAdapter::escapeGoModule(p.module.value_or(p.name)) + "/@latest");
      };
      shape.read = [](const Json& json) { return stringMember(json, "Version"); };
      break;
  }
  return shape;
}

// The packages as they are asked for: Go programs of one module share one module path, and the
// first package's module wins.
std::vector<ManagedPackage> askedPackages(Kind kind, const std::vector<ManagedPackage>& packages) {
  // Other kinds are asked for exactly as given.
  std::vector<ManagedPackage> asked = packages;
  if (kind == Kind::goBinary) {
    std::map<std::string, std::string> moduleOf;
    for (const auto& package : packages) {
      // try_emplace keeps the first package's module per name. Two "gopls" entries, the first with
      // module M and the second with none, are both asked under M.
      moduleOf.try_emplace(package.name, package.module.value_or(package.name));
    }
    for (auto& package : asked) package.module = moduleOf[package.name];
  }
  return asked;
}

// One registry request for one package, and what its answer means.
Answer askRegistry(const LanguagePackageAdapter& adapter, const RegistryShape& shape,
                   const ManagedPackage& package, std::stop_token stop) {
  const std::string& name = package.name;
  // The two-argument check refuses any name with "@", so scoped npm packages always end up not
  // compared.
  if (!LanguagePackageAdapter::isValid(name, std::nullopt)) {
    return {Answer::Kind::notCompared,
            name.starts_with('@')
                ? "Scoped packages such as " + name +
                      " are not looked up in the registry, so whether a newer version exists is "
                      "unknown."
                : "The name " + curlyQuoted(name) +
                      " is not one Benchloft sends to a registry, so it was not compared."};
  }
  const auto path = shape.path(package);
  if (!path) {
    return {Answer::Kind::notCompared,
            "No registry address could be made for " + name + ", so it was not compared."};
  }
  const std::string url = shape.base + *path;
  // Shared failure answer for every transport or format problem below. It names the URL's host, or
  // "The registry" when no host can be read.
  const Answer failed{Answer::Kind::failed,
                      hostOf(url).value_or("The registry") + " did not answer for " + name + "."};
  if (!adapter.http) return failed;
  const auto response = adapter.http->get(url, adapter.registryTimeout, stop);
  // A status other than 200, or a body over maxRegistryBody, is a failure, as is no response at
  // all.
  if (!response || response->status != 200 ||
      response->body.size() > LanguagePackageAdapter::maxRegistryBody) {
    return failed;
  }
  const auto json = parseJson(response->body);
  if (!json || !json->is_object()) return failed;
  const auto found = shape.read(*json);
  if (!found) return failed;
  // A found version must both be in the ecosystem's release form and parse as a Version; otherwise
  // the package is not compared.
  if (!isRelease(shape.form, *found) || !Version::parse(*found)) {
    return {Answer::Kind::notCompared, notARelease(shape.name, *found, name, shape.ecosystem)};
  }
  // The installed version must also read as a release: "dev-main 89abcde" is refused here even if
  // Version::parse accepts it.
  const auto installedVersion = Version::parse(package.version);
  if (!installedVersion || !looksLikeRelease(package.version)) {
    return {Answer::Kind::notCompared,
            "The installed version " + curlyQuoted(package.version) + " of " + name +
                " does not read as a version, so it was not compared with " +
                withoutLeadingV(*found) + "."};
  }
  // Installed "1.2.0" and found "v1.3.0" on npm give a newer answer carrying "1.3.0", with its "v"
  // removed.
  const bool isNewer =
      shape.goVersions ? LanguagePackageAdapter::goIsNewer(package.version, *found).value_or(false)
                       : *installedVersion < *Version::parse(*found);
  return isNewer ? Answer{Answer::Kind::newer, withoutLeadingV(*found)}
                 : Answer{Answer::Kind::current, {}};
}

// Asks for every package, up to lookupConcurrency at once; requests behind the first failure
// are not made. Answers keep the packages' order.
std::vector<Answer> askAll(const LanguagePackageAdapter& adapter, const RegistryShape& shape,
                           const std::vector<ManagedPackage>& asked, std::stop_token stop) {
  // Each index is written only by the one call that handles it, so threads never write the same
  // entry.
  std::vector<Answer> answers(asked.size());
  // The smallest index that failed so far; requests behind it are pointless.
  std::atomic<std::size_t> firstFailure{asked.size()};
  auto lookUp = [&](std::size_t index) {
    answers[index] = askRegistry(adapter, shape, asked[index], stop);
    if (answers[index].kind != Answer::Kind::failed) return;
    // Lowers firstFailure to this index unless a smaller one is already stored. On a failed
    // exchange, compare_exchange_weak reloads `current`, and the loop retries only while this
    // index is still smaller.
    std::size_t current = firstFailure.load();
    while (index < current && !firstFailure.compare_exchange_weak(current, index)) {
    }
  };
  // A lookupConcurrency of 0 counts as 1, and no more workers than packages are started. An empty
  // list gives 0 workers and takes the sequential path, returning no answers.
  const std::size_t workers =
      std::min(std::max<std::size_t>(adapter.lookupConcurrency, 1), asked.size());
  if (workers <= 1) {
    // On the sequential path, nothing runs after the first failure.
    for (std::size_t i = 0; i < asked.size() && firstFailure.load() == asked.size(); ++i) {
      lookUp(i);
    }
    return answers;
  }
  std::atomic<std::size_t> next{0};
  {
    std::vector<std::jthread> pool;
    pool.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w) {
      pool.emplace_back([&] {
        for (;;) {
          // Each worker claims the next unasked index. Indices at or below the first failure are
          // still asked, so collectAnswers finds every answer before that failure filled in. Only
          // a stop request can leave one of them pending.
          const std::size_t i = next.fetch_add(1);
          if (i >= asked.size() || i > firstFailure.load() || stop.stop_requested()) return;
          lookUp(i);
        }
      });
    }
  }  // the pool joins here, before any answer is read
  return answers;
}

// The answers in package order: the first failure fails the whole lookup.
std::expected<LanguageLookup, CheckFailure> collectAnswers(const RegistryShape& shape,
                                                           const std::vector<ManagedPackage>& asked,
                                                           const std::vector<Answer>& answers) {
  // An empty package list succeeds, with only the source set.
  LanguageLookup lookup;
  lookup.source = shape.source;
  // Answers are read in package order, so the lowest failing package decides the message even when
  // a later one also failed.
  for (std::size_t i = 0; i < asked.size(); ++i) {
    const Answer& answer = answers[i];
    switch (answer.kind) {
      case Answer::Kind::failed:
        return std::unexpected(CheckFailure{answer.text});
      case Answer::Kind::newer:
        lookup.newer[asked[i].name] = answer.text;
        break;
      case Answer::Kind::notCompared:
        lookup.notCompared[asked[i].name] = answer.text;
        break;
      case Answer::Kind::current:
        break;
      case Answer::Kind::pending:
        // Only a cancelled lookup leaves requests unmade.
        return std::unexpected(
            CheckFailure{"The lookup was cancelled before " + asked[i].name + " was checked."});
    }
  }
  return lookup;
}

}  // namespace

std::expected<LanguageLookup, CheckFailure> LanguagePackageAdapter::newer(
    Kind kind, std::string_view prefix, const std::vector<ManagedPackage>& packages,
    const Tools& tools, std::stop_token stop) const {
  // Three kinds use their tool's own check; the remaining six go to a registry.
  switch (kind) {
    case Kind::gem:
      return gemLookup(*this, std::string(prefix), stop);
    case Kind::composerGlobal:
      return composerLookup(*this, packages, tools, stop);
    case Kind::rustToolchain:
      return rustupLookup(*this, packages, stop);
    case Kind::formula:
    case Kind::cask:
    case Kind::npmGlobal:
      return std::unexpected(CheckFailure{"Not handled by this adapter."});
    default:
      break;
  }
  const RegistryShape shape = registryShape(kind, registries);
  const std::vector<ManagedPackage> asked = askedPackages(kind, packages);
  return collectAnswers(shape, asked, askAll(*this, shape, asked, stop));
}

// ---- Plans -----------------------------------------------------------------------------------

namespace {

enum class Action { update, install, remove };

}  // namespace

// The command of one action for one kind (nothing when the tool it needs is missing or the kind
// has no such route). N and V have passed the kind's pattern before they get here.
static std::optional<Command> actionCommand(const LanguagePackageAdapter& adapter, Action action,
                                            Kind kind, const std::string& prefix,
                                            const std::string& N,
                                            const std::optional<std::string>& V,
                                            const LanguagePackageAdapter::Tools& tools) {
  // N and V are used as given here. Versions reach this point without a leading "v", which is why
  // Go adds "@v" itself.
  const std::string cargoHome = adapter.layout.home + "/.cargo";
  auto with = [&](std::string joiner) { return V ? N + joiner + *V : N; };
  switch (kind) {
    case Kind::gem: {
      const std::string gem = prefix + "/bin/gem";
      if (!isExecutableFile(gem)) return std::nullopt;
      if (action == Action::remove) {
        // --all and --executables remove every installed version and its commands, matching the
        // effects planRemove describes.
        return plainCommand(gem, {"uninstall", N, "--all", "--executables"}, 300);
      }
      // Update and install are the same command: gem installs the new version next to the old one,
      // as planUpdate's effects say.
      std::vector<std::string> arguments{"install", N};
      if (V) arguments.insert(arguments.end(), {"-v", *V});
      arguments.push_back("--no-document");
      return plainCommand(gem, std::move(arguments), 1800);
    }
    case Kind::composerGlobal:
      if (action == Action::remove) {
        return adapter.composerCommand(tools, {"global", "remove", N, "--no-interaction"}, 600);
      }
      // Both update and install require "^V" (or the bare name), which rewrites the requirement in
      // the global composer.json.
      return adapter.composerCommand(tools, {"global", "require", with(":^"), "--no-interaction"},
                                     900);
    case Kind::pipx:
      if (!tools.pipx) return std::nullopt;
      if (action == Action::remove) return plainCommand(*tools.pipx, {"uninstall", N}, 300);
      // pipx's and uv's upgrade commands take no version, so V plays no part in an update.
      if (action == Action::update) return plainCommand(*tools.pipx, {"upgrade", N}, 900);
      return plainCommand(*tools.pipx, {"install", with("==")}, 900);
    case Kind::uvTool:
      if (!tools.uv) return std::nullopt;
      if (action == Action::remove) return plainCommand(*tools.uv, {"tool", "uninstall", N}, 300);
      if (action == Action::update) return plainCommand(*tools.uv, {"tool", "upgrade", N}, 900);
      return plainCommand(*tools.uv, {"tool", "install", with("==")}, 900);
    case Kind::cargo: {
      const std::string cargo = cargoHome + "/bin/cargo";
      if (!isExecutableFile(cargo)) return std::nullopt;
      if (action == Action::remove) return plainCommand(cargo, {"uninstall", N}, 300);
      std::vector<std::string> arguments{"install", N};
      if (V) arguments.insert(arguments.end(), {"--version", *V});
      return plainCommand(cargo, std::move(arguments), 3600);
    }
    case Kind::rustToolchain: {
      const std::string rustup = cargoHome + "/bin/rustup";
      // A toolchain can only be updated; install and remove give no command.
      if (action != Action::update || !isExecutableFile(rustup)) return std::nullopt;
      return plainCommand(rustup, {"update", N}, 1800);
    }
    case Kind::goBinary:
      if (action == Action::remove || !tools.go) return std::nullopt;
      // Without a version, "@latest" lets go install pick the newest. With one, "@v" is added back
      // in front of it.
      return plainCommand(*tools.go, {"install", V ? N + "@v" + *V : N + "@latest"}, 1800);
    case Kind::pnpmGlobal:
      if (action == Action::remove) return adapter.pnpmCommand(tools, {"remove", "-g", N});
      return adapter.pnpmCommand(tools, {"add", "-g", with("@")});
    case Kind::bunGlobal:
      if (!tools.bun) return std::nullopt;
      if (action == Action::remove) return plainCommand(*tools.bun, {"remove", "-g", N}, 300);
      return plainCommand(*tools.bun, {"add", "-g", with("@")}, 900);
    default:
      return std::nullopt;
  }
}

namespace {

// createdAt comes from the adapter's clock when one is set, and from the system clock otherwise.
OperationPlan basePlan(const LanguagePackageAdapter& adapter, OperationPlan::Kind kind, Kind pkg,
                       std::string title, std::string scope, std::string target) {
  OperationPlan plan;
  plan.kind = kind;
  plan.title = std::move(title);
  plan.managerName = managerName(pkg);
  plan.scope = std::move(scope);
  plan.target = std::move(target);
  plan.createdAt = adapter.clock ? adapter.clock->now() : std::chrono::system_clock::now();
  return plan;
}

}  // namespace

std::expected<OperationPlan, CheckFailure> LanguagePackageAdapter::planUpdate(
    Kind kind, std::string_view prefix, std::string_view name, std::string_view version,
    std::string_view installedVersion, const Tools& tools) const {
  // A version is always present here, so an empty one fails the version pattern.
  const std::string N(name), V(version), I(installedVersion), P(prefix);
  if (!isValid(N, V, kind)) {
    return std::unexpected(
        CheckFailure{curlyQuoted(N + " " + V) + " is not a valid package reference."});
  }
  // D is the prefix shortened for display; texts below use it while commands use the full P.
  const std::string D = layout.abbreviate(P);
  const std::string cargoHome = layout.abbreviate(layout.home + "/.cargo");
  const std::string here = MachineWording::forLayout(layout).thisMachine();
  // missing becomes the failure text when actionCommand builds no command; scope, note, effects
  // and warnings go into the plan.
  struct Texts {
    std::string missing, scope, note;
    std::vector<std::string> effects, warnings;
  };
  const std::vector<std::string> pythonEffects{
      "Upgrades " + N + " to the newest release on PyPI (" + V + " when this was checked).",
      "Only this application's private environment changes. Other Python environments are not "
      "touched."};
  Texts texts;
  switch (kind) {
    case Kind::gem:
      texts = {"No gem command in " + D + "/bin.",
               "Gems of the Ruby at " + D,
               "Runs with the gem command that belongs to this Ruby.",
               {"Installs " + N + " " + V + " into this Ruby. RubyGems keeps " + I +
                    " next to it; commands use the newest.",
                "Other Ruby versions keep their own gems.",
                "A project that uses Bundler keeps the version in its Gemfile.lock.",
                "RubyGems installs any other gems the new version needs. A gem with native code "
                "is compiled, which can take minutes."},
               {}};
      break;
    case Kind::composerGlobal:
      texts = {"Composer or PHP was not found on " + here + ".",
               "Composer's global packages in " + D,
               "Runs Composer with the PHP that is active now.",
               {"Changes the requirement for " + N + " in " + D + "/composer.json to ^" + V +
                    " and installs it.",
                "Composer may update other global packages that " + N + " depends on.",
                "No project's vendor folder is touched."},
               {}};
      break;
    case Kind::pipx:
      texts = {"pipx was not found on " + here + ".",
               "pipx applications",
               "pipx upgrades the application inside its own environment.",
               pythonEffects,
               {}};
      break;
    case Kind::uvTool:
      texts = {"uv was not found on " + here + ".",
               "uv tools",
               "uv upgrades the application inside its own environment.",
               pythonEffects,
               {}};
      break;
    case Kind::cargo:
      texts = {
          "No cargo in " + cargoHome + "/bin.",
          "Crates installed with cargo install",
          "cargo downloads the source and compiles it with your current toolchain.",
          {"Replaces the binaries of " + N + " " + I + " in " + cargoHome + "/bin with " + V + ".",
           "The Rust toolchain itself is not changed."},
          {"This compiles from source. It can take several minutes and uses the CPU "
           "heavily."}};
      break;
    case Kind::rustToolchain:
      texts = {"No rustup in " + cargoHome + "/bin.",
               "Rust toolchains in " + D,
               "rustup downloads the new toolchain and replaces this one.",
               {"Updates the toolchain " + N + " from " + I +
                    " to the newest release of its channel (" + V + " when this was checked).",
                "Projects that use this channel compile with the new version from then on. Crates "
                "installed with cargo are not rebuilt."},
               {}};
      break;
    case Kind::goBinary:
      texts = {"Go was not found on " + here + ".",
               "Programs in " + D,
               "Go downloads the module and compiles it with your current toolchain.",
               {"Rebuilds " + lastPathComponent(N) + " from " + N + " at v" + V +
                    " and replaces the binary in " + D + ".",
                "The Go toolchain itself is not changed."},
               {}};
      break;
    case Kind::pnpmGlobal:
      texts = {"pnpm was not found on " + here + ".",
               "pnpm global packages",
               "Runs pnpm with PNPM_HOME set to " +
                   layout.abbreviate(layout.home + "/Library/pnpm") + ".",
               {"Installs " + N + "@" + V + " as a pnpm global package, replacing " + I + ".",
                "No project's dependencies are touched."},
               {}};
      break;
    case Kind::bunGlobal:
      texts = {"Bun was not found on " + here + ".",
               "Bun global packages",
               "Bun installs into its own global folder.",
               {"Installs " + N + "@" + V + " as a Bun global package, replacing " + I + ".",
                "No project's dependencies are touched."},
               {}};
      break;
    default:
      return std::unexpected(CheckFailure{"Not handled by this adapter."});
  }
  auto command = actionCommand(*this, Action::update, kind, P, N, V, tools);
  // The missing tool is checked only after the texts are chosen, so each kind reports its own
  // missing tool.
  if (!command) return std::unexpected(CheckFailure{texts.missing});

  OperationPlan plan = basePlan(*this, OperationPlan::Kind::upgrade, kind,
                                "Update " + N + " to " + V, texts.scope, P);
  plan.steps.push_back(PlanStep::command(std::move(*command), texts.note));
  plan.effects = std::move(texts.effects);
  plan.warnings = std::move(texts.warnings);
  const auto from = Version::parse(I);
  const auto to = Version::parse(V);
  // The major-change warning needs both versions to parse, the installed one to look like a
  // release, and Version::isMajorChange to agree. Installed "1.9.0" and target "2.0.1" would give
  // "Major version change (1.9.0 → 2.0.1)." if it does.
  if (from && to && looksLikeRelease(I) && from->isMajorChange(*to)) {
    plan.warnings.push_back("Major version change (" + I + " \u2192 " + V + ").");
    plan.isMajorChange = true;
  }
  plan.requiresNetwork = true;
  // The "go" extra keeps the go path, or an empty string, so observed() can list Go programs later
  // without a snapshot.
  plan.subject = PlanSubject{
      std::string(managerID), N, P, V, {{"kind", toString(kind)}, {"go", tools.go.value_or("")}}};
  // Taken when the plan is made; the verifier compares it with a fresh reading before the plan
  // runs.
  plan.fingerprint = readFingerprint(plan.subject);
  return plan;
}

std::expected<OperationPlan, CheckFailure> LanguagePackageAdapter::planInstall(
    const Target& target, std::string_view typedName,
    const std::optional<std::string>& typedVersion, const Tools& tools) const {
  const std::string N(trimSpacesAndTabs(typedName));
  std::optional<std::string> V;
  if (typedVersion) {
    // Spaces and "v" characters are stripped from both ends: " v1.2.0 " gives "1.2.0", and "1.0v"
    // gives "1.0". Input made only of spaces and "v" leaves no version at all, so the newest is
    // installed.
    const auto first = typedVersion->find_first_not_of(" v");
    if (first != std::string::npos) {
      const auto last = typedVersion->find_last_not_of(" v");
      V = typedVersion->substr(first, last - first + 1);
    }
  }
  const Kind kind = target.kind;
  if (!isValid(N, V, kind)) {
    if (kind == Kind::goBinary) {
      return std::unexpected(CheckFailure{"Enter the full package path, for example " +
                                          std::string(kGoExample) + "."});
    }
    return std::unexpected(CheckFailure{curlyQuoted(N + (V ? " " + *V : "")) +
                                        " is not a valid package name or version."});
  }
  // Refuses a name that is already listed at the target, pointing the user to Updates.
  for (const auto& package : installed(kind, target.prefix, tools)) {
    if (package.name == N) {
      return std::unexpected(CheckFailure{N + " " + package.version +
                                          " is already installed here. Look for it in Updates."});
    }
  }
  auto command = actionCommand(*this, Action::install, kind, target.prefix, N, V, tools);
  // handles() turns away kinds outside this adapter. rustToolchain is refused even though
  // actionCommand gives it no install command anyway.
  if (!command || !handles(kind) || kind == Kind::rustToolchain) {
    return std::unexpected(CheckFailure{"The " + managerName(kind) +
                                        " command needed for this was not found on " +
                                        MachineWording::forLayout(layout).thisMachine() + "."});
  }
  const std::string D = layout.abbreviate(target.prefix);
  std::vector<std::string> effects;
  switch (kind) {
    case Kind::gem:
      effects = {"Installs the gem " + N + " and the gems it needs into the Ruby at " + D + ".",
                 "Other Ruby versions and Bundler projects are not touched.",
                 "With rbenv, run `rbenv rehash` (or open a new terminal) so the gem's command "
                 "appears."};
      break;
    case Kind::composerGlobal:
      effects = {"Adds " + N + " to " + D + "/composer.json and installs it with its dependencies.",
                 "Its commands go to " + D + "/vendor/bin, which must be on your PATH."};
      break;
    case Kind::pipx:
    case Kind::uvTool:
      effects = {"Creates a private environment for " + N +
                 " and links its commands into "
                 "~/.local/bin."};
      break;
    case Kind::cargo:
      effects = {"Downloads " + N + " from " + std::string(kCrateHost) +
                 ", compiles it and puts its binaries in " + D +
                 "/bin. This can take several "
                 "minutes."};
      break;
    case Kind::goBinary:
      effects = {"Downloads the module, compiles " + N + " and puts the program in " + D + "."};
      break;
    case Kind::pnpmGlobal:
      effects = {"Installs " + N + " as a pnpm global package."};
      break;
    default:  // bunGlobal
      effects = {"Installs " + N + " as a Bun global package."};
      break;
  }
  // The last effect says whether a pinned version or the registry's newest at run time is
  // installed.
  effects.push_back(V ? "Installs exactly version " + *V + "."
                      : "Installs the newest version the registry offers when the command runs.");

  OperationPlan plan = basePlan(*this, OperationPlan::Kind::install, kind,
                                "Install " + N + (V ? " " + *V : ""), target.label, target.prefix);
  plan.steps.push_back(PlanStep::command(std::move(*command),
                                         "Runs " + managerName(kind) + "'s own install command."));
  plan.effects = std::move(effects);
  plan.warnings = {"This downloads and runs code published under the name " + curlyQuoted(N) +
                   ". Check the spelling: look-alike names are a common way to distribute "
                   "malware."};
  plan.requiresNetwork = true;
  // With no version, expectedVersion stays empty, and readVerification accepts any installed
  // version.
  plan.subject = PlanSubject{std::string(managerID),
                             N,
                             target.prefix,
                             V,
                             {{"kind", toString(kind)}, {"go", tools.go.value_or("")}}};
  plan.fingerprint = readFingerprint(plan.subject);
  return plan;
}

std::expected<OperationPlan, CheckFailure> LanguagePackageAdapter::planRemove(
    const ManagedPackage& package, const Tools& tools) const {
  const std::string& N = package.name;
  const Kind kind = package.kind;
  // Removal checks the name alone; package.version is used only in the title.
  if (!isValid(N, std::nullopt, kind)) {
    return std::unexpected(CheckFailure{curlyQuoted(N) + " is not a valid package name."});
  }
  // Kinds without a remove route are refused before any command is built.
  if (!canRemove(kind)) {
    return std::unexpected(
        CheckFailure{"Benchloft does not remove " + managerName(kind) + " packages."});
  }
  auto command = actionCommand(*this, Action::remove, kind, package.prefix, N, std::nullopt, tools);
  if (!command) {
    return std::unexpected(CheckFailure{"The " + managerName(kind) +
                                        " command needed for this was not found on " +
                                        MachineWording::forLayout(layout).thisMachine() + "."});
  }
  const std::string D = layout.abbreviate(package.prefix);
  std::vector<std::string> effects, warnings;
  switch (kind) {
    case Kind::gem:
      effects = {"Removes every installed version of the gem " + N +
                     " and its commands from the Ruby at " + D + ".",
                 "Gems that were installed because " + N + " needed them stay."};
      warnings = {"If another gem depends on " + N + ", RubyGems stops and nothing is removed."};
      break;
    case Kind::composerGlobal:
      effects = {"Removes " + N + " from " + D +
                 "/composer.json and deletes it and the dependencies nothing else needs."};
      break;
    case Kind::pipx:
    case Kind::uvTool:
      effects = {"Deletes the private environment of " + N + " and its commands in ~/.local/bin."};
      break;
    case Kind::cargo:
      effects = {"Deletes the binaries of " + N + " from " + D + "/bin."};
      break;
    case Kind::pnpmGlobal:
      effects = {"Removes the pnpm global package " + N + " and its commands."};
      break;
    default:  // bunGlobal
      effects = {"Removes the Bun global package " + N + " and its commands."};
      break;
  }
  effects.push_back("No project's own dependencies are touched.");
  OperationPlan plan =
      basePlan(*this, OperationPlan::Kind::uninstall, kind, "Remove " + N + " " + package.version,
               managerName(kind) + " in " + D, package.prefix);
  plan.steps.push_back(PlanStep::command(std::move(*command),
                                         "Runs " + managerName(kind) + "'s own remove command."));
  plan.effects = std::move(effects);
  plan.warnings = std::move(warnings);
  // No registry is needed to remove a package, unlike update and install.
  plan.requiresNetwork = false;
  // No "go" extra is stored; goBinary never gets here, since canRemove refuses it. "goal" tells
  // readVerification that success means the package is gone.
  plan.subject = PlanSubject{std::string(managerID),
                             N,
                             package.prefix,
                             std::nullopt,
                             {{"kind", toString(kind)}, {"goal", "absent"}}};
  plan.fingerprint = readFingerprint(plan.subject);
  return plan;
}

// ---- Verifier --------------------------------------------------------------------------------

std::optional<ManagedPackage> LanguagePackageAdapter::observed(const PlanSubject& subject) const {
  // A subject without a readable "kind" reads as absent.
  const auto kindText = subject.extra.find("kind");
  if (kindText == subject.extra.end()) return std::nullopt;
  const auto kind = packageKindFromString(kindText->second);
  if (!kind) return std::nullopt;
  // Only the go path is rebuilt, since installed() needs no other tool path. Every other kind is
  // read from files.
  Tools tools;
  if (auto go = subject.extra.find("go"); go != subject.extra.end() && !go->second.empty()) {
    tools.go = go->second;
  }
  // The first package of that name at the subject's location counts.
  for (auto& package : installed(*kind, subject.location, tools)) {
    if (package.name == subject.name) return std::move(package);
  }
  return std::nullopt;
}

Fingerprint LanguagePackageAdapter::readFingerprint(const PlanSubject& subject) const {
  Fingerprint fingerprint;
  const auto package = observed(subject);
  // "absent" stands in for a missing package, so a package installed between planning and running
  // changes the fingerprint.
  fingerprint["installed"] = package ? package->version : "absent";
  // The version the plan moves to, so that a plan whose target already stands there (another
  // item of a batch pulled it in) is recognised instead of refused as changed.
  if (subject.expectedVersion) fingerprint["candidate"] = *subject.expectedVersion;
  return fingerprint;
}

Verification LanguagePackageAdapter::readVerification(const PlanSubject& subject) const {
  const std::string& N = subject.name;
  const auto package = observed(subject);
  const auto goal = subject.extra.find("goal");
  // For a removal, success means the package is no longer listed.
  if (goal != subject.extra.end() && goal->second == "absent") {
    if (package)
      return {package->version, false, N + " " + package->version + " is still installed."};
    return {"absent", true, N + " is no longer installed."};
  }
  if (subject.expectedVersion) {
    if (!package) return {"absent", false, "Observed no install after the command."};
    const auto found = Version::parse(package->version);
    const auto expected = Version::parse(*subject.expectedVersion);
    // Any version at or above the expected one is success: expected "1.3.0" with "1.4.0" found
    // passes. If either version fails to parse, it is reported as a failure showing what was
    // observed.
    if (found && expected && !(*found < *expected)) {
      return {package->version, true, N + " " + package->version + " is installed."};
    }
    return {package->version, false, "Observed " + package->version + " after the command."};
  }
  // An install with no version succeeds as soon as the package is listed.
  if (package) return {package->version, true, N + " " + package->version + " is installed."};
  return {"absent", false, N + " is not listed after the command."};
}

// The override forwards to the const reading, so both give the same result for the same subject.
Fingerprint LanguagePackageAdapter::fingerprint(const PlanSubject& subject) {
  return readFingerprint(subject);
}

// The override forwards to the const reading.
Verification LanguagePackageAdapter::verify(const PlanSubject& subject) {
  return readVerification(subject);
}

}  // namespace benchloft
