#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Core/CommandRunner.h"
#include "Core/Store.h"
#include "Managers/CheckFailure.h"
#include "Managers/OperationPlan.h"

namespace benchloft {

// Switches a runtime for one project folder with mise's own "use" command, which writes the
// project's mise.toml; never edits the file itself. The verifier of "mise" plans, reading back
// what mise.toml declares. Immutable; every operation may run concurrently with any other.
class MiseAdapter final : public PlanVerifier {
 public:
  explicit MiseAdapter(std::shared_ptr<CommandRunning> runner,
                       std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>())
      : runner(std::move(runner)), clock(std::move(clock)) {}

  std::shared_ptr<CommandRunning> runner;
  std::shared_ptr<const Clock> clock;  // stamps the plans

  static constexpr std::string_view managerID = "mise";

  // `mise use --path <project>/mise.toml <tool>@<version>` in the project folder. Tool and
  // version usually come from the project's own files, so both must pass isValidTool /
  // isValidVersion first: a word that mise could read as an option never reaches it.
  [[nodiscard]] std::expected<OperationPlan, CheckFailure> planUse(std::string_view misePath,
                                                                   std::string_view project,
                                                                   std::string_view tool,
                                                                   std::string_view version) const;

  // A letter or digit, then up to 63 letters, digits, ".", "_" and "-".
  [[nodiscard]] static bool isValidTool(std::string_view tool);
  // A letter or digit, then up to 63 letters, digits, ".", "_", "+" and "-" ("22", "3.12.1",
  // "lts", "latest").
  [[nodiscard]] static bool isValidVersion(std::string_view version);

  // The version `file` declares for `tool` (a normalised name, e.g. "node"); nothing when the
  // file is missing, unreadable or declares none.
  [[nodiscard]] static std::optional<std::string> declared(std::string_view tool,
                                                           std::string_view file);

  // "installed": the declared version, or "absent".
  [[nodiscard]] Fingerprint fingerprint(const PlanSubject& subject) override;
  [[nodiscard]] Verification verify(const PlanSubject& subject) override;
  [[nodiscard]] static Fingerprint readFingerprint(const PlanSubject& subject);
  [[nodiscard]] static Verification readVerification(const PlanSubject& subject);
};

}  // namespace benchloft
