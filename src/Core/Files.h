#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace benchloft {

// Small file-system questions that never throw: a failure reads as "no".

// A regular file (links followed) that this process may execute.
[[nodiscard]] bool isExecutableFile(const std::string& path);
// A folder (links followed).
[[nodiscard]] bool isFolder(const std::string& path);
// The entry names of a folder in plain byte order, so results never depend on the file
// system's listing order; none when it cannot be listed, and what was seen when listing fails
// half-way.
[[nodiscard]] std::vector<std::string> sortedEntryNames(const std::string& folder);

// The one way the system reads a file it did not write itself or must not trust to be small.
// Only regular files are read (a FIFO, a device or a folder is never opened for reading whole),
// the open never blocks, links are followed (a loop simply fails to open), and no more than the
// given number of bytes is ever read.
struct BoundedRead {
  enum class Status {
    ok,          // `bytes` holds the file, or its first `maxBytes` when reading a head
    cannotOpen,  // missing, no permission, a broken link or a link loop (see `error`)
    notRegular,  // a folder, FIFO, socket or device
    tooLarge,    // the whole file was asked for and it is larger than the cap
    readError,
  };
  Status status = Status::cannotOpen;
  std::string bytes;
  int error = 0;  // the errno of a failed open or read; 0 otherwise

  // The file is not there at all (nothing, or a link to nothing), as opposed to being there
  // but unreadable.
  [[nodiscard]] bool isMissing() const;
};

// The whole file when it is a regular file of at most `maxBytes`; `tooLarge` otherwise.
[[nodiscard]] BoundedRead readWholeFile(const std::filesystem::path& path, std::size_t maxBytes);
// The first `maxBytes` of a regular file (all of it when shorter).
[[nodiscard]] BoundedRead readFileHead(const std::filesystem::path& path, std::size_t maxBytes);
// A small configuration file's text: a regular file of at most `maxBytes` holding valid UTF-8;
// nothing otherwise (a FIFO, a folder or a link loop is never read).
[[nodiscard]] std::optional<std::string> readTextFile(const std::filesystem::path& path,
                                                      std::size_t maxBytes);

}  // namespace benchloft
