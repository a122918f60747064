// Fuzz target: any bytes as a job zip, listed, checked and, where the check passes, extracted.
// The extraction goes to a scratch folder that is emptied again after every input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/errors.h"
#include "guard/zip_check.h"
#include "os/files.h"
#include "os/paths.h"
#include "zip/zip_archive.h"

namespace {

const std::string& Scratch() {
  static const std::string folder = [] {
    std::string path = relay::JoinPath(relay::FsString(std::filesystem::temp_directory_path()),
                                       "relay-zip-fuzz-" + std::to_string(getpid()));
    relay::ForceDirectories(path);
    return path;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string zipPath = relay::JoinPath(Scratch(), "input.zip");
  std::string target = relay::JoinPath(Scratch(), "src");
  relay::WriteFileBytes(zipPath, std::string(reinterpret_cast<const char*>(data), size));
  try {
    relay::TStringList names;
    relay::ZipEntryNames(zipPath, names);
    std::string message;
    if (relay::CheckZipEntries(names, message)) relay::ZipExtractAll(zipPath, target);
  } catch (const relay::ERelayError&) {
    // Refusing bad input with a message is the expected outcome.
  }
  std::error_code ec;
  std::filesystem::remove_all(relay::FsPath(target), ec);
  return 0;
}
