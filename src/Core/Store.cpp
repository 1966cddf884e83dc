#include "Core/Store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <optional>

#include "Core/Files.h"
#include "Platform/AppFolders.h"

namespace benchloft {

namespace fs = std::filesystem;

DataStore::DataStore(fs::path directory) : directory_(std::move(directory)) {
  std::error_code ignored;
  fs::create_directories(directory_, ignored);
}

fs::path DataStore::defaultDirectory(std::string_view name) {
  auto base = AppFolders::applicationSupportDirectory();
  if (!base) {
    std::error_code ec;
    base = fs::temp_directory_path(ec);
    if (ec) base = fs::path("/tmp");
  }
  return *base / std::string(name);
}

fs::path DataStore::documentPath(std::string_view name) const {
  return directory_ / (std::string(name) + ".json");
}

namespace {

// The file a write to `file` must replace: symbolic links followed to the end (a relative
// destination is taken from the link's own folder), so a linked dotfile keeps its link and its
// target changes. Nothing when the links loop or cannot be read.
std::optional<fs::path> writeTarget(const fs::path& file) {
  fs::path current = file;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::error_code error;
    fs::path destination = fs::read_symlink(current, error);
    if (error) return std::nullopt;
    current = destination.is_absolute() ? destination : current.parent_path() / destination;
  }
  errno = ELOOP;
  return std::nullopt;
}

bool writeAll(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

// The temporary files of this store's saves, ".<file name>.XXXXXX" beside the file. A save
// holds an exclusive lock on its temporary file while it exists, so one that can be locked is
// the leftover of a save that was killed; only those are removed.
bool isTemporaryName(std::string_view entry, std::string_view fileName) {
  if (entry.size() != fileName.size() + 8 || !entry.starts_with('.') ||
      entry.substr(1, fileName.size()) != fileName || entry[fileName.size() + 1] != '.') {
    return false;
  }
  for (char c : entry.substr(fileName.size() + 2)) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

bool DataStore::writeAtomically(const fs::path& file, std::string_view bytes) {
  const auto target = writeTarget(file);
  if (!target) return false;
  std::string templ =
      (target->parent_path() / ("." + target->filename().string() + ".XXXXXX")).string();
  int fd = mkstemp(templ.data());
  if (fd < 0) return false;
  // Held until the rename, so a later clean-up never mistakes this file for a leftover.
  (void)::flock(fd, LOCK_EX | LOCK_NB);
  // mkstemp creates 0600. A replaced file keeps its own permissions, owner and group (a plan
  // may rewrite an executable or a private file); a new one is an ordinary user file.
  struct stat existing {};
  if (::stat(target->c_str(), &existing) == 0) {
    // Changing the owner needs privileges a user rarely has; the group may still be kept.
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
      (void)::fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
    }
    (void)::fchmod(fd, existing.st_mode & 07777);
  } else {
    (void)::fchmod(fd, 0644);
  }
  bool ok = writeAll(fd, bytes);
  int error = ok ? 0 : errno;
  if (ok && ::fsync(fd) != 0) ok = false, error = errno;
  if (ok && ::rename(templ.c_str(), target->c_str()) != 0) ok = false, error = errno;
  if (!ok) ::unlink(templ.c_str());
  ::close(fd);
  errno = error;
  return ok;
}

void DataStore::removeLeftoversLocked(std::string_view name) const {
  const std::string fileName = std::string(name) + ".json";
  std::error_code error;
  for (fs::directory_iterator it(directory_, error), end; !error && it != end;
       it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (!isTemporaryName(entry, fileName)) continue;
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlink(it->path().c_str());
    }
    ::close(fd);
  }
}

bool DataStore::saveJson(std::string_view name, const Json& value) {
  std::lock_guard guard(lock_);
  return saveLocked(name, value);
}

bool DataStore::saveLocked(std::string_view name, const Json& value) {
  std::string bytes;
  try {
    bytes = encodeJson(value);
  } catch (const Json::exception&) {
    return false;
  }
  bytes.push_back('\n');
  const auto path = documentPath(name);
  // A document that is there but cannot be read (no permission, say) may hold what the user
  // cares about; the caller's defaults must not replace it unseen.
  if (const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); fd >= 0) {
    ::close(fd);
  } else if (errno != ENOENT && errno != ENOTDIR) {
    return false;
  }
  removeLeftoversLocked(name);
  return writeAtomically(path, bytes);
}

std::optional<Json> DataStore::loadJson(std::string_view name) {
  std::lock_guard guard(lock_);
  return loadLocked(name);
}

std::optional<Json> DataStore::loadLocked(std::string_view name) {
  auto read = readWholeFile(documentPath(name), maxDocumentBytes);
  // A document too large to be one of ours is kept aside like one that is not JSON.
  if (read.status == BoundedRead::Status::tooLarge) {
    setAsideLocked(name);
    return std::nullopt;
  }
  if (read.status != BoundedRead::Status::ok) return std::nullopt;
  auto parsed = parseJson(read.bytes);
  // Not JSON at all: keep the bytes aside so a later save cannot destroy them.
  if (!parsed) setAsideLocked(name);
  return parsed;
}

void DataStore::setAside(std::string_view name) {
  std::lock_guard guard(lock_);
  setAsideLocked(name);
}

void DataStore::setAsideLocked(std::string_view name) {
  const auto path = documentPath(name);
  auto aside = path;
  aside += ".unreadable-" + formatISO8601(std::chrono::system_clock::now());
  // Stamps have whole seconds: a second document set aside within the same second gets a
  // number rather than replacing the first one.
  std::error_code ec;
  const auto stamped = aside;
  for (int n = 2; fs::exists(fs::symlink_status(aside, ec)) && n < 1000; ++n) {
    aside = stamped;
    aside += "-" + std::to_string(n);
  }
  fs::rename(path, aside, ec);
}

void DataStore::remove(std::string_view name) {
  std::lock_guard guard(lock_);
  std::error_code ignored;
  fs::remove(documentPath(name), ignored);
}

}  // namespace benchloft
