#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "CLI/HeadlessReports.h"
#include "UI/Window/BenchloftApp.h"

// The report options are decided from the command line before anything else starts, so a
// report never brings up a window system; any other start opens the window application.
int main(int argc, char** argv) {
  using benchloft::HeadlessCLI;
  const std::vector<std::string> arguments(argv, argv + argc);
  const auto environment = benchloft::ProcessRunner::processEnvironment();

  const auto report = HeadlessCLI::requestedReport(arguments);
  if (!report) return benchloft::BenchloftApp::run(argc, argv, environment);
  if (!HeadlessCLI::isAvailable(*report)) {
    const std::string line =
        "The " + std::string(HeadlessCLI::option(*report)) + " report is not in this build yet.\n";
    std::fputs(line.c_str(), stderr);
    return 2;
  }

  HeadlessCLI::runIfRequested(arguments, environment, std::cout);
  std::cout.flush();
  return 0;
}
