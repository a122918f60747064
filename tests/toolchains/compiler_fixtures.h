// Fake Delphi installations, a fake Free Pascal compiler, and environment overrides for tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/text.h"
#include "os/files.h"
#include "os/paths.h"
#include "support/test_support.h"

namespace relay::test {

// Sets (or unsets) a variable of this process for the life of the object.
class EnvOverride {
public:
  EnvOverride(std::string name, std::optional<std::string> value) : FName(std::move(name)) {
    if (HasEnv(FName)) FOld = GetEnv(FName);
    if (value) {
      SetEnv(FName, *value);
    } else {
      UnsetEnv(FName);
    }
  }
  ~EnvOverride() {
    if (FOld) {
      SetEnv(FName, *FOld);
    } else {
      UnsetEnv(FName);
    }
  }
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

private:
  std::string FName;
  std::optional<std::string> FOld;
};

struct TFakeDelphi {
  std::string Root;    // without a trailing separator
  std::string RsVars;  // full path
  std::string MsBuild; // empty when none was made
};

// An installation folder root/bin with rsvars.bat and the given compilers; with a
// FrameworkDir holding MSBuild.exe when withMsBuild. extraLines go at the end of rsvars.bat.
inline TFakeDelphi MakeFakeDelphi(const TempDir& dir, const std::string& relativeRoot, const TStringList& compilers,
                                  bool withMsBuild, const TStringList& extraLines = {}) {
  TFakeDelphi fake;
  fake.Root = dir.File(relativeRoot);
  std::string bin = JoinPath(fake.Root, "bin");
  ForceDirectories(bin);
  for (const std::string& exe : compilers) WriteFileBytes(JoinPath(bin, exe), "MZ");
  std::string rsvars = "@SET BDSINCLUDE=" + JoinPath(fake.Root, "include") + "\r\n";
  if (withMsBuild) {
    std::string framework = dir.File(relativeRoot + "-framework");
    ForceDirectories(framework);
    fake.MsBuild = JoinPath(framework, "MSBuild.exe");
    WriteFileBytes(fake.MsBuild, "MZ");
    rsvars += "@SET FrameworkDir=" + framework + "\r\n";
  }
  for (const std::string& line : extraLines) rsvars += line + "\r\n";
  fake.RsVars = JoinPath(bin, "rsvars.bat");
  WriteFileBytes(fake.RsVars, rsvars);
  return fake;
}

// A copy of the test program that answers like a Free Pascal compiler; its answers come from
// the RELAY_FAKE_FPC variable: "VERSION|OS|CPU", where an answer "!exit" exits with code 1,
// "!hang" never ends and "!crash" aborts. The user's temporary folder moves into dir, so
// that tests running side by side do not share the compiler's answer file.
class FakeFpc {
public:
  FakeFpc(const TempDir& dir, const std::string& relativePath, const std::string& answers)
      : FMode(kChildModeEnvVar, std::string("fake_fpc")),
        FAnswers("RELAY_FAKE_FPC", answers),
        FTmpDir("TMPDIR", dir.Path()),
        FTmp("TMP", dir.Path()),
        FTemp("TEMP", dir.Path()) {
    FPath = dir.File(relativePath);
    ForceDirectories(ExtractFileDir(FPath));
    std::filesystem::copy_file(FsPath(TestExecutable()), FsPath(FPath));
    std::filesystem::permissions(FsPath(FPath), std::filesystem::perms::owner_all);
  }
  const std::string& Path() const { return FPath; }

private:
  std::string FPath;
  EnvOverride FMode;
  EnvOverride FAnswers;
  EnvOverride FTmpDir, FTmp, FTemp;
};

}  // namespace relay::test
