// Every stored document type decoded from any JSON: decoding fails cleanly or gives a value
// that encodes to a document which decodes back to the same encoding (nothing, a far date for
// one, is wrapped into something else on the way). Also the escaping of report text.
#include "Core/CommandRunner.h"
#include "Core/Json.h"
#include "Core/Text.h"
#include "FuzzSupport.h"
#include "Inventory/LaunchEnvironment.h"
#include "Inventory/Models.h"
#include "Managers/OperationPlan.h"

using namespace benchloft;

namespace {

template <typename T>
void roundTrip(const Json& json) {
  const auto value = decodeJson<T>(json);
  if (!value) return;
  const std::string first = encodeJson(Json(*value));
  const auto again = decodeJson<T>(std::string_view(first));
  fuzz::require(again.has_value(), "an encoded document decodes", first);
  fuzz::require(encodeJson(Json(*again)) == first, "a decoded document encodes the same", first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto text = fuzz::asText(data, size);
  if (const auto date = parseISO8601(text)) {
    fuzz::require(parseISO8601(formatISO8601(*date)).has_value(), "a read date formats back", text);
  }
  const std::string escaped = escapeControlCharacters(text);
  for (const char c : escaped) {
    const auto byte = static_cast<unsigned char>(c);
    fuzz::require(byte >= 0x20 && byte != 0x7F, "no control byte survives escaping", escaped);
  }
  fuzz::require(isValidUTF8(escaped), "escaped text is UTF-8", escaped);

  const auto json = parseJson(text);
  if (!json) return 0;
  roundTrip<Command>(*json);
  roundTrip<CommandResult>(*json);
  roundTrip<EnvironmentContext>(*json);
  roundTrip<Installation>(*json);
  roundTrip<InventorySnapshot>(*json);
  roundTrip<PlanStep>(*json);
  roundTrip<OperationPlan>(*json);
  roundTrip<OperationRecord>(*json);
  return 0;
}
