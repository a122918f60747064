// Windows extraction paths: the "\\?\" long-path form, folders made with CreateDirectoryW.
#include "zip/zip_output.h"

#include "base/text.h"
#include "os/paths.h"
#include "os/win_support.h"

namespace relay::zip {

std::string OutputRoot(const std::string& folder) {
  // Only the folder goes through full-path forming: with an entry name appended,
  // GetFullPathNameW would itself turn "...\CON" into the console device.
  std::string full = ExcludeTrailingDelim(FullPath(folder));
  if (StartsWith(full, "\\\\?\\")) return full;
  if (StartsWith(full, "\\\\")) return "\\\\?\\UNC\\" + full.substr(2);
  return "\\\\?\\" + full;
}

bool MakeOutputFolder(const std::string& path) {
  std::wstring wide = WideFromUtf8(path);
  if (CreateDirectoryW(wide.c_str(), nullptr)) return true;
  DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace relay::zip
