#include "Core/Redactor.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "Core/Regex.h"

namespace benchloft::Redactor {

namespace {

// Key names that hold secrets: one of these words, alone or at the end of a longer name
// (GITHUB_TOKEN, DB_PASSWORD, AWS_SECRET_ACCESS_KEY, SECRET_KEY, X-Api-Key, npm's "_authToken"),
// Redis's "requirepass", or npm's bare "_auth".
constexpr std::string_view kSecretKey =
    R"((?:[A-Za-z0-9_.-]*?(?:api[_-]?key|access[_-]?key|private[_-]?key|secret[_-]?key|token)"
    R"(|secret|password|passwd|authorization)|requirepass|_auth))";

// What a mask of the first pass stands for: a word the rules saw glued to what follows it. So a
// rule that needs a word boundary before its keyword does not find one after a mask either, and
// masking twice changes nothing.
constexpr std::string_view kNotAfterMask = "(?<!<redacted>)(?<!<redacted-token>)";

// Where a value is judged not to be the next key with its separator, a key whose first part a
// token's mask took ("<redacted-token>_Token=") is still that key.
constexpr std::string_view kMaskedKeyStart = "(?:<redacted(?:-token)?>)?";

std::string withSecretKey(std::string_view before, std::string_view after) {
  return std::string(before) + std::string(kSecretKey) + std::string(after);
}

// A user name and password in the address of any scheme (https, postgres, ftp, ssh, …). The
// password runs to the last "@" before the host, so one holding an "@" is masked whole.
const Regex& urlCredentials() {
  static const Regex re("(?i)" + std::string(kNotAfterMask) +
                        R"((\b[a-z][a-z0-9+.-]*://)([^/?#\s:@]+:[^/?#\s]+)@)");
  return re;
}

const Regex& knownTokens() {
  // GitHub typed tokens, GitHub fine-grained tokens, secret API keys, npm tokens, Slack tokens.
  static const Regex re(
      "(?i)" + std::string(kNotAfterMask) +
      R"(\b(?:gh[pousr]_[A-Za-z0-9]{20,}|github_pat_[A-Za-z0-9_]{20,}|sk-[A-Za-z0-9_-]{20,})"
      R"(|npm_[A-Za-z0-9]{20,}|xox[baprs]-[A-Za-z0-9-]{10,}))");
  return re;
}

const Regex& bearerTokens() {
  static const Regex re(R"((?i)(Bearer\s+)([A-Za-z0-9._~+/=-]{8,}))");
  return re;
}

// The credential after an Authorization header's scheme, whatever the scheme ("Basic", "token",
// …); the scheme itself then falls to the key-value rule like the word Bearer does. A
// "credential" that is itself a secret key with its separator ("Basic password: x", a second
// header) is left to the rules that mask its own value.
const Regex& authorizationCredentials() {
  static const Regex re(
      "(?i)" + std::string(kNotAfterMask) +
      R"(\b((?:proxy-)?authorization"?\s*[=:]\s*[A-Za-z][A-Za-z0-9._~+/-]*[ \t]+))"
      R"((?!["']?)" +
      std::string(kMaskedKeyStart) + std::string(kSecretKey) +
      R"(["']?\s*[=:])([^\s"'<][^\s"']*))");
  return re;
}

// A secret-named option followed by its value as the next word: "--password VALUE".
const Regex& secretOptions() {
  static const Regex re(
      withSecretKey("(?i)(" + std::string(kNotAfterMask) + R"((?<![A-Za-z0-9_-])--?)",
                    R"([ \t]+)(?!-)("[^"]*"|'[^']*'|<redacted(?:-token)?>|\S+))"));
  return re;
}

// A secret-named member of a URL's query hides the rest of the query with it (up to a "#"):
// what follows a token is often its signature or a second credential. A value masked already
// stays as it is, with whatever follows it.
const Regex& secretQueryMembers() {
  static const Regex re(withSecretKey(R"((?i)([?&])", R"(=)(<redacted(?:-token)?>|[^#\s]+))"));
  return re;
}

// Secret-named key-value pairs: the key (in double or single quotes or none), "=" or ":", and a
// double- or single-quoted value or the next word. A "value" that is itself the next secret key
// with its separator ("token: password: x", 'token: "password": x') is not taken as this key's
// value, so that key's own value is masked instead. A value masked already (a token's mask too)
// stays as it is, with whatever follows it, so that masking twice changes nothing.
const Regex& secretPairs() {
  static const Regex re(withSecretKey(
      "(?i)" + std::string(kNotAfterMask) + R"((?<![A-Za-z0-9_.?&-])()",
      R"(["']?\s*[=:]\s*)(?!["']?)" + std::string(kMaskedKeyStart) + std::string(kSecretKey) +
          R"(["']?\s*[=:])("[^"]*"|'[^']*'|<redacted(?:-token)?>|\S+))"));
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

constexpr std::string_view kMask = "<redacted>";
constexpr std::string_view kTokenMask = "<redacted-token>";

// A stretch of the text that one rule judged secret; `token` when a known token's own pattern
// found it, which is shown as such.
struct Span {
  std::size_t begin;
  std::size_t end;
  bool token;
};

void collect(std::vector<Span>& spans, const Regex& rule, std::size_t group, bool token,
             std::string_view text) {
  for (const auto& match : rule.searchAll(text)) {
    if (!match.hasGroup(group)) continue;
    const auto [begin, end] = *match.groups[group];
    if (begin < end) spans.push_back({begin, end, token});
  }
}

bool continuesKey(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-';
}

// Where the last word of a value [begin, end) begins, with its quote and separator:
// "password" in "x,password:", "--requirepass" in "token=--requirepass"; `end` when the value
// ends in no word.
std::size_t lastWord(std::string_view text, std::size_t begin, std::size_t end) {
  std::size_t at = end;
  if (at > begin && (text[at - 1] == '=' || text[at - 1] == ':')) --at;
  if (at > begin && (text[at - 1] == '"' || text[at - 1] == '\'')) --at;
  const std::size_t wordEnd = at;
  while (at > begin && continuesKey(text[at - 1])) --at;
  if (at == wordEnd) return end;
  if (at > begin && (text[at - 1] == '"' || text[at - 1] == '\'')) --at;
  return at;
}

// The key-value and option rules judge every key, also one that ends another key's value: a
// value read up to the next space can end in a key of its own ("token=x,password: y",
// "--token x=--password y"), whose value follows that space. The search goes on from that last
// word rather than after the value; a word holds no other key, so the work stays linear.
void collectEveryKey(std::vector<Span>& spans, const Regex& rule, std::string_view text) {
  std::size_t from = 0;
  while (from <= text.size()) {
    const auto match = rule.search(text, from);
    if (!match) break;
    from = std::max(match->end(), match->position() + 1);
    if (!match->hasGroup(2)) continue;
    const auto [begin, end] = *match->groups[2];
    if (begin == end) continue;
    spans.push_back({begin, end, false});
    from = std::max(lastWord(text, begin, end), match->position() + 1);
  }
}

}  // namespace

std::string redact(std::string_view given, std::string_view home) {
  // The home folder is written as "~" first: a "/" it takes away can let a rule see a secret
  // it did not see before ("https://u:a/home/x:b@h"), which would then be masked only when the
  // text is redacted again.
  const std::string homeless = replaceHome(given, home);
  const std::string_view text = homeless;
  // Every rule judges the text as it was given. Were one rule to see another's masks, a mask
  // over a keyword ("Bearer password: x" loses "password" to the bearer rule) would hide the
  // key from the key-value rule, and the secret after it would stay in the clear.
  std::vector<Span> spans;
  collect(spans, urlCredentials(), 2, false, text);
  collect(spans, knownTokens(), 0, true, text);
  collect(spans, bearerTokens(), 2, false, text);
  collect(spans, authorizationCredentials(), 2, false, text);
  collectEveryKey(spans, secretOptions(), text);
  collect(spans, secretQueryMembers(), 2, false, text);
  collectEveryKey(spans, secretPairs(), text);
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.begin < b.begin; });

  // Overlapping and touching spans are masked as one: two masks side by side would only show
  // where one secret ends, and a token inside a wider secret is not shown as a token.
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < spans.size();) {
    Span merged = spans[i++];
    while (i < spans.size() && spans[i].begin <= merged.end) {
      merged.end = std::max(merged.end, spans[i].end);
      merged.token = merged.token && spans[i].token;
      ++i;
    }
    out.append(text.substr(copied, merged.begin - copied));
    // A mask found as a secret stays as it is, so that masking twice changes nothing.
    const std::string_view found = text.substr(merged.begin, merged.end - merged.begin);
    if (found == kMask || found == kTokenMask) {
      out.append(found);
    } else {
      out.append(merged.token ? kTokenMask : kMask);
    }
    copied = merged.end;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace benchloft::Redactor
