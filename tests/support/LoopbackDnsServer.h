#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace benchloft::testing {

// A small authoritative DNS responder over UDP on 127.0.0.1 (a free port) for tests that run
// the real dig. Answers A, AAAA, CNAME, MX, TXT and NS from its table; follows one CNAME for
// other types; unknown names get NXDOMAIN. Stops when destroyed.
class LoopbackDnsServer {
 public:
  struct Record {
    std::string name;  // without the trailing dot, any case
    std::string type;  // "A", "AAAA", "CNAME", "MX", "TXT", "NS"
    uint32_t ttl = 300;
    // A/AAAA: the address; CNAME/NS: the target name; MX: "10 mail.example.test";
    // TXT: the text (split into 255-byte strings on the wire).
    std::string value;
  };

  LoopbackDnsServer();
  ~LoopbackDnsServer();
  LoopbackDnsServer(const LoopbackDnsServer&) = delete;
  LoopbackDnsServer& operator=(const LoopbackDnsServer&) = delete;

  void add(Record record);
  // Answers every question for `name` with this response code (2 SERVFAIL, 5 REFUSED).
  void failWith(const std::string& name, int responseCode);
  // Reads questions but never answers (for time-outs).
  void setSilent(bool silent) { silent_ = silent; }

  [[nodiscard]] uint16_t port() const { return port_; }
  [[nodiscard]] std::size_t questionCount() const { return questions_; }

 private:
  void serve();
  [[nodiscard]] std::string answer(const std::string& query);

  int socket_ = -1;
  int stopPipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<bool> silent_{false};
  std::atomic<std::size_t> questions_{0};
  std::mutex mutex_;
  std::vector<Record> records_;
  std::map<std::string, int> failures_;
  std::thread thread_;
};

}  // namespace benchloft::testing
