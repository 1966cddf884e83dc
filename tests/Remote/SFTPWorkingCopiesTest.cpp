/*
 * Tests for how SFTPClient places local copies of remote files and how it downloads them. The path
 * tests run against a FakeRunner and only derive working-copy names. They also cover the `-N`
 * suffixes that keep names free and the size-and-time stamps of local files. The transfer tests
 * start a real sftp-server through LocalSFTP and fetch into the working area with its permissions.
 * They also check that a copy whose size disagrees with the listing is taken back, and that
 * downloads into a folder never replace a file that is already there.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <thread>

#include "Remote/RemoteFixture.h"
#include "Remote/SFTPClient.h"
#include "support/MissingProgram.h"

namespace benchloft {
namespace {

namespace fs = std::filesystem;
using testing::LocalSFTP;
using testing::TempDir;

// Keeps only the permission bits. The stat result is not checked, so a missing path leaves the
// zeroed struct and gives 0.
mode_t modeOf(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

TEST(SFTPWorkingCopyPathTest, KeysByParentFolder) {
  TempDir dir;
  // Nothing is transferred here; only the local path derivation is exercised, so a FakeRunner is
  // enough.
  SFTPClient client(std::make_shared<testing::FakeRunner>(), dir.path().string());
  SFTPServer server;
  server.host = "h";
  // Each working URL is expected under workingRoot, then the server id, then the purpose ("open"),
  // then a folder keyed by the remote parent.
  const std::string base = client.workingRoot() + "/" + server.id.toString() + "/open/";
  EXPECT_EQ(client.workingURL(server, "/var/www/index.php", "open"),
            base + "a7d1f26a8218716e/index.php");
  // "/index.php" and "index.php" get the same key, so a name with no leading slash is keyed as if
  // it sat at the root.
  EXPECT_EQ(client.workingURL(server, "/index.php", "open"), base + "8a5edab282632443/index.php");
  EXPECT_EQ(client.workingURL(server, "index.php", "open"), base + "8a5edab282632443/index.php");
  // A doubled slash is not folded, so "/var/www//" keys differently from "/var/www/".
  EXPECT_NE(client.workingURL(server, "/var/www//index.php", "open"),
            client.workingURL(server, "/var/www/index.php", "open"));
}

TEST(SFTPWorkingCopyPathTest, FreeNamesAndStamps) {
  TempDir dir;
  const std::string folder = dir.path().string();
  dir.write("a.txt", "");
  dir.write("a-2.txt", "");
  // a.txt and a-2.txt are taken, so the next free name is a-3.txt. The suffix goes before the
  // extension and numbering starts at 2.
  EXPECT_EQ(SFTPClient::freeLocalURL(folder, "a.txt"), folder + "/a-3.txt");
  // A free name is returned unchanged. A name with no extension would get its suffix at the very
  // end, as "notes-2".
  EXPECT_EQ(SFTPClient::freeLocalURL(folder, "notes"), folder + "/notes");
  dir.write("notes", "");
  EXPECT_EQ(SFTPClient::freeLocalURL(folder, "notes"), folder + "/notes-2");

  // Claims made at the same time never share a name.
  std::vector<std::string> claimed(8);
  {
    // jthreads join when this scope ends, so every claim is written before the checks below.
    std::vector<std::jthread> threads;
    for (size_t i = 0; i < claimed.size(); ++i)
      threads.emplace_back(
          [&, i] { claimed[i] = SFTPClient::claimLocalURL(folder, "r.pdf", false).value_or(""); });
  }
  // A failed claim becomes "", and two failures would collapse in the set, so this size check also
  // catches failures.
  EXPECT_EQ(std::set<std::string>(claimed.begin(), claimed.end()).size(), claimed.size());
  // Eight claims starting from r.pdf are expected to run up to r-8.pdf.
  EXPECT_TRUE(std::set<std::string>(claimed.begin(), claimed.end()).contains(folder + "/r-8.pdf"));

  const auto file = dir.write("s.txt", "1234").string();
  auto first = SFTPClient::stamp(file);
  ASSERT_TRUE(first);
  // A stamp starts with the byte count and a dash: "1234" is 4 bytes, so "4-".
  EXPECT_TRUE(first->starts_with("4-"));
  EXPECT_NE(first->find('.'), std::string::npos);
  // Moving the modification time 5 s ahead at the same size must change the stamp, so the stamp
  // also depends on the time.
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
  auto second = SFTPClient::stamp(file);
  EXPECT_NE(first, second);
  dir.write("s.txt", "12345");
  EXPECT_TRUE(SFTPClient::stamp(file)->starts_with("5-"));
  // A missing file gives an empty optional from both stamp and localSize.
  EXPECT_FALSE(SFTPClient::stamp(folder + "/missing"));
  EXPECT_FALSE(SFTPClient::localSize(folder + "/missing"));
}

class SFTPTransferTest : public ::testing::Test {
 protected:
  // Skips the fixture when either the sftp-server program or /usr/bin/sftp is unavailable.
  // Otherwise it serves server/srv from a temp dir through LocalSFTP.
  void SetUp() override {
    auto program = testing::sftpServerProgram();
    if (!program || ::access("/usr/bin/sftp", X_OK) != 0)
      BENCHLOFT_MISSING_PROGRAM() << "sftp or sftp-server is not installed";
    local = std::make_unique<LocalSFTP>(*program);
    client = std::make_unique<SFTPClient>(local->client());
    srv = local->dir.mkdir("server/srv").string();
  }
  // Looks the name up in a fresh listing of srv. When the name is absent it records a failure and
  // returns a default entry, so the test goes on. The listing is dereferenced without a check.
  RemoteEntry entry(const std::string& name) {
    auto listing = client->list(server, srv);
    for (const auto& e : listing->entries)
      if (e.name == name) return e;
    ADD_FAILURE() << name;
    return {};
  }
  std::unique_ptr<LocalSFTP> local;
  std::unique_ptr<SFTPClient> client;
  SFTPServer server = LocalSFTP::server();
  std::string srv;
};

TEST_F(SFTPTransferTest, FetchMakesAPrivateWorkingCopy) {
  local->dir.write("server/srv/index.php", "<?php echo 1;\n");
  auto copy = client->fetch(server, entry("index.php"), srv, "open");
  ASSERT_TRUE(copy) << copy.error().message();
  EXPECT_EQ(*copy, client->workingURL(server, srv + "/index.php", "open"));
  EXPECT_EQ(testing::readFile(*copy), "<?php echo 1;\n");
  // Copies are owner-only. The loop climbs from the copy's folder while the path is at least as
  // long as workingRoot, so every folder up to the root must be 0700.
  EXPECT_EQ(modeOf(*copy), 0600u);
  for (fs::path p = fs::path(*copy).parent_path();
       p.string().size() >= client->workingRoot().size(); p = p.parent_path())
    EXPECT_EQ(modeOf(p.string()), 0700u) << p;

  // The listed size no longer matches: the copy is taken back.
  auto stale = entry("index.php");
  // The real file is 14 bytes ("<?php echo 1;\n"), so a listed size of 3 must be refused.
  stale.size = 3;
  auto refused = client->fetch(server, stale, srv, "open");
  ASSERT_FALSE(refused);
  EXPECT_EQ(
      refused.error().message(),
      "The copy of " + srv +
          "/index.php has 14 bytes but the server listed 3. Refresh the folder and try again.");
  // The refused fetch also deletes the copy made earlier at the same path.
  EXPECT_FALSE(fs::exists(*copy));

  local->dir.mkdir("server/srv/dir");
  // A directory entry is rejected as invalid before any transfer.
  EXPECT_EQ(client->fetch(server, entry("dir"), srv, "open").error(),
            SFTPFailure::invalid("dir is not a file."));
  // ".." is rejected even when it is marked as a file.
  RemoteEntry parent{"..", RemoteEntry::Kind::file, 0, "-rw-r--r--", "", {}};
  EXPECT_EQ(client->fetch(server, parent, srv, "open").error().kind, SFTPFailure::Kind::invalid);
  RemoteEntry gone{"gone.txt", RemoteEntry::Kind::file, 0, "-rw-r--r--", "", {}};
  EXPECT_EQ(client->fetch(server, gone, srv, "open").error().kind, SFTPFailure::Kind::notFound);

  // Clearing removes the server's whole folder under workingRoot.
  client->clearWorkingCopies(server);
  EXPECT_FALSE(fs::exists(client->workingRoot() + "/" + server.id.toString()));
}

TEST_F(SFTPTransferTest, DownloadsNeverOverwrite) {
  auto& dir = local->dir;
  dir.write("server/srv/a.txt", "remote a");
  dir.write("server/srv/site/index.html", "<p>");
  dir.write("server/srv/site/.hidden", "h");
  const std::string downloads = dir.mkdir("Downloads").string();
  dir.write("Downloads/a.txt", "mine");
  dir.write("Downloads/a-2.txt", "mine too");
  RemoteEntry parent{"..", RemoteEntry::Kind::directory, 0, "drwxr-xr-x", "", {}};
  // Results are keyed by entry name, one per entry, including the rejected "..".
  auto results = client->download(server, {entry("a.txt"), entry("site"), parent}, srv, downloads);
  ASSERT_EQ(results.size(), 3u);
  ASSERT_TRUE(results.at("a.txt")) << results.at("a.txt").error().message();
  // a.txt and a-2.txt already exist, so the remote a.txt lands as a-3.txt, and the local files
  // keep their contents.
  EXPECT_EQ(*results.at("a.txt"), downloads + "/a-3.txt");
  EXPECT_EQ(testing::readFile(downloads + "/a-3.txt"), "remote a");
  EXPECT_EQ(testing::readFile(downloads + "/a.txt"), "mine");
  ASSERT_TRUE(results.at("site")) << results.at("site").error().message();
  EXPECT_EQ(*results.at("site"), downloads + "/site");
  EXPECT_EQ(testing::readFile(downloads + "/site/index.html"), "<p>");
  // Folders are copied whole, dot-files included.
  EXPECT_EQ(testing::readFile(downloads + "/site/.hidden"), "h");
  EXPECT_EQ(results.at("..").error().kind, SFTPFailure::Kind::invalid);

  // A missing local folder is this machine's problem, not the server's.
  auto missing = client->download(server, {entry("a.txt")}, srv, downloads + "/nope");
  // A destination that does not exist is reported as `other`, not `notFound`.
  EXPECT_EQ(missing.at("a.txt").error().kind, SFTPFailure::Kind::other);
  // A failed run takes back only its own empty placeholder.
  RemoteEntry gone{"gone.txt", RemoteEntry::Kind::file, 4, "-rw-r--r--", "", {}};
  auto failed = client->download(server, {gone}, srv, downloads);
  EXPECT_EQ(failed.at("gone.txt").error().kind, SFTPFailure::Kind::notFound);
  // gone.txt is listed with 4 bytes but is absent on the server, and no file of that name is left
  // in Downloads.
  EXPECT_FALSE(fs::exists(downloads + "/gone.txt"));
}

}  // namespace
}  // namespace benchloft
