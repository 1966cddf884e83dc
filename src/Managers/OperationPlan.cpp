/*
 * Implements the records kept for each change to the machine: random ids, the two kinds of plan
 * step, the subject a verifier reads, and the JSON encoding of each. Enum values are stored as
 * names from two lookup tables, so text and enum convert both ways. A plan's steps are shown
 * through PlanStep::display and joined by commandPreview. FileVerifier reads the subject's file
 * through the helpers here: fingerprint gives the state at planning time and verify reads it again
 * after the run. Both report a link under the subject's "within" folder instead of reading through
 * it, so the two readings agree on what counts as the file's state.
 */
#include "Managers/OperationPlan.h"

#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

#include "Core/Files.h"
#include "Core/Paths.h"
#include "Core/Redactor.h"
#include "Core/Text.h"
#include "Managers/ProjectFiles.h"

namespace benchloft {

// ---- Uuid ----------------------------------------------------------------------------------

Uuid Uuid::random() {
  // One generator per thread, seeded from the system's entropy source: plans are made on many
  // threads at once and ids must never collide.
  thread_local std::mt19937_64 generator = [] {
    std::random_device device;
    // Eight draws of the device fill the seed sequence, so the 64-bit engine's state is not seeded
    // from a single 32-bit value.
    std::seed_seq seed{device(), device(), device(), device(),
                       device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  Uuid uuid;
  // Two 64-bit draws give the 16 bytes, each word laid down low byte first: byte half*8+i takes
  // bits i*8 to i*8+7 of the word.
  for (int half = 0; half < 2; ++half) {
    std::uint64_t word = generator();
    for (int i = 0; i < 8; ++i) {
      uuid.bytes[static_cast<std::size_t>(half * 8 + i)] =
          static_cast<std::uint8_t>(word >> (i * 8));
    }
  }
  // Only the high nibble of byte 6 and the top two bits of byte 8 are overwritten, so the rest
  // stays random. toString shows byte 6 as the first digit of the third group, which is therefore
  // always 4.
  uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);  // version 4
  uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return uuid;
}

namespace {
// Value of one hexadecimal digit in either case, or -1 for anything else, which parse treats as a
// rejection.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
  // Length is checked first, so the loop below can assume 36 characters: 32 digits plus four
  // hyphens.
  if (text.size() != 36) return std::nullopt;
  Uuid uuid;
  std::size_t byte = 0;
  for (std::size_t i = 0; i < text.size();) {
    // Digits are consumed two at a time from offset 0, so i lands exactly on offsets 8, 13, 18 and
    // 23. A digit at one of those offsets fails, and a hyphen anywhere else fails through
    // hexValue.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    int high = hexValue(text[i]);
    int low = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
    if (high < 0 || low < 0) return std::nullopt;
    uuid.bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
    i += 2;
  }
  if (byte != 16) return std::nullopt;
  return uuid;
}

std::string Uuid::toString() const {
  // Upper-case digits, so parse(toString()) gives back the same bytes, while lower-case text from
  // elsewhere also reads.
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A hyphen goes before bytes 4, 6, 8 and 10, giving the 8-4-4-4-12 groups of 36 characters
    // that parse expects.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}

void to_json(Json& json, const Uuid& uuid) { json = uuid.toString(); }

// Encoded as the id's text; a string that parse rejects becomes a decode error rather than a zero
// id.
void from_json(const Json& json, Uuid& uuid) {
  auto parsed = Uuid::parse(json.get<std::string>());
  if (!parsed) throwDecodeError("invalid UUID text");
  uuid = *parsed;
}

// ---- Text helpers --------------------------------------------------------------------------

namespace {

// What a file plan reads back: the file as UTF-8 text within the cap; nothing for a missing
// file, a folder, a FIFO or a device (a FIFO would block the run forever), a file over the cap
// and any read error.
std::optional<std::string> readUTF8File(const std::string& path) {
  // An empty location has no file to read and gives nothing, as a missing one does, and callers
  // report that as "absent".
  if (path.empty()) return std::nullopt;
  // The cap goes to the read itself, so an oversized file is not loaded whole. Anything but an ok
  // status, or bytes that are not valid UTF-8, yields nothing.
  auto read = readWholeFile(path, FileVerifier::maxFileBytes);
  if (read.status != BoundedRead::Status::ok || !isValidUTF8(read.bytes)) return std::nullopt;
  return std::move(read.bytes);
}

// For a file inside a folder (the subject's "within"): the first link on the way below that
// folder, as "a link: part → destination"; nothing when there is none or no such folder.
std::optional<std::string> linkBelowFolder(const PlanSubject& subject) {
  // Subjects without a non-empty "within" entry are not checked for links here.
  const auto within = subject.extra.find("within");
  if (within == subject.extra.end() || within->second.empty()) return std::nullopt;
  const std::string& folder = within->second;
  // A location not below the folder becomes the state text itself. Example: within "/p" and
  // location "/q/.nvmrc" give "a path outside /p", which fingerprint and verify use instead of the
  // content.
  if (!subject.location.starts_with(folder + "/")) return "a path outside " + folder;
  // Example: within "/p" and location "/p/app/.nvmrc" check "app" and then "app/.nvmrc" below
  // "/p". If "app" is a link, the text becomes "a link: app → <its destination>".
  auto link = ProjectFiles::linkBelow(folder, subject.location.substr(folder.size() + 1));
  if (!link) return std::nullopt;
  return "a link: " + *link;
}

}  // namespace

// ---- PlanStep ------------------------------------------------------------------------------

PlanStep PlanStep::command(Command command, std::string note) {
  return PlanStep{CommandStep{std::move(command), std::move(note)}};
}

PlanStep PlanStep::writeFile(std::string path, std::string contents, std::string note,
                             std::string within) {
  return PlanStep{
      WriteFileStep{std::move(path), std::move(contents), std::move(note), std::move(within)}};
}

// The note of whichever case the step holds. The variant has only these two cases, so std::get
// cannot miss once the command case is ruled out.
const std::string& PlanStep::note() const {
  if (const auto* step = asCommand()) return step->note;
  return std::get<WriteFileStep>(value).note;
}

// Example: a write of "\n\nv20\n" shows as "write", the path as Command::quote gives it, an arrow
// and "v20". Contents are trimmed before the 120-character cut, so leading blank lines don't use
// up the preview.
std::string PlanStep::display() const {
  if (const auto* step = asCommand()) return step->command.display();
  const auto& write = std::get<WriteFileStep>(value);
  return "write " + Command::quote(write.path) + " \u2190 " +
         prefixOfCharacters(trimWhitespaceAndNewlines(write.contents), 120);
}

void to_json(Json& json, const PlanStep& step) {
  if (const auto* command = step.asCommand()) {
    // One key names the case, with the command itself under "_0"; from_json below reads back the
    // same shape.
    json = Json{{"command", Json{{"_0", command->command}, {"note", command->note}}}};
  } else {
    const auto& write = std::get<PlanStep::WriteFileStep>(step.value);
    Json payload{{"path", write.path}, {"contents", write.contents}, {"note", write.note}};
    // "within" is written only when set, and from_json leaves it empty when the key is missing, so
    // an empty value survives the round trip.
    if (!write.within.empty()) payload["within"] = write.within;
    json = Json{{"writeFile", std::move(payload)}};
  }
}

void from_json(const Json& json, PlanStep& step) {
  if (!json.is_object()) throwDecodeError("a plan step is not an object");
  bool hasCommand = json.contains("command");
  bool hasWrite = json.contains("writeFile");
  // Exactly one of the two case keys must be present; other keys beside it are not looked at.
  if (hasCommand == hasWrite) throwDecodeError("Invalid number of keys found, expected one.");
  if (hasCommand) {
    const auto& payload = json.at("command");
    PlanStep::CommandStep command;
    payload.at("_0").get_to(command.command);
    payload.at("note").get_to(command.note);
    step.value = std::move(command);
  } else {
    const auto& payload = json.at("writeFile");
    PlanStep::WriteFileStep write;
    payload.at("path").get_to(write.path);
    payload.at("contents").get_to(write.contents);
    payload.at("note").get_to(write.note);
    if (payload.contains("within")) payload.at("within").get_to(write.within);
    step.value = std::move(write);
  }
}

// ---- PlanSubject ---------------------------------------------------------------------------

void to_json(Json& json, const PlanSubject& subject) {
  json = Json{{"managerID", subject.managerID},
              {"name", subject.name},
              {"location", subject.location},
              {"extra", subject.extra}};
  putOptional(json, "expectedVersion", subject.expectedVersion);
}

void from_json(const Json& json, PlanSubject& subject) {
  json.at("managerID").get_to(subject.managerID);
  json.at("name").get_to(subject.name);
  json.at("location").get_to(subject.location);
  // The read order differs from the write order, but each field is looked up by key, so order does
  // not matter.
  getOptional(json, "expectedVersion", subject.expectedVersion);
  json.at("extra").get_to(subject.extra);
}

// ---- OperationPlan -------------------------------------------------------------------------

namespace {
// Each enumerator's stored name, used in both directions; renaming an entry here would stop plans
// saved under the old name from decoding.
constexpr std::pair<OperationPlan::Kind, const char*> kKinds[] = {
    {OperationPlan::Kind::install, "install"},
    {OperationPlan::Kind::upgrade, "upgrade"},
    {OperationPlan::Kind::uninstall, "uninstall"},
    {OperationPlan::Kind::switchRuntime, "switchRuntime"},
    {OperationPlan::Kind::serviceControl, "serviceControl"},
    {OperationPlan::Kind::stopProcess, "stopProcess"},
    {OperationPlan::Kind::writeFile, "writeFile"},
    {OperationPlan::Kind::flushCache, "flushCache"},
    {OperationPlan::Kind::remoteUpload, "remoteUpload"},
    {OperationPlan::Kind::remoteDelete, "remoteDelete"},
    {OperationPlan::Kind::remoteRename, "remoteRename"},
    {OperationPlan::Kind::remoteMakeDirectory, "remoteMakeDirectory"},
};

// Same pattern for record statuses. Decoding only looks names up, so logs that never hold
// "interrupted" still read.
constexpr std::pair<OperationRecord::Status, const char*> kStatuses[] = {
    {OperationRecord::Status::succeeded, "succeeded"},
    {OperationRecord::Status::failed, "failed"},
    {OperationRecord::Status::cancelled, "cancelled"},
    {OperationRecord::Status::planChanged, "planChanged"},
    {OperationRecord::Status::pending, "pending"},
    {OperationRecord::Status::interrupted, "interrupted"},
};
}  // namespace

// The table lists every Kind, so the fallback name is reached only by a value outside the
// enumerators, such as a cast integer.
std::string toString(OperationPlan::Kind kind) {
  for (const auto& [value, name] : kKinds) {
    if (value == kind) return name;
  }
  return "install";
}

// Exact, case-sensitive match against the table; unknown text gives nothing, which from_json turns
// into a decode error.
std::optional<OperationPlan::Kind> planKindFromString(std::string_view text) {
  for (const auto& [value, name] : kKinds) {
    if (text == name) return value;
  }
  return std::nullopt;
}

void to_json(Json& json, const OperationPlan::Kind& kind) { json = toString(kind); }

void from_json(const Json& json, OperationPlan::Kind& kind) {
  auto parsed = planKindFromString(json.get<std::string>());
  if (!parsed) throwDecodeError("unknown plan kind");
  kind = *parsed;
}

// A newline goes between steps, not after the last: steps "a" and "b" give "a\nb", and no steps
// give "".
std::string OperationPlan::commandPreview() const {
  std::string preview;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (i > 0) preview.push_back('\n');
    preview += steps[i].display();
  }
  return preview;
}

// Every field is written, including id, fingerprint and createdAt, so a decoded plan keeps the
// fingerprint taken at planning time and the id its records point to.
void to_json(Json& json, const OperationPlan& plan) {
  json = Json{{"id", plan.id},
              {"kind", plan.kind},
              {"title", plan.title},
              {"managerName", plan.managerName},
              {"scope", plan.scope},
              {"target", plan.target},
              {"steps", plan.steps},
              {"effects", plan.effects},
              {"warnings", plan.warnings},
              {"requiresNetwork", plan.requiresNetwork},
              {"subject", plan.subject},
              {"fingerprint", plan.fingerprint},
              {"createdAt", plan.createdAt},
              {"isMajorChange", plan.isMajorChange}};
}

// Unlike PlanStep's "within", every key here is read with at and none has a default.
void from_json(const Json& json, OperationPlan& plan) {
  json.at("id").get_to(plan.id);
  json.at("kind").get_to(plan.kind);
  json.at("title").get_to(plan.title);
  json.at("managerName").get_to(plan.managerName);
  json.at("scope").get_to(plan.scope);
  json.at("target").get_to(plan.target);
  json.at("steps").get_to(plan.steps);
  json.at("effects").get_to(plan.effects);
  json.at("warnings").get_to(plan.warnings);
  json.at("requiresNetwork").get_to(plan.requiresNetwork);
  json.at("subject").get_to(plan.subject);
  json.at("fingerprint").get_to(plan.fingerprint);
  json.at("createdAt").get_to(plan.createdAt);
  json.at("isMajorChange").get_to(plan.isMajorChange);
}

// ---- OperationRecord -----------------------------------------------------------------------

std::string toString(OperationRecord::Status status) {
  for (const auto& [value, name] : kStatuses) {
    if (value == status) return name;
  }
  // Same fallback as for plan kinds; the table covers every status.
  return "pending";
}

std::optional<OperationRecord::Status> recordStatusFromString(std::string_view text) {
  for (const auto& [value, name] : kStatuses) {
    if (text == name) return value;
  }
  return std::nullopt;
}

void to_json(Json& json, const OperationRecord::Status& status) { json = toString(status); }

void from_json(const Json& json, OperationRecord::Status& status) {
  auto parsed = recordStatusFromString(json.get<std::string>());
  if (!parsed) throwDecodeError("unknown record status");
  status = *parsed;
}

// pending and interrupted fall outside the three: a pending run is still going or its end was
// never seen, and succeeded has nothing to retry.
bool OperationRecord::canRetry() const {
  return status == Status::failed || status == Status::cancelled || status == Status::planChanged;
}

void to_json(Json& json, const OperationRecord& record) {
  json = Json{{"id", record.id},
              {"planID", record.planID},
              {"title", record.title},
              {"managerName", record.managerName},
              {"target", record.target},
              {"commands", record.commands},
              {"startedAt", record.startedAt},
              {"finishedAt", record.finishedAt},
              {"status", record.status},
              {"stepsCompleted", record.stepsCompleted},
              {"stepCount", record.stepCount},
              {"stateChanged", record.stateChanged},
              {"message", record.message},
              {"outputTail", record.outputTail}};
  // Only before and observed go through the optional helpers; every other field is a plain key.
  putOptional(json, "before", record.before);
  putOptional(json, "observed", record.observed);
}

void from_json(const Json& json, OperationRecord& record) {
  json.at("id").get_to(record.id);
  json.at("planID").get_to(record.planID);
  json.at("title").get_to(record.title);
  json.at("managerName").get_to(record.managerName);
  json.at("target").get_to(record.target);
  json.at("commands").get_to(record.commands);
  json.at("startedAt").get_to(record.startedAt);
  json.at("finishedAt").get_to(record.finishedAt);
  json.at("status").get_to(record.status);
  record.stepsCompleted = getInteger<int>(json.at("stepsCompleted"));
  record.stepCount = getInteger<int>(json.at("stepCount"));
  getOptional(json, "before", record.before);
  getOptional(json, "observed", record.observed);
  json.at("stateChanged").get_to(record.stateChanged);
  json.at("message").get_to(record.message);
  json.at("outputTail").get_to(record.outputTail);
}

// ---- FileVerifier --------------------------------------------------------------------------

Fingerprint FileVerifier::fingerprint(const PlanSubject& subject) {
  // A link under the subject's folder, or a path outside it, becomes the state itself. The
  // fingerprint then changes when the link or its destination does, without the file behind it
  // being read.
  if (auto link = linkBelowFolder(subject)) return Fingerprint{{"installed", *link}};
  // Otherwise the trimmed content is the state, so "20\n" and "20" give the same fingerprint. Any
  // file readUTF8File refuses gives "absent".
  auto content = readUTF8File(subject.location);
  return Fingerprint{
      {"installed", content ? std::string(trimWhitespaceAndNewlines(*content)) : "absent"}};
}

Verification FileVerifier::verify(const PlanSubject& subject) {
  // A link in the project's part of the path is never read through: what it leads to is not
  // the project's file.
  if (auto link = linkBelowFolder(subject)) {
    // The link text is the observed state and the run is not confirmed. Example: location
    // /p/app/.nvmrc with "app" a link reads ".nvmrc is a link: app → <destination>.".
    return Verification{*link, false, lastPathComponent(subject.location) + " is " + *link + "."};
  }
  auto content = readUTF8File(subject.location);
  // observed is "absent", the same word the fingerprint uses, so the before and after states
  // compare directly.
  if (!content) return Verification{"absent", false, "File content is absent."};
  std::string state = std::string(trimWhitespaceAndNewlines(*content));
  // The messages quote the content, which may be a whole file holding a token: it is redacted
  // (the home folder is the coordinator's to write as "~") and a long one is shortened.
  const std::string shown = shortened(Redactor::redact(state, ""), 200);
  // With no expected version, any readable content confirms the write; with one, only an exact
  // match of the trimmed text does. Example: expectedVersion "20" and a file holding "20\n"
  // confirm; " v20" does not.
  if (!subject.expectedVersion || *subject.expectedVersion == state) {
    return Verification{state, true,
                        lastPathComponent(subject.location) + " now contains " + shown + "."};
  }
  // A mismatch still reports the content read, so the record shows what the file holds instead.
  return Verification{state, false, "File content is " + shown + "."};
}

}  // namespace benchloft

std::size_t std::hash<benchloft::Uuid>::operator()(const benchloft::Uuid& uuid) const noexcept {
  // The bytes are random already; fold them into one word.
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  // memcpy loads each half of the 16 bytes as a word without an unaligned or type-punned read.
  std::memcpy(&a, uuid.bytes.data(), 8);
  std::memcpy(&b, uuid.bytes.data() + 8, 8);
  // The second half is multiplied before the XOR, so an id whose two halves are equal does not
  // fold to zero.
  return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ULL));
}
