// Version constraints in every dialect: the first byte picks the dialect, the first line is the
// constraint and the rest the version asked about.
#include "Core/Versioning.h"
#include "FuzzSupport.h"

using namespace benchloft;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  constexpr VersionConstraint::Dialect kDialects[] = {
      VersionConstraint::Dialect::npm, VersionConstraint::Dialect::composer,
      VersionConstraint::Dialect::pep440, VersionConstraint::Dialect::plain};
  const auto dialect = kDialects[data[0] % 4];
  const auto [constraintText, versionText] = fuzz::firstLine(fuzz::asText(data + 1, size - 1));
  const VersionConstraint constraint(std::string(constraintText), dialect);
  (void)constraint.isExactPin();
  if (const auto version = Version::parse(versionText)) {
    const auto satisfied = constraint.isSatisfiedBy(*version);
    fuzz::require(satisfied.has_value() == constraint.alternatives.has_value(),
                  "a parsed constraint always answers", constraintText);
  }
  return 0;
}
