// Fuzz target: any bytes as a record kept in the jobs folder, read back as the connector reads
// them at its start and between polls; and a report kept from parts taken out of the bytes
// reads back as it was kept.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/text.h"
#include "fuzz_project_folder.h"
#include "job/pending_finish.h"
#include "net/json.h"
#include "os/files.h"

namespace {

using namespace relay;

const std::string& JobsFolder() { return fuzz::ProjectFolder("kept-report"); }

// Whatever the bytes, a record is either used as a report of this connector's own finish call
// or set aside whole as "*.bad", never half read.
void ReadAsFound(const std::string& bytes, bool recover) {
  const std::string file = JobsFolder() + "/finish-6a6f62.pending";
  WriteFileBytes(file, bytes);
  if (recover) RecoverJournal(JobsFolder());
  std::vector<TPendingFinish> found = LoadPendingFinishes(JobsFolder());
  if (found.size() > 1) abort();
  if (!found.empty()) {
    const TPendingFinish& report = found[0];
    if (report.File != file || !FileExists(file)) abort();
    if (!StartsWith(report.Path, "/relay/jobs/") || !EndsWith(report.Path, "/finish")) abort();
    if (!IsJsonObjectText(report.Body)) abort();
  } else if (FileExists(file) && !recover) {
    abort();  // neither used nor set aside
  }
  DeleteFileAt(file);
  DeleteFileAt(file + ".bad");
}

void KeepAndRead(const std::string& bytes) {
  size_t cut = bytes.find('\n');
  std::string jobId = bytes.substr(0, cut == std::string::npos ? bytes.size() : cut);
  std::string body = cut == std::string::npos ? std::string() : bytes.substr(cut + 1);
  // A job without an id is never taken, and a finish body is the connector's own JSON object.
  if (jobId.empty() || !IsJsonObjectText(body)) return;
  const std::string path = "/relay/jobs/j/finish";
  TPendingFinish kept = KeepPendingFinish(JobsFolder(), jobId, path, body);
  if (kept.File.empty()) abort();
  std::vector<TPendingFinish> found = LoadPendingFinishes(JobsFolder());
  DeleteFileAt(kept.File);
  if (found.size() != 1 || found[0].File != kept.File || found[0].Path != path || found[0].Body != body ||
      found[0].Job != kept.Job)
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ReadAsFound(bytes, false);
  ReadAsFound(bytes, true);
  KeepAndRead(bytes);
  return 0;
}
