#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Inventory/LaunchEnvironment.h"
#include "Core/CommandRunner.h"
#include "Inventory/Models.h"
#include "Managers/Updates.h"

namespace benchloft {

struct DoctorReport;

// The headless command-line reports. The first argument after the program name selects one,
// compared exactly and case-sensitively; anything else leaves the process to the window
// application. A report prints plain lines to the given stream, never to standard error, and
// reads or writes no store document.
class HeadlessCLI {
 public:
  HeadlessCLI() = delete;

  enum class Report { inventory, updates, doctor, inspect };

  // `arguments` are the whole command line, the program name first. Only the second word
  // counts; later words are ignored (except the folder after "--inspect").
  [[nodiscard]] static std::optional<Report> requestedReport(
      const std::vector<std::string>& arguments);
  [[nodiscard]] static bool isRequested(const std::vector<std::string>& arguments);
  // The option text of a report, e.g. "--inventory".
  [[nodiscard]] static std::string_view option(Report report);
  // Whether this build holds the services the report needs. The updates, doctor and inspect
  // reports arrive with those services.
  [[nodiscard]] static bool isAvailable(Report report);

  // Resolves the launch environment from `environment` (the process environment), scans with
  // every catalog tool, prints "context: <label>" and the selected report, and returns true.
  // Returns false at once, printing nothing, when no available report is requested.
  static bool runIfRequested(const std::vector<std::string>& arguments,
                             const Environment& environment, std::ostream& out);

  // The body of "--inventory": two lines per installation, the counts line and one line per
  // scan issue, paths below the home folder written with "~".
  [[nodiscard]] static std::string inventoryReport(const InventorySnapshot& snapshot,
                                                   const MachineLayout& layout);

  // The body of "--updates": one line per source, then one per row that is neither up to date
  // nor read-only, prefixes below the home folder written with "~".
  [[nodiscard]] static std::string updatesReport(const UpdateCheck& check,
                                                 const MachineLayout& layout);

  // What a report needs after the common start: the scan, the launch environment, the runner
  // the scan used and the whole command line. Each report lives in a file of its own.
  struct ReportInput {
    const std::vector<std::string>& arguments;
    const LaunchEnvironment& launch;
    const std::shared_ptr<ProcessRunner>& runner;
    const InventorySnapshot& snapshot;
  };
  [[nodiscard]] static bool updatesAvailable();
  [[nodiscard]] static bool doctorAvailable();
  [[nodiscard]] static bool inspectAvailable();
  static void printUpdates(const ReportInput& input, std::ostream& out);
  static void printDoctor(const ReportInput& input, std::ostream& out);
  // The body of "--doctor": per finding "[<severity label>] <title>" and the summary indented
  // by six blanks, then "findings: <count>".
  [[nodiscard]] static std::string doctorReport(const DoctorReport& report);
  static void printInspect(const ReportInput& input, std::ostream& out);
};

}  // namespace benchloft
