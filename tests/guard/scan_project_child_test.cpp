// A child mode that runs the project scan over a folder, for the benchmark and for looking at
// real trees by hand: relay_tests --child=scan_project FOLDER [options].
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/errors.h"
#include "compile/build_driver.h"
#include "guard/path_rules.h"
#include "guard/project_scan.h"
#include "guard/resource_text.h"
#include "guard/scan_file.h"
#include "guard/source_lexer.h"
#include "guard/source_scan.h"
#include "os/files.h"
#include "os/folder_tree.h"
#include "os/paths.h"
#include "support/test_support.h"
#include "zip/zip_archive.h"

namespace relay {
namespace {

// Options: --platform=P --config=C --allow-build-events --no-sources, and --each, which
// scans every file (includes once each, as the project scan does) and counts the refusals
// instead of stopping at the first; with --pieces=N as well, each Pascal source is walked
// alone (no includes) in pieces of N bytes, to compare verdicts across piece sizes.
// Prints "passed" or "refused: message" (with --each "refused: file: message" for each refused
// file, then the counts) and the time taken in milliseconds.
RELAY_CHILD_MODE(scan_project) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: --child=scan_project FOLDER [options]\n");
    return 2;
  }
  // As the connector names a job's folder: a full path, without "." or "..".
  std::string folder = FullPath(argv[1]), platform = "Win32", config = "Release";
  bool allowEvents = false, scanSources = true, each = false;
  size_t pieces = 0;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (StartsWith(arg, "--platform=")) platform = arg.substr(11);
    else if (StartsWith(arg, "--config=")) config = arg.substr(9);
    else if (arg == "--allow-build-events") allowEvents = true;
    else if (arg == "--no-sources") scanSources = false;
    else if (arg == "--each") each = true;
    else if (StartsWith(arg, "--pieces=")) pieces = std::stoul(arg.substr(9));
    else {
      std::fprintf(stderr, "unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  auto start = std::chrono::steady_clock::now();
  auto elapsedMs = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  try {
    if (!each) {
      std::string message;
      bool passed = ScanProject(
          folder, {.Platform = platform, .Config = config, .AllowBuildEvents = allowEvents, .ScanSources = scanSources},
          message);
      double ms = elapsedMs();
      std::printf("%s%s\nelapsed_ms=%.1f\n", passed ? "passed" : "refused: ", message.c_str(), ms);
      return passed ? 0 : 1;
    }
    TStringList files;
    std::string link;
    CollectFiles(folder, files, link);
    long scanned = 0, refused = 0;
    TIncludeTracker tracker;  // shared, as within one project scan
    for (const std::string& file : files) {
      std::string message;
      bool passed = true;
      TFileKind kind = KindOf(file);
      if (kind == TFileKind::PascalSource && pieces > 0)
        passed = ScanPascalFileInPieces(folder, file, pieces, message);
      else if (kind == TFileKind::PascalSource)
        passed = ScanPascalSource(folder, file, tracker, message);
      else if (kind == TFileKind::ResourceScript)
        passed = ScanResourceScript(folder, file, tracker, message);
      else if (kind == TFileKind::ProjectFile)
        passed = ScanProjectFile(
            folder, file,
            {.Platform = platform, .Config = config, .AllowBuildEvents = allowEvents, .ScanSources = scanSources},
            message);
      else
        continue;
      ++scanned;
      if (!passed) {
        ++refused;
        std::printf("refused: %s: %s\n", file.c_str(), message.c_str());
      }
    }
    double ms = elapsedMs();
    std::printf("files=%zu scanned=%ld refused=%ld link=%s\nelapsed_ms=%.1f\n", files.size(), scanned, refused,
                link.empty() ? "none" : link.c_str(), ms);
    return 0;
  } catch (const ERelayError& e) {
    std::printf("error: %s\n", e.what());
    return 2;
  }
}

// Feeds a file to a judge in chunks of chunkBytes, as an extraction would hand them over.
bool JudgeFromDisk(bool resource, const std::string& folder, const std::string& file, size_t chunkBytes,
                   TFileJudgement& judgement) {
  const std::string bytes = ReadFileBytes(file);
  TJudgedFiles judged(folder);
  TSourceBytesJudge judge(resource, folder, file);
  for (size_t at = 0; at < bytes.size(); at += chunkBytes)
    judge.Take(bytes.data() + at, std::min(chunkBytes, bytes.size() - at));
  judge.Finish(judged);
  const std::optional<TFileJudgement> found = judged.Find(resource, file);
  if (!found) return false;
  judgement = *found;
  return true;
}

std::string JudgementText(const TFileJudgement& j) {
  std::string text = j.Passed ? "passed" : "refused: " + j.Message;
  for (const TIncludeRef& ref : j.Includes) text += "\n  include " + *ref.Label + " | " + ref.Name;
  for (const std::string& ref : j.LinkerRefs) text += "\n  linker " + ref;
  return text;
}

// What the scan reading the file itself finds of it alone.
TFileJudgement WalkFromDisk(bool resource, const std::string& folder, const std::string& file) {
  TFileJudgement j;
  if (resource)
    j.Passed = ScanResourceLines(folder, file, ReadScanText(file), &j.Includes, j.Message);
  else
    j.Passed = ScanPascalPieces(folder, file, TPascalBytesJudge::kPieceBytes, j.Includes, j.LinkerRefs, j.Message);
  return j;
}

// relay_tests --child=judge_each FOLDER [CHUNK]: every Pascal source and resource script of the
// folder judged from its bytes handed over in chunks of CHUNK bytes (default 65536), against the
// walk that reads it from disk: verdict, message, includes and linker names. Prints each file
// that differs, then the counts; exits 1 when any differs.
RELAY_CHILD_MODE(judge_each) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: --child=judge_each FOLDER [CHUNK]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const size_t chunk = argc > 2 ? std::stoul(argv[2]) : 65536;
  TStringList files;
  std::string link;
  CollectFiles(folder, files, link);
  long judged = 0, undecided = 0, differ = 0, errors = 0;
  for (const std::string& file : files) {
    const TFileKind kind = KindOf(file);
    if (kind != TFileKind::PascalSource && kind != TFileKind::ResourceScript) continue;
    const bool resource = kind == TFileKind::ResourceScript;
    try {
      TFileJudgement fromBytes;
      if (!JudgeFromDisk(resource, folder, file, chunk, fromBytes)) {
        ++undecided;
        continue;
      }
      ++judged;
      const std::string a = JudgementText(fromBytes), b = JudgementText(WalkFromDisk(resource, folder, file));
      if (a == b) continue;
      ++differ;
      std::printf("DIFFERS %s\n judged: %s\n read:   %s\n", file.c_str(), a.c_str(), b.c_str());
    } catch (const ERelayError& e) {
      ++errors;  // too large, unreadable: the judge leaves those to the scan
    }
  }
  std::printf("judged=%ld undecided=%ld errors=%ld differ=%ld\n", judged, undecided, errors, differ);
  return differ == 0 ? 0 : 1;
}

// relay_tests --child=judge_project ZIP FOLDER: extracts the zip into FOLDER (which must not
// exist) with its sources judged on the way, then prints the project scan's verdict taking
// those judgements and the verdict of the scan reading every file itself; exits 1 when they differ.
RELAY_CHILD_MODE(judge_project) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: --child=judge_project ZIP FOLDER\n");
    return 2;
  }
  const std::string folder = argv[2];
  try {
    TJudgedFiles judged(folder);
    ZipExtractAll(argv[1], folder, SourceJudges(folder, judged).get());
    std::string withJudged, alone;
    const bool a = ScanProject(folder, {.Platform = "Win32", .Config = "Release", .ScanSources = true, .Judged = &judged}, withJudged);
    const bool b = ScanProject(folder, {.Platform = "Win32", .Config = "Release", .ScanSources = true}, alone);
    std::printf("judged: %s%s\nread:   %s%s\n", a ? "passed" : "refused: ", withJudged.c_str(), b ? "passed" : "refused: ",
                alone.c_str());
    return a == b && withJudged == alone ? 0 : 1;
  } catch (const ERelayError& e) {
    std::printf("error: %s\n", e.what());
    return 2;
  }
}

}  // namespace
}  // namespace relay
