// Everything a worker and its jobs say to the service, behind one interface that tests script,
// the log texts of failed calls, and the job-time heartbeat.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/http.h"
#include "net/json.h"

namespace relay {

class IRelayService {
public:
  virtual ~IRelayService() = default;
  // POSTs body ("{}" when empty) to the service path; returns the status. reply receives the
  // parsed reply, or null when it was not JSON (a body that cannot be decoded included).
  // Transport failures raise EHttpError.
  virtual int Post(const std::string& path, const std::string& body, std::unique_ptr<TJValue>& reply) = 0;
  // GETs url into file (created or emptied) within deadlineMs; returns the status. Raises
  // transport and file errors.
  virtual int Download(const std::string& url, const std::string& file, int64_t deadlineMs) = 0;
  // PUTs file to url as a zip within deadlineMs; returns the status. Raises transport and
  // file errors.
  virtual int Upload(const std::string& file, const std::string& url, int64_t deadlineMs) = 0;
  // Repeats hello in the background until StopHeartbeat; a second start replaces the first.
  // Neither reports anything; stopping waits only for a call already in progress.
  virtual void StartHeartbeat(const std::string& hello) = 0;
  virtual void StopHeartbeat() = 0;
  // How long the reply of the last Post asked the caller to wait (Retry-After), in
  // milliseconds; -1 when it asked nothing.
  virtual int64_t RetryAfterMs() const { return -1; }
};

// "HTTP %d" without a parsed reply, else "%d <error>: <message>" from the reply's fields.
std::string ApiErrorText(int status, const TJValue* reply);
// The message without trailing blanks and full stops, then exactly one full stop.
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

// The service over HTTP(S): API calls with the machine token to the server (trailing slashes
// dropped), transfers to the addresses the service handed out (without the token), and the
// heartbeat on its own thread and client.
class TRelayService : public IRelayService {
public:
  static constexpr int kApiTimeoutMs = 60000;
  static constexpr int kTransferTimeoutMs = 600000;

  // apiTimeoutMs limits each API call twice: no byte moving for that long, and the whole
  // call. Transfers keep their own limits.
  TRelayService(const std::string& server, const std::string& token, int apiTimeoutMs = kApiTimeoutMs);
  int Post(const std::string& path, const std::string& body, std::unique_ptr<TJValue>& reply) override;
  int Download(const std::string& url, const std::string& file, int64_t deadlineMs) override;
  int Upload(const std::string& file, const std::string& url, int64_t deadlineMs) override;
  void StartHeartbeat(const std::string& hello) override;
  void StopHeartbeat() override;
  int64_t RetryAfterMs() const override { return FRetryAfterMs; }

private:
  std::string FServer;
  int64_t FRetryAfterMs = -1;
  std::string FToken;
  TRelayHttp FHttp;
  std::unique_ptr<THeartbeat> FHeartbeat;
};

}  // namespace relay
