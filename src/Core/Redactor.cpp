#include "Core/Redactor.h"

#include "Core/Regex.h"

namespace benchloft::Redactor {

namespace {

// Key names that hold secrets: one of these words, alone or at the end of a longer name
// (GITHUB_TOKEN, DB_PASSWORD, AWS_SECRET_ACCESS_KEY, SECRET_KEY, X-Api-Key, npm's "_authToken"),
// Redis's "requirepass", or npm's bare "_auth".
constexpr std::string_view kSecretKey =
    R"((?:[A-Za-z0-9_.-]*?(?:api[_-]?key|access[_-]?key|private[_-]?key|secret[_-]?key|token)"
    R"(|secret|password|passwd|authorization)|requirepass|_auth))";

std::string withSecretKey(std::string_view before, std::string_view after) {
  return std::string(before) + std::string(kSecretKey) + std::string(after);
}

// A user name and password in the address of any scheme (https, postgres, ftp, ssh, …). The
// password runs to the last "@" before the host, so one holding an "@" is masked whole.
const Regex& urlCredentials() {
  static const Regex re(R"((?i)(\b[a-z][a-z0-9+.-]*://)[^/?#\s:@]+:[^/?#\s]+@)");
  return re;
}

const Regex& knownTokens() {
  // GitHub typed tokens, GitHub fine-grained tokens, secret API keys, npm tokens, Slack tokens.
  static const Regex re(
      R"((?i)\b(?:gh[pousr]_[A-Za-z0-9]{20,}|github_pat_[A-Za-z0-9_]{20,}|sk-[A-Za-z0-9_-]{20,})"
      R"(|npm_[A-Za-z0-9]{20,}|xox[baprs]-[A-Za-z0-9-]{10,}))");
  return re;
}

const Regex& bearerTokens() {
  static const Regex re(R"((?i)(Bearer\s+)[A-Za-z0-9._~+/=-]{8,})");
  return re;
}

// The credential after an Authorization header's scheme, whatever the scheme ("Basic", "token",
// …); the scheme itself then falls to the key-value rule like the word Bearer does.
const Regex& authorizationCredentials() {
  static const Regex re(
      R"((?i)\b((?:proxy-)?authorization"?\s*[=:]\s*[A-Za-z][A-Za-z0-9._~+/-]*[ \t]+)[^\s"'<][^\s"']*)");
  return re;
}

// A secret-named option followed by its value as the next word: "--password VALUE".
const Regex& secretOptions() {
  static const Regex re(withSecretKey(R"((?i)((?<![A-Za-z0-9_-])--?)",
                                      R"([ \t]+)(?!-)(?:"[^"]*"|'[^']*'|<redacted>|\S+))"));
  return re;
}

// A secret-named member of a URL's query hides the rest of the query with it (up to a "#"):
// what follows a token is often its signature or a second credential.
const Regex& secretQueryMembers() {
  static const Regex re(withSecretKey(R"((?i)([?&])", R"(=)[^#\s]+)"));
  return re;
}

// Secret-named key-value pairs: the key (quoted or not), "=" or ":", and a double- or
// single-quoted value or the next word. A "value" that is itself the next secret key with its
// separator ("token: password: x") is not taken as this key's value, so that key's own value
// is masked instead. A value masked already stays as it is, with whatever follows it, so that
// masking twice changes nothing.
const Regex& secretPairs() {
  static const Regex re(withSecretKey(R"((?i)(?<![A-Za-z0-9_.?&-])()",
                                      R"("?\s*[=:]\s*)(?!)" + std::string(kSecretKey) +
                                          R"("?\s*[=:])("[^"]*"|'[^']*'|<redacted>|\S+))"));
  return re;
}

// A character that can continue a file or folder name, so that "/Users/dev" is not the home
// folder inside "/Users/developer".
bool continuesName(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == '@' || c == '+' || c == '~' || c >= 0x80;
}

std::string replaceHome(std::string_view text, std::string_view home) {
  while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
  if (home.empty() || home == "/") return std::string(text);
  std::string out;
  std::size_t copied = 0;
  std::size_t pos = 0;
  while ((pos = text.find(home, pos)) != std::string_view::npos) {
    std::size_t end = pos + home.size();
    if (end < text.size() && continuesName(static_cast<unsigned char>(text[end]))) {
      pos += 1;
      continue;
    }
    out.append(text.substr(copied, pos - copied));
    out.push_back('~');
    copied = end;
    pos = end;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

std::string redact(std::string_view text, std::string_view home) {
  std::string out = urlCredentials().replaceAll(text, "$1<redacted>@");
  out = knownTokens().replaceAll(out, "<redacted-token>");
  // Bearer tokens and other Authorization credentials go before the key-value rule:
  // "Authorization: Bearer <token>" would otherwise lose only the word Bearer to the key-value
  // rule and leave the token itself visible.
  out = bearerTokens().replaceAll(out, "$1<redacted>");
  out = authorizationCredentials().replaceAll(out, "$1<redacted>");
  out = secretOptions().replaceAll(out, "$1<redacted>");
  out = secretQueryMembers().replaceAll(out, "$1<redacted>");
  out = secretPairs().replaceAll(out, "$1<redacted>");
  return replaceHome(out, home);
}

}  // namespace benchloft::Redactor
