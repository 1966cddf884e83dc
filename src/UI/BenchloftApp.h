#pragma once

#include <optional>
#include <string>

#include "Core/CommandRunner.h"

namespace benchloft {

// The windowed application: one model, one main window, the prompts and desktop services
// the screens ask through. `run` owns the event loop and returns the process's exit status.
class BenchloftApp {
 public:
  // The one sentence printed instead of starting when no display can be reached; nothing when
  // the platform the process would use needs none or has one.
  [[nodiscard]] static std::optional<std::string> missingDisplay(const Environment& environment);

  static int run(int argc, char** argv, const Environment& environment);
};

}  // namespace benchloft
