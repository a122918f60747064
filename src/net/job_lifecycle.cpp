// The life of one job (not built yet: it says so rather than pretend).
#include "base/errors.h"
#include "net/worker.h"

namespace relay {

void TRelayWorker::HandleJob(const TJValue&) { throw ERelayError("Job handling is not built yet."); }

}  // namespace relay
