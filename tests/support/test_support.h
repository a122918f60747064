// Shared test helpers: temporary folders, fixture paths, and the test program as a child.
#pragma once

#include <functional>
#include <string>

namespace relay::test {

// A fresh empty folder that is removed with everything in it when the object goes.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return FPath; }
  // Path joined with a relative name ("/" separated), in the platform's form.
  std::string File(const std::string& relative) const;
  // Writes bytes to a relative path, creating its folders; returns the full path.
  std::string Write(const std::string& relative, const std::string& bytes) const;

private:
  std::string FPath;
};

// The corpus of real-world files: RELAY_CORPUS when set (a host path; under Wine a Unix path
// is read as drive Z:), else ../shared/corpus beside the repository.
std::string CorpusDir();
// Why the corpus cannot be used ("corpus not found at %s; set RELAY_CORPUS"), or empty.
std::string CorpusMissing();
// A path of the machine that runs the tests, in the form this program understands: the same
// on POSIX; a Unix path becomes one on Wine's drive Z: on Windows.
std::string FromHostPath(const std::string& path);
std::string SourceDir();        // the repository
std::string BinaryDir();        // the build folder
std::string TestExecutable();   // full path of this test program

// Captures standard output and standard error together, in the order the lines were written,
// as a console shows them: the log writes errors and warnings to standard error. Start, run
// the code, then Finish for the text (once).
void CaptureConsole();
std::string CapturedConsole();

// Child behaviours of the test program: started as "relay_tests --child=NAME args...",
// main runs the registered function and exits with its result instead of running tests.
using TChildMode = std::function<int(int argc, char** argv)>;
bool RegisterChildMode(const std::string& name, TChildMode mode);
// When this variable is set, the test program runs as that child mode whatever its
// arguments (argv[1] is then the first of them), so a copy of it can pose as another tool.
inline constexpr const char* kChildModeEnvVar = "RELAY_TEST_CHILD";

}  // namespace relay::test

// Skips the test, with the reason, when a clone comes without the corpus; CI sets
// RELAY_CORPUS and fails before the tests when the folder is not there.
#define RELAY_SKIP_WITHOUT_CORPUS()                                                \
  if (std::string missing_ = ::relay::test::CorpusMissing(); !missing_.empty()) \
  GTEST_SKIP() << missing_

// Registers a child mode at start-up: RELAY_CHILD_MODE(sleep) { ...; return 0; }
#define RELAY_CHILD_MODE(name)                                                                  \
  static int RelayChildMode_##name(int argc, char** argv);                                      \
  static const bool kRelayChildModeRegistered_##name =                                          \
      ::relay::test::RegisterChildMode(#name, RelayChildMode_##name);                           \
  static int RelayChildMode_##name([[maybe_unused]] int argc, [[maybe_unused]] char** argv)
