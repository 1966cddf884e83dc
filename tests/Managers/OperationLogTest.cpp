#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Managers/OperationCoordinator.h"
#include "support/ChildProcess.h"
#include "support/Fakes.h"

namespace benchloft {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::readFile;
using testing::TempDir;
using Status = OperationRecord::Status;

const TimePoint kStarted = *parseISO8601("2026-12-14T07:48:46Z");

OperationRecord record(const std::string& title, Status status, int completed = 0, int count = 1) {
  OperationRecord record;
  record.title = title;
  record.status = status;
  record.stepsCompleted = completed;
  record.stepCount = count;
  record.startedAt = kStarted;
  record.finishedAt = kStarted;
  record.message = title + " message.";
  return record;
}

std::optional<std::vector<OperationRecord>> stored(const fs::path& folder) {
  return DataStore(folder).load<std::vector<OperationRecord>>(OperationLog::kDocumentName);
}

// Every document in the folder is whole JSON, and none had to be set aside.
void expectEveryDocumentParses(const fs::path& folder) {
  int documents = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find(".unreadable-"), std::string::npos) << name;
    if (entry.path().extension() != ".json") continue;
    ++documents;
    EXPECT_TRUE(parseJson(readFile(entry.path()))) << name;
  }
  EXPECT_GT(documents, 0);
}

class OperationLogTest : public ::testing::Test {
 protected:
  std::shared_ptr<OperationLog> open() { return OperationLog::open(store); }
  [[nodiscard]] fs::path document() const { return dir.path() / "operations.json"; }

  TempDir dir;
  std::shared_ptr<DataStore> store = std::make_shared<DataStore>(dir.path());
};

TEST_F(OperationLogTest, OpeningMarksPendingRunsInterruptedAndSavesAtOnce) {
  const std::string tail = ". What it changed is shown by the next scan.";
  const std::string head = "Interrupted: Benchloft stopped while this ran";
  struct Case {
    const char* name;
    int completed;
    int count;
    std::string message;
  };
  const Case cases[] = {
      {"in the first step", 0, 3, head + ", during step 1 of 3" + tail},
      {"in a later step", 2, 3, head + ", during step 3 of 3" + tail},
      {"every step ran", 3, 3,
       head + ", after its last step and before the result was verified" + tail},
      {"a plan without steps", 0, 0, head + ", before the result was verified" + tail},
      // Counts come from a file: nonsense stays a sensible sentence.
      {"negative counts", -4, -1, head + ", before the result was verified" + tail},
      {"more done than planned", 9, 2,
       head + ", after its last step and before the result was verified" + tail},
  };
  std::vector<OperationRecord> records;
  for (const auto& c : cases)
    records.push_back(record(c.name, Status::pending, c.completed, c.count));
  // Records of runs that ended are left as they are.
  for (Status status : {Status::succeeded, Status::failed, Status::cancelled, Status::planChanged,
                        Status::interrupted}) {
    records.push_back(record(toString(status), status));
  }
  ASSERT_TRUE(store->save(records, OperationLog::kDocumentName));

  const auto opened = open()->records();
  ASSERT_EQ(opened.size(), records.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    OperationRecord expected = records[i];
    expected.status = Status::interrupted;
    expected.message = cases[i].message;
    EXPECT_EQ(opened[i], expected) << cases[i].name;
  }
  for (std::size_t i = std::size(cases); i < records.size(); ++i) EXPECT_EQ(opened[i], records[i]);
  EXPECT_EQ(stored(dir.path()), opened);

  // Opened again (a second start): nothing left to mark, nothing written.
  const std::string bytes = readFile(document());
  EXPECT_EQ(open()->records(), opened);
  EXPECT_EQ(readFile(document()), bytes);
}

TEST_F(OperationLogTest, OpeningWithoutPendingRunsWritesNothing) {
  // No log yet: none is created.
  EXPECT_TRUE(open()->records().empty());
  EXPECT_FALSE(fs::exists(document()));

  const std::vector<OperationRecord> records = {record("ok", Status::succeeded)};
  ASSERT_TRUE(store->save(records, OperationLog::kDocumentName));
  const auto before = fs::last_write_time(document());
  const std::string bytes = readFile(document());
  EXPECT_EQ(open()->records(), records);
  EXPECT_EQ(readFile(document()), bytes);
  EXPECT_EQ(fs::last_write_time(document()), before);
}

TEST_F(OperationLogTest, ALogWrittenBeforeInterruptedRunsWereKeptStillLoads) {
  // The document as earlier versions wrote it: no "interrupted" anywhere, a record with its
  // states and one without them (left out, or null).
  dir.write("operations.json", R"([
  {
    "before": "1.24.5",
    "commands": ["/opt/homebrew/bin/brew upgrade wget"],
    "finishedAt": "2026-12-14T07:49:01Z",
    "id": "6F9619FF-8B86-4011-B42D-00C04FC964FF",
    "managerName": "Homebrew",
    "message": "wget is now 1.25.0.",
    "observed": "1.25.0",
    "outputTail": "==> Upgrading wget\n",
    "planID": "0E984725-C51C-4BF4-9960-E1C80E27ABA0",
    "startedAt": "2026-12-14T07:48:46Z",
    "stateChanged": true,
    "status": "succeeded",
    "stepCount": 1,
    "stepsCompleted": 1,
    "target": "wget",
    "title": "Upgrade wget"
  },
  {
    "commands": [],
    "finishedAt": "2026-12-14T07:40:00Z",
    "id": "7A1D0B8C-1111-4222-8333-944455556666",
    "managerName": "npm",
    "message": "Cancelled before anything ran.",
    "observed": null,
    "outputTail": "",
    "planID": "7A1D0B8C-1111-4222-8333-944455556667",
    "startedAt": "2026-12-14T07:40:00Z",
    "stateChanged": false,
    "status": "cancelled",
    "stepCount": 2,
    "stepsCompleted": 0,
    "target": "typescript",
    "title": "Upgrade typescript"
  }
]
)");
  const std::string bytes = readFile(document());
  const auto records = open()->records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].status, Status::succeeded);
  EXPECT_EQ(records[0].before, "1.24.5");
  EXPECT_EQ(records[0].observed, "1.25.0");
  EXPECT_EQ(records[1].status, Status::cancelled);
  EXPECT_FALSE(records[1].observed);
  EXPECT_EQ(readFile(document()), bytes);

  // What this version writes for an interrupted run reads back as one.
  ASSERT_TRUE(store->save(std::vector<OperationRecord>{record("cut", Status::interrupted)},
                          OperationLog::kDocumentName));
  EXPECT_NE(readFile(document()).find("\"status\": \"interrupted\""), std::string::npos);
  ASSERT_EQ(open()->records().size(), 1u);
  EXPECT_EQ(open()->records()[0].status, Status::interrupted);
}

TEST_F(OperationLogTest, PutReplacesByIdKeepsTheNewestAndClearEmpties) {
  auto log = open();
  OperationRecord running = record("running", Status::pending, 0, 2);
  ASSERT_TRUE(log->put(running));
  ASSERT_TRUE(log->put(record("other", Status::succeeded)));
  // The run's later states replace its record and bring it to the front.
  running.stepsCompleted = 1;
  ASSERT_TRUE(log->put(running));
  ASSERT_EQ(log->records().size(), 2u);
  EXPECT_EQ(log->records()[0], running);
  running.status = Status::succeeded;
  running.stepsCompleted = 2;
  ASSERT_TRUE(log->put(running));
  EXPECT_EQ(stored(dir.path()), log->records());
  EXPECT_EQ(log->records()[0], running);

  // The same record again (the run's end arrives from the coordinator and from the model) is
  // not written again.
  ASSERT_TRUE(fs::remove(document()));
  ASSERT_TRUE(log->put(running));
  EXPECT_FALSE(fs::exists(document()));

  // A full log drops its oldest records.
  std::vector<OperationRecord> full;
  for (int i = static_cast<int>(OperationLog::kLimit); i > 0; --i) {
    full.push_back(record("run " + std::to_string(i), Status::succeeded));
  }
  ASSERT_TRUE(store->save(full, OperationLog::kDocumentName));
  log = open();
  ASSERT_TRUE(log->put(record("run 201", Status::succeeded)));
  ASSERT_TRUE(log->put(record("run 202", Status::succeeded)));
  const auto kept = log->records();
  ASSERT_EQ(kept.size(), OperationLog::kLimit);
  EXPECT_EQ(kept.front().title, "run 202");
  EXPECT_EQ(kept.back().title, "run 3");
  EXPECT_EQ(stored(dir.path()), kept);

  ASSERT_TRUE(log->clear());
  EXPECT_TRUE(log->records().empty());
  EXPECT_EQ(stored(dir.path()), std::vector<OperationRecord>{});
}

TEST_F(OperationLogTest, AnUnreadableLogIsSetAsideAndANewOneStarts) {
  dir.write("operations.json", "[{\"status\": \"pending\"");
  auto log = open();
  EXPECT_TRUE(log->records().empty());
  bool setAside = false;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (entry.path().filename().string().starts_with("operations.json.unreadable-")) {
      setAside = true;
      EXPECT_EQ(readFile(entry.path()), "[{\"status\": \"pending\"");
    }
  }
  EXPECT_TRUE(setAside);
  ASSERT_TRUE(log->put(record("new", Status::succeeded)));
  EXPECT_EQ(stored(dir.path())->size(), 1u);
}

// The whole road with real processes: a program runs a two-step plan through the coordinator
// with the store's log, as the application does, and is killed with SIGKILL while the second
// step's stand-in manager (in its own process group) is still at work. The manager finishes the
// change afterwards. Opening the store again, as the next start does, finds the run interrupted
// with its first step recorded.
TEST(OperationLogInterruption, ARunKilledMidwayIsFoundInterruptedAtTheNextStart) {
  TempDir dir;
  const fs::path store = dir.path() / "store";
  const fs::path state = dir.write("state", "1.0\n");
  const fs::path release = dir.path() / "release";
  // Says it started, waits (at most 30 s) for the test to let it go, then changes the state.
  const fs::path script = dir.script("upgrade.sh", R"(printf 'installing 2.0\n'
i=0
while [ ! -e "$2" ] && [ "$i" -lt 600 ]; do sleep 0.05; i=$((i + 1)); done
[ -e "$2" ] || exit 1
printf '2.0\n' > "$1.new" && mv "$1.new" "$1"
)");

  {
    testing::ChildProcess app({BENCHLOFT_INTERRUPTED_RUN, store.string(), state.string(),
                               script.string(), release.string()});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForOutput("installing 2.0", 60s)) << app.output();
    app.signal(SIGKILL);
    EXPECT_EQ(app.waitExit(), 128 + SIGKILL);
    EXPECT_EQ(app.output().find("finished:"), std::string::npos) << app.output();
  }
  std::ofstream(release) << "go";
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (readFile(state) != "2.0\n" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(readFile(state), "2.0\n") << "the stand-in manager did not finish the change";

  // What the killed process left: whole documents, the run pending after its first step.
  expectEveryDocumentParses(store);
  const auto left = stored(store);
  ASSERT_TRUE(left);
  ASSERT_EQ(left->size(), 1u);
  const OperationRecord& pending = left->front();
  EXPECT_EQ(pending.status, Status::pending);
  EXPECT_EQ(pending.title, "Upgrade tool");
  EXPECT_EQ(pending.stepsCompleted, 1);
  EXPECT_EQ(pending.stepCount, 2);
  ASSERT_EQ(pending.commands.size(), 2u);
  EXPECT_NE(pending.commands[1].find("upgrade.sh"), std::string::npos);
  EXPECT_EQ(pending.outputTail, "step one done\n");
  EXPECT_EQ(pending.before, "1.0");

  const auto records = OperationLog::open(std::make_shared<DataStore>(store))->records();
  ASSERT_EQ(records.size(), 1u);
  OperationRecord expected = pending;
  expected.status = Status::interrupted;
  expected.message =
      "Interrupted: Benchloft stopped while this ran, during step 2 of 2. What it changed is "
      "shown by the next scan.";
  EXPECT_EQ(records[0], expected);
  EXPECT_FALSE(records[0].canRetry());
  EXPECT_EQ(stored(store), records);
  expectEveryDocumentParses(store);
}

}  // namespace
}  // namespace benchloft
