/*
 * Runs real upload, rename, delete and make-folder plans against a local sftp-server and checks
 * the server folder directly on disk. The plans come from SFTPClient and run through an
 * OperationCoordinator with an SFTPVerifier registered under "sftp". Each plan is a batch file
 * written under the client's state directory, followed by an sftp command. A plan whose target
 * changed after planning ends as planChanged without running. The tests also show which names are
 * refused while planning, which are listed but never acted on, and that every accepted name passes
 * through a batch unchanged.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Managers/OperationCoordinator.h"
#include "Remote/RemoteFixture.h"
#include "Remote/SFTPClient.h"
#include "support/MissingProgram.h"

namespace benchloft {
namespace {

namespace fs = std::filesystem;
using testing::LocalSFTP;
using testing::TempDir;

// Remote change plans against a real sftp-server, run by the real coordinator with the remote
// verifier; the server's files are checked directly on disk.
class SFTPPlansTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto program = testing::sftpServerProgram();
    // Both the sftp client and a server program are needed; without them the fixture reports
    // through BENCHLOFT_MISSING_PROGRAM.
    if (!program || ::access("/usr/bin/sftp", X_OK) != 0)
      BENCHLOFT_MISSING_PROGRAM() << "sftp or sftp-server is not installed";
    local = std::make_unique<LocalSFTP>(*program);
    // The runner gets a reduced environment built from this process's own.
    runner = std::make_shared<ProcessRunner>(
        ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
    client = std::make_unique<SFTPClient>(local->client(runner));
    // The coordinator's verifier is built from *client, so client is made first. Members are
    // destroyed in reverse order of declaration, coordinator before client.
    coordinator = std::make_unique<OperationCoordinator>(
        runner, OperationCoordinator::Registry{{"sftp", std::make_shared<SFTPVerifier>(*client)}},
        std::make_shared<SystemClock>(), local->home.string());
    // The server works on this machine's file system, so srv is both the remote path in plans and
    // the local path checked with fs.
    srv = local->dir.mkdir("server/srv").string();
  }

  OperationRecord execute(const OperationPlan& plan) { return coordinator->execute(plan); }

  // Looks name up in a fresh listing of srv; on a miss it records a test failure and returns a
  // default entry.
  RemoteEntry entry(const std::string& name) {
    auto listing = client->list(server, srv);
    EXPECT_TRUE(listing) << listing.error().message();
    for (const auto& e : listing->entries)
      if (e.name == name) return e;
    ADD_FAILURE() << name << " is not listed";
    return {};
  }

  std::unique_ptr<LocalSFTP> local;
  std::shared_ptr<ProcessRunner> runner;
  std::unique_ptr<SFTPClient> client;
  std::unique_ptr<OperationCoordinator> coordinator;
  // Connection settings for the local server, used by every call in the fixture.
  SFTPServer server = LocalSFTP::server();
  std::string srv;
};

TEST_F(SFTPPlansTest, UploadNewFileThenReplaceIt) {
  const auto report = local->dir.write("mac/report.txt", "hello world!").string();  // 12 bytes
  auto plan = client->planUpload(server, {report}, srv, {});
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_EQ(plan->kind, OperationPlan::Kind::remoteUpload);
  EXPECT_EQ(plan->title, "Upload report.txt to Local");
  EXPECT_EQ(plan->target, srv);
  EXPECT_EQ(plan->managerName, "SFTP (OpenSSH)");
  EXPECT_EQ(plan->scope, "Remote server localhost");
  EXPECT_TRUE(plan->warnings.empty());
  // The 12 bytes of report.txt appear in the effect and again in the fingerprint.
  EXPECT_EQ(plan->effects.front(),
            "Copies 1 item (12 bytes) from this Mac into " + srv + " on localhost.");
  ASSERT_EQ(plan->steps.size(), 2u);
  const auto* write = plan->steps[0].asWriteFile();
  ASSERT_TRUE(write);
  // The batch puts the local path to srv plus the file's own name; the write step comes first so
  // the command finds that batch file.
  EXPECT_EQ(write->contents, "put " + report + " " + srv + "/report.txt\n");
  EXPECT_TRUE(write->path.starts_with(client->stateDirectory + "/batch/"));
  const auto* command = plan->steps[1].asCommand();
  ASSERT_TRUE(command);
  // An upload gets an hour, against 120 seconds for the rename in a later test.
  EXPECT_EQ(command->command.timeout, 3600);
  EXPECT_EQ(command->note, "The server's key is checked before anything is sent.");
  // The separator joining the side and the name in fingerprint keys, and the parts of a state
  // text.
  const std::string dot = " \xC2\xB7 ";
  // Records both sides and how many items are already on the server; after a successful run,
  // observed shows that count as 1 of 1.
  EXPECT_EQ(plan->fingerprint, (Fingerprint{{"server" + dot + "report.txt", "not on the server"},
                                            {"this Mac" + dot + "report.txt", "12 bytes"},
                                            {"installed", "0 of 1 already on the server"}}));

  auto record = execute(*plan);
  EXPECT_EQ(record.status, OperationRecord::Status::succeeded) << record.message;
  EXPECT_EQ(record.observed, "1 of 1 already on the server");
  EXPECT_EQ(record.message,
            "Every item is on the server and each file has the same size as on this Mac.");
  EXPECT_EQ(testing::readFile(srv + "/report.txt"), "hello world!");

  // Replacing it warns with the state seen now and, for an edited working copy, with the
  // state seen when it was opened.
  const auto state = entry("report.txt").state();
  auto again = client->planUpload(server, {report}, srv + "/",
                                  {{"report.txt", "3 bytes" + dot + "modified x"}});
  ASSERT_TRUE(again);
  ASSERT_EQ(again->warnings.size(), 2u);
  EXPECT_EQ(again->warnings[0], "Replaces report.txt on the server (now " + state +
                                    "). The old content cannot be recovered from Benchloft.");
  EXPECT_EQ(again->warnings[1],
            "report.txt changed on the server after you opened it (it was 3 bytes" + dot +
                "modified x). Uploading discards that change.");
  // A trailing slash on the target still gives srv + "/report.txt" in the batch, with no doubled
  // slash.
  EXPECT_NE(again->steps[0].asWriteFile()->contents.find(srv + "/report.txt\n"), std::string::npos);

  // A plan whose target changed after planning is refused without running.
  local->dir.write("server/srv/report.txt", "changed on the server meanwhile");
  auto stale = execute(*again);
  EXPECT_EQ(stale.status, OperationRecord::Status::planChanged);
  EXPECT_EQ(testing::readFile(srv + "/report.txt"), "changed on the server meanwhile");
}

TEST_F(SFTPPlansTest, UploadRefusalsAndFolders) {
  auto& dir = local->dir;
  const auto folder = dir.mkdir("mac/site").string();
  dir.write("mac/site/index.html", "<p>");
  const auto file = dir.write("mac/site.txt", "").string();
  // A server folder named like the local file, for the file-versus-folder refusal.
  dir.mkdir("server/srv/site.txt");

  EXPECT_EQ(client->planUpload(server, {}, srv, {}).error().message, "Nothing to upload.");
  EXPECT_EQ(
      client->planUpload(server, {dir.path().string() + "/gone.txt"}, srv, {}).error().message,
      "gone.txt no longer exists on this Mac.");
  EXPECT_EQ(
      client->planUpload(server, {file}, srv, {}).error().message,
      "site.txt exists on the server as a folder and here it is a file. Rename one of them first.");
  // A relative target is refused with a hint toward an absolute path.
  EXPECT_EQ(client->planUpload(server, {folder}, "srv", {}).error().message,
            "Enter an absolute path such as /var/www.");
  // Then a server file named like the local folder, for the reverse refusal; it is removed before
  // the folder upload.
  dir.write("server/srv/site", "");
  EXPECT_EQ(
      client->planUpload(server, {folder}, srv, {}).error().message,
      "site exists on the server as a file and here it is a folder. Rename one of them first.");
  fs::remove(srv + "/site");
  // An edited working copy whose remote file went away meanwhile.
  const auto fresh = dir.write("mac/fresh.txt", "new").string();
  // The recorded state names a file the server no longer has, so the warning says the upload
  // creates it again.
  auto recreated = client->planUpload(server, {fresh}, srv, {{"fresh.txt", "3 bytes"}});
  ASSERT_TRUE(recreated);
  EXPECT_EQ(recreated->warnings,
            (std::vector<std::string>{"fresh.txt is no longer on the server: it was deleted or "
                                      "renamed after you opened it. Uploading creates it again."}));

  auto plan = client->planUpload(server, {folder}, srv, {});
  ASSERT_TRUE(plan);
  // The folder's check afterwards only confirms the folder, as this last warning says.
  EXPECT_EQ(plan->warnings.back(),
            "For folders the check afterwards confirms the folder is on the server, not every file "
            "inside it.");
  // No byte count appears for a folder, unlike the file upload.
  EXPECT_EQ(plan->effects.front(), "Copies 1 item from this Mac into " + srv + " on localhost.");
  // put -r copies the folder under srv with its own name.
  EXPECT_EQ(plan->steps[0].asWriteFile()->contents, "put -r " + folder + " " + srv + "/site\n");
  EXPECT_EQ(plan->fingerprint.at("this Mac \xC2\xB7 site"), "folder");
  auto record = execute(*plan);
  EXPECT_EQ(record.status, OperationRecord::Status::succeeded)
      << record.message << record.outputTail;
  EXPECT_EQ(testing::readFile(srv + "/site/index.html"), "<p>");

  // Paths are looked up in their parent's listing, a trailing slash included.
  SFTPVerifier verifier(*client);
  // Each path is looked up in its parent's listing; a missing path maps to an empty optional
  // instead of failing the call.
  auto states = verifier.states(server, {srv + "/site/", srv + "/missing"});
  ASSERT_TRUE(states);
  ASSERT_TRUE(states->at(srv + "/site/"));
  EXPECT_EQ(states->at(srv + "/site/")->kind, RemoteEntry::Kind::directory);
  EXPECT_FALSE(states->at(srv + "/missing"));
}

TEST_F(SFTPPlansTest, RenameDeleteAndMakeFolder) {
  auto& dir = local->dir;
  dir.write("server/srv/a.txt", "abc");
  dir.write("server/srv/b.txt", "b");
  dir.write("server/srv/full/.hidden", "");

  // Renames are refused for the same name, a name that already exists and a name holding a slash.
  auto renameSame = client->planRename(server, entry("a.txt"), srv, "a.txt");
  EXPECT_EQ(renameSame.error().message, "That is already its name.");
  EXPECT_EQ(client->planRename(server, entry("a.txt"), srv, "b.txt").error().message,
            "b.txt already exists in " + srv + ". Nothing is replaced by a rename.");
  EXPECT_EQ(client->planRename(server, entry("a.txt"), srv, "x/y").error().message,
            "A name cannot be \xE2\x80\x9C.\xE2\x80\x9D, \xE2\x80\x9C..\xE2\x80\x9D or contain "
            "\xE2\x80\x9C/\xE2\x80\x9D.");
  auto rename = client->planRename(server, entry("a.txt"), srv, "c.txt");
  ASSERT_TRUE(rename);
  EXPECT_EQ(rename->title, "Rename a.txt to c.txt on Local");
  // A rename runs with a 120-second timeout.
  EXPECT_EQ(rename->steps[1].asCommand()->command.timeout, 120);
  auto record = execute(*rename);
  EXPECT_EQ(record.status, OperationRecord::Status::succeeded) << record.message;
  // The verifier confirms both sides: the new name is listed and the old one is gone.
  EXPECT_EQ(record.message, "c.txt is listed and a.txt is gone.");
  EXPECT_TRUE(fs::exists(srv + "/c.txt"));
  EXPECT_FALSE(fs::exists(srv + "/a.txt"));

  EXPECT_EQ(client->planDelete(server, {}, srv).error().message, "Select what to delete.");
  // Only empty folders are deleted; the single .hidden file counts, so a name starting with a dot
  // is seen as an item.
  EXPECT_EQ(client->planDelete(server, {entry("full")}, srv).error().message,
            "The folder full contains 1 item. Benchloft only deletes empty folders: delete what is "
            "inside first.");
  dir.mkdir("server/srv/empty");
  auto remove = client->planDelete(server, {entry("b.txt"), entry("empty")}, srv);
  ASSERT_TRUE(remove);
  EXPECT_EQ(remove->title, "Delete 2 items from Local");
  // One batch holds the deletions in the order given: rm for the file, rmdir for the folder.
  EXPECT_EQ(remove->steps[0].asWriteFile()->contents,
            "rm " + srv + "/b.txt\nrmdir " + srv + "/empty\n");
  EXPECT_EQ(remove->warnings,
            (std::vector<std::string>{
                "SFTP has no trash: what is deleted cannot be brought back from Benchloft."}));
  // Both items are present before running; observed afterwards shows none left.
  EXPECT_EQ(remove->fingerprint.at("installed"), "2 of 2 on the server");
  record = execute(*remove);
  EXPECT_EQ(record.status, OperationRecord::Status::succeeded) << record.message;
  EXPECT_EQ(record.observed, "0 of 2 on the server");
  EXPECT_FALSE(fs::exists(srv + "/b.txt"));
  EXPECT_FALSE(fs::exists(srv + "/empty"));

  EXPECT_EQ(client->planMakeDirectory(server, "full", srv).error().message,
            "full already exists in " + srv + ".");
  auto make = client->planMakeDirectory(server, "new folder", srv);
  ASSERT_TRUE(make);
  EXPECT_EQ(make->title, "Create the folder new folder on Local");
  // A new folder's fingerprint has only the installed key.
  EXPECT_EQ(make->fingerprint, (Fingerprint{{"installed", "not on the server"}}));
  record = execute(*make);
  EXPECT_EQ(record.status, OperationRecord::Status::succeeded) << record.message;
  EXPECT_TRUE(fs::is_directory(srv + "/new folder"));
}

TEST_F(SFTPPlansTest, HostileNamesNeverChangeTheBatch) {
  struct Case {
    std::string label;
    std::string name;
    bool refused;
  };
  // The first ten names hold quotes, comment and wildcard characters, a leading hyphen, edge
  // spaces, shell syntax and non-ASCII letters, which a batch line must carry literally. The last
  // five hold a line break, a carriage return, a parent reference, a slash or invalid UTF-8 and
  // are refused.
  const std::vector<Case> cases = {
      {"double quote", "a\"b", false},
      {"single quote", "it's", false},
      {"hash", "#not a comment", false},
      {"star", "*", false},
      {"question and brackets", "?[ab]", false},
      {"backslash", "back\\slash", false},
      {"leading hyphen", "-rf", false},
      {"spaces", "  two  spaces ", false},
      {"dollar and semicolon", "$(x);rm", false},
      {"non-ASCII", "caf\xC3\xA9 \xE6\x97\xA5", false},
      {"line feed", "a\nrm -r /", true},
      {"carriage return", "a\rb", true},
      {"parent", "..", true},
      {"slash", "../etc", true},
      {"invalid UTF-8", "bad\xFF\xFE", true},
  };
  local->dir.write("server/srv/keep.txt", "keep");
  // Refused before anything changes (the invalid UTF-8 name after its folder was listed).
  std::vector<std::string> locals;
  for (const auto& c : cases) {
    if (c.refused) {
      EXPECT_FALSE(client->planMakeDirectory(server, c.name, srv)) << c.label;
      continue;
    }
    // Each local file holds its case label, so reading it back proves it landed under its own
    // name.
    locals.push_back(local->dir.write("mac/" + c.name, c.label).string());
  }
  // Every accepted name travels in one upload batch, each file landing under its own name.
  auto upload = client->planUpload(server, locals, srv, {});
  ASSERT_TRUE(upload) << upload.error().message;
  auto uploaded = execute(*upload);
  EXPECT_EQ(uploaded.status, OperationRecord::Status::succeeded)
      << uploaded.message << uploaded.outputTail;
  for (const auto& c : cases)
    if (!c.refused) EXPECT_EQ(testing::readFile(srv + "/" + c.name), c.label) << c.label;

  // A folder and a rename, old and new names both hostile.
  auto folder = client->planMakeDirectory(server, "-rf #x", srv);
  ASSERT_TRUE(folder);
  EXPECT_EQ(execute(*folder).status, OperationRecord::Status::succeeded);
  EXPECT_TRUE(fs::is_directory(srv + "/-rf #x"));
  // Both the old and the new name hold quote characters, and the new one also a backslash and a
  // star.
  auto rename = client->planRename(server, entry("it's"), srv, "it's\\2*\"");
  ASSERT_TRUE(rename);
  EXPECT_EQ(execute(*rename).status, OperationRecord::Status::succeeded);
  EXPECT_TRUE(fs::exists(srv + "/it's\\2*\""));

  // One deletion of every hostile entry removes exactly those.
  auto listing = client->list(server, srv);
  ASSERT_TRUE(listing);
  std::vector<RemoteEntry> hostile;
  for (const auto& e : listing->entries)
    if (e.name != "keep.txt") hostile.push_back(e);
  // Every uploaded file plus the "-rf #x" folder; the rename changed a name, not the count.
  EXPECT_EQ(hostile.size(), locals.size() + 1);
  auto remove = client->planDelete(server, hostile, srv);
  ASSERT_TRUE(remove) << remove.error().message;
  auto removed = execute(*remove);
  EXPECT_EQ(removed.status, OperationRecord::Status::succeeded) << removed.message;
  // Only keep.txt remains, so no deletion reached any other entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(srv), fs::directory_iterator()), 1);
  EXPECT_EQ(testing::readFile(srv + "/keep.txt"), "keep");

  // A name far longer than any file system allows is run and reported as not done.
  auto longName = client->planMakeDirectory(server, std::string(4096, 'n'), srv);
  ASSERT_TRUE(longName);
  auto record = execute(*longName);
  EXPECT_NE(record.status, OperationRecord::Status::succeeded);
  EXPECT_EQ(record.observed, "not on the server");
}

// The refusal of a plan, or a text saying that a plan was offered.
std::string refusal(const std::expected<OperationPlan, CheckFailure>& plan) {
  // Turns a plan result into one string for EXPECT_EQ, with a fixed text when a plan was offered
  // so an unexpected plan shows in the failure.
  return plan ? "(a plan was offered)" : plan.error().message;
}

template <typename T>
std::optional<SFTPFailure> failure(const SFTPResult<T>& result) {
  // nullopt on success, otherwise the failure, so fetch and list results compare with EXPECT_EQ
  // against a built SFTPFailure.
  if (result) return std::nullopt;
  return result.error();
}

// sftp writes through a link on the server: uploading over one would replace the file it
// points to, outside the folder the plan names.
TEST_F(SFTPPlansTest, NeverWritesThroughALink) {
  auto& dir = local->dir;
  dir.write("server/private/keep.txt", "keep");
  // Both links lead out of srv into the sibling private folder, one to a file and one to the
  // folder.
  fs::create_symlink("../private/keep.txt", srv + "/report.txt");
  fs::create_symlink("../private", srv + "/site");
  const auto report = dir.write("mac/report.txt", "overwritten").string();
  const auto site = dir.mkdir("mac/site").string();
  dir.write("mac/site/keep.txt", "overwritten");

  EXPECT_EQ(refusal(client->planUpload(server, {report}, srv, {})),
            "report.txt is a link on the server. Benchloft never writes through a link: delete or "
            "rename the link first.");
  EXPECT_EQ(refusal(client->planUpload(server, {site}, srv, {})),
            "site is a link on the server. Benchloft never writes through a link: delete or rename "
            "the link first.");
  // The file behind the link keeps its content.
  EXPECT_EQ(testing::readFile(local->dir.path() / "server/private/keep.txt"), "keep");

  // A link that appeared after planning is never taken for the uploaded item.
  SFTPVerifier verifier(*client);
  // verify is called directly on an upload subject, as if the links had appeared after planning;
  // both items are reported in one message, in the order given.
  const auto check = verifier.verify(
      SFTPClient::subject(server, SFTPAction{SFTPAction::Upload{{site, report}, srv}}));
  EXPECT_FALSE(check.confirmed);
  EXPECT_EQ(check.message,
            "site is a link on the server, not the uploaded item; report.txt is a link on the "
            "server, not the uploaded item.");
}

// A folder written with a trailing slash is uploaded, titled, warned about and checked under
// its own name.
TEST_F(SFTPPlansTest, AFolderWithATrailingSlashKeepsItsName) {
  auto& dir = local->dir;
  const auto site = dir.mkdir("mac/site").string();
  dir.write("mac/site/index.html", "<p>");
  dir.mkdir("server/srv/site");
  auto plan = client->planUpload(server, {site + "/"}, srv, {});
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_EQ(plan->title, "Upload site to Local");
  EXPECT_EQ(plan->warnings.front(),
            "site already exists on the server as a folder. Files inside with the same names are "
            "replaced; the rest stay.");
  // The destination keeps the name site although the source ends in a slash.
  EXPECT_EQ(plan->steps[0].asWriteFile()->contents, "put -r " + site + " " + srv + "/site\n");
  // Only the start of the server state is checked: it describes a folder.
  EXPECT_EQ(plan->fingerprint.at("server \xC2\xB7 site").substr(0, 6), "folder");

  // Checked as "site" in the folder, never as the folder itself.
  fs::remove(srv + "/site");
  SFTPVerifier verifier(*client);
  const auto check = verifier.verify(
      SFTPClient::subject(server, SFTPAction{SFTPAction::Upload{{site + "/"}, srv}}));
  EXPECT_FALSE(check.confirmed);
  EXPECT_EQ(check.message, "site is not on the server.");
  // A bare "/" leaves no name and is refused.
  EXPECT_EQ(refusal(client->planUpload(server, {"/"}, srv, {})), "/: Enter a name.");
}

// sftp prints a byte that is not UTF-8 as "\ooo": a file with such a byte and a file whose name
// holds those four characters are listed alike, so neither is ever acted on.
TEST_F(SFTPPlansTest, LookAlikeNamesAreShownButNeverActedOn) {
  // The application's own locale may be unset.
  Environment base = ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment());
  // Unlike the fixture's runner, this client runs with LANG and LC_ALL removed.
  base.erase("LANG");
  base.erase("LC_ALL");
  SFTPClient plain = local->client(std::make_shared<ProcessRunner>(base));
  auto& dir = local->dir;
  // Three files: one whose name holds a byte that is not UTF-8, one holding a backslash and three
  // digits, and one in UTF-8.
  dir.write("server/srv/lat\xE9.txt", "latin-1 name");
  dir.write("server/srv/lat\\351.txt", "backslash name");
  dir.write("server/srv/caf\xC3\xA9.txt", "utf-8 name");

  auto listing = plain.list(server, srv);
  ASSERT_TRUE(listing) << listing.error().message();
  std::vector<std::string> names;
  for (const auto& e : listing->entries) names.push_back(e.name);
  // The first two files list alike, so two entries share the text "lat\\351.txt".
  EXPECT_EQ(names, (std::vector<std::string>{"caf\xC3\xA9.txt", "lat\\351.txt", "lat\\351.txt"}));

  // Delete quotes the name before the message; rename and fetch give the message alone.
  const std::string escaped = "lat\\351.txt: " + std::string(SFTPPath::kEscapeMessage);
  for (const auto& entry : listing->entries) {
    if (entry.name != "lat\\351.txt") continue;
    EXPECT_EQ(refusal(plain.planDelete(server, {entry}, srv)), escaped);
    EXPECT_EQ(refusal(plain.planRename(server, entry, srv, "other.txt")),
              std::string(SFTPPath::kEscapeMessage));
    EXPECT_EQ(failure(plain.fetch(server, entry, srv, "open")),
              SFTPFailure::invalid(std::string(SFTPPath::kEscapeMessage)));
  }
  // A new name holding a backslash and three digits is refused too, since it would list like an
  // escape.
  EXPECT_EQ(refusal(plain.planMakeDirectory(server, "x\\101", srv)),
            std::string(SFTPPath::kEscapeMessage));
  // Listing a path through such a name is refused as well.
  EXPECT_EQ(failure(plain.list(server, srv + "/lat\\351.txt")),
            SFTPFailure::invalid(std::string(SFTPPath::kEscapeMessage)));

  // A name with letters outside ASCII is listed as it is and can be acted on.
  auto remove = plain.planDelete(server, {listing->entries.front()}, srv);
  ASSERT_TRUE(remove) << remove.error().message;
  EXPECT_EQ(execute(*remove).status, OperationRecord::Status::succeeded);
  EXPECT_FALSE(fs::exists(srv + "/caf\xC3\xA9.txt"));
  // Both look-alike files stay on disk untouched.
  EXPECT_EQ(testing::readFile(srv + "/lat\xE9.txt"), "latin-1 name");
  EXPECT_EQ(testing::readFile(srv + "/lat\\351.txt"), "backslash name");
}

// Format characters reverse or hide text where a name is shown ("invoice\u202Efdp.exe" shows as
// "invoiceexe.pdf"): such a name is listed, quoted escaped, and never acted on or created.
TEST_F(SFTPPlansTest, FormatCharactersInNamesAreRefused) {
  auto& dir = local->dir;
  const std::string bidi = "invoice\u202Efdp.exe";
  dir.write("server/srv/" + bidi, "x");
  dir.write("server/srv/a.txt", "a");
  // The refusal text shared by every action below.
  const std::string control(SFTPPath::kControlMessage);
  // Delete shows the name with the format character escaped before the message.
  EXPECT_EQ(refusal(client->planDelete(server, {entry(bidi)}, srv)),
            "invoice\\u{202E}fdp.exe: " + control);
  EXPECT_EQ(refusal(client->planRename(server, entry(bidi), srv, "invoice.pdf")), control);
  // A rename to a name holding a format character is refused, and so is a new folder whose name
  // starts with one.
  EXPECT_EQ(refusal(client->planRename(server, entry("a.txt"), srv, "a\u200B.txt")), control);
  EXPECT_EQ(refusal(client->planMakeDirectory(server, "\uFEFFdocs", srv)), control);
  // This local string hides the fixture's member local for the rest of the test.
  const auto local = dir.write("mac/pay\u200Bpal.html", "x").string();
  EXPECT_EQ(refusal(client->planUpload(server, {local}, srv, {})),
            "pay\\u{200B}pal.html: " + control);
  EXPECT_EQ(failure(client->fetch(server, entry(bidi), srv, "open")),
            SFTPFailure::invalid(control));
  // The file is still on the server: no refused action ran.
  EXPECT_TRUE(fs::exists(srv + "/" + bidi));
}

}  // namespace
}  // namespace benchloft
