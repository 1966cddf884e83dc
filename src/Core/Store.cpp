#include "Core/Store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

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

bool DataStore::writeAtomically(const fs::path& file, std::string_view bytes) {
  std::string templ = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
  int fd = mkstemp(templ.data());
  if (fd < 0) return false;
  // mkstemp creates 0600. A replaced file keeps its own permissions (a plan may rewrite an
  // executable or a private file); a new one is an ordinary user file.
  struct stat existing {};
  mode_t mode = ::stat(file.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644;
  (void)fchmod(fd, mode);
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  bool ok = true;
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(templ.c_str(), file.c_str()) != 0) ok = false;
  if (!ok) ::unlink(templ.c_str());
  return ok;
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
  return writeAtomically(documentPath(name), bytes);
}

std::optional<Json> DataStore::loadJson(std::string_view name) {
  std::lock_guard guard(lock_);
  return loadLocked(name);
}

std::optional<Json> DataStore::loadLocked(std::string_view name) {
  auto path = documentPath(name);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::string text;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = std::move(buffer).str();
  }
  auto parsed = parseJson(text);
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
