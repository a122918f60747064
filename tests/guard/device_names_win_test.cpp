// Sources named like devices (CON, NUL, AUX...) are read as the files extraction wrote.
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/paths.h"
#include "guard/project_scan.h"
#include "support/test_support.h"

namespace relay {
namespace {

using test::TempDir;

// Puts one source under a Windows device name into a fresh folder for each name, then expects the
// project scan to open it as an ordinary file and refuse its climbing include by that name.
TEST(DeviceNamesWin, SourcesNamedLikeDevicesAreScanned) {
  const char* names[] = {"CON.pas", "nul.inc", "Aux.pas", "COM1.pas", "lpt9.pp"};
  for (const char* name : names) {
    TempDir root;
    std::string src = root.File("src");
    ForceDirectories(src);
    std::string file = JoinPath(src, name);
    // A plain Win32 path would name the device even with an extension, so the write goes through
    // LongPathForm.
    WriteFileBytes(LongPathForm(file), "unit u;\n{$I ..\\secret.inc}\ninterface\nimplementation\nend.\n");
    std::string message;
    EXPECT_FALSE(ScanProject(src, "Win32", "Release", false, true, message)) << name;
    EXPECT_EQ(message, std::string("{$I} in ") + name +
                           " refers to \"..\\secret.inc\", which is outside the project. A job may only use the "
                           "files in its zip.")
        << name;
  }
}

}  // namespace
}  // namespace relay
