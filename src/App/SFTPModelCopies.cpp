/*
 * Keeps local working copies of remote files. copy fetches an entry into copies_, keyed by remote
 * path, unless a held copy is edited or still matches the server's state. It also starts a
 * single-shot timer that rearms after each checkEdits pass. checkEdits compares each copy's
 * current stamp with the one taken at fetch, flips its changed flag, and reloads the preview when
 * that entry is shown. open hands a copy to a chosen or default desktop application and refuses
 * the default for programs and launchers. upload writes the text and asks for a review of the
 * upload plan. loadPreview picks a note, sample, image, PDF or text preview, and publishPreview
 * drops results made stale by a newer load, selection or folder.
 */
#include <sys/stat.h>

#include <QMimeDatabase>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <set>
#include <system_error>

#include "App/Continuation.h"
#include "App/SFTPModel.h"
#include "App/SFTPModelParts.h"
#include "Core/Files.h"
#include "Core/Text.h"
#include "Inventory/MachineWording.h"

// Working copies: fetching a remote file into a local copy, opening it, watching it for edits,
// sending or discarding the edits; and the preview of the one selected entry, which is read
// from such a copy.

namespace benchloft {

namespace fs = std::filesystem;
using sftpmodel::ready;
using sftpmodel::readyValue;

namespace {

// 200,000 bytes as the platform's file-size text writes it (powers of 1000).
constexpr std::string_view kPreviewLimitText = "200 KB";

constexpr std::string_view kFolderNote = "Folder. Double-click to open it.";
constexpr std::string_view kNotRegularNote = "Not a regular file.";
constexpr std::string_view kNoPreviewNote =
    "No preview for this kind of file. Open it in an app instead.";
constexpr std::string_view kNotTextNote = "This file is not plain text, so it is not shown.";
constexpr std::string_view kSampleNothingNote = "Sample data: nothing to fetch.";

// Content types that run something when the desktop's default handler takes them: programs,
// libraries, scripts and launchers, whatever their name says.
constexpr std::string_view kProgramTypes[] = {
    "application/x-desktop",     "application/x-executable",
    "application/x-sharedlib",   "application/x-pie-executable",
    "application/x-shellscript", "application/x-ms-dos-executable",
    "application/x-msdownload",  "application/vnd.microsoft.portable-executable",
    "application/x-msi",         "application/x-java-archive",
    "application/vnd.appimage",  "application/x-iso9660-appimage",
};

// A type matches by exact name or by inheriting a listed type, so subtypes count too; an invalid
// type never matches.
bool isProgramType(const QMimeType& type) {
  if (!type.isValid()) return false;
  for (auto name : kProgramTypes) {
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    if (type.name() == text || type.inherits(text)) return true;
  }
  return false;
}

bool fileExists(const std::string& path) {
  struct stat info {};
  // stat follows links, so a dangling link counts as absent.
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Working copies

QFuture<SFTPModel::CopyResult> SFTPModel::copy(const RemoteEntry& entry,
                                               const std::string& directory,
                                               const SFTPServer& server) {
  const std::string remote = childPath(directory, entry.name);
  // A held entry counts only while its local file still exists; otherwise it is fetched again and
  // replaced.
  if (auto held = copies_.find(remote); held != copies_.end() && fileExists(held->second.url)) {
    // Local edits are never overwritten, and an unchanged server file is not fetched again.
    if (held->second.changed || held->second.remoteState == entry.state()) {
      return readyValue(CopyResult(held->second));
    }
  }
  const auto session = session_;
  // The stamp is taken in the same task right after the fetch, so a later difference seen by
  // checkEdits comes from changes to the local file.
  auto fetched = background([client = client_, server, entry, directory](std::stop_token stop)
                                -> std::pair<SFTPResult<std::string>, std::optional<std::string>> {
    auto local = client.fetch(server, entry, directory, kSlot, stop);
    std::optional<std::string> stamp;
    if (local) stamp = SFTPClient::stamp(*local);
    return {std::move(local), std::move(stamp)};
  });
  return after(
      this, fetched,
      [this, session, remote, directory,
       entry](std::pair<SFTPResult<std::string>, std::optional<std::string>> result) -> CopyResult {
        auto& [local, stamp] = result;
        if (!local) return std::unexpected(local.error());
        if (session != session_) {
          // The session ended while the file came in: its copies were deleted, so is this one.
          std::error_code ignored;
          fs::remove(*local, ignored);
          return std::unexpected(SFTPFailure::other("The connection was closed."));
        }
        // An unreadable stamp is stored as empty, and any later non-empty stamp then reads as a
        // change.
        WorkingCopy made{remote,        directory,          entry.name, *local,
                         entry.state(), stamp.value_or(""), false};
        // The map is copied, changed and published whole through setCopies; insert_or_assign
        // replaces an older entry for the same remote path.
        auto copies = copies_;
        copies.insert_or_assign(remote, made);
        setCopies(std::move(copies));
        // watch does nothing once the timer exists.
        watch();
        return made;
      });
}

bool SFTPModel::needsChosenApplication(const RemoteEntry& entry, const std::string& localPath) {
  // A link's own permission bits say nothing about the file it leads to.
  if (entry.kind != RemoteEntry::Kind::link) {
    // Indexes 3, 6 and 9 are the owner, group and other execute slots of a mode text like
    // "-rwxr-xr--"; x, s or t at any of them means executable, so "-rw-r--r--" passes and
    // "-rwxr--r--" returns true.
    for (std::size_t at : {3u, 6u, 9u}) {
      if (entry.permissions.size() > at &&
          std::string_view("xst").find(entry.permissions[at]) != std::string_view::npos)
        return true;
    }
  }
  // Lowercasing first lets ".DESKTOP" match as well.
  if (asciiLowercased(entry.name).ends_with(".desktop")) return true;
  // The desktop may choose the handler by the name or by the content: both are checked.
  const QMimeDatabase types;
  const QString path = QString::fromStdString(localPath);
  return isProgramType(types.mimeTypeForFile(path, QMimeDatabase::MatchExtension)) ||
         isProgramType(types.mimeTypeForFile(path, QMimeDatabase::MatchContent)) ||
         isProgramType(types.mimeTypeForFile(path, QMimeDatabase::MatchDefault));
}

QFuture<void> SFTPModel::open(RemoteEntry entry, std::optional<DesktopApplication> application) {
  // Returns at once without a connection or listing, for sample data, or while another open runs.
  // opening_ is set here and cleared on each outcome that stays in this session.
  if (!connected_ || !listing_ || samples_ || opening_) return ready();
  setOpening(entry.name);
  const auto session = session_;
  return after(
      this, copy(entry, listing_->path, *connected_),
      [this, entry, application, session](CopyResult copy) -> QFuture<void> {
        if (session != session_) return ready();
        if (!copy) {
          setFailure(copy.error());
          setOpening(std::nullopt);
          return ready();
        }
        setFailure(std::nullopt);
        if (application) {
          (void)desktop_->openWith(*application, copy->url);
          setOpening(std::nullopt);
          return ready();
        }
        // Runs in the background because content matching reads the file.
        auto checked = background([entry, path = copy->url](std::stop_token) {
          return needsChosenApplication(entry, path);
        });
        return after(this, checked, [this, entry, path = copy->url, session](bool chosenOnly) {
          if (session != session_) return;
          if (chosenOnly) {
            // This system has no quarantine check that would stop a program or a launcher
            // from a server: only an application the user picks may open it.
            setNotice(entry.name +
                      " is a program or a launcher, so it is not opened with the default app. "
                      "Right-click it and pick one under Open With.");
          } else if (!openWithDefault(path)) {
            setNotice("No app on " + MachineWording::current().thisMachine() + " is set to open " +
                      entry.name + ". Right-click it and pick one under Open With.");
          }
          setOpening(std::nullopt);
        });
      });
}

bool SFTPModel::openWithDefault(const std::string& path) {
  // The desktop lists the default application for the file's type first.
  const auto found = desktop_->applicationsFor(path, 1);
  // False when no application is found or opening fails, which makes the caller show a notice.
  return !found.empty() && desktop_->openWith(found.front(), path);
}

std::vector<DesktopApplication> SFTPModel::applications(const std::string& name) const {
  constexpr auto all = std::numeric_limits<std::size_t>::max();
  // The desktop answers for a file: the working copy's place, which holds the file once it
  // was fetched and otherwise lets the name alone decide.
  const std::string file =
      connected_ && listing_
          ? client_.workingURL(*connected_, childPath(listing_->path, name), kSlot)
          : client_.workingRoot() + "/" + name;
  auto found = desktop_->applicationsFor(file, all);
  // For names previewed as text, applications for a plain .txt file are appended, so text editors
  // are offered for unfamiliar extensions too.
  if (RemotePreviewKinds::kind(name) == RemotePreviewKind::text) {
    for (auto& application : desktop_->applicationsFor(client_.workingRoot() + "/plain.txt", all))
      found.push_back(std::move(application));
  }
  std::vector<DesktopApplication> offered;
  std::set<std::string> seen;
  for (const auto& application : found) {
    // Duplicates by id are skipped, keeping first order, and the list stops at kApplicationLimit.
    if (!seen.insert(application.id).second) continue;
    offered.push_back(application);
    if (offered.size() == kApplicationLimit) break;
  }
  return offered;
}

void SFTPModel::watch() {
  if (watcher_) return;
  watcher_ = new QTimer(this);
  watcher_->setSingleShot(true);
  watcher_->setInterval(kWatchIntervalMilliseconds);
  // The QPointer reports whether the timer was deleted, and the comparison with watcher_ stops
  // rearming a timer that is no longer the current one.
  QPointer<QTimer> timer = watcher_;
  // Each pass finishes before the next wait starts.
  QObject::connect(watcher_, &QTimer::timeout, this, [this, timer] {
    after(this, checkEdits(), [this, timer] {
      if (timer && watcher_ == timer.data()) timer->start();
    });
  });
  watcher_->start();
}

QFuture<void> SFTPModel::checkEdits() {
  // The loop reads a snapshot and writes a second map that is published once, so each pass emits
  // at most one change.
  const WorkingCopies snapshot = copies_;
  WorkingCopies updated = copies_;
  bool flipped = false;
  bool reload = false;
  for (const auto& [remote, copy] : snapshot) {
    const auto now = SFTPClient::stamp(copy.url);
    // A copy whose stamp cannot be read counts as unchanged. With stamp "A" stored and "B" now,
    // changed becomes true; a changed copy back at "A" flips to false.
    const bool changed = now && *now != copy.stamp;
    if (changed == copy.changed) continue;
    if (auto held = updated.find(remote); held != updated.end()) {
      held->second.changed = changed;
      flipped = true;
    }
    // The preview is reloaded only when the shown entry is this copy in the current folder.
    if (preview_ && preview_->entry.name == copy.name && listing_ &&
        listing_->path == copy.directory)
      reload = true;
  }
  if (flipped) setCopies(std::move(updated));
  return reload ? loadPreview() : ready();
}

void SFTPModel::uploadChanges(WorkingCopy copy) {
  if (!connected_ || !review) return;
  // The state the copy was fetched at goes with it, so the plan warns when the server's file
  // changed since.
  askReview([client = client_, server = *connected_, copy](std::stop_token) {
    return client.planUpload(server, {copy.url}, copy.directory, {{copy.name, copy.remoteState}});
  });
}

QFuture<void> SFTPModel::upload(std::string text, WorkingCopy copy) {
  auto written = background([path = copy.url, text](std::stop_token) -> std::optional<std::string> {
    // The message comes from errno as the failed write left it.
    if (!DataStore::writeAtomically(path, text)) {
      return std::error_code(errno, std::generic_category()).message();
    }
    ::chmod(path.c_str(), 0600);
    return std::nullopt;
  });
  return after(this, written, [this, copy](std::optional<std::string> error) -> QFuture<void> {
    if (error) {
      setFailure(SFTPFailure::other("Could not save the edited copy: " + *error));
      return ready();
    }
    // checkEdits runs first so the copy passed on carries the current changed flag. The held entry
    // is preferred, and the given copy is used if the entry was removed.
    return after(this, checkEdits(), [this, copy] {
      const auto held = copies_.find(copy.remote);
      uploadChanges(held != copies_.end() ? held->second : copy);
    });
  });
}

QFuture<void> SFTPModel::discardChanges(WorkingCopy copy) {
  std::error_code ignored;
  // Removal errors are ignored; dropping the entry makes the next copy fetch the file again.
  fs::remove(copy.url, ignored);
  auto copies = copies_;
  copies.erase(copy.remote);
  setCopies(std::move(copies));
  if (preview_ && preview_->entry.name == copy.name && listing_ && listing_->path == copy.directory)
    return loadPreview();
  return ready();
}

// ---------------------------------------------------------------------------------------------
// Preview

void SFTPModel::publishPreview(std::uint64_t sequence, const RemoteEntry& entry,
                               const std::string& folder, RemotePreview::Content content) {
  // A newer load, another selection or another folder: this result is no longer wanted.
  if (sequence != previewSequence_) return;
  // The selection must be exactly this one entry in this folder.
  if (selection_ != NameSet{entry.name} || !listing_ || listing_->path != folder) return;
  setPreview(RemotePreview{entry, std::move(content)});
}

QFuture<void> SFTPModel::loadPreview() {
  // The sequence is bumped even on the early returns, so results from older loads are discarded.
  const std::uint64_t sequence = ++previewSequence_;
  if (!showPreview_ || !connected_ || !listing_ || selection_.size() != 1) {
    setPreview(std::nullopt);
    return ready();
  }
  const auto visible = visibleEntries();
  // Only visible entries are searched, so a selected name that is hidden gets no preview.
  const auto found = std::find_if(visible.begin(), visible.end(), [&](const RemoteEntry& entry) {
    return entry.name == *selection_.begin();
  });
  if (found == visible.end()) {
    setPreview(std::nullopt);
    return ready();
  }
  const RemoteEntry entry = *found;
  const std::string folder = listing_->path;
  auto note = [&](std::string text) {
    publishPreview(sequence, entry, folder, RemotePreview::Note{std::move(text)});
    return ready();
  };
  if (entry.kind == RemoteEntry::Kind::directory) return note(std::string(kFolderNote));
  if (entry.kind != RemoteEntry::Kind::file) return note(std::string(kNotRegularNote));
  const auto kind = RemotePreviewKinds::kind(entry.name);
  if (!kind) return note(std::string(kNoPreviewNote));
  const auto held = copies_.find(childPath(folder, entry.name));
  const bool edited = held != copies_.end() && held->second.changed;
  // The size limit is waived for edited copies because copy then returns the held copy without
  // fetching.
  if (entry.size > kPreviewLimit && !edited) {
    return note("Larger than " + std::string(kPreviewLimitText) +
                ": not fetched for a preview. Open it in an app instead.");
  }
  // Sample data is served from samples_ by name and never fetched.
  if (samples_) {
    const auto sample = samples_->find(entry.name);
    if (sample == samples_->end()) return note(std::string(kSampleNothingNote));
    publishPreview(sequence, entry, folder, RemotePreview::Text{sample->second, std::nullopt});
    return ready();
  }
  // The entry already shown keeps its content until the new one is ready: no flicker.
  if (!preview_ || preview_->entry != entry) {
    publishPreview(sequence, entry, folder, RemotePreview::Loading{});
  }
  return after(
      this, copy(entry, folder, *connected_),
      [this, sequence, entry, folder, kind = *kind](CopyResult copy) -> QFuture<void> {
        if (!copy) {
          publishPreview(sequence, entry, folder, RemotePreview::Note{copy.error().message()});
          return ready();
        }
        if (kind == RemotePreviewKind::image) {
          publishPreview(sequence, entry, folder, RemotePreview::Image{copy->url});
          return ready();
        }
        if (kind == RemotePreviewKind::pdf) {
          publishPreview(sequence, entry, folder, RemotePreview::Pdf{copy->url});
          return ready();
        }
        auto decoded =
            background([path = copy->url](std::stop_token) -> std::optional<std::string> {
              // The bound is large enough to read the whole file.
              auto read = readWholeFile(path, std::numeric_limits<std::size_t>::max() / 2);
              if (read.status != BoundedRead::Status::ok) return std::nullopt;
              // Text containing a NUL byte or invalid UTF-8 is shown as a note instead.
              if (read.bytes.find('\0') != std::string::npos || !isValidUTF8(read.bytes))
                return std::nullopt;
              return std::move(read.bytes);
            });
        return after(
            this, decoded,
            [this, sequence, entry, folder, copy = *copy](std::optional<std::string> text) {
              if (!text) {
                publishPreview(sequence, entry, folder,
                               RemotePreview::Note{std::string(kNotTextNote)});
                return;
              }
              // The working copy travels with the text.
              publishPreview(sequence, entry, folder, RemotePreview::Text{std::move(*text), copy});
            });
      });
}

}  // namespace benchloft
