#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "Inventory/DpkgRecords.h"
#include "Inventory/LaunchEnvironment.h"
#include "support/Fakes.h"

namespace benchloft {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using Owner = DpkgRecords::Owner;

// A dpkg database in a temporary folder: info/<package>.list and diversions, as dpkg writes them.
struct FakeDpkg {
  TempDir dir;
  std::string database = (dir.path() / "var/lib/dpkg").string();

  FakeDpkg() { fs::create_directories(database + "/info"); }

  void list(const std::string& package, std::string_view lines) {
    (void)dir.write("var/lib/dpkg/info/" + package + ".list", lines);
  }
  void diversions(std::string_view lines) { (void)dir.write("var/lib/dpkg/diversions", lines); }

  [[nodiscard]] DpkgRecords read(std::vector<std::string> aliases = {}) const {
    return DpkgRecords::read(database, std::move(aliases));
  }
};

// A small Debian system as its package lists describe it.
void describeSystem(FakeDpkg& dpkg) {
  dpkg.list("golang-1.19-go",
            "/.\n/usr\n/usr/bin\n/usr/lib\n/usr/lib/go-1.19\n/usr/lib/go-1.19/bin\n"
            "/usr/lib/go-1.19/bin/go\n/usr/lib/go-1.19/bin/gofmt\n");
  dpkg.list("openjdk-17-jre-headless:amd64",
            "/usr/lib/jvm/java-17-openjdk-amd64/bin/java\n/usr/share/doc/openjdk-17\n");
  dpkg.list("git", "/usr\n/usr/bin\n/usr/bin/git\n/usr/share/doc/git/copyright");  // no last \n
  dpkg.list("dash", "/bin\n/bin/dash\n/bin/sh\n");
  dpkg.list("coreutils", "/usr/bin\n/usr/bin/env\n");
  // Two architectures of one multi-arch package list the same shared file.
  dpkg.list("libshared:i386", "/usr/share/libshared/tool\n");
  dpkg.list("libshared:amd64", "/usr/share/libshared/tool\n");
  // A package that diverts another's program and ships its own in its place, and a program the
  // administrator moved aside.
  dpkg.list("original", "/usr/bin/tool\n/usr/bin/adminned\n");
  dpkg.list("wrapper", "/usr/bin/tool\n");
  dpkg.list("arched:amd64", "/usr/bin/arched\n");
  dpkg.list("plain", "/usr/bin/arched\n");
  dpkg.diversions(
      "/usr/bin/tool\n/usr/bin/tool.real\nwrapper\n"
      "/usr/bin/adminned\n/usr/bin/adminned.orig\n:\n"
      "/usr/bin/arched\n/usr/bin/arched.distrib\narched\n");
}

TEST(DpkgRecordsTest, WhichPackageInstalledAFile) {
  FakeDpkg dpkg;
  describeSystem(dpkg);
  const DpkgRecords records = dpkg.read();
  EXPECT_TRUE(records.complete());
  EXPECT_EQ(records.packageCount(), 11u);

  struct Case {
    const char* name;
    std::string path;
    std::optional<Owner> expected;
  } cases[] = {
      {"a toolchain in /usr/lib", "/usr/lib/go-1.19/bin/go",
       Owner{"golang-1.19-go", "/usr/lib/go-1.19/bin/go", {}}},
      {"a multi-arch package keeps its architecture", "/usr/lib/jvm/java-17-openjdk-amd64/bin/java",
       Owner{"openjdk-17-jre-headless:amd64", "/usr/lib/jvm/java-17-openjdk-amd64/bin/java", {}}},
      {"the last line without a line feed", "/usr/share/doc/git/copyright",
       Owner{"git", "/usr/share/doc/git/copyright", {}}},
      {"a folder many list: the first by name", "/usr/bin", Owner{"coreutils", "/usr/bin", {}}},
      {"one file, two architectures", "/usr/share/libshared/tool",
       Owner{"libshared:amd64", "/usr/share/libshared/tool", {}}},
      {"diverted: the diverting package's own file", "/usr/bin/tool",
       Owner{"wrapper", "/usr/bin/tool", {}}},
      {"diverted: the original moved aside", "/usr/bin/tool.real",
       Owner{"original", "/usr/bin/tool", "wrapper"}},
      {"diverted by the administrator: the file there is nobody's", "/usr/bin/adminned",
       std::nullopt},
      {"diverted by the administrator: the original moved aside", "/usr/bin/adminned.orig",
       Owner{"original", "/usr/bin/adminned", ":"}},
      // The diversion names the package without the architecture its list carries.
      {"diverted by a multi-arch package", "/usr/bin/arched",
       Owner{"arched:amd64", "/usr/bin/arched", {}}},
      {"moved aside by a multi-arch package", "/usr/bin/arched.distrib",
       Owner{"plain", "/usr/bin/arched", "arched"}},
      {"not listed", "/usr/lib/go-1.19/bin/vet", std::nullopt},
      {"a prefix of a listed path", "/usr/lib/go-1.19/bin/g", std::nullopt},
      {"a listed path with more after it", "/usr/lib/go-1.19/bin/go/x", std::nullopt},
      {"with a line feed", "/usr/bin/git\n/usr/bin/env", std::nullopt},
      {"relative", "usr/bin/git", std::nullopt},
      {"empty", "", std::nullopt},
      // Without merged /usr, /usr/bin/dash is not dash's /bin/dash.
      {"another folder's spelling", "/usr/bin/dash", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(records.ownerOf(c.path), c.expected) << c.name;
}

TEST(DpkgRecordsTest, MergedUsrAnswersForBothSpellings) {
  FakeDpkg dpkg;
  describeSystem(dpkg);
  dpkg.diversions("/bin/sh\n/bin/sh.distrib\ndash\n");
  dpkg.list("bash", "/bin/sh\n");
  const DpkgRecords merged = dpkg.read({"/bin", "/lib"});
  EXPECT_EQ(merged.ownerOf("/usr/bin/dash"), (Owner{"dash", "/bin/dash", {}}));
  EXPECT_EQ(merged.ownerOf("/bin/git"), (Owner{"git", "/usr/bin/git", {}}));
  EXPECT_EQ(merged.ownerOf("/usr/bin/sh"), (Owner{"dash", "/bin/sh", {}}));
  EXPECT_EQ(merged.ownerOf("/usr/bin/sh.distrib"), (Owner{"bash", "/bin/sh", "dash"}));
  // Only the folders that are links: /sbin is not one here.
  dpkg.list("sbintool", "/sbin/tool\n");
  EXPECT_EQ(dpkg.read({"/bin"}).ownerOf("/usr/sbin/tool"), std::nullopt);
  EXPECT_EQ(dpkg.read({"/bin"}).ownerOf("/sbin/tool"), (Owner{"sbintool", "/sbin/tool", {}}));
  // "/usr/binary" is not inside /usr/bin.
  dpkg.list("binary", "/binary/x\n");
  EXPECT_EQ(dpkg.read({"/bin"}).ownerOf("/usr/binary/x"), std::nullopt);
}

TEST(DpkgRecordsTest, FoldersLinkedIntoUsr) {
  TempDir root;
  for (const char* folder : {"usr/bin", "usr/sbin", "usr/lib", "usr/lib64", "sbin", "elsewhere"})
    root.mkdir(folder);
  fs::create_directory_symlink("usr/bin", root.path() / "bin");
  fs::create_directory_symlink("usr/lib", root.path() / "lib");
  fs::create_directory_symlink("elsewhere", root.path() / "lib64");
  fs::create_directory_symlink("lib32", root.path() / "lib32");  // a link to itself
  EXPECT_EQ(DpkgRecords::mergedUsrFolders(root.path().string()),
            (std::vector<std::string>{"/bin", "/lib"}));
}

TEST(DpkgRecordsTest, PackageNames) {
  for (const char* good : {"git", "golang-1.19-go", "libstdc++6", "libc6:amd64", "g++", "7zip",
                           "libfoo:hurd-i386", "a"}) {
    EXPECT_TRUE(DpkgRecords::isPackageName(good)) << good;
  }
  for (const char* bad :
       {"", "Git", "-git", ".git", "+x", "git:", ":amd64", "git:AMD64", "git:amd64:i386", "gi t",
        "git\n", "evil\nname", "a/b", "git_x", "git:amd_64"}) {
    EXPECT_FALSE(DpkgRecords::isPackageName(bad)) << bad;
  }
}

// Whatever the folder holds, reading ends, within its limits, with what could be read.
TEST(DpkgRecordsTest, HostileRecordsAreBoundedAndSkipped) {
  FakeDpkg dpkg;
  const std::string info = dpkg.database + "/info/";
  dpkg.list("good", "/usr/bin/good\n");
  // Names that are no package's: never read, whatever they list.
  dpkg.list("Evil\nname", "/usr/bin/evil\n");
  dpkg.list("UPPER", "/usr/bin/upper\n");
  dpkg.list("pkg:", "/usr/bin/noarch\n");
  // Lines that are no installed path; a path longer than any the system allows; a CR.
  dpkg.list("lines", std::string("relative/path\n\n") + '\0' + "/usr/bin/nul\n/usr/bin/crlf\r\n/" +
                         std::string(5000, 'x') + "\n\xff\xfe\n/usr/bin/after-garbage\n");
  // Things that are not lists: a folder, a FIFO, a device, a loop of links, a link to nothing.
  fs::create_directory(info + "folder.list");
  ASSERT_EQ(::mkfifo((info + "fifo.list").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", info + "zero.list");
  fs::create_symlink("loop-b.list", info + "loop-a.list");
  fs::create_symlink("loop-a.list", info + "loop-b.list");
  fs::create_symlink("nowhere", info + "dangling.list");
  // A list larger than the cap (sparse: nothing is written to disk) is passed over unread.
  dpkg.list("huge", "/usr/bin/huge\n");
  fs::resize_file(info + "huge.list", DpkgRecords::kMaxListBytes + 1);
  // Diversions cut short, and one naming no package.
  dpkg.diversions("/usr/bin/good\n/usr/bin/good.real\nnot a package\n/usr/bin/x\n/usr/bin/y\n");

  const DpkgRecords records = dpkg.read();
  EXPECT_FALSE(records.complete());
  EXPECT_EQ(records.ownerOf("/usr/bin/good"), (Owner{"good", "/usr/bin/good", {}}));
  EXPECT_EQ(records.ownerOf("/usr/bin/good.real"), std::nullopt);
  EXPECT_EQ(records.ownerOf("/usr/bin/after-garbage"),
            (Owner{"lines", "/usr/bin/after-garbage", {}}));
  for (const char* nobody : {"/usr/bin/evil", "/usr/bin/upper", "/usr/bin/noarch", "/usr/bin/huge",
                             "/usr/bin/crlf", "/usr/bin/nul", "relative/path"}) {
    EXPECT_EQ(records.ownerOf(nobody), std::nullopt) << nobody;
  }
  EXPECT_EQ(records.ownerOf("/" + std::string(5000, 'x')), std::nullopt);
}

TEST(DpkgRecordsTest, NoDatabaseOrALoopInsteadOfOne) {
  TempDir dir;
  EXPECT_EQ(DpkgRecords::read((dir.path() / "missing").string(), {}).packageCount(), 0u);
  fs::create_directories(dir.path() / "loop/var/lib");
  fs::create_directory_symlink("dpkg", dir.path() / "loop/var/lib/dpkg");  // a link to itself
  const auto records = DpkgRecords::read((dir.path() / "loop/var/lib/dpkg").string(), {});
  EXPECT_EQ(records.packageCount(), 0u);
  EXPECT_EQ(records.ownerOf("/usr/bin/git"), std::nullopt);
}

// The machine's layout names dpkg's folder only where it is; the simulated Mac never has one.
TEST(DpkgRecordsTest, OnlyADebianMachineHasRecords) {
  const MachineLayout machine = MachineLayout::current();
  std::error_code error;
  const bool debian = fs::is_directory("/var/lib/dpkg/info", error);
  EXPECT_EQ(machine.dpkgDatabase, debian ? "/var/lib/dpkg" : "");

  TempDir sandbox;
  sandbox.mkdir("home");
  LaunchEnvironment::Facts facts;
  facts.realLayout = machine;
  facts.realLayout.dpkgDatabase = "/var/lib/dpkg";
  const auto launch =
      LaunchEnvironment::resolve({{"BENCHLOFT_SANDBOX", sandbox.path().string()}}, facts);
  EXPECT_TRUE(launch.layout.isSandbox);
  EXPECT_EQ(launch.layout.dpkgDatabase, "");
}

}  // namespace
}  // namespace benchloft
