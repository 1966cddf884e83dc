// The redactor: any text (invalid UTF-8 included) gives an answer, and redacting a redacted
// text changes nothing. The first line is the home folder when it is an absolute path.
// The same bytes also plant a secret after another rule's keyword and a secret-named key, with
// any text around it: the secret must never come out in the clear.
#include <fuzzer/FuzzedDataProvider.h>

#include <iterator>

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
};

constexpr std::string_view kSecretCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

void plantedSecretNeverSurvives(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const auto& lead = kLeads[input.ConsumeIntegralInRange<size_t>(0, std::size(kLeads) - 1)];
  const auto& key = kKeys[input.ConsumeIntegralInRange<size_t>(0, std::size(kKeys) - 1)];
  std::string secret;
  const size_t length = input.ConsumeIntegralInRange<size_t>(12, 32);
  for (size_t i = 0; i < length; ++i) {
    secret +=
        kSecretCharacters[input.ConsumeIntegralInRange<size_t>(0, kSecretCharacters.size() - 1)];
  }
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
                escapeControlCharacters(text) + "\n" + escapeControlCharacters(once));
  fuzz::require(Redactor::redact(once, "") == once, "redacting twice changes nothing",
                escapeControlCharacters(text) + "\n" + escapeControlCharacters(once));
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
  return 0;
}
