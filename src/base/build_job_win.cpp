// The job object every Windows build runs in.
#include "base/build_job_win.h"

namespace relay {

namespace {

// Closing the last handle to the job kills whatever still runs in it, so the returned handle must
// be held while the build runs. The second flag lets a crashing process end without an error
// dialog.
constexpr DWORD kJobLimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
// 0x2000 (kill on close) | 0x400 (unhandled exception) = 0x2400.
static_assert(kJobLimitFlags == 0x2400);

}  // namespace

ScopedHandle CreateBuildJob(bool confined) {
  ScopedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = kJobLimitFlags;
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    if (confined) {
      JOBOBJECT_BASIC_UI_RESTRICTIONS ui{kBuildUiLimits};
      SetInformationJobObject(job.get(), JobObjectBasicUIRestrictions, &ui, sizeof ui);
    }
  }
  return job;
}

}  // namespace relay
