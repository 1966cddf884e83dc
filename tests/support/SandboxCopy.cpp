/*
 * Runs the built executable headless with a chosen environment, and gives each test its own copy
 * of the sample sandbox folder whose runs point BENCHLOFT_SANDBOX at it and whose expected outputs
 * have @SANDBOX@ swapped for its path.
 */
#include "support/SandboxCopy.h"

#include "Core/Text.h"

namespace benchloft::testing {

namespace fs = std::filesystem;

CommandResult runBenchloft(std::vector<std::string> arguments, const Environment& extra) {
  Environment base = ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment());
  // The display variables are dropped from the base so the run cannot find a window system.
  base.erase("DISPLAY");
  base.erase("WAYLAND_DISPLAY");
  base.erase("QT_QPA_PLATFORM");
  ProcessRunner runner(base);
  Command command;
  command.executable = BENCHLOFT_EXECUTABLE;
  command.arguments = std::move(arguments);
  command.environment = extra;
  command.timeout = 120;
  command.maxOutputBytes = 4'000'000;
  return runner.run(command);
}

SandboxCopy::SandboxCopy() {
  fs::copy(fs::path(BENCHLOFT_SOURCE_DIR) / "sandbox", root,
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  // Any copied store folder is deleted.
  fs::remove_all(root / "data");
}

CommandResult SandboxCopy::run(std::vector<std::string> arguments) const {
  return runBenchloft(std::move(arguments), {{"BENCHLOFT_SANDBOX", root.string()}});
}

std::string SandboxCopy::expected(const fs::path& relativeToSource) const {
  return replaceAll(readFile(fs::path(BENCHLOFT_SOURCE_DIR) / relativeToSource), "@SANDBOX@",
                    root.string());
}

}  // namespace benchloft::testing
