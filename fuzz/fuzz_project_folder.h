// The fuzz targets' scratch folder (a project folder, or the jobs folder): made once per run under
// the temporary folder.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "os/files.h"

namespace relay::fuzz {

// A fresh ".../src" folder named after the target, created on first use; aborts when the
// temporary folder cannot hold it, since no input could be judged then.
inline const std::string& ProjectFolder(const char* target) {
  static const std::string folder = [target] {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/relay-" + target + "-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) abort();
    std::string src = pattern + "/src";
    if (!ForceDirectories(src)) abort();
    return src;
  }();
  return folder;
}

}  // namespace relay::fuzz
