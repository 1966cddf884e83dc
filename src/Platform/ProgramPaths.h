#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace benchloft {

// How this system clears its resolver's cache: the resolver process that holds the cache and
// the one administrator command that empties it.
struct ResolverCacheFlush {
  std::string process;                      // the resolver's process name, e.g. "mDNSResponder"
  std::vector<std::string> pgrepArguments;  // how pgrep finds that process
  std::string resolverName;                 // "macOS resolver"
  std::string machine;                      // "Mac" or "computer", as in "This Mac, all users"
  std::string executable;                   // the program the flush step runs
  std::vector<std::string> arguments;
  std::string privilegedLine;  // the command that runs as administrator, as shown to the user
  std::string note;            // how the system asks for the password
  std::string unreadable;      // why the cache's emptiness cannot be shown

  bool operator==(const ResolverCacheFlush&) const = default;
};

// The fixed program paths the system runs, named by their macOS path. On another system the
// same program often lives elsewhere (Debian's lsof is /usr/bin/lsof, not /usr/sbin/lsof), and a
// program the Mac has but this system lacks maps to the system's nearest equivalent or stays as
// it is (the run then fails with "Could not start", which the callers already report).
// Tests inject their own table to point a program at a stand-in script.
class ProgramPaths {
 public:
  // The table for the system this binary was built for.
  [[nodiscard]] static ProgramPaths forThisSystem();
  // A table that maps nothing: every program is asked for by its macOS path.
  [[nodiscard]] static ProgramPaths macOS();

  // The path to run for the program whose macOS path is `macPath`.
  [[nodiscard]] std::string path(std::string_view macPath) const;
  // Points one program somewhere else (a stand-in in tests).
  void set(std::string macPath, std::string path);

  // Whether this table describes Linux, where some programs take other options (ping's
  // deadline is -w there, -t on macOS) and print other phrases.
  [[nodiscard]] bool isLinux() const { return linux_; }

  // The DNS-cache flush of the system this table describes.
  [[nodiscard]] ResolverCacheFlush resolverCacheFlush() const;

 private:
  std::map<std::string, std::string, std::less<>> paths_;
  bool linux_ = false;
};

}  // namespace benchloft
