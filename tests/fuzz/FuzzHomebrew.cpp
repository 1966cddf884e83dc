// Homebrew's outputs as the adapter reads them: outdated and info JSON, dry-run lines, names.
#include "FuzzSupport.h"
#include "Managers/Homebrew.h"

using namespace benchloft;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto text = fuzz::asText(data, size);
  CommandResult result;
  result.outcome = CommandResult::Exited{1};
  result.stdoutText = std::string(text);
  result.stderrText = std::string(text.substr(0, text.size() / 2));
  (void)HomebrewAdapter::parseOutdated(result);
  result.outcome = CommandResult::Exited{0};
  (void)HomebrewAdapter::parseInfo(text);
  (void)HomebrewAdapter::dryRunLines(result);
  const auto [name, rest] = fuzz::firstLine(text);
  if (HomebrewAdapter::isValidUpgradeName(name)) {
    fuzz::require(!name.starts_with('-'), "no name reads as an option", name);
    const std::string folder = HomebrewAdapter::cellarName(name);
    fuzz::require(HomebrewAdapter::isValidName(folder), "a Cellar folder is a plain name", name);
  }
  return 0;
}
