#include "common/executor.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace keyvane {

Executor thread_executor() {
  return [](Job job) { std::thread(std::move(job)).detach(); };
}

struct SerialQueue::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Job> jobs;
  bool running = false;  // a job is out of the deque but not finished
  bool stopping = false;
  std::thread worker;

  void work() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stopping || !jobs.empty(); });
      if (jobs.empty()) return;
      Job job = std::move(jobs.front());
      jobs.pop_front();
      running = true;
      lock.unlock();
      try {
        job();
      } catch (...) {
        // The job's own completion answers for it; the queue goes on.
      }
      job = nullptr;  // whatever the job held is released before the next one starts
      lock.lock();
      running = false;
      changed.notify_all();
    }
  }
};

SerialQueue::SerialQueue() : state_(std::make_shared<State>()) {}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  if (state_->worker.joinable()) state_->worker.join();
}

Executor SerialQueue::executor() const {
  return [weak = std::weak_ptr<State>(state_)](Job job) {
    auto state = weak.lock();
    if (state) {
      std::lock_guard lock(state->mutex);
      if (!state->stopping) {
        if (!state->worker.joinable())
          state->worker = std::thread([raw = state.get()] { raw->work(); });
        state->jobs.push_back(std::move(job));
        state->changed.notify_all();
        return;
      }
    }
    job();
  };
}

void SerialQueue::drain() const {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->jobs.empty() && !state_->running; });
}

}  // namespace keyvane
