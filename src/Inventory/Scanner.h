#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Core/CommandRunner.h"
#include "Inventory/LaunchEnvironment.h"
#include "Inventory/Models.h"
#include "Inventory/ToolCatalog.h"
#include "Inventory/VersionProbe.h"

namespace benchloft {

// Produces the inventory snapshot: every copy of each catalog tool on the context's PATH and in
// the managers' folders, attributed to its owner, grouped by resolved file, ordered by PATH
// precedence, with versions asked where that is safe and the managers' package lists.
// A scan never changes the machine; the only programs it runs are the version commands and
// `go version -m`. It holds no state between scans.
struct InventoryScanner {
  // One executable file found during the walk, before grouping.
  struct Candidate {
    ToolDefinition tool;
    std::string executable;  // the name that was looked for
    VisiblePath visible;
    std::string resolved;  // every link resolved; the visible path itself for a shim
    Ownership ownership;

    bool operator==(const Candidate&) const = default;
  };
  // Executable name to the candidate that answers it on PATH.
  using Winners = std::map<std::string, Candidate, std::less<>>;

  InventoryScanner(MachineLayout layout, std::shared_ptr<CommandRunning> runner,
                   std::vector<ToolDefinition> tools, bool probeUnidentified)
      : layout(std::move(layout)),
        runner(std::move(runner)),
        tools(std::move(tools)),
        probeUnidentified(probeUnidentified) {}

  MachineLayout layout;
  std::shared_ptr<CommandRunning> runner;
  std::vector<ToolDefinition> tools;  // callers pass ToolCatalog::all()
  bool probeUnidentified = true;
  // How many version commands run at once. Most of them spend their time starting an
  // interpreter, so each needs a processor, yet a probe also waits for its own children and the
  // disk. When every processor is busy with other work, the scheduler shares them out per
  // running program: one probe per processor then gets half of the machine and a scan takes
  // twice as long, while two per processor get two thirds and still leave each pip a third of
  // a processor, well inside its time-out. Four per processor left pip out of time on a machine
  // loaded to four times its processors.
  std::size_t maxConcurrentProbes = defaultProbeConcurrency();
  // The time one version command may take, in seconds.
  double probeTimeout = VersionProbe::timeoutSeconds;

  // Two per processor this process may run on (a container or `taskset` can make them fewer).
  [[nodiscard]] static std::size_t defaultProbeConcurrency();

  // Never fails: every problem ends as a missing item or a ScanIssue. Blocks until the version
  // probes (which run in parallel, up to maxConcurrentProbes at once) and the Go listing have
  // ended; `stop` cancels those. Installations that are one file (same device and inode, hard
  // links included) started under the same name with the same version arguments are probed
  // once and share the outcome. A
  // probe that timed out runs once more after all the others have ended, alone, with the full
  // time-out, before it counts as timed out.
  [[nodiscard]] InventorySnapshot scan(const EnvironmentContext& context, TimePoint now,
                                       std::stop_token stop = {}) const;

  // Removes trailing "/" while the text is longer than one character; nothing else.
  [[nodiscard]] static std::string normalizeDirectory(std::string_view directory);

  // nvm is a shell function, so it is reported from its folders (~/.nvm and Herd's copy).
  [[nodiscard]] std::vector<Installation> nvmInstallations() const;

  // Whether running the installation's executable is safe; rules in a fixed order.
  [[nodiscard]] ProbeDecision mayProbe(const Installation& installation) const;
  // Runs the tool's version command (probeTimeout, 8,000 bytes) when allowed. Never fails. A probe
  // cancelled through `stop` records no issue: a cancelled scan is incomplete, not failed.
  [[nodiscard]] ProbeResult probe(const Installation& installation, std::size_t index,
                                  std::stop_token stop = {}) const;
  // The parts of a probe, so that copies that are one file (hard links) run one command and
  // share its outcome: the version command, the result of a refused probe, and what a run's
  // outcome means for one installation.
  [[nodiscard]] Command probeCommand(const Installation& installation) const;
  [[nodiscard]] ProbeResult refusedProbe(const Installation& installation, std::size_t index,
                                         const ProbeDecision& decision) const;
  [[nodiscard]] ProbeResult probeResult(const Installation& installation, std::size_t index,
                                        const Command& command, const CommandResult& outcome) const;
  // The sentence explaining where the group's copy stands on PATH and what shadows it.
  [[nodiscard]] std::string precedence(const std::vector<Candidate>& group, const Winners& winners,
                                       const EnvironmentContext& context) const;
};

}  // namespace benchloft
