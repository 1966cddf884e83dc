#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Core/CommandRunner.h"
#include "Core/Json.h"

namespace benchloft {

// A random (version 4) identifier. Its text is the standard hyphenated form in upper-case
// hexadecimal; reading accepts either case.
struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // A new random id.
  [[nodiscard]] static Uuid random();
  // Nothing unless `text` is 8-4-4-4-12 hexadecimal digits.
  [[nodiscard]] static std::optional<Uuid> parse(std::string_view text);

  [[nodiscard]] std::string toString() const;

  auto operator<=>(const Uuid&) const = default;
  bool operator==(const Uuid&) const = default;
};

void to_json(Json& json, const Uuid& uuid);
void from_json(const Json& json, Uuid& uuid);

// The target's state as a verifier read it. "installed" is the state as one text; plans that
// move to a newer version also carry "candidate" ("none" or "unknown" when there is none).
using Fingerprint = std::map<std::string, std::string>;

// One step of a plan: run one external program, or replace one file.
struct PlanStep {
  struct CommandStep {
    Command command;
    std::string note;  // one sentence shown beside the step
    bool operator==(const CommandStep&) const = default;
  };
  struct WriteFileStep {
    std::string path;      // absolute
    std::string contents;  // the whole new content, written as UTF-8
    std::string note;
    // A folder that holds `path` (a project): when set, no link below it is followed and a
    // target that is a link is refused. Empty: links to the file are followed to their end.
    std::string within;
    bool operator==(const WriteFileStep&) const = default;
  };
  using Value = std::variant<CommandStep, WriteFileStep>;

  Value value;

  [[nodiscard]] static PlanStep command(Command command, std::string note);
  [[nodiscard]] static PlanStep writeFile(std::string path, std::string contents, std::string note,
                                          std::string within = {});

  // Null when the step is of the other case.
  [[nodiscard]] const CommandStep* asCommand() const { return std::get_if<CommandStep>(&value); }
  [[nodiscard]] const WriteFileStep* asWriteFile() const {
    return std::get_if<WriteFileStep>(&value);
  }
  [[nodiscard]] const std::string& note() const;

  // The line that shows the step: the command's shell line, or
  // "write <quoted path> ← <first 120 characters of the trimmed contents>".
  [[nodiscard]] std::string display() const;

  bool operator==(const PlanStep&) const = default;
};

// The step object has exactly one key naming its case; none or both is rejected with
// "Invalid number of keys found, expected one.".
void to_json(Json& json, const PlanStep& step);
void from_json(const Json& json, PlanStep& step);

// What the verifier reads, before and after the run. `managerID` + "|" + `location` is the key
// that serializes runs.
struct PlanSubject {
  std::string managerID;
  std::string name;
  std::string location;
  std::optional<std::string> expectedVersion;
  std::map<std::string, std::string> extra;

  bool operator==(const PlanSubject&) const = default;
};

void to_json(Json& json, const PlanSubject& subject);
void from_json(const Json& json, PlanSubject& subject);

// One change to the machine, written down before it runs.
struct OperationPlan {
  enum class Kind {
    install,
    upgrade,
    uninstall,
    switchRuntime,
    serviceControl,
    stopProcess,
    writeFile,
    flushCache,
    remoteUpload,
    remoteDelete,
    remoteRename,
    remoteMakeDirectory,
  };

  Uuid id = Uuid::random();
  Kind kind = Kind::install;
  std::string title;
  std::string managerName;  // also names the manager when no verifier is registered
  std::string scope;
  std::string target;
  std::vector<PlanStep> steps;  // run strictly in this order
  std::vector<std::string> effects;
  std::vector<std::string> warnings;
  bool requiresNetwork = false;
  PlanSubject subject;
  Fingerprint fingerprint;  // as the verifier of subject.managerID read it when planning
  TimePoint createdAt = std::chrono::system_clock::now();  // planners pass their clock's now
  bool isMajorChange = false;

  // The display of every step, one per line; empty without steps.
  [[nodiscard]] std::string commandPreview() const;

  bool operator==(const OperationPlan&) const = default;
};

[[nodiscard]] std::string toString(OperationPlan::Kind kind);
[[nodiscard]] std::optional<OperationPlan::Kind> planKindFromString(std::string_view text);

void to_json(Json& json, const OperationPlan::Kind& kind);
void from_json(const Json& json, OperationPlan::Kind& kind);
void to_json(Json& json, const OperationPlan& plan);
void from_json(const Json& json, OperationPlan& plan);

// What one run of a plan did. Texts that may hold secrets or the home folder (commands,
// outputTail, a failed step's text inside message) are redacted before they get here.
//
// A record is written to the operation log as `pending` when its run starts and kept current as
// the steps end; the run's end replaces it. One still pending when the application starts again
// belongs to a run the application never saw end (it was killed or crashed): it becomes
// `interrupted`, which says neither success nor failure. Older logs know no `interrupted` and
// decode unchanged.
struct OperationRecord {
  enum class Status { succeeded, failed, cancelled, planChanged, pending, interrupted };

  Uuid id = Uuid::random();
  Uuid planID;
  std::string title;
  std::string managerName;
  std::string target;
  std::vector<std::string> commands;
  TimePoint startedAt{};
  TimePoint finishedAt{};  // while pending: when the record was last brought up to date
  Status status = Status::pending;
  int stepsCompleted = 0;
  int stepCount = 0;
  std::optional<std::string> before;
  std::optional<std::string> observed;
  bool stateChanged = false;
  std::string message;
  std::string outputTail;  // the last 40 lines of the run's output

  // True for failed, cancelled and planChanged: the change may be planned again. An interrupted
  // run's outcome is unknown until the next scan, so it offers no retry of its own.
  [[nodiscard]] bool canRetry() const;

  bool operator==(const OperationRecord&) const = default;
};

[[nodiscard]] std::string toString(OperationRecord::Status status);
[[nodiscard]] std::optional<OperationRecord::Status> recordStatusFromString(std::string_view text);

void to_json(Json& json, const OperationRecord::Status& status);
void from_json(const Json& json, OperationRecord::Status& status);
void to_json(Json& json, const OperationRecord& record);
void from_json(const Json& json, OperationRecord& record);

// The result of PlanVerifier::verify.
struct Verification {
  std::optional<std::string> observed;  // in the terms of the fingerprint's "installed"
  bool confirmed = false;
  std::string message;  // one sentence; the record's message on success

  bool operator==(const Verification&) const = default;
};

// Reads a plan's target before and after a run. Implementations are shared between threads
// and never fail: a target that cannot be read is reported in the values ("absent" in a
// fingerprint, no `observed`, not confirmed). Neither call is cancellable: the reading after a
// cancelled run is what tells the user whether the change half-happened.
class PlanVerifier {
 public:
  virtual ~PlanVerifier() = default;

  // The target's current state; planners fill OperationPlan::fingerprint with it and the
  // coordinator reads it again just before running.
  [[nodiscard]] virtual Fingerprint fingerprint(const PlanSubject& subject) = 0;
  // Reads the target after the steps ran (or stopped).
  [[nodiscard]] virtual Verification verify(const PlanSubject& subject) = 0;
};

// The verifier of plans that write a file ("file"): the state is the file's content at
// subject.location, trimmed, or "absent" when it cannot be read as UTF-8 within the cap.
class FileVerifier final : public PlanVerifier {
 public:
  // Files the plans write are small (.nvmrc, .npmrc, version files); a larger one reads as
  // "absent" rather than being loaded whole.
  static constexpr std::size_t maxFileBytes = 1024 * 1024;

  [[nodiscard]] Fingerprint fingerprint(const PlanSubject& subject) override;
  [[nodiscard]] Verification verify(const PlanSubject& subject) override;
};

}  // namespace benchloft

template <>
struct std::hash<benchloft::Uuid> {
  std::size_t operator()(const benchloft::Uuid& uuid) const noexcept;
};
