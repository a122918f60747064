// POSIX file facts for the zip writer: one stat gives the size and the owner's run bit.
#include <sys/stat.h>

#include "zip/zip_source.h"

namespace relay::zip {

TSourceFacts SourceFactsOf(const std::string& file) {
  TSourceFacts facts;
  struct stat st;
  if (stat(file.c_str(), &st) != 0) return facts;
  facts.Size = static_cast<int64_t>(st.st_size);
  facts.Executable = S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
  return facts;
}

}  // namespace relay::zip
