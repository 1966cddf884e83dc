#include "Core/Redactor.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <vector>

#include "Core/Regex.h"
#include "Core/Text.h"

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

// A value that is the next secret key with its separator ("token: password: x") is not taken as
// the value of the key before it. After a first pass that key may read differently: a token's
// mask may have taken its first part ("<redacted-token>_Token=") or, where the token's letters
// ran on into the key word, the key word itself ("xoxb-Authorization:" reads
// "<redacted-token>:"). It is still a key, or masking twice would mask it as a value.
std::string notTheNextKey() {
  return R"((?!["']?(?:(?:<redacted(?:-token)?>)?)" + std::string(kSecretKey) +
         R"(|[A-Za-z0-9_.-]*<redacted-token>[A-Za-z0-9_.-]*)["']?\s*[=:]))";
}

std::string withSecretKey(std::string_view before, std::string_view after) {
  return std::string(before) + std::string(kSecretKey) + std::string(after);
}

// A user name and password in the address of any scheme (https, postgres, ftp, ssh, …), as
// people type them: "#" and "?" belong to both, the user name may be empty ("redis://:pw@host")
// or an e-mail address, and the password runs to the last "@" before the host, so one holding an
// "@" is masked whole. The colon after the user name is the first one: a user name holds none.
// Group 1 is the scheme, group 2 the user name, group 3 the password.
const Regex& urlCredentials() {
  static const Regex re("(?i)" + std::string(kNotAfterMask) +
                        R"((\b[a-z][a-z0-9+.-]*://)([^/\s:]*):([^/\s]+)@)");
  return re;
}

// SQL Server's JDBC addresses ("jdbc:sqlserver://db:1433;user=sa;password=…") hold no user
// part: what follows the host and port is a list of ";name=value" properties, whose password the
// key-value rule masks. Read as a user part, an "@" inside that password would pass for the one
// before the host, and the password's tail would show as the host.
bool holdsPropertiesNotAUserPart(std::string_view text, std::size_t schemeBegin,
                                 std::size_t schemeEnd) {
  constexpr std::string_view kDriver = "jdbc:";
  return asciiLowercased(text.substr(schemeBegin, schemeEnd - schemeBegin)) == "sqlserver://" &&
         schemeBegin >= kDriver.size() &&
         asciiLowercased(text.substr(schemeBegin - kDriver.size(), kDriver.size())) == kDriver;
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
// header) is left to the rules that mask its own value. A separator before the credential
// stays visible: the "scheme" may be a key of its own ("Authorization: x-token :v"), which must
// still be one when masked again.
const Regex& authorizationCredentials() {
  static const Regex re(
      "(?i)" + std::string(kNotAfterMask) +
      R"(\b((?:proxy-)?authorization"?\s*[=:]\s*[A-Za-z][A-Za-z0-9._~+/-]*[ \t]+))" +
      notTheNextKey() + R"([=:]?+([^\s"'<][^\s"']*))");
  return re;
}

// A secret-named option followed by its value as the next word: "--password VALUE". A next
// word that begins with "=" or ":" makes the option a key with its separator ("--token :v"),
// whose value the key-value rule masks; were the separator masked with it, the key would no
// longer be one when masked again, and another key could take it as its value.
const Regex& secretOptions() {
  static const Regex re(
      withSecretKey("(?i)(" + std::string(kNotAfterMask) + R"((?<![A-Za-z0-9_-])--?)",
                    R"([ \t]+)(?![-=:])("[^"]*"|'[^']*'|<redacted(?:-token)?>|\S+))"));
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
// stays as it is, with whatever follows it, so that masking twice changes nothing. A member of
// a URL's query is the query rule's ("?token=abc#frag" keeps its fragment); any other key after
// a "?" or "&" ("?password: x") is this rule's.
const Regex& secretPairs() {
  static const Regex re(withSecretKey(
      "(?i)" + std::string(kNotAfterMask) + R"((?<![A-Za-z0-9_.-]))" + "(?!(?<=[?&])" +
          std::string(kSecretKey) + R"(=[^#\s])()",
      R"(["']?\s*[=:]\s*))" + notTheNextKey() + R"(("[^"]*"|'[^']*'|<redacted(?:-token)?>|\S+))"));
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

// The user part of an address with credentials, from the user name to the "@" before the host;
// `password` is where the password begins, after the user name's colon.
struct UserPart {
  std::size_t begin;
  std::size_t password;
  std::size_t at;
};

std::vector<UserPart> userParts(std::string_view text) {
  std::vector<UserPart> parts;
  std::size_t from = 0;
  while (from < text.size()) {
    const auto match = urlCredentials().search(text, from);
    if (!match) break;
    const auto [schemeBegin, schemeEnd] = *match->groups[1];
    if (holdsPropertiesNotAUserPart(text, schemeBegin, schemeEnd)) {
      // Its properties are the key-value rule's; the next address begins after a "/".
      from = schemeEnd;
      continue;
    }
    parts.push_back({match->groups[2]->first, match->groups[3]->first, match->groups[3]->second});
    from = match->end();
  }
  return parts;
}

// Where a secret whose key begins at `key` and whose value begins at `begin` must end at the
// latest. Where the key is the user name itself or the whole password
// ("https://x-access-token:ghp_…@host/path", "https://ana:password=x@host"), the address
// decides that the secret ends at the "@", so the host and the path stay readable. A key further
// inside the user part ("…;password=Xq7@Lm" in a list of properties) is no field of the address:
// its value runs as that rule reads it, across the "@" too. Nothing outside addresses.
std::optional<std::size_t> userPartEnd(std::string_view text, const std::vector<UserPart>& parts,
                                       std::size_t key, std::size_t begin) {
  // The parts come in the text's order and do not overlap: the last one that starts at or
  // before `begin` is the only one that can hold it.
  const auto after =
      std::upper_bound(parts.begin(), parts.end(), begin,
                       [](std::size_t at, const UserPart& part) { return at < part.begin; });
  if (after == parts.begin()) return std::nullopt;
  const UserPart& part = *std::prev(after);
  if (begin > part.at) return std::nullopt;
  const auto beginsField = [&](std::size_t field) {
    return key == field || (key == field + 1 && (text[field] == '"' || text[field] == '\''));
  };
  if (beginsField(part.begin) || beginsField(part.password)) return part.at;
  return std::nullopt;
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

// How a rule's search goes on after a secret it found.
enum class After {
  // After the match, as a plain search does.
  match,
  // From the last word of the value: the rules that take a value judge every keyword, also one
  // that ends another one's value. A value read up to the next space can end in a key of its
  // own ("token=x,password: y", "--token x=--password y", "Authorization: Basic
  // x,Authorization: Basic y", "Bearer x.Bearer y"), whose value follows that space. A word
  // holds no other key, so the work stays linear.
  lastWord,
};

// Collects group `group` of every match of `rule`. A secret cut short at the "@" of an address
// is followed by a search from that "@" on, so that a key in the host or path that the uncut
// value hid is still judged.
void collect(std::vector<Span>& spans, const Regex& rule, std::size_t group, bool token,
             std::string_view text, const std::vector<UserPart>& parts, After after) {
  std::size_t from = 0;
  while (from <= text.size()) {
    const auto match = rule.search(text, from);
    if (!match) break;
    from = std::max(match->end(), match->position() + 1);
    if (!match->hasGroup(group)) continue;
    auto [begin, end] = *match->groups[group];
    if (const auto at = userPartEnd(text, parts, match->position(), begin); at && end > *at) {
      end = *at;
      from = std::max(*at, match->position() + 1);
    } else if (after == After::lastWord && begin < end) {
      from = std::max(lastWord(text, begin, end), match->position() + 1);
    }
    if (begin < end) spans.push_back({begin, end, token});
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
  const std::vector<UserPart> parts = userParts(text);
  std::vector<Span> spans;
  // The address rule's own finds are the user parts themselves (its pattern is the costliest
  // to run, so it runs once).
  for (const auto& part : parts) spans.push_back({part.begin, part.at, false});
  collect(spans, knownTokens(), 0, true, text, parts, After::match);
  collect(spans, bearerTokens(), 2, false, text, parts, After::lastWord);
  collect(spans, authorizationCredentials(), 2, false, text, parts, After::lastWord);
  collect(spans, secretOptions(), 2, false, text, parts, After::lastWord);
  collect(spans, secretQueryMembers(), 2, false, text, parts, After::match);
  collect(spans, secretPairs(), 2, false, text, parts, After::lastWord);
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.begin < b.begin; });

  // Overlapping and touching spans are masked as one: two masks side by side would only show
  // where one secret ends. A stretch that is exactly a known token is shown as a token,
  // whichever other rules found it too ("Bearer ghp_…", "GITHUB_TOKEN=ghp_…"); a token inside a
  // wider secret is not.
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < spans.size();) {
    const std::size_t first = i;
    Span merged = spans[i++];
    while (i < spans.size() && spans[i].begin <= merged.end) {
      merged.end = std::max(merged.end, spans[i].end);
      ++i;
    }
    merged.token =
        std::any_of(spans.begin() + static_cast<std::ptrdiff_t>(first),
                    spans.begin() + static_cast<std::ptrdiff_t>(i), [&merged](const Span& span) {
                      return span.token && span.begin == merged.begin && span.end == merged.end;
                    });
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
