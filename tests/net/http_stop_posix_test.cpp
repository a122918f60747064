// A stop of the connector ends every call within a second, also one begun after it; the calls
// of a stopped job's last steps (under a TStopGrace) go on until the grace is over. POSIX only:
// Wine's WinHTTP does not return from a blocked call when its handle is closed.
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include "base/clock.h"
#include "net/http.h"
#include "net/http_test_server.h"
#include "os/stop_request.h"

namespace relay {
namespace {

struct TStopScope {
  TStopScope() { ResetStopRequests(); }
  ~TStopScope() { ResetStopRequests(); }
};

// The failure of one call, and how long it took.
std::string FailureOf(const TRelayHttp& http, const std::string& path, int64_t& tookMs) {
  const int64_t began = NowMs();
  std::string failure = "no failure";
  try {
    http.Send({.Method = "GET", .Url = test::LocalUrl(path)});
  } catch (const EHttpError& e) {
    failure = e.what();
  }
  tookMs = NowMs() - began;
  return failure;
}

TEST(HttpStop, AStopEndsACallInProgressAndEveryCallAfterIt) {
  ASSERT_TRUE(test::HttpTestServer().Running()) << test::HttpTestServer().Error();
  TStopScope scope;
  TRelayHttp http(30000);
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    RequestStop();
  });
  int64_t tookMs = 0;
  EXPECT_EQ(FailureOf(http, "/drip", tookMs), "Reading the response failed: stopped");
  stopper.join();
  // Begun after the stop, on a server that never answers: it ends too, within a second.
  EXPECT_EQ(FailureOf(http, "/silent", tookMs), "Sending the request failed: stopped");
  EXPECT_LT(tookMs, 1500);
}

TEST(HttpStop, AGracedCallGoesOnAfterAStopUntilTheGraceIsOver) {
  ASSERT_TRUE(test::HttpTestServer().Running()) << test::HttpTestServer().Error();
  TStopScope scope;
  TRelayHttp http(30000);
  RequestStop();
  const TStopGrace grace;
  EXPECT_EQ(http.Send({.Method = "GET", .Url = test::LocalUrl("/bytes/10")}).Status, 200);
  int64_t tookMs = 0;
  EXPECT_EQ(FailureOf(http, "/silent", tookMs), "Waiting for the response failed: stopped");
  const int64_t endedAfterStop = NowMs() - FirstStopAtMs();
  EXPECT_GE(endedAfterStop, kStoppedJobGraceMs);
  EXPECT_LT(endedAfterStop, kStoppedJobGraceMs + 1500);
}

}  // namespace
}  // namespace relay
