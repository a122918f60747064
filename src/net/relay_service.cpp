// The service over HTTP(S): the API client, the transfers and the heartbeat together.
#include "net/relay_service.h"

namespace relay {

namespace {

constexpr int kApiTimeoutMs = 60000;
constexpr int kTransferTimeoutMs = 600000;

}  // namespace

TRelayService::TRelayService(const std::string& server, const std::string& token)
    : FServer(server), FToken(token), FApi(server, token, kApiTimeoutMs) {}

int TRelayService::Post(const std::string& path, const std::string& body, std::unique_ptr<TJValue>& reply) {
  return FApi.Post(path, body, reply);
}

int TRelayService::Download(const std::string& url, const std::string& file, int64_t deadlineMs) {
  return TRelayHttp(kTransferTimeoutMs, deadlineMs).Send({.Method = "GET", .Url = url, .OutFile = file}).Status;
}

int TRelayService::Upload(const std::string& file, const std::string& url, int64_t deadlineMs) {
  return TRelayHttp(kTransferTimeoutMs, deadlineMs)
      .Send({.Method = "PUT", .Url = url, .Headers = {"Content-Type: application/zip"}, .BodyFile = file})
      .Status;
}

void TRelayService::StartHeartbeat(const std::string& hello) {
  StopHeartbeat();
  FHeartbeat = std::make_unique<THeartbeat>(FServer, FToken, hello);
}

void TRelayService::StopHeartbeat() {
  if (FHeartbeat) FHeartbeat->Stop();
  FHeartbeat.reset();
}

}  // namespace relay
