#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Json.h"
#include "Managers/OperationPlan.h"

namespace benchloft {

// A saved SFTP server. Holds no secret: passwords and passphrases live in the session's secret
// box and the system keychain only.
struct SFTPServer {
  enum class Auth { agent, key, password };

  Uuid id = Uuid::random();
  std::string name;
  std::string host;  // a host name, an address or an alias from ~/.ssh/config
  std::optional<int> port;
  std::optional<std::string> user;
  Auth auth = Auth::agent;
  std::optional<std::string> keyPath;
  bool keyHasPassphrase = false;
  std::optional<std::string> startPath;

  [[nodiscard]] bool needsSecret() const;
  // user@host, or the host alone; the last argument of every sftp command.
  [[nodiscard]] std::string destination() const;
  // destination[:port]: how the server is shown and the key of its remembered folder.
  [[nodiscard]] std::string address() const;
  [[nodiscard]] std::string secretPrompt() const;
  // The first reason the record cannot be used, or nothing. Every check that keeps text off
  // the sftp and ssh command lines (a host or user starting with "-") lives here.
  [[nodiscard]] std::optional<std::string> problem() const;

  bool operator==(const SFTPServer&) const = default;
};

// The raw values are what JSON stores and what the server form shows.
[[nodiscard]] std::string toString(SFTPServer::Auth auth);
[[nodiscard]] std::optional<SFTPServer::Auth> sftpAuthFromString(std::string_view text);

void to_json(Json& json, const SFTPServer& server);
void from_json(const Json& json, SFTPServer& server);

// One entry of a listed remote folder.
struct RemoteEntry {
  enum class Kind { file, directory, link, other };

  std::string name;
  Kind kind = Kind::file;
  std::int64_t size = 0;
  std::string permissions;
  std::string modifiedText;
  std::optional<TimePoint> modified;

  // One line for plan fingerprints: "folder · modified …", "link · modified …" or
  // "<size> bytes · modified …".
  [[nodiscard]] std::string state() const;

  bool operator==(const RemoteEntry&) const = default;
};

[[nodiscard]] std::string toString(RemoteEntry::Kind kind);
[[nodiscard]] std::optional<RemoteEntry::Kind> remoteEntryKindFromString(std::string_view text);

void to_json(Json& json, const RemoteEntry& entry);
void from_json(const Json& json, RemoteEntry& entry);

// One listed remote folder.
struct RemoteListing {
  std::string path;                  // the working directory as the server reported it
  std::vector<RemoteEntry> entries;  // without "." and ".."
  bool truncated = false;            // the output reached its cap: entries may be missing

  bool operator==(const RemoteListing&) const = default;
};

enum class RemotePreviewKind { text, image, pdf };

// The kind of preview a file name gets, by its extension. (`RemotePreview` itself is the
// remote-files model's preview value.)
namespace RemotePreviewKinds {
[[nodiscard]] std::optional<RemotePreviewKind> kind(std::string_view name);
[[nodiscard]] const std::set<std::string, std::less<>>& textExtensions();
[[nodiscard]] const std::set<std::string, std::less<>>& imageExtensions();
}  // namespace RemotePreviewKinds

// Pure functions on remote paths and names.
namespace SFTPPath {
// For a path inside an sftp batch line: a backslash before every ASCII character outside a
// small safe set. Callers check problem(inPath) first: a control character cannot be escaped.
[[nodiscard]] std::string escape(std::string_view path);
// The last path component; "/" for the root, "//" and the empty text.
[[nodiscard]] std::string name(std::string_view path);
// The folder that holds `path`: "/" for top-level names and names without a slash.
[[nodiscard]] std::string parent(std::string_view path);
// `name` inside `folder`, without a doubled slash.
[[nodiscard]] std::string join(std::string_view folder, std::string_view name);
// The name of a local item as it is uploaded: its last component, trailing slashes ignored
// ("site/" is "site"); empty for the root.
[[nodiscard]] std::string localName(std::string_view path);
// A control character, or a format character (a bidirectional override, a zero-width
// character, a byte-order mark) that would reorder or hide the name where it is shown.
[[nodiscard]] bool hasControlCharacter(std::string_view text);
// A backslash followed by three octal digits: the form in which sftp prints a byte that is not
// UTF-8 or a control character. A name holding it cannot be told apart from another name
// ("lat\351.txt" is also how "lat" + byte E9 + ".txt" is listed), so it is never acted on.
[[nodiscard]] bool hasEscapeSequence(std::string_view text);
[[nodiscard]] std::optional<std::string> problemInPath(std::string_view path);
[[nodiscard]] std::optional<std::string> problemInName(std::string_view name);
// Unicode text equality with canonically equivalent spellings equal (NFC on both sides).
[[nodiscard]] bool sameName(std::string_view a, std::string_view b);

inline constexpr std::string_view kControlMessage =
    "Names with line breaks or control characters are not supported.";
inline constexpr std::string_view kEscapeMessage =
    "Names with a backslash followed by three digits are not supported: sftp shows other names "
    "that way, so Benchloft cannot tell which file is meant. Rename it on the server by other "
    "means first.";
}  // namespace SFTPPath

}  // namespace benchloft
