/*
 * Tests the bounded file readers, which return a BoundedRead holding a status, the bytes and an
 * error number. readWholeFile reads a file whose size is at or under the cap, and otherwise
 * returns tooLarge with no bytes. readFileHead returns at most the requested number of bytes. Both
 * refuse anything that is not a regular file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "Core/Files.h"
#include "support/Fakes.h"

namespace benchloft {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using Status = BoundedRead::Status;

// The cap is inclusive: 100 bytes under a cap of 100 are read, but 101 give tooLarge and an empty
// result.
TEST(FilesTest, WholeFilesUpToTheCapAndHeadsOfAnySize) {
  TempDir dir;
  const auto exact = dir.write("exact", std::string(100, 'a'));
  const auto over = dir.write("over", std::string(101, 'b'));
  const auto empty = dir.write("empty", "");
  fs::create_symlink(dir.path() / "exact", dir.path() / "link");

  struct Case {
    const char* name;
    BoundedRead read;
    Status status;
    std::size_t size;
  } cases[] = {
      {"exactly the cap", readWholeFile(exact, 100), Status::ok, 100},
      {"one byte over the cap", readWholeFile(over, 100), Status::tooLarge, 0},
      {"empty file", readWholeFile(empty, 100), Status::ok, 0},
      {"link to a file is followed", readWholeFile(dir.path() / "link", 100), Status::ok, 100},
      {"head of a larger file", readFileHead(over, 10), Status::ok, 10},
      {"head longer than the file", readFileHead(exact, 4096), Status::ok, 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.read.status, c.status) << c.name;
    EXPECT_EQ(c.read.bytes.size(), c.size) << c.name;
  }
  EXPECT_EQ(readWholeFile(exact, 100).bytes, std::string(100, 'a'));
}

// Directories, FIFOs and devices are refused as notRegular, and /dev/zero is refused even for a
// head read. A missing file and a symlink loop both give cannotOpen, but only the missing file
// counts as isMissing; the loop keeps ELOOP as its error.
TEST(FilesTest, ThingsThatAreNotRegularFilesAreNeverReadWhole) {
  TempDir dir;
  const auto fifo = dir.path() / "fifo";
  // Every later check on the FIFO needs it to exist, so the test stops here if it cannot be made.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  fs::create_symlink(dir.path() / "loopB", dir.path() / "loopA");
  fs::create_symlink(dir.path() / "loopA", dir.path() / "loopB");

  // A FIFO without a writer must not block; a device never ends.
  EXPECT_EQ(readWholeFile(fifo, 100).status, Status::notRegular);
  EXPECT_EQ(readWholeFile("/dev/zero", 100).status, Status::notRegular);
  EXPECT_EQ(readFileHead("/dev/zero", 16).status, Status::notRegular);
  EXPECT_EQ(readWholeFile(dir.path(), 100).status, Status::notRegular);
  const auto missing = readWholeFile(dir.path() / "missing", 100);
  EXPECT_EQ(missing.status, Status::cannotOpen);
  EXPECT_TRUE(missing.isMissing());
  const auto loop = readWholeFile(dir.path() / "loopA", 100);
  EXPECT_EQ(loop.status, Status::cannotOpen);
  EXPECT_EQ(loop.error, ELOOP);
  EXPECT_FALSE(loop.isMissing());
}

}  // namespace
}  // namespace benchloft
