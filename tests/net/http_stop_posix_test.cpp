// A stop of the connector cuts a call in progress short; calls begun after it go ahead. POSIX
// only: Wine's WinHTTP does not return from a blocked call when its handle is closed.
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include "net/http.h"
#include "net/http_test_server.h"
#include "os/stop_request.h"

namespace relay {
namespace {

TEST(HttpStop, AStopEndsACallInProgressButNotTheCallsAfterIt) {
  ASSERT_TRUE(test::HttpTestServer().Running()) << test::HttpTestServer().Error();
  ResetStopRequests();
  TRelayHttp http(30000);
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    RequestStop();
  });
  std::string failure;
  try {
    http.Send({.Method = "GET", .Url = test::LocalUrl("/drip")});
  } catch (const EHttpError& e) {
    failure = e.what();
  }
  stopper.join();
  EXPECT_EQ(failure, "Reading the response failed: stopped");
  EXPECT_EQ(http.Send({.Method = "GET", .Url = test::LocalUrl("/bytes/10")}).Status, 200);
  ResetStopRequests();
}

}  // namespace
}  // namespace relay
