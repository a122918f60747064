// The zip operations as child modes of the test program, for the benchmarks in bench/.
//   relay_tests --child=zip_extract ZIP FOLDER
//   relay_tests --child=zip_create ZIP THREADS FOLDER   (every file below FOLDER, named relative to it)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "base/text.h"
#include "os/files.h"
#include "os/paths.h"
#include "support/test_support.h"
#include "zip/zip_archive.h"

namespace relay {
namespace {

void CollectForZip(const std::string& folder, const std::string& prefix, TStringList& files, TStringList& names) {
  for (const TDirEntry& entry : ListDirectory(folder)) {
    if (entry.IsLink) continue;
    std::string path = JoinPath(folder, entry.Name);
    if (entry.IsDir)
      CollectForZip(path, prefix + entry.Name + "/", files, names);
    else
      files.push_back(path), names.push_back(prefix + entry.Name);
  }
}

int Report(const std::exception& e) {
  std::fprintf(stderr, "%s\n", e.what());
  return 1;
}

RELAY_CHILD_MODE(zip_extract) {
  if (argc != 3) return 2;
  try {
    ZipExtractAll(argv[1], argv[2]);
  } catch (const std::exception& e) {
    return Report(e);
  }
  return 0;
}

RELAY_CHILD_MODE(zip_create) {
  if (argc != 4) return 2;
  try {
    TStringList files, names;
    CollectForZip(argv[3], "", files, names);
    TZipCreateOptions options;
    options.Threads = std::atoi(argv[2]);
    ZipCreate(argv[1], files, names, options);
  } catch (const std::exception& e) {
    return Report(e);
  }
  return 0;
}

TEST(ZipChildModes, CollectsEveryFileWithANameRelativeToTheFolder) {
  test::TempDir dir;
  dir.Write("in/a.txt", "a");
  dir.Write("in/sub/b.txt", "bb");
  TStringList files, names;
  CollectForZip(dir.File("in"), "", files, names);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (TStringList{"a.txt", "sub/b.txt"}));
}

}  // namespace
}  // namespace relay
