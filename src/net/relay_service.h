// Everything a worker and its jobs say to the service, behind one interface that tests script.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/api.h"
#include "net/http.h"
#include "net/json.h"

namespace relay {

class IRelayService {
public:
  virtual ~IRelayService() = default;
  // POSTs body ("{}" when empty) to the service path; returns the status. reply receives the
  // parsed reply, or null when it was not JSON. Transport failures raise EHttpError.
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
};

// The service over HTTP(S): API calls with the machine token, transfers to the addresses the
// service handed out (without the token), and the heartbeat on its own thread and client.
class TRelayService : public IRelayService {
public:
  TRelayService(const std::string& server, const std::string& token);
  int Post(const std::string& path, const std::string& body, std::unique_ptr<TJValue>& reply) override;
  int Download(const std::string& url, const std::string& file, int64_t deadlineMs) override;
  int Upload(const std::string& file, const std::string& url, int64_t deadlineMs) override;
  void StartHeartbeat(const std::string& hello) override;
  void StopHeartbeat() override;

private:
  std::string FServer;
  std::string FToken;
  TRelayApi FApi;
  std::unique_ptr<THeartbeat> FHeartbeat;
};

}  // namespace relay
