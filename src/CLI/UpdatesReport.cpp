#include "CLI/HeadlessReports.h"

namespace benchloft {

// Not in this build yet: the report arrives with the services it prints.
bool HeadlessCLI::updatesAvailable() { return false; }

void HeadlessCLI::printUpdates(const ReportInput&, std::ostream&) {}

}  // namespace benchloft
