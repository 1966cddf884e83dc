/*
 * Tests SFTPModel end to end: a real sftp client talks to a local sftp-server, and in the last
 * group to a loopback sshd, for sign-in. Every program the model starts goes through GateRunner,
 * which counts runs and can hold any run whose batch file contains a chosen text. A test can
 * therefore freeze a read in flight, check what the model shows meanwhile, release it, and check
 * that late results are dropped. Secrets live in a map or a gated store, applications are recorded
 * rather than started, and change plans sent to the review callback wait in `planners` until a
 * test calls them. TearDown releases every hold before the model is destroyed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QSignalSpy>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "App/SFTPModel.h"
#include "Core/Text.h"
#include "Desktop/KeychainSecretStore.h"
#include "Managers/OperationCoordinator.h"
#include "Remote/RemoteFixture.h"
#include "support/MissingProgram.h"
#include "support/app/AppModelSupport.h"
#include "support/app/GatedSecrets.h"

namespace benchloft::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Counts the programs started through it and holds back every run whose sftp batch holds a
// held text, until that text is released.
class GateRunner final : public CommandRunning {
 public:
  // Every command is handed on to `base_` once no held text appears in its batch.
  explicit GateRunner(std::shared_ptr<CommandRunning> base) : base_(std::move(base)) {}

  // Only runs that reach the check after this call are held; a run already past the check goes on,
  // since hold wakes no waiter.
  void hold(std::string marker) {
    std::lock_guard lock(mutex_);
    held_.insert(std::move(marker));
  }
  // Wakes every waiting run so each tests its own batch again against the texts still held; a
  // batch holding another held text keeps waiting.
  void release(const std::string& marker) {
    std::lock_guard lock(mutex_);
    held_.erase(marker);
    changed_.notify_all();
  }
  // TearDown calls this so no sftp run stays blocked while the model is destroyed.
  void releaseAll() {
    std::lock_guard lock(mutex_);
    held_.clear();
    changed_.notify_all();
  }
  // The number of runs blocked right now. Tests poll this until it reaches the count they expect,
  // which proves the run has started and is held before they act.
  [[nodiscard]] int waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
  }
  // Counts every call to execute, including runs still held; it is atomic and is read without the
  // mutex. Tests compare it before and after an action to show that no program started.
  [[nodiscard]] int runs() const { return runs_; }

 protected:
  // The batch is the file named by the argument after "-b". A command without one has an empty
  // batch, so a non-empty held text never matches it.
  CommandResult execute(const Command& command, const OutputHandler& onOutput,
                        std::stop_token stop) override {
    // Counted before any wait, so a held run already shows in runs().
    ++runs_;
    std::string batch;
    const auto& args = command.arguments;
    if (auto at = std::find(args.begin(), args.end(), "-b");
        at != args.end() && at + 1 != args.end())
      batch = readFile(*(at + 1));
    {
      // The predicate reads `held_` under the same mutex that hold and release take, so a release
      // can't slip in between the check and the wait.
      std::unique_lock lock(mutex_);
      auto isHeld = [&] {
        return std::any_of(held_.begin(), held_.end(), [&](const std::string& marker) {
          return batch.find(marker) != std::string::npos;
        });
      };
      // `waiting_` rises before the wait and falls after it, under the lock, so waiting() counts
      // exactly the runs blocked on `changed_`.
      if (isHeld()) {
        ++waiting_;
        changed_.wait(lock, [&] { return !isHeld(); });
        --waiting_;
      }
    }
    // The real run starts outside the lock, so one slow program never stops other runs from being
    // checked.
    return base_->run(command, onOutput, stop);
  }

 private:
  std::shared_ptr<CommandRunning> base_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> held_;
  int waiting_ = 0;
  std::atomic<int> runs_{0};
};

// Keeps secrets in a map and counts reads. The count lets a test show that a connect which fails
// validation never asks the store; save always reports success.
class MemorySecrets final : public SecretStoring {
 public:
  std::map<std::string, std::string, std::less<>> items;
  // Incremented on every read, whether or not the id is found.
  int reads = 0;

  std::optional<std::string> read(std::string_view id) override {
    ++reads;
    auto found = items.find(id);
    if (found == items.end()) return std::nullopt;
    return found->second;
  }
  // insert_or_assign replaces a secret saved earlier under the same id.
  bool save(std::string_view secret, std::string_view id) override {
    items.insert_or_assign(std::string(id), std::string(secret));
    return true;
  }
  void remove(std::string_view id) override {
    if (auto found = items.find(id); found != items.end()) items.erase(found);
  }
};

// Answers the applications for a file by its name (`byName`, else `defaults`) and records what
// was opened with which application; starts nothing.
class RecordingDesktop final : public DesktopServices {
 public:
  std::map<std::string, std::vector<DesktopApplication>> byName;
  std::vector<DesktopApplication> defaults{{"editor.desktop", "Editor", "/apps/editor.desktop"}};
  std::vector<std::pair<std::string, std::string>> opened;  // application id, path

  bool openURL(const std::string&) override { return false; }
  bool reveal(const std::string&) override { return false; }
  // Looks the file up by its base name only. It copies the found list before truncating it to
  // `limit`, so `byName` and `defaults` keep every entry for later calls.
  std::vector<DesktopApplication> applicationsFor(const std::string& path,
                                                  std::size_t limit) override {
    const auto named = byName.find(fs::path(path).filename().string());
    auto found = named != byName.end() ? named->second : defaults;
    if (found.size() > limit) found.resize(limit);
    return found;
  }
  bool openWith(const DesktopApplication& application, const std::string& path) override {
    opened.emplace_back(application.id, path);
    return true;
  }
};

// A desktop application whose id and name are both `id`, with a path under /apps.
DesktopApplication app(const std::string& id) { return {id, id, "/apps/" + id}; }

std::string message(const std::optional<SFTPFailure>& failure) {
  return failure ? failure->message() : "";
}

// What the model's keychain question answers, once it has.
bool hasSecret(const SFTPModel& model, const Uuid& id) {
  // Waits for the model's answer. An unfinished future or one without a result reads as false, so
  // the helper only returns true for a finished, positive answer.
  const auto answer = model.hasSecret(id);
  EXPECT_TRUE(await(answer));
  return answer.isFinished() && answer.resultCount() > 0 && answer.result();
}

std::string textOf(const std::optional<RemotePreview>& preview) {
  if (!preview) return "<none>";
  if (const auto* note = std::get_if<RemotePreview::Note>(&preview->content)) return note->text;
  if (const auto* text = std::get_if<RemotePreview::Text>(&preview->content)) return text->text;
  if (std::holds_alternative<RemotePreview::Loading>(preview->content)) return "<loading>";
  return "<file>";
}

// Returns a shared empty entry when nothing is listed or the name is missing. Only a missing name
// adds a test failure, so callers can still use the result.
const RemoteEntry& entryNamed(const SFTPModel& model, const std::string& name) {
  static const RemoteEntry missing;
  if (!model.listing()) return missing;
  for (const auto& entry : model.listing()->entries)
    if (entry.name == name) return entry;
  ADD_FAILURE() << name << " is not listed";
  return missing;
}

// The model over a real sftp talking to a local sftp-server (no sign-in), with the desktop,
// the keychain and the review in the test's hands.
class SFTPModelTest : public ::testing::Test {
 protected:
  // Skips the test when sftp-server or /usr/bin/sftp is missing. The same box goes to the runner
  // chain and, through make(), to the model, so secrets the model puts in the box are the ones the
  // runner is given.
  void SetUp() override {
    auto program = sftpServerProgram();
    if (!program || ::access("/usr/bin/sftp", X_OK) != 0)
      BENCHLOFT_MISSING_PROGRAM() << "sftp or sftp-server is not installed";
    local = std::make_unique<LocalSFTP>(*program);
    box = std::make_shared<SFTPSecretBox>();
    // The chain runs gate, then secret injection, then process, so held runs wait before any
    // secret is handed to a program.
    gate = std::make_shared<GateRunner>(std::make_shared<SecretInjectingRunner>(
        std::make_shared<ProcessRunner>(
            ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment())),
        box));
    storeDir = local->dir.mkdir("store");
    srv = local->dir.mkdir("server/srv").string();
  }

  // Releasing the gate first lets any run blocked in GateRunner finish before the model that waits
  // on it is destroyed.
  void TearDown() override {
    if (gate) gate->releaseAll();
    model.reset();
  }

  // With `prepared` false the client is built straight from the home and programs, without the
  // fixture's preparation, and with no agent socket. Tests use this to show that a refused connect
  // prepared nothing.
  SFTPClient makeClient(bool prepared = true) {
    if (prepared) return local->client(gate);
    SFTPClient client(gate, local->home.string(), local->programs);
    client.agentSocket.reset();
    return client;
  }

  // Drops any earlier model before building the next, so only one model uses the store folder at a
  // time. Every model shares the fixture's box, desktop and store folder, and sends its change
  // plans to `planners`.
  SFTPModel& make(bool sandbox = false, bool prepared = true,
                  std::shared_ptr<SecretStoring> store = nullptr) {
    model.reset();
    if (!store) store = secrets;
    model = std::make_unique<SFTPModel>(makeClient(prepared), std::move(store), box,
                                        std::make_shared<DataStore>(storeDir), sandbox, nullptr,
                                        desktop);
    // Plans are only collected here; a test decides whether and when to call one.
    model->review = [this](Planner planner) { planners.push_back(std::move(planner)); };
    return *model;
  }

  // Connects with the folder as the start folder and waits for its listing.
  void connectTo(const std::string& folder) {
    // Sets the start folder on the fixture's server record, so later checks comparing connected()
    // with `server` see the same record.
    server.startPath = folder;
    ASSERT_TRUE(await(model->connect(server)));
    ASSERT_TRUE(model->listing()) << message(model->failure());
    ASSERT_EQ(model->listing()->path, folder);
  }

  std::unique_ptr<LocalSFTP> local;
  std::shared_ptr<SFTPSecretBox> box;
  std::shared_ptr<GateRunner> gate;
  std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
  std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
  fs::path storeDir;
  std::string srv;
  SFTPServer server = LocalSFTP::server();
  std::unique_ptr<SFTPModel> model;
  std::vector<Planner> planners;
};

// ---------------------------------------------------------------------------------------------
// Creation, documents and saved servers

TEST_F(SFTPModelTest, CreationReadsTheDocumentsAndEmptiesTheWorkingCopies) {
  // The working root is computed once. Each iteration leaves an earlier run's copy under it, and
  // creation must remove the whole root.
  const auto root = makeClient().workingRoot();
  const std::string valid =
      R"({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","name":"Web","host":"web.example",)"
      R"("auth":"Password","keyHasPassphrase":false,"port":null})";
  struct Case {
    std::optional<std::string> document;
    std::size_t servers;
  };
  // One server document per case: none, one valid record, an empty name, the auth value in lower
  // case, and a valid record followed by one without an id. Only the second case yields a server,
  // so a single unreadable record discards the whole list.
  const Case cases[] = {
      {std::nullopt, 0},
      {"[" + valid + "]", 1},
      {R"([{"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","name":"","host":"h","auth":"Password"}])",
       0},
      {"[" + replaceAll(valid, "\"Password\"", "\"password\"") + "]", 0},
      {"[" + valid + ",{\"name\":\"no id\"}]", 0},
  };
  for (const auto& c : cases) {
    // Removing the document before each case keeps one case's file from being read by the next.
    fs::remove(storeDir / "sftp-servers.json");
    if (c.document) local->dir.write("store/sftp-servers.json", *c.document);
    // TempDir::write takes a path relative to its folder, hence the lexically_relative step from
    // the working root.
    local->dir.write(fs::path(root).lexically_relative(local->dir.path()) / "ID/open/k/left.txt",
                     "an earlier run's copy");
    auto& m = make();
    EXPECT_EQ(m.servers().size(), c.servers) << c.document.value_or("no document");
    EXPECT_TRUE(m.lastPaths().empty());
    EXPECT_EQ(m.downloadFolder(), local->home.string() + "/Downloads");
    EXPECT_TRUE(m.showPreview());
    EXPECT_FALSE(m.showHidden());
    EXPECT_FALSE(fs::exists(root));
  }
  // The next assignment writes the list the model holds.
  auto& m = make();
  // setServers replaces the whole list, and the saved document must then decode to exactly that
  // list.
  m.setServers({server});
  // The document is read only after waitForSaves returns, so the check sees what the model wrote.
  m.waitForSaves();
  EXPECT_EQ(decodeJson<std::vector<SFTPServer>>(
                std::string_view(readFile(storeDir / "sftp-servers.json"))),
            std::vector<SFTPServer>{server});
}

TEST_F(SFTPModelTest, SavedServersKeepTheirSecretsOnlyWhereTheyBelong) {
  // Saving a password server puts its secret in the keychain and also in the session box. Each
  // later step checks both places.
  auto& m = make();
  SFTPServer web;
  web.name = "Web";
  web.host = "web.example";
  web.auth = SFTPServer::Auth::password;
  SFTPServer agent;
  agent.host = "agent.example";
  const std::string webID = web.id.toString();

  ASSERT_TRUE(await(m.save(web, "hunter2")));
  EXPECT_EQ(secrets->items.at(webID), "hunter2");
  EXPECT_EQ(box->secret(webID), "hunter2");
  // The answer is finished at once because the session box already holds the secret.
  EXPECT_TRUE(m.hasSecret(web.id).isFinished());  // the session's answer needs no keychain
  EXPECT_TRUE(hasSecret(m, web.id));
  // With the box emptied the answer falls back to the keychain, which still holds the secret.
  box->removeSecret(webID);
  EXPECT_TRUE(hasSecret(m, web.id));  // the keychain still holds it

  ASSERT_TRUE(await(m.save(agent, "not needed")));  // a server that needs no secret keeps none
  EXPECT_FALSE(secrets->items.contains(agent.id.toString()));
  EXPECT_FALSE(box->secret(agent.id.toString()));

  SFTPServer renamed = web;
  renamed.name = "Web 2";
  // Neither an empty secret nor no secret at all replaces the saved one; a renamed server keeps
  // its place in the list.
  ASSERT_TRUE(await(m.save(renamed, "")));  // an empty secret keeps what is saved
  ASSERT_TRUE(await(m.save(renamed, std::nullopt)));
  EXPECT_EQ(m.servers(), (std::vector<SFTPServer>{renamed, agent}));  // replaced in place
  EXPECT_EQ(secrets->items.at(webID), "hunter2");

  SFTPServer switched = renamed;
  switched.auth = SFTPServer::Auth::agent;
  // Switching the server to agent sign-in removes its secret from both the keychain and the box,
  // so hasSecret turns false.
  ASSERT_TRUE(await(m.save(switched, std::nullopt)));
  EXPECT_FALSE(secrets->items.contains(webID));
  EXPECT_FALSE(box->secret(webID));
  EXPECT_FALSE(hasSecret(m, web.id));

  ASSERT_TRUE(await(m.remove(agent)));
  EXPECT_EQ(m.servers(), std::vector<SFTPServer>{switched});
  m.waitForSaves();
  const auto document = readFile(storeDir / "sftp-servers.json");
  EXPECT_EQ(decodeJson<std::vector<SFTPServer>>(std::string_view(document)),
            std::vector<SFTPServer>{switched});
  // The saved server document never holds the secret, only the server records.
  EXPECT_EQ(document.find("hunter2"), std::string::npos);
}

TEST_F(SFTPModelTest, ConfigAliasesLeaveOutTheHostsOfSavedServers) {
  // "Host alpha Beta" gives two aliases. "*.wild" and "!neg" are patterns and are left out,
  // "host=delta" uses a lower-case keyword with "=", and the HostName line adds nothing.
  local->dir.write("home/.ssh/config",
                   "Host alpha Beta\n  HostName 192.0.2.1\nHost *.wild !neg gamma\nhost=delta\n");
  auto& m = make();
  m.loadConfigHosts();
  EXPECT_EQ(m.configHosts(), (std::vector<std::string>{"alpha", "Beta", "gamma", "delta"}));
  SFTPServer alpha;
  alpha.host = "alpha";
  SFTPServer beta;
  // Hosts are compared case-sensitively: a saved "beta" does not hide the alias "Beta".
  beta.host = "beta";  // another letter case is another alias
  m.save(alpha, std::nullopt);
  m.save(beta, std::nullopt);
  // Saving a server whose host equals an alias hides that alias from configHosts.
  EXPECT_EQ(m.configHosts(), (std::vector<std::string>{"Beta", "gamma", "delta"}));
  m.remove(alpha);
  // Removing that server brings the alias back in its original order.
  EXPECT_EQ(m.configHosts(), (std::vector<std::string>{"alpha", "Beta", "gamma", "delta"}));
}

// ---------------------------------------------------------------------------------------------
// Connecting

TEST_F(SFTPModelTest, TheSandboxAndBrokenRecordsNeverConnect) {
  // A password server in the sandbox is refused with the sandbox sentence. A host that starts with
  // a hyphen is refused by validation, both before anything runs.
  SFTPServer password = server;
  password.auth = SFTPServer::Auth::password;
  SFTPServer broken = server;
  broken.host = "-oProxyCommand=touch";
  struct Case {
    bool sandbox;
    SFTPServer server;
    std::string sentence;
  };
  const Case cases[] = {
      {true, password, std::string(SFTPModel::kSandboxSentence)},
      {false, broken,
       "The host can only contain letters, digits, dots, hyphens and colons, and cannot start "
       "with a hyphen."},
  };
  for (const auto& c : cases) {
    // Each case builds an unprepared model, so the state-directory check at the end can show that
    // preparation never happened.
    auto& m = make(c.sandbox, false);
    m.setNotice("an older notice");
    QSignalSpy loading(&m, &SFTPModel::isLoadingChanged);
    // The connect future still finishes. The refusal shows up in failure() and in the absence of
    // loading, secret requests, keychain reads and programs.
    ASSERT_TRUE(await(m.connect(c.server)));
    EXPECT_EQ(m.failure(), SFTPFailure::invalid(c.sentence));
    // A refused connect also clears the older notice, so only the failure is shown.
    EXPECT_FALSE(m.notice());
    EXPECT_EQ(loading.count(), 0);
    EXPECT_FALSE(m.connected());
    EXPECT_FALSE(m.secretRequest());
    EXPECT_EQ(secrets->reads, 0);
    EXPECT_EQ(gate->runs(), 0);
    // The client's state directory is made only by preparation, so its absence shows that connect
    // stopped before preparing.
    EXPECT_FALSE(fs::exists(m.client().stateDirectory));  // not prepared
  }
}

TEST_F(SFTPModelTest, ASavedSecretIsWaitedForWithoutBlockingAndTheWaitCanEnd) {
  SFTPServer password = server;
  password.auth = SFTPServer::Auth::password;
  password.startPath = srv;
  const std::string id = password.id.toString();

  // The wait is published, a second click keeps it, and the saved secret connects.
  {
    // GatedSecrets lets the test hold the keychain read and count how many reads were made.
    auto gated = std::make_shared<GatedSecrets>();
    ASSERT_TRUE(gated->save("saved secret", id));
    auto& m = make(false, true, gated);
    // Held from here on, so the keychain read that connect starts blocks until release.
    gated->hold();
    QSignalSpy reading(&m, &SFTPModel::readingSecretChanged);
    auto connected = m.connect(password);
    // readingSecret is set before the keychain answers, so a view can show the wait at once.
    EXPECT_EQ(m.readingSecret(), password.id);  // at once, before the keychain answers
    ASSERT_TRUE(waitUntil([&] { return gated->waiting() == 1; }));
    EXPECT_FALSE(connected.isFinished());
    EXPECT_FALSE(m.isLoading());
    EXPECT_FALSE(m.secretRequest());
    // A second connect to the same server while its secret is being read returns a finished future
    // and starts no second read; the read count below stays 1.
    EXPECT_TRUE(m.connect(password).isFinished());
    gated->release();
    ASSERT_TRUE(await(connected));
    EXPECT_FALSE(m.readingSecret());
    // One signal when the wait starts and one when it ends.
    EXPECT_EQ(reading.count(), 2);
    EXPECT_EQ(box->secret(id), "saved secret");
    ASSERT_TRUE(m.listing()) << message(m.failure());
    EXPECT_EQ(m.connected(), password);
    EXPECT_EQ(gated->reads(), 1);
    m.disconnect();
  }

  // What happens while the keychain has not answered yet.
  SFTPServer other = server;  // signs in by agent: nothing to read
  // A fresh id gives this server no secret to read, so it connects by agent while the other
  // server's keychain read is held.
  other.id = Uuid::random();
  other.startPath = srv;
  struct Case {
    const char* what;
    std::optional<std::string> saved;
    std::function<QFuture<void>(SFTPModel&)> meanwhile;
    bool endsWait;                     // `meanwhile` ends the wait at once
    std::optional<std::string> boxed;  // the session's secret afterwards
    bool asks;                         // the secret prompt comes
    std::optional<SFTPServer> connected;
  };
  // Each case holds the keychain read, does something meanwhile, then releases it. endsWait says
  // whether that action ends the wait at once; boxed is the session secret afterwards; asks says
  // whether a prompt follows; connected is the server that ends up connected.
  const Case cases[] = {
      {"nothing saved (or a locked keyring)", std::nullopt, nullptr, false, std::nullopt, true,
       std::nullopt},
      {"cancelled", "saved",
       [](SFTPModel& m) {
         m.cancelSecretRead();
         return QtFuture::makeReadyFuture();
       },
       true, std::nullopt, false, std::nullopt},
      {"disconnected", "saved",
       [](SFTPModel& m) {
         m.disconnect();
         return QtFuture::makeReadyFuture();
       },
       true, std::nullopt, false, std::nullopt},
      {"removed", "saved", [&](SFTPModel& m) { return m.remove(password); }, true, std::nullopt,
       false, std::nullopt},
      {"typed in the server form", "saved",
       [&](SFTPModel& m) { return m.save(password, std::string("typed")); }, false, "typed", false,
       password},
      {"another server connected", "saved", [&](SFTPModel& m) { return m.connect(other); }, true,
       std::nullopt, false, other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto gated = std::make_shared<GatedSecrets>();
    if (c.saved) ASSERT_TRUE(gated->save(*c.saved, id));
    // Clearing the box keeps a secret left by the earlier block or case from connecting without
    // the keychain.
    box->removeSecret(id);
    auto& m = make(false, true, gated);
    gated->hold();
    auto connected = m.connect(password);
    ASSERT_TRUE(waitUntil([&] { return gated->waiting() == 1; }));
    // Runs while the keychain read is still held, so the action races the pending read.
    QFuture<void> done = c.meanwhile ? c.meanwhile(m) : QtFuture::makeReadyFuture();
    EXPECT_EQ(m.readingSecret().has_value(), !c.endsWait);
    gated->release();
    ASSERT_TRUE(await(connected));
    ASSERT_TRUE(await(done));
    // Lets queued work on the window thread run before the state is checked.
    settle();
    EXPECT_FALSE(m.readingSecret());
    // In the "typed in the server form" case the typed secret wins over the saved one, because the
    // late keychain answer is not applied.
    EXPECT_EQ(box->secret(id), c.boxed);
    // Only an empty keychain leads to a prompt; every action that ended the wait, or supplied a
    // secret, leaves no prompt.
    EXPECT_EQ(m.secretRequest(), c.asks ? std::optional(password) : std::nullopt);
    EXPECT_EQ(m.connected(), c.connected) << message(m.failure());
    EXPECT_FALSE(m.isLoading());
    m.disconnect();
  }
}

TEST_F(SFTPModelTest, ARememberedFolderThatIsGoneFallsBackToTheStartFolder) {
  // Start folders on the server side that exist, beside a remembered folder that does not.
  const std::string start = local->dir.mkdir("server/start").string();
  const std::string kept = local->dir.mkdir("server/kept").string();
  const std::string gone = srv + "/gone";
  struct Case {
    std::string remembered;
    std::optional<std::string> startPath;
    std::optional<std::string> shown;  // none: nothing connects
    bool notice;
  };
  // A gone remembered folder falls back to the start folder, or to the server's own start folder
  // when there is none, and shows a notice. A remembered folder that still exists is used without
  // one. When the fallback is gone too, nothing connects.
  const Case cases[] = {
      {gone, start, start, true},
      {kept, start, kept, false},
      {gone, std::nullopt, local->root.string(), true},  // the server's own start folder
      {gone, srv + "/also-gone", std::nullopt, false},
  };
  for (const auto& c : cases) {
    // The remembered folders are a JSON object keyed by host; this server's host key is
    // "localhost".
    local->dir.write("store/sftp-last-paths.json", R"({"localhost":")" + c.remembered + "\"}");
    auto& m = make();
    server.startPath = c.startPath;
    ASSERT_TRUE(await(m.connect(server)));
    // The stored paths are read only after waitForSaves, so they reflect this connect.
    m.waitForSaves();
    const auto paths = decodeJson<std::map<std::string, std::string>>(
        std::string_view(readFile(storeDir / "sftp-last-paths.json")));
    ASSERT_TRUE(paths);
    if (c.shown) {
      ASSERT_TRUE(m.listing()) << message(m.failure());
      EXPECT_EQ(m.listing()->path, *c.shown);
      EXPECT_EQ(m.connected(), server);
      EXPECT_EQ(paths->at("localhost"), *c.shown);
    } else {
      EXPECT_FALSE(m.connected());
      EXPECT_EQ(m.failure()->kind, SFTPFailure::Kind::notFound) << message(m.failure());
      // After the failed connect the gone folder is removed from the remembered folders, not kept
      // for the next try.
      EXPECT_FALSE(paths->contains("localhost"));  // the gone folder is forgotten
    }
    // The notice names the gone folder, followed by kGoneNoticeTail, and appears only when the
    // fallback connected.
    EXPECT_EQ(m.notice(), c.notice ? std::optional(gone + std::string(SFTPModel::kGoneNoticeTail))
                                   : std::nullopt);
    EXPECT_FALSE(m.isLoading());
    EXPECT_FALSE(m.connecting());
  }
}

TEST_F(SFTPModelTest, AReadThatEndsAfterADisconnectOrANewerReadIsDropped) {
  auto& m = make();
  server.startPath = srv;
  // The text "pwd" is held, so the connect's listing run blocks while the model shows it as
  // loading and connecting.
  gate->hold("pwd");
  auto late = m.connect(server);
  ASSERT_TRUE(waitUntil([&] { return gate->waiting() == 1; }));
  EXPECT_TRUE(m.isLoading());
  EXPECT_EQ(m.connecting(), server.id);
  // Disconnecting while the read is held; when the late read finishes it must change nothing.
  m.disconnect();
  gate->release("pwd");
  // The late result is dropped, so no listing and no failure appear, and loading and connecting
  // end.
  ASSERT_TRUE(await(late));
  EXPECT_FALSE(m.connected());
  EXPECT_FALSE(m.listing());
  EXPECT_FALSE(m.failure());
  EXPECT_FALSE(m.isLoading());
  EXPECT_FALSE(m.connecting());

  // Two reads at once: the older one ends last and is dropped.
  local->dir.mkdir("server/srv/a");
  local->dir.mkdir("server/srv/b");
  connectTo(srv);
  // This text is only in the batch of the navigation to "a", so that read is held while the
  // navigation to "b" runs freely.
  const std::string slow = "cd " + SFTPPath::escape(srv + "/a") + "\n";
  // Held before navigating, so the read for "a" blocks once it starts.
  gate->hold(slow);
  auto older = m.navigate(srv + "/a");
  ASSERT_TRUE(waitUntil([&] { return gate->waiting() == 1; }));
  // The newer navigation finishes first and its listing is shown.
  ASSERT_TRUE(await(m.navigate(srv + "/b")));
  EXPECT_EQ(m.listing()->path, srv + "/b");
  EXPECT_FALSE(m.isLoading());
  gate->release(slow);
  ASSERT_TRUE(await(older));
  // The older read ends last and is dropped; the listing stays on "b".
  EXPECT_EQ(m.listing()->path, srv + "/b");
  EXPECT_FALSE(m.isLoading());
}

// ---------------------------------------------------------------------------------------------
// Browsing

TEST_F(SFTPModelTest, PathRules) {
  struct Case {
    std::string path, key, parent;
  };
  // cacheKey strips one trailing slash except from the root, so "/var//" gives "/var/". parentPath
  // of the root is the root, and a relative path has the parent "/".
  const Case cases[] = {
      {"/var/www", "/var/www", "/var"},  {"/var", "/var", "/"},
      {"/var/www/", "/var/www", "/var"}, {"/", "/", "/"},
      {"/var//", "/var/", "/var"},       {"relative", "relative", "/"},
  };
  // The path is streamed with each failure so the failing case can be found.
  for (const auto& c : cases) {
    EXPECT_EQ(SFTPModel::cacheKey(c.path), c.key) << c.path;
    EXPECT_EQ(SFTPModel::parentPath(c.path), c.parent) << c.path;
  }
  EXPECT_EQ(SFTPModel::childPath("/", "logs"), "/logs");
  EXPECT_EQ(SFTPModel::childPath("/var", "logs"), "/var/logs");
}

TEST_F(SFTPModelTest, CachedFoldersAreShownWithoutStartingAProgram) {
  local->dir.write("server/srv/var/www/index.html", "<p>");
  local->dir.mkdir("server/srv/var/www/site");
  const std::string var = srv + "/var";
  const std::string www = var + "/www";
  auto& m = make();
  connectTo(www);
  m.setSelection({"index.html"});
  ASSERT_TRUE(await(m.up()));
  EXPECT_EQ(m.listing()->path, var);
  EXPECT_TRUE(m.selection().empty());  // another folder
  EXPECT_FALSE(m.shownFromMemory());

  // Runs counted from here on must stay the same for every navigation served from the cache.
  const int runs = gate->runs();
  QSignalSpy loading(&m, &SFTPModel::isLoadingChanged);
  // A failure and a notice set beforehand show what cached browsing clears and what it keeps.
  m.setFailure(SFTPFailure::other("an older failure"));
  m.setNotice("a notice browsing keeps");
  const auto before = std::chrono::system_clock::now();
  // "www/" is looked up under its key without the slash and served from memory.
  ASSERT_TRUE(await(m.navigate(www + "/")));  // found under its key without the slash
  EXPECT_EQ(m.listing()->path, www);
  ASSERT_TRUE(m.shownFromMemory());
  // shownFromMemory is the time of the cached read, which came before this navigation.
  EXPECT_LT(*m.shownFromMemory(), before);
  EXPECT_FALSE(m.failure());
  EXPECT_EQ(m.notice(), "a notice browsing keeps");
  ASSERT_TRUE(await(m.up()));
  EXPECT_EQ(m.listing()->path, var);
  // Navigating into the cache and back up started no program and emitted no loading signal.
  EXPECT_EQ(gate->runs(), runs);
  EXPECT_EQ(loading.count(), 0);
  m.waitForSaves();
  // The folder reached from memory is still saved as the remembered folder.
  EXPECT_EQ(readFile(storeDir / "sftp-last-paths.json").find(var) != std::string::npos, true);

  // A refresh reads again and keeps the selected names that still exist.
  m.setSelection({"www", "nope"});
  // A refresh runs one read and keeps only the selected names found in the new listing: "www"
  // stays and "nope" goes.
  ASSERT_TRUE(await(m.refresh()));
  EXPECT_EQ(gate->runs(), runs + 1);
  EXPECT_FALSE(m.shownFromMemory());
  EXPECT_EQ(m.selection(), NameSet{"www"});

  // While a read runs the cache is not used: the navigation reads too, and the latest decides.
  gate->hold("pwd");
  // The refresh's read is held, so the navigation that follows cannot use the cache and reads as
  // well; two runs wait.
  auto refreshing = m.refresh();
  auto navigating = m.navigate(www);
  ASSERT_TRUE(waitUntil([&] { return gate->waiting() == 2; }));
  gate->release("pwd");
  ASSERT_TRUE(await(refreshing));
  ASSERT_TRUE(await(navigating));
  EXPECT_EQ(m.listing()->path, www);
  EXPECT_FALSE(m.shownFromMemory());

  // A path that is not absolute is refused before any program starts.
  const int beforeRelative = gate->runs();
  // A relative path fails validation before any program starts, and the listing stays where it
  // was.
  ASSERT_TRUE(await(m.navigate("var/www")));
  EXPECT_EQ(m.failure(), SFTPFailure::invalid("Enter an absolute path such as /var/www."));
  EXPECT_EQ(m.listing()->path, www);
  EXPECT_EQ(gate->runs(), beforeRelative);

  // The root has no parent; an empty path is the folder the server starts in.
  ASSERT_TRUE(await(m.navigate("/")));
  // Up from the root changes nothing and starts no program.
  EXPECT_EQ(m.listing()->path, "/");
  const int atRoot = gate->runs();
  ASSERT_TRUE(await(m.up()));
  EXPECT_EQ(gate->runs(), atRoot);
  // An empty path lists the folder the server starts in, which is the local server root.
  ASSERT_TRUE(await(m.navigate("")));
  EXPECT_EQ(m.listing()->path, local->root.string());
}

TEST_F(SFTPModelTest, ActivatingEntriesByKind) {
  local->dir.write("server/srv/logs/today.log", "ok");
  local->dir.write("server/srv/notes.txt", "notes");
  fs::create_directory_symlink(srv + "/logs", srv + "/to-logs");
  fs::create_symlink(srv + "/notes.txt", srv + "/to-notes");
  // A named pipe, which is neither a regular file nor a folder.
  ASSERT_EQ(::mkfifo((srv + "/pipe").c_str(), 0600), 0);
  auto& m = make();
  connectTo(srv);

  const int runs = gate->runs();
  // A pipe only gets a notice, and no program starts.
  ASSERT_TRUE(await(m.activate(entryNamed(m, "pipe"))));
  EXPECT_EQ(m.notice(), "pipe is not a regular file or a folder.");
  EXPECT_EQ(gate->runs(), runs);

  // A link to a folder navigates into it.
  ASSERT_TRUE(await(m.activate(entryNamed(m, "to-logs"))));
  ASSERT_TRUE(m.listing());
  EXPECT_EQ(m.listing()->path, srv + "/logs");  // sftp reports the folder the link leads to
  EXPECT_EQ(m.listing()->entries.front().name, "today.log");
  ASSERT_TRUE(await(m.navigate(srv)));

  // A link to a file opens its working copy with an application; the listing stays put.
  ASSERT_TRUE(await(m.activate(entryNamed(m, "to-notes"))));
  EXPECT_FALSE(m.failure()) << message(m.failure());
  EXPECT_EQ(m.listing()->path, srv);
  // The recorded path is the working copy, whose content is the linked file's.
  ASSERT_EQ(desktop->opened.size(), 1u);
  EXPECT_EQ(readFile(desktop->opened[0].second), "notes");

  ASSERT_TRUE(await(m.activate(entryNamed(m, "logs"))));
  EXPECT_EQ(m.listing()->path, srv + "/logs");
}

// ---------------------------------------------------------------------------------------------
// Working copies, opening and the edit watcher

TEST_F(SFTPModelTest, ProgramsAndLaunchersNeedAChosenApplication) {
  TempDir files;
  // The baseline is an ordinary text file with no execute bit; each case changes only its name,
  // permissions, kind and content.
  RemoteEntry plain{"notes.txt", RemoteEntry::Kind::file, 5, "-rw-r--r--", "Jan 1 00:00", {}};
  auto with = [](RemoteEntry entry, std::string name, std::string permissions,
                 RemoteEntry::Kind kind = RemoteEntry::Kind::file) {
    entry.name = std::move(name);
    entry.permissions = std::move(permissions);
    entry.kind = kind;
    return entry;
  };
  // Built with an explicit length of 20, so the NUL bytes inside it are kept.
  const std::string elf(
      "\x7f"
      "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x3e\0",
      20);
  struct Case {
    RemoteEntry entry;
    std::string content;
    bool chosenOnly;
  };
  // Any execute bit, a setuid bit, a launcher by name in any letter case or by content, a program
  // by content, and an .exe name all need a chosen application. A plain file, an image, and a link
  // whose permissions show execute bits do not.
  const Case cases[] = {
      {plain, "hello", false},
      {with(plain, "run.txt", "-rwxr-xr-x"), "hello", true},
      {with(plain, "setuid.txt", "-rwsr--r--"), "hello", true},
      {with(plain, "others.txt", "-rw-r--r-x"), "hello", true},
      {with(plain, "app.desktop", "-rw-r--r--"), "[Desktop Entry]\nExec=sh\n", true},
      {with(plain, "App.DESKTOP", "-rw-r--r--"), "x", true},
      {with(plain, "launcher", "-rw-r--r--"), "[Desktop Entry]\nType=Application\nExec=sh\n", true},
      {with(plain, "tool", "-rw-------"), elf, true},
      {with(plain, "install", "-rw-------"), "#!/bin/sh\necho hi\n", true},
      {with(plain, "setup.exe", "-rw-------"), "MZ", true},
      {with(plain, "photo.png", "-rw-r--r--"), "\x89PNG\r\n\x1a\n", false},
      {with(plain, "to-notes", "lrwxrwxrwx", RemoteEntry::Kind::link), "hello", false},
  };
  for (const auto& c : cases) {
    const auto path = files.write(c.entry.name, c.content).string();
    // Each case writes its own file, because the decision reads the content as well as the entry.
    EXPECT_EQ(SFTPModel::needsChosenApplication(c.entry, path), c.chosenOnly) << c.entry.name;
  }
}

TEST_F(SFTPModelTest, OpeningWorkingCopies) {
  local->dir.write("server/srv/readme.txt", "read me");
  local->dir.write("server/srv/tool", "#!/bin/sh\necho hi\n");
  // Owner has all rights, so the file is a program by its execute bit as well as its shebang line.
  fs::permissions(srv + "/tool", fs::perms::owner_all | fs::perms::group_read);
  auto& m = make();
  connectTo(srv);
  const auto readme = entryNamed(m, "readme.txt");

  ASSERT_TRUE(await(m.activate(readme)));
  ASSERT_EQ(desktop->opened.size(), 1u);
  // Working copies are keyed by their full remote path.
  const auto& copy = m.copies().at(srv + "/readme.txt");
  EXPECT_EQ(desktop->opened[0], std::pair(std::string("editor.desktop"), copy.url));
  EXPECT_EQ(copy.url, m.client().workingURL(server, srv + "/readme.txt", "open"));
  // The working copy must be readable and writable by its owner only.
  struct stat info {};
  ASSERT_EQ(::stat(copy.url.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(m.opening());
  EXPECT_TRUE(m.isWatching());

  // Unchanged on the server: not fetched again.
  const int runs = gate->runs();
  // The entry's listed state still matches the copy, so the file is reopened without fetching it
  // again.
  ASSERT_TRUE(await(m.open(readme, std::nullopt)));
  EXPECT_EQ(gate->runs(), runs);
  EXPECT_EQ(desktop->opened.size(), 2u);

  // With no default application the model shows a notice instead of opening anything.
  desktop->defaults.clear();  // no application for the type
  ASSERT_TRUE(await(m.open(readme, std::nullopt)));
  EXPECT_EQ(m.notice(),
            "No app on this Mac is set to open readme.txt. Right-click it and pick one under Open "
            "With.");

  // A program from the server goes only to an application the user picks.
  const auto tool = entryNamed(m, "tool");
  desktop->defaults = {app("runner.desktop")};
  // Nothing new is opened; the count stays at two.
  ASSERT_TRUE(await(m.activate(tool)));
  EXPECT_EQ(desktop->opened.size(), 2u);
  EXPECT_EQ(m.notice(),
            "tool is a program or a launcher, so it is not opened with the default app. "
            "Right-click it and pick one under Open With.");
  ASSERT_TRUE(await(m.open(tool, app("editor.desktop"))));
  ASSERT_EQ(desktop->opened.size(), 3u);
  EXPECT_EQ(desktop->opened[2].first, "editor.desktop");

  // A fetch failure is published; the copies stay as they were.
  fs::remove(srv + "/readme.txt");
  auto gone = readme;
  gone.size = 99;  // listed differently, so the held copy is not reused
  const auto copies = m.copies();
  // The fetch fails because the file is gone. The failure is not found, and the copies map stays
  // equal to what it was before.
  ASSERT_TRUE(await(m.open(gone, std::nullopt)));
  EXPECT_EQ(m.failure()->kind, SFTPFailure::Kind::notFound) << message(m.failure());
  EXPECT_EQ(m.copies(), copies);
  EXPECT_FALSE(m.opening());
}

TEST_F(SFTPModelTest, ApplicationsForANameWithoutRepeatsAndAtMostFourteen) {
  auto& m = make();
  // Ten applications for markdown, and two of the same ones among the plain-text applications.
  auto& markdown = desktop->byName["notes.md"];
  for (int i = 0; i < 10; ++i) markdown.push_back(app("md" + std::to_string(i) + ".desktop"));
  auto& plain = desktop->byName["plain.txt"];
  // md0 and md1 are already offered for notes.md, so they are skipped when the plain-text
  // applications are appended.
  plain = {app("md0.desktop"), app("md1.desktop")};
  for (int i = 0; i < 6; ++i) plain.push_back(app("plain" + std::to_string(i) + ".desktop"));
  desktop->byName["blob.zzqx"] = {app("hex.desktop")};

  auto ids = [](const std::vector<DesktopApplication>& apps) {
    std::vector<std::string> out;
    for (const auto& a : apps) out.push_back(a.id);
    return out;
  };
  // The markdown file's own ten come first, then plain-text applications without repeats: plain0
  // to plain3 fill places ten to thirteen, up to kApplicationLimit.
  const auto offered = ids(m.applications("notes.md"));
  ASSERT_EQ(offered.size(), SFTPModel::kApplicationLimit);
  EXPECT_EQ(offered[9], "md9.desktop");
  EXPECT_EQ(offered[10], "plain0.desktop");
  EXPECT_EQ(offered[13], "plain3.desktop");
  // Not a text kind: no plain-text editors.
  EXPECT_EQ(ids(m.applications("blob.zzqx")), std::vector<std::string>{"hex.desktop"});
}

TEST_F(SFTPModelTest, AnEditedCopyIsListedAndGoesBackThroughARealPlan) {
  local->dir.write("server/srv/notes.txt", "first");
  auto& m = make();
  connectTo(srv);
  m.setSelection({"notes.txt"});
  // Loading the preview fetches a working copy and records the listed state and the file stamp
  // that later edits are judged against.
  ASSERT_TRUE(await(m.loadPreview()));
  EXPECT_EQ(textOf(m.preview()), "first");
  const std::string remote = srv + "/notes.txt";
  const WorkingCopy fetched = m.copies().at(remote);
  // The copy remembers the server's state at fetch time, used later to tell whether the server's
  // file has changed.
  EXPECT_EQ(fetched.remoteState, entryNamed(m, "notes.txt").state());
  EXPECT_EQ(fetched.stamp, SFTPClient::stamp(fetched.url));

  // Edited in another application: the watcher lists it and the preview follows.
  std::ofstream(fetched.url, std::ios::app) << ", edited";
  // The watcher must notice the outside edit within 2.5 seconds, and the preview then shows the
  // edited text.
  ASSERT_TRUE(waitUntil([&] { return m.changedCopies().size() == 1; }, 2500ms));
  ASSERT_TRUE(waitUntil([&] { return textOf(m.preview()) == "first, edited"; }));

  m.uploadChanges(m.changedCopies().front());
  ASSERT_EQ(planners.size(), 1u);
  // Calling the planner builds the upload plan now. It warns once because the server's file will
  // be replaced.
  auto plan = planners[0]({});
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_EQ(plan->warnings.size(), 1u);  // it replaces the server's file, unchanged since
  // The plan runs through the same gate with an SFTP verifier, as the application would run it.
  OperationCoordinator coordinator(
      gate, OperationCoordinator::Registry{{"sftp", std::make_shared<SFTPVerifier>(m.client())}},
      std::make_shared<SystemClock>(), local->home.string());
  const auto record = coordinator.execute(*plan);
  ASSERT_EQ(record.status, OperationRecord::Status::succeeded) << record.message;
  EXPECT_EQ(readFile(remote), "first, edited");

  // finished renews the copy from the uploaded file instead of fetching it again.
  ASSERT_TRUE(await(m.finished(*plan, record)));
  // The preview is loaded again from the renewed copy, without fetching the file again.
  EXPECT_EQ(textOf(m.preview()), "first, edited");
  // 13 is the length of "first, edited": 5 for "first" plus 8 for ", edited".
  EXPECT_EQ(m.preview()->entry.size, 13);
  const auto renewed = m.copies().at(remote);
  EXPECT_FALSE(renewed.changed);
  EXPECT_EQ(renewed.stamp, SFTPClient::stamp(renewed.url));
  auto listing = m.client().list(server, srv);
  ASSERT_TRUE(listing);
  const auto onServer = std::find_if(listing->entries.begin(), listing->entries.end(),
                                     [](const RemoteEntry& e) { return e.name == "notes.txt"; });
  // The renewed copy's remote state equals the server's entry read straight from the client, so
  // the next open will not refetch.
  EXPECT_EQ(renewed.remoteState, onServer->state());
  EXPECT_TRUE(m.changedCopies().empty());

  // Text saved from the editor asks for a plan, also when nothing changed.
  ASSERT_TRUE(await(m.upload(std::string("third"), renewed)));
  // Saving text writes it into the copy and asks for a plan even when the text is unchanged, as
  // the next call shows.
  ASSERT_EQ(planners.size(), 2u);
  // The copy on disk holds the saved text and keeps its owner-only mode.
  EXPECT_EQ(readFile(renewed.url), "third");
  struct stat info {};
  ::stat(renewed.url.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The copy is listed as changed until its upload finishes.
  EXPECT_EQ(m.changedCopies().size(), 1u);
  ASSERT_TRUE(await(m.upload(std::string("third"), m.copies().at(remote))));
  EXPECT_EQ(planners.size(), 3u);
  ASSERT_TRUE(await(m.loadPreview()));
  EXPECT_EQ(textOf(m.preview()), "third");

  // Discarding throws the edit away and shows the server's file again.
  ASSERT_TRUE(await(m.discardChanges(m.copies().at(remote))));
  // Discarding fetches the server's file again, so the copy and the preview go back to the last
  // uploaded text.
  EXPECT_EQ(textOf(m.preview()), "first, edited");
  EXPECT_EQ(readFile(renewed.url), "first, edited");
  EXPECT_TRUE(m.changedCopies().empty());
}

TEST_F(SFTPModelTest, ChangedCopiesAreListedByName) {
  // Three names that differ only in letter case or order.
  for (const char* name : {"b.txt", "a.txt", "B.txt"})
    local->dir.write("server/srv/" + std::string(name), "x");
  auto& m = make();
  connectTo(srv);
  for (const char* name : {"b.txt", "a.txt", "B.txt"}) {
    m.setSelection({name});
    ASSERT_TRUE(await(m.loadPreview()));
    std::ofstream(m.copies().at(srv + "/" + name).url, std::ios::app) << "y";
  }
  // checkEdits finds the changes at once, without waiting for the watcher.
  ASSERT_TRUE(await(m.checkEdits()));
  std::vector<std::string> names;
  for (const auto& copy : m.changedCopies()) names.push_back(copy.name);
  // Sorted by byte value: upper-case "B" comes before lower-case "a" and "b".
  EXPECT_EQ(names, (std::vector<std::string>{"B.txt", "a.txt", "b.txt"}));
  // Disconnecting stops the watcher, forgets every copy and deletes the server's working folder.
  m.disconnect();
  EXPECT_FALSE(m.isWatching());
  EXPECT_TRUE(m.copies().empty());
  EXPECT_FALSE(fs::exists(m.client().workingRoot() + "/" + server.id.toString()));
}

// ---------------------------------------------------------------------------------------------
// Previews

TEST_F(SFTPModelTest, PreviewsOfOneSelectedEntry) {
  // 200,000 bytes is the largest text preview, so exact.txt is shown and over.txt, one byte
  // longer, is not.
  local->dir.write("server/srv/exact.txt", std::string(200'000, 'a'));
  local->dir.write("server/srv/over.txt", std::string(200'001, 'b'));
  local->dir.write("server/srv/zero.txt", std::string("a\0b", 3));
  local->dir.write("server/srv/latin.txt", "caf\xe9");
  local->dir.write("server/srv/empty.txt", "");
  local->dir.write("server/srv/.env", "SECRET_NAME=1");
  local->dir.write("server/srv/data.zzqx", "?");
  local->dir.write("server/srv/image.png", "\x89PNG\r\n\x1a\n");
  local->dir.write("server/srv/doc.pdf", "%PDF-1.4");
  local->dir.mkdir("server/srv/folder");
  fs::create_symlink(srv + "/exact.txt", srv + "/link.txt");
  auto& m = make();
  connectTo(srv);

  const std::string larger =
      "Larger than 200 KB: not fetched for a preview. Open it in an app instead.";
  struct Case {
    NameSet selection;
    std::string shown;
  };
  // Hidden names get no preview while hidden files are not shown, and two selected names give
  // none. Folders, links and unknown kinds give notes; images and PDFs give file content.
  const Case cases[] = {
      {{"exact.txt"}, std::string(200'000, 'a')},
      {{"over.txt"}, larger},
      {{"zero.txt"}, "This file is not plain text, so it is not shown."},
      {{"latin.txt"}, "This file is not plain text, so it is not shown."},
      {{"empty.txt"}, ""},
      {{".env"}, "<none>"},  // hidden
      {{"exact.txt", "empty.txt"}, "<none>"},
      {{"folder"}, "Folder. Double-click to open it."},
      {{"link.txt"}, "Not a regular file."},
      {{"data.zzqx"}, "No preview for this kind of file. Open it in an app instead."},
      {{"image.png"}, "<file>"},
      {{"doc.pdf"}, "<file>"},
  };
  // The first selected name is streamed, so a failure names its case.
  for (const auto& c : cases) {
    m.setSelection(c.selection);
    ASSERT_TRUE(await(m.loadPreview()));
    EXPECT_EQ(textOf(m.preview()), c.shown) << *c.selection.begin();
  }
  // A file over the limit is never fetched for a preview.
  EXPECT_FALSE(m.copies().contains(srv + "/over.txt"));
  m.setSelection({"image.png"});
  ASSERT_TRUE(await(m.loadPreview()));
  // An image preview points at the image's working copy.
  EXPECT_EQ(std::get<RemotePreview::Image>(m.preview()->content).url,
            m.copies().at(srv + "/image.png").url);
  // With hidden files shown, the .env file gets a normal text preview.
  m.setShowHidden(true);
  m.setSelection({".env"});
  ASSERT_TRUE(await(m.loadPreview()));
  EXPECT_EQ(textOf(m.preview()), "SECRET_NAME=1");
  // With previews turned off, loading gives no preview at all.
  m.setShowPreview(false);
  ASSERT_TRUE(await(m.loadPreview()));
  EXPECT_FALSE(m.preview());
  m.setShowPreview(true);

  // Over the limit, an edited working copy is shown from this machine.
  ASSERT_TRUE(await(m.open(entryNamed(m, "over.txt"), app("editor.desktop"))));
  // The copy is opened explicitly to make it, then edited on this machine; checkEdits marks it
  // changed.
  std::ofstream(m.copies().at(srv + "/over.txt").url, std::ios::trunc) << "edited here";
  ASSERT_TRUE(await(m.checkEdits()));
  m.setSelection({"over.txt"});
  ASSERT_TRUE(await(m.loadPreview()));
  EXPECT_EQ(textOf(m.preview()), "edited here");

  // A preview that arrives after the selection moved on is dropped.
  local->dir.write("server/srv/slow.txt", "slow");
  ASSERT_TRUE(await(m.refresh()));
  // The held text is in the batch for slow.txt's fetch, so that preview stays loading.
  gate->hold("slow.txt");
  m.setSelection({"slow.txt"});
  auto slow = m.loadPreview();
  // The loading state is published at once, before the fetch finishes.
  EXPECT_EQ(textOf(m.preview()), "<loading>");
  ASSERT_TRUE(waitUntil([&] { return gate->waiting() == 1; }));
  // The selection moves on to a file whose preview loads while the slow fetch is still held.
  m.setSelection({"empty.txt"});
  ASSERT_TRUE(await(m.loadPreview()));
  EXPECT_EQ(textOf(m.preview()), "");
  gate->release("slow.txt");
  ASSERT_TRUE(await(slow));
  // The late slow.txt preview is dropped and the empty.txt preview stays.
  EXPECT_EQ(textOf(m.preview()), "");
  EXPECT_EQ(m.preview()->entry.name, "empty.txt");

  // Reloading the entry shown shows no loading state in between.
  QSignalSpy changes(&m, &SFTPModel::previewChanged);
  // Reloading the entry already shown emits no previewChanged, so no loading state flashes in
  // between.
  ASSERT_TRUE(await(m.loadPreview()));
  EXPECT_EQ(changes.count(), 0);

  // Disconnecting clears the preview.
  m.disconnect();
  EXPECT_FALSE(m.preview());
}

TEST_F(SFTPModelTest, TheSampleDisplayNeedsNoConnection) {
  auto& m = make();
  // A listing made in memory; no server is read.
  RemoteListing sample{"/var/www", {}, false};
  sample.entries.push_back({"index.html", RemoteEntry::Kind::file, 10, "-rw-r--r--", "Jan 1", {}});
  sample.entries.push_back({"app.js", RemoteEntry::Kind::file, 10, "-rw-r--r--", "Jan 1", {}});
  SFTPServer demo;
  demo.host = "www.example.com";
  QSignalSpy loading(&m, &SFTPModel::isLoadingChanged);
  const std::map<std::string, std::string> texts{{"index.html", "<h1>Hi</h1>"}};

  // show connects the demo record, selects the given name and previews it from `texts`.
  m.show(sample, demo, texts, std::string("index.html"));
  EXPECT_EQ(m.connected(), demo);
  EXPECT_EQ(m.selection(), NameSet{"index.html"});
  EXPECT_EQ(textOf(m.preview()), "<h1>Hi</h1>");
  // An entry without a text gets the sample note.
  m.show(sample, demo, texts, std::string("app.js"));
  EXPECT_EQ(textOf(m.preview()), "Sample data.");
  // A load attempt on sample data gives a different note, and nothing is fetched.
  ASSERT_TRUE(await(m.loadPreview()));
  EXPECT_EQ(textOf(m.preview()), "Sample data: nothing to fetch.");
  m.show(sample, demo, texts, std::nullopt);
  EXPECT_TRUE(m.selection().empty());
  EXPECT_FALSE(m.preview());
  // Opening sample entries does nothing: no application is asked, no program runs and no loading
  // is signalled.
  ASSERT_TRUE(await(m.open(sample.entries[0], std::nullopt)));
  EXPECT_TRUE(desktop->opened.empty());
  EXPECT_EQ(loading.count(), 0);
  EXPECT_EQ(gate->runs(), 0);
}

// ---------------------------------------------------------------------------------------------
// Downloads and change plans

TEST_F(SFTPModelTest, ThreeDownloadsWithTheMiddleOneFailing) {
  // Each file holds its own name as content, so a download can be matched to its source.
  for (const char* name : {"a.txt", "b.txt", "c.txt"})
    local->dir.write("server/srv/" + std::string(name), name);
  const std::string folder = local->dir.mkdir("Downloads").string();
  auto& m = make();
  m.setDownloadFolder(folder);
  connectTo(srv);
  // With nothing selected, download adds no row.
  ASSERT_TRUE(await(m.download()));  // nothing selected
  EXPECT_TRUE(m.downloads().empty());

  m.setSelection({"a.txt"});
  ASSERT_TRUE(await(m.download()));
  ASSERT_EQ(m.downloads().size(), 1u);
  const auto earlier = m.downloads();

  m.setSelection({"c.txt", "a.txt", "b.txt"});
  fs::remove(srv + "/b.txt");
  // Held so the batch download is still running when a second download is asked for.
  gate->hold("c.txt");
  auto running = m.download();
  EXPECT_TRUE(m.isDownloading());
  ASSERT_TRUE(waitUntil([&] { return gate->waiting() == 1; }));
  // A download asked for while another runs is ignored, so the rows stay as they were.
  ASSERT_TRUE(await(m.download()));  // one download at a time
  EXPECT_EQ(m.downloads(), earlier);
  gate->release("c.txt");
  ASSERT_TRUE(await(running));
  EXPECT_FALSE(m.isDownloading());

  const auto& rows = m.downloads();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].name, "a.txt");
  EXPECT_EQ(rows[1].name, "b.txt");
  EXPECT_EQ(rows[2].name, "c.txt");
  // New rows, sorted by name, are placed before the earlier row.
  EXPECT_EQ(rows[3], earlier[0]);
  // a.txt already exists in the folder from the first download, so this one gets the name a-2.txt.
  EXPECT_EQ(rows[0].url, folder + "/a-2.txt");
  EXPECT_EQ(readFile(*rows[2].url), "c.txt");
  // b.txt was removed on the server, so its row has a problem and no file, while the rows on
  // either side succeeded.
  EXPECT_FALSE(rows[1].url);
  ASSERT_TRUE(rows[1].problem);
  EXPECT_TRUE(rows[1].problem->starts_with("Not found on the server: ")) << *rows[1].problem;
  // Every row has exactly one of a file or a problem.
  for (const auto& row : rows) EXPECT_NE(row.url.has_value(), row.problem.has_value());
}

// Sets environment variables for the length of a test and puts back what was there.
class ScopedEnvironment {
 public:
  // The old value of each variable is saved before it is overwritten, and none when the variable
  // was unset.
  explicit ScopedEnvironment(std::vector<std::pair<std::string, std::string>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  // Variables that were unset before are unset again, not set to an empty value.
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A fresh account: its home has no Downloads folder yet, and its desktop may name another one.
TEST_F(SFTPModelTest, DownloadsGoToTheSystemsFolderAndMakeItWhenMissing) {
  local->dir.write("server/srv/readme.txt", "read me");
  const std::string home = local->home.string();
  // HOME and XDG_CONFIG_HOME point into the test's own home, so the desktop's user-dirs file is
  // read from there.
  const ScopedEnvironment environment({{"HOME", home}, {"XDG_CONFIG_HOME", home + "/.config"}});
  // umask can only be read by setting it; the old mask is put back right away and used to compute
  // the expected folder mode.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  struct Case {
    const char* userDirs;  // the desktop's user-dirs.dirs; none when null
    bool sandbox;
    std::string folder;
  };
  // Without a user-dirs file the folder is ~/Downloads. The desktop's XDG_DOWNLOAD_DIR, with $HOME
  // expanded, is used outside the sandbox only.
  const Case cases[] = {
      {nullptr, false, home + "/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Incoming/Files\"\n", false, home + "/Incoming/Files"},
      // The sample Mac keeps its own Downloads, whatever this desktop says.
      {"XDG_DOWNLOAD_DIR=\"$HOME/Incoming/Files\"\n", true, home + "/Downloads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder + (c.sandbox ? " (sandbox)" : ""));
    // Earlier folders and config are removed so each case starts without the folder it expects.
    fs::remove_all(home + "/Downloads");
    fs::remove_all(home + "/Incoming");
    fs::remove_all(home + "/.config");
    if (c.userDirs) local->dir.write("home/.config/user-dirs.dirs", c.userDirs);
    auto& m = make(c.sandbox);
    EXPECT_EQ(m.downloadFolder(), c.folder);
    EXPECT_EQ(SFTPModel::defaultDownloadFolder(home, c.sandbox), c.folder);
    // Neither creation nor defaultDownloadFolder creates the folder; only a download does.
    EXPECT_FALSE(fs::exists(c.folder));  // nothing is made before a download needs it
    if (c.sandbox) continue;

    connectTo(srv);
    m.setSelection({"readme.txt"});
    ASSERT_TRUE(await(m.download()));
    ASSERT_EQ(m.downloads().size(), 1u);
    EXPECT_EQ(m.downloads()[0].url, c.folder + "/readme.txt")
        << m.downloads()[0].problem.value_or("");
    EXPECT_EQ(readFile(c.folder + "/readme.txt"), "read me");
    // The notice names the folder created, followed by kCreatedFolderTail.
    EXPECT_EQ(m.notice(), c.folder + std::string(SFTPModel::kCreatedFolderTail));
    // Every folder made on the way has the usual mode.
    for (fs::path made = c.folder; made != local->home; made = made.parent_path()) {
      // Each folder level up to the home was created with 0755 less the umask.
      struct stat info {};
      ASSERT_EQ(::stat(made.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0755 & ~mask) << made;
    }

    // The next download finds the folder and says nothing about it.
    m.setNotice(std::nullopt);
    // The folder now exists, so no notice appears, and the second readme is named readme-2.txt.
    ASSERT_TRUE(await(m.download()));
    EXPECT_EQ(m.downloads()[0].url, c.folder + "/readme-2.txt");
    EXPECT_FALSE(m.notice());
  }
}

TEST_F(SFTPModelTest, ADownloadFolderThatCannotBeMadeFailsEveryRow) {
  local->dir.write("server/srv/a.txt", "a");
  local->dir.write("server/srv/b.txt", "b");
  // A regular file is used where a folder is expected.
  const std::string blocker = local->dir.write("blocker", "a file").string();
  struct Case {
    std::string folder;
    std::string problem;
  };
  // A folder under a file cannot be created and reports the system's error text. The file itself
  // as the folder is refused as not a folder.
  const Case cases[] = {
      {blocker + "/Downloads",
       "Could not create the folder " + blocker + "/Downloads: Not a directory"},
      {blocker, blocker + " is not a folder."},
  };
  auto& m = make();
  connectTo(srv);
  for (const auto& c : cases) {
    m.setDownloadFolder(c.folder);
    m.setSelection({"a.txt", "b.txt"});
    ASSERT_TRUE(await(m.download()));
    ASSERT_GE(m.downloads().size(), 2u);
    // Both selected files get the same problem and no file.
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_FALSE(m.downloads()[i].url);
      EXPECT_EQ(m.downloads()[i].problem, c.problem);
    }
    // A failed folder creation gives no notice, only the row problems.
    EXPECT_FALSE(m.notice());
  }
  // The blocking file is left untouched.
  EXPECT_EQ(readFile(blocker), "a file");
}

TEST_F(SFTPModelTest, UploadsLeaveTheWorkingCopiesOut) {
  TempDir files;
  // The working root used for the checks, with a sibling folder whose name starts with the same
  // letters.
  const auto root = files.mkdir("cache/SFTP");
  const auto inCache = files.write("cache/SFTP/ID/open/k/a.txt", "copy");
  const auto sibling = files.write("cache/SFTP-other/b.txt", "mine");
  const auto plain = files.write("mine/c.txt", "mine");
  // Links into the working copies must be filtered out as if they were the copies themselves.
  fs::create_symlink(inCache, files.path() / "link-to-copy");
  fs::create_directory_symlink(root, files.path() / "link-to-cache");
  struct Case {
    fs::path local;
    bool kept;
  };
  // Any path that resolves inside the root is dropped, including the root itself and a name not
  // created yet. A path that goes up out of it with "..", and a sibling folder sharing its name
  // prefix, are kept.
  const Case cases[] = {
      {inCache, false},
      {files.path() / "link-to-copy", false},
      {files.path() / "link-to-cache" / "ID", false},
      {root, false},
      {files.path() / "cache/SFTP/not-yet", false},
      {files.path() / "cache/SFTP/../SFTP-other/b.txt", true},
      {sibling, true},
      {plain, true},
  };
  for (const auto& c : cases) {
    // Each path is checked alone, so the returned list holds one path or none.
    const auto kept = SFTPModel::outsideWorkingCopies({c.local.string()}, root.string());
    EXPECT_EQ(kept.size(), c.kept ? 1u : 0u) << c.local;
  }

  local->dir.write("server/srv/n.txt", "n");
  auto& m = make();
  connectTo(srv);
  m.setSelection({"n.txt"});
  ASSERT_TRUE(await(m.loadPreview()));
  const auto copy = m.copies().at(srv + "/n.txt").url;
  // A link outside the root that leads to the working copy.
  fs::create_symlink(copy, files.path() / "alias.txt");
  ASSERT_TRUE(
      await(m.upload(std::vector<std::string>{copy, (files.path() / "alias.txt").string()})));
  // Every path was a working copy or a link to one, so no plan is asked for.
  EXPECT_TRUE(planners.empty());
  ASSERT_TRUE(await(m.upload(std::vector<std::string>{copy, plain.string()})));
  ASSERT_EQ(planners.size(), 1u);
  auto plan = planners[0]({});
  ASSERT_TRUE(plan) << plan.error().message;
  // The plan carries its action as JSON under the subject's "action" key; only the ordinary file
  // remains, aimed at the current folder.
  const auto action = decodeJson<SFTPAction>(std::string_view(plan->subject.extra.at("action")));
  ASSERT_TRUE(action);
  const auto& upload = std::get<SFTPAction::Upload>(action->value);
  EXPECT_EQ(upload.locals, std::vector<std::string>{plain.string()});
  EXPECT_EQ(upload.directory, srv);
}

TEST_F(SFTPModelTest, ChangePlansAndTheirCompletion) {
  local->dir.mkdir("server/srv/sub");
  local->dir.write("server/srv/old.txt", "old");
  auto& m = make();
  connectTo(srv);
  m.setSelection({"old.txt"});
  // Each change request hands a planner to review without building the plan yet.
  m.deleteSelection();
  m.rename(entryNamed(m, "old.txt"), "new.txt");
  m.makeDirectory("made");
  m.setSelection({});
  m.deleteSelection();  // also asked for with nothing selected: the planner refuses
  ASSERT_EQ(planners.size(), 4u);
  // Calling each planner now builds the plan of the expected kind.
  EXPECT_EQ(planners[0]({})->kind, OperationPlan::Kind::remoteDelete);
  EXPECT_EQ(planners[1]({})->kind, OperationPlan::Kind::remoteRename);
  EXPECT_EQ(planners[2]({})->kind, OperationPlan::Kind::remoteMakeDirectory);
  EXPECT_EQ(planners[3]({}).error().message, "Select what to delete.");

  ASSERT_TRUE(await(m.navigate(srv + "/sub")));
  OperationPlan plan;
  plan.subject = SFTPClient::subject(server, SFTPAction{SFTPAction::Delete{{srv + "/old.txt"}}});
  OperationRecord record;
  // A finished plan that deletes in another folder empties the cache whether it failed or
  // succeeded, and reads nothing itself.
  for (auto status : {OperationRecord::Status::failed, OperationRecord::Status::succeeded}) {
    record.status = status;
    const int runs = gate->runs();
    ASSERT_TRUE(await(m.finished(plan, record)));
    // No program ran, so finished did not read a listing.
    EXPECT_EQ(gate->runs(), runs);  // no listing read
    ASSERT_TRUE(await(m.navigate(srv)));
    EXPECT_EQ(gate->runs(), runs + 1);  // the cache was emptied
    EXPECT_FALSE(m.shownFromMemory());
  }
  // An upload of ordinary files matching no working copy reads nothing either.
  plan.subject = SFTPClient::subject(server, SFTPAction{SFTPAction::Upload{{"/tmp/x"}, srv}});
  // An upload of a file that matches no working copy renews nothing and reads nothing.
  const int runs = gate->runs();
  ASSERT_TRUE(await(m.finished(plan, record)));
  EXPECT_EQ(gate->runs(), runs);

  // Without a review callback nothing is asked.
  m.review = nullptr;
  // With no review callback, a change request adds no planner.
  m.makeDirectory("ignored");
  EXPECT_EQ(planners.size(), 4u);
}

// ---------------------------------------------------------------------------------------------
// Sign-in against a real sshd: host keys, passphrases, the keychain

class SFTPModelSshdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The loopback sshd is shared by all tests in this group; tests are skipped when it cannot
    // run.
    auto& sshd = LoopbackSshd::shared();
    if (!sshd.skipReason.empty()) BENCHLOFT_MISSING_PROGRAM() << sshd.skipReason;
    box = std::make_shared<SFTPSecretBox>();
    runner = std::make_shared<GateRunner>(std::make_shared<SecretInjectingRunner>(
        std::make_shared<ProcessRunner>(
            ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment())),
        box));
    // Signs in without an agent, so only the key and its passphrase can work.
    client = std::make_unique<SFTPClient>(runner, home.path().string());
    client->agentSocket.reset();
    // The real keychain when the test runs on a private Secret Service.
    if (std::getenv("BENCHLOFT_SECRET_SERVICE") != nullptr) {
      // The real keychain is used only when BENCHLOFT_SECRET_SERVICE is set, under a fresh random
      // service name; otherwise secrets stay in memory.
      secrets =
          std::make_shared<KeychainSecrets>("app.benchloft.test." + Uuid::random().toString());
    } else {
      secrets = std::make_shared<MemorySecrets>();
    }
    // The asynchronous wrapper lets the test save, read and remove secrets the same way the model
    // does.
    keychain = asyncSecrets(secrets);
    server = sshd.server();
    serverRoot = home.mkdir("srv").string();
    home.write("srv/hello.txt", "hi");
    server.startPath = serverRoot;
    // No desktop is passed, unlike the sftp-server fixture.
    model = std::make_unique<SFTPModel>(*client, secrets, box,
                                        std::make_shared<DataStore>(home.mkdir("store")), false);
  }

  void TearDown() override {
    // Removing the secret after each test keeps the real keychain from holding test secrets.
    if (keychain) EXPECT_TRUE(await(keychain->removeAsync(server.id.toString())));
    model.reset();
  }

  // The store's answers, asked as the window thread asks them.
  bool saveSecret(const std::string& secret, const std::string& id) {
    // True only when the save finished and reported success.
    auto saved = keychain->saveAsync(secret, id);
    return await(saved) && saved.result();
  }
  std::optional<std::string> savedSecret(const std::string& id) {
    auto read = keychain->readAsync(id);
    EXPECT_TRUE(await(read));
    // An unfinished read gives no secret.
    return read.isFinished() ? read.result() : std::nullopt;
  }

  void trustDirectly() {
    // Trusts the host key through the client alone, so the model never sees a host key offer.
    client->prepare();
    auto offer = client->scanHostKey(server);
    ASSERT_TRUE(offer) << offer.error().message();
    ASSERT_TRUE(client->trust(*offer));
  }

  TempDir home;
  std::shared_ptr<SFTPSecretBox> box;
  std::shared_ptr<GateRunner> runner;
  std::unique_ptr<SFTPClient> client;
  std::shared_ptr<SecretStoring> secrets;
  std::shared_ptr<AsyncSecretStoring> keychain;
  SFTPServer server;
  std::string serverRoot;
  std::unique_ptr<SFTPModel> model;
};

TEST_F(SFTPModelSshdTest, AnUnknownHostIsOfferedTrustedOrDeclined) {
  auto& m = *model;
  // A saved passphrase lets the connect go as far as the host key check.
  ASSERT_TRUE(saveSecret(LoopbackSshd::kPassphrase, server.id.toString()));
  ASSERT_TRUE(await(m.connect(server)));
  // An unknown host ends in an offer, not a failure, with nothing connected and nothing loading.
  ASSERT_TRUE(m.offer()) << message(m.failure());
  EXPECT_FALSE(m.isLoading());
  EXPECT_FALSE(m.connected());
  EXPECT_FALSE(m.failure());
  EXPECT_EQ(m.offer()->port, server.port);
  EXPECT_TRUE(m.offer()->fingerprints.front().starts_with("ED25519 SHA256:"));

  // Declining clears the offer, shows kDeclinedNotice and writes no known-hosts file.
  m.declineTrust();
  EXPECT_FALSE(m.offer());
  EXPECT_EQ(m.notice(), std::string(SFTPModel::kDeclinedNotice));
  EXPECT_FALSE(fs::exists(client->knownHostsPath()));
  // With nothing pending, trust only clears the offer and does not connect.
  ASSERT_TRUE(await(m.trust(HostKeyOffer{})));  // nothing pending: only the offer goes
  EXPECT_FALSE(m.connected());

  // A fresh connect brings a fresh offer; trusting it writes the key and connects to the start
  // folder.
  ASSERT_TRUE(await(m.connect(server)));
  ASSERT_TRUE(m.offer());
  ASSERT_TRUE(await(m.trust(*m.offer())));
  ASSERT_TRUE(m.listing()) << message(m.failure());
  EXPECT_EQ(m.listing()->path, serverRoot);
  EXPECT_EQ(m.connected(), server);
  EXPECT_FALSE(m.offer());
  // The known-hosts file now holds the server's ed25519 key.
  EXPECT_NE(readFile(client->knownHostsPath()).find("ssh-ed25519"), std::string::npos);
}

TEST_F(SFTPModelSshdTest, ASavedSecretConnectsWithoutAPromptAndLeavesTheBoxOnDisconnect) {
  // The host key is trusted beforehand, so only the passphrase decides sign-in.
  trustDirectly();
  const std::string id = server.id.toString();
  ASSERT_TRUE(saveSecret(LoopbackSshd::kPassphrase, id));
  auto& m = *model;
  ASSERT_TRUE(await(m.connect(server)));
  EXPECT_FALSE(m.secretRequest());
  ASSERT_TRUE(m.listing()) << message(m.failure());
  EXPECT_EQ(m.listing()->entries.front().name, "hello.txt");
  EXPECT_EQ(box->secret(id), LoopbackSshd::kPassphrase);

  // Disconnecting empties the session box but leaves the keychain as it was.
  m.disconnect();
  EXPECT_FALSE(box->secret(id));
  EXPECT_EQ(savedSecret(id), LoopbackSshd::kPassphrase);  // the keychain keeps it
  ASSERT_TRUE(await(m.connect(server)));
  EXPECT_TRUE(m.listing());

  // No secret anywhere: the prompt; its answer connects and, asked to, is remembered.
  m.disconnect();
  // With the keychain empty and the box cleared, the next connect stops with a prompt.
  ASSERT_TRUE(await(keychain->removeAsync(id)));
  ASSERT_TRUE(await(m.connect(server)));
  EXPECT_EQ(m.secretRequest(), server);
  EXPECT_FALSE(m.isLoading());
  // Passing true asks for the passphrase to be remembered, so it is saved to the keychain.
  ASSERT_TRUE(await(m.provideSecret(LoopbackSshd::kPassphrase, true, server)));
  EXPECT_FALSE(m.secretRequest());
  EXPECT_TRUE(m.listing()) << message(m.failure());
  EXPECT_EQ(savedSecret(id), LoopbackSshd::kPassphrase);
  m.waitForSaves();
  // No file under the home, including the model's store, holds the passphrase.
  for (const auto& item : fs::recursive_directory_iterator(home.path())) {
    if (item.is_regular_file()) {
      EXPECT_EQ(readFile(item.path()).find(LoopbackSshd::kPassphrase), std::string::npos)
          << item.path();
    }
  }
}

TEST_F(SFTPModelSshdTest, ARefusedSignInAsksAgainOnlyWhileNothingIsConnected) {
  trustDirectly();
  const std::string id = server.id.toString();
  auto& m = *model;
  // A wrong passphrase gives an authentication failure, asks again, and leaves nothing in the box.
  ASSERT_TRUE(await(m.provideSecret("wrong passphrase", false, server)));
  EXPECT_EQ(m.failure(), SFTPFailure::authentication());
  // The prompt comes back only because nothing is connected yet.
  EXPECT_EQ(m.secretRequest(), server);
  EXPECT_FALSE(box->secret(id));
  EXPECT_FALSE(m.connected());

  ASSERT_TRUE(await(m.provideSecret(LoopbackSshd::kPassphrase, false, server)));
  ASSERT_TRUE(m.listing()) << message(m.failure());
  EXPECT_FALSE(m.failure());

  // The passphrase changed elsewhere while connected: the failure alone, the listing stays.
  box->setSecret("changed elsewhere", id);
  // A failed sign-in while connected gives the failure alone: no prompt, the box cleared, and the
  // listing kept.
  ASSERT_TRUE(await(m.refresh()));
  EXPECT_EQ(m.failure(), SFTPFailure::authentication());
  EXPECT_FALSE(m.secretRequest());
  EXPECT_FALSE(box->secret(id));
  EXPECT_TRUE(m.listing());

  // Sign-in by agent or default keys: refused, and no prompt since there is nothing to ask.
  m.disconnect();
  // A copy of the server record signing in by agent, under a new id so no secret belongs to it.
  SFTPServer agent = server;
  agent.id = Uuid::random();
  agent.auth = SFTPServer::Auth::agent;
  agent.keyPath.reset();
  agent.keyHasPassphrase = false;
  // The agent sign-in is refused. With no secret to ask for, no prompt follows.
  ASSERT_TRUE(await(m.connect(agent)));
  EXPECT_EQ(m.failure(), SFTPFailure::authentication());
  EXPECT_FALSE(m.secretRequest());
}

}  // namespace
}  // namespace benchloft::testing
