// Per keystroke, the quick panel parses the typed text and ranks the action index. Over a
// snapshot of 2,000 installations, every prefix of a set of typical questions is parsed and
// ranked; the figure is the 99th percentile of one keystroke's cost (goal: under 1 ms). Both the
// wall time and the thread's processor time are printed: on a busy machine the wall time's tail
// is the scheduler's time slice, not the work.
// Run: scripts/bench QuickAnswerBench
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Features/CommandCenter.h"
#include "Inventory/ToolCatalog.h"
#include "QuickTools/QuickIntent.h"

int main() {
  using namespace benchloft;
  using Clock = std::chrono::steady_clock;

  InventorySnapshot snapshot;
  const auto& tools = ToolCatalog::all();
  for (int i = 0; i < 2000; ++i) {
    const auto& tool = tools[static_cast<std::size_t>(i) % tools.size()];
    Installation installation;
    installation.toolID = tool.id;
    installation.toolName = tool.name;
    installation.executableName = tool.executables.empty() ? tool.id : tool.executables.front();
    installation.resolvedPath =
        "/Users/ana/.local/share/copy" + std::to_string(i) + "/bin/" + installation.executableName;
    installation.id = tool.id + "|" + installation.resolvedPath;
    installation.visiblePaths = {
        {installation.resolvedPath, i % 3 == 0 ? std::optional<int>(i % 40) : std::nullopt, false}};
    installation.version = "1." + std::to_string(i % 30) + ".0";
    if (i % 50 == 0) installation.activeFor = {installation.executableName};
    snapshot.installations.push_back(std::move(installation));
  }

  const std::vector<std::string> questions = {"dns example.org", "8080",
                                              "my ip",           "node",
                                              "which python?",   "port 5432",
                                              "cert github.com", "update",
                                              "prepare stack",   "listening ports",
                                              "~/Projects",      "ruby -v"};
  const ActionIndex index("the address service");
  const std::vector<std::string> recent = {"/Users/ana/Projects/shop", "/Users/ana/Projects/blog"};

  const auto threadMillis = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  };
  std::vector<double> costs;
  std::vector<double> cpu;
  std::size_t rows = 0;
  for (int round = 0; round < 20; ++round) {
    for (const auto& question : questions) {
      for (std::size_t length = 1; length <= question.size(); ++length) {
        const std::string typed = question.substr(0, length);
        const auto start = Clock::now();
        const double cpuStart = threadMillis();
        const auto intent = QuickIntent::parse(typed, &snapshot);
        const auto actions = index.results(typed, &snapshot, recent, "/Users/ana");
        costs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        cpu.push_back(threadMillis() - cpuStart);
        rows += actions.size() + (intent ? 1 : 0);
      }
    }
  }
  std::sort(costs.begin(), costs.end());
  std::sort(cpu.begin(), cpu.end());
  const auto at = [&](double q) { return costs[static_cast<std::size_t>(q * (costs.size() - 1))]; };
  const auto cpuAt = [&](double q) { return cpu[static_cast<std::size_t>(q * (cpu.size() - 1))]; };
  std::printf("keystrokes: %zu over 2,000 installations (%zu rows produced)\n", costs.size(), rows);
  std::printf("per keystroke: median %.3f ms, p99 %.3f ms, max %.3f ms (goal p99 < 1 ms)\n",
              at(0.5), at(0.99), costs.back());
  std::printf("processor time per keystroke: median %.3f ms, p99 %.3f ms, max %.3f ms\n",
              cpuAt(0.5), cpuAt(0.99), cpu.back());
  return 0;
}
