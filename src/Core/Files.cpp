#include "Core/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "Core/Text.h"

namespace benchloft {

namespace fs = std::filesystem;

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

bool isFolder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

std::vector<std::string> sortedEntryNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return names;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool BoundedRead::isMissing() const {
  return status == Status::cannotOpen && (error == ENOENT || error == ENOTDIR);
}

namespace {

BoundedRead failed(BoundedRead::Status status, int error) {
  BoundedRead result;
  result.status = status;
  result.error = error;
  return result;
}

BoundedRead readBounded(const std::filesystem::path& path, std::size_t maxBytes, bool headOnly) {
  // O_NONBLOCK keeps open() from waiting for a FIFO's writer; the type is checked right after.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return failed(BoundedRead::Status::cannotOpen, errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return failed(BoundedRead::Status::readError, error);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return failed(BoundedRead::Status::notRegular, 0);
  }
  // Read one byte beyond the cap so that a file that grew since fstat is still noticed.
  const std::size_t limit = headOnly ? maxBytes : maxBytes + 1;
  if (!headOnly && info.st_size > 0 && static_cast<std::size_t>(info.st_size) > maxBytes) {
    ::close(fd);
    return failed(BoundedRead::Status::tooLarge, 0);
  }
  std::string bytes;
  // One byte more than the size fstat gave, so the read that finds the end needs no larger
  // buffer (a file the size of the cap would otherwise be copied into twice its size).
  std::size_t expected = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 4096;
  bytes.resize(std::min(limit, expected));
  std::size_t filled = 0;
  while (filled < limit) {
    if (filled == bytes.size()) bytes.resize(std::min(limit, bytes.size() * 2 + 1));
    ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return failed(BoundedRead::Status::readError, error);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  bytes.resize(filled);
  if (!headOnly && filled > maxBytes) return failed(BoundedRead::Status::tooLarge, 0);
  BoundedRead result;
  result.status = BoundedRead::Status::ok;
  result.bytes = std::move(bytes);
  return result;
}

}  // namespace

BoundedRead readWholeFile(const std::filesystem::path& path, std::size_t maxBytes) {
  return readBounded(path, maxBytes, false);
}

BoundedRead readFileHead(const std::filesystem::path& path, std::size_t maxBytes) {
  return readBounded(path, maxBytes, true);
}

std::optional<std::string> readTextFile(const std::filesystem::path& path, std::size_t maxBytes) {
  auto read = readWholeFile(path, maxBytes);
  if (read.status != BoundedRead::Status::ok || !isValidUTF8(read.bytes)) return std::nullopt;
  return std::move(read.bytes);
}

}  // namespace benchloft
