#pragma once

#include <QFuture>
#include <QObject>
#include <QThreadPool>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "App/PlanReview.h"
#include "Core/SecretStoring.h"
#include "Core/Store.h"
#include "Desktop/DesktopServices.h"
#include "Desktop/KeychainSecretStore.h"
#include "Remote/SFTPClient.h"
#include "Remote/SFTPSecrets.h"
#include "Remote/SFTPServer.h"

class QTimer;

namespace benchloft {

// A local, editable copy of one remote file, kept while the session lasts.
struct WorkingCopy {
  std::string remote;       // full remote path: directory + "/" + name
  std::string directory;    // the remote folder it was fetched from
  std::string name;         // its name in that folder
  std::string url;          // the local file
  std::string remoteState;  // RemoteEntry::state() when fetched, or after the last upload
  std::string stamp;        // SFTPClient::stamp of the local file then; empty when unreadable
  bool changed = false;     // the local file holds edits not yet on the server

  bool operator==(const WorkingCopy&) const = default;
};

// By remote path; at most one copy per remote file.
using WorkingCopies = std::map<std::string, WorkingCopy>;

// What the preview panel shows for the one selected entry.
struct RemotePreview {
  struct Note {
    std::string text;
    bool operator==(const Note&) const = default;
  };
  struct Text {
    std::string text;
    std::optional<WorkingCopy> copy;  // absent for sample data
    bool operator==(const Text&) const = default;
  };
  struct Image {
    std::string url;
    bool operator==(const Image&) const = default;
  };
  struct Pdf {
    std::string url;
    bool operator==(const Pdf&) const = default;
  };
  struct Loading {
    bool operator==(const Loading&) const = default;
  };
  using Content = std::variant<Note, Text, Image, Pdf, Loading>;

  RemoteEntry entry;
  Content content;

  bool operator==(const RemotePreview&) const = default;
};

// One row of the downloads list: exactly one of `url` and `problem` is set.
struct DownloadOutcome {
  Uuid id = Uuid::random();
  std::string name;
  std::optional<std::string> url;
  std::optional<std::string> problem;

  bool operator==(const DownloadOutcome&) const = default;
};

using NameSet = std::set<std::string>;

// The model behind the remote-files screen: saved servers, one connection at a time with its
// secret and host-key prompts, the shown folder with its visit cache and last-folder memory,
// working copies watched for edits, the preview of one entry, downloads and remote change plans.
//
// Lives on the GUI thread: every published value is a property with a change signal, and every
// operation is called there. Listings, transfers, key scans and planners run on the model's
// own workers; an operation that waits for them returns a future that completes once its
// outcome is published (the screens ignore it, tests await it). Outcomes are never returned:
// they show in `failure`, `notice` and the other published state.
//
// A folder read or preview that ends after a disconnect, or after a newer one of its kind was
// started, is dropped.
//
// The keychain is only ever asked through its asynchronous form (it may wait on an unlock
// prompt or a service that does not answer): `connect` publishes `readingSecret` while it waits
// for a saved secret, and the user may cancel that wait or connect elsewhere meanwhile.
class SFTPModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(std::vector<benchloft::SFTPServer> servers READ servers WRITE setServers NOTIFY
                 serversChanged)
  Q_PROPERTY(std::vector<std::string> configHosts READ configHosts NOTIFY configHostsChanged)
  Q_PROPERTY(std::optional<benchloft::SFTPServer> connected READ connected NOTIFY connectedChanged)
  Q_PROPERTY(std::optional<benchloft::RemoteListing> listing READ listing NOTIFY listingChanged)
  Q_PROPERTY(benchloft::NameSet selection READ selection WRITE setSelection NOTIFY selectionChanged)
  Q_PROPERTY(bool showHidden READ showHidden WRITE setShowHidden NOTIFY showHiddenChanged)
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
  Q_PROPERTY(std::optional<benchloft::Uuid> connecting READ connecting NOTIFY connectingChanged)
  Q_PROPERTY(
      std::optional<benchloft::Uuid> readingSecret READ readingSecret NOTIFY readingSecretChanged)
  Q_PROPERTY(std::optional<benchloft::SFTPFailure> failure READ failure WRITE setFailure NOTIFY
                 failureChanged)
  Q_PROPERTY(std::optional<std::string> notice READ notice WRITE setNotice NOTIFY noticeChanged)
  Q_PROPERTY(std::optional<benchloft::HostKeyOffer> offer READ offer NOTIFY offerChanged)
  Q_PROPERTY(std::optional<benchloft::SFTPServer> secretRequest READ secretRequest WRITE
                 setSecretRequest NOTIFY secretRequestChanged)
  Q_PROPERTY(
      std::vector<benchloft::DownloadOutcome> downloads READ downloads NOTIFY downloadsChanged)
  Q_PROPERTY(bool isDownloading READ isDownloading NOTIFY isDownloadingChanged)
  Q_PROPERTY(std::string downloadFolder READ downloadFolder WRITE setDownloadFolder NOTIFY
                 downloadFolderChanged)
  Q_PROPERTY(benchloft::WorkingCopies copies READ copies NOTIFY copiesChanged)
  Q_PROPERTY(std::optional<benchloft::RemotePreview> preview READ preview NOTIFY previewChanged)
  Q_PROPERTY(bool showPreview READ showPreview WRITE setShowPreview NOTIFY showPreviewChanged)
  Q_PROPERTY(std::optional<std::string> opening READ opening NOTIFY openingChanged)
  Q_PROPERTY(std::optional<benchloft::TimePoint> shownFromMemory READ shownFromMemory NOTIFY
                 shownFromMemoryChanged)

 public:
  static constexpr std::string_view kServersDocument = "sftp-servers";
  static constexpr std::string_view kLastPathsDocument = "sftp-last-paths";
  static constexpr std::string_view kSlot = "open";
  static constexpr std::int64_t kPreviewLimit = 200'000;
  static constexpr std::size_t kApplicationLimit = 14;
  static constexpr int kWatchIntervalMilliseconds = 1500;

  static constexpr std::string_view kSandboxSentence =
      "The sandbox never opens real connections. Run Benchloft without BENCHLOFT_SANDBOX to use "
      "SFTP.";
  static constexpr std::string_view kDeclinedNotice =
      "Nothing was saved and no connection was opened.";
  static constexpr std::string_view kGoneNoticeTail =
      " is no longer on the server, so this is the start folder.";
  static constexpr std::string_view kCreatedFolderTail =
      " did not exist, so Benchloft created it for your downloads.";

  // Hands a plan builder to the application's plan review. Set once by the application model;
  // absent until then, and the operations that need it do nothing without it.
  using ReviewHook = std::function<void(Planner)>;

  // Reads both documents and removes the working copies an earlier run left behind. Working
  // copies open through `desktop` (default: the XDG desktop). Downloads go to
  // `defaultDownloadFolder(client.home, isSandbox)` until the screen chooses another folder.
  SFTPModel(SFTPClient client, std::shared_ptr<SecretStoring> secrets,
            std::shared_ptr<SFTPSecretBox> box, std::shared_ptr<DataStore> store, bool isSandbox,
            QObject* parent = nullptr, std::shared_ptr<DesktopServices> desktop = nullptr);
  ~SFTPModel() override;

  [[nodiscard]] const SFTPClient& client() const { return client_; }
  [[nodiscard]] bool isSandbox() const { return isSandbox_; }
  [[nodiscard]] const std::map<std::string, std::string>& lastPaths() const { return lastPaths_; }

  ReviewHook review;

  // --- published state ---
  [[nodiscard]] const std::vector<SFTPServer>& servers() const { return servers_; }
  void setServers(std::vector<SFTPServer> value);  // saved as "sftp-servers"
  [[nodiscard]] const std::vector<std::string>& configHosts() const { return configHosts_; }
  [[nodiscard]] const std::optional<SFTPServer>& connected() const { return connected_; }
  [[nodiscard]] const std::optional<RemoteListing>& listing() const { return listing_; }
  [[nodiscard]] const NameSet& selection() const { return selection_; }
  void setSelection(NameSet value);
  [[nodiscard]] bool showHidden() const { return showHidden_; }
  void setShowHidden(bool value);
  [[nodiscard]] bool isLoading() const { return isLoading_; }
  [[nodiscard]] const std::optional<Uuid>& connecting() const { return connecting_; }
  // The server whose saved secret `connect` is waiting for from the keychain.
  [[nodiscard]] const std::optional<Uuid>& readingSecret() const { return readingSecret_; }
  [[nodiscard]] const std::optional<SFTPFailure>& failure() const { return failure_; }
  void setFailure(std::optional<SFTPFailure> value);
  [[nodiscard]] const std::optional<std::string>& notice() const { return notice_; }
  void setNotice(std::optional<std::string> value);
  [[nodiscard]] const std::optional<HostKeyOffer>& offer() const { return offer_; }
  [[nodiscard]] const std::optional<SFTPServer>& secretRequest() const { return secretRequest_; }
  // The screen clears it when the user cancels the secret sheet.
  void setSecretRequest(std::optional<SFTPServer> value);
  [[nodiscard]] const std::vector<DownloadOutcome>& downloads() const { return downloads_; }
  [[nodiscard]] bool isDownloading() const { return isDownloading_; }
  [[nodiscard]] const std::string& downloadFolder() const { return downloadFolder_; }
  void setDownloadFolder(std::string value);
  [[nodiscard]] const WorkingCopies& copies() const { return copies_; }
  [[nodiscard]] const std::optional<RemotePreview>& preview() const { return preview_; }
  [[nodiscard]] bool showPreview() const { return showPreview_; }
  void setShowPreview(bool value);
  [[nodiscard]] const std::optional<std::string>& opening() const { return opening_; }
  [[nodiscard]] const std::optional<TimePoint>& shownFromMemory() const { return shownFromMemory_; }

  // --- derived ---
  // The listing's entries without dot-files unless they are shown, in listing order.
  [[nodiscard]] std::vector<RemoteEntry> visibleEntries() const;
  // The visible entries whose names are selected, in listing order.
  [[nodiscard]] std::vector<RemoteEntry> selectedEntries() const;
  // The copies holding unsent edits, by name in plain byte order.
  [[nodiscard]] std::vector<WorkingCopy> changedCopies() const;

  // --- saved servers and connection ---
  // (Operations take their arguments by value: a screen may pass the model's own published
  // values, which the operation replaces.)
  void loadConfigHosts();
  // Whether a password or passphrase is held for the server: in this session (the future is
  // finished at once) or in the keychain (it finishes once the keychain has answered; a locked
  // keyring answers that there is none).
  [[nodiscard]] QFuture<bool> hasSecret(const Uuid& id) const;
  // The returned futures finish once the keychain has taken the change (its failures are not
  // reported: the secret stays in the session's box).
  QFuture<void> save(const SFTPServer& server, const std::optional<std::string>& secret);
  QFuture<void> remove(const SFTPServer& server);
  // A server that needs a secret and has none in the session first waits for the keychain
  // (`readingSecret`); what it finds connects, nothing found asks (`secretRequest`). Asked
  // again while that wait runs for the same server, it keeps the wait and returns at once; a
  // connection to another server ends the wait.
  QFuture<void> connect(SFTPServer server);
  // Ends the wait for a saved secret: its answer is dropped and nothing connects.
  void cancelSecretRead();
  // Connects with the typed secret; the future also waits for the keychain to keep it when
  // `remember` (the connection does not wait for that).
  QFuture<void> provideSecret(std::string secret, bool remember, SFTPServer server);
  QFuture<void> trust(HostKeyOffer offer);
  void declineTrust();
  void disconnect();
  // Shows a sample folder without any connection (the snapshot tour).
  void show(RemoteListing sample, SFTPServer server, std::map<std::string, std::string> previews,
            std::optional<std::string> select);

  // --- browsing ---
  QFuture<void> refresh();
  QFuture<void> navigate(const std::string& path);
  QFuture<void> up();
  QFuture<void> activate(RemoteEntry entry);

  // --- working copies ---
  // Opens a working copy of the entry with its default application, or with `application`.
  QFuture<void> open(RemoteEntry entry, std::optional<DesktopApplication> application);
  // The applications offered for a file of the open folder: those for its content type, then
  // the plain-text ones for text kinds; no repeats, at most 14.
  [[nodiscard]] std::vector<DesktopApplication> applications(const std::string& name) const;
  QFuture<void> checkEdits();
  void uploadChanges(WorkingCopy copy);
  QFuture<void> upload(std::string text, WorkingCopy copy);
  QFuture<void> discardChanges(WorkingCopy copy);
  [[nodiscard]] bool isWatching() const { return watcher_ != nullptr; }

  // --- preview ---
  QFuture<void> loadPreview();

  // --- downloads and change plans ---
  QFuture<void> download();
  QFuture<void> upload(const std::vector<std::string>& locals);
  void deleteSelection();
  void rename(RemoteEntry entry, std::string newName);
  void makeDirectory(const std::string& name);
  // After a remote plan ran: forgets what was read of remote folders and, for an upload of
  // edited working copies, renews their flags from the server's listing.
  QFuture<void> finished(const OperationPlan& plan, const OperationRecord& record);

  // --- rules, exposed for their tests ---
  // A typed path without one trailing "/" (the root stays "/").
  [[nodiscard]] static std::string cacheKey(const std::string& path);
  [[nodiscard]] static std::string childPath(const std::string& folder, const std::string& name);
  [[nodiscard]] static std::string parentPath(const std::string& path);
  // True when the working copy must not go to the desktop's default handler: a program or a
  // launcher by its remote permissions or by what the file holds.
  [[nodiscard]] static bool needsChosenApplication(const RemoteEntry& entry,
                                                   const std::string& localPath);
  // The system's download folder (the XDG one) when `home` is this process's home folder;
  // otherwise, and for the sandbox's sample Mac, `home`'s Downloads folder.
  [[nodiscard]] static std::string defaultDownloadFolder(const std::string& home, bool isSandbox);
  // Creates the folder and the parents it lacks (0755, less the umask). True when it made the
  // folder; the error's text when it could not.
  [[nodiscard]] static std::expected<bool, std::string> makeFolder(const std::string& path);
  // Keeps the local items that do not lie in the working-copy cache, comparing resolved paths.
  [[nodiscard]] static std::vector<std::string> outsideWorkingCopies(
      const std::vector<std::string>& locals, const std::string& workingRoot);

  // Blocks until every document handed to the writer so far is on disk (tests).
  void waitForSaves();

 signals:
  void serversChanged();
  void configHostsChanged();
  void connectedChanged();
  void listingChanged();
  void selectionChanged();
  void showHiddenChanged();
  void isLoadingChanged();
  void connectingChanged();
  void readingSecretChanged();
  void failureChanged();
  void noticeChanged();
  void offerChanged();
  void secretRequestChanged();
  void downloadsChanged();
  void isDownloadingChanged();
  void downloadFolderChanged();
  void copiesChanged();
  void previewChanged();
  void showPreviewChanged();
  void openingChanged();
  void shownFromMemoryChanged();

 private:
  // Which session and which read of a kind a result belongs to.
  struct Ticket {
    std::uint64_t session = 0;
    std::uint64_t sequence = 0;
  };
  struct Pending {
    SFTPServer server;
    std::optional<std::string> path;
  };
  struct Visit {
    RemoteListing listing;
    TimePoint readAt;
  };
  using CopyResult = SFTPResult<WorkingCopy>;

  template <typename Work>
  auto background(Work work);
  template <typename T>
  void saveDocument(const T& value, std::string_view name);

  void setConfigHosts(std::vector<std::string> value);
  void setConnected(std::optional<SFTPServer> value);
  void setListing(std::optional<RemoteListing> value);
  void setIsLoading(bool value);
  void setConnecting(std::optional<Uuid> value);
  void setOffer(std::optional<HostKeyOffer> value);
  void setReadingSecret(std::optional<Uuid> value);
  void setDownloads(std::vector<DownloadOutcome> value);
  void setIsDownloading(bool value);
  void setCopies(WorkingCopies value);
  void setPreview(std::optional<RemotePreview> value);
  void setOpening(std::optional<std::string> value);
  void setShownFromMemory(std::optional<TimePoint> value);

  // Connects once the session holds what the server needs: the first folder read.
  QFuture<void> openConnection(const SFTPServer& server);
  // The folder read shared by connecting and browsing.
  QFuture<void> read(const SFTPServer& server, const std::optional<std::string>& path,
                     bool prepare = false);
  QFuture<void> readFailed(const SFTPServer& server, const std::optional<std::string>& path,
                           const SFTPFailure& failure, Ticket ticket);
  void endRead(Ticket ticket);
  [[nodiscard]] bool isCurrentRead(Ticket ticket) const;
  void rememberFolder(const std::string& path);
  // A working copy of the entry: the held one when it holds edits or the server's file is
  // unchanged, else a fresh fetch.
  QFuture<CopyResult> copy(const RemoteEntry& entry, const std::string& directory,
                           const SFTPServer& server);
  bool openWithDefault(const std::string& path);
  void watch();
  void publishPreview(std::uint64_t sequence, const RemoteEntry& entry, const std::string& folder,
                      RemotePreview::Content content);
  void askReview(Planner planner);

  SFTPClient client_;
  std::shared_ptr<AsyncSecretStoring> secrets_;
  std::shared_ptr<SFTPSecretBox> box_;
  std::shared_ptr<DataStore> store_;
  bool isSandbox_ = false;
  std::shared_ptr<DesktopServices> desktop_;

  std::vector<SFTPServer> servers_;
  std::vector<std::string> configHosts_;
  std::optional<SFTPServer> connected_;
  std::optional<RemoteListing> listing_;
  NameSet selection_;
  bool showHidden_ = false;
  bool isLoading_ = false;
  std::optional<Uuid> connecting_;
  std::optional<Uuid> readingSecret_;
  std::optional<SFTPFailure> failure_;
  std::optional<std::string> notice_;
  std::optional<HostKeyOffer> offer_;
  std::optional<SFTPServer> secretRequest_;
  std::vector<DownloadOutcome> downloads_;
  bool isDownloading_ = false;
  std::string downloadFolder_;
  WorkingCopies copies_;
  std::optional<RemotePreview> preview_;
  bool showPreview_ = true;
  std::optional<std::string> opening_;
  std::optional<TimePoint> shownFromMemory_;

  std::optional<Pending> pending_;
  std::map<std::string, Visit> visited_;
  std::map<std::string, std::string> lastPaths_;
  QTimer* watcher_ = nullptr;
  std::optional<std::map<std::string, std::string>> samples_;

  std::uint64_t session_ = 0;          // advanced by every disconnect
  std::uint64_t readSequence_ = 0;     // the latest folder read started
  std::uint64_t previewSequence_ = 0;  // the latest preview load started
  std::uint64_t secretSequence_ = 0;   // the latest keychain read `connect` waits for

  std::stop_source stop_;  // asked to stop when the model goes away
  QThreadPool workers_;
  QThreadPool writer_;  // one thread: documents land in the order they were saved
};

}  // namespace benchloft
