#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Inventory/LaunchEnvironment.h"
#include "Inventory/Models.h"
#include "Inventory/PackageReader.h"
#include "support/Fakes.h"

namespace benchloft::testing {

// A small simulated Mac in a temporary folder: home/, opt/homebrew and usr/local as the two
// Homebrew prefixes. Builders add the files each manager leaves behind; every builder takes
// paths relative to the root and returns the absolute path it made.
class FakeMac {
 public:
  FakeMac();

  TempDir dir;
  MachineLayout layout;

  [[nodiscard]] std::string root() const { return dir.path().string(); }
  [[nodiscard]] std::string home() const { return layout.home; }
  [[nodiscard]] std::string brew() const { return layout.brewPrefixes[0]; }
  [[nodiscard]] std::string brew2() const { return layout.brewPrefixes[1]; }

  // An absolute path under home.
  [[nodiscard]] std::string inHome(std::string_view relative) const;
  // Writes a file at an absolute path inside the fake Mac.
  std::string file(const std::string& absolute, std::string_view content = "");
  std::string executable(const std::string& absolute, std::string_view body = "exit 0");
  std::string folder(const std::string& absolute);
  std::string link(const std::string& absolute, const std::string& target);

  // prefix/bin/brew, executable.
  std::string brewExecutable(const std::string& prefix);
  // A keg prefix/Cellar/name/version with bin/name; a receipt when `receipt` is not empty.
  std::string keg(const std::string& prefix, const std::string& name, const std::string& version,
                  std::string_view receipt = "");
  std::string cask(const std::string& prefix, const std::string& token, const std::string& version);
  // node_modules/<name>/package.json with a name and version under a Node prefix.
  std::string npmPackage(const std::string& nodePrefix, const std::string& name,
                         const std::string& version);
  // <folder>/node_modules/<name>/package.json, as pnpm and Bun lay them out.
  std::string nodeModule(const std::string& folder, const std::string& name,
                         const std::string& version);
  // ~/.nvm/versions/node/v<version>/bin/node plus the npm bundled with it.
  std::string nvmNode(const std::string& version, const std::string& npmVersion);
  // ~/.pyenv/versions/<version>/bin/python3 and pip3.
  std::string pyenvVersion(const std::string& version);
  // ~/.rbenv/versions/<version> with bin/ruby, an executable bin/gem and no gems yet.
  std::string rbenvVersion(const std::string& version);
  // A gemspec under <ruby>/lib/ruby/gems/<api>/specifications.
  std::string gemspec(const std::string& rubyPrefix, const std::string& fileBase,
                      const std::vector<std::string>& executables, std::string api = "3.3.0");
  // ~/.cargo/.crates.toml with the given lines.
  std::string cratesFile(std::string_view text);
  // ~/.rustup/toolchains/<name> with a channel manifest giving `version` (none when empty).
  std::string rustupToolchain(const std::string& name, const std::string& version);
  // ~/.local/share/uv/tools/<tool> with a dist-info folder (none when `distInfo` is empty).
  std::string uvTool(const std::string& tool, const std::string& distInfo);
  // <pipxHome>/venvs/<venv>/pipx_metadata.json with `metadata`.
  std::string pipxVenv(const std::string& pipxHome, const std::string& venv,
                       std::string_view metadata);
  // A pipx metadata document for a main package.
  static std::string pipxMetadata(const std::string& package, const std::string& version);
};

// Little- and big-endian 32-bit words, for writing Mach-O headers byte by byte.
std::string le32(uint32_t value);
std::string be32(uint32_t value);

}  // namespace benchloft::testing

namespace benchloft {
// Readable failure messages for the inventory's values.
void PrintTo(const ManagedPackage& package, std::ostream* out);
void PrintTo(const PackageReader::Gem& gem, std::ostream* out);
void PrintTo(const PackageReader::Crate& crate, std::ostream* out);
void PrintTo(const Ownership& ownership, std::ostream* out);
}  // namespace benchloft
