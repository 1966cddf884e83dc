#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Core/Json.h"

namespace benchloft {

// The source of "now" for everything that stamps records or decides what is due.
class Clock {
 public:
  virtual ~Clock() = default;
  [[nodiscard]] virtual TimePoint now() const = 0;
};

class SystemClock final : public Clock {
 public:
  [[nodiscard]] TimePoint now() const override { return std::chrono::system_clock::now(); }
};

// One folder of JSON documents (<name>.json). Every file operation holds the one lock, so a
// reader never sees a document between write and rename. Writes are atomic (temporary file in
// the same folder, fsync, rename); a save also removes the temporary files that a killed save
// of the same document left behind. A document that exists but cannot be decoded (or is larger
// than maxDocumentBytes) is moved aside to "<name>.json.unreadable-<UTC stamp>" before the
// caller's defaults can overwrite it; one that exists but cannot be read at all is never
// overwritten (save returns false).
class DataStore {
 public:
  explicit DataStore(std::filesystem::path directory);

  // The largest document read; the biggest ones (the operation log, the last inventory) stay
  // far below it.
  static constexpr std::size_t maxDocumentBytes = 64 * 1024 * 1024;

  // <platform application-data folder>/<name>; not created here.
  [[nodiscard]] static std::filesystem::path defaultDirectory(std::string_view name);

  [[nodiscard]] const std::filesystem::path& directory() const { return directory_; }

  // Writes the document; false when it could not be written (the old one then stays intact).
  bool saveJson(std::string_view name, const Json& value);
  // The parsed document, or nothing when it is missing or not JSON (which is then set aside).
  [[nodiscard]] std::optional<Json> loadJson(std::string_view name);
  // Deletes the document; a missing one is not an error.
  void remove(std::string_view name);

  template <typename T>
  bool save(const T& value, std::string_view name) {
    std::lock_guard guard(lock_);
    Json json;
    try {
      json = value;
    } catch (const Json::exception&) {
      return false;
    }
    return saveLocked(name, json);
  }

  // The decoded document, or nothing when it is missing, unreadable or does not decode. Read,
  // decode and setting aside happen under one hold of the lock: a document saved meanwhile by
  // another thread is never the one moved aside.
  template <typename T>
  [[nodiscard]] std::optional<T> load(std::string_view name) {
    std::lock_guard guard(lock_);
    auto json = loadLocked(name);
    if (!json) return std::nullopt;
    auto value = decodeJson<T>(*json);
    if (!value) setAsideLocked(name);
    return value;
  }

  // Moves an undecodable document out of the way, keeping its bytes for the user.
  void setAside(std::string_view name);

  // Writes bytes to a file atomically (temporary file beside it, fsync, rename). A symbolic
  // link is followed: the file it leads to is replaced, in its own folder, and the link stays.
  // A replaced file keeps its mode, its group and (where the process may set it) its owner.
  // On failure errno tells why and the old file is intact.
  static bool writeAtomically(const std::filesystem::path& file, std::string_view bytes);

 private:
  [[nodiscard]] std::filesystem::path documentPath(std::string_view name) const;
  // The operations themselves; the caller holds `lock_`.
  bool saveLocked(std::string_view name, const Json& value);
  [[nodiscard]] std::optional<Json> loadLocked(std::string_view name);
  void setAsideLocked(std::string_view name);
  void removeLeftoversLocked(std::string_view name) const;

  std::filesystem::path directory_;
  std::mutex lock_;
};

}  // namespace benchloft
