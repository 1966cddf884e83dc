// Coordination overhead of the operation coordinator: 1,000 plans of one trivial step spread
// over 10 serial keys, executed from several threads. The runner and the verifier answer at
// once, so what is measured is the coordinator's own work (bookkeeping, locking, hand-over
// between runs of one key, record making and redaction). The same work done without the
// coordinator (runner + verifier + record fields) is measured too, and the difference per plan
// is reported as the overhead (goal: under 1 ms).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "Core/Redactor.h"
#include "Managers/OperationCoordinator.h"

namespace {

using namespace benchloft;

constexpr int kPlans = 1000;
constexpr int kKeys = 10;

// Its execute starts no process: it hands "done\n" to the handler and returns exit code 0, so no
// process cost enters either figure.
class InstantRunner final : public CommandRunning {
 protected:
  CommandResult execute(const Command&, const OutputHandler& onOutput, std::stop_token) override {
    if (onOutput) onOutput("done\n");
    return CommandResult{CommandResult::Exited{0}, "done\n", {}, false};
  }
};

// Its fingerprint equals the one every plan carries, so the before-run comparison always matches,
// and verify always reports success at 1.1.
class InstantVerifier final : public PlanVerifier {
 public:
  Fingerprint fingerprint(const PlanSubject&) override { return {{"installed", "1.0"}}; }
  Verification verify(const PlanSubject&) override { return {"1.1", true, "Now 1.1."}; }
};

std::vector<OperationPlan> makePlans() {
  std::vector<OperationPlan> plans;
  plans.reserve(kPlans);
  for (int i = 0; i < kPlans; ++i) {
    OperationPlan plan;
    plan.kind = OperationPlan::Kind::upgrade;
    plan.title = "Upgrade tool " + std::to_string(i);
    plan.managerName = "Bench";
    plan.target = "tool" + std::to_string(i);
    Command command;
    command.executable = "/usr/bin/true";
    command.arguments = {"upgrade", plan.target};
    plan.steps = {PlanStep::command(command, "Upgrade.")};
    // The third subject field takes 10 values. Plan 23 gets /prefix/3, as do plans 3, 13, …, 993,
    // which makes 100 plans per value.
    plan.subject =
        PlanSubject{"bench", plan.target, "/prefix/" + std::to_string(i % kKeys), std::nullopt, {}};
    plan.fingerprint = {{"installed", "1.0"}};
    plans.push_back(std::move(plan));
  }
  return plans;
}

// Clamps the core count to 2–8: an unknown count (0) gives 2, and 16 cores give 8.
int threadCount() {
  unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(cores < 2 ? 2 : (cores > 8 ? 8 : cores));
}

// Runs `work(plan)` for every plan, the plans dealt round-robin to the threads.
template <typename Work>
void runAll(const std::vector<OperationPlan>& plans, int threads, Work work) {
  // The jthreads join when workers goes out of scope, so runAll returns only after every plan is
  // done. That is what lets callers time it and capture locals by reference.
  std::vector<std::jthread> workers;
  workers.reserve(static_cast<std::size_t>(threads));
  for (int t = 0; t < threads; ++t) {
    // t is copied because the loop changes it. With 4 threads, thread 1 takes plans 1, 5, 9, …
    workers.emplace_back([&, t] {
      for (std::size_t i = static_cast<std::size_t>(t); i < plans.size();
           i += static_cast<std::size_t>(threads)) {
        work(plans[i]);
      }
    });
  }
}

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The same per-plan work without any coordination: read, run, verify, redact.
void directWork(const OperationPlan& plan, CommandRunning& runner, PlanVerifier& verifier) {
  // The fingerprint comparison, command run, verify and two redactions are the per-plan work the
  // coordinated run is compared against. Every plan from makePlans has exactly one command step,
  // so steps[0] exists.
  auto current = verifier.fingerprint(plan.subject);
  benchmark::DoNotOptimize(current == plan.fingerprint);
  auto result = runner.run(plan.steps[0].asCommand()->command, [](std::string_view) {});
  auto verification = verifier.verify(plan.subject);
  auto line = Redactor::redact(plan.steps[0].display(), "/Users/dev");
  auto tail = Redactor::redact(result.stdoutText, "/Users/dev");
  benchmark::DoNotOptimize(verification);
  benchmark::DoNotOptimize(line);
  benchmark::DoNotOptimize(tail);
}

void BM_Direct(benchmark::State& state) {
  const auto plans = makePlans();
  // One runner and one verifier are shared by all threads; neither keeps any state.
  InstantRunner runner;
  InstantVerifier verifier;
  const int threads = threadCount();
  for (auto _ : state) {
    runAll(plans, threads, [&](const OperationPlan& plan) { directWork(plan, runner, verifier); });
  }
  state.counters["threads"] = threads;
  // This is a rate over iterations × 1,000 plans, inverted, which gives the timed duration per
  // plan. For example, 2 iterations taking 8 ms give 4 µs.
  state.counters["us_per_plan"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kPlans,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Coordinator(benchmark::State& state) {
  const auto plans = makePlans();
  const int threads = threadCount();
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh coordinator is built untimed each iteration, so no round inherits bookkeeping from
    // the last. It is destroyed at the end of the body, inside the timed part.
    auto coordinator = std::make_unique<OperationCoordinator>(
        std::make_shared<InstantRunner>(),
        OperationCoordinator::Registry{{"bench", std::make_shared<InstantVerifier>()}},
        std::make_shared<SystemClock>(), "/Users/dev");
    // Atomic because the handler may be reached from several worker threads at once.
    std::atomic<int> handled{0};
    coordinator->setRecordHandler([&](const OperationRecord&) { handled.fetch_add(1); });
    state.ResumeTiming();
    runAll(plans, threads, [&](const OperationPlan& plan) {
      auto record = coordinator->execute(plan, [](std::string_view) {});
      benchmark::DoNotOptimize(record);
    });
    // This is read after runAll has joined, so every execute has returned. Fewer than 1,000
    // handled records marks the run as failed.
    if (handled.load() != kPlans) state.SkipWithError("a run did not reach the handler");
  }
  state.counters["threads"] = threads;
  state.counters["us_per_plan"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kPlans,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Direct)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Coordinator)->Unit(benchmark::kMillisecond)->UseRealTime();

// One plain figure after the table: the best of several rounds of each, per plan.
void reportOverhead() {
  const auto plans = makePlans();
  const int threads = threadCount();
  InstantRunner runner;
  InstantVerifier verifier;
  double direct = 1e9;
  double coordinated = 1e9;
  // Direct and coordinated rounds alternate so both see similar machine load. Each keeps its
  // minimum over 20 rounds.
  for (int round = 0; round < 20; ++round) {
    auto start = std::chrono::steady_clock::now();
    runAll(plans, threads, [&](const OperationPlan& plan) { directWork(plan, runner, verifier); });
    direct = std::min(direct, seconds(std::chrono::steady_clock::now() - start));

    // Built before start is reset, so construction stays outside the coordinated time.
    OperationCoordinator coordinator(
        std::make_shared<InstantRunner>(),
        OperationCoordinator::Registry{{"bench", std::make_shared<InstantVerifier>()}},
        std::make_shared<SystemClock>(), "/Users/dev");
    start = std::chrono::steady_clock::now();
    runAll(plans, threads, [&](const OperationPlan& plan) {
      auto record = coordinator.execute(plan, [](std::string_view) {});
      benchmark::DoNotOptimize(record);
    });
    coordinated = std::min(coordinated, seconds(std::chrono::steady_clock::now() - start));
  }
  double perPlan = coordinated / kPlans * 1e6;
  // For example, 4 ms coordinated and 1.5 ms direct give 4 µs per plan and 2.5 µs of overhead. A
  // negative value means the direct rounds were slower.
  double overhead = (coordinated - direct) / kPlans * 1e6;
  std::printf(
      "%d plans, %d keys, %d threads: %.1f us per plan through the coordinator, %.1f us without; "
      "coordination overhead %.1f us per plan (goal < 1000 us): %s\n",
      kPlans, kKeys, threads, perPlan, direct / kPlans * 1e6, overhead,
      overhead < 1000.0 ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Exits with 1 when flags the library did not consume are left over.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Runs after the table, whatever filter selected the benchmarks.
  reportOverhead();
  return 0;
}
