// The service over HTTP(S): the API calls, the transfers, the texts of failed calls and the
// heartbeat.
#include "net/relay_service.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/clock.h"
#include "base/text.h"
#include "base/utf8.h"

namespace relay {

TRelayService::TRelayService(const std::string& server, const std::string& token, int apiTimeoutMs)
    : FServer(server), FToken(token), FHttp(apiTimeoutMs, apiTimeoutMs) {
  while (!FServer.empty() && FServer.back() == '/') FServer.pop_back();
}

int TRelayService::Post(const std::string& path, const std::string& body, std::unique_ptr<TJValue>& reply) {
  reply.reset();
  FRetryAfterMs = -1;
  std::string text = body.empty() ? "{}" : body;
  TStringList headers = {"Authorization: Bearer " + FToken, "Content-Type: application/json",
                         "Accept: application/json"};
  THttpResponse response;
  try {
    response = FHttp.Send({.Method = "POST", .Url = FServer + path, .Headers = headers, .Body = Utf8Bytes(text)});
  } catch (const EHttpReplyError& e) {
    // The service answered; only its body cannot be read, which makes it a reply without JSON.
    return e.Status();
  }
  const int64_t retryAfter = RetryAfterSeconds(response.RetryAfter, UnixNowMs() / 1000);
  FRetryAfterMs = retryAfter < 0 ? -1 : std::min<int64_t>(retryAfter, int64_t{1} << 40) * 1000;
  try {
    reply = ParseJson(response.Body);
  } catch (const std::exception&) {
    // A reply that is not JSON is no error here: the caller sees the status alone.
    reply.reset();
  }
  return response.Status;
}

int TRelayService::Download(const std::string& url, const std::string& file, int64_t deadlineMs) {
  return TRelayHttp(kTransferTimeoutMs, deadlineMs)
      .Send({.Method = "GET", .Url = url, .OutFile = file, .EndsWhenStalled = true})
      .Status;
}

int TRelayService::Upload(const std::string& file, const std::string& url, int64_t deadlineMs) {
  return TRelayHttp(kTransferTimeoutMs, deadlineMs)
      .Send({.Method = "PUT",
             .Url = url,
             .Headers = {"Content-Type: application/zip"},
             .BodyFile = file,
             .EndsWhenStalled = true})
      .Status;
}

void TRelayService::StartHeartbeat(const std::string& hello) {
  // Without this, make_unique would build the new heartbeat before the assignment destroyed the
  // old one, and both would exist at once.
  StopHeartbeat();
  FHeartbeat = std::make_unique<THeartbeat>(FServer, FToken, hello);
}

void TRelayService::StopHeartbeat() {
  // Null before the first start and after a stop, so a repeated stop does nothing.
  if (FHeartbeat) FHeartbeat->Stop();
  FHeartbeat.reset();
}

std::string ApiErrorText(int status, const TJValue* reply) {
  if (reply == nullptr) return Format("HTTP %d", status);
  return Format("%d %s: %s", status, reply->Str("error", "").c_str(), reply->Str("message", "").c_str());
}

std::string AsSentence(const std::string& message) {
  std::string text = TrimRight(message);
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text + ".";
}

struct THeartbeat::TState {
  TState(const std::string& server, const std::string& token, const std::string& hello, int periodMs)
      : Service(server, token, kHeartbeatTimeoutMs), Hello(hello), PeriodMs(periodMs) {}

  // Waits one period, or less when stopped; true when the thread should go on.
  bool WaitPeriod() {
    std::unique_lock<std::mutex> lock(Mutex);
    return !Wake.wait_for(lock, std::chrono::milliseconds(PeriodMs), [this] { return Stopping; });
  }

  void Execute() {
    while (WaitPeriod()) {
      try {
        std::unique_ptr<TJValue> reply;
        Service.Post("/relay/hello", Hello, reply);
      } catch (...) {
        // The heartbeat never reports: an unreachable service during a build leaves no trace.
      }
    }
  }

  TRelayService Service;
  const std::string Hello;
  const int PeriodMs;
  std::mutex Mutex;
  std::condition_variable Wake;
  bool Stopping = false;
  std::thread Thread;
};

THeartbeat::THeartbeat(const std::string& server, const std::string& token, const std::string& hello)
    : THeartbeat(server, token, hello, kHeartbeatPeriodMs) {}

THeartbeat::THeartbeat(const std::string& server, const std::string& token, const std::string& hello, int periodMs)
    : FState(std::make_unique<TState>(server, token, hello, periodMs)) {
  FState->Thread = std::thread([state = FState.get()] { state->Execute(); });
}

THeartbeat::~THeartbeat() { Stop(); }

void THeartbeat::Stop() {
  {
    std::lock_guard<std::mutex> lock(FState->Mutex);
    FState->Stopping = true;
  }
  FState->Wake.notify_all();
  if (FState->Thread.joinable()) FState->Thread.join();
}

}  // namespace relay
