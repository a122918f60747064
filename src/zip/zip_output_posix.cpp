// POSIX extraction paths: the folder as given, folders made with mkdir.
#include "zip/zip_output.h"

#include <sys/stat.h>

namespace relay::zip {

std::string OutputRoot(const std::string& folder) { return folder; }

bool MakeOutputFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace relay::zip
