/*
 * Implements the remote-files model's setup, published setters, derived lists, saved servers, the
 * start of a connection with its keychain wait, host-key trust, disconnect and the sample display.
 * Every member here runs on the GUI thread. Keychain reads and trust writes finish in
 * continuations passed to `after`. Counters let a late answer be recognized as stale:
 * `secretSequence_` for keychain reads, `session_` for anything started before a disconnect, and
 * `previewSequence_` for previews. `setServers` hands the list to `saveDocument` on every call.
 */
#include "App/SFTPModel.h"

#include <algorithm>
#include <chrono>

#include "App/Continuation.h"
#include "App/SFTPModelParts.h"
#include "Core/Files.h"
#include "Remote/SFTPParser.h"

namespace benchloft {

using sftpmodel::ready;

namespace {

constexpr std::string_view kSampleNote = "Sample data.";

// An empty name counts as not hidden.
bool isHidden(const std::string& name) { return !name.empty() && name.front() == '.'; }

}  // namespace

SFTPModel::SFTPModel(SFTPClient client, std::shared_ptr<SecretStoring> secrets,
                     std::shared_ptr<SFTPSecretBox> box, std::shared_ptr<DataStore> store,
                     bool isSandbox, QObject* parent, std::shared_ptr<DesktopServices> desktop)
    : QObject(parent),
      client_(std::move(client)),
      secrets_(asyncSecrets(std::move(secrets))),
      box_(std::move(box)),
      store_(std::move(store)),
      isSandbox_(isSandbox),
      desktop_(std::move(desktop)) {
  if (!desktop_) desktop_ = std::make_shared<XdgDesktopServices>();
  // `writer_` has one thread so saved documents land in the order they were saved.
  workers_.setMaxThreadCount(4);
  writer_.setMaxThreadCount(1);
  // A document that cannot be loaded leaves the list or map empty.
  if (auto servers = store_->load<std::vector<SFTPServer>>(kServersDocument)) {
    servers_ = std::move(*servers);
  }
  if (auto paths = store_->load<std::map<std::string, std::string>>(kLastPathsDocument)) {
    lastPaths_ = std::move(*paths);
  }
  downloadFolder_ = defaultDownloadFolder(client_.home, isSandbox_);
  // Working copies belong to one session: a copy left by an earlier run may be stale.
  client_.clearWorkingCopies(std::nullopt);
}

// Requests stop first, then waits for both pools, so the writer's queued saves still finish before
// destruction.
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

// Each setter emits its signal only when the value actually changes.
BENCHLOFT_SETTER(setConfigHosts, configHosts_, configHostsChanged)
BENCHLOFT_SETTER(setConnected, connected_, connectedChanged)
BENCHLOFT_SETTER(setListing, listing_, listingChanged)
BENCHLOFT_SETTER(setSelection, selection_, selectionChanged)
BENCHLOFT_SETTER(setShowHidden, showHidden_, showHiddenChanged)
BENCHLOFT_SETTER(setIsLoading, isLoading_, isLoadingChanged)
BENCHLOFT_SETTER(setConnecting, connecting_, connectingChanged)
BENCHLOFT_SETTER(setReadingSecret, readingSecret_, readingSecretChanged)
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
  // `changed` is taken before the move; the save below runs regardless.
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
  // Names selected but not visible, such as dot-files while hidden, drop out here.
  std::erase_if(entries,
                [&](const RemoteEntry& entry) { return !selection_.contains(entry.name); });
  return entries;
}

std::vector<WorkingCopy> SFTPModel::changedCopies() const {
  std::vector<WorkingCopy> changed;
  for (const auto& [remote, copy] : copies_) {
    if (copy.changed) changed.push_back(copy);
  }
  // Because `copies_` is ordered by remote path, copies with the same name from different folders
  // keep remote-path order.
  std::stable_sort(changed.begin(), changed.end(),
                   [](const WorkingCopy& a, const WorkingCopy& b) { return a.name < b.name; });
  return changed;
}

// ---------------------------------------------------------------------------------------------
// Saved servers

void SFTPModel::loadConfigHosts() {
  // Reads at most 1 << 20 = 1,048,576 bytes; a failed read gives empty text and so no aliases.
  const auto text = readTextFile(client_.home + "/.ssh/config", 1 << 20).value_or("");
  auto aliases = SFTPParser::configHosts(text);
  // Aliases already used as a saved server's host are not offered again.
  std::erase_if(aliases, [&](const std::string& alias) {
    return std::any_of(servers_.begin(), servers_.end(),
                       [&](const SFTPServer& server) { return server.host == alias; });
  });
  setConfigHosts(std::move(aliases));
}

QFuture<bool> SFTPModel::hasSecret(const Uuid& id) const {
  const std::string text = id.toString();
  // The session box answers at once; the keychain is asked only when the box has nothing.
  if (box_->secret(text)) return sftpmodel::readyValue(true);
  return secrets_->readAsync(text).then(
      [](const std::optional<std::string>& saved) { return saved.has_value(); });
}

QFuture<void> SFTPModel::save(const SFTPServer& server, const std::optional<std::string>& secret) {
  // Edits a copy so that `setServers` can compare old and new: a server with the same id is
  // replaced, otherwise appended.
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
  QFuture<void> stored = ready();
  // A server that needs a secret but got none or an empty one keeps whatever is stored. A server
  // that needs none has its secret removed from both places.
  if (server.needsSecret()) {
    if (secret && !secret->empty()) {
      stored = secrets_->saveAsync(*secret, id).then([](bool) {});
      box_->setSecret(*secret, id);
    }
  } else {
    stored = secrets_->removeAsync(id);
    box_->removeSecret(id);
  }
  // Reloaded because a saved or removed host changes which aliases are filtered out.
  loadConfigHosts();
  return stored;
}

QFuture<void> SFTPModel::remove(const SFTPServer& server) {
  // Drops a keychain wait for this server so its answer cannot connect a deleted server.
  if (readingSecret_ == server.id) cancelSecretRead();
  auto servers = servers_;
  std::erase_if(servers, [&](const SFTPServer& saved) { return saved.id == server.id; });
  setServers(std::move(servers));
  const std::string id = server.id.toString();
  auto removed = secrets_->removeAsync(id);
  box_->removeSecret(id);
  loadConfigHosts();
  return removed;
}

// ---------------------------------------------------------------------------------------------
// Connection

QFuture<void> SFTPModel::connect(SFTPServer server) {
  // A second click while its saved secret is read changes nothing: another read would only
  // queue behind the first.
  if (readingSecret_ == server.id) return ready();
  // Runs before the checks below, so even a rejected connect ends a wait for another server.
  cancelSecretRead();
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
  // No secret is needed, or the session already holds it: connect without the keychain.
  if (!server.needsSecret() || box_->secret(server.id.toString())) return openConnection(server);

  // `cancelSecretRead` or a later `connect` advances the counter, so this answer is dropped.
  const std::uint64_t sequence = ++secretSequence_;
  setReadingSecret(server.id);
  return after(this, secrets_->readAsync(server.id.toString()),
               [this, server, sequence](const std::optional<std::string>& saved) -> QFuture<void> {
                 if (sequence != secretSequence_) return ready();  // cancelled or replaced
                 setReadingSecret(std::nullopt);
                 const std::string id = server.id.toString();
                 // A secret given in the session meanwhile is newer than the saved one.
                 if (saved && !box_->secret(id)) box_->setSecret(*saved, id);
                 // Nothing found may also be a locked keyring: the user is asked either way.
                 if (!box_->secret(id)) {
                   setSecretRequest(server);
                   return ready();
                 }
                 return openConnection(server);
               });
}

void SFTPModel::cancelSecretRead() {
  ++secretSequence_;
  setReadingSecret(std::nullopt);
}

QFuture<void> SFTPModel::openConnection(const SFTPServer& server) {
  std::optional<std::string> path;
  // The last folder remembered for the server's address wins over its start path; an empty start
  // path counts as none.
  if (auto last = lastPaths_.find(server.address()); last != lastPaths_.end()) {
    path = last->second;
  } else if (server.startPath && !server.startPath->empty()) {
    path = server.startPath;
  }
  // The client's private folders and askpass helper are made ready on the worker, before the
  // first listing of the connection.
  return read(server, path, true);
}

QFuture<void> SFTPModel::provideSecret(std::string secret, bool remember, SFTPServer server) {
  const std::string id = server.id.toString();
  // Needed before `connect`: while `readingSecret_` matches this server, `connect` would return
  // without connecting.
  if (readingSecret_ == server.id) cancelSecretRead();
  box_->setSecret(secret, id);
  QFuture<bool> kept = remember ? secrets_->saveAsync(secret, id) : sftpmodel::readyValue(true);
  setSecretRequest(std::nullopt);
  auto connected = connect(server);
  // The connection starts at once; the returned future also waits for the keychain save when
  // `remember` is set.
  return after(this, kept, [connected](bool) { return connected; });
}

QFuture<void> SFTPModel::trust(HostKeyOffer offer) {
  setOffer(std::nullopt);
  // `pending_` is copied and cleared before the write, so a second `trust` does nothing.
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
    // Repeats the folder read that the host-key offer interrupted.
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
    // The ended session's secret is dropped from the box and its working copies cleared.
    box_->removeSecret(connected_->id.toString());
    client_.clearWorkingCopies(*connected_);
  }
  // Whatever the ended session still has running is dropped when it comes back.
  ++session_;
  cancelSecretRead();
  // Stopped at once; `deleteLater` deletes the timer from the event loop.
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
  // Sample previews and the visit cache belong to the ended session.
  samples_.reset();
  visited_.clear();
  setShownFromMemory(std::nullopt);
}

void SFTPModel::show(RemoteListing sample, SFTPServer server,
                     std::map<std::string, std::string> previews,
                     std::optional<std::string> select) {
  // Advancing the counter makes any preview load still running count as stale.
  ++previewSequence_;
  setConnected(server);
  setListing(sample);
  setFailure(std::nullopt);
  setNotice(std::nullopt);
  samples_ = previews;
  setSelection(select ? NameSet{*select} : NameSet{});
  const RemoteEntry* entry = nullptr;
  // The first entry with the chosen name is used; a name not in the sample leaves no preview.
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
  // A sample text for the entry is shown as text without a working copy; without one, the fixed
  // note is shown.
  RemotePreview::Content content =
      text != previews.end()
          ? RemotePreview::Content(RemotePreview::Text{text->second, {}})
          : RemotePreview::Content(RemotePreview::Note{std::string(kSampleNote)});
  setPreview(RemotePreview{*entry, std::move(content)});
}
}  // namespace benchloft
