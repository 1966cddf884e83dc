#pragma once

#include <string>

#include "Inventory/LaunchEnvironment.h"

namespace benchloft {

// How texts name the machine the application looks after: a Mac (a real one, or the sample Mac
// of the sandbox) is "this Mac"; any other system is "this computer", and a sentence whose actor
// is the operating system names it ("macOS asks…", "Debian GNU/Linux asks…"). Every text that
// names the machine or its system takes it from here.
struct MachineWording {
  std::string noun = "Mac";         // inside a sentence: "this Mac", "this computer"
  std::string title = "Mac";        // at the start of a title: "My Mac", "My Computer"
  std::string systemName = "macOS";  // the operating system's own name

  [[nodiscard]] static MachineWording forLayout(const MachineLayout& layout);

  [[nodiscard]] std::string thisMachine() const { return "this " + noun; }
  [[nodiscard]] std::string myMachine() const { return "My " + title; }
  [[nodiscard]] bool isMac() const { return systemName == "macOS"; }

  // The wording of the machine this process looks after. The window's model and the reports set
  // it from their launch environment when they start; until then it is a Mac's.
  [[nodiscard]] static MachineWording current();
  static void setCurrent(MachineWording wording);

  bool operator==(const MachineWording&) const = default;
};

}  // namespace benchloft
