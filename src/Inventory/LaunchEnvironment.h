#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Json.h"

namespace benchloft {

// Facts about the Mac (real or simulated) that every scan and adapter relies on. Not stored.
// The derived lists read the file system on every call; nothing is cached.
struct MachineLayout {
  std::string home;         // absolute, no trailing slash
  std::string machineArch;  // kernel machine name in the Mac's spelling: "arm64", "x86_64"
  std::vector<std::string> brewPrefixes;  // in order of preference
  bool developerToolsInstalled = false;
  std::vector<std::string> systemRoots;
  bool includeSystemDefaults = true;  // false in the sandbox
  bool isSandbox = false;
  // Whether the system folders hold the Mac's forwarding stubs for the developer tools (git,
  // python3, make… in /usr/bin that only forward to Xcode or the Command Line Tools). True for a
  // Mac and the simulated one; false on Linux, where /usr/bin/git is git itself.
  bool hasDeveloperToolStubs = true;
  // The name the system's own folders are shown under: "macOS" on a Mac and in the sandbox, the
  // distribution's name from /etc/os-release on Linux ("Debian GNU/Linux").
  std::string systemName = "macOS";
  // dpkg's database folder ("/var/lib/dpkg") on a system of the Debian family, whose records say
  // which package installed which file. Empty where there is none: a Mac, the sandbox, a Linux
  // system of another family.
  std::string dpkgDatabase;

  // The layout of this machine. On Linux the Homebrew prefixes are the Mac's two followed by the
  // Linuxbrew prefixes that exist, and the Apple developer tools are never found.
  [[nodiscard]] static MachineLayout current();
  // The kernel's machine name in the spelling the inventory uses for architectures: Linux's
  // "aarch64" / "arm64e" become "arm64", "amd64" becomes "x86_64", "i686"-style names "i386";
  // anything else is kept as the kernel gives it.
  [[nodiscard]] static std::string architectureName(std::string_view kernelMachine);

  // The NAME of an os-release file (quotes and escapes removed); "Linux" when it has none.
  [[nodiscard]] static std::string systemNameFromOSRelease(std::string_view osRelease);

  // Entries p of brewPrefixes, in order, for which p + "/bin/brew" is an executable file.
  [[nodiscard]] std::vector<std::string> presentBrewPrefixes() const;
  // The three pipx homes, in their fixed order, whether they exist or not.
  [[nodiscard]] std::vector<std::string> pipxRoots() const;
  // rbenv, then mise, then asdf Ruby version folders (real folders with an executable bin/gem).
  [[nodiscard]] std::vector<std::string> rubyPrefixes() const;
  // The managers' executable folders beyond PATH, in their fixed order; existing folders only,
  // duplicates kept.
  [[nodiscard]] std::vector<std::string> extraSearchDirectories() const;
  // A path below home written as "~/..."; anything else (home itself included) unchanged.
  [[nodiscard]] std::string abbreviate(std::string_view path) const;

  bool operator==(const MachineLayout&) const = default;
};

// The PATH that tools are resolved against, with where it came from. Stored inside every
// inventory snapshot.
struct EnvironmentContext {
  enum class Kind { app, terminal, custom };

  Kind kind = Kind::app;
  std::string label;
  std::vector<std::string> pathEntries;  // in order, duplicates kept
  TimePoint capturedAt{};
  std::string note;

  // Trims white space and line breaks from both ends, splits at ":", drops empty parts; the
  // parts themselves are kept as they are, in order, with repetitions.
  [[nodiscard]] static std::vector<std::string> split(std::string_view pathText);
  // The same with the empty parts kept: a shell reads a leading, doubled or trailing ":" as
  // the current folder. An empty text has no entries. The inherited PATH is read this way.
  [[nodiscard]] static std::vector<std::string> splitAsWritten(std::string_view pathText);
  // The context of the PATH this application inherited; "/usr/bin:/bin:/usr/sbin:/sbin" when
  // `path` is absent.
  [[nodiscard]] static EnvironmentContext app(const std::optional<std::string>& path,
                                              TimePoint now);
  // The same with the defaults: this process's own PATH and the current time.
  [[nodiscard]] static EnvironmentContext app();

  bool operator==(const EnvironmentContext&) const = default;
};

[[nodiscard]] std::string toString(EnvironmentContext::Kind kind);
[[nodiscard]] std::optional<EnvironmentContext::Kind> contextKindFromString(std::string_view text);

void to_json(Json& json, const EnvironmentContext::Kind& kind);
void from_json(const Json& json, EnvironmentContext::Kind& kind);
void to_json(Json& json, const EnvironmentContext& context);
void from_json(const Json& json, EnvironmentContext& context);

// Everything the process needs to know before it starts: the machine, the PATH, the store folder.
// Resolved once at start and passed by value.
struct LaunchEnvironment {
  MachineLayout layout;
  EnvironmentContext context;
  std::filesystem::path storeDirectory;

  // What resolve() takes from the real machine; tests inject their own.
  struct Facts {
    MachineLayout realLayout;                     // MachineLayout::current()
    std::optional<std::string> path;              // this process's own PATH (absent when unset)
    std::filesystem::path defaultStoreDirectory;  // DataStore::defaultDirectory("Benchloft")
    TimePoint now{};
    // What a relative BENCHLOFT_SANDBOX is taken against; empty when it cannot be found.
    std::filesystem::path workingDirectory;

    [[nodiscard]] static Facts real();
  };

  // `environment` is the process environment. A BENCHLOFT_SANDBOX that is set and not empty
  // names the sandbox folder, a relative value taken against the working folder as a shell
  // would. A value that names no readable folder is never passed over for this machine: the
  // result is then the one line that names the value and says why, for the start to stop
  // with. Both modes of the executable start here.
  [[nodiscard]] static std::expected<LaunchEnvironment, std::string> tryResolve(
      const std::map<std::string, std::string>& environment);
  [[nodiscard]] static std::expected<LaunchEnvironment, std::string> tryResolve(
      const std::map<std::string, std::string>& environment, const Facts& facts);
  // The same for callers whose value is known to be good (tests, benchmarks, a model handed no
  // launch environment): an unusable value throws std::invalid_argument with that line rather
  // than fall back to this machine.
  [[nodiscard]] static LaunchEnvironment resolve(
      const std::map<std::string, std::string>& environment);
  [[nodiscard]] static LaunchEnvironment resolve(
      const std::map<std::string, std::string>& environment, const Facts& facts);

  // Relative entries of the sandbox's PATH file are taken below the sandbox root.
  // The sandbox's own PATH file is read only when it is a regular file of at most this size
  // holding valid UTF-8; otherwise the default sandbox PATH is used.
  static constexpr std::uintmax_t maxPathFileBytes = 1 << 20;

  bool operator==(const LaunchEnvironment&) const = default;
};

// Why `path` cannot be used as a folder to read: "does not exist" (nothing there, a link to
// nothing, a path through a file), "is not a folder", "cannot be read (<reason>)"; nothing
// when it is a folder this process may list and enter.
[[nodiscard]] std::optional<std::string> unusableFolderReason(const std::filesystem::path& path);

}  // namespace benchloft
