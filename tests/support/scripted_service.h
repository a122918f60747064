// A service for tests: every call is answered by the test's own function, nothing touches a
// socket. A call without a function fails in transport, as an unreachable service would.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/http.h"
#include "net/relay_service.h"

namespace relay::test {

class TScriptedService : public IRelayService {
public:
  std::function<int(const std::string& path, const std::string& body, std::unique_ptr<TJValue>& reply)> OnPost;
  std::function<int(const std::string& url, const std::string& file)> OnDownload;
  std::function<int(const std::string& file, const std::string& url)> OnUpload;
  std::vector<int64_t> TransferDeadlines;  // of every download and upload, in order
  int64_t RetryAfter = -1;  // what RetryAfterMs says after every call
  int HeartbeatsStarted = 0;
  int HeartbeatsStopped = 0;
  bool HeartbeatRunning = false;

  int Post(const std::string& path, const std::string& body, std::unique_ptr<TJValue>& reply) override {
    if (!OnPost) throw EHttpError("Sending the request failed: no service in this test (12029)");
    return OnPost(path, body, reply);
  }
  int Download(const std::string& url, const std::string& file, int64_t deadlineMs) override {
    TransferDeadlines.push_back(deadlineMs);
    if (!OnDownload) throw EHttpError("Sending the request failed: no service in this test (12029)");
    return OnDownload(url, file);
  }
  int Upload(const std::string& file, const std::string& url, int64_t deadlineMs) override {
    TransferDeadlines.push_back(deadlineMs);
    if (!OnUpload) throw EHttpError("Sending the request failed: no service in this test (12029)");
    return OnUpload(file, url);
  }
  void StartHeartbeat(const std::string&) override {
    ++HeartbeatsStarted;
    HeartbeatRunning = true;
  }
  int64_t RetryAfterMs() const override { return RetryAfter; }
  void StopHeartbeat() override {
    if (HeartbeatRunning) ++HeartbeatsStopped;
    HeartbeatRunning = false;
  }
};

}  // namespace relay::test
