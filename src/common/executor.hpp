#pragma once
#include <functional>
#include <memory>

namespace keyvane {

// Runs a job on some thread other than the caller's. The window hands in GLib's thread pool;
// tests and the headless driver use thread_executor().
using Job = std::function<void()>;
using Executor = std::function<void(Job)>;

// A plain executor: one detached thread per job.
Executor thread_executor();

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

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace keyvane
