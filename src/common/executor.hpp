#pragma once
#include <cstddef>
#include <functional>
#include <memory>

namespace keyvane {

// Runs a job on some thread other than the caller's. The window hands in GLib's thread pool;
// tests and the headless driver use thread_executor().
using Job = std::function<void()>;
using Executor = std::function<void(Job)>;

// A plain executor: one detached thread per job.
Executor thread_executor();

// Lets at most `at_once` of the jobs handed to it run at a time, on whatever executor each was
// handed with; the others wait, in the order they came, and each starts as a running one ends.
// A job counts as running from the moment it is handed to its executor until the executor has
// run it or dropped it, so an executor that drops jobs or refuses them (throws) frees the
// place again. Shared by copies; it outlives every job it handed on.
class JobLimiter {
 public:
  explicit JobLimiter(std::size_t at_once);
  // Throws what the executor throws when `job` is started at once; a job that waited and whose
  // executor refuses it is dropped, which its owner sees as it would any dropped job.
  void submit(const Executor& executor, Job job) const;
  // Jobs handed to their executor and not yet run or dropped; those waiting.
  std::size_t running() const;
  std::size_t waiting() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Runs jobs one at a time, in the order they were handed in, on one thread of its own, started
// with the first job. A job that throws is dropped and the next one runs. Once the queue is
// gone, a job handed to its executor runs on the caller's thread.
class SerialQueue {
 public:
  SerialQueue();
  ~SerialQueue();  // drains, then ends the thread
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  Executor executor() const;
  // Waits until every job handed in so far has finished.
  void drain() const;
  // Whether every job handed in so far has finished, without waiting.
  bool idle() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace keyvane
