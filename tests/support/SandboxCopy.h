#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Core/CommandRunner.h"
#include "support/Fakes.h"

namespace benchloft::testing {

// Runs the built executable the way a user would, with no window system in reach: the minimal
// environment with `extra` laid over it.
[[nodiscard]] CommandResult runBenchloft(std::vector<std::string> arguments,
                                         const Environment& extra);

// A copy of the repository's sample Mac in a temporary folder, without its store folder, so a
// run can show it creates none.
struct SandboxCopy {
  TempDir temp;
  std::filesystem::path root = temp.path() / "sandbox";

  SandboxCopy();

  // The executable with BENCHLOFT_SANDBOX pointing at the copy.
  [[nodiscard]] CommandResult run(std::vector<std::string> arguments) const;
  // An expected-output file kept beside the tests, with the sandbox folder written as
  // @SANDBOX@, made concrete for this copy.
  [[nodiscard]] std::string expected(const std::filesystem::path& relativeToSource) const;
};

}  // namespace benchloft::testing
