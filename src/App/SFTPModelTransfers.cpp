#include <sys/stat.h>

#include <QDir>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "App/Continuation.h"
#include "App/SFTPModel.h"
#include "App/SFTPModelParts.h"
#include "Remote/SFTPAction.h"

// Transfers: downloads into the download folder, and the reviewed plans that change the
// server (uploads, deletions, renames, new folders) with what follows once one ran.

namespace benchloft {

namespace fs = std::filesystem;
using sftpmodel::ready;

namespace {

// The same path with every link resolved as far as it exists.
std::string resolved(const std::string& path) {
  std::error_code error;
  fs::path result = fs::weakly_canonical(fs::absolute(path, error), error);
  if (error) result = fs::path(path).lexically_normal();
  std::string text = result.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

void SFTPModel::askReview(Planner planner) {
  if (review) review(std::move(planner));
}

// ---------------------------------------------------------------------------------------------
// Downloads and change plans

std::string SFTPModel::defaultDownloadFolder(const std::string& home, bool isSandbox) {
  const std::string own = home + "/Downloads";
  if (isSandbox ||
      QDir::cleanPath(QDir::homePath()) != QDir::cleanPath(QString::fromStdString(home)))
    return own;
  // The user's own choice of folder (XDG_DOWNLOAD_DIR of user-dirs.dirs) wins over ~/Downloads.
  const QString system = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  return system.isEmpty() ? own : QDir::cleanPath(system).toStdString();
}

std::expected<bool, std::string> SFTPModel::makeFolder(const std::string& path) {
  struct stat info {};
  auto isFolder = [&] { return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode); };
  if (isFolder()) return false;
  // One component at a time, so that each folder made gets the same mode. Whatever is already
  // there is left as it is: a file in the way makes the next step fail.
  bool made = false;
  fs::path at;
  for (const auto& part : fs::path(path).lexically_normal()) {
    at /= part;
    if (part == "/" || part.empty()) continue;
    if (::mkdir(at.c_str(), 0755) == 0) {
      made = true;
      continue;
    }
    const int error = errno;
    if (error != EEXIST) {
      return std::unexpected("Could not create the folder " + path + ": " +
                             std::error_code(error, std::generic_category()).message());
    }
  }
  if (!isFolder()) return std::unexpected(path + " is not a folder.");
  return made;
}

QFuture<void> SFTPModel::download() {
  if (!connected_ || !listing_ || isDownloading_) return ready();
  const auto taken = selectedEntries();
  if (taken.empty()) return ready();
  setIsDownloading(true);
  using Results = std::map<std::string, SFTPResult<std::string>>;
  using Saved = std::pair<Results, std::expected<bool, std::string>>;
  const std::string folder = downloadFolder_;
  // A fresh account often has no download folder yet: it is made first, and said so.
  auto saved = background([client = client_, server = *connected_, taken,
                           directory = listing_->path, folder](std::stop_token stop) -> Saved {
    auto made = makeFolder(folder);
    if (!made) {
      Results refused;
      for (const auto& entry : taken)
        refused.insert_or_assign(entry.name, std::unexpected(SFTPFailure::other(made.error())));
      return {std::move(refused), std::move(made)};
    }
    return {client.download(server, taken, directory, folder, stop), std::move(made)};
  });
  return after(this, saved, [this, taken, folder](Saved saved) {
    auto& [results, made] = saved;
    if (made && *made) setNotice(folder + std::string(kCreatedFolderTail));
    std::vector<DownloadOutcome> rows;
    for (const auto& entry : taken) {
      DownloadOutcome row;
      row.name = entry.name;
      const auto result = results.find(entry.name);
      if (result == results.end()) {
        row.problem = "Not attempted.";
      } else if (result->second) {
        row.url = *result->second;
      } else {
        row.problem = result->second.error().message();
      }
      rows.push_back(std::move(row));
    }
    rows.insert(rows.end(), downloads_.begin(), downloads_.end());
    setDownloads(std::move(rows));
    setIsDownloading(false);
  });
}

std::vector<std::string> SFTPModel::outsideWorkingCopies(const std::vector<std::string>& locals,
                                                         const std::string& workingRoot) {
  // Resolved on both sides: a link that leads into the cache is the cache.
  const std::string root = resolved(workingRoot);
  std::vector<std::string> kept;
  for (const auto& local : locals) {
    const std::string path = resolved(local);
    if (path == root || path.starts_with(root + "/")) continue;
    kept.push_back(local);
  }
  return kept;
}

QFuture<void> SFTPModel::upload(const std::vector<std::string>& locals) {
  if (!connected_ || !listing_ || !review) return ready();
  const auto session = session_;
  auto filtered = background([locals, root = client_.workingRoot()](std::stop_token) {
    return outsideWorkingCopies(locals, root);
  });
  return after(this, filtered,
               [this, session, server = *connected_,
                directory = listing_->path](std::vector<std::string> kept) {
                 if (session != session_ || kept.empty()) return;
                 askReview([client = client_, server, kept, directory](std::stop_token) {
                   return client.planUpload(server, kept, directory, {});
                 });
               });
}

void SFTPModel::deleteSelection() {
  if (!connected_ || !listing_ || !review) return;
  askReview([client = client_, server = *connected_, entries = selectedEntries(),
             directory = listing_->path](std::stop_token) {
    return client.planDelete(server, entries, directory);
  });
}

void SFTPModel::rename(RemoteEntry entry, std::string newName) {
  if (!connected_ || !listing_ || !review) return;
  askReview([client = client_, server = *connected_, entry, newName, directory = listing_->path](
                std::stop_token) { return client.planRename(server, entry, directory, newName); });
}

void SFTPModel::makeDirectory(const std::string& name) {
  if (!connected_ || !listing_ || !review) return;
  askReview([client = client_, server = *connected_, name, directory = listing_->path](
                std::stop_token) { return client.planMakeDirectory(server, name, directory); });
}

QFuture<void> SFTPModel::finished(const OperationPlan& plan, const OperationRecord& record) {
  visited_.clear();
  if (record.status != OperationRecord::Status::succeeded || !connected_) return ready();
  const auto stored = plan.subject.extra.find("action");
  if (stored == plan.subject.extra.end()) return ready();
  const auto action = decodeJson<SFTPAction>(std::string_view(stored->second));
  if (!action) return ready();
  const auto* upload = std::get_if<SFTPAction::Upload>(&action->value);
  if (!upload) return ready();

  std::vector<WorkingCopy> collected;
  for (const auto& [remote, copy] : copies_) {
    const bool sent =
        std::find(upload->locals.begin(), upload->locals.end(), copy.url) != upload->locals.end();
    if (sent && copy.directory == upload->directory) collected.push_back(copy);
  }
  if (collected.empty()) return ready();

  using Renewal = std::pair<SFTPResult<RemoteListing>, std::map<std::string, std::string>>;
  const auto session = session_;
  auto renewed = background([client = client_, server = *connected_, directory = upload->directory,
                             collected](std::stop_token stop) -> Renewal {
    auto listing = client.list(server, directory, stop);
    std::map<std::string, std::string> stamps;
    for (const auto& copy : collected) {
      if (auto stamp = SFTPClient::stamp(copy.url)) stamps[copy.remote] = *stamp;
    }
    return {std::move(listing), std::move(stamps)};
  });
  return after(this, renewed, [this, session, collected](Renewal result) -> QFuture<void> {
    if (session != session_) return ready();
    const auto& [listing, stamps] = result;
    // The listing just read is the server's folder now. When it is the folder shown it replaces
    // the shown one: the renewed copies carry the new states, and a shown listing that still
    // had the old ones would make the preview fetch the file again against its old size.
    if (listing && listing_ && listing_->path == listing->path) {
      NameSet kept;
      for (const auto& name : selection_) {
        const bool present =
            std::any_of(listing->entries.begin(), listing->entries.end(),
                        [&](const RemoteEntry& entry) { return entry.name == name; });
        if (present) kept.insert(name);
      }
      setListing(*listing);
      setSelection(std::move(kept));
      setShownFromMemory(std::nullopt);
    }
    // Only copies still held are renewed: one discarded meanwhile is not brought back.
    auto copies = copies_;
    bool reload = false;
    for (const auto& copy : collected) {
      if (preview_ && preview_->entry.name == copy.name) reload = true;
      auto held = copies.find(copy.remote);
      if (held == copies.end()) continue;
      if (auto stamp = stamps.find(copy.remote); stamp != stamps.end()) {
        held->second.stamp = stamp->second;
      }
      held->second.changed = false;
      if (listing) {
        for (const auto& entry : listing->entries) {
          if (entry.name == copy.name) {
            held->second.remoteState = entry.state();
            break;
          }
        }
      }
    }
    setCopies(std::move(copies));
    return reload ? loadPreview() : ready();
  });
}

}  // namespace benchloft
