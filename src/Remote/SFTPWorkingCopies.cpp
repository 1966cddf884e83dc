/*
 * Keeps local copies of remote files. fetch puts one file into a private cache tree keyed by
 * server id, slot and a hash of the remote parent folder. download copies entries into a folder
 * the caller names, under names that never replace existing items. Both check names and paths
 * before any sftp batch line is built, run one "get" per item through run, then compare the local
 * size with the listed size. claimLocalURL reserves a local name by creating it before sftp writes
 * to it; protect and protectDownload then treat the finished copy, and localSize and stamp read
 * file metadata.
 */
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>

#include "Inventory/MachineWording.h"
#include "Remote/SFTPClient.h"

namespace benchloft {

namespace fs = std::filesystem;

namespace {

// Takes the first 8 bytes of the SHA-256 of the folder text as 16 lowercase hex characters, so any
// folder text, however long, becomes one fixed-length path component without slashes.
std::string parentKey(std::string_view parent) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(parent.data(), parent.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 8; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 15]);
  }
  return out;
}

// The folder a remote path lives in, as working copies key it: "/var/www//a" has the parent
// "/var/www/", which is another folder text than "/var/www".
std::string workingParent(std::string_view remote) {
  // One trailing slash is dropped, so "/var/www/a/" and "/var/www/a" share the parent "/var/www";
  // a top-level name or a name without a slash gives "/".
  if (remote.size() > 1 && remote.back() == '/') remote.remove_suffix(1);
  const auto slash = remote.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return "/";
  return std::string(remote.substr(0, slash));
}

SFTPFailure notAbsolute() {
  return SFTPFailure::invalid("Enter an absolute path such as /var/www.");
}

std::string str(std::int64_t value) { return std::to_string(value); }

}  // namespace

// The cache location depends on the platform; both choices lie below home.
std::string SFTPClient::workingRoot() const {
#ifdef __APPLE__
  return home + "/Library/Caches/Benchloft/SFTP";
#else
  return home + "/.cache/Benchloft/SFTP";
#endif
}

// Builds root, server id, slot, parent hash and name in that order. "/var/www/index.html" in one
// slot lands in that slot's folder for the hash of "/var/www", so files with the same name in
// different folders or slots never share a path.
std::string SFTPClient::workingURL(const SFTPServer& server, std::string_view remote,
                                   std::string_view slot) const {
  return workingRoot() + "/" + server.id.toString() + "/" + std::string(slot) + "/" +
         parentKey(workingParent(remote)) + "/" + SFTPPath::name(remote);
}

// Without a server the whole root is removed, with one only that server's tree; errors are
// ignored, so a missing tree is not a failure.
void SFTPClient::clearWorkingCopies(const std::optional<SFTPServer>& server) const {
  std::error_code ignored;
  fs::remove_all(server ? workingRoot() + "/" + server->id.toString() : workingRoot(), ignored);
}

SFTPResult<std::string> SFTPClient::fetch(const SFTPServer& server, const RemoteEntry& entry,
                                          std::string_view directory, std::string_view slot,
                                          std::stop_token stop) const {
  // Links get through here and are spared the size check after the copy, since a listed link's
  // size is the link's own.
  if (entry.kind == RemoteEntry::Kind::directory || entry.kind == RemoteEntry::Kind::other)
    return std::unexpected(SFTPFailure::invalid(entry.name + " is not a file."));
  // A name such as ".." or "a/b" would put the copy outside its working folder.
  if (auto problem = SFTPPath::problemInName(entry.name))
    return std::unexpected(SFTPFailure::invalid(*problem));
  // A relative directory is refused before joining, so the remote path is always absolute.
  if (directory.empty() || directory.front() != '/') return std::unexpected(notAbsolute());
  const std::string remote = SFTPPath::join(directory, entry.name);
  if (auto problem = SFTPPath::problemInPath(remote))
    return std::unexpected(SFTPFailure::invalid(*problem));
  const std::string local = workingURL(server, remote, slot);
  // The local path is checked as well because it also goes into the sftp batch line, where a
  // control character cannot be escaped.
  if (auto problem = SFTPPath::problemInPath(local))
    return std::unexpected(SFTPFailure::invalid(*problem));
  // Each level is made with 0700 (and tightened when it was there already) before sftp writes
  // the copy, so the copy is never reachable by others on the way.
  {
    const fs::path folder = fs::path(local).parent_path();
    std::error_code error;
    fs::path level = fs::path(home);
    // Walks from home down to the copy's folder one component at a time, so this expects the
    // folder to lie below home, as workingRoot makes it. A level that exists already is accepted;
    // any other mkdir error stops the walk.
    for (const auto& part : fs::path(folder).lexically_relative(home)) {
      level /= part;
      if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
        error = std::error_code(errno, std::generic_category());
        break;
      }
      // Only the working root and the levels below it are tightened when they existed already;
      // shorter paths keep the mode they had.
      if (level.string().size() >= workingRoot().size()) ::chmod(level.c_str(), 0700);
    }
    // A level that exists as a file also makes mkdir report EEXIST, so the final folder is checked
    // to be a real directory.
    if (!error && !fs::is_directory(folder, error) && !error)
      error = std::make_error_code(std::errc::not_a_directory);
    if (error)
      return std::unexpected(
          SFTPFailure::other("Could not prepare a folder for the copy: " + error.message()));
  }
  std::error_code ignored;
  // An older copy at the same path is removed first, so a leftover file cannot pass the size
  // comparison for the new download.
  fs::remove(local, ignored);
  auto result =
      run(server, {"get " + SFTPPath::escape(remote) + " " + SFTPPath::escape(local)}, 3600, stop);
  if (!result) return std::unexpected(result.error());
  auto size = localSize(local);
  if (!size)
    return std::unexpected(
        SFTPFailure::other("sftp reported success but the copy of " + remote + " is missing."));
  // A regular file must match the listed size exactly; otherwise the copy is deleted and the user
  // is asked to refresh.
  if (entry.kind == RemoteEntry::Kind::link || *size == entry.size) {
    protect(local);
    return local;
  }
  fs::remove(local, ignored);
  return std::unexpected(SFTPFailure::other("The copy of " + remote + " has " + str(*size) +
                                            " bytes but the server listed " + str(entry.size) +
                                            ". Refresh the folder and try again."));
}

// Each entry is handled on its own: one failure does not stop the rest. The result maps each entry
// name to its local path or to its failure, and a later entry with the same name replaces the
// earlier result.
std::map<std::string, SFTPResult<std::string>> SFTPClient::download(
    const SFTPServer& server, const std::vector<RemoteEntry>& entries, std::string_view directory,
    const std::string& folder, std::stop_token stop) const {
  std::map<std::string, SFTPResult<std::string>> results;
  for (const auto& entry : entries) {
    auto outcome = [&]() -> SFTPResult<std::string> {
      if (auto problem = SFTPPath::problemInName(entry.name))
        return std::unexpected(SFTPFailure::invalid(*problem));
      if (directory.empty() || directory.front() != '/') return std::unexpected(notAbsolute());
      const std::string remote = SFTPPath::join(directory, entry.name);
      if (auto problem = SFTPPath::problemInPath(remote))
        return std::unexpected(SFTPFailure::invalid(*problem));
      if (auto problem = SFTPPath::problemInPath(folder))
        return std::unexpected(SFTPFailure::invalid(*problem));
      const bool isFolder = entry.kind == RemoteEntry::Kind::directory;
      // Claiming creates the empty file or folder first, trying name, then name-2, name-3 and so
      // on, so nothing existing is replaced and no two downloads write into one path.
      auto claimed = claimLocalURL(folder, entry.name, isFolder);
      if (!claimed) {
        // errno is read right after claimLocalURL, which leaves it set on failure, to EEXIST when
        // every candidate name was taken.
        std::error_code error(errno, std::generic_category());
        return std::unexpected(SFTPFailure::other("This " + MachineWording::current().noun +
                                                  " could not create " + entry.name + " in " +
                                                  folder + ": " + error.message()));
      }
      const std::string local = *claimed;
      const std::string localName = fs::path(local).filename().string();
      // The local path exists already (claimed): a folder's content goes into it ("dir/."),
      // since sftp would otherwise make a subfolder inside it.
      const std::string line =
          isFolder ? "get -r " + SFTPPath::escape(remote + "/.") + " " + SFTPPath::escape(local)
                   : "get " + SFTPPath::escape(remote) + " " + SFTPPath::escape(local);
      auto result = run(server, {line}, 3600, stop);
      if (!result) {
        // Only the empty placeholder this call created is taken back.
        std::error_code ignored;
        if (isFolder) {
          fs::remove(local, ignored);  // fails unless empty
        } else if (localSize(local) == 0) {
          fs::remove(local, ignored);
        }
        return std::unexpected(result.error());
      }
      struct stat info {};
      if (::stat(local.c_str(), &info) != 0)
        return std::unexpected(SFTPFailure::other("sftp reported success but " + localName +
                                                  " is not in the folder."));
      // Only regular files compare sizes; folders and links are accepted once they exist. Unlike
      // fetch, a file of the wrong size stays on disk and is reported.
      if (entry.kind == RemoteEntry::Kind::file && info.st_size != entry.size)
        return std::unexpected(SFTPFailure::other(
            localName + " has " + str(info.st_size) + " bytes but the server listed " +
            str(entry.size) + ". The copy may be incomplete."));
      // Folders are returned without protectDownload; only files get it.
      if (isFolder) return local;
      protectDownload(local);
      return local;
    }();
    results.insert_or_assign(entry.name, std::move(outcome));
  }
  return results;
}

namespace {

// A leading dot, as in ".bashrc", or a trailing dot counts as no extension, so numbering never
// splits such a name: ".bashrc" becomes ".bashrc-2".
std::pair<std::string, std::string> splitExtension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
    return {std::string(name), ""};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

// n is 1 for the plain name; higher values are put before the extension, so "report.pdf" with n 3
// gives "report-3.pdf".
std::string candidate(const std::string& folder, std::string_view name, int n) {
  if (n == 1) return (fs::path(folder) / std::string(name)).string();
  auto [base, extension] = splitExtension(name);
  std::string file = base + "-" + std::to_string(n);
  if (!extension.empty()) file += "." + extension;
  return (fs::path(folder) / file).string();
}

}  // namespace

// Only checks, creating nothing; lstat looks at a link itself, so a dangling link still counts as
// taken.
std::string SFTPClient::freeLocalURL(const std::string& folder, std::string_view name) {
  for (int n = 1;; ++n) {
    const std::string path = candidate(folder, name, n);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) return path;
  }
}

// Each attempt creates the item in one step: both mkdir and an O_EXCL open fail with EEXIST when
// the name exists, a link included, so the first success belongs to this call. Any other error
// stops at once with errno left set; after 99,999 taken names errno is set to EEXIST.
std::optional<std::string> SFTPClient::claimLocalURL(const std::string& folder,
                                                     std::string_view name, bool folderItem) {
  for (int n = 1; n < 100'000; ++n) {
    const std::string path = candidate(folder, name, n);
    if (folderItem) {
      if (::mkdir(path.c_str(), 0777) == 0) return path;
    } else {
      const int fd =
          ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (fd >= 0) {
        ::close(fd);
        return path;
      }
    }
    if (errno != EEXIST) return std::nullopt;
  }
  errno = EEXIST;
  return std::nullopt;
}

// Follows links because it uses stat, so a link reports its target's size; a missing path gives
// nothing.
std::optional<std::int64_t> SFTPClient::localSize(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::int64_t>(info.st_size);
}

// Gives size and modification time as "size-seconds": 120 bytes at 5.25 s gives "120-5.25", and a
// whole second such as 7 gives "120-7.0", so the time always holds a dot. A failed conversion
// writes "0.0".
std::optional<std::string> SFTPClient::stamp(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  const double seconds =
      static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
  std::string time = ec == std::errc() ? std::string(buffer, end) : "0";
  if (time.find('.') == std::string::npos) time += ".0";
  return std::to_string(info.st_size) + "-" + time;
}

// Leaves the owner read and write access only.
void SFTPClient::protect(const std::string& path) { ::chmod(path.c_str(), 0600); }

// This system has no quarantine mark for downloaded files; nothing is written.
void SFTPClient::protectDownload(const std::string&) {}

}  // namespace benchloft
