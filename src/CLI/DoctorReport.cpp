#include "CLI/HeadlessReports.h"

namespace benchloft {

// Not in this build yet: the report arrives with the services it prints.
bool HeadlessCLI::doctorAvailable() { return false; }

void HeadlessCLI::printDoctor(const ReportInput&, std::ostream&) {}

}  // namespace benchloft
