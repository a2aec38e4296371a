/*
 * Tests the two ways ThreadPool runs work. ForEach splits a range into pieces of at most grain
 * items and calls the function with each piece and a worker index in [0, Threads()). Ordered makes
 * items on workers but consumes them in index order on the calling thread, keeping making at most
 * a window ahead of consumption; it stops and returns false once consume refuses. PoolOrOneThread
 * yields the given pool, or one that runs everything on the caller.
 */
#include "base/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace dunecast {
namespace {

TEST(ThreadPoolTest, ForEachCoversEveryItemOnceWhateverTheThreadsAndPieces) {
  for (int threads : {1, 2, 4}) {
    ThreadPool pool(threads);
    // The pool may run fewer threads than asked, but never fewer than one.
    ASSERT_GE(pool.Threads(), 1);
    ASSERT_LE(pool.Threads(), threads);
    for (size_t grain : {1, 7, 1000}) {
      // 997 is prime, so no grain above 1 divides it evenly. Grain 7 gives 142 pieces of 7 and one
      // of 3, and grain 1000 a single piece of 997.
      std::vector<std::atomic<int>> seen(997);
      std::atomic<bool> bad_worker{false};
      pool.ForEach(seen.size(), grain, [&](size_t begin, size_t end, int worker) {
        // A flag carries a bad worker index or an oversized piece out of the workers, to be
        // checked once afterwards.
        if (worker < 0 || worker >= pool.Threads() || end - begin > grain) bad_worker = true;
        for (size_t i = begin; i < end; ++i) ++seen[i];
      });
      // Every item is counted exactly once, so pieces neither leave gaps nor overlap.
      for (const auto& count : seen) ASSERT_EQ(count.load(), 1) << threads << " " << grain;
      EXPECT_FALSE(bad_worker);
    }
  }
}

TEST(ThreadPoolTest, OneThreadRunsEverythingOnTheCallerInOrder) {
  ThreadPool pool(1);
  EXPECT_EQ(pool.Threads(), 1);
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<size_t> order;
  // 10 items with grain 3 make the pieces [0,3), [3,6), [6,9) and [9,10), run in that order on the
  // caller.
  pool.ForEach(10, 3, [&](size_t begin, size_t end, int worker) {
    EXPECT_EQ(worker, 0);
    EXPECT_EQ(std::this_thread::get_id(), caller);
    for (size_t i = begin; i < end; ++i) order.push_back(i);
  });
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

  std::vector<std::string> steps;
  // With one thread, each item is consumed right after it is made, so making and using alternate.
  pool.Ordered(
      3, 2, [&](size_t i, int) { steps.push_back("make " + std::to_string(i)); },
      [&](size_t i) {
        steps.push_back("use " + std::to_string(i));
        return true;
      });
  EXPECT_EQ(steps,
            (std::vector<std::string>{"make 0", "use 0", "make 1", "use 1", "make 2", "use 2"}));
}

TEST(ThreadPoolTest, PoolOrOneThreadUsesTheGivenPoolElseTheCallerAlone) {
  ThreadPool pool(2);
  // Given a pool, PoolOrOneThread refers to that very pool.
  EXPECT_EQ(&*PoolOrOneThread(&pool), &pool);
  const PoolOrOneThread none(nullptr);
  EXPECT_EQ(none->Threads(), 1);
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<size_t> order;
  none->ForEach(4, 1, [&](size_t begin, size_t, int) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    order.push_back(begin);
  });
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3}));
}

// Items finish in any order (some take longer), yet are consumed in order on the calling thread,
// and an item is never made while the item whose buffer it reuses is still unconsumed: with
// one item claimed at a time (a small window) and with runs of them (a large one).
TEST(ThreadPoolTest, OrderedConsumesInOrderAndNeverOverrunsTheWindow) {
  const struct {
    int threads;
    size_t window;
  } cases[] = {{1, 5}, {2, 5}, {4, 5}, {2, 64}, {4, 64}};
  for (const auto& c : cases) {
    const size_t window = c.window;
    const int threads = c.threads;
    SCOPED_TRACE(window);
    ThreadPool pool(threads);
    constexpr size_t kCount = 300;
    std::vector<std::atomic<int>> made(kCount);
    std::atomic<size_t> consumed{0};
    std::atomic<bool> overrun{false};
    std::vector<size_t> order;
    const std::thread::id caller = std::this_thread::get_id();
    const bool ok = pool.Ordered(
        kCount, window,
        [&](size_t i, int) {
          // Making item i while i >= consumed + window would reuse an unconsumed item's buffer.
          // With window 5 and consumed 3, items up to 7 may be made, and 8 would be an overrun.
          if (i >= consumed.load() + window) overrun = true;
          // Every seventh item sleeps so that, with several threads, items finish out of order.
          if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
          ++made[i];
        },
        [&](size_t i) {
          EXPECT_EQ(std::this_thread::get_id(), caller);
          EXPECT_EQ(made[i].load(), 1);
          order.push_back(i);
          // Atomic because makers on worker threads read it.
          consumed = i + 1;
          return true;
        });
    EXPECT_TRUE(ok);
    EXPECT_FALSE(overrun) << threads;
    ASSERT_EQ(order.size(), kCount);
    for (size_t i = 0; i < kCount; ++i) {
      ASSERT_EQ(order[i], i);
      ASSERT_EQ(made[i].load(), 1);
    }
  }
}

TEST(ThreadPoolTest, OrderedStopsWhenConsumingFails) {
  for (int threads : {1, 3}) {
    ThreadPool pool(threads);
    std::atomic<size_t> highest_made{0};
    size_t last_consumed = 0;
    const bool ok = pool.Ordered(
        1000, 4,
        [&](size_t i, int) {
          size_t seen = highest_made.load();
          // Raises highest_made to i unless it is already higher. compare_exchange_weak reloads
          // seen on failure and may fail spuriously, hence the loop.
          while (i > seen && !highest_made.compare_exchange_weak(seen, i)) {
          }
        },
        [&](size_t i) {
          last_consumed = i;
          // Item 10 is refused, so Ordered ends there and returns false.
          return i < 10;
        });
    EXPECT_FALSE(ok);
    EXPECT_EQ(last_consumed, 10u);
    // The window of 4 bounds how far making ran past the refused item.
    EXPECT_LT(highest_made.load(), 10u + 4u) << threads;
    // The pool serves the next task as usual.
    std::atomic<int> items{0};
    // After a stopped Ordered, the same pool must still cover all 100 items in a ForEach.
    pool.ForEach(100, 10, [&](size_t begin, size_t end, int) { items += int(end - begin); });
    EXPECT_EQ(items.load(), 100);
  }
}

}  // namespace
}  // namespace dunecast
