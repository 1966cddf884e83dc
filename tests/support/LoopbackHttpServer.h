#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace benchloft::testing {

// A tiny HTTP/1.1 server on 127.0.0.1 (a free port) for tests of code that fetches. Each
// connection is served on its own thread and closed after one answer. Everything stops, and
// every held connection is closed, when the server is destroyed.
class LoopbackHttpServer {
 public:
  struct Request {
    std::string method;
    std::string target;  // as sent, e.g. "/path?query"
    // Header fields in the order received, names as sent.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Every value of the header `name` (compared without case).
    [[nodiscard]] std::vector<std::string> header(std::string_view name) const;
  };

  struct Response {
    enum class Kind {
      answer,  // send status, headers and body
      silent,  // read the request, never answer, keep the connection open
      hangUp,  // read the request and close the connection without a word
    };
    Kind kind = Kind::answer;
    int status = 200;
    std::string body{};
    // Sent besides Content-Length and "Connection: close".
    std::vector<std::pair<std::string, std::string>> headers{};
    // Waited (interruptibly) before answering.
    std::chrono::milliseconds delay{0};

    static Response silent() { return Response{Kind::silent}; }
    static Response hangUp() { return Response{Kind::hangUp}; }
  };

  using Handler = std::function<Response(const Request&)>;

  // Answers every request with 200 and the body "ok" until a handler is set.
  LoopbackHttpServer();
  explicit LoopbackHttpServer(Handler handler);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  [[nodiscard]] uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  [[nodiscard]] std::string url(std::string_view path = "/") const;

  void setHandler(Handler handler);
  [[nodiscard]] std::vector<Request> requests() const;
  [[nodiscard]] std::size_t requestCount() const;
  // Blocks until at least `count` requests have been read, or `timeout` passed; true if so.
  bool waitForRequests(std::size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // A loopback port on which nothing listens (bound once, then released), for refused
  // connections.
  [[nodiscard]] static uint16_t closedPort();

 private:
  void acceptLoop();
  void serve(int connection);
  // Waits for `fd` to become readable; false when the server stops first or time runs out.
  bool waitReadable(int fd, int timeoutMs) const;

  int listener_ = -1;
  int stopPipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Handler handler_;
  std::vector<Request> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace benchloft::testing
