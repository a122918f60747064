// Shared test helpers and the test program's entry point.
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <system_error>

#include <unistd.h>

#include "base/text.h"
#include "os/files.h"
#include "os/paths.h"

namespace relay::test {

namespace {
std::map<std::string, TChildMode>& ChildModes() {
  static std::map<std::string, TChildMode> modes;
  return modes;
}
}  // namespace

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  std::string base = FsString(std::filesystem::temp_directory_path());
  FPath = JoinPath(base, Format("relay-test-%lld-%d", static_cast<long long>(stamp), counter++));
  ForceDirectories(FPath);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(FsPath(FPath), ec);
}

std::string TempDir::File(const std::string& relative) const { return JoinPath(FPath, ToNativeSeparators(relative)); }

std::string TempDir::Write(const std::string& relative, const std::string& bytes) const {
  std::string path = File(relative);
  ForceDirectories(ExtractFileDir(path));
  WriteFileBytes(path, bytes);
  return path;
}

std::string CorpusDir() {
  std::string chosen = GetEnv("RELAY_CORPUS");
  return chosen.empty() ? std::string(RELAY_CORPUS_DIR) : FromHostPath(chosen);
}

std::string CorpusMissing() {
  std::string folder = CorpusDir();
  if (DirectoryExists(folder)) return {};
  return Format("corpus not found at %s; set RELAY_CORPUS", folder.c_str());
}

std::string SourceDir() { return RELAY_TEST_SOURCE_DIR; }
std::string BinaryDir() { return RELAY_TEST_BINARY_DIR; }

bool RegisterChildMode(const std::string& name, TChildMode mode) {
  ChildModes()[name] = std::move(mode);
  return true;
}

}  // namespace relay::test

int main(int argc, char** argv) {
  auto& modes = relay::test::ChildModes();
  if (argc >= 2 && std::strncmp(argv[1], "--child=", 8) == 0) {
    auto it = modes.find(argv[1] + 8);
    if (it == modes.end()) return 99;
    return it->second(argc - 1, argv + 1);
  }
  // A copy of the test program standing in for a tool that is started with the tool's own
  // arguments (a fake compiler) learns its part from the environment it inherits.
  if (const char* mode = std::getenv(relay::test::kChildModeEnvVar)) {
    auto it = modes.find(mode);
    if (it == modes.end()) return 99;
    return it->second(argc, argv);
  }
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}

namespace relay::test {

namespace {
int& SavedStandardError() {
  static int saved = -1;
  return saved;
}
}  // namespace

void CaptureConsole() {
  std::fflush(stderr);
  testing::internal::CaptureStdout();
  std::fflush(stdout);
  // Standard error shares the capture's file and its position, so lines land in order.
  SavedStandardError() = dup(fileno(stderr));
  dup2(fileno(stdout), fileno(stderr));
}

std::string CapturedConsole() {
  std::fflush(stderr);
  dup2(SavedStandardError(), fileno(stderr));
  close(SavedStandardError());
  SavedStandardError() = -1;
  return testing::internal::GetCapturedStdout();
}

}  // namespace relay::test
