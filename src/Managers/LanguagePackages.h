#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Core/CommandRunner.h"
#include "Core/HTTPFetching.h"
#include "Core/Json.h"
#include "Core/Store.h"
#include "Inventory/LaunchEnvironment.h"
#include "Inventory/Models.h"
#include "Managers/CheckFailure.h"
#include "Managers/OperationPlan.h"

namespace benchloft {

// Where the registry lookups are sent: a scheme and host (and optionally a port), without a
// trailing slash. The defaults are the public HTTPS endpoints; tests point them at loopback.
struct LanguageRegistries {
  std::string pythonIndex = "https://pypi.org";
  std::string crates = "https://crates.io";
  std::string npm = "https://registry.npmjs.org";
  std::string goProxy = "https://proxy.golang.org";
  // Only named in the gem failure message: gem itself decides where it asks.
  std::string gemHost = "rubygems.org";

  bool operator==(const LanguageRegistries&) const = default;
};

// The answer of one update lookup of one kind at one prefix.
//
// Every installed package given to the lookup ends in exactly one of three places: `newer`
// (a newer release exists), `notCompared` (nothing was compared, with the reason), or neither,
// which means it was compared and nothing is newer. A package in `notCompared` must never be
// called up to date: its name was refused, its installed version does not read as a version,
// or the manager answered with something that is not a release.
struct LanguageLookup {
  // Package name → the newer version text (without a leading "v").
  std::map<std::string, std::string> newer;
  // Package name → one sentence saying why it was not compared.
  std::map<std::string, std::string> notCompared;
  // One sentence naming what was asked, e.g. "Compared with the Python package index." or
  // "Compared with gem's own outdated listing."
  std::string source;

  bool operator==(const LanguageLookup&) const = default;
};

// The one adapter for nine kinds of globally installed language packages (gems, Composer
// globals, pipx applications, uv tools, cargo crates, rustup toolchains, go-installed programs,
// pnpm and Bun globals) and the verifier of "language-packages" plans. Every typed name and
// version passes the kind's pattern before it can reach a command, and every command is an
// argument vector. Immutable; every operation may run concurrently with any other.
class LanguagePackageAdapter final : public PlanVerifier {
 public:
  // The paths of the active manager executables, taken from a snapshot.
  struct Tools {
    std::optional<std::string> composer, php, pipx, uv, go, pnpm, bun, node;

    Tools() = default;
    // Each field is the first visible path (or else the resolved path) of the tool's active
    // installation, or of its first installation when none is active; absent without one.
    explicit Tools(const InventorySnapshot* snapshot);

    bool operator==(const Tools&) const = default;
  };

  // One place a package can be installed to.
  struct Target {
    ManagedPackage::Kind kind = ManagedPackage::Kind::gem;
    std::string prefix;
    std::string label;  // also the scope of an install plan
    std::string hint;   // an example package name

    // kind + "|" + prefix.
    [[nodiscard]] std::string id() const;
    bool operator==(const Target&) const = default;
  };

  LanguagePackageAdapter(std::shared_ptr<CommandRunning> runner, MachineLayout layout,
                         std::shared_ptr<HTTPFetching> http,
                         std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>(),
                         LanguageRegistries registries = {})
      : runner(std::move(runner)),
        layout(std::move(layout)),
        http(std::move(http)),
        clock(std::move(clock)),
        registries(std::move(registries)) {}

  std::shared_ptr<CommandRunning> runner;
  MachineLayout layout;
  std::shared_ptr<HTTPFetching> http;
  std::shared_ptr<const Clock> clock;  // stamps the plans
  LanguageRegistries registries;
  // How many registry requests of one lookup are in flight at once. Results keep the order of
  // the packages whatever order the answers come in.
  std::size_t lookupConcurrency = 8;

  static constexpr std::string_view managerID = "language-packages";
  double registryTimeout = 15.0;  // seconds, per request
  // Registry answers beyond this size are refused (a version document is a few kilobytes; the
  // crate registry's is the largest, well under this).
  static constexpr std::size_t maxRegistryBody = 8u << 20;

  // gem, composerGlobal, pipx, uvTool, cargo, rustToolchain, goBinary, pnpmGlobal, bunGlobal.
  [[nodiscard]] static const std::vector<ManagedPackage::Kind>& kinds();
  [[nodiscard]] static bool handles(ManagedPackage::Kind kind);

  // The install targets available on this machine, in their fixed order.
  [[nodiscard]] std::vector<Target> targets(const Tools& tools) const;

  // pnpm with PNPM_HOME and its own PATH (900 s); none without pnpm.
  [[nodiscard]] std::optional<Command> pnpmCommand(const Tools& tools,
                                                   std::vector<std::string> arguments) const;
  // Composer with its own PATH and COMPOSER_NO_INTERACTION; none without composer and php.
  [[nodiscard]] std::optional<Command> composerCommand(const Tools& tools,
                                                       std::vector<std::string> arguments,
                                                       double timeout) const;

  // The packages of one kind installed at one prefix, read from disk (Go programs through
  // `go version -m`). Only gem and composerGlobal use the prefix. Never fails.
  [[nodiscard]] std::vector<ManagedPackage> installed(ManagedPackage::Kind kind,
                                                      std::string_view prefix, const Tools& tools,
                                                      std::stop_token stop = {}) const;

  // 1–151 of letters, digits, ".", "_", "/", "-" (letter or digit first), no "..", no "//";
  // a version, when given, is a digit then up to 40 letters, digits, ".", "+", "-".
  [[nodiscard]] static bool isValid(std::string_view name,
                                    const std::optional<std::string>& version);
  // The kind's rule: lower-case, optionally scoped npm names for pnpm and Bun; a package path
  // with "/" and "." for Go; the general rule for the rest.
  [[nodiscard]] static bool isValid(std::string_view name,
                                    const std::optional<std::string>& version,
                                    ManagedPackage::Kind kind);
  [[nodiscard]] static bool canRemove(ManagedPackage::Kind kind);

  // Looks up newer versions of the given installed packages of one kind and prefix: gem,
  // Composer and rustup through their own command, the other kinds through their registry.
  // A failure means the whole lookup failed; see LanguageLookup for skipped packages.
  [[nodiscard]] std::expected<LanguageLookup, CheckFailure> newer(
      ManagedPackage::Kind kind, std::string_view prefix,
      const std::vector<ManagedPackage>& packages, const Tools& tools,
      std::stop_token stop = {}) const;

  // Parsers of the managers' output, pure.
  [[nodiscard]] static std::map<std::string, std::string> parseGemOutdated(std::string_view output);
  // Name → latest version; nothing when the output is unreadable. Entries whose latest version
  // is not a release (a branch such as "dev-main 89abcde") are left out and named in
  // `branches` (name → what Composer reported) when it is given.
  [[nodiscard]] static std::optional<std::map<std::string, std::string>> parseComposerOutdated(
      std::string_view output, std::map<std::string, std::string>* branches = nullptr);
  struct RustupCheck {
    std::set<std::string> checked;
    std::map<std::string, std::string> newer;
    bool operator==(const RustupCheck&) const = default;
  };
  [[nodiscard]] static RustupCheck parseRustupCheck(std::string_view output);
  // Whether `found` is newer than `installed` for a Go module: pseudo-versions with the same
  // base (v0.0.0-<timestamp>-<hash>) compare by their timestamp, everything else as Version.
  [[nodiscard]] static std::optional<bool> goIsNewer(std::string_view installed,
                                                     std::string_view found);
  // The Go module proxy's case encoding: every upper-case letter becomes "!" + lower case.
  [[nodiscard]] static std::string escapeGoModule(std::string_view module);

  // Plans. Nothing runs while planning except reading Go programs through the go tool.
  [[nodiscard]] std::expected<OperationPlan, CheckFailure> planUpdate(
      ManagedPackage::Kind kind, std::string_view prefix, std::string_view name,
      std::string_view version, std::string_view installedVersion, const Tools& tools) const;
  [[nodiscard]] std::expected<OperationPlan, CheckFailure> planInstall(
      const Target& target, std::string_view name, const std::optional<std::string>& version,
      const Tools& tools) const;
  [[nodiscard]] std::expected<OperationPlan, CheckFailure> planRemove(const ManagedPackage& package,
                                                                      const Tools& tools) const;

  // The installed package a plan's subject names, or none.
  [[nodiscard]] std::optional<ManagedPackage> observed(const PlanSubject& subject) const;
  // "installed": the observed package's version, or "absent".
  [[nodiscard]] Fingerprint fingerprint(const PlanSubject& subject) override;
  [[nodiscard]] Verification verify(const PlanSubject& subject) override;
  [[nodiscard]] Fingerprint readFingerprint(const PlanSubject& subject) const;
  [[nodiscard]] Verification readVerification(const PlanSubject& subject) const;
};

// Keys are the field names; absent fields are left out, missing keys read as absent.
void to_json(Json& json, const LanguagePackageAdapter::Tools& tools);
void from_json(const Json& json, LanguagePackageAdapter::Tools& tools);

}  // namespace benchloft
