#include "common/executor.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace keyvane {

Executor thread_executor() {
  return [](Job job) { std::thread(std::move(job)).detach(); };
}

struct JobLimiter::State : std::enable_shared_from_this<State> {
  explicit State(std::size_t limit) : at_once(limit) {}
  const std::size_t at_once;
  mutable std::mutex mutex;
  std::size_t running = 0;
  std::deque<std::pair<Executor, Job>> waiting;

  // Hands `job` on with a place that is given back, to the next waiting job or to no one, when
  // the last copy of the handed-on job goes: after it ran, or unrun.
  void start(const Executor& executor, Job job) {
    struct Place {
      explicit Place(std::shared_ptr<State> owner) : state(std::move(owner)) {}
      Place(const Place&) = delete;
      Place& operator=(const Place&) = delete;
      ~Place() { state->give_back(); }
      std::shared_ptr<State> state;
    };
    auto place = std::make_shared<Place>(shared_from_this());
    executor([place, job = std::move(job)] { job(); });
  }

  // Each place given back starts the next waiting job, if any. Places given back while this
  // thread is already doing so (a refused start, an executor that ran the job there and then)
  // are counted and taken by the loop below rather than by a deeper call.
  void give_back() {
    thread_local State* owner = nullptr;
    thread_local std::size_t* pending = nullptr;
    if (owner == this) {
      ++*pending;
      return;
    }
    State* const outer_owner = owner;
    std::size_t* const outer_pending = pending;
    std::size_t count = 1;
    owner = this;
    pending = &count;
    while (count > 0) {
      --count;
      std::pair<Executor, Job> next;
      {
        std::lock_guard lock(mutex);
        if (waiting.empty()) {
          --running;
          continue;
        }
        next = std::move(waiting.front());
        waiting.pop_front();
      }
      try {
        start(next.first, std::move(next.second));
      } catch (...) {
        // Refused: the job is dropped, and its place, given back meanwhile, goes on.
      }
    }
    owner = outer_owner;
    pending = outer_pending;
  }
};

JobLimiter::JobLimiter(std::size_t at_once)
    : state_(std::make_shared<State>(at_once == 0 ? 1 : at_once)) {}

void JobLimiter::submit(const Executor& executor, Job job) const {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->running >= state_->at_once) {
      state_->waiting.emplace_back(executor, std::move(job));
      return;
    }
    ++state_->running;
  }
  state_->start(executor, std::move(job));
}

std::size_t JobLimiter::running() const {
  std::lock_guard lock(state_->mutex);
  return state_->running;
}

std::size_t JobLimiter::waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->waiting.size();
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

bool SerialQueue::idle() const {
  std::lock_guard lock(state_->mutex);
  return state_->jobs.empty() && !state_->running;
}

}  // namespace keyvane
