/*
 * The slot table and two readers: text reads each path once and logs it; json parses that cached
 * text under its own key.
 */
#include "Inventory/MetadataCache.h"

#include "Core/Files.h"

namespace benchloft {

std::shared_ptr<MetadataCache::Slot> MetadataCache::slotFor(const std::string& key) {
  std::lock_guard lock(mutex_);
  // New keys get an empty pointer from operator[]; filling it under the lock makes every caller of
  // a key share one once_flag.
  auto& slot = slots_[key];
  if (!slot) slot = std::make_shared<Slot>();
  return slot;
}

std::shared_ptr<const std::optional<std::string>> MetadataCache::text(const std::string& path) {
  return remember<std::optional<std::string>>("file:" + path, [&] {
    {
      std::lock_guard lock(mutex_);
      // Runs inside call_once, so each path is logged at most once.
      filesRead_.push_back(path);
    }
    auto read = readWholeFile(path, kMaxMetadataBytes);
    return read.status == BoundedRead::Status::ok
               ? std::optional<std::string>(std::move(read.bytes))
               : std::nullopt;
  });
}

std::shared_ptr<const std::optional<Json>> MetadataCache::json(const std::string& path) {
  return remember<std::optional<Json>>("json:" + path, [&]() -> std::optional<Json> {
    // Going through text means a path asked for as both text and JSON is read from disk once.
    auto contents = text(path);
    if (!*contents) return std::nullopt;
    return parseJson(**contents);
  });
}

std::vector<std::string> MetadataCache::filesRead() const {
  std::lock_guard lock(mutex_);
  return filesRead_;
}

}  // namespace benchloft
