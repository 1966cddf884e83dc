/*
 * Reads remote folders through the client on a background task and applies each listing on the
 * model's thread. A ticket of session and read sequence lets only the newest read of the current
 * session change what is shown. Failed reads branch by kind: an unknown host leads to a host-key
 * offer, a failed sign-in drops the stored secret, and a vanished remembered folder falls back to
 * the start path. Each listing that is read is stored in visited_ with its time and saved as its
 * address's last folder. navigate serves folders from visited_ when no read runs, and up and
 * activate build on it.
 */
#include <algorithm>
#include <chrono>

#include "App/Continuation.h"
#include "App/SFTPModel.h"
#include "App/SFTPModelParts.h"

// Browsing: reading folders (also the first read of a connection), the visit cache, the last
// folder of each server, and moving between folders.

namespace benchloft {

using sftpmodel::ready;

// ---------------------------------------------------------------------------------------------
// Folder reads

bool SFTPModel::isCurrentRead(Ticket ticket) const {
  // The result is current only if neither the session nor the read counter has moved since the
  // ticket was taken.
  return ticket.session == session_ && ticket.sequence == readSequence_;
}

// Only the latest read clears the flags: an older one that ends first must not show the folder
// as loaded while the newer one still runs.
void SFTPModel::endRead(Ticket ticket) {
  // Only the sequence is compared, so a read from an ended session still clears the flags if no
  // newer read started.
  if (ticket.sequence != readSequence_) return;
  setIsLoading(false);
  setConnecting(std::nullopt);
}

void SFTPModel::rememberFolder(const std::string& path) {
  if (!connected_) return;
  const std::string address = connected_->address();
  auto known = lastPaths_.find(address);
  // An unchanged path for this address skips the write, so revisiting a folder does not rewrite
  // the saved document.
  if (known != lastPaths_.end() && known->second == path) return;
  lastPaths_[address] = path;
  saveDocument(lastPaths_, kLastPathsDocument);
}

QFuture<void> SFTPModel::read(const SFTPServer& server, const std::optional<std::string>& path,
                              bool prepare) {
  // Bumping readSequence_ here makes every earlier read's result stale.
  const Ticket ticket{session_, ++readSequence_};
  setIsLoading(true);
  // The connecting flag names a server only when this read switches or opens a connection.
  if (!connected_ || connected_->id != server.id) setConnecting(server.id);
  auto listed = background([client = client_, server, path, prepare](std::stop_token stop) {
    if (prepare) client.prepare();
    return client.list(server, path, stop);
  });
  return after(this, listed,
               [this, server, path, ticket](SFTPResult<RemoteListing> result) -> QFuture<void> {
                 // A stale result is dropped, but endRead still runs and clears the flags when no
                 // newer read exists, for example after a session change.
                 if (!isCurrentRead(ticket)) {
                   endRead(ticket);
                   return ready();
                 }
                 if (!result) return readFailed(server, path, result.error(), ticket);
                 const RemoteListing& listing = *result;
                 setConnected(server);
                 // The selection is cleared for another folder; on a refresh of the same folder it
                 // is kept and filtered below.
                 if (!listing_ || listing_->path != listing.path) setSelection({});
                 setListing(listing);
                 setFailure(std::nullopt);
                 setShownFromMemory(std::nullopt);
                 visited_[listing.path] = Visit{listing, std::chrono::system_clock::now()};
                 rememberFolder(listing.path);
                 // Selected names missing from the new listing are dropped: selection {a, b} with
                 // entries {b, c} becomes {b}.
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
          // The server and path are kept in pending_ together with the shown offer.
          pending_ = Pending{server, path};
          setOffer(*offer);
        } else {
          setFailure(offer.error());
        }
      }
      // Runs even for a stale ticket, so the loading flag is cleared when no newer read exists.
      endRead(ticket);
    });
  }
  if (failure.kind == SFTPFailure::Kind::authentication) {
    setFailure(failure);
    if (server.needsSecret()) {
      // The rejected secret is removed so a later attempt cannot reuse it.
      box_->removeSecret(server.id.toString());
      // While a folder is shown the failure alone says it; asking again is for a first sign-in.
      if (!connected_) setSecretRequest(server);
    }
    endRead(ticket);
    return ready();
  }
  const auto remembered = lastPaths_.find(server.address());
  // The fallback applies only before any server is connected and only when the missing path is
  // this address's remembered folder. The server's start path is read instead, or no path if it is
  // unset or empty.
  if (failure.kind == SFTPFailure::Kind::notFound && !connected_ && path &&
      remembered != lastPaths_.end() && remembered->second == *path) {
    const std::string gone = *path;
    lastPaths_.erase(remembered);
    saveDocument(lastPaths_, kLastPathsDocument);
    std::optional<std::string> start;
    if (server.startPath && !server.startPath->empty()) start = server.startPath;
    // The nested read takes a newer ticket, so endRead for the outer one returns at once.
    return after(this, read(server, start), [this, gone, ticket] {
      if (ticket.session == session_ && connected_) setNotice(gone + std::string(kGoneNoticeTail));
      endRead(ticket);
    });
  }
  setFailure(failure);
  endRead(ticket);
  return ready();
}

// ---------------------------------------------------------------------------------------------
// Moving between folders

std::string SFTPModel::cacheKey(const std::string& path) {
  // Removes one trailing slash, but never from the root: "/srv/data/" becomes "/srv/data" and "/"
  // stays "/".
  if (path.size() > 1 && path.back() == '/') return path.substr(0, path.size() - 1);
  return path;
}

std::string SFTPModel::childPath(const std::string& folder, const std::string& name) {
  // ("/", "etc") gives "/etc" and ("/srv", "a") gives "/srv/a".
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string SFTPModel::parentPath(const std::string& path) {
  const std::string trimmed = cacheKey(path);
  const auto slash = trimmed.rfind('/');
  // "/srv/data/" trims to "/srv/data" and gives "/srv"; "/srv" has its slash at 0 and gives "/".
  if (slash == std::string::npos || slash == 0) return "/";
  return trimmed.substr(0, slash);
}

QFuture<void> SFTPModel::refresh() {
  if (!connected_ || !listing_) return ready();
  // Always reads from the server, never from visited_.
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
    // Unlike a read, which clears it, this records when the cached listing was read.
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
      // The session is captured so the follow-up does nothing if the connection changed meanwhile.
      const auto session = session_;
      return after(this, navigate(childPath(listing_->path, entry.name)),
                   [this, entry, session]() -> QFuture<void> {
                     // A link that is not a readable folder is tried as a file.
                     if (session != session_ || !failure_) return ready();
                     // The folder attempt's failure is cleared so it does not stay shown once the
                     // link is opened as a file.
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
}  // namespace benchloft
