/*
 * Tests two address lookups: PublicIPService, which fetches one provider URL and returns the body
 * only when it is a bare IP address sent with status 200, and LocalAddresses, which lists this
 * machine's interface addresses. The service is built around an injected fetcher. FakeHttp gives
 * scripted replies and transfer errors for the status and failure-wording checks, and a
 * CurlFetcher against a loopback server shows the real request. The LocalAddresses check runs
 * against the machine's own interfaces, so what it covers depends on the host.
 */
#include <gtest/gtest.h>

#include <memory>

#include "QuickTools/NetworkTools.h"
#include "support/Fakes.h"
#include "support/LoopbackHttpServer.h"

namespace benchloft {
namespace {

using testing::FakeHttp;
using testing::LoopbackHttpServer;

// The provider's name appears in every failure message checked below, and its url is the only key
// the fake answers on.
const PublicIPProvider kEcho{"Echo", "https://echo.test/"};

// Each call builds a fresh FakeHttp, so no scripted answer carries over from one expectation to
// the next.
std::expected<std::string, ToolFailure> answer(int status, std::string body) {
  auto http = std::make_shared<FakeHttp>();
  http->on(kEcho.url, HTTPResponse{std::move(body), status});
  return PublicIPService(http, kEcho).lookup();
}

TEST(PublicIPServiceTest, AcceptsOnlyAnAddressWithStatus200) {
  // Surrounding whitespace and the trailing newline are trimmed before the body is checked as an
  // address.
  EXPECT_EQ(answer(200, "203.0.113.7\n"), "203.0.113.7");
  EXPECT_EQ(answer(200, "  2001:DB8::7\r\n"), "2001:DB8::7");  // validated, not re-cased
  // One message covers both a 200 body that is not an address and any non-200 status, so the
  // caller cannot tell the two apart.
  const auto refusal = [](int status) {
    return std::unexpected(ToolFailure::other("Echo answered with status " +
                                              std::to_string(status) +
                                              " instead of an address. Try again in a moment."));
  };
  // A hostname, an empty body, markup around an address, an address with a port and a URL are all
  // refused, even with status 200.
  EXPECT_EQ(answer(200, "example.com"), refusal(200));
  EXPECT_EQ(answer(200, ""), refusal(200));
  EXPECT_EQ(answer(200, "<html>203.0.113.7</html>"), refusal(200));
  EXPECT_EQ(answer(200, "203.0.113.7:80"), refusal(200));
  EXPECT_EQ(answer(200, "https://203.0.113.7/"), refusal(200));
  // A valid address still fails with 503, so the status is checked as well as the body.
  EXPECT_EQ(answer(503, "203.0.113.7"), refusal(503));
}

TEST(PublicIPServiceTest, SortsTransferErrors) {
  struct Case {
    std::string error;
    ToolFailure failure;
  };
  // Transfer error text decides the failure kind: resolution and connection failures count as
  // offline, a timeout counts as timeout, and any other error counts as other with the raw text
  // appended.
  const Case cases[] = {
      {"Could not resolve host: echo.test",
       ToolFailure::offline("No connection: Echo could not be reached. Your local addresses "
                            "below still work offline.")},
      {"Failed to connect to echo.test port 443: Network is unreachable",
       ToolFailure::offline("No connection: Echo could not be reached. Your local addresses "
                            "below still work offline.")},
      {"Operation timed out after 8000 milliseconds with 0 bytes received",
       ToolFailure::timeout("Echo did not answer within 8 seconds. The network may be slow or "
                            "filtered.")},
      {"SSL certificate problem: self-signed certificate",
       ToolFailure::other("Could not ask Echo: SSL certificate problem: self-signed certificate")},
  };
  for (const auto& c : cases) {
    auto http = std::make_shared<FakeHttp>();
    http->failOn(kEcho.url, c.error);
    // Streaming the error text labels whichever case fails.
    EXPECT_EQ(PublicIPService(http, kEcho).lookup(), std::unexpected(c.failure)) << c.error;
  }
}

TEST(PublicIPServiceTest, AsksTheInjectedServiceOverRealHttp) {
  LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
    return LoopbackHttpServer::Response{.status = 200, .body = "198.51.100.4\n"};
  });
  const PublicIPProvider local{"Local echo", server.url("/ip")};
  EXPECT_EQ(PublicIPService(std::make_shared<CurlFetcher>(), local).lookup(), "198.51.100.4");
  const auto requests = server.requests();
  // ASSERT stops the test before requests[0] would be read from an empty list.
  ASSERT_EQ(requests.size(), 1u);
  // The header must appear exactly once, with the single value "Benchloft".
  EXPECT_EQ(requests[0].header("User-Agent"), std::vector<std::string>{"Benchloft"});
}

TEST(LocalAddressesTest, ListsUpInterfacesWithoutLoopbackOrLinkLocal) {
  const auto addresses = LocalAddresses::list();
  // An empty list passes trivially, so on a host with no qualifying interface nothing is checked.
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const auto& address = addresses[i];
    EXPECT_TRUE(address.family == "IPv4" || address.family == "IPv6");
    EXPECT_NE(address.address, "127.0.0.1");
    EXPECT_NE(address.address, "::1");
    EXPECT_FALSE(address.address.starts_with("fe80"));
    EXPECT_EQ(address.address.find('%'), std::string::npos);
    // id concatenates interface and address with no separator.
    EXPECT_EQ(address.id(), address.interface + address.address);
    EXPECT_TRUE(HostInput::isIPAddress(address.address)) << address.address;
    // Comparing each entry with the one before it is enough to show the whole list is sorted by
    // family, then interface.
    if (i > 0) {
      const auto& before = addresses[i - 1];
      EXPECT_LE(std::tie(before.family, before.interface),
                std::tie(address.family, address.interface));
    }
  }
}

}  // namespace
}  // namespace benchloft
