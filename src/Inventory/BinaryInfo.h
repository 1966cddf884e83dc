#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace benchloft {

// What kind of file an executable is, read from its first bytes only: a Mach-O header (thin or
// universal), an ELF header or a script's "#!" line. Never runs the file.
class BinaryInfo {
 public:
  BinaryInfo() = delete;

  struct Info {
    // "Mach-O", "Mach-O universal", "ELF", "script", "unknown" or "unreadable".
    std::string kind;
    // Architecture names for the Mach-O kinds, in header order, and the one of an ELF file;
    // empty otherwise.
    std::vector<std::string> architectures;
    // The "#!" line without "#!" for scripts; absent otherwise.
    std::optional<std::string> interpreter;

    bool operator==(const Info&) const = default;
  };

  // Reads at most 4,096 bytes. Never fails: problems show in `kind`.
  [[nodiscard]] static Info inspect(const std::filesystem::path& path);
  // The same for the first bytes of a file, already read; only the first kHeadBytes count.
  [[nodiscard]] static Info inspectHead(std::string_view head);

  // The architecture name of a Mach-O CPU type ("arm64", "x86_64", "i386", else "cpu-<hex>").
  [[nodiscard]] static std::string name(uint32_t cpuType);
  // The architecture name of an ELF machine (e_machine) in the same spelling, which is also the
  // one the layout gives this machine: "x86_64", "arm64" (aarch64), "i386", "arm", "riscv64" /
  // "riscv32" and "s390x" / "s390" by class, "ppc64le" / "ppc64" by byte order; any other
  // machine "elf-machine-<decimal>".
  [[nodiscard]] static std::string elfName(uint16_t machine, bool is64Bit, bool littleEndian);

  static constexpr std::size_t kHeadBytes = 4096;
  static constexpr std::size_t kScriptLineBytes = 200;
  static constexpr uint32_t kMaxUniversalEntries = 8;
};

}  // namespace benchloft
