/*
 * Unit tests for the SFTP server record and the helpers beside it. No network is used: each test
 * builds records or names in memory and checks what comes back. The validation test runs a table
 * of records through problem() and expects one message, or none, for each case. Every row changes
 * one field of an otherwise valid record. Other tests check address strings and secret prompts,
 * the JSON round trip and its strict reading, entry state text, preview kinds chosen by file name,
 * and the path helpers that escape, split and compare names.
 */
#include <gtest/gtest.h>

#include "Remote/SFTPServer.h"
#include "support/Fakes.h"

namespace benchloft {
namespace {

using testing::TempDir;

// Sets only a name and a host, so every other field keeps its default. Rows built from server("h")
// change one field, so the message they expect comes from that field alone.
SFTPServer server(std::string host) {
  SFTPServer s;
  s.name = "Web";
  s.host = std::move(host);
  return s;
}

// Each row holds one record and the single message problem() should give for it, or nullopt when
// the record is valid.
TEST(SFTPServerTest, ProblemsInOrder) {
  TempDir dir;
  // A real file is needed so the "key readable" row passes the readability check that the "key
  // missing" row fails.
  const auto key = dir.write("id_test", "key").string();
  const std::string hostMessage =
      "The host can only contain letters, digits, dots, hyphens and colons, and cannot start with "
      "a hyphen.";
  const std::string userMessage = "The user name contains characters that are not allowed.";
  struct Case {
    std::string label;
    SFTPServer record;
    std::optional<std::string> problem;
  };
  // Copies the record, lets the lambda change the copy and returns it, so each table row stays one
  // expression.
  auto with = [](SFTPServer s, auto change) {
    change(s);
    return s;
  };
  // The bracketed IPv6 literal with a zone is expected to pass, even though brackets and the
  // percent sign are not among the characters the host message lists. The port rows pin both ends:
  // 0 and 65536 fail, 65535 passes.
  std::vector<Case> cases = {
      {"plain", server("web1.example.com"), std::nullopt},
      {"empty host", server(""), "Enter a host name, an address or an alias from ~/.ssh/config."},
      {"leading hyphen", server("-oProxyCommand=x"), hostMessage},
      {"space", server("web 1"), hostMessage},
      {"non-ASCII",
       server("w\xC3\xA9"
              "b"),
       hostMessage},
      {"IPv6 with zone", server("[fe80::1%en0]"), std::nullopt},
      {"empty user", with(server("h"), [](auto& s) { s.user = ""; }), userMessage},
      {"user with hyphen first", with(server("h"), [](auto& s) { s.user = "-l"; }), userMessage},
      {"user with at", with(server("h"), [](auto& s) { s.user = "a@b"; }), userMessage},
      {"user ok", with(server("h"), [](auto& s) { s.user = "deploy.x+y\\z_-"; }), std::nullopt},
      {"port 0", with(server("h"), [](auto& s) { s.port = 0; }),
       "The port must be between 1 and 65535."},
      {"port 65536", with(server("h"), [](auto& s) { s.port = 65536; }),
       "The port must be between 1 and 65535."},
      {"port 65535", with(server("h"), [](auto& s) { s.port = 65535; }), std::nullopt},
      {"key without path", with(server("h"), [](auto& s) { s.auth = SFTPServer::Auth::key; }),
       "Choose the private key file."},
      {"key relative",
       with(server("h"),
            [](auto& s) {
              s.auth = SFTPServer::Auth::key;
              s.keyPath = "id_rsa";
            }),
       "Choose the private key file."},
      {"key missing",
       with(server("h"),
            [&](auto& s) {
              s.auth = SFTPServer::Auth::key;
              // The expected message embeds the full path, so it is built from the same temporary
              // folder as the key path.
              s.keyPath = dir.path().string() + "/missing";
            }),
       "The key file " + dir.path().string() + "/missing cannot be read."},
      {"key readable",
       with(server("h"),
            [&](auto& s) {
              s.auth = SFTPServer::Auth::key;
              s.keyPath = key;
            }),
       std::nullopt},
      {"password ignores key path",
       with(server("h"),
            [&](auto& s) {
              // With password sign-in the key path is not checked, so a path to a file that does
              // not exist still gives no problem.
              s.auth = SFTPServer::Auth::password;
              s.keyPath = dir.path().string() + "/missing";
            }),
       std::nullopt},
      {"relative start", with(server("h"), [](auto& s) { s.startPath = "var/www"; }),
       "The start folder must be an absolute path such as /var/www."},
      {"start with line feed", with(server("h"), [](auto& s) { s.startPath = "/var/\nwww"; }),
       "The start folder must be an absolute path such as /var/www."},
      {"empty start", with(server("h"), [](auto& s) { s.startPath = ""; }), std::nullopt},
  };
  // The label goes into each failure so a failing row can be told apart. EXPECT_EQ does not stop
  // the loop, so every row runs even after one fails.
  for (const auto& c : cases) EXPECT_EQ(c.record.problem(), c.problem) << c.label;
}

// destination() joins user and host with "@" and keeps the "@" for an empty user. address() also
// appends ":port", and with user and port unset it is the host alone.
TEST(SFTPServerTest, DestinationAddressPromptAndSecretNeed) {
  auto s = server("web1");
  s.user = "deploy";
  s.port = 2222;
  EXPECT_EQ(s.destination(), "deploy@web1");
  EXPECT_EQ(s.address(), "deploy@web1:2222");
  s.user = "";
  EXPECT_EQ(s.destination(), "@web1");
  s.user.reset();
  s.port.reset();
  EXPECT_EQ(s.address(), "web1");

  // With the default auth no secret is needed. Password auth needs one, and key auth needs one
  // only once keyHasPassphrase is set.
  EXPECT_FALSE(s.needsSecret());
  s.auth = SFTPServer::Auth::password;
  EXPECT_TRUE(s.needsSecret());
  EXPECT_EQ(s.secretPrompt(), "Password for web1");
  s.auth = SFTPServer::Auth::key;
  EXPECT_FALSE(s.needsSecret());
  s.keyHasPassphrase = true;
  EXPECT_TRUE(s.needsSecret());
  // With no key path the prompt ends in a bare trailing space. Once keyPath is set, it is appended
  // after that space.
  EXPECT_EQ(s.secretPrompt(), "Passphrase for the key ");
  s.keyPath = "/k";
  EXPECT_EQ(s.secretPrompt(), "Passphrase for the key /k");
}

// A fully set record must read back equal. Unset optionals must be left out, and reading must
// refuse input that lacks a required key or holds a value of the wrong form.
TEST(SFTPServerTest, JsonRoundTripAndStrictReading) {
  auto s = server("web1");
  s.port = 22;
  s.user = "deploy";
  s.auth = SFTPServer::Auth::key;
  s.keyPath = "/k";
  s.keyHasPassphrase = true;
  s.startPath = "/srv";
  const Json json = s;
  // auth is stored as its display text rather than an enum name or number.
  EXPECT_EQ(json["auth"], "Key file");
  EXPECT_EQ(json["id"], s.id.toString());
  EXPECT_EQ(decodeJson<SFTPServer>(json), s);

  auto minimal = server("h");
  Json small = minimal;
  // Unset optionals are left out of the object rather than written as null, and the smaller object
  // still reads back to the same record.
  EXPECT_FALSE(small.contains("port"));
  EXPECT_FALSE(small.contains("user"));
  EXPECT_EQ(decodeJson<SFTPServer>(small), minimal);

  // Each of these keys is required, so removing any one makes decodeJson fail. port and user, by
  // contrast, may be absent.
  for (const char* key : {"id", "name", "host", "auth", "keyHasPassphrase"}) {
    Json missing = small;
    missing.erase(key);
    EXPECT_FALSE(decodeJson<SFTPServer>(missing)) << key;
  }
  Json badAuth = small;
  // The lowercase word "password" is not an accepted auth value; only the exact stored text reads
  // back.
  badAuth["auth"] = "password";
  EXPECT_FALSE(decodeJson<SFTPServer>(badAuth));
  Json badPort = small;
  // 1e20 cannot fit a port, so reading fails instead of wrapping or truncating the number.
  badPort["port"] = 1e20;
  EXPECT_FALSE(decodeJson<SFTPServer>(badPort));
}

// state() shows the byte count for files and for the other kind, but a word for folders and links;
// each text ends with the modification text. In JSON the kind is stored by its lowercase name.
TEST(RemoteEntryTest, StateTextAndJson) {
  RemoteEntry file{"a", RemoteEntry::Kind::file, 1024, "-rw-r--r--", "Mar 4 09:15", std::nullopt};
  EXPECT_EQ(file.state(), "1024 bytes \xC2\xB7 modified Mar 4 09:15");
  auto folder = file;
  folder.kind = RemoteEntry::Kind::directory;
  EXPECT_EQ(folder.state(), "folder \xC2\xB7 modified Mar 4 09:15");
  auto link = file;
  link.kind = RemoteEntry::Kind::link;
  EXPECT_EQ(link.state(), "link \xC2\xB7 modified Mar 4 09:15");
  auto other = file;
  other.kind = RemoteEntry::Kind::other;
  EXPECT_EQ(other.state(), "1024 bytes \xC2\xB7 modified Mar 4 09:15");
  Json json = file;
  EXPECT_EQ(json["kind"], "file");
  EXPECT_FALSE(json.contains("modified"));
  // No "modified" key is written for this entry, yet decoding still gives back an equal entry.
  EXPECT_EQ(decodeJson<RemoteEntry>(json), file);
}

// kind() decides from the name alone and ignores case in the extension and any leading folders.
// Names with no extension and dot files count as text, and an unknown extension gives no preview.
// ".png" on its own counts as a dot file, so it is text rather than an image.
TEST(RemotePreviewTest, KindsByName) {
  using K = RemotePreviewKind;
  const std::vector<std::pair<std::string, std::optional<K>>> cases = {
      {"README", K::text},           {".env", K::text},
      {"photo.JPG", K::image},       {"report.PDF", K::pdf},
      {"archive.zip", std::nullopt}, {"logo.svg", K::text},
      {".gitignore", K::text},       {"/srv/www/index.php", K::text},
      {"a.heic", K::image},          {".png", K::text},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(RemotePreviewKinds::kind(name), kind) << name;
  // The sizes pin the extension lists, so adding or removing an extension needs this test to
  // change too.
  EXPECT_EQ(RemotePreviewKinds::textExtensions().size(), 81u);
  EXPECT_EQ(RemotePreviewKinds::imageExtensions().size(), 10u);
}

// Names that would show something else than they are, or that sftp shows like another name.
TEST(SFTPPathTest, FormatCharactersAndEscapeSequencesAreRefused) {
  // Expected texts come from the constants themselves, so the test checks which message is chosen,
  // not its wording.
  const std::string control(SFTPPath::kControlMessage);
  const std::string escaped(SFTPPath::kEscapeMessage);
  struct Case {
    std::string name;
    std::optional<std::string> problem;
  };
  // A backslash followed by exactly three octal digits whose value fits in a byte counts as an
  // escape. Shorter, non-octal or too large sequences are plain text.
  const std::vector<Case> cases = {
      {"invoice\u202Efdp.exe", control},  // shows as "invoiceexe.pdf"
      {"pay\u200Bpal.html", control},
      {"\uFEFFindex.php", control},
      {"a\u2066b\u2069", control},
      {"c1\u0085x", control},
      {"lat\\351.txt", escaped},  // how sftp lists "lat" + byte E9 + ".txt"
      {"new\\012line", escaped},
      {"a\\0", std::nullopt},    // not three digits
      {"a\\999", std::nullopt},  // not octal
      {"a\\400", std::nullopt},  // beyond a byte
      {"back\\slash", std::nullopt},
      {"caf\u00E9 \u0645\u0631\u062D\u0628\u0627.txt", std::nullopt},  // letters of any script
  };
  // Each name is checked alone and as the last part of an absolute path, and the two checks must
  // agree on every row.
  for (const auto& c : cases) {
    EXPECT_EQ(SFTPPath::problemInName(c.name), c.problem) << c.name;
    EXPECT_EQ(SFTPPath::problemInPath("/srv/" + c.name), c.problem) << c.name;
  }
  // localName drops trailing slashes before taking the last part and gives an empty name for the
  // root, unlike name() below, which gives "/".
  EXPECT_EQ(SFTPPath::localName("/u/me/site/"), "site");
  EXPECT_EQ(SFTPPath::localName("/u/me/site//"), "site");
  EXPECT_EQ(SFTPPath::localName("site"), "site");
  EXPECT_EQ(SFTPPath::localName("/"), "");
}

TEST(SFTPPathTest, EscapeNameAndProblems) {
  // escape() puts a backslash before spaces, parentheses, quotes, the backslash itself and shell
  // pattern characters. Multi-byte UTF-8 text passes unchanged.
  EXPECT_EQ(SFTPPath::escape("/var/www/my site/(1).txt"), "/var/www/my\\ site/\\(1\\).txt");
  EXPECT_EQ(SFTPPath::escape("/caf\xC3\xA9/\xE6\x97\xA5"), "/caf\xC3\xA9/\xE6\x97\xA5");
  EXPECT_EQ(SFTPPath::escape("a\"b'c\\d#e*f?g[h]$i"), "a\\\"b\\'c\\\\d\\#e\\*f\\?g\\[h\\]\\$i");

  // name() ignores trailing slashes and returns "/" for the root, an empty path or only slashes.
  // parent() of a top-level item is "/", and join() adds a slash only when the base lacks one.
  EXPECT_EQ(SFTPPath::name("/var/www/"), "www");
  EXPECT_EQ(SFTPPath::name("/"), "/");
  EXPECT_EQ(SFTPPath::name(""), "/");
  EXPECT_EQ(SFTPPath::name("//"), "/");
  EXPECT_EQ(SFTPPath::name("a//"), "a");
  EXPECT_EQ(SFTPPath::parent("/a.txt"), "/");
  EXPECT_EQ(SFTPPath::parent("/srv/www/"), "/srv");
  EXPECT_EQ(SFTPPath::join("/", "a"), "/a");
  EXPECT_EQ(SFTPPath::join("/srv/", "a"), "/srv/a");

  const std::string nameMessage =
      "A name cannot be \xE2\x80\x9C.\xE2\x80\x9D, \xE2\x80\x9C..\xE2\x80\x9D or contain "
      "\xE2\x80\x9C/\xE2\x80\x9D.";
  // An empty name, the dot names and a slash each get their own message. Tab and DEL fall under
  // the control message like the format characters above.
  EXPECT_EQ(SFTPPath::problemInName(""), "Enter a name.");
  EXPECT_EQ(SFTPPath::problemInName(".."), nameMessage);
  EXPECT_EQ(SFTPPath::problemInName("."), nameMessage);
  EXPECT_EQ(SFTPPath::problemInName("a/b"), nameMessage);
  EXPECT_EQ(SFTPPath::problemInName("a\tb"), std::string(SFTPPath::kControlMessage));
  EXPECT_EQ(SFTPPath::problemInName("a\x7f"), std::string(SFTPPath::kControlMessage));
  EXPECT_EQ(SFTPPath::problemInName("ok name"), std::nullopt);
  EXPECT_EQ(SFTPPath::problemInPath("/a\nb"), std::string(SFTPPath::kControlMessage));

  // Composed and decomposed spellings of one name are the same name.
  EXPECT_TRUE(SFTPPath::sameName("caf\xC3\xA9", "cafe\xCC\x81"));
  // Normalising must not strip accents: the bare letter and the accented one stay different names.
  EXPECT_FALSE(SFTPPath::sameName("cafe", "caf\xC3\xA9"));
  // Compared by length: a NUL byte never ends a name early.
  EXPECT_FALSE(SFTPPath::sameName(std::string("a\0b", 3), std::string("a\0c", 3)));
  // Bytes after the NUL are compared too, so a longer name never matches its own prefix.
  EXPECT_FALSE(SFTPPath::sameName(std::string("caf\xC3\xA9\0x", 6), "caf\xC3\xA9"));
  // Normalising reaches across the NUL: the parts before it compare as composed and decomposed
  // forms, and the parts after it match byte for byte.
  EXPECT_TRUE(
      SFTPPath::sameName(std::string("caf\xC3\xA9\0x", 6), std::string("cafe\xCC\x81\0x", 7)));
}

}  // namespace
}  // namespace benchloft
