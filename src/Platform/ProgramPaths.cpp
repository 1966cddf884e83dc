#include "Platform/ProgramPaths.h"

namespace benchloft {

ProgramPaths ProgramPaths::macOS() { return ProgramPaths{}; }

ProgramPaths ProgramPaths::forThisSystem() {
  ProgramPaths table;
#if defined(__linux__)
  table.linux_ = true;
  // macOS path -> Debian path. Programs already at the same path need no row.
  table.paths_ = {
      {"/usr/sbin/lsof", "/usr/bin/lsof"},
      {"/sbin/ping", "/usr/bin/ping"},
      {"/sbin/ping6", "/usr/bin/ping6"},
      {"/bin/ps", "/usr/bin/ps"},
      {"/bin/kill", "/usr/bin/kill"},
      {"/usr/bin/dig", "/usr/bin/dig"},
      {"/usr/bin/sftp", "/usr/bin/sftp"},
      {"/usr/bin/ssh", "/usr/bin/ssh"},
      {"/usr/bin/ssh-keyscan", "/usr/bin/ssh-keyscan"},
      {"/usr/bin/ssh-keygen", "/usr/bin/ssh-keygen"},
      {"/usr/bin/killall", "/usr/bin/killall"},
      {"/usr/bin/pgrep", "/usr/bin/pgrep"},
  };
#endif
  return table;
}

std::string ProgramPaths::path(std::string_view macPath) const {
  if (const auto it = paths_.find(macPath); it != paths_.end()) return it->second;
  return std::string(macPath);
}

ResolverCacheFlush ProgramPaths::resolverCacheFlush() const {
  if (linux_) {
    // systemd-resolved keeps the cache; resolvectl asks it over D-Bus, and polkit asks for
    // the administrator's password when the user needs one.
    // Linux keeps only 15 characters of a process name ("systemd-resolve"), so the resolver is
    // found by its command line: a program named systemd-resolved, from any folder.
    return ResolverCacheFlush{
        "systemd-resolved",
        {"-x", "-f", "([^ ]*/)?systemd-resolved( .*)?"},
        "systemd resolver",
        "computer",
        path("/usr/bin/resolvectl"),
        {"flush-caches"},
        "/usr/bin/resolvectl flush-caches",
        "The system asks for an administrator password if it needs one. Benchloft does not "
        "receive the password.",
        "The cache cannot be read, so its emptiness cannot be shown directly."};
  }
  const std::string line =
      "/usr/bin/dscacheutil -flushcache && /usr/bin/killall -HUP mDNSResponder";
  return ResolverCacheFlush{
      "mDNSResponder",
      {"-x", "mDNSResponder"},
      "macOS resolver",
      "Mac",
      path("/usr/bin/osascript"),
      {"-e", "do shell script \"" + line + "\" with administrator privileges"},
      line,
      "macOS shows its own password dialog. Benchloft does not receive the password.",
      "macOS does not let the cache be read, so its emptiness cannot be shown directly."};
}

void ProgramPaths::set(std::string macPath, std::string path) {
  paths_[std::move(macPath)] = std::move(path);
}

}  // namespace benchloft
