// Authenticated JSON calls to the service, their log texts, and the job-time heartbeat.
#pragma once

#include <memory>
#include <string>

#include "net/http.h"
#include "net/json.h"

namespace relay {

class TRelayApi {
public:
  // timeoutMs limits each call twice: no byte moving for that long, and the whole call.
  TRelayApi(const std::string& server, const std::string& token, int timeoutMs);
  // POSTs body ("{}" when empty) to server + path with the bearer token; returns the status.
  // json receives the parsed reply, or null when it was not JSON. Transport failures raise.
  int Post(const std::string& path, const std::string& body, std::unique_ptr<TJValue>& json);

private:
  std::string FServer;
  std::string FToken;
  TRelayHttp FHttp;
};

std::string ApiErrorText(int status, const TJValue* reply);
std::string AsSentence(const std::string& message);

// Repeats the hello every 20 s on its own thread with its own client, from construction
// until Stop() (or destruction). Stopping wakes the thread at once; it waits only for a
// call already in progress. Never reports anything.
class THeartbeat {
public:
  static constexpr int kHeartbeatPeriodMs = 20000;
  static constexpr int kHeartbeatTimeoutMs = 30000;

  THeartbeat(const std::string& server, const std::string& token, const std::string& hello);
  // The same with another period, so that tests need not wait 20 s for a call.
  THeartbeat(const std::string& server, const std::string& token, const std::string& hello, int periodMs);
  ~THeartbeat();
  THeartbeat(const THeartbeat&) = delete;
  THeartbeat& operator=(const THeartbeat&) = delete;
  void Stop();

private:
  struct TState;
  std::unique_ptr<TState> FState;
};

}  // namespace relay
