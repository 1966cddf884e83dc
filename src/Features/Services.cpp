/*
 * Lists listening TCP ports by running lsof and parsing its field output, then builds on that
 * listing to diagnose and control the processes behind a port. PortsService runs and parses lsof.
 * ServicesInspector asks ps and launchctl about each listener and classifies its manager as a
 * Homebrew service, a launchd job, an application bundle, Laravel Herd or none. For a diagnosis it
 * then prepares a stop or restart plan, which is either a `brew services` command or a single
 * SIGTERM; every other case is refused with a CheckFailure. The plan's subject carries the port,
 * pid, action, command and user that PortVerifier reads back, both for the fingerprint taken when
 * planning and for polling the port afterwards.
 */
#include "Features/Services.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "Core/Redactor.h"
#include "Core/Text.h"

namespace benchloft {
namespace {

// A decimal integer with an optional sign, nothing else.
std::optional<int64_t> integer(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // A bare sign is refused as empty. At most 18 digits are read, so value * 10 + digit stays below
  // int64's limit of about 9.2e18. For example, "-42" reads 42 and is then negated.
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

std::string lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  // Trailing slashes are trimmed first, so "/usr/bin/" gives "bin". A path that is only slashes
  // gives "/", and a name with no slash is returned whole.
  return std::string(slash == std::string_view::npos || path.size() == 1 ? path
                                                                          : path.substr(slash + 1));
}

bool exists(const std::string& path) {
  // The error_code overload turns an unreadable path into "absent" instead of an exception.
  std::error_code error;
  return std::filesystem::exists(path, error);
}

std::string extra(const PlanSubject& subject, const std::string& key) {
  // An absent key gives an empty string. Callers that must tell absent from empty test
  // `extra.contains` themselves.
  auto it = subject.extra.find(key);
  return it == subject.extra.end() ? std::string() : it->second;
}

// Homebrew formula names; anything else (an option, a path) never reaches brew's command line.
bool isFormulaName(std::string_view name) {
  // A leading "-" could be read as an option and a leading "." as a relative path. The character
  // set has no "/" and no upper case, so no path can pass.
  if (name.empty() || name[0] == '-' || name[0] == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '@' || c == '+' ||
           c == '.' || c == '_' || c == '-';
  });
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Listening ports

std::string ListeningPort::id() const { return std::to_string(pid) + "|" + std::to_string(port); }

bool ListeningPort::isLocalOnly() const {
  // all_of is true on an empty list, although parse never builds a listener without an address.
  return std::all_of(addresses.begin(), addresses.end(), [](const std::string& address) {
    return address == "127.0.0.1" || address == "[::1]" || address == "localhost";
  });
}

PortsService::PortsService(std::shared_ptr<CommandRunning> runner, ProgramPaths paths)
    : runner_(std::move(runner)), paths_(std::move(paths)) {}

Command PortsService::command() const {
  Command command;
  command.executable = paths_.path("/usr/sbin/lsof");
  // -n and -P keep hosts and ports numeric. The -F fields are p (pid), c (command), L (login) and
  // n (name, "address:port"), each on its own line and prefixed by its letter.
  command.arguments = {"-nP", "-iTCP", "-sTCP:LISTEN", "-F", "pcLn"};
  command.timeout = 10;
  command.maxOutputBytes = 1'000'000;
  return command;
}

std::expected<std::vector<ListeningPort>, ToolFailure> PortsService::listening(
    std::stop_token stop) const {
  const CommandResult result = runner_->run(command(), stop);
  const auto status = result.exitStatus();
  // lsof exits with 1 when nothing matches, so status 1 with no output is an empty listing. Status
  // 1 with output, or any other status, is a failure.
  if (status == 0 || (status == 1 && result.stdoutText.empty())) return parse(result.stdoutText);
  return std::unexpected(
      ToolFailure::other("lsof could not list ports: " + result.failureSummary()));
}

std::vector<ListeningPort> PortsService::parse(std::string_view output) {
  // pid, command and user carry over from earlier lines to every later "n" line until the next "p"
  // line starts another process.
  int64_t pid = 0;
  std::string command;
  std::string user;
  std::map<std::string, ListeningPort> byKey;
  std::vector<std::string> order;
  for (const auto& line : splitAt(output, '\n')) {
    if (line.empty()) continue;
    const char tag = line[0];
    const std::string_view value = std::string_view(line).substr(1);
    switch (tag) {
      case 'p':
        // An unreadable pid becomes 0 instead of dropping the process's lines.
        pid = integer(value).value_or(0);
        // Cleared so that one process's command or user never leaks into the next process's
        // entries.
        command.clear();
        user.clear();
        break;
      case 'c':
        command = replaceAll(value, "\\x20", " ");
        break;
      case 'L':
        user = std::string(value);
        break;
      case 'n': {
        // The last colon splits off the port, because IPv6 names such as "[::1]:5432" contain
        // colons of their own. "*:8080" gives the address "*".
        const auto colon = value.rfind(':');
        if (colon == std::string_view::npos) break;
        const std::string_view portText = value.substr(colon + 1);
        // This refuses "*" and signed text such as "+80", which integer alone would accept.
        if (portText.empty() || !std::all_of(portText.begin(), portText.end(),
                                             [](char c) { return c >= '0' && c <= '9'; })) {
          break;
        }
        const auto port = integer(portText);
        // Only more than 18 digits can still fail here.
        if (!port) break;
        std::string address(value.substr(0, colon));
        const std::string key = std::to_string(pid) + "|" + std::to_string(*port);
        auto it = byKey.find(key);
        if (it == byKey.end()) {
          byKey.emplace(key, ListeningPort{*port, {std::move(address)}, pid, command, user});
          // `order` keeps first appearance; the map serves only for lookup, so the later sort by
          // port and pid decides the final order.
          order.push_back(key);
        } else if (std::find(it->second.addresses.begin(), it->second.addresses.end(), address) ==
                   it->second.addresses.end()) {
          it->second.addresses.push_back(std::move(address));
        }
        break;
      }
      default:
        break;
    }
  }
  std::vector<ListeningPort> result;
  result.reserve(order.size());
  for (const auto& key : order) result.push_back(std::move(byKey.at(key)));
  std::stable_sort(result.begin(), result.end(), [](const ListeningPort& a, const ListeningPort& b) {
    return a.port != b.port ? a.port < b.port : a.pid < b.pid;
  });
  return result;
}

// ---------------------------------------------------------------------------------------------
// Port verifier

PortVerifier::Holder PortVerifier::holder(const PlanSubject& subject) const {
  // The subject's name holds the port as text; a name that is not an integer makes the holder
  // unknown without running lsof.
  const auto port = integer(subject.name);
  if (!port) return Holder{"unknown", {}, false};
  auto listing = ports_.listening();
  if (!listing) return Holder{"unknown", {}, false};
  // known stays true only when lsof answered, so "free" is a fact while "unknown" is not.
  Holder result{"", {}, true};
  for (const auto& listener : *listing) {
    if (listener.port != *port) continue;
    if (!result.text.empty()) result.text += ", ";
    result.text += "pid " + std::to_string(listener.pid) + " (" + listener.command + ")";
    result.listeners.push_back(listener);
  }
  if (result.listeners.empty()) result.text = "free";
  return result;
}

Fingerprint PortVerifier::fingerprint(const PlanSubject& subject) {
  const Holder current = holder(subject);
  const std::string command = extra(subject, "command");
  const std::string user = extra(subject, "user");
  // The planned process still holds the port only when the same pid runs the same program (and,
  // when the plan names one, as the same user): a reused pid is another process.
  const bool planned = std::any_of(
      current.listeners.begin(), current.listeners.end(), [&](const ListeningPort& listener) {
        // location is the planned pid as decimal text. Without a "user" entry, any user matches.
        return std::to_string(listener.pid) == subject.location && listener.command == command &&
               (!subject.extra.contains("user") || listener.user == user);
      });
  // This text equals the one plan() recorded while the planned process still runs, so an unchanged
  // port gives an unchanged fingerprint.
  if (planned) return {{"installed", "pid " + subject.location + " (" + command + ")"}};
  // This yields "unknown" or "free".
  if (!current.known || current.listeners.empty()) return {{"installed", current.text}};
  // Name the owner where the planned pid now runs as someone else, so that the text cannot
  // equal the planned process's.
  std::string text;
  for (const auto& listener : current.listeners) {
    if (!text.empty()) text += ", ";
    text += "pid " + std::to_string(listener.pid) + " (" + listener.command;
    if (std::to_string(listener.pid) == subject.location && subject.extra.contains("user") &&
        listener.user != user) {
      text += ", user " + listener.user;
    }
    text += ")";
  }
  return {{"installed", text}};
}

Verification PortVerifier::verify(const PlanSubject& subject) {
  const bool isStop = subject.expectedVersion == "stop";
  // The trailing space keeps pid 812 from matching "pid 8120 (node)".
  const std::string probe = "pid " + subject.location + " ";
  const auto holdsPlanned = [&](const Holder& h) { return h.text.find(probe) != std::string::npos; };
  // A port that cannot be read settles neither plan: "unknown" is no proof of a restart.
  const auto settled = [&](const Holder& h) {
    // A stop is settled only by "free"; "unknown" keeps the loop polling.
    if (isStop) return h.text == "free";
    return h.known && h.text != "free" && !holdsPlanned(h);
  };
  Holder current = holder(subject);
  // The loop makes at most attempts_ pauses and attempts_ + 1 reads; with the defaults of 12
  // pauses of 500,000,000 ns that is about six seconds. Zero attempts gives a single read.
  for (int64_t pass = 1; pass <= attempts_; ++pass) {
    if (settled(current)) break;
    std::this_thread::sleep_for(std::chrono::nanoseconds(delay_));
    current = holder(subject);
  }
  const std::string& name = subject.name;
  if (isStop) {
    if (current.text == "free") return Verification{current.text, true, "Port " + name + " is free."};
    return Verification{current.text, false,
                        "Port " + name + " is still held by " + current.text + "."};
  }
  const std::string command = extra(subject, "command");
  // Another program that took the port is not the restarted service.
  const bool sameProgram =
      !subject.extra.contains("command") ||
      std::any_of(current.listeners.begin(), current.listeners.end(),
                  [&](const ListeningPort& listener) { return listener.command == command; });
  // A restart fails while the port is unreadable or free, while the old pid still holds it (pid
  // only, whatever its program), or when no holder runs the planned command.
  if (!current.known || current.text == "free" || holdsPlanned(current) || !sameProgram) {
    return Verification{current.text, false,
                        "After the restart the port shows: " + current.text + "."};
  }
  return Verification{current.text, true, "Port " + name + " is now held by " + current.text + "."};
}

// ---------------------------------------------------------------------------------------------
// Diagnosis

std::string PortDiagnosis::managerDescription() const {
  switch (manager.kind) {
    case Manager::Kind::brewService:
      return "Homebrew service \u201C" + manager.name + "\u201D";
    case Manager::Kind::launchd:
      return "launchd job " + manager.label;
    case Manager::Kind::application:
      return manager.text;
    case Manager::Kind::none:
      break;
  }
  // Kind::none breaks out of the switch to reach this default text.
  return "No managing service identified";
}

std::string PortDiagnosis::report() const {
  std::string addresses;
  for (const auto& address : listener.addresses) {
    if (!addresses.empty()) addresses += ", ";
    addresses += address;
  }
  // The port line and the process line always come first. The executable, command-line and parent
  // lines appear only when known, then one line for the manager and one per evidence item.
  std::vector<std::string> lines = {
      "Port " + std::to_string(listener.port) + " (" + addresses + ")",
      "Process: " + listener.command + " (pid " + std::to_string(listener.pid) + ", user " +
          listener.user + ")"};
  if (executablePath) lines.push_back("Executable: " + *executablePath);
  if (!commandLine.empty()) lines.push_back("Command line: " + commandLine);
  if (parentPID) {
    lines.push_back("Parent: " + parentCommand.value_or("?") + " (pid " +
                    std::to_string(*parentPID) + ")");
  }
  lines.push_back("Managed by: " + managerDescription());
  for (const auto& item : evidence) lines.push_back("Evidence: " + item);
  std::string text;
  for (const auto& line : lines) {
    if (!text.empty()) text += "\n";
    text += line;
  }
  return text;
}

ServicesInspector::ServicesInspector(std::shared_ptr<CommandRunning> runner, MachineLayout layout,
                                     PortsService ports, std::shared_ptr<const Clock> clock,
                                     ProgramPaths paths, std::string currentUser)
    : runner_(std::move(runner)),
      layout_(std::move(layout)),
      ports_(std::move(ports)),
      clock_(std::move(clock)),
      paths_(std::move(paths)),
      currentUser_(std::move(currentUser)) {}

std::string ServicesInspector::loginName() {
  // The effective user id is used. When there is no password entry, the name is empty.
  if (const passwd* entry = getpwuid(geteuid()); entry != nullptr && entry->pw_name != nullptr) {
    return entry->pw_name;
  }
  return {};
}

std::expected<std::vector<PortDiagnosis>, ToolFailure> ServicesInspector::diagnose(
    int64_t port, std::stop_token stop) const {
  auto listing = ports_.listening(stop);
  if (!listing) return std::unexpected(listing.error());
  // launchctl is read once per call, and its labels are shared by every listener on the port.
  const auto labels = launchdLabels();
  std::vector<PortDiagnosis> result;
  for (const auto& listener : *listing) {
    // The listing is sorted by port and then pid, so the matches come out pid ascending.
    if (listener.port == port) result.push_back(diagnose(listener, labels));
  }
  return result;
}

std::map<int64_t, std::string> ServicesInspector::parseLaunchdList(std::string_view output) {
  std::map<int64_t, std::string> labels;
  for (const auto& line : splitAt(output, '\n')) {
    std::vector<std::string> pieces;
    // Empty pieces are dropped, so runs of tabs count as one separator.
    for (auto& piece : splitAt(line, '\t')) {
      if (!piece.empty()) pieces.push_back(std::move(piece));
    }
    if (pieces.size() != 3) continue;
    // Lines whose first field is not an integer are skipped, such as the header and jobs shown
    // with "-" because they are not running. A repeated pid keeps the last label.
    if (auto pid = integer(pieces[0])) labels[*pid] = pieces[2];
  }
  return labels;
}

std::map<int64_t, std::string> ServicesInspector::launchdLabels() const {
  Command command;
  command.executable = paths_.path("/bin/launchctl");
  command.arguments = {"list"};
  command.timeout = 8;
  command.maxOutputBytes = 1'000'000;
  // The exit status is not checked. A failed run contributes whatever it printed, which usually
  // gives an empty map.
  return parseLaunchdList(runner_->run(command).stdoutText);
}

std::string ServicesInspector::psOutput(std::vector<std::string> arguments, int64_t cap) const {
  Command command;
  command.executable = paths_.path("/bin/ps");
  command.arguments = std::move(arguments);
  command.timeout = 5;
  command.maxOutputBytes = cap;
  // A failed or empty ps run yields empty text, which callers treat as unknown.
  return std::string(trimWhitespaceAndNewlines(runner_->run(command).stdoutText));
}

PortDiagnosis ServicesInspector::diagnose(const ListeningPort& listener,
                                          const std::map<int64_t, std::string>& labels) const {
  using Kind = PortDiagnosis::Manager::Kind;
  const std::string pid = std::to_string(listener.pid);
  PortDiagnosis diagnosis;
  diagnosis.listener = listener;

  // Linux's comm is the name cut to 15 characters; its exe column is the executable's path,
  // as comm is on macOS ("-" when it cannot be read).
  const std::string processColumns = paths_.isLinux() ? "ppid=,exe=" : "ppid=,comm=";
  // Example: after trimming, "1 /opt/homebrew/bin/postgres" gives parent 1 and that executable.
  // Text with no space gives only the parent.
  const std::string facts = psOutput({"-o", processColumns, "-p", pid}, 256'000);
  std::optional<std::string> executable;
  if (!facts.empty()) {
    const auto space = facts.find(' ');
    diagnosis.parentPID = integer(std::string_view(facts).substr(0, space));
    if (space != std::string::npos) {
      // The rest is trimmed because ps pads its columns with spaces.
      std::string rest(trimSpacesAndTabs(std::string_view(facts).substr(space + 1)));
      if (!rest.empty() && !(paths_.isLinux() && rest == "-")) executable = std::move(rest);
    }
  }
  // The home folder is passed so the redactor can rewrite paths under it.
  diagnosis.commandLine =
      Redactor::redact(psOutput({"-o", "args=", "-p", pid}, 4'000), layout_.home);
  // Pid 1 and any unreadable or zero parent are not looked up, which keeps parentCommand absent
  // for them.
  if (diagnosis.parentPID && *diagnosis.parentPID > 1) {
    diagnosis.parentCommand =
        lastPathComponent(psOutput({"-o", "comm=", "-p", std::to_string(*diagnosis.parentPID)},
                                   256'000));
  }

  std::optional<std::string> label;
  int64_t labelPID = listener.pid;
  // The listener's own pid is tried first, then its parent's. labelPID records which of the two
  // matched, for the evidence line.
  if (!labels.empty()) {
    if (auto it = labels.find(listener.pid); it != labels.end()) {
      label = it->second;
    } else if (diagnosis.parentPID) {
      if (auto parent = labels.find(*diagnosis.parentPID); parent != labels.end()) {
        label = parent->second;
        labelPID = *diagnosis.parentPID;
      }
    }
  }

  auto& manager = diagnosis.manager;
  const std::string herd = layout_.home + "/Library/Application Support/Herd";
  if (label && label->starts_with("homebrew.mxcl.")) {
    // Example: "homebrew.mxcl.postgresql@16" gives the formula "postgresql@16".
    const std::string name = label->substr(std::string("homebrew.mxcl.").size());
    const auto prefixes = layout_.presentBrewPrefixes();
    std::optional<std::string> prefix;
    for (const auto& candidate : prefixes) {
      if (exists(candidate + "/opt/" + name)) {
        prefix = candidate;
        break;
      }
    }
    // The first prefix that has opt/<formula> is preferred, then the first present prefix. With no
    // prefix at all, the job is treated as a plain launchd job.
    if (!prefix && !prefixes.empty()) prefix = prefixes.front();
    diagnosis.evidence.push_back("launchd lists pid " + std::to_string(labelPID) +
                                 " under the label " + *label + ".");
    if (exists(layout_.home + "/Library/LaunchAgents/" + *label + ".plist")) {
      diagnosis.evidence.push_back("Launch agent ~/Library/LaunchAgents/" + *label +
                                   ".plist exists (created by brew services).");
    }
    if (prefix) {
      manager = {Kind::brewService, name, *prefix, {}, {}};
    } else {
      manager = {Kind::launchd, {}, {}, *label, {}};
    }
  } else if (label && !label->starts_with("application.")) {
    diagnosis.evidence.push_back("launchd lists the process under the label " + *label + ".");
    manager = {Kind::launchd, {}, {}, *label, {}};
  } else if (executable && executable->find(".app/") != std::string::npos) {
    // Example: "/Applications/Visual Studio Code.app/Contents/MacOS/Electron" gives "Visual Studio
    // Code".
    const std::string bundle = lastPathComponent(executable->substr(0, executable->find(".app/")));
    diagnosis.evidence.push_back("The executable lives inside " + bundle + ".app.");
    manager = {Kind::application, {}, {}, {}, bundle + " (quit or configure it from the app)"};
  } else if (executable && executable->starts_with(herd)) {
    diagnosis.evidence.push_back("The executable lives inside Laravel Herd's support directory.");
    manager = {Kind::application, {}, {}, {}, "Laravel Herd (manage it from Herd)"};
  } else {
    std::string sentence =
        "No launchd label or application bundle matched; it was probably started from a terminal";
    if (diagnosis.parentCommand) sentence += " (parent: " + *diagnosis.parentCommand + ")";
    diagnosis.evidence.push_back(sentence + ".");
    // This resets the manager to Kind::none. Each branch above adds one or more evidence items,
    // which keeps `evidence` non-empty.
    manager = {};
  }
  // The path is abbreviated only after classification, because the Herd test needs the full home
  // path.
  if (executable) diagnosis.executablePath = layout_.abbreviate(*executable);
  return diagnosis;
}

std::expected<OperationPlan, CheckFailure> ServicesInspector::plan(
    Action action, const PortDiagnosis& diagnosis) const {
  using Kind = PortDiagnosis::Manager::Kind;
  const ListeningPort& listener = diagnosis.listener;
  const std::string port = std::to_string(listener.port);
  const std::string pid = std::to_string(listener.pid);
  const std::string& command = listener.command;
  const bool restart = action == Action::restart;

  OperationPlan plan;
  // These are the fields PortVerifier reads back. "user" is always written, so the verifier's user
  // check always applies to plans made here.
  plan.subject = PlanSubject{"port", port, pid, restart ? "restart" : "stop",
                             {{"command", command}, {"user", listener.user}}};
  plan.target = "port " + port;
  const auto& manager = diagnosis.manager;
  switch (manager.kind) {
    case Kind::brewService: {
      // The name comes from a launchd label, so it is checked before it becomes an argument of
      // brew.
      if (!isFormulaName(manager.name)) {
        return std::unexpected(
            CheckFailure{"The service name " + manager.name + " is not a Homebrew formula name."});
      }
      plan.subject.extra["lock"] = manager.prefix;
      Command step;
      // This runs the brew of the prefix chosen during diagnosis, the one that has the formula's
      // opt folder when one does.
      step.executable = manager.prefix + "/bin/brew";
      step.arguments = {"services", restart ? "restart" : "stop", manager.name};
      step.environment = {{"HOMEBREW_NO_AUTO_UPDATE", "1"}, {"HOMEBREW_NO_ENV_HINTS", "1"}};
      step.timeout = 60;
      step.maxOutputBytes = 256'000;
      plan.kind = OperationPlan::Kind::serviceControl;
      plan.title = std::string(restart ? "Restart" : "Stop") + " the " + manager.name + " service";
      plan.managerName = "Homebrew services";
      plan.scope = "Your user's launchd session";
      plan.steps = {PlanStep::command(
          std::move(step),
          "Uses the manager that started the service, so it is not relaunched behind your back.")};
      if (restart) {
        plan.effects = {"Restarts " + manager.name + ". Open connections are dropped and port " +
                        port + " is taken again by the new process."};
      } else {
        plan.effects = {
            "Stops " + manager.name +
                " and unloads its launch agent: it stays stopped after a restart until you start "
                "it again.",
            "Port " + port + " is released. Anything connected to " + manager.name +
                " loses its connection.",
            "Every project that uses this " + manager.name + " instance is affected."};
      }
      break;
    }
    case Kind::launchd:
      // This is refused because a signal would be undone by launchd restarting the job.
      return std::unexpected(CheckFailure{
          "Managed by the launchd job " + manager.label +
          ". Stopping it by signal would make launchd start it again, so control it with the "
          "tool that installed it."});
    case Kind::application:
      return std::unexpected(CheckFailure{"Managed by " + manager.text + "."});
    case Kind::none: {
      // Restart is refused here because a hand-started process has no manager to start it again.
      if (restart) {
        return std::unexpected(CheckFailure{
            "Only a managed service can be restarted. This process was started by hand."});
      }
      if (listener.user != currentUser_) {
        return std::unexpected(CheckFailure{"The process belongs to " + listener.user +
                                            ". Benchloft does not elevate privileges."});
      }
      // kill reads 0 as "my process group" and -1 as "every process I may signal".
      if (listener.pid <= 1) {
        return std::unexpected(CheckFailure{
            "The process id of the listener could not be read, so no signal is sent."});
      }
      Command step;
      step.executable = paths_.path("/bin/kill");
      // Only SIGTERM is sent, never SIGKILL.
      step.arguments = {"-TERM", pid};
      step.timeout = 10;
      step.maxOutputBytes = 256'000;
      plan.kind = OperationPlan::Kind::stopProcess;
      plan.title = "Ask " + command + " (pid " + pid + ") to quit";
      plan.managerName = "Process signal";
      plan.scope = "One process owned by you";
      plan.steps = {PlanStep::command(
          std::move(step), "SIGTERM lets the process shut down cleanly. No force kill is sent.")};
      plan.effects = {
          "Sends SIGTERM to pid " + pid + " (" + command + ").",
          "Unsaved state in that process is lost if it does not handle the signal.",
          "If a supervisor (a dev server, a container tool) restarts it, the port will be taken "
          "again; the check afterwards will show that."};
      break;
    }
  }
  // This records who holds the port at planning time from a fresh lsof run. fingerprint reads only
  // once, so the attempt count and delay given here play no part in it.
  plan.fingerprint = PortVerifier(ports_, 12, 500'000'000).fingerprint(plan.subject);
  plan.warnings = {};
  plan.requiresNetwork = false;
  plan.isMajorChange = false;
  // The time comes from the injected clock, not from the system clock directly.
  plan.createdAt = clock_->now();
  return plan;
}

}  // namespace benchloft
