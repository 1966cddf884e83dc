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

// The glob that matches names holding a control character (a line feed among them). Only the
// range's end points are written, so the batch line itself holds no line break.
constexpr std::string_view kControlGlob = "*[\x01-\x1f\x7f]*";
constexpr std::string_view kHiddenControlGlob = ".*[\x01-\x1f\x7f]*";
constexpr std::string_view kListCommand = "ls -lan .";

int countNotFoundChecks(std::string_view stderrText) {
  int count = 0;
  for (const auto& raw : splitAt(stderrText, '\n')) {
    const auto line = trimWhitespaceAndNewlines(raw);
    if (line.starts_with("Can't ls: \"") && line.ends_with("\" not found") &&
        line.find("*[") != std::string_view::npos)
      ++count;
  }
  return count;
}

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
  if (server.needsSecret()) {
    args.insert(args.end(), {"-o", "BatchMode=no", "-o", "NumberOfPasswordPrompts=1"});
    command.environment["SSH_ASKPASS"] = stateDirectory + "/askpass";
    command.environment["SSH_ASKPASS_REQUIRE"] = "force";
    command.environment["BENCHLOFT_SFTP_SERVER"] = server.id.toString();
  } else {
    args.insert(args.end(), {"-o", "BatchMode=yes"});
  }
  if (server.auth == SFTPServer::Auth::password) {
    args.insert(args.end(), {"-o", "PreferredAuthentications=password,keyboard-interactive", "-o",
                             "PubkeyAuthentication=no"});
  } else if (agentSocket && !agentSocket->empty()) {
    command.environment["SSH_AUTH_SOCK"] = *agentSocket;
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
  // The two checks run before the listing and are allowed to fail ("-"): each must answer
  // "not found" on standard error, which proves that no name holds a line break that could
  // pass for a listing line. "ls" with a path fails when the folder cannot be read (without
  // one sftp only warns and exits 0, which would read as an empty folder).
  lines.push_back("pwd");
  lines.push_back("-ls -1a " + std::string(kControlGlob));
  lines.push_back("-ls -1a " + std::string(kHiddenControlGlob));
  lines.push_back(std::string(kListCommand));
  auto result = run(server, lines, 40, stop);
  if (!result) {
    auto failure = result.error();
    if (failure.kind == SFTPFailure::Kind::notFound &&
        failure.detail.find("/.\" not found") != std::string::npos)
      return std::unexpected(SFTPFailure::denied("the folder cannot be read."));
    return std::unexpected(failure);
  }
  if (countNotFoundChecks(result->stderrText) < 2)
    return std::unexpected(SFTPFailure::other(
        "The folder holds names with line breaks or control characters, so its listing cannot "
        "be read safely."));
  auto listing = SFTPParser::listing(result->stdoutText, std::chrono::system_clock::now());
  if (!listing)
    return std::unexpected(SFTPFailure::other("The server's answer could not be read."));
  listing->truncated = result->truncated;
  return *listing;
}

}  // namespace benchloft
