#include "Core/Redactor.h"

#include "Core/Regex.h"

namespace benchloft::Redactor {

namespace {

const Regex& urlCredentials() {
  static const Regex re(R"((?i)(https?://)[^/\s:@]+:[^/\s@]+@)");
  return re;
}

const Regex& knownTokens() {
  // GitHub typed tokens, GitHub fine-grained tokens, secret API keys, npm tokens, Slack tokens.
  static const Regex re(
      R"((?i)\b(?:gh[pousr]_[A-Za-z0-9]{20,}|github_pat_[A-Za-z0-9_]{20,}|sk-[A-Za-z0-9_-]{20,})"
      R"(|npm_[A-Za-z0-9]{20,}|xox[baprs]-[A-Za-z0-9-]{10,}))");
  return re;
}

const Regex& secretPairs() {
  static const Regex re(
      R"((?i)\b((?:api[_-]?key|token|secret|password|passwd|authorization)\s*[=:]\s*)("[^"]*"|\S+))");
  return re;
}

const Regex& bearerTokens() {
  static const Regex re(R"((?i)(Bearer\s+)[A-Za-z0-9._~+/=-]{8,})");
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
  // Bearer tokens go before the key-value rule: "Authorization: Bearer <token>" would otherwise
  // lose only the word Bearer to the key-value rule and leave the token itself visible.
  out = bearerTokens().replaceAll(out, "$1<redacted>");
  out = secretPairs().replaceAll(out, "$1<redacted>");
  return replaceHome(out, home);
}

}  // namespace benchloft::Redactor
