#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/process.hpp"
#include "platform/secret_file.hpp"
#include "tailscale/join.hpp"
#include "tailscale/tailscale.hpp"

namespace keyvane {

namespace {

// The one completion of a command. A job that throws, an executor that refuses the job and
// an executor that drops it unrun all complete it with the command's task-failed text.
template <typename T>
class Completion {
 public:
  using Done = std::function<void(std::expected<T, std::string>)>;
  Completion(Done done, std::string failure_prefix)
      : done_(std::move(done)), failure_prefix_(std::move(failure_prefix)) {}
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;
  ~Completion() { fail("the task was cancelled before it ran"); }

  void finish(std::expected<T, std::string> outcome) {
    if (finished_.exchange(true)) return;
    try {
      done_(std::move(outcome));
    } catch (...) {
      // The caller's own failure has nowhere further to go.
    }
  }
  void fail(const std::string& description) {
    finish(std::unexpected(failure_prefix_ + description));
  }

 private:
  Done done_;
  std::string failure_prefix_;
  std::atomic<bool> finished_{false};
};

const JobLimiter& tool_runs() {
  static const auto* limiter = new JobLimiter(MAX_TOOL_RUNS);  // jobs may end during exit
  return *limiter;
}

// Where a job waits for its turn: the status and leave runs share the limiter; a join, at most
// one at a time, goes to the executor as it is.
enum class Lane { shared, join };

template <typename T, typename Body>
void start_job(const Executor& executor, std::string failure_prefix,
               typename Completion<T>::Done done, Body body, Lane lane = Lane::shared) {
  auto completion = std::make_shared<Completion<T>>(std::move(done), std::move(failure_prefix));
  Job job = [completion, body = std::move(body)] {
    try {
      completion->finish(body());
    } catch (const std::exception& e) {
      completion->fail(e.what());
    } catch (...) {
      completion->fail("the task ended abnormally");
    }
  };
  try {
    if (lane == Lane::join) {
      executor(std::move(job));
    } else {
      tool_runs().submit(executor, std::move(job));
    }
  } catch (const std::exception& e) {
    completion->fail(std::string("the task could not be started: ") + e.what());
  } catch (...) {
    completion->fail("the task could not be started");
  }
}

// The joins not yet ended, each with the stop that cancel_join asks for. A join enters when it
// is asked for, not when its job starts, so that one still waiting for a worker is cancelled too.
class JoinRegistry {
 public:
  // False, entering nothing, while another join is listed.
  bool enter_alone(const StopRequest& join) {
    std::lock_guard lock(mutex_);
    if (!joins_.empty()) return false;
    joins_.push_back(join);
    return true;
  }
  void leave(const StopRequest& join) {
    std::lock_guard lock(mutex_);
    std::erase(joins_, join);
    if (joins_.empty()) emptied_.notify_all();
  }
  bool wait_until_empty(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return emptied_.wait_for(lock, limit, [&] { return joins_.empty(); });
  }
  bool cancel_all() {
    std::lock_guard lock(mutex_);
    for (const auto& join : joins_) join.request();
    return !joins_.empty();
  }

 private:
  std::mutex mutex_;
  std::condition_variable emptied_;
  std::vector<StopRequest> joins_;
};

JoinRegistry& joins() {
  static auto* registry = new JoinRegistry;  // never destroyed: joins may still end during exit
  return *registry;
}

// One join's place in the registry, held by its job however the job ends or is dropped.
class JoinEntry {
 public:
  // Whether it got the place: another join may hold it.
  bool entered() const { return !left_; }
  JoinEntry() : left_(!joins().enter_alone(stop_)) {}
  ~JoinEntry() { leave(); }
  JoinEntry(const JoinEntry&) = delete;
  JoinEntry& operator=(const JoinEntry&) = delete;
  const StopRequest& stop() const { return stop_; }
  // Before the outcome is told: whoever hears it may cancel at once and must find nothing.
  void leave() {
    if (!left_.exchange(true)) joins().leave(stop_);
  }

 private:
  StopRequest stop_ = StopRequest::make();
  std::atomic<bool> left_{false};
};

}  // namespace

void connect_key(std::string auth_key, const Executor& executor, TextDone done,
                 const ToolSeams& seams) {
  auto entry = std::make_shared<JoinEntry>();
  if (!entry->entered()) {
    try {
      done(std::unexpected(std::string(JOIN_UNDER_WAY)));
    } catch (...) {
      // The caller's own failure has nowhere further to go.
    }
    return;
  }
  start_job<std::string>(
      executor, "connect task failed: ", std::move(done),
      [auth_key = std::move(auth_key), seams, entry] {
        auto outcome = join_network(auth_key, seams, entry->stop());
        entry->leave();
        return outcome;
      },
      Lane::join);
}

bool cancel_join() { return joins().cancel_all(); }

bool cancel_joins_and_wait(std::chrono::milliseconds limit) {
  joins().cancel_all();
  return joins().wait_until_empty(limit);
}

void disconnect(const Executor& executor, TextDone done, const ToolSeams& seams) {
  start_job<std::string>(executor, "disconnect task failed: ", std::move(done),
                         [seams] { return run_tailscale({"down"}, "Disconnected.", seams); });
}

void tailscale_status(const Executor& executor, StatusDone done, const ToolSeams& seams) {
  start_job<TailscaleStatus>(executor, "status task failed: ", std::move(done), [seams] {
    return std::expected<TailscaleStatus, std::string>(query_status(seams));
  });
}

void stop_tool_runs() {
  // The key files go first: a tool being stopped reads nothing more, and nothing else may.
  SecretFile::remove_all();
  stop_all_processes(std::chrono::milliseconds(STOP_GRACE_MS));
}

void remove_leftover_key_files() { SecretFile::remove_leftovers(); }

}  // namespace keyvane
