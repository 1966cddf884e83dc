#include <gtest/gtest.h>
#include <sys/stat.h>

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
      {"ELF",
       "\x7F"
       "ELF\x02\x01\x01" +
           std::string(64, '\0'),
       {"unknown", {}, {}}},
  };
  TempDir dir;
  int index = 0;
  for (const auto& c : cases) {
    auto path = dir.write("file" + std::to_string(index++), c.bytes);
    EXPECT_EQ(BinaryInfo::inspect(path), c.expected) << c.name;
  }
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
}

TEST(BinaryInfoTest, ArchitectureNames) {
  EXPECT_EQ(BinaryInfo::name(7), "i386");
  EXPECT_EQ(BinaryInfo::name(kX86_64), "x86_64");
  EXPECT_EQ(BinaryInfo::name(kArm64), "arm64");
  EXPECT_EQ(BinaryInfo::name(0), "cpu-0");
  EXPECT_EQ(BinaryInfo::name(0xFFFFFFFF), "cpu-ffffffff");
}

}  // namespace
}  // namespace benchloft
