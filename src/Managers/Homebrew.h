#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Core/CommandRunner.h"
#include "Core/Store.h"
#include "Inventory/LaunchEnvironment.h"
#include "Managers/CheckFailure.h"
#include "Managers/OperationPlan.h"

namespace benchloft {

// One outdated formula or cask as `brew outdated` reports it.
struct BrewOutdated {
  std::string name;  // formula name or cask token
  bool isCask = false;
  std::vector<std::string> installed;
  std::string candidate;
  bool pinned = false;

  bool operator==(const BrewOutdated&) const = default;
};

// The metadata of one formula or cask.
struct BrewInfo {
  std::string name;
  bool isCask = false;
  std::string stable;  // formulae carry "_<revision>" when the revision is above 0
  std::optional<std::string> homepage;
  std::vector<std::string> dependencies;  // Homebrew's order; empty for casks
  std::optional<std::string> description;
  std::vector<std::string> bottleTags;  // sorted ascending; empty for casks

  bool operator==(const BrewInfo&) const = default;
};

// The only way the system talks to Homebrew, and the verifier of every "homebrew" plan. Holds
// no prefix: every operation is given one (without a trailing slash) and runs prefix +
// "/bin/brew". Immutable and cheap to copy; every operation may run concurrently with any other.
class HomebrewAdapter final : public PlanVerifier {
 public:
  HomebrewAdapter(std::shared_ptr<CommandRunning> runner, MachineLayout layout,
                  std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>())
      : runner(std::move(runner)), layout(std::move(layout)), clock(std::move(clock)) {}

  std::shared_ptr<CommandRunning> runner;
  MachineLayout layout;
  std::shared_ptr<const Clock> clock;  // stamps the plans

  static constexpr std::string_view managerID = "homebrew";

  // HOMEBREW_NO_AUTO_UPDATE, _NO_ENV_HINTS, _NO_COLOR and _NO_EMOJI, each "1": given to every
  // brew command except the metadata refresh.
  [[nodiscard]] static Environment quietEnvironment();

  [[nodiscard]] static Command refreshCommand(std::string_view prefix);
  [[nodiscard]] static Command outdatedCommand(std::string_view prefix,
                                               const std::vector<std::string>& only);
  [[nodiscard]] static Command infoCommand(std::string_view prefix,
                                           const std::vector<std::string>& names,
                                           std::optional<bool> cask);
  [[nodiscard]] static Command dryRunCommand(std::string_view prefix,
                                             const std::vector<std::string>& arguments);

  // The result of `brew update --quiet`, unchanged; the caller decides what a failure means.
  [[nodiscard]] CommandResult refreshMetadata(std::string_view prefix,
                                              std::stop_token stop = {}) const;
  // `only` empty means every outdated package.
  [[nodiscard]] std::expected<std::vector<BrewOutdated>, CheckFailure> outdated(
      std::string_view prefix, const std::vector<std::string>& only,
      std::stop_token stop = {}) const;
  // cask: true for casks, false for formulae, absent to let Homebrew decide. Never fails: any
  // problem gives an empty or shorter list. An empty `names` runs nothing.
  // Why `brew info` gave nothing for a token: an unknown name, brew's own failure, or no
  // metadata in an answer that otherwise worked.
  [[nodiscard]] static std::string unknownItemMessage(std::string_view token, bool cask,
                                                      const CommandResult& result);
  [[nodiscard]] std::vector<BrewInfo> info(std::string_view prefix,
                                           const std::vector<std::string>& names,
                                           std::optional<bool> cask,
                                           std::stop_token stop = {}) const;
  // `arguments` without "--dry-run"; the meaningful output lines. Never fails.
  [[nodiscard]] std::vector<std::string> dryRun(std::string_view prefix,
                                                const std::vector<std::string>& arguments,
                                                std::stop_token stop = {}) const;
  // Read from the prefix's Cellar and Caskroom; runs nothing.
  [[nodiscard]] std::optional<std::string> installedVersion(std::string_view prefix,
                                                            std::string_view name, bool cask) const;
  // Whether prefix/var/homebrew/pinned/<name> exists (a dangling link counts); runs nothing.
  [[nodiscard]] bool isPinned(std::string_view prefix, std::string_view name) const;

  // Parsers of brew's output, pure.
  // The listing is read whatever brew's exit status (it exits 1 when named packages are
  // outdated); a run that did not end on its own fails. The object must hold a "formulae" or
  // "casks" list, and neither may be anything but a list.
  [[nodiscard]] static std::expected<std::vector<BrewOutdated>, CheckFailure> parseOutdated(
      const CommandResult& result);
  [[nodiscard]] static std::vector<BrewInfo> parseInfo(std::string_view json);
  [[nodiscard]] static std::vector<std::string> dryRunLines(const CommandResult& result);

  // A formula name or cask token as Homebrew spells it: "^[a-z0-9][a-z0-9+._@-]{0,80}$".
  [[nodiscard]] static bool isValidName(std::string_view name);
  // What an upgrade may name: a valid name, or one qualified by its tap ("owner/tap/name", as
  // brew outdated reports formulae from third-party taps). Never starts with "-".
  [[nodiscard]] static bool isValidUpgradeName(std::string_view name);
  // The folder a name is kept under in the Cellar and the pin folder: the name itself, or the
  // last part of a tap-qualified name.
  [[nodiscard]] static std::string cellarName(std::string_view name);

  // Upgrades one formula or cask from `installed` to `candidate`, the versions the caller
  // found. Refused only for a name Homebrew could not have given (it would reach brew's
  // argument list); a tap-qualified name is kept as it is for brew.
  [[nodiscard]] std::expected<OperationPlan, CheckFailure> planUpgrade(
      std::string_view prefix, std::string_view name, bool cask, std::string_view installed,
      std::string_view candidate, const std::vector<std::string>& dependencies,
      std::stop_token stop = {}) const;
  // Installs one formula or cask typed (or imported) by the user; the token is checked before
  // anything runs, and Homebrew's own name for it is used from then on.
  [[nodiscard]] std::expected<OperationPlan, CheckFailure> planInstall(
      std::string_view prefix, std::string_view token, bool cask, std::stop_token stop = {}) const;

  // "brew", "installed", "pinned", and for upgrades "candidate". A subject whose name the
  // planner would refuse runs nothing: it reads as "absent", not pinned, candidate "unknown".
  [[nodiscard]] Fingerprint fingerprint(const PlanSubject& subject) override;
  [[nodiscard]] Verification verify(const PlanSubject& subject) override;

  // The same reads, usable on a const adapter.
  [[nodiscard]] Fingerprint readFingerprint(const PlanSubject& subject,
                                            std::stop_token stop = {}) const;
  [[nodiscard]] Verification readVerification(const PlanSubject& subject) const;
};

}  // namespace benchloft
