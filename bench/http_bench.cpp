// One transfer through TRelayHttp, timed: the program that bench/http_transfer.py measures.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>

#include "net/http.h"

// The process's peak resident memory in KiB (Linux VmHWM), or -1 where it cannot be read.
// getrusage is no use here: its maximum includes the parent's memory from before exec.
static long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "download") != 0 && std::strcmp(argv[1], "upload") != 0)) {
    std::fprintf(stderr, "usage: http_bench download|upload URL FILE\n");
    return 2;
  }
  bool download = std::strcmp(argv[1], "download") == 0;
  relay::TRelayHttp http(600000);
  auto start = std::chrono::steady_clock::now();
  try {
    relay::THttpResponse r =
        download
            ? http.Send({.Method = "GET", .Url = argv[2], .OutFile = argv[3]})
            : http.Send(
                  {.Method = "PUT", .Url = argv[2], .Headers = {"Content-Type: application/zip"}, .BodyFile = argv[3]});
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("status %d seconds %.6f peak-rss-kib %ld\n", r.Status, seconds, PeakResidentKiB());
    return r.Status == 200 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: %s\n", e.what());
    return 1;
  }
}
