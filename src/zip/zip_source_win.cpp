// Windows file facts for the zip writer: the size only, as files there carry no run bit.
#include "os/files.h"
#include "zip/zip_source.h"

namespace relay::zip {

TSourceFacts SourceFactsOf(const std::string& file) {
  TSourceFacts facts;
  facts.Size = FileSizeOf(file);
  return facts;
}

}  // namespace relay::zip
