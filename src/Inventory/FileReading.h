#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace benchloft {

// The one way the inventory reads files. Only regular files are read (a FIFO, a device or a
// folder is never opened for reading whole), the open never blocks, links are followed (a loop
// simply fails to open), and no more than the given number of bytes is ever read.
struct BoundedRead {
  enum class Status {
    ok,          // `bytes` holds the file, or its first `maxBytes` when reading a head
    cannotOpen,  // missing, no permission, a broken link or a link loop
    notRegular,  // a folder, FIFO, socket or device
    tooLarge,    // the whole file was asked for and it is larger than the cap
    readError,
  };
  Status status = Status::cannotOpen;
  std::string bytes;
};

// Metadata files (receipts, package.json, gem specifications, TOML) larger than this are passed
// over as unreadable. The largest one expected, rustup's channel manifest, is about 1 MB.
inline constexpr std::size_t kMaxMetadataBytes = 16 * 1024 * 1024;

// The whole file when it is a regular file of at most `maxBytes`; `tooLarge` otherwise.
[[nodiscard]] BoundedRead readWholeFile(const std::filesystem::path& path,
                                        std::size_t maxBytes = kMaxMetadataBytes);
// The first `maxBytes` of a regular file (all of it when shorter).
[[nodiscard]] BoundedRead readFileHead(const std::filesystem::path& path, std::size_t maxBytes);

// The contents of a regular metadata file within the cap; nothing otherwise.
[[nodiscard]] std::optional<std::string> readMetadataFile(const std::filesystem::path& path);

}  // namespace benchloft
