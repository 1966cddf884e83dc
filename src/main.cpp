#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "CLI/HeadlessReports.h"

// The report options are decided from the command line before anything else starts, so a
// report never brings up a window system; the report road links only the core libraries.
int main(int argc, char** argv) {
  using benchloft::HeadlessCLI;
  const std::vector<std::string> arguments(argv, argv + argc);

  const auto report = HeadlessCLI::requestedReport(arguments);
  if (!report) {
    std::fputs(
        "The Benchloft window application is not in this build; run benchloft --inventory to "
        "print the inventory.\n",
        stderr);
    return 2;
  }
  if (!HeadlessCLI::isAvailable(*report)) {
    const std::string line =
        "The " + std::string(HeadlessCLI::option(*report)) + " report is not in this build yet.\n";
    std::fputs(line.c_str(), stderr);
    return 2;
  }

  HeadlessCLI::runIfRequested(arguments, benchloft::ProcessRunner::processEnvironment(), std::cout);
  std::cout.flush();
  return 0;
}
