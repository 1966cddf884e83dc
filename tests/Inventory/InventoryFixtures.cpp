/*
 * Builds throwaway fake Mac file trees for inventory tests and prints inventory values readably
 * when a test fails. The constructor points a MachineLayout at a temporary folder. Every builder
 * goes through file, executable, folder or link, which turn an absolute path inside that folder
 * into a file, script, folder or symlink and return that path, so one builder's result can feed
 * the next call. The manager-specific builders only compose each manager's paths and contents.
 * le32 and be32 pack 32-bit words into byte strings, and the PrintTo overloads give GoogleTest its
 * text for models.
 */
#include "InventoryFixtures.h"

#include <sys/stat.h>
#include <unistd.h>

namespace benchloft::testing {

namespace fs = std::filesystem;

// Only home is created here; both brew prefixes are left absent, so a test decides whether
// Homebrew exists by calling brewExecutable. The system roots use the real names, but
// includeSystemDefaults is false, so derived search lists never reach them.
FakeMac::FakeMac() {
  layout.home = (dir.path() / "home").string();
  layout.machineArch = "arm64";
  layout.brewPrefixes = {(dir.path() / "opt/homebrew").string(),
                         (dir.path() / "usr/local").string()};
  layout.developerToolsInstalled = true;
  layout.systemRoots = {"/usr/bin", "/bin", "/usr/sbin", "/sbin"};
  layout.includeSystemDefaults = false;
  layout.isSandbox = true;
  fs::create_directories(layout.home);
}

// Plain concatenation with no normalization: inHome("a/b") gives home + "/a/b", and a leading
// slash in `relative` would leave a doubled slash.
std::string FakeMac::inHome(std::string_view relative) const {
  return layout.home + "/" + std::string(relative);
}

// lexically_relative compares spellings without reading the disk, so `absolute` must start with
// dir.path() exactly as spelled, as paths from inHome, brew() or brew2() do. The path returned is
// the one the temp folder wrote.
std::string FakeMac::file(const std::string& absolute, std::string_view content) {
  return dir.write(fs::path(absolute).lexically_relative(dir.path()), content).string();
}

// Same route as file, but through dir.script, so the result can be run; the default body from the
// header is "exit 0".
std::string FakeMac::executable(const std::string& absolute, std::string_view body) {
  return dir.script(fs::path(absolute).lexically_relative(dir.path()), body).string();
}

std::string FakeMac::folder(const std::string& absolute) {
  // Creates every missing parent; a folder that already exists is not an error for
  // create_directories.
  fs::create_directories(absolute);
  return absolute;
}

std::string FakeMac::link(const std::string& absolute, const std::string& target) {
  // create_symlink does not make parent folders, so they are made first. The target is stored as
  // given, so a relative target resolves from the link's own folder, not from the working folder.
  fs::create_directories(fs::path(absolute).parent_path());
  fs::create_symlink(target, absolute);
  return absolute;
}

std::string FakeMac::brewExecutable(const std::string& prefix) {
  // The default script body is enough, because presentBrewPrefixes only asks whether
  // prefix/bin/brew exists and is executable.
  return executable(prefix + "/bin/brew");
}

std::string FakeMac::keg(const std::string& prefix, const std::string& name,
                         const std::string& version, std::string_view receipt) {
  const std::string keg = prefix + "/Cellar/" + name + "/" + version;
  // The keg's bin/<name> script prints the version, so running it gives the same version as the
  // folder name.
  executable(keg + "/bin/" + name, "echo " + version);
  if (!receipt.empty()) file(keg + "/INSTALL_RECEIPT.json", receipt);
  return keg;
}

std::string FakeMac::cask(const std::string& prefix, const std::string& token,
                          const std::string& version) {
  // A cask is only its Caskroom/<token>/<version> folder; no files are placed inside it.
  return folder(prefix + "/Caskroom/" + token + "/" + version);
}

std::string FakeMac::npmPackage(const std::string& nodePrefix, const std::string& name,
                                const std::string& version) {
  // Writes a package.json holding only name and version; for example, npmPackage(p, "npm",
  // "10.2.4") writes p/lib/node_modules/npm/package.json.
  return file(nodePrefix + "/lib/node_modules/" + name + "/package.json",
              R"({"name": ")" + name + R"(", "version": ")" + version + R"("})");
}

std::string FakeMac::nodeModule(const std::string& folder, const std::string& name,
                                const std::string& version) {
  // The same content as npmPackage, but with no lib/ segment:
  // <folder>/node_modules/<name>/package.json.
  return file(folder + "/node_modules/" + name + "/package.json",
              R"({"name": ")" + name + R"(", "version": ")" + version + R"("})");
}

std::string FakeMac::nvmNode(const std::string& version, const std::string& npmVersion) {
  // The folder takes a "v" before the version, so nvmNode("20.11.0", ...) builds under
  // ~/.nvm/versions/node/v20.11.0.
  const std::string prefix = inHome(".nvm/versions/node/v" + version);
  executable(prefix + "/bin/node", "echo v" + version);
  npmPackage(prefix, "npm", npmVersion);
  executable(prefix + "/lib/node_modules/npm/bin/npm-cli.js", "echo " + npmVersion);
  // The relative target resolves from prefix/bin to prefix/lib/node_modules/npm/bin/npm-cli.js,
  // the script made just above, so the link is not dangling.
  link(prefix + "/bin/npm", "../lib/node_modules/npm/bin/npm-cli.js");
  return prefix;
}

std::string FakeMac::pyenvVersion(const std::string& version) {
  const std::string prefix = inHome(".pyenv/versions/" + version);
  executable(prefix + "/bin/python3", "echo Python " + version);
  // pip3 prints a fixed version whatever Python version is asked for.
  executable(prefix + "/bin/pip3", "echo pip 24.0");
  return prefix;
}

std::string FakeMac::rbenvVersion(const std::string& version) {
  const std::string prefix = inHome(".rbenv/versions/" + version);
  executable(prefix + "/bin/ruby", "echo ruby " + version);
  executable(prefix + "/bin/gem", "echo 3.5.0");
  return prefix;
}

std::string FakeMac::gemspec(const std::string& rubyPrefix, const std::string& fileBase,
                             const std::vector<std::string>& executables, std::string api) {
  std::string list;
  // Joins the quoted names with ", "; for example, {"a", "b"} becomes "a", "b".
  for (const auto& name : executables) {
    if (!list.empty()) list += ", ";
    list += "\"" + name + "\"";
  }
  std::string text = "# -*- encoding: utf-8 -*-\nGem::Specification.new do |s|\n";
  // With no executables the s.executables line is left out, and the spec holds an empty block.
  if (!executables.empty()) text += "  s.executables = [" + list + "]\n";
  text += "end\n";
  return file(rubyPrefix + "/lib/ruby/gems/" + api + "/specifications/" + fileBase + ".gemspec",
              text);
}

std::string FakeMac::cratesFile(std::string_view text) {
  return file(inHome(".cargo/.crates.toml"), text);
}

std::string FakeMac::rustupToolchain(const std::string& name, const std::string& version) {
  const std::string folder = inHome(".rustup/toolchains/" + name);
  executable(folder + "/bin/rustc");
  // The manifest is written only for a non-empty version. Its cargo entry is fixed, and only the
  // rust version varies.
  if (!version.empty()) {
    file(folder + "/lib/rustlib/multirust-channel-manifest.toml",
         "date = \"2024-06-13\"\n[pkg.cargo]\nversion = \"0.0.1 (x)\"\n\n[pkg.rust]\nversion = \"" +
             version + "\"\n");
  }
  return folder;
}

std::string FakeMac::uvTool(const std::string& tool, const std::string& distInfo) {
  const std::string folder = inHome(".local/share/uv/tools/" + tool);
  executable(folder + "/bin/" + tool);
  // this-> is required because the local string `folder` hides the member function of the same
  // name. site-packages is always created, even with no dist-info.
  this->folder(folder + "/lib/python3.12/site-packages");
  if (!distInfo.empty()) this->folder(folder + "/lib/python3.12/site-packages/" + distInfo);
  return folder;
}

std::string FakeMac::pipxVenv(const std::string& pipxHome, const std::string& venv,
                              std::string_view metadata) {
  const std::string folder = pipxHome + "/venvs/" + venv;
  executable(folder + "/bin/" + venv);
  file(folder + "/pipx_metadata.json", metadata);
  return folder;
}

std::string FakeMac::pipxMetadata(const std::string& package, const std::string& version) {
  // A static builder that only returns text; pass it to pipxVenv as `metadata` to write it.
  return R"({"main_package": {"package": ")" + package + R"(", "package_version": ")" + version +
         R"("}, "pipx_metadata_version": "0.5"})";
}

// Least significant byte first: 0x01020304 becomes bytes 04 03 02 01.
std::string le32(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// Most significant byte first: 0x01020304 becomes bytes 01 02 03 04.
std::string be32(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[3 - i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

}  // namespace benchloft::testing

namespace benchloft {

namespace {
// Writes "[a, b]", with no separator before the first item and "[]" for an empty list.
void printList(const std::vector<std::string>& items, std::ostream* out) {
  *out << "[";
  for (std::size_t i = 0; i < items.size(); ++i) *out << (i ? ", " : "") << items[i];
  *out << "]";
}
}  // namespace

void PrintTo(const ManagedPackage& p, std::ostream* out) {
  *out << toString(p.kind) << " " << p.name << "@" << p.version << " prefix=" << p.prefix
       << " onRequest=" << p.installedOnRequest << " pinned=" << p.pinned << " others=";
  printList(p.otherVersions, out);
  // The module is printed only when present, so its absence leaves no trailing field.
  if (p.module) *out << " module=" << *p.module;
}

void PrintTo(const PackageReader::Gem& gem, std::ostream* out) {
  PrintTo(gem.package, out);
  *out << " executables=";
  printList(gem.executables, out);
}

void PrintTo(const PackageReader::Crate& crate, std::ostream* out) {
  PrintTo(crate.package, out);
  *out << " binaries=";
  printList(crate.binaries, out);
}

void PrintTo(const Ownership& o, std::ostream* out) {
  *out << "{owner=" << toString(o.owner) << " scope=" << toString(o.scope) << " detail=\""
       << o.detail << "\" evidence=";
  printList(o.evidence, out);
  *out << " version=" << o.version.value_or("<none>") << " versionEvidence=\"" << o.versionEvidence
       << "\" package=" << o.packageName.value_or("<none>")
       << " prefix=" << o.prefix.value_or("<none>") << " isShim=" << o.isShim << "}";
}

}  // namespace benchloft
