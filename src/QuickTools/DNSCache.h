#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/CommandRunner.h"
#include "Core/Store.h"
#include "Managers/CheckFailure.h"
#include "Managers/OperationPlan.h"
#include "Platform/ProgramPaths.h"

namespace benchloft {

// A browser (family) and how its DNS cache is cleared.
struct BrowserDNSCache {
  std::string browser;
  std::optional<std::string> address;  // the browser's internal page, when it has one
  std::string instruction;

  // A Mac's: Safari (the system's cache); the Chromium browsers; Firefox.
  static const std::vector<BrowserDNSCache>& onMac();
  // Linux's: the Chromium browsers and Firefox, each with a cache of its own. No browser there
  // reads the system resolver's cache the way Safari does on a Mac.
  static const std::vector<BrowserDNSCache>& onLinux();
  // Those of the machine this process looks after (MachineWording::current()).
  static const std::vector<BrowserDNSCache>& all();
  // The browsers of `rows` that keep a cache of their own, as a sentence's list:
  // "Chrome, Edge, Brave, Arc and Firefox".
  [[nodiscard]] static std::string ownCacheNames(const std::vector<BrowserDNSCache>& rows);

  bool operator==(const BrowserDNSCache&) const = default;
};

// Plans the flush of the system resolver's cache, and verifies it (manager id "dns-cache"):
// the fingerprint names the running resolver process, the verification checks that it runs
// after the flush. Holds no mutable state; shared between threads.
class DNSCacheService final : public PlanVerifier {
 public:
  DNSCacheService(std::shared_ptr<CommandRunning> runner, std::shared_ptr<const Clock> clock,
                  ProgramPaths paths = ProgramPaths::forThisSystem());

  // One reviewed command step, or the refusal when no resolver runs.
  [[nodiscard]] std::expected<OperationPlan, CheckFailure> plan() const;

  // {"installed": "<process> pid <id>" or "not running"}; ignores the subject.
  [[nodiscard]] Fingerprint fingerprint(const PlanSubject& subject) override;
  // Confirmed when the resolver process runs; ignores the subject.
  [[nodiscard]] Verification verify(const PlanSubject& subject) override;

  [[nodiscard]] static PlanSubject subject();

 private:
  [[nodiscard]] std::optional<std::string> responder() const;
  [[nodiscard]] Fingerprint currentFingerprint() const;

  std::shared_ptr<CommandRunning> runner_;
  std::shared_ptr<const Clock> clock_;
  ProgramPaths paths_;
  ResolverCacheFlush flush_;
};

}  // namespace benchloft
