// Registry lookups of one language-package kind: 200 crates against a loopback registry that
// answers every request after 50 ms, through the real HTTP client. The lookups run with a
// bound on requests in flight and keep the packages' order in the result; the goal is a total
// time of at most 1.5 × (200 / bound × 50 ms). Printed as the time per lookup of all 200.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Managers/LanguagePackages.h"

namespace {

using namespace benchloft;

constexpr int kPackages = 200;
constexpr auto kDelay = std::chrono::milliseconds(50);

// Answers every GET with a crate document after kDelay, one thread per connection.
class SlowRegistry {
 public:
  SlowRegistry() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 512);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~SlowRegistry() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    for (auto& worker : workers_) worker.join();
    ::close(listener_);
  }
  [[nodiscard]] std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void acceptLoop() {
    while (!stopping_) {
      pollfd fd{listener_, POLLIN, 0};
      if (::poll(&fd, 1, 100) <= 0) continue;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      workers_.emplace_back([connection] { serve(connection); });
    }
  }
  static void serve(int connection) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(connection, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    std::this_thread::sleep_for(kDelay);
    const std::string body = R"({"crate":{"max_stable_version":"2.0.0"}})";
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    (void)!::write(connection, answer.data(), answer.size());
    ::close(connection);
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::vector<std::thread> workers_;  // only the acceptor touches it until the destructor
};

void BM_CargoLookup200(benchmark::State& state) {
  SlowRegistry registry;
  MachineLayout layout;
  layout.home = "/nonexistent";
  LanguagePackageAdapter adapter(nullptr, layout, std::make_shared<CurlFetcher>());
  adapter.registries.crates = registry.base();
  adapter.lookupConcurrency = static_cast<std::size_t>(state.range(0));
  std::vector<ManagedPackage> packages;
  for (int i = 0; i < kPackages; ++i) {
    ManagedPackage package;
    package.kind = ManagedPackage::Kind::cargo;
    package.name = "crate" + std::to_string(i);
    package.version = "1.0.0";
    packages.push_back(package);
  }
  double worst = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto lookup = adapter.newer(ManagedPackage::Kind::cargo, "", packages, {});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    worst = std::max(worst, seconds);
    if (!lookup || lookup->newer.size() != kPackages) {
      state.SkipWithError("lookup failed");
      break;
    }
    benchmark::DoNotOptimize(lookup);
  }
  const double goal = 1.5 * (double(kPackages) / double(state.range(0)) * 0.050);
  state.counters["worst_s"] = worst;
  state.counters["goal_s"] = goal;
  std::printf("bound %lld: worst %.3f s for %d lookups, goal at most %.3f s: %s\n",
              static_cast<long long>(state.range(0)), worst, kPackages, goal,
              worst <= goal ? "met" : "MISSED");
}

BENCHMARK(BM_CargoLookup200)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
