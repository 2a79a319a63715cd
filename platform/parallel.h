// Work spread over the machine's cores.
//
// ParallelFor runs independent tasks on a few threads. ComputeInOrder
// computes a sequence of items on worker threads and hands each to the
// calling thread in sequence order, so that whatever the consumer does
// (print, write files, stop at an error) happens exactly as if the items
// had been computed one after the other; workers run at most one item per
// worker ahead of the consumer, which bounds the memory that waiting items
// hold.
#ifndef ATLASRUN_PLATFORM_PARALLEL_H_
#define ATLASRUN_PLATFORM_PARALLEL_H_

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform {

// The number of threads worth running: the cores this process may use.
unsigned WorkerCount();

// Calls task(i) for every i in [0, count), on up to WorkerCount() threads.
// When calls throw, the first exception is rethrown once all have stopped.
void ParallelFor(size_t count, const std::function<void(size_t)>& task);

// Calls compute(i) for every i in [0, count) on up to `max_threads` worker
// threads (0: WorkerCount()) and consume(i, result) on the calling thread,
// in order of i, handing the result over. While the calling thread waits
// for or consumes item i, no item beyond i + T has been started, T being the
// number of workers (the smaller of `max_threads`, or WorkerCount(), and
// `count`): at most T + 1 items are computed or held at a time. An exception
// of compute(i) is rethrown by the calling thread in place of consume(i); an
// exception of either stops the work and is rethrown after the workers have
// stopped. Once `*stop_early` (when given) is true, no further item is
// consumed; returns whether every item was.
template <typename T>
bool ComputeInOrder(size_t count, const std::function<T(size_t)>& compute,
                    const std::function<void(size_t, T&&)>& consume,
                    size_t max_threads = 0, const std::atomic<bool>* stop_early = nullptr) {
  const size_t threads = std::max<size_t>(
      1, std::min<size_t>({max_threads == 0 ? WorkerCount() : max_threads, count}));
  const size_t ahead = threads + 1;
  std::mutex mutex;
  std::condition_variable result_ready;  // the consumer waits here
  std::condition_variable room;          // workers wait here
  std::vector<std::optional<T>> results(count);
  std::vector<std::exception_ptr> failures(count);
  size_t next = 0;
  size_t consumed = 0;
  bool stop = false;

  auto work = [&] {
    for (;;) {
      size_t i;
      {
        std::unique_lock<std::mutex> lock(mutex);
        room.wait(lock, [&] { return stop || next >= count || next < consumed + ahead; });
        if (stop || next >= count) return;
        i = next++;
      }
      std::optional<T> result;
      std::exception_ptr failure;
      try {
        result.emplace(compute(i));
      } catch (...) {
        failure = std::current_exception();
      }
      bool awaited;
      {
        std::lock_guard<std::mutex> lock(mutex);
        results[i] = std::move(result);
        failures[i] = failure;
        awaited = i == consumed;
      }
      if (awaited) result_ready.notify_one();
    }
  };
  std::vector<std::thread> pool;
  auto stop_and_join = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    room.notify_all();
    for (std::thread& thread : pool) thread.join();
  };
  try {
    for (size_t t = 0; t < threads; ++t) pool.emplace_back(work);
  } catch (...) {
    stop_and_join();
    throw;
  }

  std::exception_ptr failure;
  size_t i = 0;
  for (; i < count && !failure && !(stop_early != nullptr && stop_early->load()); ++i) {
    std::optional<T> item;
    {
      std::unique_lock<std::mutex> lock(mutex);
      result_ready.wait(lock, [&] { return results[i].has_value() || failures[i]; });
      item = std::move(results[i]);
      results[i].reset();
      failure = failures[i];
    }
    if (!failure) {
      try {
        consume(i, std::move(*item));
      } catch (...) {
        failure = std::current_exception();
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      consumed = i + 1;
      stop = failure != nullptr;
    }
    room.notify_one();
  }
  stop_and_join();
  if (failure) std::rethrow_exception(failure);
  return i == count;
}

}  // namespace platform

#endif  // ATLASRUN_PLATFORM_PARALLEL_H_
