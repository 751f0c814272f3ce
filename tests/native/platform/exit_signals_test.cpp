// watch_exit_signals, for a program whose main loop may be stuck: each case runs in a child
// process whose "loop" takes the request or not, and the parent sends the signal and watches
// how, and how soon, the child ends.
#include "platform/exit_signals.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace keyvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr ExitAllowance ALLOWANCE{1000ms, 1500ms};

int report_fd = -1;  // the child's end of the pipe the parent reads "cleanup" from

void report_cleanup() { [[maybe_unused]] const auto written = ::write(report_fd, "cleanup\n", 8); }

// What the child's main loop does with a request handed over to it.
enum class Loop { none, stuck, ends, takes_then_stuck };

void hand_over_to_stuck_loop() {}

void hand_over_to_ending_loop() {
  std::thread([] {
    exit_request_taken();
    std::this_thread::sleep_for(100ms);  // the page's last saves, say
    ::_exit(0);
  }).detach();
}

void hand_over_and_hang() { exit_request_taken(); }

struct Outcome {
  int status = 0;
  bool cleaned_up = false;
  std::chrono::milliseconds took{};
};

// Starts a child watching with ALLOWANCE, sends it `signals` (`gap` apart) once it is ready,
// and waits for its end, 10 s at most.
std::optional<Outcome> run_child(Loop loop, int signals, std::chrono::milliseconds gap) {
  int ready[2];
  int report[2];
  if (::pipe(ready) != 0 || ::pipe(report) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    report_fd = report[1];
    if (!watch_exit_signals(report_cleanup, ALLOWANCE)) ::_exit(3);
    switch (loop) {
      case Loop::none:
        break;
      case Loop::stuck:
        set_exit_loop(hand_over_to_stuck_loop);
        break;
      case Loop::ends:
        set_exit_loop(hand_over_to_ending_loop);
        break;
      case Loop::takes_then_stuck:
        set_exit_loop(hand_over_and_hang);
        break;
    }
    [[maybe_unused]] const auto written = ::write(ready[1], "r", 1);
    for (;;) ::pause();  // the main thread, stuck
  }
  ::close(ready[1]);
  ::close(report[1]);
  char byte = 0;
  const bool started = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  const auto sent = Clock::now();
  for (int i = 0; started && i < signals; ++i) {
    if (i > 0) std::this_thread::sleep_for(gap);
    ::kill(child, SIGTERM);
  }
  Outcome outcome;
  pid_t ended = 0;
  while ((ended = ::waitpid(child, &outcome.status, WNOHANG)) == 0 && Clock::now() - sent < 10s) {
    std::this_thread::sleep_for(5ms);
  }
  outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
  if (ended != child) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  pollfd readable{report[0], POLLIN, 0};
  outcome.cleaned_up = ::poll(&readable, 1, 0) == 1 && ::read(report[0], &byte, 1) == 1;
  ::close(report[0]);
  if (!started || ended != child) return std::nullopt;
  return outcome;
}

TEST(WatchExitSignals, EndsTheProcessItselfWhenTheLoopIsStuckAndNeverOtherwise) {
  struct Case {
    const char* name;
    Loop loop;
    int signals;
    bool cleanup;  // the watching thread ended the process, as the signal would have
    std::chrono::milliseconds at_least;
    std::chrono::milliseconds below;  // generous: a loaded machine is slow to schedule
  };
  const Case cases[] = {
      {"no loop yet: at once", Loop::none, 1, true, 0ms, 1000ms},
      {"a stuck loop: once the take allowance is over", Loop::stuck, 1, true, ALLOWANCE.take,
       ALLOWANCE.take + 1000ms},
      {"a second signal before the loop took the first: at once", Loop::stuck, 2, true, 0ms,
       ALLOWANCE.take},
      {"a loop that takes it ends the process its own way", Loop::ends, 1, false, 100ms, 1000ms},
      {"a loop stuck after taking it: once the finish allowance is over", Loop::takes_then_stuck, 1,
       true, ALLOWANCE.finish, ALLOWANCE.finish + 1000ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome = run_child(c.loop, c.signals, 50ms);
    ASSERT_TRUE(outcome) << "the child did not start, or still ran 10 s after the signal";
    if (c.cleanup) {
      EXPECT_TRUE(WIFSIGNALED(outcome->status) && WTERMSIG(outcome->status) == SIGTERM)
          << outcome->status;
    } else {
      EXPECT_TRUE(WIFEXITED(outcome->status) && WEXITSTATUS(outcome->status) == 0)
          << outcome->status;
    }
    EXPECT_EQ(outcome->cleaned_up, c.cleanup);
    EXPECT_GE(outcome->took, c.at_least);
    EXPECT_LT(outcome->took, c.below);
  }
}

}  // namespace
}  // namespace keyvane
