// One job's life, from the offer in a poll reply to its finish: start, fetch the project,
// build it, pack and upload the result, report, clean up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "config/options.h"
#include "net/json.h"
#include "net/relay_service.h"
#include "toolchains/compiler_set.h"

namespace relay {

// What a job needs from the worker that runs it.
struct TJobContext {
  const TRelayOptions& Opts;
  const TCompilerSet& Compilers;
  IRelayService& Service;
  std::string Hello;                    // the heartbeat repeats it while the job runs
  std::function<void(int64_t)> Pause;  // the waits between attempts
};

// Handles one job object of a poll reply; true when the job was started (and so built and
// reported), false when it was ignored or its start refused. Everything that goes wrong once
// the job is started becomes an "error:" line of its finish, which is kept in the jobs folder
// until the service has it. Nothing is raised, except by a failing log write. A stop asked
// for meanwhile ends the build and cuts the waits short; the report still goes out.
bool HandleJob(const TJValue& job, const TJobContext& context);

}  // namespace relay
