#pragma once

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "Inventory/LaunchEnvironment.h"
#include "Core/CommandRunner.h"
#include "Core/Store.h"
#include "Managers/CheckFailure.h"
#include "Managers/OperationPlan.h"

namespace benchloft {

// The newest published release of an npm package and the Node range it declares.
struct NpmRelease {
  std::string version;
  std::optional<std::string> node;  // "engines.node"

  bool operator==(const NpmRelease&) const = default;
};

// The global packages of one Node prefix (the folder whose bin holds that Node's node and npm
// and whose lib/node_modules holds its globals), and the verifier of "npm" plans. Holds no
// prefix; never touches another prefix than the one it is given. npm runs with the runner's
// minimal environment only. Immutable; every operation may run concurrently with any other.
class NpmAdapter final : public PlanVerifier {
 public:
  NpmAdapter(std::shared_ptr<CommandRunning> runner, MachineLayout layout,
             std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>())
      : runner(std::move(runner)), layout(std::move(layout)), clock(std::move(clock)) {}

  std::shared_ptr<CommandRunning> runner;
  MachineLayout layout;  // its home folder shows paths as "~"
  std::shared_ptr<const Clock> clock;

  static constexpr std::string_view managerID = "npm";

  [[nodiscard]] static Command outdatedCommand(std::string_view prefix);
  [[nodiscard]] static Command newestReleaseCommand(std::string_view prefix, std::string_view name);
  [[nodiscard]] static Command nodeVersionCommand(std::string_view prefix);
  [[nodiscard]] static Command installCommand(std::string_view prefix, std::string_view name,
                                              std::string_view version);

  // Read from prefix/lib/node_modules; runs nothing.
  [[nodiscard]] std::optional<std::string> installedVersion(std::string_view prefix,
                                                            std::string_view name) const;
  // Package name → latest version, for the globals of this prefix that npm reports outdated.
  [[nodiscard]] std::expected<std::map<std::string, std::string>, CheckFailure> outdated(
      std::string_view prefix, std::stop_token stop = {}) const;
  // Nothing for an invalid name (nothing runs) or when npm cannot answer.
  [[nodiscard]] std::optional<NpmRelease> newestRelease(std::string_view prefix,
                                                        std::string_view name,
                                                        std::stop_token stop = {}) const;
  // The prefix's Node version in Version's text form; nothing when Node cannot answer.
  [[nodiscard]] std::optional<std::string> nodeVersion(std::string_view prefix,
                                                       std::stop_token stop = {}) const;

  // Install, update or downgrade one global package to one exact version. Nothing runs while
  // planning except the fingerprint's file reads.
  [[nodiscard]] std::expected<OperationPlan, CheckFailure> planInstall(
      std::string_view prefix, std::string_view name, std::string_view version,
      const std::optional<std::string>& installed) const;

  // "installed" and "npm".
  [[nodiscard]] Fingerprint fingerprint(const PlanSubject& subject) override;
  [[nodiscard]] Verification verify(const PlanSubject& subject) override;
  [[nodiscard]] Fingerprint readFingerprint(const PlanSubject& subject) const;
  [[nodiscard]] Verification readVerification(const PlanSubject& subject) const;

  // Parsers of npm's output, pure.
  [[nodiscard]] static std::expected<std::map<std::string, std::string>, CheckFailure>
  parseOutdated(const CommandResult& result);
  [[nodiscard]] static std::optional<NpmRelease> parseNewestRelease(const CommandResult& result);
  [[nodiscard]] static std::optional<std::string> parseNodeVersion(const CommandResult& result);

  // "^(@[a-z0-9][a-z0-9._-]*/)?[a-z0-9][a-z0-9._-]{0,200}$".
  [[nodiscard]] static bool isValidName(std::string_view name);
  // An exact version only: a digit first, then letters, digits, ".", "+" and "-", and readable
  // as a Version. Ranges, tags, URLs, git, file and tarball sources never reach `npm install`.
  [[nodiscard]] static bool isValidVersion(std::string_view version);
};

}  // namespace benchloft
