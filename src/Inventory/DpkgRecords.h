#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace benchloft {

// What dpkg, the package manager of Debian and its family, records about the files its packages
// installed: <database>/info/<package>.list holds one installed path a line ("<package>:<arch>
// .list" for a package installed for several architectures), and <database>/diversions the
// files that a package or the administrator moved aside so that another file could take their
// place. Read in one pass within fixed limits and kept as 64-bit hashes of the paths, so that a
// system's few hundred thousand paths take a few megabytes and a question costs a binary search.
// A value, never changed after reading: safe to share between threads.
class DpkgRecords {
 public:
  // The package that installed the file at a path.
  struct Owner {
    std::string package;  // as dpkg names it: "git", "libc6:amd64"
    std::string listed;   // the path as the package's list writes it
    // When a diversion moved the package's file to this path: who diverted it, a package name
    // or ":" for the administrator.
    std::optional<std::string> divertedBy;

    bool operator==(const Owner&) const = default;
  };

  // Reads `database` (normally /var/lib/dpkg). `usrAliases` are the top folders that are links
  // to the same folder under /usr on the machine whose files are asked about (merged /usr: "/bin"
  // when /bin leads to /usr/bin), so that a list's /bin/sh also answers for /usr/bin/sh. Never
  // fails: what cannot be read, or lies past a limit, is left out and `complete` says so.
  [[nodiscard]] static DpkgRecords read(const std::string& database,
                                        std::vector<std::string> usrAliases);
  // The folders among /bin, /sbin, /lib, /lib32, /lib64 and /libx32 below `root` that resolve
  // to the same folder below `root` + "/usr"; "" is this machine.
  [[nodiscard]] static std::vector<std::string> mergedUsrFolders(const std::string& root = "");

  // The package whose file is at `path`, an absolute path with its links resolved. A diversion
  // decides first: the file at a diverted name belongs to the diverting package (to nobody when
  // the administrator diverted it), the file at the new name to the package that shipped it.
  // Among several packages listing one path (a folder, a file shared by the architectures of a
  // multi-arch package), the first by name.
  [[nodiscard]] std::optional<Owner> ownerOf(std::string_view path) const;

  [[nodiscard]] std::size_t packageCount() const { return packages_.size(); }
  [[nodiscard]] std::size_t pathCount() const { return files_.size(); }
  // False when a list or the diversions could not be read or a limit left something out.
  [[nodiscard]] bool complete() const { return complete_; }

  // A package's name: lower-case letters, digits, "+", "-" and ".", starting with a letter or
  // digit, with an optional ":" and architecture; anything else (a line feed, a "/") is no
  // package's list.
  [[nodiscard]] static bool isPackageName(std::string_view name);

  // Limits on what one read takes in. A large system has a few thousand packages, a few hundred
  // thousand paths and lists of at most a few megabytes.
  static constexpr std::size_t kMaxFolderEntries = 200'000;
  static constexpr std::size_t kMaxListBytes = 16u << 20;
  static constexpr std::size_t kMaxTotalBytes = 512u << 20;
  static constexpr std::size_t kMaxPaths = 8'000'000;
  static constexpr std::size_t kMaxPathBytes = 4096;
  static constexpr std::size_t kMaxDiversionsBytes = 4u << 20;
  // Threads that read the lists together.
  static constexpr std::size_t kMaxReaders = 4;

 private:
  // A listed path as one number: the high bits of its hash, then the package's index (the
  // packages are sorted by name), so that sorting them orders a path's packages by name and
  // sorts plain integers. 46 bits of hash leave one chance in several billion that a question
  // meets another path's hash on a large system.
  static constexpr unsigned kPackageBits = 18;
  static constexpr uint64_t kPackageMask = (uint64_t{1} << kPackageBits) - 1;
  static_assert(kMaxFolderEntries <= kPackageMask);
  struct Diversion {
    std::string from, to, by;
  };

  // The path as written and as the other side of each /usr alias writes it.
  [[nodiscard]] std::vector<std::string> spellings(std::string_view path) const;
  // The first package (by name) listing one of the spellings of `path`, other than `except`.
  [[nodiscard]] std::optional<Owner> firstListing(std::string_view path,
                                                  std::string_view except = {}) const;
  [[nodiscard]] bool lists(uint64_t package, std::string_view path) const;

  std::vector<std::string> packages_;
  std::vector<uint64_t> files_;  // sorted
  std::vector<Diversion> diversions_;
  std::vector<std::string> usrAliases_;
  bool complete_ = true;
};

}  // namespace benchloft
