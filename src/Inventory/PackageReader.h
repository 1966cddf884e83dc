#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Inventory/LaunchEnvironment.h"
#include "Core/CommandRunner.h"
#include "Inventory/MetadataCache.h"
#include "Inventory/Models.h"

namespace benchloft {

// Turns the receipts, manifests and metadata that package managers leave on disk into
// ManagedPackage values. Reads files directly and never runs a manager, except `go version -m`
// for the Go binaries. Missing, unreadable or malformed files simply yield fewer packages: no
// reader fails or throws. Every per-user path starts at layout.home, so a sandbox layout reads
// the sandbox's files.
struct PackageReader {
  // A gem with the executable names its gemspec declares.
  struct Gem {
    ManagedPackage package;
    std::vector<std::string> executables;
    bool operator==(const Gem&) const = default;
  };
  // A crate with the binary names cargo recorded for it.
  struct Crate {
    ManagedPackage package;
    std::vector<std::string> binaries;
    bool operator==(const Crate&) const = default;
  };

  MachineLayout layout;
  // One scan's memory. With it, each metadata file is read once and each reader (the Go
  // listing aside) computes its list once for the life of the cache; without it, every call
  // reads the disk afresh.
  std::shared_ptr<MetadataCache> cache;

  // Every manager's packages, in a fixed order; the Go binaries are not included.
  [[nodiscard]] std::vector<ManagedPackage> read(
      const std::vector<Installation>& installations) const;

  // Formulas of prefix/Cellar, then casks of prefix/Caskroom.
  [[nodiscard]] std::vector<ManagedPackage> brewPackages(std::string_view prefix) const;
  // Global packages under prefix/lib/node_modules, without npm and corepack.
  [[nodiscard]] std::vector<ManagedPackage> npmGlobals(std::string_view prefix) const;
  // The dependencies of a package.json that are installed in `modules`; local (file:, link:)
  // ones are skipped. Callers sort.
  [[nodiscard]] std::vector<ManagedPackage> nodePackages(std::string_view manifest,
                                                         std::string_view modules,
                                                         ManagedPackage::Kind kind,
                                                         std::string_view prefix) const;
  [[nodiscard]] std::vector<ManagedPackage> pnpmGlobals() const;
  [[nodiscard]] std::vector<ManagedPackage> bunGlobals() const;
  // The gems of a Ruby prefix, newest version of each; only those with executables when
  // `withExecutables`.
  [[nodiscard]] std::vector<Gem> gems(std::string_view prefix, bool withExecutables) const;
  // The names in the gemspec's ".executables = [...]" line, in order.
  [[nodiscard]] static std::vector<std::string> gemExecutables(std::string_view gemspec);
  [[nodiscard]] std::vector<ManagedPackage> pipxPackages() const;
  [[nodiscard]] std::vector<ManagedPackage> uvTools() const;
  [[nodiscard]] std::vector<ManagedPackage> composerGlobals() const;
  [[nodiscard]] std::vector<Crate> cargoCrates() const;
  [[nodiscard]] std::vector<ManagedPackage> rustToolchains() const;

  // Lists home/go/bin with `go version -m` (20 s, 2,000,000 bytes); any failure gives nothing.
  [[nodiscard]] std::vector<ManagedPackage> goBinaries(std::string_view go, CommandRunning& runner,
                                                       std::stop_token stop = {}) const;
  [[nodiscard]] static std::vector<ManagedPackage> parseGoBinaries(std::string_view output,
                                                                   std::string_view prefix);
};

}  // namespace benchloft
