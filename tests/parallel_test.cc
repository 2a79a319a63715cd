#include "platform/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

using std::chrono::milliseconds;

// Makes item i finish late or early, so that workers complete items out of
// order: every fourth item sleeps a few milliseconds, the others spin a
// little or not at all.
void Delay(size_t i) {
  if (i % 4 == 0) {
    std::this_thread::sleep_for(milliseconds(1 + i % 3));
  } else if (i % 4 == 1) {
    volatile unsigned sink = 0;
    for (unsigned k = 0; k < 20000; ++k) sink = sink + k;
  }
}

// Counts the calls of each index.
class Calls {
 public:
  explicit Calls(size_t count) : counts_(count) {
    for (auto& c : counts_) c.store(0);
  }
  void Add(size_t i) { counts_.at(i).fetch_add(1); }
  int operator[](size_t i) const { return counts_[i].load(); }
  size_t size() const { return counts_.size(); }

 private:
  std::vector<std::atomic<int>> counts_;
};

// For each limit of threads (0: as many as there are cores), every item is
// computed once, by at most that many threads at a time, and consumed on
// the calling thread in index order.
TEST(ComputeInOrderTest, ConsumesEveryResultOnceInIndexOrder) {
  const size_t kCount = 300;
  for (size_t max_threads : {0u, 1u, 3u}) {
    SCOPED_TRACE("max_threads " + std::to_string(max_threads));
    Calls computed(kCount);
    std::atomic<size_t> running{0};
    std::atomic<size_t> most_running{0};
    std::vector<size_t> consumed;
    const std::thread::id caller = std::this_thread::get_id();
    bool consumed_elsewhere = false;
    ComputeInOrder<std::unique_ptr<std::string>>(
        kCount,
        [&](size_t i) {
          const size_t now = running.fetch_add(1) + 1;
          for (size_t most = most_running.load();
               now > most && !most_running.compare_exchange_weak(most, now);) {
          }
          computed.Add(i);
          Delay(kCount - i);
          running.fetch_sub(1);
          return std::make_unique<std::string>("item " + std::to_string(i));
        },
        [&](size_t i, std::unique_ptr<std::string>&& result) {
          EXPECT_EQ(*result, "item " + std::to_string(i));
          consumed_elsewhere |= std::this_thread::get_id() != caller;
          consumed.push_back(i);
        },
        max_threads);
    ASSERT_EQ(consumed.size(), kCount);
    for (size_t i = 0; i < kCount; ++i) {
      EXPECT_EQ(consumed[i], i);
      EXPECT_EQ(computed[i], 1) << "item " << i;
    }
    EXPECT_FALSE(consumed_elsewhere);
    EXPECT_LE(most_running.load(), max_threads == 0 ? WorkerCount() : max_threads);
  }
}

// While item i is awaited or consumed, no item beyond i + threads has been
// started. The consumer holds item 0 back until the workers have started
// every item they may (0 to threads), then a while longer, so that workers
// that went past their room would be seen doing so.
TEST(ComputeInOrderTest, StartsNoItemBeyondTheLookAhead) {
  const size_t kCount = 40;
  for (size_t threads : {1u, 3u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    std::atomic<size_t> highest_started{0};
    ComputeInOrder<size_t>(
        kCount,
        [&](size_t i) {
          for (size_t highest = highest_started.load();
               i > highest && !highest_started.compare_exchange_weak(highest, i);) {
          }
          return i;
        },
        [&](size_t i, size_t&&) {
          if (i == 0) {
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (highest_started.load() < threads &&
                   std::chrono::steady_clock::now() < give_up) {
              std::this_thread::yield();
            }
            EXPECT_EQ(highest_started.load(), threads) << "the workers did not run ahead";
            std::this_thread::sleep_for(milliseconds(20));
          }
          EXPECT_LE(highest_started.load(), i + threads) << "while consuming item " << i;
        },
        threads);
  }
}

TEST(ComputeInOrderTest, NoItemsAndOneItem) {
  int calls = 0;
  ComputeInOrder<int>(
      0, [&](size_t) { return ++calls; }, [&](size_t, int&&) { ++calls; });
  EXPECT_EQ(calls, 0);

  std::vector<std::pair<size_t, int>> consumed;
  ComputeInOrder<int>(
      1, [](size_t i) { return static_cast<int>(i) + 41; },
      [&](size_t i, int&& result) { consumed.emplace_back(i, result); });
  EXPECT_EQ(consumed, (std::vector<std::pair<size_t, int>>{{0, 41}}));
}

// Items 20 and 22 fail; 22 at once, 20 only after a while, so that with more
// than one worker 22 may fail first in time. The error of item 20 comes in
// place of consume(20), after items 0 to 19 were consumed.
TEST(ComputeInOrderTest, ComputeErrorComesInPlaceOfItsItem) {
  const size_t kCount = 200;
  Calls computed(kCount);
  std::vector<size_t> consumed;
  try {
    ComputeInOrder<size_t>(
        kCount,
        [&](size_t i) {
          computed.Add(i);
          if (i == 22) throw std::runtime_error("item 22");
          if (i == 20) {
            std::this_thread::sleep_for(milliseconds(5));
            throw std::runtime_error("item 20");
          }
          Delay(i);
          return i * 2;
        },
        [&](size_t i, size_t&& result) {
          EXPECT_EQ(result, i * 2);
          consumed.push_back(i);
        });
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "item 20");
  }
  ASSERT_EQ(consumed.size(), 20u);
  for (size_t i = 0; i < consumed.size(); ++i) EXPECT_EQ(consumed[i], i);
  for (size_t i = 0; i < kCount; ++i) EXPECT_LE(computed[i], 1) << "item " << i;
}

TEST(ComputeInOrderTest, ConsumeErrorStopsTheConsumer) {
  const size_t kCount = 200;
  Calls computed(kCount);
  std::vector<size_t> consumed;
  try {
    ComputeInOrder<size_t>(
        kCount,
        [&](size_t i) {
          computed.Add(i);
          Delay(i);
          return i;
        },
        [&](size_t i, size_t&&) {
          consumed.push_back(i);
          if (i == 15) throw std::logic_error("consumer stops");
        });
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "consumer stops");
  }
  ASSERT_EQ(consumed.size(), 16u);
  EXPECT_EQ(consumed.back(), 15u);
  for (size_t i = 0; i < kCount; ++i) EXPECT_LE(computed[i], 1) << "item " << i;
}

// A stop flag raised while item 5 is consumed ends the consuming there,
// without an error; a flag never raised lets every item through.
TEST(ComputeInOrderTest, StopFlagEndsTheConsumingQuietly) {
  for (const bool raise : {true, false}) {
    std::atomic<bool> stop{false};
    std::vector<size_t> consumed;
    const bool whole = ComputeInOrder<size_t>(
        20, [](size_t i) { return i; },
        [&](size_t i, size_t&&) {
          consumed.push_back(i);
          if (raise && i == 5) stop.store(true);
        },
        0, &stop);
    EXPECT_EQ(whole, !raise);
    EXPECT_EQ(consumed.size(), raise ? 6u : 20u);
  }
}

TEST(ParallelForTest, RunsEveryIndexOnce) {
  for (size_t count : {0u, 1u, 2u, 1000u}) {
    Calls calls(count);
    ParallelFor(count, [&](size_t i) {
      Delay(i);
      calls.Add(i);
    });
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(calls[i], 1) << "index " << i << " of " << count;
    }
  }
}

// Index 0 throws at once; index 1 throws only after it, so the first
// exception is that of index 0.
TEST(ParallelForTest, RethrowsTheFirstException) {
  std::atomic<bool> first_thrown{false};
  Calls calls(100);
  try {
    ParallelFor(100, [&](size_t i) {
      calls.Add(i);
      if (i == 0) {
        first_thrown.store(true);
        throw std::runtime_error("index 0");
      }
      if (i == 1) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!first_thrown.load() && std::chrono::steady_clock::now() < give_up) {
          std::this_thread::yield();
        }
        std::this_thread::sleep_for(milliseconds(20));
        throw std::runtime_error("index 1");
      }
    });
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "index 0");
  }
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_LE(calls[i], 1) << "index " << i;
}

}  // namespace
}  // namespace platform
