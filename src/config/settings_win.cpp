// Windows settings folders (APPDATA, LOCALAPPDATA) and settings files replaced in one step.
#include "config/settings.h"

#include "os/files.h"
#include "os/win_support.h"

namespace relay {

std::string_view SettingsLineBreak() { return "\r\n"; }

std::string UserConfigRoot() { return GetEnv("APPDATA"); }
std::string UserCacheRoot() { return GetEnv("LOCALAPPDATA"); }

bool CreateSettingsFolder(std::string_view folder) { return ForceDirectories(folder); }

bool WriteSettingsFile(std::string_view path, std::string_view bytes) {
  std::wstring target = WideFromUtf8(path);
  std::wstring temp = target + L".new";
  bool ok;
  {
    ScopedHandle file = MakeScopedHandle(
        CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    ok = WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size() && FlushFileBuffers(file.get());
  }
  if (ok) ok = MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) DeleteFileW(temp.c_str());
  return ok;
}

}  // namespace relay
