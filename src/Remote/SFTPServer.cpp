/*
 * Holds the server record's rules: its checks, its address text, and its JSON form, in which the
 * sign-in method is stored as its display text. Also here are a listed entry's state text, the
 * extension lookup that picks a preview kind, and the SFTPPath helpers. Those helpers escape,
 * split and join remote paths, flag names that cannot go into a batch line, and compare names
 * after Unicode composition.
 */
#include "Remote/SFTPServer.h"

#include <unistd.h>
#include <utf8proc.h>

#include <cstdlib>

#include "Core/Text.h"

namespace benchloft {

namespace {

bool isAsciiAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Every byte is checked: a byte of a multi-byte UTF-8 sequence is never in the allowed set, so
// a letter outside ASCII fails as the rules ask.
bool onlyAllowed(std::string_view text, std::string_view extra) {
  for (unsigned char c : text) {
    if (!isAsciiAlnum(c) && extra.find(static_cast<char>(c)) == std::string_view::npos)
      return false;
  }
  return true;
}

// Composed by length, never up to a NUL byte: "a\0b" and "a\0c" are different names.
std::optional<std::string> nfc(std::string_view text) {
  // utf8proc_map allocates the result, which is freed on both the failure and the success path.
  utf8proc_uint8_t* mapped = nullptr;
  const auto length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                   static_cast<utf8proc_ssize_t>(text.size()), &mapped,
                   static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  // A negative length means the text is not valid UTF-8, so there is no composed form.
  if (length < 0 || mapped == nullptr) {
    std::free(mapped);
    return std::nullopt;
  }
  std::string out(reinterpret_cast<char*>(mapped), static_cast<size_t>(length));
  std::free(mapped);
  return out;
}

}  // namespace

// A password always needs a secret, a key only when it has a passphrase, and the agent never does.
bool SFTPServer::needsSecret() const {
  switch (auth) {
    case Auth::password:
      return true;
    case Auth::key:
      return keyHasPassphrase;
    case Auth::agent:
      return false;
  }
  // Reached only for a value outside the enum.
  return false;
}

// For example, user "deploy", host "host1" and port 2222 give "deploy@host1" here and
// "deploy@host1:2222" from address().
std::string SFTPServer::destination() const { return user ? *user + "@" + host : host; }

std::string SFTPServer::address() const {
  return port ? destination() + ":" + std::to_string(*port) : destination();
}

std::string SFTPServer::secretPrompt() const {
  if (auth == Auth::password) return "Password for " + address();
  return "Passphrase for the key " + keyPath.value_or("");
}

// The checks run in order and the first failure is returned. A leading hyphen is refused in the
// host and the user because ssh would read it as an option.
std::optional<std::string> SFTPServer::problem() const {
  if (host.empty()) return "Enter a host name, an address or an alias from ~/.ssh/config.";
  if (host.front() == '-' || !onlyAllowed(host, "._-:%[]"))
    return "The host can only contain letters, digits, dots, hyphens and colons, and cannot start "
           "with a hyphen.";
  if (user && (user->empty() || user->front() == '-' || !onlyAllowed(*user, "._-+\\")))
    return "The user name contains characters that are not allowed.";
  if (port && (*port < 1 || *port > 65535)) return "The port must be between 1 and 65535.";
  if (auth == Auth::key) {
    if (!keyPath || keyPath->empty() || keyPath->front() != '/')
      return "Choose the private key file.";
    // access checks that this process can read the key file.
    if (::access(keyPath->c_str(), R_OK) != 0)
      return "The key file " + *keyPath + " cannot be read.";
  }
  // An empty start path counts as none.
  if (startPath && !startPath->empty() &&
      (startPath->front() != '/' || SFTPPath::hasControlCharacter(*startPath)))
    return "The start folder must be an absolute path such as /var/www.";
  return std::nullopt;
}

std::string toString(SFTPServer::Auth auth) {
  switch (auth) {
    case SFTPServer::Auth::agent:
      return "SSH agent or default keys";
    case SFTPServer::Auth::key:
      return "Key file";
    case SFTPServer::Auth::password:
      return "Password";
  }
  return "";
}

// Reverses toString, which is what the JSON stores, so renaming a label changes which saved
// servers can be read back.
std::optional<SFTPServer::Auth> sftpAuthFromString(std::string_view text) {
  for (auto auth : {SFTPServer::Auth::agent, SFTPServer::Auth::key, SFTPServer::Auth::password})
    if (toString(auth) == text) return auth;
  return std::nullopt;
}

void to_json(Json& json, const SFTPServer& server) {
  json = Json::object();
  json["id"] = server.id;
  json["name"] = server.name;
  json["host"] = server.host;
  putOptional(json, "port", server.port);
  putOptional(json, "user", server.user);
  json["auth"] = toString(server.auth);
  putOptional(json, "keyPath", server.keyPath);
  json["keyHasPassphrase"] = server.keyHasPassphrase;
  putOptional(json, "startPath", server.startPath);
}

void from_json(const Json& json, SFTPServer& server) {
  if (!json.is_object()) throwDecodeError("a server is an object");
  server.id = json.at("id").get<Uuid>();
  server.name = json.at("name").get<std::string>();
  server.host = json.at("host").get<std::string>();
  // An absent or null port clears any earlier port instead of keeping it.
  if (auto it = json.find("port"); it != json.end() && !it->is_null())
    server.port = getInteger<int>(*it);
  else
    server.port.reset();
  getOptional(json, "user", server.user);
  auto auth = sftpAuthFromString(json.at("auth").get<std::string>());
  if (!auth) throwDecodeError("unknown sign-in method");
  server.auth = *auth;
  getOptional(json, "keyPath", server.keyPath);
  server.keyHasPassphrase = json.at("keyHasPassphrase").get<bool>();
  getOptional(json, "startPath", server.startPath);
}

// The text is "folder · modified …", "link · modified …" or, for files and other kinds, "120 bytes
// · modified …". planUpload compares this text with the state the user saw, so a change in format
// counts as a change on the server.
std::string RemoteEntry::state() const {
  static const std::string dot = " \xC2\xB7 modified ";
  switch (kind) {
    case Kind::directory:
      return "folder" + dot + modifiedText;
    case Kind::link:
      return "link" + dot + modifiedText;
    case Kind::file:
    case Kind::other:
      break;
  }
  return std::to_string(size) + " bytes" + dot + modifiedText;
}

std::string toString(RemoteEntry::Kind kind) {
  switch (kind) {
    case RemoteEntry::Kind::file:
      return "file";
    case RemoteEntry::Kind::directory:
      return "directory";
    case RemoteEntry::Kind::link:
      return "link";
    case RemoteEntry::Kind::other:
      return "other";
  }
  return "other";
}

std::optional<RemoteEntry::Kind> remoteEntryKindFromString(std::string_view text) {
  for (auto kind : {RemoteEntry::Kind::file, RemoteEntry::Kind::directory, RemoteEntry::Kind::link,
                    RemoteEntry::Kind::other})
    if (toString(kind) == text) return kind;
  return std::nullopt;
}

void to_json(Json& json, const RemoteEntry& entry) {
  json = Json::object();
  json["name"] = entry.name;
  json["kind"] = toString(entry.kind);
  json["size"] = entry.size;
  json["permissions"] = entry.permissions;
  json["modifiedText"] = entry.modifiedText;
  putOptional(json, "modified", entry.modified);
}

void from_json(const Json& json, RemoteEntry& entry) {
  entry.name = json.at("name").get<std::string>();
  auto kind = remoteEntryKindFromString(json.at("kind").get<std::string>());
  if (!kind) throwDecodeError("unknown entry kind");
  entry.kind = *kind;
  entry.size = getInteger<std::int64_t>(json.at("size"));
  entry.permissions = json.at("permissions").get<std::string>();
  entry.modifiedText = json.at("modifiedText").get<std::string>();
  getOptional(json, "modified", entry.modified);
}

namespace RemotePreviewKinds {

// Built once on first use and shared after that.
const std::set<std::string, std::less<>>& imageExtensions() {
  static const std::set<std::string, std::less<>> set{"png",  "jpg", "jpeg", "gif",  "webp",
                                                      "heic", "bmp", "tif",  "tiff", "ico"};
  return set;
}

const std::set<std::string, std::less<>>& textExtensions() {
  static const std::set<std::string, std::less<>> set{
      "txt",          "md",          "markdown", "log",   "env",      "php",
      "java",         "js",          "mjs",      "cjs",   "ts",       "tsx",
      "jsx",          "css",         "scss",     "sass",  "less",     "html",
      "htm",          "xml",         "svg",      "json",  "yml",      "yaml",
      "toml",         "ini",         "conf",     "cfg",   "cnf",      "sh",
      "bash",         "zsh",         "fish",     "py",    "rb",       "go",
      "rs",           "swift",       "kt",       "c",     "h",        "cpp",
      "hpp",          "cc",          "m",        "cs",    "sql",      "vue",
      "svelte",       "twig",        "tpl",      "lock",  "csv",      "tsv",
      "properties",   "gradle",      "pl",       "lua",   "r",        "dart",
      "ex",           "exs",         "erl",      "tf",    "graphql",  "proto",
      "rst",          "tex",         "diff",     "patch", "htaccess", "gitignore",
      "editorconfig", "example",     "sample",   "dist",  "local",    "production",
      "staging",      "development", "testing"};
  return set;
}

// The extension is taken from the last path part, after its last dot. Examples: "a.PDF" gives pdf;
// ".env" and "Makefile" have no extension and give text; ".config.zip" gives text because it
// starts with a dot; "x.tar.gz" gives nothing.
std::optional<RemotePreviewKind> kind(std::string_view name) {
  std::string_view last = name;
  if (auto slash = last.rfind('/'); slash != std::string_view::npos) last = last.substr(slash + 1);
  // A name whose only period is its first character (".png") has no extension: it is a hidden
  // file named after the word, like ".env".
  std::string extension;
  if (auto dot = last.rfind('.'); dot != std::string_view::npos && dot > 0)
    extension = asciiLowercased(last.substr(dot + 1));
  if (extension == "pdf") return RemotePreviewKind::pdf;
  if (imageExtensions().contains(extension)) return RemotePreviewKind::image;
  if (extension.empty() || (!last.empty() && last.front() == '.')) return RemotePreviewKind::text;
  if (textExtensions().contains(extension)) return RemotePreviewKind::text;
  return std::nullopt;
}

}  // namespace RemotePreviewKinds

namespace SFTPPath {

std::string escape(std::string_view path) {
  static constexpr std::string_view safe =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+=:@,%~";
  std::string out;
  out.reserve(path.size() + 8);
  for (char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 128 && safe.find(c) == std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// The last non-empty part: "/var/www/" gives "www" and "a//b" gives "b". "/" and "" give "/".
std::string name(std::string_view path) {
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::string last;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) last = std::string(path.substr(start, end - start));
    start = end + 1;
  }
  return last.empty() ? "/" : last;
}

// "/var/www" gives "/var", while "/var", "www" and "/" all give "/".
std::string parent(std::string_view path) {
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// "/var/www" and "a" give "/var/www/a", and "/" or "" with "a" give "/a".
std::string join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

std::string localName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return {};
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool hasControlCharacter(std::string_view text) { return containsControlOrFormat(text); }

// Looks for a backslash followed by three octal digits, the first one at most 3, such as "\012". A
// backslash with fewer than three characters after it is not checked.
bool hasEscapeSequence(std::string_view text) {
  for (size_t at = text.find('\\'); at != std::string_view::npos && at + 3 < text.size();
       at = text.find('\\', at + 1)) {
    const auto octal = [&](size_t i, char high) { return text[i] >= '0' && text[i] <= high; };
    if (octal(at + 1, '3') && octal(at + 2, '7') && octal(at + 3, '7')) return true;
  }
  return false;
}

std::optional<std::string> problemInPath(std::string_view path) {
  if (hasControlCharacter(path)) return std::string(kControlMessage);
  if (hasEscapeSequence(path)) return std::string(kEscapeMessage);
  return std::nullopt;
}

// A name is one path part, so it is refused if it is empty, "." or "..", or holds a slash. After
// that it gets the same checks as a path.
std::optional<std::string> problemInName(std::string_view name) {
  if (name.empty()) return "Enter a name.";
  if (name == "." || name == ".." || name.find('/') != std::string_view::npos)
    return "A name cannot be \xE2\x80\x9C.\xE2\x80\x9D, \xE2\x80\x9C..\xE2\x80\x9D or contain "
           "\xE2\x80\x9C/\xE2\x80\x9D.";
  return problemInPath(name);
}

// Byte-equal names match at once. Otherwise both are compared in composed form, so a composed "é"
// matches "e" followed by a combining accent. Text that is not valid UTF-8 matches only when the
// bytes are equal.
bool sameName(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const auto composedA = nfc(a);
  const auto composedB = nfc(b);
  return composedA && composedB && *composedA == *composedB;
}

}  // namespace SFTPPath

}  // namespace benchloft
