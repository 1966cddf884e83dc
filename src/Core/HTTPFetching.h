#pragma once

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

// libcurl: GET with "User-Agent: Benchloft", no cache, the time-out bounding the whole request,
// cancellable through `stop`.
class CurlFetcher final : public HTTPFetching {
 public:
  [[nodiscard]] std::expected<HTTPResponse, std::string> get(const std::string& url,
                                                             double timeout,
                                                             std::stop_token stop = {}) override;
};

}  // namespace benchloft
