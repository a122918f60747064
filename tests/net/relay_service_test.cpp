// TRelayService's API calls, the log texts of failed calls, and the heartbeat, against a local stand-in.
#include "net/relay_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "base/errors.h"
#include "net/http_failure_match.h"
#include "net/http_test_server.h"

namespace relay {
namespace {

// A fresh recording prefix per use, so no test sees another's calls.
std::string UniquePrefix(const std::string& kind) {
  static std::atomic<int> counter{0};
  return Format("/%s-%d", kind.c_str(), counter++);
}

// The calls the stand-in recorded under a prefix: method, path, header lines, blank, body.
TStringList Recorded(const std::string& prefix) {
  TRelayHttp http(30000);
  std::string text = http.Send({.Method = "GET", .Url = test::LocalUrl("/requests" + prefix)}).Body;
  TStringList calls;
  size_t start = 0;
  for (size_t end; (end = text.find("\n=====\n", start)) != std::string::npos; start = end + 7)
    calls.push_back(text.substr(start, end - start));
  return calls;
}

// Waits for an event of the server, not for a time: the limit only ends a broken test.
TStringList WaitForCalls(const std::string& prefix, size_t count) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  TStringList calls = Recorded(prefix);
  while (calls.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    calls = Recorded(prefix);
  }
  return calls;
}

class ApiTest : public testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(test::HttpTestServer().Running()) << test::HttpTestServer().Error(); }
};

TEST_F(ApiTest, PostsWithTheTokenAndTheTwoJsonHeadersToTheTrimmedServer) {
  for (const char* slashes : {"", "/", "//"}) {
    SCOPED_TRACE(slashes);
    std::string prefix = UniquePrefix("ok");
    TRelayService api(test::LocalUrl(prefix) + slashes, "brt_m_secret", 60000);
    std::unique_ptr<TJValue> json;
    EXPECT_EQ(api.Post("/relay/poll", "", json), 200);
    ASSERT_NE(json, nullptr);
    EXPECT_EQ(json->Str("relay_name", "?"), "test relay");
    EXPECT_EQ(api.Post("/relay/hello", "{\"version\":\"1.0.0\"}", json), 200);

    TStringList calls = Recorded(prefix);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(StartsWith(calls[0], "POST " + prefix + "/relay/poll\n")) << calls[0];
    EXPECT_TRUE(EndsWith(calls[0], "\n\n{}")) << calls[0];
    EXPECT_TRUE(StartsWith(calls[1], "POST " + prefix + "/relay/hello\n")) << calls[1];
    EXPECT_TRUE(EndsWith(calls[1], "\n\n{\"version\":\"1.0.0\"}")) << calls[1];
    for (const std::string& call : calls) {
      size_t auth = call.find("\nAuthorization: Bearer brt_m_secret\n");
      size_t type = call.find("\nContent-Type: application/json\n");
      size_t accept = call.find("\nAccept: application/json\n");
      EXPECT_NE(auth, std::string::npos) << call;
      EXPECT_NE(type, std::string::npos) << call;
      EXPECT_NE(accept, std::string::npos) << call;
      EXPECT_TRUE(auth < type && type < accept) << call;
    }
  }
}

TEST_F(ApiTest, RepliesThatAreNotJsonGiveTheStatusAlone) {
  struct Case {
    std::string server;
    std::string path;
    int status;
  } cases[] = {
      {test::LocalUrl(UniquePrefix("refuse")), "/relay/hello", 401},
      {test::LocalUrl(""), "/status/502?body=%3Chtml%3EBad%20gateway", 502},
      {test::LocalUrl(""), "/status/200", 200},
      {test::LocalUrl(""), "/status/200?body=%7B%22job%22%3A", 200},
      // A body that cannot even be decoded is a reply without JSON: the status still counts.
      {test::LocalUrl(""), "/notutf8", 200},
      {test::LocalUrl(""), "/bytes/67108865", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TRelayService api(c.server, "brt_m_secret", 60000);
    std::unique_ptr<TJValue> json = std::make_unique<TJValue>(TJKind::jkNull);
    EXPECT_EQ(api.Post(c.path, "{}", json), c.status);
    EXPECT_EQ(json, nullptr);
  }
}

TEST_F(ApiTest, TransportFailuresReachTheCaller) {
  std::unique_ptr<TJValue> json;
  TRelayService refused("http://127.0.0.1:1", "brt_m_secret", 60000);
  try {
    refused.Post("/relay/poll", "", json);
    ADD_FAILURE() << "no failure";
  } catch (const EHttpError& e) {
    EXPECT_TRUE(test::SameFailure(e.what(), "Sending the request failed: cannot connect (12029)"));
  }
}

TEST_F(ApiTest, RetryAfterOfTheLastReplyIsKeptInMilliseconds) {
  const std::time_t soon = std::time(nullptr) + 90;
  char date[64];
  std::strftime(date, sizeof date, "%a,%%20%d%%20%b%%20%Y%%20%H:%M:%S%%20GMT", std::gmtime(&soon));
  struct Case {
    std::string path;
    int64_t lowMs, highMs;
  } cases[] = {
      {"/status/503?retry_after=120", 120000, 120000},
      {"/status/429?retry_after=" + std::string(date), 85000, 90000},
      {"/status/503?retry_after=soon", -1, -1},
      {"/status/500", -1, -1},
  };
  TRelayService api(test::LocalUrl(""), "brt_m_secret", 60000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::unique_ptr<TJValue> json;
    api.Post(c.path, "{}", json);
    EXPECT_GE(api.RetryAfterMs(), c.lowMs);
    EXPECT_LE(api.RetryAfterMs(), c.highMs);
  }
}

TEST(ApiErrorTextTest, NamesTheStatusAndTheServiceError) {
  struct Case {
    int status;
    const char* reply;  // null: no parsed reply
    const char* text;
  } cases[] = {
      {403, R"({"error":"E","message":"M"})", "403 E: M"},
      {502, nullptr, "HTTP 502"},
      {500, "{}", "500 : "},
      {400, R"({"error":7,"message":"bad job"})", "400 : bad job"},
      {404, R"({"error":"not_found"})", "404 not_found: "},
      {409, R"(["error","message"])", "409 : "},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TJValue> reply = c.reply ? ParseJson(c.reply) : nullptr;
    EXPECT_EQ(ApiErrorText(c.status, reply.get()), c.text) << (c.reply ? c.reply : "no reply");
  }
}

TEST(AsSentenceTest, EndsInExactlyOneFullStop) {
  struct Case {
    const char* message;
    const char* sentence;
  } cases[] = {
      {"", "."},
      {"Cannot reach the service", "Cannot reach the service."},
      {"Sending the request failed: cannot connect (12029)", "Sending the request failed: cannot connect (12029)."},
      {"Wait...", "Wait."},
      {"Done.", "Done."},
      {"Trailing blanks. \t\r\n", "Trailing blanks."},
      {"...", "."},
      {"Mid. sentence", "Mid. sentence."},
  };
  for (const Case& c : cases) EXPECT_EQ(AsSentence(c.message), c.sentence) << c.message;
}

TEST_F(ApiTest, HeartbeatRepeatsTheHelloWithItsOwnClient) {
  std::string prefix = UniquePrefix("ok");
  const std::string hello = R"({"version":"1.0.0","compiler_info":{"fpc":"3.2.2"}})";
  {
    THeartbeat heartbeat(test::LocalUrl(prefix) + "/", "brt_m_secret", hello, 30);
    TStringList calls = WaitForCalls(prefix, 3);
    ASSERT_GE(calls.size(), 3u);
    for (const std::string& call : calls) {
      EXPECT_TRUE(StartsWith(call, "POST " + prefix + "/relay/hello\n")) << call;
      EXPECT_NE(call.find("\nAuthorization: Bearer brt_m_secret\n"), std::string::npos) << call;
      EXPECT_TRUE(EndsWith(call, "\n\n" + hello)) << call;
    }
    heartbeat.Stop();
  }
}

TEST_F(ApiTest, HeartbeatGoesOnAfterRefusalsAndFailures) {
  for (const char* kind : {"refuse", "dropped"}) {
    SCOPED_TRACE(kind);
    std::string prefix = UniquePrefix(kind);
    THeartbeat heartbeat(test::LocalUrl(prefix), "brt_m_secret", "{}", 20);
    EXPECT_GE(WaitForCalls(prefix, 3).size(), 3u);
  }
}

TEST_F(ApiTest, HeartbeatStoppedWithinItsFirstPeriodNeverCalls) {
  std::string prefix = UniquePrefix("ok");
  {
    // Stopping must not wait for the 20-second period to pass: were it so, this would hang.
    THeartbeat heartbeat(test::LocalUrl(prefix), "brt_m_secret", "{}");
  }
  {
    THeartbeat heartbeat(test::LocalUrl(prefix), "brt_m_secret", "{}", 3600 * 1000);
    heartbeat.Stop();
    heartbeat.Stop();
  }
  EXPECT_TRUE(Recorded(prefix).empty());
}

}  // namespace
}  // namespace relay
