/*
 * Checks a queue that runs jobs one after another on a thread of its own, and the executor through
 * which jobs are handed to it. The jobs write to local variables of the test. Each test therefore
 * waits, by drain or by ending the queue, before it reads the results.
 */
#include "common/executor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace keyvane {
namespace {

TEST(SerialQueue, RunsJobsOneAtATimeInOrderOnItsOwnThread) {
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  // Declared after the variables its jobs use, so it is destroyed before them, even when an
  // assertion leaves the test early.
  SerialQueue queue;
  const Executor run = queue.executor();
  for (int i = 0; i < 20; ++i) {
    run([&, i] {
      if (++inside > 1) ++overlaps;
      // Jobs of 0, 1 and 2 ms would let a later one overtake an earlier one if two ran at once.
      std::this_thread::sleep_for(std::chrono::milliseconds(i % 3));
      {
        std::lock_guard lock(mutex);
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      }
      --inside;
    });
  }
  queue.drain();
  std::lock_guard lock(mutex);
  ASSERT_EQ(order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(overlaps, 0);
  for (auto id : threads) {
    EXPECT_EQ(id, threads.front());
    EXPECT_NE(id, std::this_thread::get_id());
  }
}

TEST(SerialQueue, AThrowingJobDoesNotStopTheQueue) {
  SerialQueue queue;
  std::atomic<bool> ran{false};
  queue.executor()([] { throw std::runtime_error("boom"); });
  queue.executor()([&] { ran = true; });
  queue.drain();
  EXPECT_TRUE(ran);
}

// Nothing is drained here: the end of the block destroys the queue while jobs are still waiting,
// and that must not return until they have run.
TEST(SerialQueue, EndingTheQueueFinishesEveryJobHandedIn) {
  std::atomic<int> done{0};
  Executor run;
  {
    SerialQueue queue;
    run = queue.executor();
    for (int i = 0; i < 5; ++i) {
      run([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++done;
      });
    }
  }
  EXPECT_EQ(done, 5) << "a save handed in before the window closed must still reach the disk";
  // Afterwards the executor still runs what it is given, on the caller's thread.
  std::thread::id where;
  run([&] { where = std::this_thread::get_id(); });
  EXPECT_EQ(where, std::this_thread::get_id());
}

}  // namespace
}  // namespace keyvane
