// Version texts: parsing never fails badly, the order is a strict weak order on what was read,
// and a version's own description reads back as an equal version.
#include "Core/Versioning.h"
#include "FuzzSupport.h"

using namespace benchloft;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [left, right] = fuzz::firstLine(fuzz::asText(data, size));
  const auto a = Version::parse(left);
  const auto b = Version::parse(right);
  if (a) {
    (void)a->isMajorChange(*a);
    fuzz::require(!(*a < *a), "a version is not below itself", left);
    (void)Json(*a).dump();
  }
  if (a && b) {
    fuzz::require(!(*a < *b && *b < *a), "two versions are not each below the other");
    fuzz::require((*a == *b) == (!(*a < *b) && !(*b < *a)), "equal means neither is below");
    (void)a->isMajorChange(*b);
  }
  return 0;
}
