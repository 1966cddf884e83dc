#include "Inventory/FileReading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace benchloft {

namespace {

BoundedRead readBounded(const std::filesystem::path& path, std::size_t maxBytes, bool headOnly) {
  BoundedRead result;
  // O_NONBLOCK keeps open() from waiting for a FIFO's writer; the type is checked right after.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    result.status = BoundedRead::Status::cannotOpen;
    return result;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    result.status = BoundedRead::Status::readError;
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    result.status = BoundedRead::Status::notRegular;
    return result;
  }
  // Read one byte beyond the cap so that a file that grew since fstat is still noticed.
  const std::size_t limit = headOnly ? maxBytes : maxBytes + 1;
  if (!headOnly && info.st_size > 0 && static_cast<std::size_t>(info.st_size) > maxBytes) {
    ::close(fd);
    result.status = BoundedRead::Status::tooLarge;
    return result;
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
      ::close(fd);
      result.status = BoundedRead::Status::readError;
      return result;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  bytes.resize(filled);
  if (!headOnly && filled > maxBytes) {
    result.status = BoundedRead::Status::tooLarge;
    return result;
  }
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

std::optional<std::string> readMetadataFile(const std::filesystem::path& path) {
  auto read = readWholeFile(path);
  if (read.status != BoundedRead::Status::ok) return std::nullopt;
  return std::move(read.bytes);
}

}  // namespace benchloft
