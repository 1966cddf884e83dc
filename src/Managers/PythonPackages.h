#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Core/CommandRunner.h"
#include "Core/Store.h"
#include "Inventory/LaunchEnvironment.h"
#include "Managers/CheckFailure.h"
#include "Managers/OperationPlan.h"

namespace benchloft {

// A Python virtual environment as its pyvenv.cfg describes it. Not stored.
struct PythonEnvironment {
  std::string root;                     // exactly as given
  std::string python;                   // root + "/bin/python"
  std::optional<std::string> version;   // "version", else "version_info"
  std::optional<std::string> baseHome;  // "home": the base interpreter's folder
  bool baseExists = false;              // the interpreter exists, links followed

  // Nothing when root/pyvenv.cfg is missing, not a regular file (a FIFO, a link loop), too
  // large or not UTF-8 text. Runs nothing.
  [[nodiscard]] static std::optional<PythonEnvironment> read(std::string_view root);

  // The version of an installed package from its .dist-info folder under lib/*/site-packages;
  // names compare lower-cased with runs of "-", "_" and "." as one. Runs nothing.
  [[nodiscard]] std::optional<std::string> installedVersion(std::string_view package) const;

  bool operator==(const PythonEnvironment&) const = default;
};

// Installs one package into a virtual environment the user chose, never into a system or shared
// interpreter: with the environment's own pip when it has one, otherwise with uv pointed at the
// environment. The verifier of "python-env" plans. Planning and verifying read files only.
class PythonPackageAdapter final : public PlanVerifier {
 public:
  PythonPackageAdapter(std::shared_ptr<CommandRunning> runner, MachineLayout layout,
                       std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>())
      : runner(std::move(runner)), layout(std::move(layout)), clock(std::move(clock)) {}

  std::shared_ptr<CommandRunning> runner;
  MachineLayout layout;  // shows paths with "~"
  std::shared_ptr<const Clock> clock;

  static constexpr std::string_view managerID = "python-env";

  // Name: a letter or digit, up to 100 of letters, digits, ".", "_", "-", ending in a letter or
  // digit. Version, when given: a digit, then up to 40 letters, digits, ".", "!", "+".
  [[nodiscard]] static bool isValidRequirement(std::string_view package,
                                               const std::optional<std::string>& version);

  // `uvPath`: the active uv, used only when the environment has no pip.
  [[nodiscard]] std::expected<OperationPlan, CheckFailure> planInstall(
      std::string_view environmentRoot, std::string_view package,
      const std::optional<std::string>& version, const std::optional<std::string>& uvPath) const;

  // "installed", "python", "environment", and "candidate" when a version was asked for.
  [[nodiscard]] Fingerprint fingerprint(const PlanSubject& subject) override;
  [[nodiscard]] Verification verify(const PlanSubject& subject) override;
  [[nodiscard]] static Fingerprint readFingerprint(const PlanSubject& subject);
  [[nodiscard]] static Verification readVerification(const PlanSubject& subject);
};

}  // namespace benchloft
