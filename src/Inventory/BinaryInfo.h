#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace benchloft {

// What kind of file an executable is, read from its first bytes only: a Mach-O header (thin or
// universal) or a script's "#!" line. Never runs the file.
class BinaryInfo {
 public:
  BinaryInfo() = delete;

  struct Info {
    // "Mach-O", "Mach-O universal", "script", "unknown" or "unreadable".
    std::string kind;
    // Architecture names for the Mach-O kinds, in header order; empty otherwise.
    std::vector<std::string> architectures;
    // The "#!" line without "#!" for scripts; absent otherwise.
    std::optional<std::string> interpreter;

    bool operator==(const Info&) const = default;
  };

  // Reads at most 4,096 bytes. Never fails: problems show in `kind`.
  [[nodiscard]] static Info inspect(const std::filesystem::path& path);

  // The architecture name of a Mach-O CPU type ("arm64", "x86_64", "i386", else "cpu-<hex>").
  [[nodiscard]] static std::string name(uint32_t cpuType);

  static constexpr std::size_t kHeadBytes = 4096;
  static constexpr std::size_t kScriptLineBytes = 200;
  static constexpr uint32_t kMaxUniversalEntries = 8;
};

}  // namespace benchloft
