// The redactor: any text (invalid UTF-8 included) gives an answer, and redacting a redacted
// text changes nothing. The first line is the home folder when it is an absolute path.
#include "Core/Redactor.h"
#include "FuzzSupport.h"

using namespace benchloft;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto [home, text] = fuzz::firstLine(fuzz::asText(data, size));
  // A home folder is an absolute path (a bare "ed" would rewrite "<redacted>" itself).
  if (!home.starts_with('/')) home = {};
  const std::string once = Redactor::redact(text, home);
  fuzz::require(Redactor::redact(once, home) == once, "redacting twice changes nothing", once);
  // Without a home folder too: the masking rules alone.
  const std::string plain = Redactor::redact(text, "");
  fuzz::require(Redactor::redact(plain, "") == plain, "redacting twice changes nothing", plain);
  return 0;
}
