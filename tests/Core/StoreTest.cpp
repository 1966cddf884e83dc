#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "Core/Store.h"
#include "support/Fakes.h"

namespace benchloft {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

struct Doc {
  std::string path;
  TimePoint when;
  std::optional<int> count;
};

void to_json(Json& json, const Doc& doc) {
  json = Json{{"path", doc.path}, {"when", doc.when}};
  putOptional(json, "count", doc.count);
}

void from_json(const Json& json, Doc& doc) {
  json.at("path").get_to(doc.path);
  json.at("when").get_to(doc.when);
  getOptional(json, "count", doc.count);
}

TimePoint at(int64_t seconds) { return TimePoint{std::chrono::seconds{seconds}}; }

TEST(DataStoreTest, SavesSortedPrettyUnescapedWithWholeSecondDates) {
  TempDir dir;
  DataStore store(dir.path() / "data");
  Doc doc{"/usr/local/bin", at(1714564800) + std::chrono::milliseconds(750), 3};
  ASSERT_TRUE(store.save(doc, "settings"));
  std::string text = testing::readFile(dir.path() / "data" / "settings.json");
  EXPECT_EQ(text,
            "{\n  \"count\": 3,\n  \"path\": \"/usr/local/bin\",\n  \"when\": "
            "\"2024-05-01T12:00:00Z\"\n}\n");
  auto loaded = store.load<Doc>("settings");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->when, at(1714564800));
  EXPECT_EQ(loaded->count, 3);
}

TEST(DataStoreTest, MissingOrUndecodableDocumentsGiveNothingAndAreKeptAside) {
  TempDir dir;
  DataStore store(dir.path());
  EXPECT_FALSE(store.load<Doc>("absent"));

  struct Case {
    const char* content;
  } cases[] = {
      {"null"}, {"{\"path\": 3}"}, {"not json {"}, {"{\"path\":\"/x\",\"when\":\"yesterday\"}"}};
  int n = 0;
  for (const auto& c : cases) {
    std::string name = "doc" + std::to_string(n++);
    dir.write(name + ".json", c.content);
    EXPECT_FALSE(store.load<Doc>(name)) << c.content;
    // The user's bytes survive under another name; the document itself is gone.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / (name + ".json")));
    bool kept = false;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      if (entry.path().filename().string().starts_with(name + ".json.unreadable-")) {
        kept = testing::readFile(entry.path()) == c.content;
      }
    }
    EXPECT_TRUE(kept) << c.content;
  }

  // Set aside again within the same second: the earlier copy is not replaced.
  dir.write("twice.json", "first");
  EXPECT_FALSE(store.load<Doc>("twice"));
  dir.write("twice.json", "second");
  EXPECT_FALSE(store.load<Doc>("twice"));
  std::multiset<std::string> keptTexts;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().filename().string().starts_with("twice.json.unreadable-")) {
      keptTexts.insert(testing::readFile(entry.path()));
    }
  }
  EXPECT_EQ(keptTexts, (std::multiset<std::string>{"first", "second"}));
}

TEST(DataStoreTest, ConcurrentSavesLeaveOneCompleteDocument) {
  TempDir dir;
  DataStore store(dir.path());
  std::string longA(100000, 'a');
  std::string longB(100000, 'b');
  std::thread t1([&] {
    for (int i = 0; i < 50; ++i) (void)store.save(Doc{longA, at(0), 1}, "doc");
  });
  std::thread t2([&] {
    for (int i = 0; i < 50; ++i) (void)store.save(Doc{longB, at(0), 2}, "doc");
  });
  for (int i = 0; i < 50; ++i) {
    auto doc = store.load<Doc>("doc");
    if (doc) {
      EXPECT_TRUE(doc->path == longA || doc->path == longB);
    }
  }
  t1.join();
  t2.join();
  auto doc = store.load<Doc>("doc");
  ASSERT_TRUE(doc);
  EXPECT_TRUE((doc->path == longA && doc->count == 1) || (doc->path == longB && doc->count == 2));
}

TEST(DataStoreTest, RemoveAndUnwritableFolder) {
  TempDir dir;
  DataStore store(dir.path() / "store");
  store.remove("nothing");  // no error
  ASSERT_TRUE(store.save(Doc{"/a", at(0), std::nullopt}, "doc"));
  store.remove("doc");
  EXPECT_FALSE(store.load<Doc>("doc"));
  // A store folder deleted while running: saves report failure until it exists again.
  std::filesystem::remove_all(dir.path() / "store");
  EXPECT_FALSE(store.save(Doc{"/a", at(0), std::nullopt}, "doc"));
}

TEST(DataStoreTest, DefaultDirectoryFollowsXdgDataHome) {
  // Put back what the process had, so later tests in this binary see the real environment.
  const char* home = std::getenv("HOME");
  const std::optional<std::string> savedHome =
      home ? std::optional<std::string>(home) : std::nullopt;
  const char* data = std::getenv("XDG_DATA_HOME");
  const std::optional<std::string> savedData =
      data ? std::optional<std::string>(data) : std::nullopt;

  ::setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
  EXPECT_EQ(DataStore::defaultDirectory("Benchloft"), "/tmp/xdg-data/Benchloft");
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", "/home/dev", 1);
  EXPECT_EQ(DataStore::defaultDirectory("Benchloft"), "/home/dev/.local/share/Benchloft");

  if (savedHome)
    ::setenv("HOME", savedHome->c_str(), 1);
  else
    ::unsetenv("HOME");
  if (savedData) ::setenv("XDG_DATA_HOME", savedData->c_str(), 1);
}

TEST(JsonDateTest, ParsesAndFormatsISO8601) {
  struct Case {
    const char* text;
    std::optional<int64_t> seconds;
  } cases[] = {
      {"2024-05-01T12:00:00Z", 1714564800},
      {"2024-05-01T12:00:00.123Z", 1714564800},
      {"2024-05-01T14:00:00+02:00", 1714564800},
      {"2024-05-01 12:00:00Z", std::nullopt},
      {"2024-02-30T00:00:00Z", std::nullopt},
      {"2024-05-01T12:00:00", std::nullopt},
      {"", std::nullopt},
      // Only what a nanosecond time point holds (1677-09-21T00:12:43.15Z to
      // 2262-04-11T23:47:16.85Z) reads back; anything beyond is refused, never wrapped.
      {"1677-09-21T00:12:44Z", -9223372036},
      {"2262-04-11T23:47:16Z", 9223372036},
      {"1677-09-21T00:12:43Z", std::nullopt},
      {"2262-04-11T23:47:17Z", std::nullopt},
      {"2262-04-11T23:47:16-00:01", std::nullopt},
      {"9999-12-31T23:59:59Z", std::nullopt},
      {"0000-01-01T00:00:00Z", std::nullopt},
      {"1600-01-01T00:00:00+23:59", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parseISO8601(c.text);
    if (c.seconds) {
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(*parsed, at(*c.seconds)) << c.text;
    } else {
      EXPECT_FALSE(parsed) << c.text;
    }
  }
  EXPECT_EQ(formatISO8601(at(0)), "1970-01-01T00:00:00Z");
  // The edges read back exactly.
  for (const char* edge : {"1677-09-21T00:12:44Z", "2262-04-11T23:47:16Z"}) {
    EXPECT_EQ(formatISO8601(*parseISO8601(edge)), edge);
  }
}

// A stored date out of range makes the document undecodable: it is set aside, not saved back
// with some other date.
TEST(DataStoreTest, FarDatesAreRefusedNotWrapped) {
  TempDir dir;
  DataStore store(dir.path());
  dir.write("doc.json", "{\"path\": \"/x\", \"when\": \"9999-12-31T23:59:59Z\"}");
  EXPECT_FALSE(store.load<Doc>("doc"));
  EXPECT_FALSE(fs::exists(dir.path() / "doc.json"));
}

TEST(JsonTest, InvalidUtf8IsReplacedWhenEncoding) {
  Json value = std::string(
      "a\xff"
      "b");
  EXPECT_EQ(encodeJson(value),
            "\"a\xEF\xBF\xBD"
            "b\"");
}

TEST(DataStoreTest, AtomicWriteKeepsTheReplacedFilesPermissions) {
  TempDir dir;
  auto script = dir.script("tool", "echo 1");
  auto secret = dir.write("secret", "a");
  ::chmod(secret.c_str(), 0600);
  auto fresh = dir.path() / "fresh";
  struct Case {
    std::filesystem::path file;
    mode_t expected;
  } cases[] = {{script, 0755}, {secret, 0600}, {fresh, 0644}};
  for (const auto& c : cases) {
    ASSERT_TRUE(DataStore::writeAtomically(c.file, "new")) << c.file;
    struct stat info {};
    ASSERT_EQ(::stat(c.file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expected) << c.file;
    EXPECT_EQ(testing::readFile(c.file), "new");
  }
}

// A dotfile that links into a dotfiles folder is changed where it lives: the link stays a link
// and the file it leads to is replaced in its own folder, keeping its mode.
TEST(DataStoreTest, AtomicWritesGoThroughSymbolicLinks) {
  TempDir dir;
  const auto target = dir.write("dotfiles/nvmrc", "20\n");
  ::chmod(target.c_str(), 0640);
  dir.mkdir("home");
  fs::create_symlink("../dotfiles/nvmrc", dir.path() / "home/.nvmrc");          // relative
  fs::create_symlink(dir.path() / "home/.nvmrc", dir.path() / "home/chained");  // absolute, chained
  fs::create_symlink("../dotfiles/new-file", dir.path() / "home/dangling");

  ASSERT_TRUE(DataStore::writeAtomically(dir.path() / "home/.nvmrc", "22\n"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "home/.nvmrc"));
  EXPECT_EQ(testing::readFile(target), "22\n");
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  ASSERT_TRUE(DataStore::writeAtomically(dir.path() / "home/chained", "23\n"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "home/chained"));
  EXPECT_EQ(testing::readFile(target), "23\n");

  // A link to nothing yet creates the file it names.
  ASSERT_TRUE(DataStore::writeAtomically(dir.path() / "home/dangling", "x"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "home/dangling"));
  EXPECT_EQ(testing::readFile(dir.path() / "dotfiles/new-file"), "x");

  // Nothing but the links was ever put in the home folder.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path() / "home")) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{".nvmrc", "chained", "dangling"}));

  fs::create_symlink("loop", dir.path() / "home/loop");
  EXPECT_FALSE(DataStore::writeAtomically(dir.path() / "home/loop", "x"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "home/loop"));
}

TEST(DataStoreTest, ADocumentThatCannotBeReadIsNeverOverwritten) {
  TempDir dir;
  // Open to an unprivileged user, who is who the check runs as when the tests run as root
  // (permissions do not stop root).
  fs::permissions(dir.path(), fs::perms::all);
  const auto document = dir.write("settings.json", "{\"precious\": true}");
  ::chmod(document.c_str(), 0);
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && (::chown(document.c_str(), 65534, 65534) != 0 ||
                                 ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
          std::_Exit(3);
        }
        DataStore store(dir.path());
        if (store.load<Doc>("settings")) std::_Exit(1);
        if (store.save(Doc{"/defaults", at(0), std::nullopt}, "settings")) std::_Exit(2);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  ::chmod(document.c_str(), 0600);
  EXPECT_EQ(testing::readFile(document), "{\"precious\": true}");
}

// A save that was killed leaves its temporary file behind; the next save of that document
// removes it, and nothing else: not a save in progress (it holds a lock), not another
// document's, not a set-aside copy.
TEST(DataStoreTest, TheNextSaveRemovesAKilledSavesTemporaryFile) {
  TempDir dir;
  DataStore store(dir.path());
  const auto leftover = dir.write(".doc.json.Ab12Cd", "{\"path\": \"/half");
  const auto inProgress = dir.write(".doc.json.Zz99yy", "{");
  const auto others = {dir.write(".other.json.Ab12Cd", "{"), dir.write(".doc.json.Ab12C", "{"),
                       dir.write(".doc.json.Ab12Cde", "{"), dir.write("doc.json.Ab12Cd", "{"),
                       dir.write("doc.json.unreadable-2026-01-01T00:00:00Z", "{")};
  const int busy = ::open(inProgress.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(busy, 0);
  ASSERT_EQ(::flock(busy, LOCK_EX | LOCK_NB), 0);

  ASSERT_TRUE(store.save(Doc{"/a", at(0), std::nullopt}, "doc"));
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(fs::exists(inProgress));
  for (const auto& other : others) EXPECT_TRUE(fs::exists(other)) << other;
  ::close(busy);
  // A store of another document leaves this document's leftovers alone.
  ASSERT_TRUE(store.save(Doc{"/b", at(0), std::nullopt}, "third"));
  EXPECT_TRUE(fs::exists(inProgress));
  ASSERT_TRUE(store.save(Doc{"/a", at(0), std::nullopt}, "doc"));
  EXPECT_FALSE(fs::exists(inProgress));
}

// A document far larger than any the system writes is not read whole; it is set aside.
TEST(DataStoreTest, ADocumentOverTheCapIsSetAside) {
  TempDir dir;
  DataStore store(dir.path());
  {
    std::ofstream out(dir.path() / "huge.json");
    out << "[";
    out.seekp(static_cast<std::streamoff>(DataStore::maxDocumentBytes));
    out << "]";
  }
  EXPECT_FALSE(store.loadJson("huge"));
  EXPECT_FALSE(fs::exists(dir.path() / "huge.json"));
}

}  // namespace
}  // namespace benchloft
