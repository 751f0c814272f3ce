#pragma once
#include <chrono>
#include <expected>
#include <string>

namespace keyvane {

// An ignored SIGCHLD, inherited from whoever started the program, makes the system reap
// children itself, so no run could learn how its child ended. Puts back the default; for the
// start of main, before any child is started. Nothing to do on Windows.
void restore_child_signal();

// For a program without a main loop: from now on SIGTERM, SIGINT and SIGHUP (on Windows the
// console's close and break events) run `cleanup` once, and the process then ends as the
// signal would have ended it. An interrupt (SIGINT, Ctrl+C in a terminal; CTRL_C_EVENT on
// Windows), which a person sends to say "stop", runs `on_interrupt` first when there is one.
// Call it before starting any thread, so that every thread leaves these signals to the one that
// waits for them. The error is the system error text.
std::expected<void, std::string> handle_exit_signals(void (*cleanup)(),
                                                     void (*on_interrupt)() = nullptr);

// How long a program with a main loop gives its loop once an exit signal has come: `take` to
// take the request in hand, then `finish` to end the process its own way.
struct ExitAllowance {
  std::chrono::milliseconds take;
  std::chrono::milliseconds finish;
};

// For a program with a main loop, whose way out must not hang on a blocked main thread: from
// now on SIGTERM, SIGINT and SIGHUP are taken on a thread of their own. While a loop is set
// (`set_exit_loop`), a signal is handed to it and the loop ends the program its own way,
// saying so with `exit_request_taken` once it has the request in hand; a second signal is
// handed to it again. `cleanup` runs, and the process then ends as the signal would have ended
// it, when no loop is set, when the loop has not taken the request within `allowance.take`
// (or a second signal comes first), or when the process is still running `allowance.finish`
// after the loop took it. Nothing to watch on Windows, where a window program gets no such
// signals (the session's end reaches its window as a message).
std::expected<void, std::string> watch_exit_signals(void (*cleanup)(), ExitAllowance allowance);

// The loop's side of watch_exit_signals. `hand_over` runs on the watching thread and must only
// post the request to the loop (nullptr: no loop any more); `exit_request_taken` is called on
// the loop's thread when the request reaches it.
void set_exit_loop(void (*hand_over)());
void exit_request_taken();

// Returns at once, unless an exit signal is being handled: then it never returns, and the
// process ends as that signal ends it. For the program's last steps, so that a run stopped on
// the way out is not reported (or its exit status given) as the command's own outcome.
void yield_to_exit_signal();

}  // namespace keyvane
