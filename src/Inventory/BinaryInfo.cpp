/*
 * Tells what kind of executable a file is from its first bytes. inspect reads at most kHeadBytes
 * through readFileHead and hands them to inspectHead. inspectHead tries, in order, a "#!" line, an
 * ELF header, a thin Mach-O header and a universal Mach-O header, and otherwise answers "unknown".
 * Architecture names come from name for Mach-O CPU types and from elfName for ELF machines, and
 * both use one spelling. Nothing is kept between calls.
 */
#include "Inventory/BinaryInfo.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "Core/Files.h"
#include "Core/Text.h"

namespace benchloft {

namespace {

// Reads four bytes at `at` as a little-endian number: bytes 01 02 03 04 give 0x04030201. The
// caller must make sure at + 4 is within `bytes`.
uint32_t readLittle32(std::string_view bytes, std::size_t at) {
  auto b = [&](std::size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i]));
  };
  return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}

// The big-endian counterpart: bytes 01 02 03 04 give 0x01020304, with the same precondition on at
// + 4.
uint32_t readBig32(std::string_view bytes, std::size_t at) {
  auto b = [&](std::size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i]));
  };
  return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

BinaryInfo::Info kindOnly(const char* kind) { return BinaryInfo::Info{kind, {}, std::nullopt}; }

// ELF identification bytes and the header fields read. e_machine ends at byte 20 in both
// classes: nothing past it is needed.
constexpr std::size_t kElfClass = 4;
constexpr std::size_t kElfData = 5;
constexpr std::size_t kElfMachine = 18;
constexpr std::size_t kElfNeeded = 20;

constexpr char kElfMagic[] = {0x7F, 'E', 'L', 'F'};

bool isElf(std::string_view bytes) {
  return bytes.starts_with(std::string_view(kElfMagic, sizeof kElfMagic));
}

// A header with a class or byte order the loader would refuse (or one cut before e_machine)
// names nothing.
BinaryInfo::Info elf(std::string_view bytes) {
  if (bytes.size() < kElfNeeded) return kindOnly("unknown");
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned elfClass = byteAt(kElfClass), data = byteAt(kElfData);
  if ((elfClass != 1 && elfClass != 2) || (data != 1 && data != 2)) return kindOnly("unknown");
  const bool little = data == 1;
  const auto low = byteAt(kElfMachine), high = byteAt(kElfMachine + 1);
  // e_machine follows the header's byte order: low 0x3E and high 0x00 in a little-endian file give
  // 62, which elfName spells "x86_64".
  const auto machine = static_cast<uint16_t>(little ? low | (high << 8) : (low << 8) | high);
  return BinaryInfo::Info{
      "ELF", {BinaryInfo::elfName(machine, elfClass == 2, little)}, std::nullopt};
}

}  // namespace

std::string BinaryInfo::name(uint32_t cpuType) {
  switch (cpuType) {
    case 7:
      return "i386";
    case 0x01000007:
      return "x86_64";
    case 0x0100000C:
      return "arm64";
    default: {
      char buffer[16];
      // An unlisted type prints as lowercase hex without a prefix, so 0x0100000D gives
      // "cpu-100000d"; 16 bytes hold the eight digits of any 32-bit value.
      std::snprintf(buffer, sizeof buffer, "%x", static_cast<unsigned>(cpuType));
      return std::string("cpu-") + buffer;
    }
  }
}

// Only RISC-V and S390 look at the class and only PPC64 at the byte order; machine 9999 gives
// "elf-machine-9999".
std::string BinaryInfo::elfName(uint16_t machine, bool is64Bit, bool littleEndian) {
  switch (machine) {
    case 3:  // EM_386
      return "i386";
    case 62:  // EM_X86_64
      return "x86_64";
    case 183:  // EM_AARCH64
      return "arm64";
    case 40:  // EM_ARM
      return "arm";
    case 243:  // EM_RISCV
      return is64Bit ? "riscv64" : "riscv32";
    case 21:  // EM_PPC64
      return littleEndian ? "ppc64le" : "ppc64";
    case 22:  // EM_S390
      return is64Bit ? "s390x" : "s390";
    default:
      return "elf-machine-" + std::to_string(machine);
  }
}

BinaryInfo::Info BinaryInfo::inspect(const std::filesystem::path& path) {
  auto read = readFileHead(path, kHeadBytes);
  if (read.status == BoundedRead::Status::cannotOpen) return kindOnly("unreadable");
  // A folder, FIFO or device opens but yields no file bytes; a read error counts as no bytes.
  std::string_view bytes;
  if (read.status == BoundedRead::Status::ok) bytes = read.bytes;
  return inspectHead(bytes);
}

BinaryInfo::Info BinaryInfo::inspectHead(std::string_view bytes) {
  bytes = bytes.substr(0, kHeadBytes);
  // Four bytes keep both the "#!" test and the 32-bit magic read below inside the head.
  if (bytes.size() < 4) return kindOnly("unknown");

  if (bytes[0] == '#' && bytes[1] == '!') {
    std::string_view line = bytes.substr(0, kScriptLineBytes);
    if (auto feed = line.find('\n'); feed != std::string_view::npos) line = line.substr(0, feed);
    // The interpreter is the first line, cut to kScriptLineBytes, without "#!", made valid UTF-8
    // and trimmed: "#!/bin/sh -e\n" gives "/bin/sh -e".
    return Info{"script", {}, std::string(trimSpacesAndTabs(sanitizeUTF8(line.substr(2))))};
  }

  if (isElf(bytes)) return elf(bytes);

  const uint32_t magic = readLittle32(bytes, 0);
  // These are the thin Mach-O magics as a little-endian read sees them; the CPU type is the next
  // four bytes, read the same way.
  if (magic == 0xFEEDFACE || magic == 0xFEEDFACF) {
    if (bytes.size() < 8) return kindOnly("unknown");
    return Info{"Mach-O", {name(readLittle32(bytes, 4))}, std::nullopt};
  }
  if (magic == 0xBEBAFECA || magic == 0xBFBAFECA) {
    Info info{"Mach-O universal", {}, std::nullopt};
    const std::size_t entrySize = magic == 0xBEBAFECA ? 20 : 32;
    // The count is untrusted: a header claiming thousands of entries is read for 8 at most.
    const uint32_t count =
        bytes.size() >= 8 ? std::min(readBig32(bytes, 4), kMaxUniversalEntries) : 0;
    for (uint32_t i = 0; i < count; ++i) {
      // Entries start after the 8-byte header. With 32-byte entries the eighth starts at 8 + 7 ×
      // 32 = 232, well inside the head.
      const std::size_t at = 8 + i * entrySize;
      // An entry cut off by the end of the bytes is named as CPU type 0, "cpu-0".
      std::string arch = at + 4 <= bytes.size() ? name(readBig32(bytes, at)) : std::string("cpu-0");
      bool seen = false;
      // A name already listed is not added again, so each architecture appears once, in first-seen
      // order.
      for (const auto& known : info.architectures) seen = seen || known == arch;
      if (!seen) info.architectures.push_back(std::move(arch));
    }
    return info;
  }
  return kindOnly("unknown");
}

}  // namespace benchloft
