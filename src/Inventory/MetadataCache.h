#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Json.h"

namespace benchloft {

// Metadata files (receipts, package.json, gem specifications, TOML) larger than this are passed
// over as unreadable. The largest one expected, rustup's channel manifest, is about 1 MB.
inline constexpr std::size_t kMaxMetadataBytes = 16 * 1024 * 1024;

// One scan's memory of the metadata files it read and of what the package readers derived from
// them, so that a scan reads each file at most once however many executables ask about it.
// Owned by one scan and dropped with it: a reader without a cache reads afresh on every call,
// which is what a verifier needs after a change. Safe to share between the scan's threads; a
// value is computed once even when several threads ask for it together.
class MetadataCache {
 public:
  MetadataCache() = default;
  MetadataCache(const MetadataCache&) = delete;
  MetadataCache& operator=(const MetadataCache&) = delete;

  // The contents of a regular file within the metadata cap (kMaxMetadataBytes); nothing when
  // it is missing, unreadable, not a regular file or too large.
  [[nodiscard]] std::shared_ptr<const std::optional<std::string>> text(const std::string& path);
  // The file parsed as JSON; nothing when it cannot be read or is not JSON.
  [[nodiscard]] std::shared_ptr<const std::optional<Json>> json(const std::string& path);

  // The value remembered under `key`, computed by `compute` the first time it is asked for.
  // One key always holds one type.
  template <typename T>
  [[nodiscard]] std::shared_ptr<const T> remember(const std::string& key,
                                                  const std::function<T()>& compute) {
    auto slot = slotFor(key);
    std::call_once(slot->once, [&] { slot->value = std::make_shared<const T>(compute()); });
    return std::static_pointer_cast<const T>(slot->value);
  }

  // The files read from disk so far, in the order they were read (each at most once).
  [[nodiscard]] std::vector<std::string> filesRead() const;

 private:
  struct Slot {
    std::once_flag once;
    std::shared_ptr<const void> value;
  };
  std::shared_ptr<Slot> slotFor(const std::string& key);

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Slot>, std::less<>> slots_;
  std::vector<std::string> filesRead_;
};

}  // namespace benchloft
