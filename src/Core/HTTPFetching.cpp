#include "Core/HTTPFetching.h"

namespace benchloft {

std::expected<HTTPResponse, std::string> CurlFetcher::get(const std::string&, double,
                                                          std::stop_token) {
  return std::unexpected("not implemented");
}

}  // namespace benchloft
