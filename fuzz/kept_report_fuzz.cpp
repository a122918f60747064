// Fuzz target: any bytes as a finish report kept in the jobs folder, read back as the connector
// reads them at its start; and a report kept from parts taken out of the bytes reads back as
// it was kept.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_project_folder.h"
#include "job/pending_finish.h"
#include "os/files.h"

namespace {

using namespace relay;

const std::string& JobsFolder() { return fuzz::ProjectFolder("kept-report"); }

void ReadAsFound(const std::string& bytes) {
  const std::string file = JobsFolder() + "/finish-6a6f62.pending";
  WriteFileBytes(file, bytes);
  bool unreadableLeft = true;
  std::vector<TPendingFinish> found = LoadPendingFinishes(JobsFolder(), unreadableLeft);
  DeleteFileAt(file);
  if (unreadableLeft || found.size() > 1) abort();
  if (found.empty()) return;
  const TPendingFinish& report = found[0];
  if (report.File != file) abort();
  // Nothing of the file is lost or made up between its three parts.
  if (report.Job + "\n" + report.Path + "\n" + report.Body != bytes) abort();
  if (report.Job.find('\n') != std::string::npos || report.Path.find('\n') != std::string::npos) abort();
}

void KeepAndRead(const std::string& bytes) {
  size_t cut = bytes.find('\n');
  std::string jobId = bytes.substr(0, cut == std::string::npos ? bytes.size() : cut);
  std::string rest = cut == std::string::npos ? std::string() : bytes.substr(cut + 1);
  // A job without an id is never taken, so it never has a report to keep.
  if (jobId.empty()) return;
  const std::string path = "/api/jobs/finish";
  TPendingFinish kept = KeepPendingFinish(JobsFolder(), jobId, path, rest);
  if (kept.File.empty()) abort();
  std::vector<TPendingFinish> found = LoadPendingFinishes(JobsFolder());
  DeleteFileAt(kept.File);
  if (found.size() != 1 || found[0].File != kept.File || found[0].Path != path || found[0].Body != rest ||
      found[0].Job != kept.Job)
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ReadAsFound(bytes);
  KeepAndRead(bytes);
  return 0;
}
