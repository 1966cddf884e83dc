/*
 * Works out where the app looks for tools and where it keeps its data. MachineLayout describes the
 * machine's home, architecture, Homebrew prefixes, system folders and candidate tool folders.
 * EnvironmentContext holds a PATH split into entries, with a label, a time and a note. tryResolve
 * chooses between the real machine and a sandbox: a non-empty BENCHLOFT_SANDBOX makes it check
 * that folder and build a layout, PATH and store rooted there; otherwise it uses the facts
 * gathered by Facts::real. resolve turns a refusal into an exception, and the JSON functions carry
 * a context's five fields.
 */
#include "Inventory/LaunchEnvironment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "Core/Files.h"
#include "Core/Paths.h"
#include "Core/Store.h"
#include "Core/Text.h"
#include "Platform/AppFolders.h"

namespace benchloft {

namespace fs = std::filesystem;

namespace {

// Adds folder/name plus suffix for each name sortedEntryNames returns, in that order; nothing is
// checked to exist here.
void appendChildren(std::vector<std::string>& out, const std::string& folder,
                    std::string_view suffix) {
  for (const auto& name : sortedEntryNames(folder))
    out.push_back(folder + "/" + name + std::string(suffix));
}

// The sandbox PATH file, read only when it is a regular file of bounded size holding UTF-8
// (a FIFO or a device placed there cannot block the start, a huge file cannot exhaust
// memory). `problem` names why a file that is there was not used.
std::optional<std::string> readPathFile(const std::string& file, std::string& problem) {
  auto read = readWholeFile(file, LaunchEnvironment::maxPathFileBytes);
  // Each status gets its own wording for the sandbox note. The caller handles every nullopt the
  // same way, by falling back to the default sandbox PATH.
  switch (read.status) {
    case BoundedRead::Status::ok:
      if (isValidUTF8(read.bytes)) return std::move(read.bytes);
      problem = "is not UTF-8 text";
      return std::nullopt;
    case BoundedRead::Status::tooLarge:
      problem =
          "is larger than " + std::to_string(LaunchEnvironment::maxPathFileBytes / 1024) + " KB";
      return std::nullopt;
    case BoundedRead::Status::notRegular:
      problem = "is not a regular file";
      return std::nullopt;
    case BoundedRead::Status::cannotOpen:
      // When isMissing holds, `problem` stays empty, so an absent PATH file falls back without any
      // note.
      if (!read.isMissing()) problem = "cannot be read";
      return std::nullopt;
    case BoundedRead::Status::readError:
      problem = "cannot be read";
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// MARK: MachineLayout

std::string MachineLayout::architectureName(std::string_view kernelMachine) {
  // Kernel spellings are folded into the names BinaryInfo also gives: "aarch64" becomes "arm64"
  // and "i686" becomes "i386". An unlisted one, such as "riscv64", passes through as is.
  if (kernelMachine == "aarch64" || kernelMachine == "arm64" || kernelMachine == "arm64e")
    return "arm64";
  if (kernelMachine == "x86_64" || kernelMachine == "amd64") return "x86_64";
  if (kernelMachine == "i386" || kernelMachine == "i486" || kernelMachine == "i586" ||
      kernelMachine == "i686")
    return "i386";
  return std::string(kernelMachine);
}

std::string MachineLayout::systemNameFromOSRelease(std::string_view osRelease) {
  for (const auto& rawLine : splitAt(osRelease, '\n')) {
    std::string_view line = trimWhitespaceAndNewlines(rawLine);
    // Only a line that begins with NAME= counts, so PRETTY_NAME= is passed over.
    if (!line.starts_with("NAME=")) continue;
    line.remove_prefix(5);
    std::string name;
    // A quoted value runs to the matching quote or to the end of the line, and a backslash keeps
    // the next character: NAME="A \"B\"" gives A "B".
    if (!line.empty() && (line.front() == '"' || line.front() == '\'')) {
      const char quote = line.front();
      for (std::size_t i = 1; i < line.size() && line[i] != quote; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        name.push_back(line[i]);
      }
    } else {
      name = std::string(line);
    }
    name = std::string(trimWhitespaceAndNewlines(name));
    // An empty or non-UTF-8 name is skipped in favour of a later NAME= line; when none is usable
    // the answer is "Linux".
    if (!name.empty() && isValidUTF8(name)) return name;
  }
  return "Linux";
}

MachineLayout MachineLayout::current() {
  MachineLayout layout;
  auto home = AppFolders::homeDirectory();
  // With no home folder known the layout uses "/". Trailing slashes are dropped so that joins like
  // home + "/.local/bin" get exactly one slash.
  layout.home = home ? withoutTrailingSlashes(home->string()) : std::string("/");

  struct utsname name {};
  // If uname fails, machineArch keeps the layout's default.
  if (::uname(&name) == 0) layout.machineArch = architectureName(name.machine);

  // Only existence counts; an unreadable folder on the way reads as "not there", never throws.
  std::error_code error;
  layout.developerToolsInstalled =
      fs::exists("/Library/Developer/CommandLineTools/usr/bin/git", error) ||
      fs::exists("/Applications/Xcode.app/Contents/Developer/usr/bin/git", error);

  // Both prefixes are always listed; presentBrewPrefixes and the folder filter in
  // extraSearchDirectories decide which ones are really there.
  layout.brewPrefixes = {"/opt/homebrew", "/usr/local"};
#ifndef __APPLE__
  // Homebrew on Linux lives in its own prefixes; they are added only where they exist.
  for (const std::string& prefix :
       {std::string("/home/linuxbrew/.linuxbrew"), layout.home + "/.linuxbrew"}) {
    if (isFolder(prefix)) layout.brewPrefixes.push_back(prefix);
  }
#endif
  layout.systemRoots = {"/usr/bin", "/bin", "/usr/sbin", "/sbin"};
#ifndef __APPLE__
  layout.hasDeveloperToolStubs = false;
  layout.systemName = "Linux";
  // /etc/os-release wins, and /usr/lib/os-release is read only when the first cannot be read whole
  // within 64 KiB. A readable file without a usable NAME still ends the search, with "Linux".
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    auto read = readWholeFile(file, 64 * 1024);
    if (read.status != BoundedRead::Status::ok) continue;
    layout.systemName = systemNameFromOSRelease(read.bytes);
    break;
  }
  // dpkgDatabase is set only when /var/lib/dpkg/info is a folder; otherwise it keeps the layout's
  // default.
  if (isFolder("/var/lib/dpkg/info")) layout.dpkgDatabase = "/var/lib/dpkg";
#endif
  layout.includeSystemDefaults = true;
  layout.isSandbox = false;
  return layout;
}

std::vector<std::string> MachineLayout::presentBrewPrefixes() const {
  std::vector<std::string> present;
  for (const auto& prefix : brewPrefixes) {
    // A prefix counts only when its bin/brew is an executable file; the folder alone is not
    // enough.
    if (isExecutableFile(prefix + "/bin/brew")) present.push_back(prefix);
  }
  return present;
}

std::vector<std::string> MachineLayout::pipxRoots() const {
  // These are candidates only; none is checked to exist.
  return {home + "/.local/pipx", home + "/Library/Application Support/pipx",
          home + "/.local/share/pipx"};
}

std::vector<std::string> MachineLayout::rubyPrefixes() const {
  std::vector<std::string> candidates;
  for (const std::string& parent :
       {home + "/.rbenv/versions", home + "/.local/share/mise/installs/ruby",
        home + "/.asdf/installs/ruby"}) {
    appendChildren(candidates, parent, "");
  }
  std::vector<std::string> prefixes;
  for (const auto& candidate : candidates) {
    std::error_code error;
    // The entry's own type: a symbolic link to a folder is not taken.
    if (!fs::is_directory(fs::symlink_status(candidate, error))) continue;
    // A version folder counts only with an executable bin/gem. Prefixes come grouped by version
    // manager, in the order of the three parents.
    if (isExecutableFile(candidate + "/bin/gem")) prefixes.push_back(candidate);
  }
  return prefixes;
}

std::vector<std::string> MachineLayout::extraSearchDirectories() const {
  std::vector<std::string> c;
  for (const auto& prefix : brewPrefixes) {
    c.push_back(prefix + "/bin");
    c.push_back(prefix + "/sbin");
  }
  c.push_back(home + "/.local/bin");
  // Each installed version folder contributes its bin.
  appendChildren(c, home + "/.nvm/versions/node", "/bin");
  appendChildren(c, home + "/Library/Application Support/Herd/config/nvm/versions/node", "/bin");
  for (const auto& tool : sortedEntryNames(home + "/.local/share/mise/installs")) {
    appendChildren(c, home + "/.local/share/mise/installs/" + tool, "/bin");
  }
  c.push_back(home + "/.local/share/mise/shims");
  appendChildren(c, home + "/.pyenv/versions", "/bin");
  c.push_back(home + "/.pyenv/shims");
  appendChildren(c, home + "/.local/share/uv/python", "/bin");
  appendChildren(c, home + "/.rbenv/versions", "/bin");
  c.push_back(home + "/.rbenv/shims");
  c.push_back(home + "/.rbenv/bin");
  c.push_back(home + "/.composer/vendor/bin");
  c.push_back(home + "/.config/composer/vendor/bin");
  c.push_back(home + "/go/bin");
  c.push_back(home + "/Library/pnpm/bin");
  c.push_back(home + "/.sdkman/candidates/java/current/bin");
  c.push_back(home + "/.jenv/shims");
  {
    std::vector<std::string> java;
    appendChildren(java, home + "/.sdkman/candidates/java", "/bin");
    // current/bin was added above, so the per-version listing skips the "current" entry and each
    // version folder appears once.
    for (auto& folder : java) {
      if (!folder.ends_with("/current/bin")) c.push_back(std::move(folder));
    }
  }
  appendChildren(c, "/Library/Java/JavaVirtualMachines", "/Contents/Home/bin");
  appendChildren(c, home + "/Library/Java/JavaVirtualMachines", "/Contents/Home/bin");
  c.push_back(home + "/Library/Application Support/Herd/bin");
  c.push_back(home + "/.cargo/bin");
  c.push_back(home + "/.bun/bin");
  c.push_back(home + "/.deno/bin");
  c.push_back(home + "/.antigravity/antigravity/bin");
  c.push_back(home + "/.codex/bin");
  c.push_back(home + "/Library/pnpm");
  // tryResolve clears this flag for a sandbox, so these machine-wide folders are not searched
  // there. The /Library/Java folder above is still added either way.
  if (includeSystemDefaults) {
    appendChildren(c, "/Library/Frameworks/Python.framework/Versions", "/bin");
    c.push_back("/usr/local/bin");
    c.push_back("/usr/local/go/bin");
    for (const auto& root : systemRoots) c.push_back(root);
  }

  std::vector<std::string> existing;
  // Only candidates that are folders survive, in the order they were added.
  for (auto& candidate : c) {
    if (isFolder(candidate)) existing.push_back(std::move(candidate));
  }
  return existing;
}

std::string MachineLayout::abbreviate(std::string_view path) const {
  std::string prefix = home + "/";
  // The prefix carries the slash: with home /Users/a, /Users/a/bin/x becomes ~/bin/x, while
  // /Users/ab/x and /Users/a itself stay as they are. With home "/" the prefix "//" leaves
  // ordinary paths alone.
  if (path.starts_with(prefix)) return "~" + std::string(path.substr(home.size()));
  return std::string(path);
}

// MARK: EnvironmentContext

namespace {

// The pieces of a PATH text between its colons, after trimming the ends of the whole text:
// Unicode white space and line breaks as a text editor may leave them (a no-break space,
// U+2028), not only ASCII.
std::vector<std::string> piecesOfPath(std::string_view pathText, bool keepEmpty) {
  pathText = trimWhitespaceAndNewlines(pathText);
  std::vector<std::string> entries;
  // An all-blank text gives no entries at all, even when empty pieces are kept.
  if (pathText.empty()) return entries;
  std::size_t start = 0;
  // The <= lets a colon at the very end yield one last piece. "/a::/b:" gives "/a", "", "/b", ""
  // when empty pieces are kept, and "/a", "/b" otherwise.
  while (start <= pathText.size()) {
    std::size_t end = pathText.find(':', start);
    if (end == std::string_view::npos) end = pathText.size();
    if (keepEmpty || end > start) entries.emplace_back(pathText.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

}  // namespace

std::vector<std::string> EnvironmentContext::split(std::string_view pathText) {
  return piecesOfPath(pathText, false);
}

std::vector<std::string> EnvironmentContext::splitAsWritten(std::string_view pathText) {
  return piecesOfPath(pathText, true);
}

// With no PATH at all, a fixed list of the four system folders stands in.
EnvironmentContext EnvironmentContext::app(const std::optional<std::string>& path, TimePoint now) {
  EnvironmentContext context;
  context.kind = Kind::app;
  context.label = "Active for this app";
  // The inherited PATH as the shell that started us reads it: an empty entry is the current
  // folder, and the doctor must see it.
  context.pathEntries = splitAsWritten(path ? *path : std::string("/usr/bin:/bin:/usr/sbin:/sbin"));
  context.capturedAt = now;
  context.note =
      "PATH inherited by Benchloft. A terminal may resolve tools differently until compared in "
      "Settings.";
  return context;
}

EnvironmentContext EnvironmentContext::app() {
  std::optional<std::string> path;
  // getenv gives null for an unset PATH, which reaches app as nullopt. A set but empty PATH stays
  // an empty text and splits into no entries.
  if (const char* value = std::getenv("PATH")) path = value;
  return app(path, std::chrono::system_clock::now());
}

std::string toString(EnvironmentContext::Kind kind) {
  switch (kind) {
    case EnvironmentContext::Kind::app:
      return "app";
    case EnvironmentContext::Kind::terminal:
      return "terminal";
    case EnvironmentContext::Kind::custom:
      return "custom";
  }
  return "custom";
}

std::optional<EnvironmentContext::Kind> contextKindFromString(std::string_view text) {
  if (text == "app") return EnvironmentContext::Kind::app;
  if (text == "terminal") return EnvironmentContext::Kind::terminal;
  if (text == "custom") return EnvironmentContext::Kind::custom;
  return std::nullopt;
}

void to_json(Json& json, const EnvironmentContext::Kind& kind) { json = toString(kind); }

void from_json(const Json& json, EnvironmentContext::Kind& kind) {
  auto value = contextKindFromString(json.get<std::string>());
  // An unknown text is refused rather than mapped to a default kind.
  if (!value) throwDecodeError("unknown environment context kind");
  kind = *value;
}

void to_json(Json& json, const EnvironmentContext& context) {
  json = Json{{"kind", context.kind},
              {"label", context.label},
              {"pathEntries", context.pathEntries},
              {"capturedAt", context.capturedAt},
              {"note", context.note}};
}

// Reads back, by name, the same five keys that to_json writes.
void from_json(const Json& json, EnvironmentContext& context) {
  json.at("kind").get_to(context.kind);
  json.at("label").get_to(context.label);
  json.at("pathEntries").get_to(context.pathEntries);
  json.at("capturedAt").get_to(context.capturedAt);
  json.at("note").get_to(context.note);
}

// MARK: LaunchEnvironment

LaunchEnvironment::Facts LaunchEnvironment::Facts::real() {
  Facts facts;
  facts.realLayout = MachineLayout::current();
  if (const char* value = std::getenv("PATH")) facts.path = value;
  facts.defaultStoreDirectory = DataStore::defaultDirectory("Benchloft");
  facts.now = std::chrono::system_clock::now();
  std::error_code error;
  // On failure current_path gives an empty path, which tryResolve reads as having no working
  // folder for a relative sandbox.
  facts.workingDirectory = fs::current_path(error);
  return facts;
}

std::optional<std::string> unusableFolderReason(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // A missing path, or a non-folder on the way to it, counts as absent; any other stat error is
    // reported with its system message.
    if (errno == ENOENT || errno == ENOTDIR) return "does not exist";
    return "cannot be read (" + std::string(std::strerror(errno)) + ")";
  }
  // stat follows links, so a link to a folder passes.
  if (!S_ISDIR(info.st_mode)) return "is not a folder";
  // Listing needs read and entering needs search permission; the effective ids decide, as
  // they do for every later open.
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK | X_OK, AT_EACCESS) != 0) {
    return "cannot be read (" + std::string(std::strerror(errno)) + ")";
  }
  return std::nullopt;
}

LaunchEnvironment LaunchEnvironment::resolve(
    const std::map<std::string, std::string>& environment) {
  return resolve(environment, Facts::real());
}

LaunchEnvironment LaunchEnvironment::resolve(const std::map<std::string, std::string>& environment,
                                             const Facts& facts) {
  auto launch = tryResolve(environment, facts);
  if (!launch) throw std::invalid_argument(launch.error());
  return std::move(*launch);
}

std::expected<LaunchEnvironment, std::string> LaunchEnvironment::tryResolve(
    const std::map<std::string, std::string>& environment) {
  return tryResolve(environment, Facts::real());
}

std::expected<LaunchEnvironment, std::string> LaunchEnvironment::tryResolve(
    const std::map<std::string, std::string>& environment, const Facts& facts) {
  auto variable = environment.find("BENCHLOFT_SANDBOX");
  // An empty value counts as unset, so BENCHLOFT_SANDBOX= runs against this machine.
  if (variable != environment.end() && !variable->second.empty()) {
    // A mistyped sandbox must stop the start: run against this machine instead, every plan
    // of the window would act on the user's real tools.
    const std::string& value = variable->second;
    fs::path folder = value;
    std::string named = "BENCHLOFT_SANDBOX \"" + escapeControlCharacters(value) + "\"";
    std::optional<std::string> problem;
    if (folder.is_relative()) {
      if (facts.workingDirectory.empty()) {
        problem = "is relative and the working folder cannot be found";
      } else {
        // A relative value is taken against the working folder captured in facts: "sb" under /w
        // becomes /w/sb, and the message then names both, as BENCHLOFT_SANDBOX "sb" (/w/sb).
        folder = facts.workingDirectory / folder;
        named += " (" + escapeControlCharacters(folder.lexically_normal().string()) + ")";
      }
    }
    // Only a folder that exists and can be listed and entered gets past here. A relative value
    // with no working folder is refused before stat is tried.
    if (!problem) problem = unusableFolderReason(folder);
    if (problem) {
      return std::unexpected(named + " " + *problem +
                             ". Point it at a sandbox folder, or unset it to use this computer.");
    }

    std::error_code error;
    // Links are resolved when canonical succeeds; otherwise the lexically normal path, without
    // trailing slashes, serves as the root.
    fs::path resolved = fs::canonical(folder, error);
    std::string root =
        error ? withoutTrailingSlashes(folder.lexically_normal().string()) : resolved.string();

    LaunchEnvironment sandbox;
    sandbox.layout.home = root + "/home";
    // Everything but the machine's architecture is placed under the sandbox root. The sandbox also
    // reports developer tools as installed, whatever this machine has.
    sandbox.layout.machineArch = facts.realLayout.machineArch;
    sandbox.layout.brewPrefixes = {root + "/opt/homebrew", root + "/usr/local"};
    sandbox.layout.developerToolsInstalled = true;
    sandbox.layout.systemRoots = {};
    sandbox.layout.includeSystemDefaults = false;
    sandbox.layout.isSandbox = true;

    std::string pathFileProblem;
    auto pathText = readPathFile(root + "/PATH", pathFileProblem);
    // Without a usable PATH file, the sandbox searches root/usr/local/bin and then
    // root/opt/homebrew/bin.
    if (!pathText) pathText = root + "/usr/local/bin:" + root + "/opt/homebrew/bin";

    sandbox.context.kind = EnvironmentContext::Kind::custom;
    sandbox.context.label = "Sandbox (simulated data)";
    // A relative entry in the sandbox's own PATH file names a folder of the sandbox, so a
    // sandbox keeps working wherever its folder is moved or checked out; a relative entry
    // would otherwise be resolved against whatever the working directory happens to be.
    sandbox.context.pathEntries = EnvironmentContext::split(*pathText);
    for (auto& entry : sandbox.context.pathEntries) {
      // With root /s, the entry "tools/bin" becomes "/s/tools/bin".
      if (!entry.starts_with("/")) entry = root + "/" + entry;
    }
    sandbox.context.capturedAt = facts.now;
    sandbox.context.note =
        "Simulated environment under " + root + ". Nothing here touches your real tools.";
    // The reason from readPathFile is appended, so the note says why the default PATH is in use.
    if (!pathFileProblem.empty()) {
      sandbox.context.note += " The PATH file " + root + "/PATH " + pathFileProblem +
                              ", so the default sandbox PATH is used.";
    }
    // Data goes to root/data, never to the real default store directory.
    sandbox.storeDirectory = root + "/data";
    return sandbox;
  }

  LaunchEnvironment real;
  real.layout = facts.realLayout;
  // Outside a sandbox, the real layout, the inherited PATH and the default store folder are used
  // unchanged.
  real.context = EnvironmentContext::app(facts.path, facts.now);
  real.storeDirectory = facts.defaultStoreDirectory;
  return real;
}

}  // namespace benchloft
