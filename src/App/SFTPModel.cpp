#include "App/SFTPModel.h"

#include <sys/stat.h>

#include <QMimeDatabase>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <limits>
#include <system_error>

#include "Core/Files.h"
#include "Core/Text.h"
#include "Remote/SFTPAction.h"
#include "Remote/SFTPParser.h"
#include "App/Continuation.h"

namespace benchloft {

namespace fs = std::filesystem;

namespace {

QFuture<void> ready() { return QtFuture::makeReadyFuture(); }

template <typename T>
QFuture<T> readyValue(T value) {
  return QtFuture::makeReadyFuture(std::move(value));
}

// 200,000 bytes as the platform's file-size text writes it (powers of 1000).
constexpr std::string_view kPreviewLimitText = "200 KB";

constexpr std::string_view kFolderNote = "Folder. Double-click to open it.";
constexpr std::string_view kNotRegularNote = "Not a regular file.";
constexpr std::string_view kNoPreviewNote =
    "No preview for this kind of file. Open it in an app instead.";
constexpr std::string_view kNotTextNote = "This file is not plain text, so it is not shown.";
constexpr std::string_view kSampleNote = "Sample data.";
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

bool isProgramType(const QMimeType& type) {
  if (!type.isValid()) return false;
  for (auto name : kProgramTypes) {
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    if (type.name() == text || type.inherits(text)) return true;
  }
  return false;
}

bool isHidden(const std::string& name) { return !name.empty() && name.front() == '.'; }

bool fileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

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

template <typename Work>
auto SFTPModel::background(Work work) {
  return QtConcurrent::run(&workers_, [work = std::move(work), stop = stop_.get_token()]() mutable {
    return work(stop);
  });
}

template <typename T>
void SFTPModel::saveDocument(const T& value, std::string_view name) {
  // Saved on the writer thread in the order asked; a failed save is not reported.
  (void)QtConcurrent::run(&writer_, [store = store_, value, name = std::string(name)] {
    (void)store->save(value, name);
  });
}

SFTPModel::SFTPModel(SFTPClient client, std::shared_ptr<SecretStoring> secrets,
                     std::shared_ptr<SFTPSecretBox> box, std::shared_ptr<DataStore> store,
                     bool isSandbox, QObject* parent, std::shared_ptr<DesktopServices> desktop)
    : QObject(parent),
      client_(std::move(client)),
      secrets_(std::move(secrets)),
      box_(std::move(box)),
      store_(std::move(store)),
      isSandbox_(isSandbox),
      desktop_(std::move(desktop)) {
  if (!desktop_) desktop_ = std::make_shared<XdgDesktopServices>();
  workers_.setMaxThreadCount(4);
  writer_.setMaxThreadCount(1);
  if (auto servers = store_->load<std::vector<SFTPServer>>(kServersDocument)) {
    servers_ = std::move(*servers);
  }
  if (auto paths = store_->load<std::map<std::string, std::string>>(kLastPathsDocument)) {
    lastPaths_ = std::move(*paths);
  }
  downloadFolder_ = client_.home + "/Downloads";
  // Working copies belong to one session: a copy left by an earlier run may be stale.
  client_.clearWorkingCopies(std::nullopt);
}

SFTPModel::~SFTPModel() {
  stop_.request_stop();
  workers_.waitForDone();
  writer_.waitForDone();
}

void SFTPModel::waitForSaves() { writer_.waitForDone(); }

// ---------------------------------------------------------------------------------------------
// Published state

#define BENCHLOFT_SETTER(Name, member, signal)   \
  void SFTPModel::Name(decltype(member) value) { \
    if (member == value) return;                 \
    member = std::move(value);                   \
    emit signal();                               \
  }

BENCHLOFT_SETTER(setConfigHosts, configHosts_, configHostsChanged)
BENCHLOFT_SETTER(setConnected, connected_, connectedChanged)
BENCHLOFT_SETTER(setListing, listing_, listingChanged)
BENCHLOFT_SETTER(setSelection, selection_, selectionChanged)
BENCHLOFT_SETTER(setShowHidden, showHidden_, showHiddenChanged)
BENCHLOFT_SETTER(setIsLoading, isLoading_, isLoadingChanged)
BENCHLOFT_SETTER(setConnecting, connecting_, connectingChanged)
BENCHLOFT_SETTER(setFailure, failure_, failureChanged)
BENCHLOFT_SETTER(setNotice, notice_, noticeChanged)
BENCHLOFT_SETTER(setOffer, offer_, offerChanged)
BENCHLOFT_SETTER(setSecretRequest, secretRequest_, secretRequestChanged)
BENCHLOFT_SETTER(setDownloads, downloads_, downloadsChanged)
BENCHLOFT_SETTER(setIsDownloading, isDownloading_, isDownloadingChanged)
BENCHLOFT_SETTER(setDownloadFolder, downloadFolder_, downloadFolderChanged)
BENCHLOFT_SETTER(setCopies, copies_, copiesChanged)
BENCHLOFT_SETTER(setPreview, preview_, previewChanged)
BENCHLOFT_SETTER(setShowPreview, showPreview_, showPreviewChanged)
BENCHLOFT_SETTER(setOpening, opening_, openingChanged)
BENCHLOFT_SETTER(setShownFromMemory, shownFromMemory_, shownFromMemoryChanged)

#undef BENCHLOFT_SETTER

// Every assignment is saved, also one that changes nothing.
void SFTPModel::setServers(std::vector<SFTPServer> value) {
  const bool changed = servers_ != value;
  servers_ = std::move(value);
  if (changed) emit serversChanged();
  saveDocument(servers_, kServersDocument);
}

std::vector<RemoteEntry> SFTPModel::visibleEntries() const {
  std::vector<RemoteEntry> entries;
  if (!listing_) return entries;
  for (const auto& entry : listing_->entries) {
    if (showHidden_ || !isHidden(entry.name)) entries.push_back(entry);
  }
  return entries;
}

std::vector<RemoteEntry> SFTPModel::selectedEntries() const {
  auto entries = visibleEntries();
  std::erase_if(entries,
                [&](const RemoteEntry& entry) { return !selection_.contains(entry.name); });
  return entries;
}

std::vector<WorkingCopy> SFTPModel::changedCopies() const {
  std::vector<WorkingCopy> changed;
  for (const auto& [remote, copy] : copies_) {
    if (copy.changed) changed.push_back(copy);
  }
  std::stable_sort(changed.begin(), changed.end(),
                   [](const WorkingCopy& a, const WorkingCopy& b) { return a.name < b.name; });
  return changed;
}

// ---------------------------------------------------------------------------------------------
// Saved servers

void SFTPModel::loadConfigHosts() {
  const auto text = readTextFile(client_.home + "/.ssh/config", 1 << 20).value_or("");
  auto aliases = SFTPParser::configHosts(text);
  std::erase_if(aliases, [&](const std::string& alias) {
    return std::any_of(servers_.begin(), servers_.end(),
                       [&](const SFTPServer& server) { return server.host == alias; });
  });
  setConfigHosts(std::move(aliases));
}

bool SFTPModel::hasSecret(const Uuid& id) const {
  const std::string text = id.toString();
  return box_->secret(text).has_value() || secrets_->read(text).has_value();
}

void SFTPModel::save(const SFTPServer& server, const std::optional<std::string>& secret) {
  auto servers = servers_;
  auto found = std::find_if(servers.begin(), servers.end(),
                            [&](const SFTPServer& saved) { return saved.id == server.id; });
  if (found != servers.end()) {
    *found = server;
  } else {
    servers.push_back(server);
  }
  setServers(std::move(servers));

  const std::string id = server.id.toString();
  if (server.needsSecret()) {
    if (secret && !secret->empty()) {
      (void)secrets_->save(*secret, id);
      box_->setSecret(*secret, id);
    }
  } else {
    secrets_->remove(id);
    box_->removeSecret(id);
  }
  loadConfigHosts();
}

void SFTPModel::remove(const SFTPServer& server) {
  auto servers = servers_;
  std::erase_if(servers, [&](const SFTPServer& saved) { return saved.id == server.id; });
  setServers(std::move(servers));
  const std::string id = server.id.toString();
  secrets_->remove(id);
  box_->removeSecret(id);
  loadConfigHosts();
}

// ---------------------------------------------------------------------------------------------
// Connection

QFuture<void> SFTPModel::connect(SFTPServer server) {
  setFailure(std::nullopt);
  setNotice(std::nullopt);
  if (isSandbox_) {
    setFailure(SFTPFailure::invalid(std::string(kSandboxSentence)));
    return ready();
  }
  if (auto problem = server.problem()) {
    setFailure(SFTPFailure::invalid(*problem));
    return ready();
  }
  if (server.needsSecret()) {
    const std::string id = server.id.toString();
    if (!box_->secret(id)) {
      if (auto saved = secrets_->read(id)) {
        box_->setSecret(*saved, id);
      } else {
        setSecretRequest(server);
        return ready();
      }
    }
  }
  std::optional<std::string> path;
  if (auto last = lastPaths_.find(server.address()); last != lastPaths_.end()) {
    path = last->second;
  } else if (server.startPath && !server.startPath->empty()) {
    path = server.startPath;
  }
  // The client's private folders and askpass helper are made ready on the worker, before the
  // first listing of the connection.
  return read(server, path, true);
}

bool SFTPModel::isCurrentRead(Ticket ticket) const {
  return ticket.session == session_ && ticket.sequence == readSequence_;
}

// Only the latest read clears the flags: an older one that ends first must not show the folder
// as loaded while the newer one still runs.
void SFTPModel::endRead(Ticket ticket) {
  if (ticket.sequence != readSequence_) return;
  setIsLoading(false);
  setConnecting(std::nullopt);
}

void SFTPModel::rememberFolder(const std::string& path) {
  if (!connected_) return;
  const std::string address = connected_->address();
  auto known = lastPaths_.find(address);
  if (known != lastPaths_.end() && known->second == path) return;
  lastPaths_[address] = path;
  saveDocument(lastPaths_, kLastPathsDocument);
}

QFuture<void> SFTPModel::read(const SFTPServer& server, const std::optional<std::string>& path,
                              bool prepare) {
  const Ticket ticket{session_, ++readSequence_};
  setIsLoading(true);
  if (!connected_ || connected_->id != server.id) setConnecting(server.id);
  auto listed = background([client = client_, server, path, prepare](std::stop_token stop) {
    if (prepare) client.prepare();
    return client.list(server, path, stop);
  });
  return after(this, listed,
               [this, server, path, ticket](SFTPResult<RemoteListing> result) -> QFuture<void> {
                 if (!isCurrentRead(ticket)) {
                   endRead(ticket);
                   return ready();
                 }
                 if (!result) return readFailed(server, path, result.error(), ticket);
                 const RemoteListing& listing = *result;
                 setConnected(server);
                 if (!listing_ || listing_->path != listing.path) setSelection({});
                 setListing(listing);
                 setFailure(std::nullopt);
                 setShownFromMemory(std::nullopt);
                 visited_[listing.path] = Visit{listing, std::chrono::system_clock::now()};
                 rememberFolder(listing.path);
                 NameSet kept;
                 for (const auto& name : selection_) {
                   const bool present =
                       std::any_of(listing.entries.begin(), listing.entries.end(),
                                   [&](const RemoteEntry& entry) { return entry.name == name; });
                   if (present) kept.insert(name);
                 }
                 setSelection(std::move(kept));
                 endRead(ticket);
                 return ready();
               });
}

QFuture<void> SFTPModel::readFailed(const SFTPServer& server,
                                    const std::optional<std::string>& path,
                                    const SFTPFailure& failure, Ticket ticket) {
  if (failure.kind == SFTPFailure::Kind::unknownHost) {
    auto scanned = background([client = client_, server](std::stop_token stop) {
      return client.scanHostKey(server, stop);
    });
    return after(this, scanned, [this, server, path, ticket](SFTPResult<HostKeyOffer> offer) {
      if (isCurrentRead(ticket)) {
        if (offer) {
          pending_ = Pending{server, path};
          setOffer(*offer);
        } else {
          setFailure(offer.error());
        }
      }
      endRead(ticket);
    });
  }
  if (failure.kind == SFTPFailure::Kind::authentication) {
    setFailure(failure);
    if (server.needsSecret()) {
      box_->removeSecret(server.id.toString());
      // While a folder is shown the failure alone says it; asking again is for a first sign-in.
      if (!connected_) setSecretRequest(server);
    }
    endRead(ticket);
    return ready();
  }
  const auto remembered = lastPaths_.find(server.address());
  if (failure.kind == SFTPFailure::Kind::notFound && !connected_ && path &&
      remembered != lastPaths_.end() && remembered->second == *path) {
    const std::string gone = *path;
    lastPaths_.erase(remembered);
    saveDocument(lastPaths_, kLastPathsDocument);
    std::optional<std::string> start;
    if (server.startPath && !server.startPath->empty()) start = server.startPath;
    return after(this, read(server, start), [this, gone, ticket] {
      if (ticket.session == session_ && connected_) setNotice(gone + std::string(kGoneNoticeTail));
      endRead(ticket);
    });
  }
  setFailure(failure);
  endRead(ticket);
  return ready();
}

QFuture<void> SFTPModel::provideSecret(std::string secret, bool remember, SFTPServer server) {
  const std::string id = server.id.toString();
  box_->setSecret(secret, id);
  if (remember) (void)secrets_->save(secret, id);
  setSecretRequest(std::nullopt);
  return connect(server);
}

QFuture<void> SFTPModel::trust(HostKeyOffer offer) {
  setOffer(std::nullopt);
  if (!pending_) return ready();
  const Pending pending = *pending_;
  pending_.reset();
  auto written =
      background([client = client_, offer](std::stop_token) { return client.trust(offer); });
  return after(this, written, [this, pending](bool saved) -> QFuture<void> {
    if (!saved) {
      setFailure(
          SFTPFailure::other("The key could not be saved in " + client_.knownHostsPath() + "."));
      return ready();
    }
    return read(pending.server, pending.path);
  });
}

void SFTPModel::declineTrust() {
  setOffer(std::nullopt);
  pending_.reset();
  setNotice(std::string(kDeclinedNotice));
}

void SFTPModel::disconnect() {
  if (connected_) {
    box_->removeSecret(connected_->id.toString());
    client_.clearWorkingCopies(*connected_);
  }
  // Whatever the ended session still has running is dropped when it comes back.
  ++session_;
  if (watcher_) {
    watcher_->stop();
    watcher_->deleteLater();
    watcher_ = nullptr;
  }
  setConnected(std::nullopt);
  setListing(std::nullopt);
  setSelection({});
  setFailure(std::nullopt);
  setNotice(std::nullopt);
  setDownloads({});
  setCopies({});
  setPreview(std::nullopt);
  setOpening(std::nullopt);
  samples_.reset();
  visited_.clear();
  setShownFromMemory(std::nullopt);
}

void SFTPModel::show(RemoteListing sample, SFTPServer server,
                     std::map<std::string, std::string> previews,
                     std::optional<std::string> select) {
  ++previewSequence_;
  setConnected(server);
  setListing(sample);
  setFailure(std::nullopt);
  setNotice(std::nullopt);
  samples_ = previews;
  setSelection(select ? NameSet{*select} : NameSet{});
  const RemoteEntry* entry = nullptr;
  if (select) {
    for (const auto& candidate : sample.entries) {
      if (candidate.name == *select) {
        entry = &candidate;
        break;
      }
    }
  }
  if (!entry) {
    setPreview(std::nullopt);
    return;
  }
  const auto text = previews.find(entry->name);
  RemotePreview::Content content =
      text != previews.end()
          ? RemotePreview::Content(RemotePreview::Text{text->second, {}})
          : RemotePreview::Content(RemotePreview::Note{std::string(kSampleNote)});
  setPreview(RemotePreview{*entry, std::move(content)});
}

// ---------------------------------------------------------------------------------------------
// Browsing

std::string SFTPModel::cacheKey(const std::string& path) {
  if (path.size() > 1 && path.back() == '/') return path.substr(0, path.size() - 1);
  return path;
}

std::string SFTPModel::childPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string SFTPModel::parentPath(const std::string& path) {
  const std::string trimmed = cacheKey(path);
  const auto slash = trimmed.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return trimmed.substr(0, slash);
}

QFuture<void> SFTPModel::refresh() {
  if (!connected_ || !listing_) return ready();
  return read(*connected_, listing_->path);
}

QFuture<void> SFTPModel::navigate(const std::string& path) {
  if (!connected_) return ready();
  const std::string key = cacheKey(path);
  // While a read runs the cache is not used: the read that ends would replace the folder.
  if (auto hit = visited_.find(key); hit != visited_.end() && !isLoading_) {
    if (!listing_ || listing_->path != key) setSelection({});
    const Visit visit = hit->second;
    setListing(visit.listing);
    setShownFromMemory(visit.readAt);
    setFailure(std::nullopt);
    rememberFolder(key);
    return ready();
  }
  return read(*connected_, path);
}

QFuture<void> SFTPModel::up() {
  if (!listing_ || listing_->path == "/") return ready();
  return navigate(parentPath(listing_->path));
}

QFuture<void> SFTPModel::activate(RemoteEntry entry) {
  if (!listing_) return ready();
  switch (entry.kind) {
    case RemoteEntry::Kind::file:
      return open(entry, std::nullopt);
    case RemoteEntry::Kind::directory:
      return navigate(childPath(listing_->path, entry.name));
    case RemoteEntry::Kind::link: {
      const auto session = session_;
      return after(this, navigate(childPath(listing_->path, entry.name)),
                   [this, entry, session]() -> QFuture<void> {
                     // A link that is not a readable folder is tried as a file.
                     if (session != session_ || !failure_) return ready();
                     setFailure(std::nullopt);
                     return open(entry, std::nullopt);
                   });
    }
    case RemoteEntry::Kind::other:
      setNotice(entry.name + " is not a regular file or a folder.");
      return ready();
  }
  return ready();
}

// ---------------------------------------------------------------------------------------------
// Working copies

QFuture<SFTPModel::CopyResult> SFTPModel::copy(const RemoteEntry& entry,
                                               const std::string& directory,
                                               const SFTPServer& server) {
  const std::string remote = childPath(directory, entry.name);
  if (auto held = copies_.find(remote); held != copies_.end() && fileExists(held->second.url)) {
    // Local edits are never overwritten, and an unchanged server file is not fetched again.
    if (held->second.changed || held->second.remoteState == entry.state()) {
      return readyValue(CopyResult(held->second));
    }
  }
  const auto session = session_;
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
        WorkingCopy made{remote,        directory,          entry.name, *local,
                         entry.state(), stamp.value_or(""), false};
        auto copies = copies_;
        copies.insert_or_assign(remote, made);
        setCopies(std::move(copies));
        watch();
        return made;
      });
}

bool SFTPModel::needsChosenApplication(const RemoteEntry& entry, const std::string& localPath) {
  // A link's own permission bits say nothing about the file it leads to.
  if (entry.kind != RemoteEntry::Kind::link) {
    for (std::size_t at : {3u, 6u, 9u}) {
      if (entry.permissions.size() > at &&
          std::string_view("xst").find(entry.permissions[at]) != std::string_view::npos)
        return true;
    }
  }
  if (asciiLowercased(entry.name).ends_with(".desktop")) return true;
  // The desktop may choose the handler by the name or by the content: both are checked.
  const QMimeDatabase types;
  const QString path = QString::fromStdString(localPath);
  return isProgramType(types.mimeTypeForFile(path, QMimeDatabase::MatchExtension)) ||
         isProgramType(types.mimeTypeForFile(path, QMimeDatabase::MatchContent)) ||
         isProgramType(types.mimeTypeForFile(path, QMimeDatabase::MatchDefault));
}

QFuture<void> SFTPModel::open(RemoteEntry entry, std::optional<DesktopApplication> application) {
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
            setNotice("No app on this Mac is set to open " + entry.name +
                      ". Right-click it and pick one under Open With.");
          }
          setOpening(std::nullopt);
        });
      });
}

bool SFTPModel::openWithDefault(const std::string& path) {
  // The desktop lists the default application for the file's type first.
  const auto found = desktop_->applicationsFor(path, 1);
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
  if (RemotePreviewKinds::kind(name) == RemotePreviewKind::text) {
    for (auto& application : desktop_->applicationsFor(client_.workingRoot() + "/plain.txt", all))
      found.push_back(std::move(application));
  }
  std::vector<DesktopApplication> offered;
  std::set<std::string> seen;
  for (const auto& application : found) {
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
  const WorkingCopies snapshot = copies_;
  WorkingCopies updated = copies_;
  bool flipped = false;
  bool reload = false;
  for (const auto& [remote, copy] : snapshot) {
    const auto now = SFTPClient::stamp(copy.url);
    const bool changed = now && *now != copy.stamp;
    if (changed == copy.changed) continue;
    if (auto held = updated.find(remote); held != updated.end()) {
      held->second.changed = changed;
      flipped = true;
    }
    if (preview_ && preview_->entry.name == copy.name && listing_ &&
        listing_->path == copy.directory)
      reload = true;
  }
  if (flipped) setCopies(std::move(updated));
  return reload ? loadPreview() : ready();
}

void SFTPModel::askReview(Planner planner) {
  if (review) review(std::move(planner));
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
    return after(this, checkEdits(), [this, copy] {
      const auto held = copies_.find(copy.remote);
      uploadChanges(held != copies_.end() ? held->second : copy);
    });
  });
}

QFuture<void> SFTPModel::discardChanges(WorkingCopy copy) {
  std::error_code ignored;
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
  if (selection_ != NameSet{entry.name} || !listing_ || listing_->path != folder) return;
  setPreview(RemotePreview{entry, std::move(content)});
}

QFuture<void> SFTPModel::loadPreview() {
  const std::uint64_t sequence = ++previewSequence_;
  if (!showPreview_ || !connected_ || !listing_ || selection_.size() != 1) {
    setPreview(std::nullopt);
    return ready();
  }
  const auto visible = visibleEntries();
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
  if (entry.size > kPreviewLimit && !edited) {
    return note("Larger than " + std::string(kPreviewLimitText) +
                ": not fetched for a preview. Open it in an app instead.");
  }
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
              auto read = readWholeFile(path, std::numeric_limits<std::size_t>::max() / 2);
              if (read.status != BoundedRead::Status::ok) return std::nullopt;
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
              publishPreview(sequence, entry, folder, RemotePreview::Text{std::move(*text), copy});
            });
      });
}

// ---------------------------------------------------------------------------------------------
// Downloads and change plans

QFuture<void> SFTPModel::download() {
  if (!connected_ || !listing_ || isDownloading_) return ready();
  const auto taken = selectedEntries();
  if (taken.empty()) return ready();
  setIsDownloading(true);
  auto saved =
      background([client = client_, server = *connected_, taken, directory = listing_->path,
                  folder = downloadFolder_](std::stop_token stop) {
        return client.download(server, taken, directory, folder, stop);
      });
  return after(this, saved, [this, taken](std::map<std::string, SFTPResult<std::string>> results) {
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
