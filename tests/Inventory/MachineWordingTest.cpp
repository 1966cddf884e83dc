/*
 * Checks that the words naming the machine follow the layout a launch resolves. A layout resolved
 * with the sandbox variable set reads as a Mac whatever the host's system name is. Otherwise the
 * host's system name picks either Mac wording or generic computer wording. The second test covers
 * the process-wide current wording, which it replaces and then puts back so later tests see the
 * default.
 */
#include <gtest/gtest.h>

#include "Inventory/LaunchEnvironment.h"
#include "Inventory/MachineWording.h"
#include "support/Fakes.h"

namespace benchloft {
namespace {

using testing::TempDir;

// The machine as the layout resolved from a launch describes it: the sample Mac of the sandbox
// stays a Mac on any host; a real machine is named after its own system.
TEST(MachineWording, FollowsTheLayout) {
  TempDir dir;
  const std::string sandbox = dir.mkdir("sandbox").string();
  // Parsed os-release names feed the real-layout rows; the expected column shows a single-quoted
  // NAME coming out as Fedora Linux, and text with no name at all coming out as Linux.
  const std::string debian = MachineLayout::systemNameFromOSRelease(
      "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nID=debian\n");
  const std::string fedora =
      MachineLayout::systemNameFromOSRelease("NAME='Fedora Linux'\nVERSION_ID=40\n");
  const std::string unnamed = MachineLayout::systemNameFromOSRelease("ID=custom\n");

  struct Case {
    const char* name;
    std::string realSystem;  // the host's own system, as MachineLayout::current() gives it
    bool inSandbox;
    std::string thisMachine, myMachine, systemName;
    bool isMac;
  };
  const Case cases[] = {
      {"a Mac", "macOS", false, "this Mac", "My Mac", "macOS", true},
      {"the sample Mac on a Mac", "macOS", true, "this Mac", "My Mac", "macOS", true},
      {"the sample Mac on Debian", debian, true, "this Mac", "My Mac", "macOS", true},
      {"Debian", debian, false, "this computer", "My Computer", "Debian GNU/Linux", false},
      {"Fedora", fedora, false, "this computer", "My Computer", "Fedora Linux", false},
      {"a system without a name", unnamed, false, "this computer", "My Computer", "Linux", false},
  };
  for (const Case& c : cases) {
    LaunchEnvironment::Facts facts;
    facts.realLayout.home = "/home/dev";
    facts.realLayout.systemName = c.realSystem;
    std::map<std::string, std::string> environment = {{"HOME", "/home/dev"}};
    // Setting BENCHLOFT_SANDBOX to the created folder is what makes the row a sandbox launch; the
    // ASSERT below confirms that before any wording is compared.
    if (c.inSandbox) environment["BENCHLOFT_SANDBOX"] = sandbox;
    const LaunchEnvironment launch = LaunchEnvironment::resolve(environment, facts);
    ASSERT_EQ(launch.layout.isSandbox, c.inSandbox) << c.name;

    const MachineWording wording = MachineWording::forLayout(launch.layout);
    EXPECT_EQ(wording.thisMachine(), c.thisMachine) << c.name;
    EXPECT_EQ(wording.myMachine(), c.myMachine) << c.name;
    EXPECT_EQ(wording.systemName, c.systemName) << c.name;
    EXPECT_EQ(wording.isMac(), c.isMac) << c.name;
  }
}

TEST(MachineWording, CurrentIsAMacUntilSetAndThenWhatWasSet) {
  const MachineWording before = MachineWording::current();
  MachineLayout other;
  other.systemName = "Debian GNU/Linux";
  MachineWording::setCurrent(MachineWording::forLayout(other));
  EXPECT_EQ(MachineWording::current().thisMachine(), "this computer");
  // current() is state shared across tests, so the saved wording is put back and compared to show
  // setCurrent replaces it whole.
  MachineWording::setCurrent(before);
  EXPECT_EQ(MachineWording::current(), before);
  // A default-constructed wording reads as a Mac, matching what current() gives before anything is
  // set.
  EXPECT_EQ(MachineWording{}.thisMachine(), "this Mac");
}

}  // namespace
}  // namespace benchloft
