/*
 * Reads and writes small files inside a project folder. The first group picks settings out of
 * config text: tomlTable collects the key/value lines of one bracketed table, and parseMiseTools
 * turns the "tools" table into one version text per tool. The second group never follows a link
 * inside the project. namesBelow splits a relative path into plain names, and linkBelow reports
 * the first link among them. replaceBelow walks the same names with descriptors that refuse links,
 * then swaps in the new content through a temporary file renamed over the target.
 */
#include "Managers/ProjectFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "Core/Regex.h"
#include "Core/Text.h"

namespace benchloft::ProjectFiles {

namespace {

// Strips any character of set from both ends; text made only of those characters gives an empty
// view.
std::string_view trimSet(std::string_view text, std::string_view set) {
  const auto first = text.find_first_not_of(set);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(set);
  return text.substr(first, last - first + 1);
}

// Removes spaces so a header written as "[ tools ]" still equals "[tools]"; inner tabs are kept.
std::string withoutSpaces(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ') out.push_back(c);
  return out;
}

}  // namespace

// The views point into text and stay valid only as long as it does.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> result;
  forEachLine(text, [&](std::string_view line) {
    result.push_back(line);
    return true;
  });
  return result;
}

std::string unquote(std::string_view text) {
  // For a value that starts with a quoted run, quote characters are trimmed from the ends of the
  // matched text. Example: "\"20\" # lts" gives 20, since the comment lies outside the match.
  static const Regex quoted(R"(^["']([^"']*)["'])");
  const std::string_view trimmed = trimSpacesAndTabs(text);
  if (const auto match = quoted.search(trimmed)) {
    return std::string(trimSet(match->group(0), "\"'"));
  }
  // Text without a leading quoted run comes back trimmed but otherwise unchanged.
  return std::string(trimmed);
}

std::map<std::string, std::string> tomlTable(std::string_view text, std::string_view table) {
  const std::string header = "[" + std::string(table) + "]";
  std::map<std::string, std::string> entries;
  bool inside = false;
  forEachLine(text, [&](std::string_view raw) {
    const std::string_view line = trimSpacesAndTabs(raw);
    if (line.starts_with('[')) {
      // Any line starting with '[' switches tables, so only lines after the wanted header and
      // before the next header count. A header that appears twice is collected both times into the
      // same map.
      inside = withoutSpaces(line) == header;
      return true;
    }
    // Comment lines and lines without '=' inside the table are skipped.
    if (!inside || line.starts_with('#')) return true;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return true;
    // Tabs go with the spaces: a key aligned with a tab is still the same key.
    const std::string_view key = trimSet(line.substr(0, equals), " \t\"'");
    std::string_view rest = trimSpacesAndTabs(line.substr(equals + 1));
    // An unquoted value is cut at the first '#', so "node = 20 # lts" gives "20". A quoted one
    // keeps its tail for unquote to drop, since a '#' may sit inside the quotes.
    if (!rest.starts_with('"') && !rest.starts_with('\'')) {
      rest = rest.substr(0, rest.find('#'));
    }
    // A repeated key keeps the last value read.
    entries[std::string(key)] = std::string(trimSpacesAndTabs(rest));
    return true;
  });
  return entries;
}

// Lower-cases the name and folds two aliases, so "NodeJS" and "node" land on the same key.
std::string normalizedMiseTool(std::string_view name) {
  std::string lowered = asciiLowercased(name);
  if (lowered == "nodejs") return "node";
  if (lowered == "python3") return "python";
  return lowered;
}

std::map<std::string, std::string> parseMiseTools(std::string_view text) {
  static const Regex versionMember(R"(version\s*=\s*["'][^"']+["'])");
  std::map<std::string, std::string> tools;
  for (const auto& [key, raw] : tomlTable(text, "tools")) {
    std::string value = raw;
    // An array takes its first non-empty element. Example: ["20", "18"] splits after the bracket
    // into "20" and the rest; the first gives 20 once spaces, the bracket and quotes are stripped
    // below.
    if (value.starts_with('[')) {
      std::string first;
      for (const auto& piece : splitAt(std::string_view(value).substr(1), ',')) {
        if (!piece.empty()) {
          first = piece;
          break;
        }
      }
      value = first;
    } else if (value.starts_with('{')) {
      // An inline table takes its version member: { version = "3.12" } matches version = "3.12",
      // the part after '=' is kept, and trimming and unquote give 3.12.
      if (const auto match = versionMember.search(value)) {
        const auto pieces = splitAt(match->group(0), '=');
        value = pieces.back();
      }
    }
    value = unquote(trimSet(value, " ]"));
    // Empty versions are dropped, and keys that normalize alike keep whichever comes later in the
    // map's key order.
    if (!value.empty()) tools[normalizedMiseTool(key)] = value;
  }
  return tools;
}

}  // namespace benchloft::ProjectFiles

namespace benchloft::ProjectFiles {

namespace {

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  // Owns one descriptor, -1 meaning none. Move assignment closes the held one before taking the
  // other's, which lets replaceBelow step folder down a level without leaking the parent.
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  [[nodiscard]] int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::string errorText(int error) { return std::generic_category().message(error); }

// Repeats the write until every byte is out, since write may take only part. An interrupted call
// is retried; any other failure returns false with errno left for the caller.
bool writeEverything(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Example: names a, b and c with count 2 give "a/b", the prefix a refusal message names.
std::string joinedNames(const std::vector<std::string>& names, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count && i < names.size(); ++i) {
    if (!out.empty()) out += "/";
    out += names[i];
  }
  return out;
}

}  // namespace

std::optional<std::vector<std::string>> namesBelow(std::string_view relative) {
  // Each name must be non-empty and neither "." nor "..", so "a//b", "a/", "/a" and "../x" all
  // give nothing. A result always holds at least one name, which replaceBelow relies on for last.
  if (relative.empty() || relative.front() == '/') return std::nullopt;
  std::vector<std::string> names;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = relative.find('/', start);
    const std::string_view name = relative.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    names.emplace_back(name);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return names;
}

std::optional<std::string> linkBelow(const std::string& root, std::string_view relative) {
  const auto names = namesBelow(relative);
  if (!names) return std::nullopt;
  std::string path = root;
  for (std::size_t i = 0; i < names->size(); ++i) {
    path += "/" + (*names)[i];
    struct stat info {};
    // lstat does not follow the final name, so each prefix is tested as itself. A missing prefix
    // ends the search with nothing.
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    if (!S_ISLNK(info.st_mode)) continue;
    std::error_code error;
    const std::string destination = std::filesystem::read_symlink(path, error).string();
    // Stops at the first link: with names app and .nvmrc and app a link, the text is "app →
    // <destination>", or "app → ?" when the destination can't be read.
    return joinedNames(*names, i + 1) + " \u2192 " + (error ? std::string("?") : destination);
  }
  return std::nullopt;
}

// Returns nothing on success and otherwise a sentence saying why the file was not written.
std::optional<std::string> replaceBelow(const std::string& root, std::string_view relative,
                                        std::string_view bytes) {
  const auto names = namesBelow(relative);
  if (!names) return "The path is not a plain path inside the folder";
  // The folder itself is opened as named: links above it are the user's own layout.
  Descriptor folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return errorText(errno);
  auto refusal = [&](std::size_t count, std::string_view why) {
    return joinedNames(*names, count) + std::string(why);
  };
  auto isLink = [](int dir, const std::string& name) {
    struct stat info {};
    return ::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
  };
  const std::size_t last = names->size() - 1;
  for (std::size_t i = 0; i < last; ++i) {
    // O_NOFOLLOW with O_DIRECTORY makes the open fail on a link, so each level is a real folder.
    // Each open is relative to the last descriptor, so a renamed parent can't redirect the walk.
    Descriptor next(::openat(folder.get(), (*names)[i].c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      const int error = errno;
      // The failed name is probed again only to word the message: a link gets its own sentence,
      // anything else the system's error text.
      if (isLink(folder.get(), (*names)[i])) {
        return refusal(i + 1, " is a link, so Benchloft did not write through it");
      }
      return refusal(i + 1, ": " + errorText(error));
    }
    folder = std::move(next);
  }

  const std::string& name = (*names)[last];
  struct stat existing {};
  // Not following links tells a link, a folder or a device at the target apart from a file. A
  // missing target is allowed and means a new file.
  const bool exists = ::fstatat(folder.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && S_ISLNK(existing.st_mode)) {
    return refusal(names->size(), " is a link, so Benchloft did not write through it");
  }
  if (exists && !S_ISREG(existing.st_mode)) {
    return refusal(names->size(), " is not a regular file");
  }

  // A temporary file of an unpredictable name, created here and nowhere else.
  std::random_device random;
  std::string temporary;
  Descriptor file;
  for (int attempt = 0; attempt < 16 && !file; ++attempt) {
    char suffix[16];
    // Names look like ".<name>.1a2b3c4d" in the target's own folder, so the final rename stays
    // within one directory. With O_EXCL an existing name fails with EEXIST, the only error that
    // tries another name, up to 16 times.
    std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
    temporary = "." + name + suffix;
    file = Descriptor(::openat(folder.get(), temporary.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file && errno != EEXIST) return errorText(errno);
  }
  if (!file) return errorText(EEXIST);

  // A replaced file keeps its permission bits and, where allowed, its owner; a new one gets 0644
  // instead of the 0600 it was created with.
  if (exists) {
    // Changing the owner needs privileges a user rarely has; the group may still be kept.
    if (::fchown(file.get(), existing.st_uid, existing.st_gid) != 0) {
      (void)::fchown(file.get(), static_cast<uid_t>(-1), existing.st_gid);
    }
    (void)::fchmod(file.get(), existing.st_mode & 07777);
  } else {
    (void)::fchmod(file.get(), 0644);
  }
  int error = 0;
  // The content is flushed before the rename makes it visible under the target's name; a short
  // write or failed flush keeps its errno for the message.
  if (!writeEverything(file.get(), bytes) || ::fsync(file.get()) != 0) error = errno;
  // A link put in the target's place meanwhile is refused, not replaced: the run must not
  // report success for a file someone else is changing. (The rename itself never follows one.)
  if (error == 0 && isLink(folder.get(), name)) {
    ::unlinkat(folder.get(), temporary.c_str(), 0);
    return refusal(names->size(), " is a link, so Benchloft did not write through it");
  }
  // renameat within one folder replaces the target in one step: readers see the old file or the
  // new, never a partial write.
  if (error == 0 && ::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) {
    error = errno;
  }
  // Any failure removes the temporary file before its error text is returned.
  if (error != 0) {
    ::unlinkat(folder.get(), temporary.c_str(), 0);
    return errorText(error);
  }
  return std::nullopt;
}

}  // namespace benchloft::ProjectFiles
