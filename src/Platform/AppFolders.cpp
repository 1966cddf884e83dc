/*
 * Finds the user's home folder and the per-user data and cache folders from HOME or the password
 * database, adding XDG variables on non-Apple builds; each returns nullopt when no absolute home
 * can be found.
 */
#include "Platform/AppFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace benchloft::AppFolders {

namespace fs = std::filesystem;

std::optional<fs::path> homeDirectory() {
  // A relative or empty HOME is skipped in favour of the real user id's password entry.
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return fs::path(home);
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
    return fs::path(entry->pw_dir);
  return std::nullopt;
}

namespace {
// An absolute variable wins outright; otherwise the fallback sits under home, so an unset
// XDG_CACHE_HOME with home /home/a gives /home/a/.cache.
std::optional<fs::path> xdgFolder(const char* variable, const char* fallback) {
  // XDG asks that relative values be ignored.
  if (const char* value = std::getenv(variable); value && value[0] == '/') return fs::path(value);
  auto home = homeDirectory();
  if (!home) return std::nullopt;
  return *home / fallback;
}
}  // namespace

// On Apple builds the XDG variables are never read.
std::optional<fs::path> applicationSupportDirectory() {
#ifdef __APPLE__
  auto home = homeDirectory();
  if (!home) return std::nullopt;
  return *home / "Library/Application Support";
#else
  return xdgFolder("XDG_DATA_HOME", ".local/share");
#endif
}

std::optional<fs::path> cachesDirectory() {
#ifdef __APPLE__
  auto home = homeDirectory();
  if (!home) return std::nullopt;
  return *home / "Library/Caches";
#else
  return xdgFolder("XDG_CACHE_HOME", ".cache");
#endif
}

}  // namespace benchloft::AppFolders
