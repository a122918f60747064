// Test helpers that start and watch processes behind the runner's back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace relay::test {

int64_t CurrentProcessId();
// Starts argv[0] with the other arguments and does not wait for it; -1 when it can't.
int64_t StartDetachedProcess(const std::vector<std::string>& argv);
// True when the process no longer exists (Windows: waits up to 10 s for a process that is
// being terminated to finish ending).
bool ProcessEnded(int64_t pid);
// POSIX: makes this process the leader of a new session, out of its parent's process group.
bool StartNewSession();

}  // namespace relay::test
