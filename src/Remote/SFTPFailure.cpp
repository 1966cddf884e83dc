#include "Remote/SFTPFailure.h"

#include <vector>

#include "Core/Redactor.h"
#include "Core/Text.h"
#include "Inventory/MachineWording.h"

namespace benchloft {

namespace {

constexpr std::string_view kClosedBeforeSignIn =
    "the server closed the connection before the sign-in finished. After failed attempts some "
    "servers refuse new connections for a few seconds: wait and try again.";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool isConnectionClosedLine(std::string_view line) {
  // OpenSSH says "Connection closed" alone, "Connection closed." or, before the sign-in,
  // "Connection closed by <host> port <n>"; OpenSSH 9 first says that the key exchange never
  // started ("kex_exchange_identification: Connection closed by remote host"). A server that
  // closes before reading what the client sent resets the connection instead ("…: read:
  // Connection reset by peer", "Connection reset by <host> port <n>").
  return line == "Connection closed" || line.starts_with("Connection closed.") ||
         line.starts_with("Connection closed by ") || line.starts_with("Connection reset by ") ||
         (line.starts_with("kex_exchange_identification: ") &&
          (contains(line, "Connection closed") || contains(line, "Connection reset")));
}

// sftp could not start ssh (or the sftp-server it was given): "exec: <path>: <reason>".
bool isLaunchProblem(std::string_view line) { return line.starts_with("exec: "); }

// sftp names the local side in its own errors ("open local \"…\"", "Couldn't open local
// file …", "stat local …"): such a failure is about this machine, not the server.
bool isLocalProblem(std::string_view line) {
  return contains(line, "local \"") || contains(line, "local file") ||
         contains(line, "local directory") || contains(line, "stat local");
}

}  // namespace

std::string SFTPFailure::message() const {
  switch (kind) {
    case Kind::unreachable:
      return "Could not reach the server: " + detail;
    case Kind::notFound:
      return "Not found on the server: " + detail;
    case Kind::denied:
      return "The server did not allow it: " + detail;
    case Kind::invalid:
    case Kind::other:
      return detail;
    case Kind::unknownHost:
      return "This " + MachineWording::current().noun +
             " has no saved key for that server yet, so its identity cannot be checked.";
    case Kind::hostKeyChanged:
      return "The server's key is different from the one saved for it. Nothing was sent. If the "
             "server was reinstalled, remove the old key in Terminal with: ssh-keygen -R <host>. "
             "If you did not expect a change, do not connect.";
    case Kind::authentication:
      return "The server refused the sign-in. Check the user, the key or the password.";
  }
  return detail;
}

SFTPFailure SFTPFailure::classify(const CommandResult& result, std::string_view home) {
  const std::string& text = result.stderrText;
  std::string detail;
  bool kept = false;
  for (const auto& raw : splitAt(text, '\n')) {
    const std::string_view line = trimWhitespaceAndNewlines(raw);
    if (line.empty() || line.starts_with("sftp> ") || isConnectionClosedLine(line)) continue;
    detail = std::string(line);
    kept = true;
  }
  if (!kept) {
    if (contains(text, "Connection closed") || contains(text, "Connection reset by "))
      return unreachable(std::string(kClosedBeforeSignIn));
    detail = result.failureSummary();
  }
  // The detail is shown: a control or format character in it (a server's banner or error
  // text) is shown escaped.
  detail = escapeControlCharacters(Redactor::redact(detail, home));

  if (contains(text, "REMOTE HOST IDENTIFICATION HAS CHANGED")) return hostKeyChanged();
  if (contains(text, "Host key for") && contains(text, "has changed")) return hostKeyChanged();
  if (contains(text, "Host key verification failed") || contains(text, "host key is known for"))
    return unknownHost();
  if (contains(text, "Permission denied (") || contains(text, "Too many authentication failures"))
    return authentication();
  for (std::string_view phrase :
       {"Connection refused", "Operation timed out", "Connection timed out",
        "Could not resolve hostname", "No route to host", "Network is unreachable"})
    if (contains(text, phrase)) return unreachable(detail);
  if (std::holds_alternative<CommandResult::TimedOut>(result.outcome))
    return unreachable("no answer in time.");
  if (kept && isLaunchProblem(detail))
    return other("This " + MachineWording::current().noun +
                 " could not start a program that sftp needs: " + detail);
  if (kept && isLocalProblem(detail))
    return other("This " + MachineWording::current().noun +
                 " could not use the local file: " + detail);
  if (contains(text, "not found") || contains(text, "No such file")) return notFound(detail);
  if (contains(text, "Permission denied")) return denied(detail);
  return other(detail);
}

}  // namespace benchloft
