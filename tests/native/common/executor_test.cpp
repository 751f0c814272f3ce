#include "common/executor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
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
  SerialQueue queue;
  const Executor run = queue.executor();
  for (int i = 0; i < 20; ++i) {
    run([&, i] {
      if (++inside > 1) ++overlaps;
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

// Waits, without end only if the code under test never gets there, for `done`.
template <typename F>
bool eventually(F done) {
  for (int i = 0; i < 2000 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

TEST(JobLimiter, RunsAtMostSoManyAtOnceAndTheRestInOrder) {
  {
    const JobLimiter limiter(3);
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<int> finished{0};
    for (int i = 0; i < 30; ++i) {
      limiter.submit(thread_executor(), [&] {
        const int now = ++inside;
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --inside;
        ++finished;
      });
    }
    EXPECT_EQ(limiter.running() + limiter.waiting(), 30u);
    ASSERT_TRUE(eventually([&] { return finished == 30 && limiter.running() == 0; }));
    EXPECT_EQ(most, 3);
    EXPECT_EQ(limiter.waiting(), 0u);
  }
  // The order is checked on one thread: with jobs ending on several, two handed on at once
  // may reach their executors either way round.
  const JobLimiter limiter(3);
  std::vector<int> handed_on;
  std::vector<Job> held;
  for (int i = 0; i < 30; ++i) {
    const Executor holding = [&, i](Job job) {
      handed_on.push_back(i);
      held.push_back(std::move(job));
    };
    limiter.submit(holding, [] {});
  }
  EXPECT_EQ(held.size(), 3u);
  while (!held.empty()) {
    Job job = std::move(held.front());
    held.erase(held.begin());
    job();
    job = nullptr;  // its place goes back, and the next waiting job is handed on
    EXPECT_LE(held.size(), 3u);
  }
  ASSERT_EQ(handed_on.size(), 30u);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(handed_on[i], i);
}

TEST(JobLimiter, DroppedAndRefusedJobsGiveTheirPlaceBack) {
  const JobLimiter limiter(1);
  // Dropped unrun: each place comes back as the executor lets go of the job.
  const Executor dropping = [](Job) {};
  for (int i = 0; i < 5; ++i) limiter.submit(dropping, [] { ADD_FAILURE() << "dropped job ran"; });
  EXPECT_EQ(limiter.running(), 0u);

  // Refused at once: the caller hears of it.
  const Executor refusing = [](Job) { throw std::runtime_error("no threads left"); };
  EXPECT_THROW(limiter.submit(refusing, [] {}), std::runtime_error);
  EXPECT_EQ(limiter.running(), 0u);

  // Refused after waiting: dropped, and the job behind it still runs.
  std::atomic<bool> release{false};
  std::atomic<bool> ran{false};
  limiter.submit(thread_executor(), [&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  auto refused_owner = std::make_shared<int>(0);
  std::weak_ptr<int> refused_alive = refused_owner;
  limiter.submit(refusing, [owner = std::move(refused_owner)] {});
  limiter.submit(thread_executor(), [&] { ran = true; });
  EXPECT_EQ(limiter.waiting(), 2u);
  release = true;
  ASSERT_TRUE(eventually([&] { return ran && limiter.running() == 0; }));
  EXPECT_TRUE(refused_alive.expired()) << "the refused job was let go";
  EXPECT_EQ(limiter.waiting(), 0u);
}

TEST(JobLimiter, AnExecutorThatRunsJobsInPlaceTakesALongQueueWithoutDeepCalls) {
  const JobLimiter limiter(1);
  const Executor in_place = [](Job job) { job(); };
  int ran = 0;
  // Every job queues the next while it holds the one place, so each starts as the last ends.
  std::function<void()> next = [&] {
    if (++ran < 200000) limiter.submit(in_place, next);
  };
  limiter.submit(in_place, next);
  EXPECT_EQ(ran, 200000);
  EXPECT_EQ(limiter.running(), 0u);
}

}  // namespace
}  // namespace keyvane
