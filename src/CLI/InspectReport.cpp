#include "CLI/HeadlessReports.h"

namespace benchloft {

// Not in this build yet: the report arrives with the services it prints.
bool HeadlessCLI::inspectAvailable() { return false; }

void HeadlessCLI::printInspect(const ReportInput&, std::ostream&) {}

}  // namespace benchloft
