/*
 * Plans and verifies emptying the system resolver's DNS cache, and lists the browsers that keep a
 * cache of their own. The service takes its ResolverCacheFlush from ProgramPaths once, at
 * construction. responder() asks pgrep for the resolver's pid. currentFingerprint() turns that pid
 * into the single "installed" entry that plan(), fingerprint() and verify() all build on. plan()
 * refuses when no resolver runs; otherwise it returns one command step whose effects name the
 * browsers whose caches the flush leaves alone.
 */
#include "QuickTools/DNSCache.h"

#include "Core/Text.h"
#include "Inventory/MachineWording.h"

namespace benchloft {

// The rows are built on the first call and live for the whole program, so the returned reference
// stays valid. Safari has no address, which keeps it out of ownCacheNames.
const std::vector<BrowserDNSCache>& BrowserDNSCache::onMac() {
  static const std::vector<BrowserDNSCache> rows = {
      {"Safari", std::nullopt, "Uses the Mac's cache: clearing it above is enough."},
      {"Chrome, Edge, Brave, Arc", "chrome://net-internals/#dns",
       "Open the address and press \u201CClear host cache\u201D."},
      {"Firefox", "about:networking#dns",
       "Open the address and press \u201CClear DNS Cache\u201D."},
  };
  return rows;
}

const std::vector<BrowserDNSCache>& BrowserDNSCache::onLinux() {
  // Every Chromium build for Linux keeps its own host cache above the system resolver, and each
  // of them (Edge, Brave and Vivaldi too) still opens the chrome:// address of that page.
  static const std::vector<BrowserDNSCache> rows = {
      {"Chromium, Chrome, Edge, Brave, Vivaldi", "chrome://net-internals/#dns",
       "Each keeps its own cache: open the address and press \u201CClear host cache\u201D."},
      {"Firefox", "about:networking#dns",
       "Keeps its own cache: open the address and press \u201CClear DNS Cache\u201D."},
  };
  return rows;
}

// Follows MachineWording, not a ProgramPaths table; plan() picks its rows by paths_.isLinux()
// instead.
const std::vector<BrowserDNSCache>& BrowserDNSCache::all() {
  return MachineWording::current().isMac() ? onMac() : onLinux();
}

// Only rows with an address count. For onMac() this gives "Chrome, Edge, Brave, Arc" and
// "Firefox", joined as "Chrome, Edge, Brave, Arc and Firefox".
std::string BrowserDNSCache::ownCacheNames(const std::vector<BrowserDNSCache>& rows) {
  std::vector<std::string> names;
  for (const auto& row : rows) {
    if (row.address) names.push_back(row.browser);
  }
  // One name comes back alone and no name gives an empty string, so " and " is only added between
  // two or more names.
  if (names.size() < 2) return names.empty() ? std::string() : names.front();
  const std::string last = names.back();
  names.pop_back();
  return join(names, ", ") + " and " + last;
}

// flush_ is read from paths_ after paths_ has been moved in; this works only because paths_ is
// declared before flush_.
DNSCacheService::DNSCacheService(std::shared_ptr<CommandRunning> runner,
                                 std::shared_ptr<const Clock> clock, ProgramPaths paths)
    : runner_(std::move(runner)),
      clock_(std::move(clock)),
      paths_(std::move(paths)),
      flush_(paths_.resolverCacheFlush()) {}

PlanSubject DNSCacheService::subject() {
  return PlanSubject{"dns-cache", "DNS cache", "system", std::nullopt, {}};
}

std::optional<std::string> DNSCacheService::responder() const {
  Command command;
  command.executable = paths_.path("/usr/bin/pgrep");
  command.arguments = flush_.pgrepArguments;
  command.timeout = 5;
  command.maxOutputBytes = 256'000;
  const CommandResult result = runner_->run(command);
  // A failed run, such as pgrep finding no match, counts the same as a resolver that is not
  // running.
  if (!result.succeeded()) return std::nullopt;
  // Output "412\r\n" becomes "412\n\n", and the first non-empty line, "412", is the pid.
  std::string text = replaceAll(result.stdoutText, "\r", "\n");
  for (const auto& line : splitAt(text, '\n')) {
    if (!line.empty()) return line;
  }
  return std::nullopt;
}

Fingerprint DNSCacheService::currentFingerprint() const {
  auto pid = responder();
  return {{"installed", pid ? flush_.process + " pid " + *pid : std::string("not running")}};
}

Fingerprint DNSCacheService::fingerprint(const PlanSubject&) { return currentFingerprint(); }

std::expected<OperationPlan, CheckFailure> DNSCacheService::plan() const {
  Fingerprint fingerprint = currentFingerprint();
  // The refusal hangs on the exact text currentFingerprint writes when responder() finds nothing.
  if (fingerprint["installed"] == "not running") {
    return std::unexpected(CheckFailure{flush_.process + ", the " + flush_.resolverName +
                                        ", was not found running, so there is no cache to clear."});
  }
  Command command;
  command.executable = flush_.executable;
  command.arguments = flush_.arguments;
  // Time to answer the system's password dialog.
  command.timeout = 180;
  command.maxOutputBytes = 256'000;

  OperationPlan plan;
  plan.kind = OperationPlan::Kind::flushCache;
  // With machine "Mac" this reads "Clear this Mac's DNS cache".
  plan.title = "Clear this " + flush_.machine + "'s DNS cache";
  plan.managerName = flush_.resolverName;
  plan.scope = "This " + flush_.machine + ", all users";
  plan.target = flush_.process;
  plan.steps = {PlanStep::command(std::move(command), flush_.note)};
  plan.effects = {
      "Runs as administrator: " + flush_.privilegedLine,
      "Every app looks names up again on its next connection. Nothing is deleted from disk and "
      "no connection is closed.",
      // The browsers of the system the flush acts on: this one's, never the sandbox's sample Mac.
      BrowserDNSCache::ownCacheNames(paths_.isLinux() ? BrowserDNSCache::onLinux()
                                                      : BrowserDNSCache::onMac()) +
          " keep their own DNS cache; this does not clear it."};
  plan.warnings = {
      "It does not help when the DNS server you use still returns the old answer: that one "
      "expires with the record's TTL."};
  plan.requiresNetwork = false;
  plan.subject = subject();
  plan.fingerprint = std::move(fingerprint);
  // Taken from the injected clock, so tests can fix the time.
  plan.createdAt = clock_->now();
  plan.isMajorChange = false;
  return plan;
}

Verification DNSCacheService::verify(const PlanSubject&) {
  auto pid = responder();
  if (!pid) {
    // The observed text uses the same "<process> pid <id>" or "not running" wording as the
    // fingerprint.
    return Verification{"not running", false,
                        flush_.process + " is not running after the command."};
  }
  // Only the resolver's presence is read: whether the flush command succeeded is the step's
  // own result, which the coordinator weighs beside this one.
  return Verification{flush_.process + " pid " + *pid, true,
                      flush_.process + " is running (pid " + *pid + "). " + flush_.unreadable};
}

}  // namespace benchloft
