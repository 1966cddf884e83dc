#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <filesystem>

#include "Inventory/BinaryInfo.h"
#include "InventoryFixtures.h"
#include "support/Fakes.h"

namespace benchloft {
namespace {

namespace fs = std::filesystem;
using testing::be32;
using testing::le32;
using testing::TempDir;
using Info = BinaryInfo::Info;

constexpr uint32_t kArm64 = 0x0100000C;
constexpr uint32_t kX86_64 = 0x01000007;

// A thin header: magic, CPU type, subtype and the rest of a mach_header_64 as zeros.
std::string thin(uint32_t magic, uint32_t cpu) {
  return le32(magic) + le32(cpu) + le32(0) + std::string(20, '\0');
}

// A universal header (big-endian) with one 20- or 32-byte entry per CPU type.
std::string universal(bool wide, uint32_t claimed, const std::vector<uint32_t>& cpus) {
  std::string bytes = wide ? "\xCA\xFE\xBA\xBF" : "\xCA\xFE\xBA\xBE";
  bytes += be32(claimed);
  for (uint32_t cpu : cpus) bytes += be32(cpu) + std::string(wide ? 28 : 16, '\0');
  return bytes;
}

struct Case {
  const char* name;
  std::string bytes;
  Info expected;
};

TEST(BinaryInfoTest, HeadersAndScripts) {
  const std::string longLine = "#!" + std::string(300, 'a') + "\n";
  const std::vector<Case> cases = {
      {"arm64 64-bit", thin(0xFEEDFACF, kArm64), {"Mach-O", {"arm64"}, {}}},
      {"x86_64 64-bit", thin(0xFEEDFACF, kX86_64), {"Mach-O", {"x86_64"}, {}}},
      {"i386 32-bit", thin(0xFEEDFACE, 7), {"Mach-O", {"i386"}, {}}},
      {"other CPU", thin(0xFEEDFACF, 0x0200000C), {"Mach-O", {"cpu-200000c"}, {}}},
      {"32-bit ARM", thin(0xFEEDFACE, 12), {"Mach-O", {"cpu-c"}, {}}},
      {"big-endian thin header",
       be32(0xFEEDFACF) + be32(kArm64) + std::string(24, '\0'),
       {"unknown", {}, {}}},
      {"thin header cut after the magic", le32(0xFEEDFACF) + "\x0C", {"unknown", {}, {}}},
      {"universal x86_64 + arm64",
       universal(false, 2, {kX86_64, kArm64}),
       {"Mach-O universal", {"x86_64", "arm64"}, {}}},
      {"universal 64-bit header",
       universal(true, 2, {kArm64, kX86_64}),
       {"Mach-O universal", {"arm64", "x86_64"}, {}}},
      {"universal listing arm64 twice",
       universal(false, 3, {kArm64, kX86_64, kArm64}),
       {"Mach-O universal", {"arm64", "x86_64"}, {}}},
      {"universal with no entries", universal(false, 0, {}), {"Mach-O universal", {}, {}}},
      {"12 entries claimed, first 8 read",
       universal(false, 12, {1, 2, 3, 4, 5, 6, 7, 8, kArm64, 10, 11, 12}),
       {"Mach-O universal",
        {"cpu-1", "cpu-2", "cpu-3", "cpu-4", "cpu-5", "cpu-6", "i386", "cpu-8"},
        {}}},
      {"thousands claimed, entries past the end",
       universal(false, 50000, {kArm64}),
       {"Mach-O universal", {"arm64", "cpu-0"}, {}}},
      {"count cut short", std::string("\xCA\xFE\xBA\xBE\x00\x00", 6), {"Mach-O universal", {}, {}}},
      {"script with env",
       "#!/usr/bin/env node\nconsole.log(1)\n",
       {"script", {}, std::string("/usr/bin/env node")}},
      {"space after #!", "#! /bin/sh  \t\necho\n", {"script", {}, std::string("/bin/sh")}},
      {"no line feed", "#!/bin/bash", {"script", {}, std::string("/bin/bash")}},
      {"CRLF keeps the carriage return",
       "#!/bin/sh\r\necho\r\n",
       {"script", {}, std::string("/bin/sh\r")}},
      {"first line longer than 200 bytes", longLine, {"script", {}, std::string(198, 'a')}},
      {"invalid UTF-8 replaced",
       "#!/bin/\xFF\xFEsh\n",
       {"script", {}, std::string("/bin/\xEF\xBF\xBD\xEF\xBF\xBDsh")}},
      {"character cut at byte 200",
       "#!" + std::string(197, 'b') + "\xC3\xA9\n",
       {"script", {}, std::string(197, 'b') + "\xEF\xBF\xBD"}},
      {"empty file", "", {"unknown", {}, {}}},
      {"three bytes", "#!/", {"unknown", {}, {}}},
      {"text without #!", "hello world\n", {"unknown", {}, {}}},
  };
  TempDir dir;
  int index = 0;
  for (const auto& c : cases) {
    auto path = dir.write("file" + std::to_string(index++), c.bytes);
    EXPECT_EQ(BinaryInfo::inspect(path), c.expected) << c.name;
  }
}

// The first 20 bytes of an ELF header (e_ident, e_type, e_machine) followed by the rest of a
// 64-byte header as zeros; e_type and e_machine in the file's byte order.
std::string elfHeader(uint8_t elfClass, uint8_t data, uint16_t machine) {
  std::string bytes =
      "\x7F"
      "ELF";
  bytes += static_cast<char>(elfClass);
  bytes += static_cast<char>(data);
  bytes += '\x01';                // EI_VERSION
  bytes += std::string(9, '\0');  // OS ABI, ABI version, padding
  const uint16_t type = 3;        // ET_DYN, as a PIE program is
  for (uint16_t field : {type, machine}) {
    const char low = static_cast<char>(field & 0xFF), high = static_cast<char>(field >> 8);
    bytes += data == 2 ? std::string{high, low} : std::string{low, high};
  }
  return bytes + std::string(44, '\0');
}

constexpr uint8_t k32 = 1, k64 = 2, kLittle = 1, kBig = 2;

TEST(BinaryInfoTest, ElfMachinesByClassAndByteOrder) {
  struct ElfCase {
    const char* name;
    uint8_t elfClass, data;
    uint16_t machine;
    const char* architecture;
  };
  const ElfCase cases[] = {
      {"x86_64", k64, kLittle, 62, "x86_64"},
      {"aarch64", k64, kLittle, 183, "arm64"},
      {"aarch64 big-endian", k64, kBig, 183, "arm64"},
      {"i386", k32, kLittle, 3, "i386"},
      {"32-bit ARM", k32, kLittle, 40, "arm"},
      {"riscv64", k64, kLittle, 243, "riscv64"},
      {"riscv32", k32, kLittle, 243, "riscv32"},
      {"ppc64le", k64, kLittle, 21, "ppc64le"},
      {"ppc64 big-endian", k64, kBig, 21, "ppc64"},
      {"s390x", k64, kBig, 22, "s390x"},
      {"31-bit s390", k32, kBig, 22, "s390"},
      {"MIPS by its number", k32, kBig, 8, "elf-machine-8"},
      {"LoongArch by its number", k64, kLittle, 258, "elf-machine-258"},
      {"no machine", k64, kLittle, 0, "elf-machine-0"},
      {"largest number", k64, kBig, 0xFFFF, "elf-machine-65535"},
      // The byte order decides how e_machine is read: 62 written big-endian is 62 again only
      // when read big-endian.
      {"x86_64 written big-endian", k64, kBig, 62, "x86_64"},
  };
  TempDir dir;
  int index = 0;
  for (const auto& c : cases) {
    auto path =
        dir.write("elf" + std::to_string(index++), elfHeader(c.elfClass, c.data, c.machine));
    EXPECT_EQ(BinaryInfo::inspect(path), (Info{"ELF", {c.architecture}, {}})) << c.name;
  }
  // Little-endian bytes read the other way round name another machine (62 becomes 0x3E00).
  std::string swapped = elfHeader(k64, kLittle, 62);
  swapped[5] = static_cast<char>(kBig);  // EI_DATA
  EXPECT_EQ(BinaryInfo::inspect(dir.write("swapped", swapped)),
            (Info{"ELF", {"elf-machine-15872"}, {}}));
}

TEST(BinaryInfoTest, ElfHeadersThatNameNothing) {
  TempDir dir;
  const std::string whole = elfHeader(k64, kLittle, 183);
  // Cut before the end of e_machine at every length: nothing is read past what is there.
  for (std::size_t length = 0; length < 20; ++length) {
    auto path = dir.write("cut" + std::to_string(length), whole.substr(0, length));
    EXPECT_EQ(BinaryInfo::inspect(path), (Info{"unknown", {}, {}})) << length << " bytes";
  }
  EXPECT_EQ(BinaryInfo::inspect(dir.write("twenty", whole.substr(0, 20))),
            (Info{"ELF", {"arm64"}, {}}));

  struct Bad {
    const char* name;
    uint8_t elfClass, data;
  };
  for (const Bad& bad :
       {Bad{"class 0", 0, kLittle}, Bad{"class 3", 3, kLittle}, Bad{"class 255", 255, kBig},
        Bad{"byte order 0", k64, 0}, Bad{"byte order 3", k32, 3}}) {
    auto path = dir.write(bad.name, elfHeader(bad.elfClass, bad.data, 62));
    EXPECT_EQ(BinaryInfo::inspect(path), (Info{"unknown", {}, {}})) << bad.name;
  }
  // A magic that is almost ELF.
  std::string almost = whole;
  almost[0] = 'x';
  EXPECT_EQ(BinaryInfo::inspect(dir.write("almost", almost)), (Info{"unknown", {}, {}}));
  // A script that happens to say ELF later on is still a script.
  EXPECT_EQ(BinaryInfo::inspect(dir.write("script",
                                          "#!/bin/sh\n\x7F"
                                          "ELF\n"))
                .kind,
            "script");
}

// This machine's own shell: a real program whose architecture must be the machine's.
TEST(BinaryInfoTest, ThisMachinesShellIsNamedLikeTheMachine) {
  const Info info = BinaryInfo::inspect("/bin/sh");
  if (info.kind == "script") GTEST_SKIP() << "/bin/sh is a script here";
  struct utsname machine {};
  ASSERT_EQ(::uname(&machine), 0);
#if defined(__APPLE__)
  EXPECT_TRUE(info.kind.starts_with("Mach-O")) << info.kind;
#else
  EXPECT_EQ(info.kind, "ELF");
  // The kernel's own spelling of 32-bit ARM ("armv7l") is the one name the two do not share.
  const std::string expected = MachineLayout::architectureName(machine.machine);
  if (!expected.starts_with("arm") || expected == "arm64") {
    EXPECT_EQ(info.architectures, std::vector<std::string>{expected});
  }
#endif
}

TEST(BinaryInfoTest, ReadsOnlyTheHeadOfALargeFile) {
  TempDir dir;
  // The entries lie within the first 4,096 bytes; the rest of a 2 MiB file is never needed.
  auto path = dir.write("big", universal(false, 1, {kArm64}) + std::string(2 << 20, 'x'));
  EXPECT_EQ(BinaryInfo::inspect(path), (Info{"Mach-O universal", {"arm64"}, {}}));
}

TEST(BinaryInfoTest, FilesThatCannotBeReadAndThingsThatAreNotFiles) {
  TempDir dir;
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "broken");
  fs::create_symlink(dir.path() / "loopB", dir.path() / "loopA");
  fs::create_symlink(dir.path() / "loopA", dir.path() / "loopB");
  const auto fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

  EXPECT_EQ(BinaryInfo::inspect(dir.path() / "missing").kind, "unreadable");
  EXPECT_EQ(BinaryInfo::inspect(dir.path() / "broken").kind, "unreadable");
  EXPECT_EQ(BinaryInfo::inspect(dir.path() / "loopA").kind, "unreadable");
  // Opening these works, but nothing of a file can be read from them; a FIFO without a writer
  // must not block the scan.
  EXPECT_EQ(BinaryInfo::inspect(fifo), (Info{"unknown", {}, {}}));
  EXPECT_EQ(BinaryInfo::inspect(dir.path()), (Info{"unknown", {}, {}}));
  EXPECT_EQ(BinaryInfo::inspect("/dev/zero"), (Info{"unknown", {}, {}}));

  // An ELF program this process may not open; root opens everything, so only for others.
  if (::geteuid() != 0) {
    auto locked = dir.write("locked", elfHeader(k64, kLittle, 62));
    fs::permissions(locked, fs::perms::none);
    EXPECT_EQ(BinaryInfo::inspect(locked), (Info{"unreadable", {}, {}}));
  }
}

TEST(BinaryInfoTest, ArchitectureNames) {
  EXPECT_EQ(BinaryInfo::name(7), "i386");
  EXPECT_EQ(BinaryInfo::name(kX86_64), "x86_64");
  EXPECT_EQ(BinaryInfo::name(kArm64), "arm64");
  EXPECT_EQ(BinaryInfo::name(0), "cpu-0");
  EXPECT_EQ(BinaryInfo::name(0xFFFFFFFF), "cpu-ffffffff");
  EXPECT_EQ(BinaryInfo::elfName(62, true, true), "x86_64");
  EXPECT_EQ(BinaryInfo::elfName(21, true, false), "ppc64");
  EXPECT_EQ(BinaryInfo::elfName(1, false, true), "elf-machine-1");
}

}  // namespace
}  // namespace benchloft
