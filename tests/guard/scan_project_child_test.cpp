// A child mode that runs the project scan over a folder, for the benchmark and for looking at
// real trees by hand: relay_tests --child=scan_project FOLDER [options].
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/errors.h"
#include "guard/path_rules.h"
#include "guard/project_scan.h"
#include "guard/source_scan.h"
#include "os/files.h"
#include "os/folder_tree.h"
#include "os/paths.h"
#include "support/test_support.h"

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
  std::string folder = argv[1], platform = "Win32", config = "Release";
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

}  // namespace
}  // namespace relay
