#include <chrono>
#include <memory>

#include "CLI/HeadlessReports.h"
#include "Core/HTTPFetching.h"
#include "Core/Text.h"
#include "Managers/Updates.h"

namespace benchloft {

bool HeadlessCLI::updatesAvailable() { return true; }

std::string HeadlessCLI::updatesReport(const UpdateCheck& check, const MachineLayout& layout) {
  // Names, versions and messages come from package managers and the files they leave; any
  // control character in them is shown escaped so it can neither act on the terminal nor start a
  // line of its own.
  const auto safe = [](std::string_view text) { return escapeControlCharacters(text); };
  std::string text;
  for (const auto& source : check.sources) {
    text += source.succeeded ? "[ok] " : "[FAILED] ";
    text += safe(source.manager) + " " + safe(layout.abbreviate(source.prefix)) + ": " +
            safe(source.message) + "\n";
  }
  for (const auto& row : check.items) {
    if (row.state == UpdateItem::State::upToDate || row.state == UpdateItem::State::notManaged) {
      continue;
    }
    text += "  " + toString(row.state) + " " + safe(row.name) + " " + safe(row.installed) + " -> " +
            safe(row.candidate.value_or("?"));
    if (row.isMajor) text += " (major)";
    text += "\n";
  }
  return text;
}

void HeadlessCLI::printUpdates(const ReportInput& input, std::ostream& out) {
  const MachineLayout& layout = input.launch.layout;
  auto clock = std::make_shared<SystemClock>();
  const UpdatesService service{
      HomebrewAdapter(input.runner, layout, clock), NpmAdapter(input.runner, layout, clock),
      LanguagePackageAdapter(input.runner, layout, std::make_shared<CurlFetcher>(), clock), layout,
      clock};
  // Without refresh nothing asks the network: Homebrew is compared with its local metadata and
  // the registry-based managers are reported as not checked yet.
  out << updatesReport(service.check(input.snapshot, false), layout);
}

}  // namespace benchloft
