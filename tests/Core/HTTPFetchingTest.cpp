#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "Core/HTTPFetching.h"
#include "support/Fakes.h"
#include "support/LoopbackHttpServer.h"

namespace benchloft {
namespace {

using testing::LoopbackHttpServer;
using Response = LoopbackHttpServer::Response;
using Clock = std::chrono::steady_clock;

// Generous bounds: these tests check that a call ends, not how fast.
constexpr auto kEndsWithin = std::chrono::seconds(10);

TEST(CurlFetcherTest, ReturnsBodyAndStatusOfAnyHttpResponse) {
  struct Case {
    int status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {200, R"({"version":"1.2.3"})"},
      {404, "no such package"},
      {500, "boom"},
      {204, ""},
      {200, std::string("binary\0body\xff", 12)},
  };
  for (const auto& c : cases) {
    LoopbackHttpServer server(
        [&](const auto&) { return Response{.status = c.status, .body = c.body}; });
    auto result = CurlFetcher().get(server.url("/pkg"), 5);
    ASSERT_TRUE(result) << c.status << ": " << result.error();
    EXPECT_EQ(result->status, c.status);
    EXPECT_EQ(result->body, c.body);
  }
}

TEST(CurlFetcherTest, SendsAPlainGetWithTheBenchloftUserAgentOnly) {
  LoopbackHttpServer server;
  ASSERT_TRUE(CurlFetcher().get(server.url("/a/b?c=d"), 5));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/a/b?c=d");
  EXPECT_EQ(request.header("User-Agent"), std::vector<std::string>{"Benchloft"});
  EXPECT_TRUE(request.body.empty());
  // Nothing of our own besides the user agent: no cache directives, cookies or credentials.
  for (const auto& [name, value] : request.headers) {
    EXPECT_TRUE(name == "Host" || name == "User-Agent" || name == "Accept")
        << name << ": " << value;
  }
}

TEST(CurlFetcherTest, TwoCallsToTheSameUrlBothReachTheServer) {
  int served = 0;
  LoopbackHttpServer server([&](const auto&) {
    return Response{.body = "answer " + std::to_string(++served),
                    .headers = {{"Cache-Control", "max-age=3600"}, {"ETag", "\"v1\""}}};
  });
  CurlFetcher fetcher;
  auto first = fetcher.get(server.url("/same"), 5);
  auto second = fetcher.get(server.url("/same"), 5);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->body, "answer 1");
  EXPECT_EQ(second->body, "answer 2");
  EXPECT_EQ(server.requestCount(), 2u);
  EXPECT_TRUE(server.requests()[1].header("If-None-Match").empty());
}

TEST(CurlFetcherTest, ASilentServerFailsTheCallWithinTheTimeout) {
  LoopbackHttpServer server([](const auto&) { return Response::silent(); });
  auto started = Clock::now();
  auto result = CurlFetcher().get(server.url(), 0.5);
  auto elapsed = Clock::now() - started;
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  EXPECT_GE(elapsed, std::chrono::milliseconds(400));
  EXPECT_LT(elapsed, kEndsWithin);
}

TEST(CurlFetcherTest, TheTimeoutIsInSeconds) {
  LoopbackHttpServer server([](const auto&) {
    return Response{.body = "worth the wait", .delay = std::chrono::milliseconds(300)};
  });
  auto result = CurlFetcher().get(server.url(), 5);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->body, "worth the wait");
}

TEST(CurlFetcherTest, ANonPositiveTimeoutStillEndsTheCall) {
  LoopbackHttpServer server([](const auto&) { return Response::silent(); });
  for (double timeout : {0.0, -1.0, std::nan("")}) {
    auto started = Clock::now();
    EXPECT_FALSE(CurlFetcher().get(server.url(), timeout)) << timeout;
    EXPECT_LT(Clock::now() - started, kEndsWithin) << timeout;
  }
}

TEST(CurlFetcherTest, CancellationEndsTheCallEarly) {
  LoopbackHttpServer server([](const auto&) { return Response::silent(); });
  std::stop_source source;
  std::jthread canceller([&] {
    server.waitForRequests(1);
    source.request_stop();
  });
  auto started = Clock::now();
  auto result = CurlFetcher().get(server.url(), 60, source.get_token());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Cancelled");
  EXPECT_LT(Clock::now() - started, kEndsWithin);
}

TEST(CurlFetcherTest, AnAlreadyCancelledCallNeverConnects) {
  LoopbackHttpServer server;
  std::stop_source source;
  source.request_stop();
  auto result = CurlFetcher().get(server.url(), 5, source.get_token());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Cancelled");
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST(CurlFetcherTest, NoResponseIsAnError) {
  LoopbackHttpServer hangsUp([](const auto&) { return Response::hangUp(); });
  const std::vector<std::string> urls = {
      "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::closedPort()) + "/",
      hangsUp.url(),
      "http://[::1",
      "",
  };
  for (const auto& url : urls) {
    auto result = CurlFetcher().get(url, 5);
    ASSERT_FALSE(result) << url;
    EXPECT_FALSE(result.error().empty()) << url;
  }
}

TEST(CurlFetcherTest, FollowsRedirectsOverHttpOnly) {
  LoopbackHttpServer server([](const LoopbackHttpServer::Request& request) {
    if (request.target == "/old") {
      return Response{.status = 302, .headers = {{"Location", "/new"}}};
    }
    if (request.target == "/to-file") {
      return Response{.status = 302, .headers = {{"Location", "file:///etc/hostname"}}};
    }
    if (request.target == "/loop")
      return Response{.status = 302, .headers = {{"Location", "/loop"}}};
    return Response{.body = "moved here"};
  });
  auto moved = CurlFetcher().get(server.url("/old"), 5);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->status, 200);
  EXPECT_EQ(moved->body, "moved here");
  EXPECT_EQ(server.requests().back().header("User-Agent"), std::vector<std::string>{"Benchloft"});

  EXPECT_FALSE(CurlFetcher().get(server.url("/to-file"), 5));
  EXPECT_FALSE(CurlFetcher().get(server.url("/loop"), 5));
}

TEST(CurlFetcherTest, FetchesOnlyTheWeb) {
  testing::TempDir dir;
  auto file = dir.write("secret.txt", "local secret");
  auto result = CurlFetcher().get("file://" + file.string(), 5);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().find("local secret"), std::string::npos);
}

TEST(CurlFetcherTest, ABodyOverTheCapIsAnError) {
  const std::string body(5000, 'x');
  LoopbackHttpServer server([&](const auto&) { return Response{.body = body}; });
  EXPECT_TRUE(CurlFetcher(5000).get(server.url(), 5));
  auto result = CurlFetcher(4999).get(server.url(), 5);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The response is larger than 4999 bytes");
}

TEST(CurlFetcherTest, ConcurrentCallsShareNothing) {
  LoopbackHttpServer server(
      [](const LoopbackHttpServer::Request& request) { return Response{.body = request.target}; });
  std::vector<std::expected<HTTPResponse, std::string>> results(8);
  {
    CurlFetcher fetcher;
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
      threads.emplace_back(
          [&, i] { results[i] = fetcher.get(server.url("/" + std::to_string(i)), 10); });
    }
  }
  for (std::size_t i = 0; i < results.size(); ++i) {
    ASSERT_TRUE(results[i]) << results[i].error();
    EXPECT_EQ(results[i]->body, "/" + std::to_string(i));
  }
}

}  // namespace
}  // namespace benchloft
