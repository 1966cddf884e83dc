/*
 * Exercises the operation-plan model: Uuid text parsing and random generation, the one-line
 * display of each plan step and a plan's command preview, the JSON forms of plans, steps, subjects
 * and records, and the file verifier that fingerprints and checks a file's content. samplePlan and
 * sampleRecord build fully populated values. The plan and record JSON tests encode one of them,
 * change or remove a single key, and decode again, so an untouched round trip must give back an
 * equal value. The FileVerifier fixture makes real files, folders, a FIFO and a symlink in a
 * temporary directory and compares the verifier's answers with tables of expected results.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "Managers/OperationPlan.h"
#include "support/Fakes.h"

namespace benchloft {
namespace {

using testing::TempDir;

// Separator between a write step's path and its shown contents, written as a UTF-8 escape so the
// expected strings match display() byte for byte.
const std::string kArrow = "\u2190";

// Sets every command field (environment, timeout, output cap) so the JSON round trip covers each
// one, while its display is only the executable and arguments joined by spaces.
Command brewUpgrade() {
  Command command;
  command.executable = "/opt/homebrew/bin/brew";
  command.arguments = {"upgrade", "wget"};
  command.environment = {{"HOMEBREW_NO_AUTO_UPDATE", "1"}};
  command.timeout = 600;
  command.maxOutputBytes = 200'000;
  return command;
}

// Fills every plan key so encoding must emit exactly the fourteen keys checked in
// PlanEncodesEveryKeyAndRoundTrips; the subject has no expected version and one extra entry, which
// covers the omitted key and a non-empty extra map.
OperationPlan samplePlan() {
  OperationPlan plan;
  plan.id = *Uuid::parse("0F8E3C2A-1B4D-4E6F-8A9B-0C1D2E3F4A5B");
  plan.kind = OperationPlan::Kind::upgrade;
  plan.title = "Upgrade wget";
  plan.managerName = "Homebrew";
  plan.scope = "Global for the prefix /opt/homebrew";
  plan.target = "wget";
  // One step of each kind, so the command preview has two lines and both step encodings are
  // round-tripped.
  plan.steps = {PlanStep::command(brewUpgrade(), "Upgrade through the manager that owns this."),
                PlanStep::writeFile("/Users/dev/app/.nvmrc", "20\n", "Pin the runtime.")};
  plan.effects = {"wget moves to 1.25."};
  plan.warnings = {"Dependents are upgraded too."};
  plan.requiresNetwork = true;
  plan.subject = PlanSubject{"homebrew", "wget", "/opt/homebrew", std::nullopt, {{"k", "v"}}};
  plan.fingerprint = {{"installed", "1.24"}, {"candidate", "1.25"}};
  // Whole seconds with a trailing Z, so the encoded createdAt text matches the parsed input
  // exactly.
  plan.createdAt = *parseISO8601("2026-12-14T07:48:46Z");
  plan.isMajorChange = false;
  return plan;
}

// Every optional field is set, so encoding gives sixteen keys; RoundTripAndOptionalStates removes
// before and observed and expects fourteen.
OperationRecord sampleRecord() {
  OperationRecord record;
  record.id = *Uuid::parse("11111111-2222-4333-8444-555555555555");
  // Same id as samplePlan, tying the record to that plan.
  record.planID = *Uuid::parse("0F8E3C2A-1B4D-4E6F-8A9B-0C1D2E3F4A5B");
  record.title = "Upgrade wget";
  record.managerName = "Homebrew";
  record.target = "wget";
  record.commands = {"/opt/homebrew/bin/brew upgrade wget"};
  record.startedAt = *parseISO8601("2026-12-14T07:48:46Z");
  record.finishedAt = *parseISO8601("2026-12-14T07:49:01Z");
  record.status = OperationRecord::Status::succeeded;
  record.stepsCompleted = 1;
  record.stepCount = 1;
  record.before = "1.24";
  record.observed = "1.25";
  record.stateChanged = true;
  record.message = "wget is now 1.25.";
  record.outputTail = "==> Upgrading wget";
  return record;
}

// ---- Uuid ----------------------------------------------------------------------------------

TEST(Uuid, TextRoundTripIsUpperCaseAndReadsEitherCase) {
  // Lower-case hex is accepted, but toString prints upper case, and parsing that text gives an
  // equal value back.
  auto lower = Uuid::parse("0f8e3c2a-1b4d-4e6f-8a9b-0c1d2e3f4a5b");
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower->toString(), "0F8E3C2A-1B4D-4E6F-8A9B-0C1D2E3F4A5B");
  EXPECT_EQ(Uuid::parse(lower->toString()), lower);
  // Rejected forms: empty, no hyphens, one hex digit short, a letter outside hex, and an
  // underscore in a hyphen's place.
  for (const char* bad :
       {"", "0F8E3C2A1B4D4E6F8A9B0C1D2E3F4A5B", "0F8E3C2A-1B4D-4E6F-8A9B-0C1D2E3F4A5",
        "0F8E3C2A-1B4D-4E6F-8A9B-0C1D2E3F4A5G", "0F8E3C2A-1B4D-4E6F-8A9B_0C1D2E3F4A5B"}) {
    EXPECT_FALSE(Uuid::parse(bad)) << bad;
  }
}

TEST(Uuid, RandomIdsAreVersion4AndDistinct) {
  std::set<Uuid> seen;
  for (int i = 0; i < 1000; ++i) {
    Uuid id = Uuid::random();
    // Version field: the high four bits of byte 6 must equal 4.
    EXPECT_EQ(id.bytes[6] >> 4, 4);
    // Variant field: the top two bits of byte 8 must be binary 10, which is 2.
    EXPECT_EQ(id.bytes[8] >> 6, 2);
    seen.insert(id);
  }
  // A thousand set entries means no two ids compared equal; inserting them also needs Uuid to have
  // an ordering for std::set.
  EXPECT_EQ(seen.size(), 1000u);
}

// ---- PlanStep display ----------------------------------------------------------------------

TEST(PlanStep, DisplayTable) {
  // 500 characters, cut to the 120 shown.
  const std::string long500(500, 'x');
  std::string accents;
  // Each accent is two bytes in UTF-8, so 200 of them are 400 bytes; the display keeps 120
  // characters, 240 bytes, not 120 bytes.
  for (int i = 0; i < 200; ++i) accents += "\u00e9";
  std::string accents120;
  for (int i = 0; i < 120; ++i) accents120 += "\u00e9";
  struct Case {
    const char* name;
    PlanStep step;
    std::string expected;
  };
  // Display rules: a path is single-quoted only when empty or holding a space or quote, an
  // embedded quote becomes '\'' ; contents are trimmed of ASCII and Unicode white space and cut to
  // 120 characters, and all-white-space contents leave the text ending in a space after the
  // separator.
  const Case cases[] = {
      {"command uses the command's line", PlanStep::command(brewUpgrade(), "n"),
       "/opt/homebrew/bin/brew upgrade wget"},
      {"empty path is two quotes", PlanStep::writeFile("", "3.12", "n"),
       "write '' " + kArrow + " 3.12"},
      {"plain path stays bare", PlanStep::writeFile("/p/.nvmrc", "20\n", "n"),
       "write /p/.nvmrc " + kArrow + " 20"},
      {"space in path is quoted", PlanStep::writeFile("/My Projects/.nvmrc", "20", "n"),
       "write '/My Projects/.nvmrc' " + kArrow + " 20"},
      {"quote in path", PlanStep::writeFile("/it's/.nvmrc", "20", "n"),
       "write '/it'\\''s/.nvmrc' " + kArrow + " 20"},
      {"500 characters show 120", PlanStep::writeFile("/f", long500, "n"),
       "write /f " + kArrow + " " + std::string(120, 'x')},
      {"only white space shows nothing", PlanStep::writeFile("/f", " \n\t\r\n ", "n"),
       "write /f " + kArrow + " "},
      {"unicode white space is trimmed",
       PlanStep::writeFile("/f", "\u00a0\u2028 3.12\u3000\n", "n"), "write /f " + kArrow + " 3.12"},
      {"characters, not bytes", PlanStep::writeFile("/f", accents, "n"),
       "write /f " + kArrow + " " + accents120},
  };
  for (const auto& c : cases) EXPECT_EQ(c.step.display(), c.expected) << c.name;
}

// Step displays are joined with newlines and no trailing newline; the write step's "20\n" shows as
// 20 because contents are trimmed.
TEST(OperationPlan, CommandPreviewHasOneLinePerStep) {
  OperationPlan plan = samplePlan();
  EXPECT_EQ(plan.commandPreview(),
            "/opt/homebrew/bin/brew upgrade wget\nwrite /Users/dev/app/.nvmrc " + kArrow + " 20");
  plan.steps.clear();
  // No steps gives an empty string, not a lone newline.
  EXPECT_EQ(plan.commandPreview(), "");
}

// ---- JSON forms ----------------------------------------------------------------------------

TEST(PlanJson, PlanEncodesEveryKeyAndRoundTrips) {
  const OperationPlan plan = samplePlan();
  Json json = plan;
  std::set<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.insert(key);
  EXPECT_EQ(keys, (std::set<std::string>{"id", "kind", "title", "managerName", "scope", "target",
                                         "steps", "effects", "warnings", "requiresNetwork",
                                         "subject", "fingerprint", "createdAt", "isMajorChange"}));
  // The id encodes in upper case, like Uuid::toString.
  EXPECT_EQ(json["id"], "0F8E3C2A-1B4D-4E6F-8A9B-0C1D2E3F4A5B");
  EXPECT_EQ(json["kind"], "upgrade");
  EXPECT_EQ(json["createdAt"], "2026-12-14T07:48:46Z");
  // A step encodes as one key naming its case; a command case puts its command under "_0" beside
  // the note.
  EXPECT_EQ(json["steps"][0]["command"]["note"], "Upgrade through the manager that owns this.");
  EXPECT_EQ(json["steps"][0]["command"]["_0"]["executable"], "/opt/homebrew/bin/brew");
  // The writeFile payload keeps contents unchanged, trailing newline included, unlike display().
  EXPECT_EQ(json["steps"][1]["writeFile"], (Json{{"path", "/Users/dev/app/.nvmrc"},
                                                 {"contents", "20\n"},
                                                 {"note", "Pin the runtime."}}));
  // A missing expectedVersion is left out of the object rather than written as null.
  EXPECT_FALSE(json["subject"].contains("expectedVersion"));
  EXPECT_EQ(json["subject"]["extra"], (Json{{"k", "v"}}));

  // Decoding from dumped text also covers the text parser, not only the Json tree.
  auto decoded = decodeJson<OperationPlan>(std::string_view(encodeJson(json)));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, plan);
}

TEST(PlanJson, EveryKindRoundTripsAndUnknownKindFails) {
  // Twelve kind names; each must parse and print back to the same text.
  const char* names[] = {"install",        "upgrade",      "uninstall",    "switchRuntime",
                         "serviceControl", "stopProcess",  "writeFile",    "flushCache",
                         "remoteUpload",   "remoteDelete", "remoteRename", "remoteMakeDirectory"};
  for (const char* name : names) {
    auto kind = planKindFromString(name);
    ASSERT_TRUE(kind) << name;
    EXPECT_EQ(toString(*kind), name);
  }
  Json json = samplePlan();
  // An unknown kind makes the whole plan fail to decode instead of falling back to a default.
  json["kind"] = "reinstall";
  EXPECT_FALSE(decodeJson<OperationPlan>(json));
}

// Each key is removed on its own; none has a default, the booleans included.
TEST(PlanJson, RequiredPlanKeysAreRequired) {
  for (const char* key :
       {"id", "kind", "title", "managerName", "scope", "target", "steps", "effects", "warnings",
        "requiresNetwork", "subject", "fingerprint", "createdAt", "isMajorChange"}) {
    Json json = samplePlan();
    json.erase(key);
    EXPECT_FALSE(decodeJson<OperationPlan>(json)) << key;
  }
  Json badId = samplePlan();
  // The id must parse as a UUID, not just be a string.
  badId["id"] = "not-a-uuid";
  EXPECT_FALSE(decodeJson<OperationPlan>(badId));
}

TEST(PlanJson, StepNeedsExactlyOneCaseKey) {
  Json command = Json(PlanStep::command(brewUpgrade(), "n"));
  Json write = Json(PlanStep::writeFile("/f", "x", "n"));
  Json both = command;
  both["writeFile"] = write["writeFile"];
  Json neither = Json{{"other", 1}};
  // Two case keys and no case key both throw from get<PlanStep> with the same message, while
  // decodeJson reports failure by returning empty.
  for (const Json& bad : {both, neither}) {
    try {
      (void)bad.get<PlanStep>();
      ADD_FAILURE() << "decoded " << bad.dump();
    } catch (const Json::exception& error) {
      EXPECT_NE(std::string(error.what()).find("Invalid number of keys found, expected one."),
                std::string::npos)
          << error.what();
    }
  }
  // An unknown key next to one case key is ignored.
  Json extra = write;
  extra["comment"] = "ignored";
  EXPECT_EQ(decodeJson<PlanStep>(extra), PlanStep::writeFile("/f", "x", "n"));
  // The payload's keys are required.
  Json noNote = command;
  // The note is required inside the payload.
  noNote["command"].erase("note");
  EXPECT_FALSE(decodeJson<PlanStep>(noNote));
  // An array is not a step.
  EXPECT_FALSE(decodeJson<PlanStep>(Json::array()));
}

TEST(PlanJson, SubjectExpectedVersionIsOptionalExtraIsRequired) {
  // Set expectedVersion is written out, and an empty extra map encodes as an empty object, not
  // left out.
  PlanSubject subject{"file", ".nvmrc", "/p/.nvmrc", "20", {}};
  Json json = subject;
  EXPECT_EQ(json["expectedVersion"], "20");
  EXPECT_EQ(json["extra"], Json::object());
  EXPECT_EQ(decodeJson<PlanSubject>(json), subject);

  // Null is read as absent on decode.
  json["expectedVersion"] = nullptr;
  auto decoded = decodeJson<PlanSubject>(json);
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(decoded->expectedVersion);

  // extra is required even though it may be empty.
  json.erase("extra");
  EXPECT_FALSE(decodeJson<PlanSubject>(json));
}

TEST(RecordJson, RoundTripAndOptionalStates) {
  const OperationRecord record = sampleRecord();
  Json json = record;
  // Sixteen keys, one per record field when every optional is set.
  EXPECT_EQ(json.size(), 16u);
  EXPECT_EQ(json["status"], "succeeded");
  EXPECT_EQ(json["finishedAt"], "2026-12-14T07:49:01Z");
  EXPECT_EQ(decodeJson<OperationRecord>(std::string_view(encodeJson(json))), record);

  // A missing key and a null value both decode to nullopt, and re-encoding leaves both keys out,
  // giving fourteen.
  json.erase("before");
  json["observed"] = nullptr;
  auto decoded = decodeJson<OperationRecord>(json);
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(decoded->before);
  EXPECT_FALSE(decoded->observed);
  Json again = *decoded;
  EXPECT_FALSE(again.contains("before"));
  EXPECT_FALSE(again.contains("observed"));
  EXPECT_EQ(again.size(), 14u);
}

TEST(RecordJson, StatusTextsAndFailures) {
  // All six status names parse and print back unchanged.
  for (const char* name :
       {"succeeded", "failed", "cancelled", "planChanged", "pending", "interrupted"}) {
    Json json = sampleRecord();
    json["status"] = name;
    auto decoded = decodeJson<OperationRecord>(json);
    ASSERT_TRUE(decoded) << name;
    EXPECT_EQ(toString(decoded->status), name);
  }
  Json unknown = sampleRecord();
  unknown["status"] = "skipped";
  EXPECT_FALSE(decodeJson<OperationRecord>(unknown));
  Json missing = sampleRecord();
  // outputTail is required; removing it fails the decode.
  missing.erase("outputTail");
  EXPECT_FALSE(decodeJson<OperationRecord>(missing));
  // Step counts are whole numbers that fit; nothing is rounded or wrapped.
  for (const Json& count : {Json(1.5), Json(1e20), Json(4294967297ULL), Json("1")}) {
    for (const char* key : {"stepsCompleted", "stepCount"}) {
      Json bad = sampleRecord();
      bad[key] = count;
      EXPECT_FALSE(decodeJson<OperationRecord>(bad)) << key << " " << count.dump();
    }
  }
}

// Only failed, cancelled and planChanged records may be retried.
TEST(OperationRecord, CanRetryByStatus) {
  using Status = OperationRecord::Status;
  const std::pair<Status, bool> cases[] = {
      {Status::succeeded, false},  {Status::failed, true},   {Status::cancelled, true},
      {Status::planChanged, true}, {Status::pending, false}, {Status::interrupted, false}};
  for (const auto& [status, expected] : cases) {
    OperationRecord record;
    record.status = status;
    EXPECT_EQ(record.canRetry(), expected) << toString(status);
  }
}

// ---- FileVerifier --------------------------------------------------------------------------

class FileVerifierTest : public ::testing::Test {
 protected:
  // Kind "file" and name ".python-version", so verification messages that name the file begin with
  // ".python-version".
  PlanSubject subject(const std::string& location, std::optional<std::string> expected = {}) {
    return PlanSubject{"file", ".python-version", location, std::move(expected), {}};
  }
  // A fresh temporary directory for each test.
  TempDir dir;
  FileVerifier verifier;
};

// The fingerprint has a single "installed" key holding the trimmed content, or "absent" when it
// cannot be read as a plain file.
TEST_F(FileVerifierTest, FingerprintReadsTrimmedContentOrAbsent) {
  auto file = dir.write("proj/.python-version", "3.12\n");
  auto invalid = dir.write("proj/bad", std::string("3.\xff\xfe", 4));
  auto folder = dir.mkdir("proj/folder");
  auto fifo = dir.path() / "proj/fifo";
  // mkfifo returns 0 on success; the pipe has no writer.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // Only up to the cap is ever read: a larger file is not loaded whole.
  auto atCap = dir.write("proj/at-cap", std::string(FileVerifier::maxFileBytes, '7'));
  // One byte over the cap gives "absent", not truncated content.
  auto overCap = dir.write("proj/over-cap", std::string(FileVerifier::maxFileBytes + 1, '7'));
  auto linked = dir.path() / "proj/linked";
  // A symlink is followed to its target's content.
  std::filesystem::create_symlink(file, linked);
  const std::pair<std::string, std::string> cases[] = {
      {atCap.string(), std::string(FileVerifier::maxFileBytes, '7')},
      {overCap.string(), "absent"},
      {linked.string(), "3.12"},
      {file.string(), "3.12"},
      {(dir.path() / "proj/missing").string(), "absent"},
      {invalid.string(), "absent"},
      {folder.string(), "absent"},
      {fifo.string(), "absent"},  // never blocks on a reader-less pipe
      {"", "absent"},
  };
  for (const auto& [location, state] : cases) {
    EXPECT_EQ(verifier.fingerprint(subject(location)), (Fingerprint{{"installed", state}}))
        << location;
  }
}

// A verification holds the observed value, whether it matches, and a message.
TEST_F(FileVerifierTest, VerifyComparesWithExpectedVersion) {
  auto file = dir.write("proj/.python-version", "3.11\n");
  auto empty = dir.write("proj/.empty", "");
  struct Case {
    std::string location;
    std::optional<std::string> expected;
    Verification verification;
  };
  // A mismatch reports "File content is X."; a match, or no expected version, reports "<name> now
  // contains X."; an empty file is observed as the empty string and passes when nothing is
  // expected; a missing file is "absent" and fails against a version.
  const Case cases[] = {
      {file.string(), "3.12", {"3.11", false, "File content is 3.11."}},
      {file.string(), "3.11", {"3.11", true, ".python-version now contains 3.11."}},
      {file.string(), std::nullopt, {"3.11", true, ".python-version now contains 3.11."}},
      {empty.string(), std::nullopt, {"", true, ".empty now contains ."}},
      {(dir.path() / "gone").string(), "3.12", {"absent", false, "File content is absent."}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verifier.verify(subject(c.location, c.expected)), c.verification) << c.location;
  }
}

}  // namespace
}  // namespace benchloft
