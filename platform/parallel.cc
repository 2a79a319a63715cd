/*
 * WorkerCount counts the CPUs in this process's affinity mask, falling back to
 * hardware_concurrency and never returning less than 1. ParallelFor hands out indices through one
 * shared atomic counter to a pool of threads, with the calling thread as one of the workers.
 */
#include "platform/parallel.h"

#include <sched.h>

#include <atomic>

namespace platform {

unsigned WorkerCount() {
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof(cpus), &cpus) == 0) {
    const int count = CPU_COUNT(&cpus);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

void ParallelFor(size_t count, const std::function<void(size_t)>& task) {
  const size_t threads = std::min<size_t>(WorkerCount(), count);
  if (threads <= 1) {
    for (size_t i = 0; i < count; ++i) task(i);
    return;
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::exception_ptr failure;
  auto work = [&] {
    // The stop flag is checked before each index is claimed, so after a failure running tasks
    // finish but no new one starts.
    for (size_t i; !stop.load() && (i = next.fetch_add(1)) < count;) {
      try {
        task(i);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure) failure = std::current_exception();
        stop.store(true);
      }
    }
  };
  std::vector<std::thread> pool;
  try {
    // The thread count starts at 1 because the calling thread runs `work` itself.
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  } catch (...) {
    // The threads already started must be joined before rethrowing, since destroying a joinable
    // std::thread ends the program.
    stop.store(true);
    for (std::thread& thread : pool) thread.join();
    throw;
  }
  work();
  for (std::thread& thread : pool) thread.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace platform
