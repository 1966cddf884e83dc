/*
 * Scans a server's host keys and writes the ones the user accepts to a known-hosts file.
 * scanHostKey first resolves the host and port through the user's ssh configuration. It then asks
 * ssh-keyscan for the keys and writes them to a temporary file in the batch folder, because
 * ssh-keygen reads fingerprints from a file. The resulting HostKeyOffer holds the raw key lines,
 * and trust later appends those lines to the application's own known-hosts file.
 */
#include <sys/stat.h>

#include <charconv>
#include <filesystem>
#include <fstream>

#include "Core/Store.h"
#include "Core/Text.h"
#include "Remote/SFTPClient.h"

namespace benchloft {

namespace fs = std::filesystem;

namespace {

// Builds a command for the key tools, whose output is short, so it is capped at 256,000 bytes
// rather than at kOutputCap.
Command program(std::string executable, std::vector<std::string> arguments, double timeout) {
  Command command;
  command.executable = std::move(executable);
  command.arguments = std::move(arguments);
  command.timeout = timeout;
  command.maxOutputBytes = 256'000;
  return command;
}

// Splits on single spaces and drops the empty pieces, so runs of spaces between columns never
// yield empty words.
std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> out;
  for (auto& piece : splitAt(line, ' '))
    if (!piece.empty()) out.push_back(std::move(piece));
  return out;
}

}  // namespace

SFTPResult<HostKeyOffer> SFTPClient::scanHostKey(const SFTPServer& server,
                                                 std::stop_token stop) const {
  if (auto problem = server.problem()) return std::unexpected(SFTPFailure::invalid(*problem));
  std::string host = server.host;
  int port = server.port.value_or(22);

  // ssh -G prints the configuration ssh would use, one "keyword value" line each, so an alias or a
  // Port line in the user's configuration is honoured. An explicit port goes on the command line,
  // which takes precedence over the configuration.
  std::vector<std::string> resolveArgs;
  if (server.port) resolveArgs.insert(resolveArgs.end(), {"-p", std::to_string(*server.port)});
  resolveArgs.insert(resolveArgs.end(), {"-G", server.host});
  const auto resolved = runner->run(program(programs.path("/usr/bin/ssh"), resolveArgs, 10), stop);
  // If resolving fails, the host as given and the server's port (or 22) are scanned.
  if (resolved.exitStatus() == 0) {
    for (const auto& line : splitAt(resolved.stdoutText, '\n')) {
      const auto space = line.find(' ');
      if (space == std::string::npos) continue;
      const std::string key = line.substr(0, space);
      std::string value = line.substr(space + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      if (value.empty()) continue;
      // A resolved hostname starting with '-' is ignored, since ssh-keyscan would read it as an
      // option.
      if (key == "hostname" && value.front() != '-') {
        host = value;
      } else if (key == "port") {
        int parsed = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
        // The port is replaced only when the whole value is a number, so "22x" keeps the earlier
        // port.
        if (ec == std::errc() && end == value.data() + value.size()) port = parsed;
      }
    }
  }

  const auto scanned = runner->run(program(programs.path("/usr/bin/ssh-keyscan"),
                                           {"-T", "8", "-p", std::to_string(port), host}, 30),
                                   stop);
  std::vector<std::string> lines;
  for (const auto& raw : splitAt(scanned.stdoutText, '\n')) {
    const auto line = trimSpacesAndTabs(raw);
    // Comment lines starting with '#' are dropped, and only trimmed key lines are kept.
    if (!line.empty() && line.front() != '#') lines.emplace_back(line);
  }
  // No key line means nothing answered within ssh-keyscan's 8-second timeout, or the host cannot
  // be reached directly.
  if (lines.empty())
    return std::unexpected(SFTPFailure::unreachable(
        host + " port " + std::to_string(port) +
        " did not present a host key. If it is reached through a jump host, connect once with ssh "
        "in Terminal and try again."));

  const std::string keys = stateDirectory + "/batch/" + Uuid::random().toString() + ".sftp.keys";
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  (void)DataStore::writeAtomically(keys, text);
  const auto listed =
      runner->run(program(programs.path("/usr/bin/ssh-keygen"), {"-l", "-f", keys}, 10), stop);
  std::error_code ignored;
  // The key file is removed right after fingerprinting, whatever the result.
  fs::remove(keys, ignored);

  std::vector<std::string> fingerprints;
  for (const auto& line : splitAt(listed.stdoutText, '\n')) {
    const auto pieces = words(line);
    // ssh-keygen -l prints "bits SHA256:hash comment (TYPE)". A line with fewer than four words,
    // or without a SHA256 hash as its second word, is skipped. For "256 SHA256:abc host (ED25519)"
    // the last word loses its parentheses, giving "ED25519 SHA256:abc".
    if (pieces.size() <= 3 || !pieces[1].starts_with("SHA256:")) continue;
    std::string type = pieces.back();
    while (!type.empty() && (type.front() == '(' || type.front() == ')')) type.erase(0, 1);
    while (!type.empty() && (type.back() == '(' || type.back() == ')')) type.pop_back();
    fingerprints.push_back(type + " " + pieces[1]);
  }
  if (listed.exitStatus() != 0 || fingerprints.empty())
    return std::unexpected(SFTPFailure::other("The server's key could not be read."));
  HostKeyOffer offer;
  offer.host = host;
  offer.port = port;
  offer.lines = std::move(lines);
  offer.fingerprints = std::move(fingerprints);
  return offer;
}

bool SFTPClient::trust(const HostKeyOffer& offer) const {
  const std::string path = knownHostsPath();
  std::string existing;
  {
    std::ifstream in(path, std::ios::binary);
    if (in) existing.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Existing lines are compared whole, so trusting the same offer twice leaves the file unchanged.
  const auto present = splitAt(existing, '\n');
  std::string text = existing;
  // A last line without a line break gets one before new lines are appended.
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  std::vector<std::string> added;
  for (const auto& line : offer.lines) {
    // A line break inside an offered line would add a line the user never saw.
    if (line.find_first_of("\n\r") != std::string::npos) continue;
    if (std::find(present.begin(), present.end(), line) != present.end()) continue;
    // A line repeated within the offer is written only once.
    if (std::find(added.begin(), added.end(), line) != added.end()) continue;
    added.push_back(line);
    text += line + "\n";
  }
  std::error_code ignored;
  // The folder is restricted to its owner before the write, and the file to owner read and write
  // after it. The method returns false only when the write fails.
  fs::create_directories(stateDirectory, ignored);
  ::chmod(stateDirectory.c_str(), 0700);
  if (!DataStore::writeAtomically(path, text)) return false;
  ::chmod(path.c_str(), 0600);
  return true;
}

}  // namespace benchloft
