#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/CommandRunner.h"
#include "Features/ProjectInspector.h"
#include "Inventory/LaunchEnvironment.h"
#include "Inventory/Models.h"
#include "Managers/CheckFailure.h"
#include "Managers/OperationPlan.h"

namespace benchloft {

// Turns one available switch option of one project requirement into a reviewed plan that
// changes only that project: a one-line version file (verified by the "file" verifier), a mise
// pin (through the mise adapter) or a Laravel Herd site isolation (verified by HerdVerifier).
// Plans are only prepared here; the coordinator runs them. Stateless; safe from any thread.
class RuntimeSwitcher {
 public:
  RuntimeSwitcher(MachineLayout layout, std::shared_ptr<CommandRunning> runner)
      : layout(layout), runner(std::move(runner)), inspector(std::move(layout)) {}

  MachineLayout layout;                    // its home folder locates Herd
  std::shared_ptr<CommandRunning> runner;  // for the mise adapter and the Herd verifier
  ProjectInspector inspector;              // for the impact on other projects

  // `project` is the project folder (absolute); `knownProjects` the folders of every inspected
  // project. A version that is not a plain version text ("20.11.0", "3.12", "8.3") is refused
  // before it can reach a file or a command.
  [[nodiscard]] std::expected<OperationPlan, CheckFailure> plan(
      const SwitchOption& option, const ProjectRequirement& requirement, const std::string& project,
      const InventorySnapshot& snapshot, const std::vector<std::string>& knownProjects) const;

  // A digit, then up to 40 letters, digits, ".", "+" and "-".
  [[nodiscard]] static bool isWritableVersion(std::string_view version);
};

// The verifier of Herd isolation plans ("herd"): reads the PHP version Herd lists for the
// subject's site with `herd isolated --no-ansi`. A failed command simply lists nothing.
class HerdVerifier final : public PlanVerifier {
 public:
  explicit HerdVerifier(std::shared_ptr<CommandRunning> runner) : runner(std::move(runner)) {}

  std::shared_ptr<CommandRunning> runner;

  // "installed": the isolated PHP version, or "absent".
  [[nodiscard]] Fingerprint fingerprint(const PlanSubject& subject) override;
  // Confirmed when Herd lists exactly the expected version text for the site.
  [[nodiscard]] Verification verify(const PlanSubject& subject) override;

  // The PHP version column of the first row whose site column is the subject's name followed
  // by "." (its host name); nothing without the "herd" entry in `extra` or without such a row.
  [[nodiscard]] std::optional<std::string> isolated(const PlanSubject& subject) const;
};

}  // namespace benchloft
