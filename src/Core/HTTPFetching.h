#pragma once

#include <cstddef>
#include <expected>
#include <stop_token>
#include <string>

namespace benchloft {

struct HTTPResponse {
  std::string body;
  int status = 0;
};

// The one interface for HTTP requests. Any HTTP response is returned whatever its status; an
// error (text) means no response arrived: no connection, time-out, TLS failure or cancellation.
class HTTPFetching {
 public:
  virtual ~HTTPFetching() = default;
  [[nodiscard]] virtual std::expected<HTTPResponse, std::string> get(const std::string& url,
                                                                     double timeout,
                                                                     std::stop_token stop = {}) = 0;
};

// libcurl: GET with "User-Agent: Benchloft", no cache, the time-out (seconds) bounding the whole
// request, redirects followed, cancellable through `stop` (the error is then "Cancelled").
// Only http and https are fetched, also after a redirect. A body larger than `maxBodyBytes` is
// an error, so a hostile server cannot exhaust memory. Every call uses its own handle: calls may
// run concurrently from any thread.
class CurlFetcher final : public HTTPFetching {
 public:
  static constexpr std::size_t kDefaultMaxBodyBytes = 32u << 20;

  explicit CurlFetcher(std::size_t maxBodyBytes = kDefaultMaxBodyBytes)
      : maxBodyBytes_(maxBodyBytes) {}

  [[nodiscard]] std::expected<HTTPResponse, std::string> get(const std::string& url, double timeout,
                                                             std::stop_token stop = {}) override;

 private:
  std::size_t maxBodyBytes_;
};

}  // namespace benchloft
