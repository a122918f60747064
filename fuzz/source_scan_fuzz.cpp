// Fuzz target: arbitrary bytes as a Pascal source, a resource script and a directive body.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/errors.h"
#include "fuzz_project_folder.h"
#include "guard/source_scan.h"
#include "os/files.h"

static const std::string& ProjectFolder() { return relay::fuzz::ProjectFolder("source"); }

// The judge of a source's bytes as they arrive gives the judgement of the walk that reads the
// file, wherever the chunks end, or leaves the file to that walk.
static void CheckBytesJudge(const std::string& file, const std::string& bytes, size_t chunk) {
  using namespace relay;
  WriteFileBytes(file, bytes);
  TFileJudgement read;
  read.Passed = ScanPascalPieces(ProjectFolder(), file, TPascalBytesJudge::kPieceBytes, read.Includes,
                                 read.LinkerRefs, read.Message);
  TJudgedFiles judged(ProjectFolder());
  TSourceBytesJudge judge(false, ProjectFolder(), file);
  for (size_t at = 0; at < bytes.size(); at += chunk) judge.Take(bytes.data() + at, std::min(chunk, bytes.size() - at));
  judge.Finish(judged);
  const std::optional<TFileJudgement> found = judged.Find(false, file);
  if (!found) return;
  if (found->Passed != read.Passed || found->Message != read.Message || found->LinkerRefs != read.LinkerRefs ||
      found->Includes.size() != read.Includes.size())
    abort();
  for (size_t k = 0; k < read.Includes.size(); ++k)
    if (found->Includes[k].Name != read.Includes[k].Name || *found->Includes[k].Label != *read.Includes[k].Label)
      abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace relay;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string pas = ProjectFolder() + "/sub/Unit1.pas", rc = ProjectFolder() + "/App.rc";
  ForceDirectories(ProjectFolder() + "/sub");
  WriteFileBytes(pas, bytes);
  WriteFileBytes(rc, bytes);

  std::string message;
  if (!ScanPascalSource(ProjectFolder(), pas, message) && message.empty()) abort();
  if (ScanPascalSource(ProjectFolder(), pas, message) && !message.empty()) abort();
  if (!ScanResourceScript(ProjectFolder(), rc, message) && message.empty()) abort();
  if (!CheckDirective(ProjectFolder(), pas, bytes, message) && message.empty()) abort();

  // The scan text is ASCII without zero bytes, and never longer than the file.
  std::string text = ReadScanText(pas);
  if (text.size() > bytes.size()) abort();
  for (char c : text)
    if (c == 0 || static_cast<unsigned char>(c) > 127) abort();

  // Small chunks, and a source long enough that chunks are walked where they arrive.
  const size_t pick = size > 0 ? data[0] : 0;
  CheckBytesJudge(ProjectFolder() + "/sub/Unit2.pas", bytes, 1 + pick % 61);
  std::string longer = bytes;
  while (!bytes.empty() && longer.size() < 10000) longer += bytes;
  CheckBytesJudge(ProjectFolder() + "/sub/Unit3.pas", longer, 4090 + pick * 7);

  std::string rest = bytes;
  for (int i = 0; i < 64 && !rest.empty(); ++i) {
    size_t before = rest.size();
    std::string token = NextToken(rest);
    if (rest.size() > before || token.size() > before) abort();
  }
  return 0;
}
