/*
 * Checks that the texts the core builds about the machine follow the process's current machine
 * wording. With a Linux layout, no text may name a Mac or macOS, and each expected Linux line must
 * appear word for word. A macOS layout must keep its Mac phrasing. machineTexts installs the
 * wording for a layout through WordingFor. It then drives the language package adapter, the
 * migration service, manifest export, the updates and action helpers and the environment doctor
 * against a fake runner, and gathers all their messages into one list. The wording is process-wide
 * state, so the guard restores the previous wording once the list is built.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Features/CommandCenter.h"
#include "Features/Doctor.h"
#include "Features/Migration.h"
#include "Inventory/MachineWording.h"
#include "Inventory/ToolCatalog.h"
#include "Managers/LanguagePackages.h"
#include "Managers/Updates.h"
#include "support/Fakes.h"

namespace benchloft {
namespace {

using testing::FakeRunner;
using testing::TempDir;

// This process's wording for one test, put back afterwards.
class WordingFor {
 public:
  // Saves the wording in effect before replacing it, so the destructor can put back whatever was
  // set earlier, even if building the texts throws.
  explicit WordingFor(const MachineLayout& layout) : before_(MachineWording::current()) {
    MachineWording::setCurrent(MachineWording::forLayout(layout));
  }
  ~WordingFor() { MachineWording::setCurrent(before_); }
  // Copying is deleted so each saved wording is restored exactly once, by the one guard that saved
  // it.
  WordingFor(const WordingFor&) = delete;
  WordingFor& operator=(const WordingFor&) = delete;

 private:
  MachineWording before_;
};

// Only a system named exactly "macOS" gets developer tool stubs, so the two layouts differ in that
// flag as well as in name and home.
MachineLayout layoutOf(std::string systemName, std::string home) {
  MachineLayout layout;
  layout.home = std::move(home);
  layout.systemName = std::move(systemName);
  layout.hasDeveloperToolStubs = layout.systemName == "macOS";
  return layout;
}

// The display name comes from the tool catalog when the tool is listed there and falls back to the
// raw id otherwise; active makes the installation the active one for its own command name.
Installation installation(std::string tool, OwnerKind owner, std::string version,
                          std::string resolved, bool active) {
  Installation i;
  i.toolID = tool;
  const ToolDefinition* definition = ToolCatalog::tool(tool);
  i.toolName = definition ? definition->name : tool;
  i.owner = owner;
  i.version = std::move(version);
  i.resolvedPath = resolved;
  i.id = tool + "|" + resolved;
  i.visiblePaths.push_back({resolved, 0, false});
  if (active) i.activeFor = {tool};
  return i;
}

// Texts the core builds about the machine: one list per layout, the same situations each time.
std::vector<std::string> machineTexts(const MachineLayout& layout, const std::string& home) {
  // The guard lives for the whole function so every adapter below reads this layout's wording; it
  // restores the previous wording on return.
  WordingFor wording(layout);
  std::vector<std::string> texts;
  auto runner = std::make_shared<FakeRunner>();

  // Language packages whose manager is missing.
  LanguagePackageAdapter languages(runner, layout, nullptr);
  // Only the error message matters here; a successful plan pushes "planned" instead, so it shows
  // up as a missing expected line.
  auto update = languages.planUpdate(ManagedPackage::Kind::pipx, "", "black", "24.2.0", "24.1.0",
                                     LanguagePackageAdapter::Tools());
  texts.push_back(update ? "planned" : update.error().message);
  LanguagePackageAdapter::Target target{ManagedPackage::Kind::pipx, "", "pipx applications", ""};
  auto install =
      languages.planInstall(target, "black", std::nullopt, LanguagePackageAdapter::Tools());
  texts.push_back(install ? "planned" : install.error().message);

  // A profile restored onto a machine without Homebrew or Node, from another architecture.
  MigrationManifest manifest;
  // The source is x86_64 and the snapshot is arm64, so compare produces an architecture note.
  manifest.sourceArchitecture = "x86_64";
  // One item per outcome: a formula with no Homebrew, an npm global with no Node, a manual item
  // whose tool the catalog knows (its text points to Discover), and one it does not know (its text
  // says to reinstall from the original source).
  manifest.items = {{ManifestItem::Kind::formula, "jq", "1.7", "Homebrew", ""},
                    {ManifestItem::Kind::npmGlobal, "typescript", "5.7.2", "npm (global)", ""},
                    {ManifestItem::Kind::manual, "claude", "2.0.14", "vendor installer", ""},
                    {ManifestItem::Kind::manual, "unlisted-tool", "1.0", "vendor installer", ""}};
  // Apart from its architecture, the snapshot is empty: it has no brew prefixes and no
  // installations.
  InventorySnapshot bare;
  bare.machineArch = "arm64";
  MigrationService migration(HomebrewAdapter(runner, layout), NpmAdapter(runner, layout), layout);
  const MigrationComparison comparison = migration.compare(manifest, bare, std::nullopt);
  texts.push_back(comparison.architectureNote.value_or("no note"));
  for (const auto& item : comparison.items) texts.push_back(item.state.text);

  // A profile written here notes where its items came from.
  InventorySnapshot exported;
  // A pinned formula and an active nvm Node make export add the "Pinned on the source" and "Was
  // the default on the source" notes.
  exported.packages = {ManagedPackage{}};
  exported.packages[0].kind = ManagedPackage::Kind::formula;
  exported.packages[0].name = "jq";
  exported.packages[0].version = "1.7";
  exported.packages[0].installedOnRequest = true;
  exported.packages[0].pinned = true;
  exported.installations = {installation("node", OwnerKind::nvm, "20.11.0",
                                         home + "/.nvm/versions/node/v20.11.0/bin/node", true)};
  for (const auto& item : MigrationManifest::exportFrom(exported, TimePoint{}, "1").items) {
    texts.push_back(item.note);
  }

  // The system's own tools, the refresh action, and the doctor's evidence.
  Installation system = installation("git", OwnerKind::macOS, "2.39", "/usr/bin/git", true);
  // The owner's display name follows the wording: on the Linux layout it gives the system name,
  // not macOS.
  texts.push_back("Owner: " + displayName(OwnerKind::macOS));
  texts.push_back(UpdatesService::notManagedReason(system));
  texts.push_back(ActionIndex::refreshAction().subtitle);

  // The runtime path points at nothing, so the finding does not depend on what the test machine
  // has installed.
  EnvironmentDoctor doctor{layout};
  doctor.rosettaRuntimePath = "/nonexistent/libRosettaRuntime";
  // An x86_64 node active on an arm64 machine gives the architecture check something to report;
  // only evidence lines starting with "This " are kept, since those name the machine.
  Installation intel = installation("node", OwnerKind::unknown, "20", home + "/bin/node", true);
  intel.architectures = {"x86_64"};
  InventorySnapshot arm;
  arm.machineArch = "arm64";
  arm.installations = {intel};
  for (const auto& finding : doctor.architecture(arm)) {
    for (const auto& line : finding.evidence) {
      if (line.starts_with("This ")) texts.push_back(line);
    }
  }
  // Same machine, different active Node: contextDifferences compares the first snapshot as the
  // desktop view with this one as the terminal view, for example 20 at ~/bin/node against 18.19.0
  // under ~/.nvm.
  InventorySnapshot terminal = arm;
  terminal.installations = {installation("node", OwnerKind::nvm, "18.19.0",
                                         home + "/.nvm/versions/node/v18.19.0/bin/node", true)};
  for (const auto& finding : doctor.contextDifferences(arm, terminal)) {
    texts.push_back(finding.summary);
    texts.push_back(finding.effectOfChange);
  }
  return texts;
}

// The match is case-sensitive, so "Mac" does not match inside "macOS"; that is why the test checks
// both words separately.
bool mentions(const std::string& text, std::string_view word) {
  return text.find(word) != std::string::npos;
}

TEST(MachineWordingTexts, ALinuxMachineIsNeverCalledAMac) {
  const std::string home = "/home/dev";
  const std::vector<std::string> texts = machineTexts(layoutOf("Debian GNU/Linux", home), home);
  for (const auto& text : texts) {
    EXPECT_FALSE(mentions(text, "Mac")) << text;
    EXPECT_FALSE(mentions(text, "macOS")) << text;
    EXPECT_FALSE(mentions(text, "Finder")) << text;
  }
  // Leaving out the Mac words is not enough: each of these lines must appear exactly as written,
  // which also fixes that paths under home are shortened to ~.
  const std::vector<std::string> expected = {
      "pipx was not found on this computer.",
      "The pipx command needed for this was not found on this computer.",
      "The profile comes from a x86_64 computer and this computer is arm64. Builds are "
      "reinstalled for this architecture.",
      "Homebrew is not installed on this computer. Install it from brew.sh, then import the "
      "profile again.",
      "No Node with npm is active on this computer. Install Node first, then import again.",
      "Installed by vendor installer on the source computer. See Claude Code in Discover for the "
      "verified options.",
      "Installed by vendor installer on the source computer; reinstall it from its original "
      "source.",
      "Pinned on the source computer.",
      "Was the default on the source computer.",
      "Owner: Debian GNU/Linux",
      "Provided by Debian GNU/Linux. It changes with the system's own updates.",
      "Scan this computer again",
      "This computer: arm64.",
      "Your terminal resolves 18.19.0 at ~/.nvm/versions/node/v18.19.0/bin/node (nvm); apps "
      "launched from the desktop resolve 20 at ~/bin/node (Unknown).",
  };
  // std::find needs an exact match, but the list may also hold lines that are not listed here.
  for (const auto& line : expected) {
    EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end()) << line;
  }
}

// The sample Mac and a real Mac keep their wording, word for word.
TEST(MachineWordingTexts, AMacKeepsItsWording) {
  const std::string home = "/Users/ana";
  const std::vector<std::string> texts = machineTexts(layoutOf("macOS", home), home);
  const std::vector<std::string> expected = {
      "pipx was not found on this Mac.",
      "The pipx command needed for this was not found on this Mac.",
      "Homebrew is not installed on this Mac. Install it from brew.sh, then import the profile "
      "again.",
      "Pinned on the source Mac.",
      "Was the default on the source Mac.",
      "Owner: macOS",
      "Provided by Apple. It changes with macOS or Xcode updates.",
      "Scan this Mac again",
      "This Mac: arm64.",
  };
  for (const auto& line : expected) {
    EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end()) << line;
  }
  // The x86_64-to-arm64 note on a Mac is long, so only its opening sentence is checked.
  EXPECT_TRUE(std::ranges::any_of(texts, [](const std::string& text) {
    return text.starts_with("The profile comes from an Intel Mac.");
  }));
  // The context difference on a Mac names the macOS launcher instead of the desktop.
  EXPECT_TRUE(std::ranges::any_of(
      texts, [](const std::string& text) { return mentions(text, "apps launched from Finder"); }));
}

}  // namespace
}  // namespace benchloft
