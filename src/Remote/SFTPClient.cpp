#include "Remote/SFTPClient.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Core/Store.h"
#include "Core/Text.h"
#include "Remote/SFTPParser.h"

namespace benchloft {

namespace fs = std::filesystem;

namespace {

// Files in the batch folder older than this process are left over from an earlier run; newer
// ones may belong to a run that has written its batch file and not yet started sftp.
const auto kProcessStart = fs::file_time_type::clock::now();

constexpr std::string_view kListCommand = "ls -lan .";

}  // namespace

SFTPClient::SFTPClient(std::shared_ptr<CommandRunning> runner_, std::string home_,
                       ProgramPaths programs_)
    : runner(std::move(runner_)),
      stateDirectory(home_ + "/.ssh/benchloft"),
      home(std::move(home_)),
      programs(std::move(programs_)) {
  if (const char* socket = std::getenv("SSH_AUTH_SOCK")) agentSocket = std::string(socket);
}

void SFTPClient::prepare() const {
  std::error_code ignored;
  const fs::path batch = fs::path(stateDirectory) / "batch";
  fs::create_directories(batch, ignored);
  ::chmod(batch.c_str(), 0700);
  ::chmod((home + "/.ssh").c_str(), 0700);
  ::chmod(stateDirectory.c_str(), 0700);
  const std::string askpass = stateDirectory + "/askpass";
  std::string current;
  {
    std::ifstream in(askpass, std::ios::binary);
    if (in) current.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (current != kAskpassScript) (void)DataStore::writeAtomically(askpass, kAskpassScript);
  ::chmod(askpass.c_str(), 0700);
  for (fs::directory_iterator it(batch, ignored), end; !ignored && it != end;
       it.increment(ignored)) {
    std::error_code timeError;
    const auto written = fs::last_write_time(it->path(), timeError);
    if (timeError || written < kProcessStart) fs::remove_all(it->path(), timeError);
  }
}

Command SFTPClient::command(const SFTPServer& server, const std::string& batch, double timeout,
                            std::int64_t maxOutputBytes) const {
  Command command;
  command.executable = programs.path("/usr/bin/sftp");
  auto& args = command.arguments;
  command.environment["LC_ALL"] = std::string(kLocale);
  if (server.needsSecret()) {
    args.insert(args.end(), {"-o", "BatchMode=no", "-o", "NumberOfPasswordPrompts=1"});
    command.environment["SSH_ASKPASS"] = stateDirectory + "/askpass";
    command.environment["SSH_ASKPASS_REQUIRE"] = "force";
    command.environment["BENCHLOFT_SFTP_SERVER"] = server.id.toString();
    command.environment[std::string(kPromptVariable)] = secretPrompt(server);
  } else {
    args.insert(args.end(), {"-o", "BatchMode=yes"});
  }
  if (server.auth == SFTPServer::Auth::password) {
    args.insert(args.end(), {"-o", "PreferredAuthentications=password,keyboard-interactive", "-o",
                             "PubkeyAuthentication=no"});
  } else {
    // Key sign-in is public-key sign-in only: without this, a server that refuses the key gets
    // a password prompt answered with whatever the helper holds.
    if (server.auth == SFTPServer::Auth::key)
      args.insert(args.end(),
                  {"-o", "PreferredAuthentications=publickey", "-o", "PasswordAuthentication=no",
                   "-o", "KbdInteractiveAuthentication=no"});
    if (agentSocket && !agentSocket->empty()) command.environment["SSH_AUTH_SOCK"] = *agentSocket;
  }
  args.insert(args.end(), {"-b", batch, "-o", "StrictHostKeyChecking=yes", "-o",
                           "UserKnownHostsFile=\"" + stateDirectory + "/known_hosts\" \"" + home +
                               "/.ssh/known_hosts\"",
                           "-o", "ConnectTimeout=12", "-o", "ServerAliveInterval=15", "-o",
                           "ServerAliveCountMax=3"});
  if (server.auth == SFTPServer::Auth::key && server.keyPath)
    args.insert(args.end(), {"-i", *server.keyPath, "-o", "IdentitiesOnly=yes"});
  if (server.port) args.insert(args.end(), {"-P", std::to_string(*server.port)});
  args.push_back(server.destination());
  command.timeout = timeout;
  command.maxOutputBytes = maxOutputBytes;
  return command;
}

std::string SFTPClient::secretPrompt(const SFTPServer& server) {
  if (server.auth == SFTPServer::Auth::password) return "password";
  // ssh's own wording, with the file name cut at 100 bytes as ssh cuts it.
  return "Enter passphrase for key '" + server.keyPath.value_or("").substr(0, 100) + "': ";
}

std::string SFTPClient::newBatchPath() const {
  return stateDirectory + "/batch/" + Uuid::random().toString() + ".sftp";
}

SFTPResult<CommandResult> SFTPClient::run(const SFTPServer& server,
                                          const std::vector<std::string>& lines, double timeout,
                                          std::stop_token stop) const {
  if (auto problem = server.problem()) return std::unexpected(SFTPFailure::invalid(*problem));
  // A line break inside a line would start another sftp command.
  for (const auto& line : lines)
    if (line.find_first_of("\n\r") != std::string::npos)
      return std::unexpected(SFTPFailure::invalid(std::string(SFTPPath::kControlMessage)));
  const std::string batch = newBatchPath();
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  if (!DataStore::writeAtomically(batch, text)) {
    std::error_code error(errno, std::generic_category());
    return std::unexpected(
        SFTPFailure::other("Could not write the batch file: " + error.message()));
  }
  auto result = runner->run(command(server, batch, timeout, kOutputCap), stop);
  std::error_code ignored;
  fs::remove(batch, ignored);
  if (result.exitStatus() == 0) return result;
  return std::unexpected(SFTPFailure::classify(result, home));
}

SFTPResult<RemoteListing> SFTPClient::list(const SFTPServer& server,
                                           const std::optional<std::string>& path,
                                           std::stop_token stop) const {
  std::vector<std::string> lines;
  if (path && !path->empty()) {
    if (auto problem = SFTPPath::problemInPath(*path))
      return std::unexpected(SFTPFailure::invalid(*problem));
    if (path->front() != '/')
      return std::unexpected(SFTPFailure::invalid("Enter an absolute path such as /var/www."));
    lines.push_back("cd " + SFTPPath::escape(*path));
  }
  // "ls" with a path fails when the folder cannot be read (without one sftp only warns and
  // exits 0, which would read as an empty folder); with "." it also names every entry after
  // "./", which no line that a name holds can imitate (see SFTPParser::ownListing). One read
  // of the folder serves both the listing and that check.
  lines.push_back("pwd");
  lines.push_back(std::string(kListCommand));
  auto result = run(server, lines, 40, stop);
  if (!result) {
    auto failure = result.error();
    if (failure.kind == SFTPFailure::Kind::notFound &&
        failure.detail.find("/.\" not found") != std::string::npos)
      return std::unexpected(SFTPFailure::denied("the folder cannot be read."));
    return std::unexpected(failure);
  }
  auto listing = SFTPParser::ownListing(result->stdoutText, std::chrono::system_clock::now(),
                                        result->truncated);
  if (!listing) {
    if (listing.error() == SFTPParser::ListingFault::unsafeNames)
      return std::unexpected(SFTPFailure::other(
          "The folder holds names with line breaks or control characters, so its listing "
          "cannot be read safely."));
    return std::unexpected(SFTPFailure::other("The server's answer could not be read."));
  }
  listing->truncated = result->truncated;
  return std::move(*listing);
}

}  // namespace benchloft
