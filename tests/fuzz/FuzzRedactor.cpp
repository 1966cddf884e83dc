// The redactor: any text (invalid UTF-8 included) gives an answer, and redacting a redacted
// text changes nothing. The first line is the home folder when it is an absolute path.
// The same bytes also plant a secret after another rule's keyword and a secret-named key, with
// any text around it: the secret must never come out in the clear. And a mask hides no more
// than the secret: an address keeps its host and path whatever its password holds and whatever
// its user name (a secret word, none, an e-mail address), a SQL Server JDBC address loses only
// its password, and a known token standing alone after "Bearer " or "KEY=" reads as a token.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>

#include "Core/Redactor.h"
#include "Core/Text.h"
#include "FuzzSupport.h"

using namespace benchloft;

namespace {

// What may stand before the key: another rule's keyword or a whole secret of its own.
constexpr std::string_view kLeads[] = {
    "",
    "Bearer ",
    "Bearer abcdefghij ",
    "Authorization: Basic ",
    "Authorization: Bearer ",
    "Authorization: ",
    "Proxy-Authorization: token ",
    "authorization=token ",
    "token=",
    "token: ",
    "token=abc ",
    "--token ",
    "--password ",
    "password: ",
    "\"password\": ",
    "https://ana:pw@host/x ",
    "https://ana:",
    "https://h/cb?code=1&token=abc ",
    "ghp_abcdefghijklmnopqrstuvwxyz0123 ",
    "Bearer ghp_abcdefghijklmnopqrstuvwxyz0123 ",
    // An address whose user part is cut at its "@": a key glued to its host or path is still
    // judged.
    "https://token:abc@host/x,",
    "https://ana:token=abc@host,",
    "https://x-access-token:a&token=b@host/p?",
    // A header or a bearer token whose credential runs on into the next keyword.
    "Authorization: Basic x,",
    "Bearer abcdefgh.",
};

// A secret-named key and what closes the secret after it.
struct KeyForm {
  std::string_view before;
  std::string_view after;
};
constexpr KeyForm kKeys[] = {
    {"password: ", ""},
    {"password=", ""},
    {"token: ", ""},
    {"token=", ""},
    {"secret=", ""},
    {"secret: ", ""},
    {"PASSWORD=", ""},
    {"DB_PASSWORD=", ""},
    {"api_key: ", ""},
    {"X-Api-Key: ", ""},
    {"--password ", ""},
    {"--token=", ""},
    {"--requirepass ", ""},
    {"_authToken=", ""},
    {"\"password\": ", ""},
    {"\"token\":\"", "\""},
    {"'secret': '", "'"},
    {"Bearer ", ""},
    {"Authorization: Bearer ", ""},
    {"Authorization: Basic ", ""},
    {"Authorization: token ", ""},
    {"?access_token=", ""},
    {"&token=", "&sig=1"},
    {"https://ana:", "@host/x"},
    {"postgres://app:", "@db:5432/app"},
    {"https://x-access-token:", "@github.com/o/r.git"},
    {"https://token:", "@h/p?token=1"},
    {"https://api_key:token=", "@h/p"},
    // Addresses as people type them: "#" and "?" in the password, no user name, an e-mail
    // address as the user name, and a JDBC password whose tail follows an "@".
    {"https://build:a#", "?b@git.example.com/t.git"},
    {"redis://:", "@cache:6379/0"},
    {"https://jdoe@corp.example.com:", "@pkgs.example.net/simple/"},
    {"jdbc:sqlserver://db:1433;user=sa;password=", "@tail;encrypt=true"},
    {"jdbc:sqlserver://db:1433;user=sa;password=Xq7@", ""},
    {"jdbc:acme://db:1433;user=sa;password=Xq7@", ""},
    {"https://u:a&token=", "@host/p"},
};

constexpr std::string_view kSecretCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// `least` to `most` characters drawn from `alphabet`.
std::string consumeFrom(FuzzedDataProvider& input, std::string_view alphabet, size_t least,
                        size_t most) {
  std::string word;
  const size_t length = input.ConsumeIntegralInRange<size_t>(least, most);
  for (size_t i = 0; i < length; ++i) {
    word += alphabet[input.ConsumeIntegralInRange<size_t>(0, alphabet.size() - 1)];
  }
  return word;
}

// The text given and the text masked, as a broken property shows them.
std::string shownPair(std::string_view text, std::string_view once) {
  return escapeControlCharacters(text) + "\n" + escapeControlCharacters(once);
}

// One entry of `table`.
template <typename T, size_t N>
const T& pick(FuzzedDataProvider& input, const T (&table)[N]) {
  return table[input.ConsumeIntegralInRange<size_t>(0, N - 1)];
}

void plantedSecretNeverSurvives(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const auto& lead = pick(input, kLeads);
  const auto& key = pick(input, kKeys);
  const std::string secret = consumeFrom(input, kSecretCharacters, 12, 32);
  const std::string before = input.ConsumeRandomLengthString(256);
  const std::string after = input.ConsumeRemainingBytesAsString();
  // The text around the planted words stands apart from them, as words do.
  const std::string text = before + " " + std::string(lead) + std::string(key.before) + secret +
                           std::string(key.after) + " " + after;
  // The same characters elsewhere are the surrounding text's own, not the planted secret.
  const auto first = text.find(secret);
  if (text.find(secret, first + 1) != std::string::npos) return;

  const std::string once = Redactor::redact(text, "");
  fuzz::require(once.find(secret) == std::string::npos, "a planted secret survives",
                shownPair(text, once));
  fuzz::require(Redactor::redact(once, "") == once, "redacting twice changes nothing",
                shownPair(text, once));
}

// Whether a text holds a secret key word, with or without a separator: a password that holds
// one after its first character ("a;token=x") holds a key that is no field of the address, whose
// value may run on across the "@" and hide the host. The test only needs to know when the exact
// form may not hold.
bool holdsKeyWord(std::string_view text) {
  const std::string lowered = asciiLowercased(text);
  for (std::string_view word :
       {"token", "secret", "passw", "authorization", "api", "key", "requirepass", "_auth"}) {
    if (lowered.find(word) != std::string::npos) return true;
  }
  return false;
}

// An address with credentials, as CI systems, forges, connection settings and package indexes
// write them: the user part is masked up to the last "@" before the host, and nothing else. The
// password holds any character but a slash or white space; the user name is a secret word,
// none, a plain name or an e-mail address. The host and path are made of characters that spell
// no secret word, so nothing in them is the redactor's to mask. Only a password that holds a
// secret key of its own inside it ("a&token=x") may take the host with it: its secret must
// still not survive.
void addressKeepsHostAndPath(const uint8_t* data, size_t size) {
  constexpr std::string_view kLines[] = {"",
                                         "fatal: unable to access ",
                                         "fatal: unable to access '",
                                         "remote: ",
                                         "git clone ",
                                         "error: failed to push some refs to ",
                                         "DATABASE_URL=",
                                         "pip install -i "};
  constexpr std::string_view kSchemes[] = {"https",    "http",  "ssh",   "git+https",
                                           "postgres", "redis", "mysql", "mongodb+srv"};
  constexpr std::string_view kUsers[] = {"token",
                                         "x-access-token",
                                         "api_key",
                                         "apikey",
                                         "TOKEN",
                                         "password",
                                         "secret",
                                         "client_secret",
                                         "Api-Key",
                                         "gitlab-ci-token",
                                         "_authToken",
                                         "x-token-auth",
                                         "",
                                         "build",
                                         "app",
                                         "default",
                                         "jdoe@corp.example.com",
                                         "ci.bot+deploy@example.org"};
  constexpr std::string_view kEnds[] = {"", ": 403", "/: 403", "/': 403", " failed", "\n", " next"};
  // Every printable character but the slash and the space: "#", "?", "@", ":" and the quotes of
  // a secret's value among them.
  constexpr std::string_view kPasswordCharacters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
      "-._~!$&'()*+,;=%@:\"#?<>[]{}|\\^`";
  constexpr std::string_view kHostCharacters = "bfgjlmx0123456789.-";
  constexpr std::string_view kPathCharacters = "bfgjlmxBFGJLMX0123456789._-/";

  FuzzedDataProvider input(data, size);
  const std::string_view line = pick(input, kLines);
  const std::string_view scheme = pick(input, kSchemes);
  const std::string_view user = pick(input, kUsers);
  const std::string password = consumeFrom(input, kPasswordCharacters, 1, 48);
  std::string host = consumeFrom(input, kHostCharacters, 1, 24);
  if (input.ConsumeBool()) host += ":" + consumeFrom(input, "0123456789", 1, 5);
  std::string path = input.ConsumeBool() ? "/" + consumeFrom(input, kPathCharacters, 0, 40) : "";
  if (!path.empty() && input.ConsumeBool()) path += "?q=" + consumeFrom(input, "0123456789", 1, 4);
  const std::string_view end = pick(input, kEnds);

  const std::string rest = "@" + host + path + std::string(end);
  const std::string text =
      std::string(line) + std::string(scheme) + "://" + std::string(user) + ":" + password + rest;
  const std::string once = Redactor::redact(text, "");
  const std::string detail = shownPair(text, once);
  fuzz::require(Redactor::redact(once, "") == once, "redacting twice changes nothing", detail);
  // Nothing of the user part shows, whatever the mask took after it.
  const std::string masked = std::string(line) + std::string(scheme) + "://<redacted>";
  fuzz::require(once.starts_with(masked) && rest.ends_with(once.substr(masked.size())),
                "an address's user part is masked whole", detail);
  if (holdsKeyWord(std::string_view(password).substr(1))) return;
  fuzz::require(once == masked + rest, "an address keeps its host and path", detail);
}

// A SQL Server JDBC address holds properties after its host and port, not a user part: only the
// password property's value is masked, "@" and all. Another driver's address of the same shape
// is read as a user part, whose key further inside keeps its whole value: there the secret must
// not survive either.
void jdbcPasswordIsMasked(const uint8_t* data, size_t size) {
  constexpr std::string_view kLines[] = {"", "spring.datasource.url=", "url: ", "Connecting to "};
  constexpr std::string_view kDrivers[] = {"jdbc:sqlserver://", "JDBC:SQLServer://",
                                           "jdbc:mysql://", "jdbc:acme://"};
  constexpr std::string_view kProperties[] = {"user=sa;", "databaseName=app;", "encrypt=true;",
                                              "loginTimeout=30;", ""};
  // Any character but white space, a quote (a quoted value ends at its closing quote) and "<"
  // (a value that begins with a mask's text is taken for a mask).
  constexpr std::string_view kSecretCharacters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
      "-._~!$&()*+,;=%@:#?>[]{}|\\^`/";
  constexpr std::string_view kEnds[] = {"", ";encrypt=true", " -v", "\n"};

  FuzzedDataProvider input(data, size);
  const std::string_view line = pick(input, kLines);
  const std::string_view driver = pick(input, kDrivers);
  std::string address = std::string(driver) + consumeFrom(input, "bfgjlmx0123456789.-", 1, 16);
  if (input.ConsumeBool()) address += ":" + consumeFrom(input, "0123456789", 1, 5);
  address += ";";
  address += pick(input, kProperties);
  address += pick(input, kProperties);
  // The password holds an "@" often, as the case this guards against does.
  std::string secret = consumeFrom(input, kSecretCharacters, 1, 24);
  if (input.ConsumeBool()) secret += "@" + consumeFrom(input, kSecretCharacters, 1, 24);
  const std::string_view end = pick(input, kEnds);

  const std::string text = std::string(line) + address + "password=" + secret + std::string(end);
  const std::string once = Redactor::redact(text, "");
  const std::string detail = shownPair(text, once);
  // The same characters elsewhere ("D" in "JDBC", "act" in a mask) are not the password's.
  const bool plantedOnce = text.find(secret) == text.rfind(secret);
  const std::string shown =
      replaceAll(replaceAll(once, "<redacted>", "\n"), "<redacted-token>", "\n");
  fuzz::require(!plantedOnce || shown.find(secret) == std::string::npos, "a JDBC password survives",
                detail);
  fuzz::require(Redactor::redact(once, "") == once, "redacting twice changes nothing", detail);
  if (asciiLowercased(driver) != "jdbc:sqlserver://" || holdsKeyWord(secret)) return;
  // The value runs to the next white space, properties after the password included.
  const std::string after = end.starts_with(';') ? "" : std::string(end);
  fuzz::require(once == std::string(line) + address + "password=<redacted>" + after,
                "a SQL Server JDBC address loses only its password", detail);
}

// A known token standing alone where another rule takes a value too (after "Bearer ", a
// secret-named key or option) is shown as a token.
void knownTokenReadsAsToken(const uint8_t* data, size_t size) {
  struct Lead {
    std::string_view given;
    std::string_view shown;
  };
  constexpr Lead kLeads[] = {
      {"Bearer ", "Bearer "},
      {"Authorization: Bearer ", "Authorization: <redacted> "},
      {"authorization=token ", "authorization=<redacted> "},
      {"GITHUB_TOKEN=", "GITHUB_TOKEN="},
      {"export NPM_TOKEN=", "export NPM_TOKEN="},
      {"token: ", "token: "},
      {"password=", "password="},
      {"--token ", "--token "},
      {"--api-key=", "--api-key="},
      {"https://h/cb?access_token=", "https://h/cb?access_token="},
  };
  struct Form {
    std::string_view prefix;
    std::string_view characters;
    size_t least;
  };
  constexpr std::string_view kAlphanumerics =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr Form kForms[] = {
      {"ghp_", kAlphanumerics, 20},
      {"gho_", kAlphanumerics, 20},
      {"ghs_", kAlphanumerics, 20},
      {"github_pat_", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_", 20},
      {"sk-", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-", 20},
      {"npm_", kAlphanumerics, 20},
      {"xoxb-", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-", 10},
      {"xoxp-", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-", 10},
  };
  constexpr std::string_view kBefores[] = {"", "+ ", "curl -H ", "$ "};
  constexpr std::string_view kEnds[] = {"", " next", "\n", " && echo ok"};

  FuzzedDataProvider input(data, size);
  const Lead& lead = pick(input, kLeads);
  const Form& form = pick(input, kForms);
  std::string token =
      std::string(form.prefix) + consumeFrom(input, form.characters, form.least, form.least + 40);
  // The forms are matched in either case.
  if (input.ConsumeBool()) {
    for (char& c : token) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  const std::string_view before = pick(input, kBefores);
  const std::string_view end = pick(input, kEnds);

  const std::string text = std::string(before) + std::string(lead.given) + token + std::string(end);
  const std::string expected =
      std::string(before) + std::string(lead.shown) + "<redacted-token>" + std::string(end);
  const std::string once = Redactor::redact(text, "");
  fuzz::require(once == expected, "a known token reads as a token", shownPair(text, once));
  fuzz::require(Redactor::redact(once, "") == once, "redacting twice changes nothing",
                shownPair(text, once));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto [home, text] = fuzz::firstLine(fuzz::asText(data, size));
  // A home folder is an absolute path (a bare "ed" would rewrite "<redacted>" itself) of file
  // name characters: one that held a mask's text or ended in a separator (" ", "=") could
  // appear, or end a name, only once the secret after it is masked.
  if (!home.starts_with('/') || home.find_first_of(" \t\r\"'=:<>") != std::string_view::npos) {
    home = {};
  }
  const std::string once = Redactor::redact(text, home);
  fuzz::require(Redactor::redact(once, home) == once, "redacting twice changes nothing", once);
  // Without a home folder too: the masking rules alone.
  const std::string plain = Redactor::redact(text, "");
  fuzz::require(Redactor::redact(plain, "") == plain, "redacting twice changes nothing", plain);

  plantedSecretNeverSurvives(data, size);
  addressKeepsHostAndPath(data, size);
  jdbcPasswordIsMasked(data, size);
  knownTokenReadsAsToken(data, size);
  return 0;
}
