// Two goals of the update road.
//
// Check: a snapshot of 500 packages spread over every package kind (two Homebrew prefixes, two
// Node prefixes, the nine language kinds), where every manager command and every registry
// request answers after 200 ms. Each source is first checked alone to find the slowest one; the
// whole check with refresh must then take at most 1.5 times that, because different managers
// and prefixes are consulted at the same time.
//
// Batch: 1,000 entries whose plans have no steps and a verifier that answers at once, run
// through the real coordinator. Everything measured is the batch's own work and the
// coordinator's (goal: under 1 ms per entry).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "Features/Batch.h"
#include "Managers/Updates.h"

namespace {

using namespace benchloft;
using Kind = ManagedPackage::Kind;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Every fake manager command and registry request waits this long, so a source's time is almost
// all waiting and checks that run at the same time show up as a shorter whole.
constexpr auto kDelay = std::chrono::milliseconds(200);
// The number of package rows in the snapshot, and also the number of toolchain lines the fake
// rustup lists; the timed check must return exactly this many package rows.
constexpr int kPackages = 500;

// Waits until the delay has passed in 5 ms sleeps, so the wait can run up to about 5 ms over; a
// stop request ends it at the next wake, so a cancelled check does not sit out the full delay.
void pause(std::stop_token stop) {
  const auto until = Clock::now() + kDelay;
  while (Clock::now() < until && !stop.stop_requested()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Answers every manager command after the delay with an "everything current" listing.
class SlowRunner final : public CommandRunning {
 protected:
  // Chooses the output by the executable's name ending: the brew "update" command gets empty
  // output and any other brew command an empty formula and cask listing, npm gets an empty object,
  // rustup gets one up-to-date line per package index, any other executable whose first argument
  // is "global" gets an empty installed list, and the rest get nothing; every command exits with
  // 0.
  CommandResult execute(const Command& command, const OutputHandler&,
                        std::stop_token stop) override {
    pause(stop);
    const std::string& first = command.arguments.empty() ? std::string() : command.arguments[0];
    std::string out;
    if (command.executable.ends_with("/brew")) {
      out = first == "update" ? "" : R"({"formulae":[],"casks":[]})";
    } else if (command.executable.ends_with("/npm")) {
      out = "{}";
    } else if (command.executable.ends_with("/rustup")) {
      for (int i = 0; i < kPackages; ++i) {
        out += "toolchain-" + std::to_string(i) + " - Up to date : 1.0.0\n";
      }
    } else if (first == "global") {
      out = R"({"installed":[]})";
    }
    return CommandResult{CommandResult::Exited{0}, out, {}, false};
  }
};

// Answers each registry request after the delay with version 1.0.0, the version every package in
// the snapshot carries, shaped by the URL: PyPI, crates, a path ending in "/@latest", or a plain
// version object for all others.
class SlowHttp final : public HTTPFetching {
 public:
  std::expected<HTTPResponse, std::string> get(const std::string& url, double,
                                               std::stop_token stop) override {
    pause(stop);
    if (url.find("/pypi/") != std::string::npos)
      return HTTPResponse{R"({"info":{"version":"1.0.0"}})", 200};
    if (url.find("/api/v1/crates/") != std::string::npos) {
      return HTTPResponse{R"({"crate":{"max_stable_version":"1.0.0"}})", 200};
    }
    if (url.ends_with("/@latest")) return HTTPResponse{R"({"Version":"v1.0.0"})", 200};
    return HTTPResponse{R"({"version":"1.0.0"})", 200};
  }
};

struct Machine {
  fs::path root;
  MachineLayout layout;
  InventorySnapshot snapshot;

  Machine() {
    // mkdtemp replaces the X's in this writable array and creates the directory; the destructor
    // removes the whole tree.
    char pattern[] = "/tmp/benchloft-updates-bench-XXXXXX";
    root = ::mkdtemp(pattern);
    layout.home = (root / "home").string();
    // Writes a file holding only a shebang line, with its parent directories, and gives the owner
    // every permission, so each manager finds an executable at the path it expects while every
    // command goes to SlowRunner instead.
    auto executable = [&](const fs::path& path) {
      fs::create_directories(path.parent_path());
      FILE* file = std::fopen(path.c_str(), "w");
      std::fputs("#!/bin/sh\n", file);
      std::fclose(file);
      fs::permissions(path, fs::perms::owner_all);
    };
    const std::vector<std::string> brews = {(root / "brew1").string(), (root / "brew2").string()};
    const std::vector<std::string> nodes = {(root / "node1").string(), (root / "node2").string()};
    const std::string ruby = (root / "ruby").string();
    for (const auto& p : brews) executable(fs::path(p) / "bin/brew");
    for (const auto& p : nodes) executable(fs::path(p) / "bin/npm");
    executable(fs::path(ruby) / "bin/gem");
    executable(fs::path(layout.home) / ".cargo/bin/rustup");
    // Composer and PHP are also installations in the snapshot; each gets an ID of the form
    // "tool|path" and is active for its own name.
    for (const char* tool : {"composer", "php"}) {
      const fs::path path = root / "bin" / tool;
      executable(path);
      Installation i;
      i.toolID = tool;
      i.id = std::string(tool) + "|" + path.string();
      i.resolvedPath = path.string();
      i.activeFor = {tool};
      snapshot.installations.push_back(i);
    }
    snapshot.brewPrefixes = brews;

    struct Slot {
      Kind kind;
      std::string prefix;
    };
    // Thirteen slots, one per source: both Homebrew prefixes (formula and cask), both Node
    // prefixes, and the language kinds under the home directory.
    const std::vector<Slot> slots = {
        {Kind::formula, brews[0]},
        {Kind::cask, brews[1]},
        {Kind::npmGlobal, nodes[0]},
        {Kind::npmGlobal, nodes[1]},
        {Kind::gem, ruby},
        {Kind::composerGlobal, layout.home + "/.composer"},
        {Kind::pipx, layout.home + "/.local/pipx"},
        {Kind::uvTool, layout.home + "/.local/share/uv/tools"},
        {Kind::cargo, layout.home + "/.cargo"},
        {Kind::rustToolchain, layout.home + "/.rustup"},
        {Kind::goBinary, layout.home + "/go/bin"},
        {Kind::pnpmGlobal, layout.home + "/Library/pnpm"},
        {Kind::bunGlobal, layout.home + "/.bun"},
    };
    for (int i = 0; i < kPackages; ++i) {
      // Package i goes to slot i % 13, so 500 packages give 39 each to the first six slots and 38
      // to the other seven (13 × 38 + 6 = 500).
      const Slot& slot = slots[static_cast<std::size_t>(i) % slots.size()];
      ManagedPackage p;
      p.kind = slot.kind;
      p.prefix = slot.prefix;
      // Toolchains are named "toolchain-i" so that they match the lines the fake rustup lists.
      p.name = (slot.kind == Kind::rustToolchain ? "toolchain-" : "pkg") + std::to_string(i);
      if (slot.kind == Kind::goBinary) p.module = "example.com/" + p.name;
      p.version = "1.0.0";
      p.installedOnRequest = true;
      snapshot.packages.push_back(std::move(p));
    }
  }
  // The error_code overload keeps a failed removal from throwing in the destructor.
  ~Machine() {
    std::error_code error;
    fs::remove_all(root, error);
  }

  // All three adapters share one runner and one clock; only the language adapter gets the slow
  // HTTP fetcher.
  UpdatesService service() const {
    auto runner = std::make_shared<SlowRunner>();
    auto clock = std::make_shared<SystemClock>();
    return UpdatesService{
        HomebrewAdapter(runner, layout, clock), NpmAdapter(runner, layout, clock),
        LanguagePackageAdapter(runner, layout, std::make_shared<SlowHttp>(), clock), layout, clock};
  }
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_CheckWithRefresh(benchmark::State& state) {
  Machine machine;
  const UpdatesService service = machine.service();

  // Each source alone: one Homebrew prefix, one Node prefix, or one language kind and prefix.
  double slowest = 0;
  std::string slowestName;
  std::vector<std::string> keys;
  for (const auto& p : machine.snapshot.packages) {
    // Casks count as formulae, so the key follows the prefix: brew1 and brew2 give two different
    // keys, and the thirteen slots give thirteen sources.
    const std::string key =
        toString(p.kind == Kind::cask ? Kind::formula : p.kind) + "|" + p.prefix;
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  // Each source is checked on a copy of the snapshot that keeps only its packages and, for a
  // Homebrew key, its own prefix; other sources run with no Homebrew prefix, while the
  // installations stay in every copy.
  for (const auto& key : keys) {
    InventorySnapshot one = machine.snapshot;
    one.packages.clear();
    one.brewPrefixes.clear();
    for (const auto& p : machine.snapshot.packages) {
      if (toString(p.kind == Kind::cask ? Kind::formula : p.kind) + "|" + p.prefix == key) {
        one.packages.push_back(p);
      }
    }
    for (const auto& prefix : machine.snapshot.brewPrefixes) {
      if (key.ends_with("|" + prefix)) one.brewPrefixes.push_back(prefix);
    }
    const auto start = Clock::now();
    benchmark::DoNotOptimize(service.check(one, true));
    const double took = seconds(Clock::now() - start);
    if (took > slowest) {
      slowest = took;
      // Only the kind part of the key is kept, so the printed name of a Homebrew source does not
      // say which prefix it was.
      slowestName = key.substr(0, key.find('|'));
    }
  }

  double whole = 0;
  // Runs once (Iterations(1)), so `whole` is the time of that single whole check, and that is also
  // the time reported to the framework.
  for (auto _ : state) {
    const auto start = Clock::now();
    UpdateCheck check = service.check(machine.snapshot, true);
    whole = seconds(Clock::now() - start);
    state.SetIterationTime(whole);
    // One row per package; the composer and php installations add their read-only rows.
    const auto packageRows =
        std::count_if(check.items.begin(), check.items.end(),
                      [](const UpdateItem& row) { return row.source != UpdateItem::Source::tool; });
    // A check that did not refresh metadata or lost any package row would be timed on less work
    // than the goal assumes, so the run is marked as failed.
    if (!check.refreshedMetadata || packageRows != kPackages) {
      state.SkipWithError("the check did not consult every source");
    }
  }
  state.counters["slowest_source_s"] = slowest;
  state.counters["whole_check_s"] = whole;
  // The goal is a ratio of at most 1.5; with 200 ms answers, a check that ran its sources one
  // after another would come far above it.
  state.counters["ratio"] = whole / slowest;
  std::printf(
      "check with refresh: %.2f s; slowest source alone (%s): %.2f s; ratio %.2f (goal <= 1.5)\n",
      whole, slowestName.c_str(), slowest, whole / slowest);
}
BENCHMARK(BM_CheckWithRefresh)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Its fingerprint matches the one each plan carries, and its verification reports the same 1.0 as
// correct, so every entry verifies without any waiting.
class InstantVerifier final : public PlanVerifier {
 public:
  Fingerprint fingerprint(const PlanSubject&) override { return {{"installed", "1.0"}}; }
  Verification verify(const PlanSubject&) override { return {"1.0", true, "Still 1.0."}; }
};

// Each command exits with 0 and no output.
class NoRunner final : public CommandRunning {
 protected:
  CommandResult execute(const Command&, const OutputHandler&, std::stop_token) override {
    return CommandResult{CommandResult::Exited{0}, {}, {}, false};
  }
};

void BM_BatchOfNoOps(benchmark::State& state) {
  constexpr int kEntries = 1000;
  std::vector<BatchEntry> entries;
  for (int i = 0; i < kEntries; ++i) {
    OperationPlan plan;
    plan.kind = OperationPlan::Kind::upgrade;
    plan.title = "Upgrade tool " + std::to_string(i);
    plan.managerName = "Bench";
    // The subject's first field, "bench", is the key under which the registry below holds
    // InstantVerifier.
    plan.subject = PlanSubject{"bench", "tool" + std::to_string(i), "/prefix", std::nullopt, {}};
    plan.fingerprint = {{"installed", "1.0"}};
    entries.push_back(
        BatchEntry{"tool" + std::to_string(i), plan.title, plan, std::nullopt, false});
  }
  double perEntry = 0;
  for (auto _ : state) {
    // A fresh coordinator each round, made without an operation log, so no state from an earlier
    // round carries over.
    auto coordinator = std::make_shared<OperationCoordinator>(
        std::make_shared<NoRunner>(),
        OperationCoordinator::Registry{{"bench", std::make_shared<InstantVerifier>()}},
        std::make_shared<SystemClock>(), "/home/bench");
    BatchRunner runner(coordinator);
    std::size_t updates = 0;
    const auto start = Clock::now();
    // The handler counts the runner's reports; the check below requires exactly two per entry,
    // 2,000 for 1,000 entries.
    BatchSummary summary = runner.run(entries, [&](const std::vector<BatchEntry>&) { ++updates; });
    const double took = seconds(Clock::now() - start);
    state.SetIterationTime(took);
    // Comes from the last of the three rounds only, not from their mean.
    perEntry = took / kEntries;
    if (summary.completed().size() != static_cast<std::size_t>(kEntries) ||
        updates != 2 * kEntries) {
      state.SkipWithError("the batch did not complete every entry");
    }
  }
  state.counters["ms_per_entry"] = perEntry * 1000;
  std::printf("batch of %d no-op entries: %.1f microseconds per entry (goal < 1 ms)\n", kEntries,
              perEntry * 1e6);
}
BENCHMARK(BM_BatchOfNoOps)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// Unlike the window benchmarks, this program uses the framework's own main, with no application
// object.
BENCHMARK_MAIN();
