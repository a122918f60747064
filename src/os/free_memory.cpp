// Work on a thread of its own, for the per-thread caches of the C library's heap.
#include "os/free_memory.h"

#include <exception>
#include <system_error>
#include <thread>

namespace relay {

void RunOnFreshThread(const std::function<void()>& work) {
  std::exception_ptr failure;
  auto run = [&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
  };
  try {
    std::thread(run).join();
  } catch (const std::system_error&) {
    // No thread to be had: the work is done all the same, only its cache stays.
    run();
  }
  ReleaseFreeMemory();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace relay
