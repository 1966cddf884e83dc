#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Core/CommandRunner.h"
#include "Inventory/LaunchEnvironment.h"
#include "Inventory/Models.h"
#include "Managers/Updates.h"

namespace benchloft {

struct DoctorReport;

// The headless command-line reports. The first argument after the program name selects one,
// compared exactly and case-sensitively. A report prints plain lines to the given stream and
// reads or writes no store document; what stops it before it starts goes to standard error.
class HeadlessCLI {
 public:
  HeadlessCLI() = delete;

  enum class Report { inventory, updates, doctor, inspect };

  // `arguments` are the whole command line, the program name first. Only the second word
  // selects a report.
  [[nodiscard]] static std::optional<Report> requestedReport(
      const std::vector<std::string>& arguments);
  [[nodiscard]] static bool isRequested(const std::vector<std::string>& arguments);
  // The option text of a report, e.g. "--inventory".
  [[nodiscard]] static std::string_view option(Report report);
  // Whether this build holds the services the report needs. The updates, doctor and inspect
  // reports arrive with those services.
  [[nodiscard]] static bool isAvailable(Report report);

  // What is wrong with a command line, in one line, or nothing when it can be followed: a
  // report option with exactly the words it takes ("--inspect" one folder, the others none),
  // or no report and only the options the window's toolkit reads itself ("-style Fusion",
  // "--platform offscreen"). An unknown option, a misspelt one or a stray word would
  // otherwise start the window, or a report that ignores it, as if nothing were wrong.
  [[nodiscard]] static std::optional<std::string> commandLineProblem(
      const std::vector<std::string>& arguments);
  // The usage, printed on standard error after such a problem; ends with a line break.
  [[nodiscard]] static std::string usage();

  // Runs the report the command line asks for and returns the process's exit status. First
  // the command line, the folder of "--inspect" and the launch environment are checked; one
  // that cannot be used prints its line (and, for the command line, the usage) on `err` and
  // gives 2 with nothing scanned. Otherwise it scans with every catalog tool, prints
  // "context: <label>" and the report to `out`, and gives 0. Without a report it prints the
  // usage and gives 2.
  static int run(const std::vector<std::string>& arguments, const Environment& environment,
                 std::ostream& out, std::ostream& err);

  // Why the folder given to "--inspect" cannot be inspected, naming it; nothing when it can.
  [[nodiscard]] static std::optional<std::string> inspectFolderProblem(const std::string& folder);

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
