/*
 * Scans the inventory, keeps the operation log and manages the terminal PATH that a second scan
 * uses. refreshInventory chains its stages: it scans the app context, publishes and saves it,
 * scans the terminal context when a PATH is stored, re-inspects the open projects, and only then
 * clears isScanning. The terminal PATH comes either from setTerminalPath or from probeLoginShell,
 * which runs the user's login shell and reads PATH between two markers. Both store the PATH in the
 * settings and start a fresh scan; clearTerminalPath removes it and rescans the same way.
 */
#include "App/AppModel.h"
#include "App/AppModelWork.h"
#include "Core/Files.h"
#include "Core/Paths.h"
#include "Core/Text.h"
#include "Inventory/Scanner.h"
#include "Inventory/ToolCatalog.h"

namespace benchloft {

using namespace appmodel;

namespace {

// The markers bracket the printed PATH, so anything the shell's start-up files print before or
// after it is ignored.
constexpr std::string_view kPathStart = "__BL_PATH__";
constexpr std::string_view kPathEnd = "__BL_END__";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Inventory and log

void AppModel::log(const OperationRecord& record) {
  auto operations = operations_;
  // A record with the same id replaces the old entry and moves to the front, e.g. [r3, r2, r1]
  // plus r2 gives [r2, r3, r1]; the list is newest first and cut to kOperationLogLimit.
  std::erase_if(operations, [&](const OperationRecord& kept) { return kept.id == record.id; });
  operations.insert(operations.begin(), record);
  if (operations.size() > kOperationLogLimit) operations.resize(kOperationLogLimit);
  setOperations(std::move(operations));
  // The document is the operation log's alone (the coordinator writes runs into it while they
  // go); a record it already holds as it is here is not written again.
  auto saving = QtConcurrent::run(
      &writer_, [log = services_.operationLog, record] { return log->put(record); });
  // writer_ has one thread, so this put lands in order with the other saves; a false result puts
  // the operations document's failure in the banner.
  after(this, saving, [this](bool saved) {
    if (!saved) saveFailed(std::string(kOperationsDocument));
  });
}

QFuture<void> AppModel::refreshInventory() {
  // A call while a scan runs starts nothing and returns at once; isScanning_ stays true until the
  // terminal scan and the project re-inspection have both finished.
  if (isScanning_) return ready();
  setIsScanning(true);

  const TimePoint now = services_.clock->now();
  EnvironmentContext app = services_.baseContext;
  app.capturedAt = now;
  InventoryScanner scanner(services_.layout, services_.runner, ToolCatalog::all(),
                           settings_.probeUnidentified);
  auto scanned = background([scanner = std::move(scanner), app = std::move(app),
                             now](std::stop_token stop) { return scanner.scan(app, now, stop); });
  auto terminalScanned = after(this, scanned, [this](InventorySnapshot snapshot) -> QFuture<void> {
    publishSnapshot(std::move(snapshot));
    // With no stored PATH, or in the sandbox, the terminal snapshot is cleared, so none outlives a
    // cleared PATH.
    if (!settings_.terminalPath || services_.layout.isSandbox) {
      setTerminalSnapshot(std::nullopt);
      return ready();
    }
    const TimePoint now = services_.clock->now();
    EnvironmentContext terminal;
    terminal.kind = EnvironmentContext::Kind::terminal;
    terminal.label = "Terminal";
    terminal.pathEntries = EnvironmentContext::split(*settings_.terminalPath);
    // The context carries the time the PATH was stored, not the scan time; the note reads e.g.
    // "PATH read from zsh login shell." for a probed PATH, or "PATH provided in Settings." when no
    // source is stored.
    terminal.capturedAt = settings_.terminalPathDate.value_or(now);
    terminal.note = "PATH " + settings_.terminalPathSource.value_or("provided in Settings") + ".";
    // A second scanner is needed because the first one was moved into its worker.
    InventoryScanner second(services_.layout, services_.runner, ToolCatalog::all(),
                            settings_.probeUnidentified);
    auto scannedTerminal =
        background([second = std::move(second), terminal = std::move(terminal),
                    now](std::stop_token stop) { return second.scan(terminal, now, stop); });
    return after(this, scannedTerminal,
                 [this](InventorySnapshot snapshot) { setTerminalSnapshot(std::move(snapshot)); });
  });
  return after(this, terminalScanned, [this] {
    // Projects are re-inspected against the new snapshot, in turn with other inspections, before
    // the scanning flag drops.
    return after(this, reinspectProjects(), [this] { setIsScanning(false); });
  });
}

void AppModel::publishSnapshot(InventorySnapshot snapshot) {
  setSnapshot(std::move(snapshot));
  // Saves the stored copy, because the argument was moved into snapshot_.
  save(*snapshot_, kInventoryDocument);
}

// ---------------------------------------------------------------------------------------------
// Terminal PATH

QFuture<void> AppModel::setTerminalPath(const std::string& pathText, const std::string& source) {
  const auto entries = EnvironmentContext::split(pathText);
  // A text with no entries changes nothing and starts no scan; otherwise the entries are stored
  // joined by colons, together with their source and the current time.
  if (entries.empty()) return ready();
  AppSettings settings = settings_;
  settings.terminalPath = join(entries, ":");
  settings.terminalPathSource = source;
  settings.terminalPathDate = services_.clock->now();
  setSettings(std::move(settings));
  return refreshInventory();
}

QFuture<void> AppModel::clearTerminalPath() {
  AppSettings settings = settings_;
  settings.terminalPath.reset();
  settings.terminalPathSource.reset();
  settings.terminalPathDate.reset();
  setSettings(std::move(settings));
  return refreshInventory();
}

QFuture<std::optional<std::string>> AppModel::probeLoginShell() {
  const auto& environment = dependencies_.processEnvironment;
  const auto shellVariable = environment.find("SHELL");
  // Without SHELL in the model's environment, /bin/zsh is tried.
  const std::string shell =
      shellVariable != environment.end() ? shellVariable->second : std::string("/bin/zsh");

  // Only a shell the system lists as a login shell is started; an unreadable list is empty.
  const auto shells = readTextFile(dependencies_.shellsFile, 1 << 20).value_or("");
  // The shell must equal one whole line of the list; when it does not, the reason is returned and
  // nothing is run.
  if (!contains(splitAt(shells, '\n'), shell)) {
    return readyValue(std::optional<std::string>(
        "The shell " + shell + " is not listed in /etc/shells, so it was not run."));
  }
  Command command;
  command.executable = shell;
  // -l and -i make the shell read its login and interactive start-up files, so the PATH it prints
  // is the one a terminal would get.
  command.arguments = {
      "-l", "-i", "-c",
      "printf '" + std::string(kPathStart) + "%s" + std::string(kPathEnd) + "' \"$PATH\""};
  // The timeout and output cap bound a shell whose start-up files hang or print without end.
  command.timeout = 15;
  command.maxOutputBytes = 100'000;
  auto ran = background([runner = services_.runner, command](std::stop_token stop) {
    return runner->run(command, stop);
  });
  return after(
      this, ran, [this, shell](CommandResult result) -> QFuture<std::optional<std::string>> {
        const std::string& out = result.stdoutText;
        const auto start = out.find(kPathStart);
        // The end marker is searched only after the start marker. Example:
        // "hello\n__BL_PATH__/usr/bin:/bin__BL_END__" yields "/usr/bin:/bin".
        const auto end = start == std::string::npos ? std::string::npos
                                                    : out.find(kPathEnd, start + kPathStart.size());
        // A missing marker, e.g. when the shell failed or timed out, gives a sentence with the
        // run's failure summary.
        if (end == std::string::npos) {
          return readyValue(std::optional<std::string>("The shell did not report a PATH (" +
                                                       result.failureSummary() + ")."));
        }
        const std::string path =
            out.substr(start + kPathStart.size(), end - start - kPathStart.size());
        // Success resolves to nothing once setTerminalPath's rescan has finished; the source names
        // only the shell's file name, e.g. "read from zsh login shell".
        return after(
            this, setTerminalPath(path, "read from " + lastPathComponent(shell) + " login shell"),
            [] { return std::optional<std::string>(); });
      });
}

}  // namespace benchloft
