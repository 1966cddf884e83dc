#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Core/SecretStoring.h"

namespace benchloft::testing {

// Secrets in memory whose reads the test can hold back until it lets them go: a keychain behind
// an unlock prompt, as its callers see it. Safe to call from the store's own thread while the
// test looks on.
class GatedSecrets final : public SecretStoring {
 public:
  // Reads from now on wait until `release`.
  void hold() {
    std::lock_guard guard(mutex_);
    held_ = true;
  }
  // The waiting reads answer, and later ones answer at once.
  void release() {
    std::lock_guard guard(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  [[nodiscard]] int waiting() const {
    std::lock_guard guard(mutex_);
    return waiting_;
  }
  [[nodiscard]] int reads() const {
    std::lock_guard guard(mutex_);
    return reads_;
  }
  [[nodiscard]] std::optional<std::string> item(std::string_view id) const {
    std::lock_guard guard(mutex_);
    auto found = items_.find(id);
    if (found == items_.end()) return std::nullopt;
    return found->second;
  }

  std::optional<std::string> read(std::string_view id) override {
    std::unique_lock lock(mutex_);
    ++reads_;
    ++waiting_;
    changed_.wait(lock, [&] { return !held_; });
    --waiting_;
    auto found = items_.find(id);
    if (found == items_.end()) return std::nullopt;
    return found->second;
  }
  bool save(std::string_view secret, std::string_view id) override {
    std::lock_guard guard(mutex_);
    items_.insert_or_assign(std::string(id), std::string(secret));
    return true;
  }
  void remove(std::string_view id) override {
    std::lock_guard guard(mutex_);
    if (auto found = items_.find(id); found != items_.end()) items_.erase(found);
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::string, std::less<>> items_;
  bool held_ = false;
  int waiting_ = 0;
  int reads_ = 0;
};

}  // namespace benchloft::testing
