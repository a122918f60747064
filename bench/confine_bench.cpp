// The time the sandbox adds to starting one build: /bin/true run bare and confined, as a job's
// build would be, one run at a time. Prints the median of each and the difference.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compile/build_confinement.h"
#include "os/files.h"
#include "os/process.h"
#include "os/sandbox.h"

using namespace relay;

namespace {

double NowMsPrecise() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double MedianMs(const std::string& jobDir, const TConfinement* confinement, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double start = NowMsPrecise();
    RunProcess("/bin/true", {}, jobDir, nullptr, jobDir + "/build.log", 60000, confinement);
    times.push_back(NowMsPrecise() - start);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  char folder[] = "/tmp/confine-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  const std::string jobDir = folder;
  const TConfineSupport support = ProbeConfinement();
  const TConfinement confinement =
      BuildConfinement(jobDir, jobDir + "/tmp", "/usr/bin/fpc", {}, int64_t{4} << 30, "nobody");
  MedianMs(jobDir, &confinement, 5);  // the probes and the first namespace happen once per process
  const double bare = MedianMs(jobDir, nullptr, runs);
  const double confined = MedianMs(jobDir, &confinement, runs);
  std::printf("build start, bare:     %.3f ms (median of %d)\n", bare, runs);
  std::printf("build start, confined: %.3f ms (%s)\n", confined, ConfinementText(support, true).c_str());
  std::printf("confinement adds:      %.3f ms (goal: under 5 ms)\n", confined - bare);
  DeleteFileAt(jobDir + "/build.log");
  rmdir(folder);
  return 0;
}
