/*
 * Runs a blocking HTTP/1.1 server on 127.0.0.1. acceptLoop runs on one thread and starts a thread
 * for each connection. Each serve call reads one request, records it, calls the handler and writes
 * at most one response marked Connection: close. The stop pipe, written once by the destructor, is
 * polled next to every socket wait, so each blocked thread returns and can be joined. requests_,
 * handler_ and connections_ share mutex_, and changed_ wakes waitForRequests whenever a request is
 * recorded.
 */
#include "support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <stdexcept>

namespace benchloft::testing {

namespace {

// Limits the bytes read while looking for the end of the headers, and also bounds how far the body
// is read.
constexpr std::size_t kMaxHead = 64 * 1024;

std::string reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Only spaces and tabs are stripped; all-blank text gives an empty string.
std::string trim(std::string_view text) {
  std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(begin, end - begin + 1));
}

sockaddr_in loopbackAddress(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Reads back the port the kernel chose for a socket bound to port 0.
uint16_t boundPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("getsockname failed");
  }
  return ntohs(address.sin_port);
}

}  // namespace

// Names match without regard to case; every value is returned in arrival order, and an absent
// header gives an empty vector.
std::vector<std::string> LoopbackHttpServer::Request::header(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && strncasecmp(key.c_str(), name.data(), name.size()) == 0) {
      values.push_back(value);
    }
  }
  return values;
}

// The default handler answers every request with the body "ok".
LoopbackHttpServer::LoopbackHttpServer()
    : LoopbackHttpServer([](const Request&) { return Response{.body = "ok"}; }) {}

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
  if (pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("socket failed");
  int yes = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address = loopbackAddress(0);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 64) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = boundPort(listener_);
  // The acceptor starts only after port_ is known.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  // One byte that nobody reads keeps the stop pipe readable for every waiting thread.
  char byte = 1;
  (void)!write(stopPipe_[1], &byte, 1);
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard guard(mutex_);
    // The acceptor is already joined, so the list can no longer grow. Threads are joined outside
    // the lock because serve takes mutex_.
    connections.swap(connections_);
  }
  for (auto& thread : connections) thread.join();
  close(listener_);
  close(stopPipe_[0]);
  close(stopPipe_[1]);
}

std::string LoopbackHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LoopbackHttpServer::setHandler(Handler handler) {
  std::lock_guard guard(mutex_);
  handler_ = std::move(handler);
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const {
  std::lock_guard guard(mutex_);
  return requests_;
}

std::size_t LoopbackHttpServer::requestCount() const {
  std::lock_guard guard(mutex_);
  return requests_.size();
}

bool LoopbackHttpServer::waitForRequests(std::size_t count,
                                         std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

// Returns a port that had no listener when it was chosen; nothing holds the port afterwards.
uint16_t LoopbackHttpServer::closedPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address = loopbackAddress(0);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    throw std::runtime_error("bind failed");
  }
  uint16_t port = boundPort(fd);
  close(fd);
  return port;
}

// Returns false on timeout, on poll error, or when stop is signalled; stop wins even if fd is
// readable, and -1 waits forever.
bool LoopbackHttpServer::waitReadable(int fd, int timeoutMs) const {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
  while (true) {
    int ready = poll(fds, 2, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || fds[1].revents) return false;
    return true;
  }
}

void LoopbackHttpServer::acceptLoop() {
  // Failed accepts are skipped; the loop ends only on stop.
  while (waitReadable(listener_, -1)) {
    int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    std::lock_guard guard(mutex_);
    connections_.emplace_back([this, connection] { serve(connection); });
  }
}

void LoopbackHttpServer::serve(int connection) {
  auto finish = [&] { close(connection); };
  std::string data;
  char buffer[16 * 1024];
  std::size_t headEnd = std::string::npos;
  // Reads until the blank line; data may already hold some body bytes.
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    // A head over the limit or 10 seconds of silence closes the connection without recording a
    // request.
    if (data.size() > kMaxHead || !waitReadable(connection, 10'000)) return finish();
    ssize_t got = recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return finish();
    data.append(buffer, static_cast<std::size_t>(got));
  }

  Request request;
  std::string_view head(data.data(), headEnd);
  std::size_t lineEnd = head.find("\r\n");
  std::string_view requestLine = head.substr(0, lineEnd);
  std::size_t space1 = requestLine.find(' ');
  // Example: "GET /a?b HTTP/1.1" gives space1 3, space2 8 and target "/a?b"; with no second space
  // the target runs to the end.
  std::size_t space2 = requestLine.find(' ', space1 == std::string_view::npos ? 0 : space1 + 1);
  request.method = std::string(requestLine.substr(0, space1));
  if (space1 != std::string_view::npos) {
    request.target = std::string(requestLine.substr(space1 + 1, space2 - space1 - 1));
  }
  std::size_t contentLength = 0;
  // Each pass takes the next header line; lines without a colon are skipped.
  while (lineEnd != std::string_view::npos) {
    std::size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    std::string_view line = head.substr(
        start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(std::string(line.substr(0, colon)), trim(line.substr(colon + 1)));
    // Comparing 15 bytes includes the literal's terminating zero, so only a name exactly
    // "content-length" in any case matches.
    if (strncasecmp(request.headers.back().first.c_str(), "content-length", 15) == 0) {
      const std::string& value = request.headers.back().second;
      // An unparsable value leaves contentLength as it was.
      std::from_chars(value.data(), value.data() + value.size(), contentLength);
    }
  }
  request.body = data.substr(headEnd + 4);
  // Reads until the declared length or past kMaxHead; bytes beyond the length stay in the body.
  while (request.body.size() < contentLength && request.body.size() <= kMaxHead) {
    if (!waitReadable(connection, 10'000)) return finish();
    ssize_t got = recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return finish();
    request.body.append(buffer, static_cast<std::size_t>(got));
  }

  Handler handler;
  {
    std::lock_guard guard(mutex_);
    requests_.push_back(request);
    handler = handler_;
  }
  // The request is recorded before the handler runs, and the handler is called outside the lock,
  // so it may call requests().
  changed_.notify_all();
  Response response = handler(request);

  // hangUp closes the connection without sending any response.
  if (response.kind == Response::Kind::hangUp) return finish();
  if (response.kind == Response::Kind::silent) {
    // Hold the connection until the client gives up or the server stops.
    while (waitReadable(connection, -1)) {
      if (recv(connection, buffer, sizeof buffer, 0) <= 0) break;
    }
    return finish();
  }
  if (response.delay.count() > 0) {
    pollfd stop{stopPipe_[0], POLLIN, 0};
    // A stop during the delay closes the connection without a response; poll returns 0 only when
    // the delay runs out.
    if (poll(&stop, 1, static_cast<int>(response.delay.count())) != 0) return finish();
  }

  std::string out =
      "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  // Content-Length and Connection: close are always appended, in addition to any handler header of
  // the same name.
  out +=
      "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n";
  out += response.body;
  std::size_t sent = 0;
  while (sent < out.size()) {
    // Each write waits up to 10 seconds for room to send or for stop. MSG_NOSIGNAL turns a closed
    // peer into an error instead of SIGPIPE.
    pollfd fds[2] = {{connection, POLLOUT, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(fds, 2, 10'000) <= 0 || fds[1].revents) return finish();
    ssize_t wrote =
        send(connection, out.data() + sent, out.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (wrote < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (wrote <= 0) return finish();
    sent += static_cast<std::size_t>(wrote);
  }
  // Let the client read everything before the connection goes away: closing with unread input
  // would reset it.
  shutdown(connection, SHUT_WR);
  // Input is drained until the client closes or 2 seconds pass with nothing to read.
  while (waitReadable(connection, 2'000)) {
    if (recv(connection, buffer, sizeof buffer, 0) <= 0) break;
  }
  finish();
}

}  // namespace benchloft::testing
