#include <iostream>
#include <string>
#include <vector>

#include "CLI/HeadlessReports.h"
#include "UI/Window/BenchloftApp.h"

// The report options are decided from the command line before anything else starts, so a
// report never brings up a window system; a command line without one opens the window
// application, unless it holds anything the window's toolkit does not read itself (a misspelt
// report option would otherwise open the window, or say only that no display was found).
int main(int argc, char** argv) {
  using benchloft::HeadlessCLI;
  const std::vector<std::string> arguments(argv, argv + argc);
  const auto environment = benchloft::ProcessRunner::processEnvironment();

  if (HeadlessCLI::isRequested(arguments)) {
    const int status = HeadlessCLI::run(arguments, environment, std::cout, std::cerr);
    std::cout.flush();
    return status;
  }
  if (const auto problem = HeadlessCLI::commandLineProblem(arguments)) {
    std::cerr << *problem << '\n' << HeadlessCLI::usage();
    return 2;
  }
  return benchloft::BenchloftApp::run(argc, argv, environment);
}
