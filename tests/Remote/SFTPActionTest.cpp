/*
 * Tests the JSON form of SFTPAction and the subject records that SFTPClient builds around an
 * action and SFTPVerifier reads back. Actions are encoded with Json and compactJson and decoded
 * with decodeJson. Subjects carry the server record and the action as JSON text in their extra
 * map, and decode must fail when either is missing or malformed. The last test drives SFTPVerifier
 * through a FakeRunner whose every command fails as a refused connection, checking the results
 * given when a server or a subject cannot be read.
 */
#include <gtest/gtest.h>

#include "Remote/SFTPAction.h"
#include "Remote/SFTPClient.h"
#include "support/Fakes.h"

namespace benchloft {
namespace {

// A record with only name, host and user set; its subject location is therefore "deploy@web1".
SFTPServer web() {
  SFTPServer s;
  s.name = "Web";
  s.host = "web1";
  s.user = "deploy";
  return s;
}

TEST(SFTPActionTest, RoundTripsEveryCase) {
  // Covers each action kind and an upload with no files. The paths include a space, double quotes,
  // a backslash, a leading "-r" and non-ASCII bytes, all of which must survive the round trip.
  const std::vector<SFTPAction> actions = {
      {SFTPAction::Upload{{"/Users/me/b.txt", "/Users/me/a dir", "/x/-r \"q\" \\ caf\xC3\xA9"},
                          "/srv/www"}},
      {SFTPAction::Upload{{}, "/srv"}},
      {SFTPAction::Delete{{"/srv/a.txt", "/srv/b"}}},
      {SFTPAction::Rename{"/srv/a", "/srv/b"}},
      {SFTPAction::MakeDirectory{"/srv/new"}},
  };
  for (const auto& action : actions) {
    const std::string text = compactJson(Json(action));
    EXPECT_EQ(decodeJson<SFTPAction>(std::string_view(text)), action) << text;
  }
  // Pins the wire format: one key naming the kind, holding an object with that kind's fields.
  EXPECT_EQ(compactJson(Json(actions[3])), R"({"rename":{"from":"/srv/a","to":"/srv/b"}})");
}

TEST(SFTPActionTest, ReadingRules) {
  // Each pair is input text and whether it must decode. Two kinds in one object fail. Unknown
  // keys, inside or beside the kind, are ignored. A missing or wrongly typed field fails. A kind
  // given as a plain string fails, and an empty object, an array or empty text all fail.
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"upload":{"locals":[],"directory":"/s"},"delete":{"paths":[]}})", false},
      {R"({"rename":{"from":"/a","to":"/b","note":"x"},"other":1})", true},
      {R"({"rename":{"from":"/a"}})", false},
      {R"({"rename":{"from":"/a","to":2}})", false},
      {R"({"delete":{"paths":["/a",3]}})", false},
      {R"({"makeDirectory":"/a"})", false},
      {R"({})", false},
      {R"([])", false},
      {"", false},
  };
  for (const auto& [text, reads] : cases)
    EXPECT_EQ(decodeJson<SFTPAction>(std::string_view(text)).has_value(), reads) << text;
}

TEST(SFTPActionTest, SubjectAndDecode) {
  const auto server = web();
  const SFTPAction remove{SFTPAction::Delete{{"/srv/a.txt", "/srv/b"}}};
  // The subject names the affected paths joined by ", " and locates the server as user@host. It
  // carries no expected version, and extra holds exactly two entries, the server and the action.
  auto subject = SFTPClient::subject(server, remove);
  EXPECT_EQ(subject.managerID, "sftp");
  EXPECT_EQ(subject.name, "/srv/a.txt, /srv/b");
  EXPECT_EQ(subject.location, "deploy@web1");
  EXPECT_FALSE(subject.expectedVersion);
  EXPECT_EQ(subject.extra.size(), 2u);
  auto decoded = SFTPVerifier::decode(subject);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->server, server);
  EXPECT_EQ(decoded->action, remove);

  // For the other kinds the name is the upload's target folder, the rename's source and the new
  // folder's path.
  EXPECT_EQ(SFTPClient::subject(server, {SFTPAction::Upload{{"/a"}, "/srv"}}).name, "/srv");
  EXPECT_EQ(SFTPClient::subject(server, {SFTPAction::Rename{"/a", "/b"}}).name, "/a");
  EXPECT_EQ(SFTPClient::subject(server, {SFTPAction::MakeDirectory{"/n"}}).name, "/n");

  // Empty text, an empty object and an object holding only an id are each an unreadable server
  // record.
  for (const std::string& bad : {std::string(), std::string("{}"), std::string(R"({"id":"x"})")}) {
    auto broken = subject;
    broken.extra["server"] = bad;
    EXPECT_FALSE(SFTPVerifier::decode(broken));
  }
  // A record that lacks only its host is rejected as well, as is a subject without its server or
  // action entry.
  auto noHost = Json::parse(subject.extra["server"]);
  noHost.erase("host");
  auto broken = subject;
  broken.extra["server"] = noHost.dump();
  EXPECT_FALSE(SFTPVerifier::decode(broken));
  broken = subject;
  broken.extra.erase("server");
  EXPECT_FALSE(SFTPVerifier::decode(broken));
  broken = subject;
  broken.extra.erase("action");
  EXPECT_FALSE(SFTPVerifier::decode(broken));

  // A secret never travels in a subject: the record holds none.
  EXPECT_EQ(subject.extra["server"].find("assword\":"), std::string::npos);
}

TEST(SFTPVerifierTest, RemotePaths) {
  // An upload maps each local path to its last component inside the target folder; the trailing
  // slash of "/srv/" does not produce a double slash. A rename reports its source and its
  // destination.
  EXPECT_EQ(SFTPVerifier::remotePaths({SFTPAction::Upload{{"/l/a.txt", "/l/dir"}, "/srv/"}}),
            (std::vector<std::string>{"/srv/a.txt", "/srv/dir"}));
  EXPECT_EQ(SFTPVerifier::remotePaths({SFTPAction::Rename{"/a", "/b"}}),
            (std::vector<std::string>{"/a", "/b"}));
}

TEST(SFTPVerifierTest, UnreadableSubjectsAndUnreachableServers) {
  // Every command exits 255 with ssh's refused-connection text, so nothing the verifier runs can
  // reach the server.
  auto runner = std::make_shared<testing::FakeRunner>();
  runner->onAny([](const Command&) {
    return testing::FakeRunner::exit(255, "",
                                     "ssh: connect to host web1 port 22: Connection refused\n");
  });
  testing::TempDir dir;
  SFTPClient client(runner, dir.path().string());
  client.prepare();
  SFTPVerifier verifier(client);
  auto subject = SFTPClient::subject(web(), {SFTPAction::MakeDirectory{"/srv/new"}});
  // An unreachable server gives an "unknown" fingerprint with a reason and a verification that
  // neither observed nor confirmed anything.
  EXPECT_EQ(verifier.fingerprint(subject),
            (Fingerprint{{"installed", "unknown: the server could not be read"}}));
  auto verification = verifier.verify(subject);
  EXPECT_FALSE(verification.observed);
  EXPECT_FALSE(verification.confirmed);
  EXPECT_EQ(verification.message,
            "The server could not be read after the command, so the result is unknown.");
  // Without the action the subject itself cannot be decoded, which yields a bare "unknown" and a
  // different message than an unreachable server.
  subject.extra.erase("action");
  EXPECT_EQ(verifier.fingerprint(subject), (Fingerprint{{"installed", "unknown"}}));
  EXPECT_EQ(verifier.verify(subject).message, "The plan could not be read back.");
}

}  // namespace
}  // namespace benchloft
