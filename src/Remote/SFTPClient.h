#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Core/CommandRunner.h"
#include "Managers/CheckFailure.h"
#include "Managers/OperationPlan.h"
#include "Platform/ProgramPaths.h"
#include "Remote/SFTPAction.h"
#include "Remote/SFTPFailure.h"
#include "Remote/SFTPServer.h"

namespace benchloft {

// The host keys a server offered, for the user to check before they are trusted.
struct HostKeyOffer {
  Uuid id = Uuid::random();
  std::string host;  // as the user's ssh configuration resolves it
  int port = 22;
  std::vector<std::string> lines;         // known-hosts lines as the key scanner printed them
  std::vector<std::string> fingerprints;  // "ED25519 SHA256:…", one per key

  bool operator==(const HostKeyOffer&) const = default;
};

template <typename T>
using SFTPResult = std::expected<T, SFTPFailure>;

// Talks to servers only through the system's sftp in batch mode: one private batch file per
// run, strict host-key checking against the application's own known-hosts file first, and
// never a prompt (secrets reach ssh through the askpass helper and the child's environment,
// added by SecretInjectingRunner). A cheap value: it holds no connection. Every operation
// blocks the calling thread; call it off the GUI thread.
class SFTPClient {
 public:
  static constexpr std::int64_t kOutputCap = 4'000'000;
  // ssh runs the helper with its prompt as the argument. The helper answers only the prompt
  // the secret is meant for (BENCHLOFT_SFTP_PROMPT: "password" for any password prompt, else
  // the exact passphrase prompt of the server's key file), so a key's passphrase never goes out
  // as a password and another key's prompt gets nothing.
  static constexpr std::string_view kAskpassScript =
      "#!/bin/sh\n"
      "case \"$BENCHLOFT_SFTP_PROMPT\" in\n"
      "password) case \"$1\" in *[Pp]assword:\\ ) ;; *) exit 1 ;; esac ;;\n"
      "*) [ -n \"$1\" ] && [ \"$1\" = \"$BENCHLOFT_SFTP_PROMPT\" ] || exit 1 ;;\n"
      "esac\n"
      "printf '%s\\n' \"$BENCHLOFT_SFTP_SECRET\"\n";
  static constexpr std::string_view kPromptVariable = "BENCHLOFT_SFTP_PROMPT";
  // The locale sftp runs in: without a UTF-8 one it prints every letter outside ASCII as
  // "\ooo" escapes (the application's own LANG may be unset).
#if defined(__APPLE__)
  static constexpr std::string_view kLocale = "en_US.UTF-8";
#else
  static constexpr std::string_view kLocale = "C.UTF-8";
#endif

  SFTPClient(std::shared_ptr<CommandRunning> runner, std::string home,
             ProgramPaths programs = ProgramPaths::forThisSystem());

  std::shared_ptr<CommandRunning> runner;
  std::string stateDirectory;  // home + "/.ssh/benchloft"
  std::string home;
  std::optional<std::string> agentSocket;  // SSH_AUTH_SOCK when the client was made
  ProgramPaths programs;

  // --- transport ---
  // Creates and tightens the private folders, rewrites the askpass helper when it differs and
  // removes batch files left by an earlier run of the application. Never fails.
  void prepare() const;
  [[nodiscard]] Command command(const SFTPServer& server, const std::string& batch, double timeout,
                                std::int64_t maxOutputBytes) const;
  // The prompt the askpass helper answers for this server: "password", or ssh's passphrase
  // prompt for its key file.
  [[nodiscard]] static std::string secretPrompt(const SFTPServer& server);
  [[nodiscard]] std::string newBatchPath() const;
  // Writes the lines to a fresh batch file, runs sftp once on it and removes it.
  [[nodiscard]] SFTPResult<CommandResult> run(const SFTPServer& server,
                                              const std::vector<std::string>& lines, double timeout,
                                              std::stop_token stop = {}) const;
  // Lists a remote folder (the login folder without a path). A folder that cannot be read is a
  // failure, and so is a folder whose names hold line breaks or control characters: their
  // listing lines could not be told apart from real ones.
  [[nodiscard]] SFTPResult<RemoteListing> list(const SFTPServer& server,
                                               const std::optional<std::string>& path,
                                               std::stop_token stop = {}) const;

  // --- working copies and downloads ---
  [[nodiscard]] std::string workingRoot() const;
  [[nodiscard]] std::string workingURL(const SFTPServer& server, std::string_view remote,
                                       std::string_view slot) const;
  void clearWorkingCopies(const std::optional<SFTPServer>& server) const;
  [[nodiscard]] SFTPResult<std::string> fetch(const SFTPServer& server, const RemoteEntry& entry,
                                              std::string_view directory, std::string_view slot,
                                              std::stop_token stop = {}) const;
  // One sftp run per entry, in order; a failed entry does not stop the others.
  [[nodiscard]] std::map<std::string, SFTPResult<std::string>> download(
      const SFTPServer& server, const std::vector<RemoteEntry>& entries, std::string_view directory,
      const std::string& folder, std::stop_token stop = {}) const;
  // The first path in `folder` for `name` ("a.txt", "a-2.txt", …) that does not exist yet.
  [[nodiscard]] static std::string freeLocalURL(const std::string& folder, std::string_view name);
  // Like freeLocalURL, but the path is claimed by creating it exclusively (an empty file, or a
  // folder), so two downloads of one name at the same time never share a file.
  [[nodiscard]] static std::optional<std::string> claimLocalURL(const std::string& folder,
                                                                std::string_view name,
                                                                bool folderItem);
  [[nodiscard]] static std::optional<std::int64_t> localSize(const std::string& path);
  [[nodiscard]] static std::optional<std::string> stamp(const std::string& path);
  static void protect(const std::string& path);
  static void protectDownload(const std::string& path);

  // --- host keys ---
  [[nodiscard]] SFTPResult<HostKeyOffer> scanHostKey(const SFTPServer& server,
                                                     std::stop_token stop = {}) const;
  // Adds the offer's keys to the application's own known-hosts file (never the user's).
  bool trust(const HostKeyOffer& offer) const;
  [[nodiscard]] std::string knownHostsPath() const { return stateDirectory + "/known_hosts"; }

  // --- plans ---
  [[nodiscard]] static PlanSubject subject(const SFTPServer& server, const SFTPAction& action);
  [[nodiscard]] std::expected<OperationPlan, CheckFailure> planUpload(
      const SFTPServer& server, const std::vector<std::string>& locals,
      const std::string& directory, const std::map<std::string, std::string>& expected) const;
  [[nodiscard]] std::expected<OperationPlan, CheckFailure> planDelete(
      const SFTPServer& server, const std::vector<RemoteEntry>& entries,
      const std::string& directory) const;
  [[nodiscard]] std::expected<OperationPlan, CheckFailure> planRename(
      const SFTPServer& server, const RemoteEntry& entry, const std::string& directory,
      const std::string& newName) const;
  [[nodiscard]] std::expected<OperationPlan, CheckFailure> planMakeDirectory(
      const SFTPServer& server, const std::string& name, const std::string& directory) const;

 private:
  [[nodiscard]] std::expected<OperationPlan, CheckFailure> makePlan(
      const SFTPServer& server, OperationPlan::Kind kind, const SFTPAction& action,
      const std::vector<std::string>& lines, double timeout) const;
};

// The verifier of every remote plan ("sftp"): lists the folders that hold the plan's paths,
// once per folder, before and after the run. Never changes anything.
class SFTPVerifier final : public PlanVerifier {
 public:
  explicit SFTPVerifier(SFTPClient client) : client_(std::move(client)) {}

  struct Decoded {
    SFTPServer server;
    SFTPAction action;
  };
  [[nodiscard]] static std::optional<Decoded> decode(const PlanSubject& subject);
  [[nodiscard]] static std::vector<std::string> remotePaths(const SFTPAction& action);
  using States = std::map<std::string, std::optional<RemoteEntry>>;
  [[nodiscard]] std::optional<States> states(const SFTPServer& server,
                                             const std::vector<std::string>& paths) const;

  [[nodiscard]] Fingerprint fingerprint(const PlanSubject& subject) override;
  [[nodiscard]] Verification verify(const PlanSubject& subject) override;

 private:
  SFTPClient client_;
};

}  // namespace benchloft
