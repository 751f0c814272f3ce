#pragma once
#include <expected>
#include <string>

namespace keyvane {

// An ignored SIGCHLD, inherited from whoever started the program, makes the system reap
// children itself, so no run could learn how its child ended. Puts back the default; for the
// start of main, before any child is started. Nothing to do on Windows.
void restore_child_signal();

// For a program without a main loop: from now on SIGTERM, SIGINT and SIGHUP (on Windows the
// console's close and break events) run `cleanup` once, and the process then ends as the
// signal would have ended it. Call it before starting any thread, so that every thread leaves
// these signals to the one that waits for them. The error is the system error text.
std::expected<void, std::string> handle_exit_signals(void (*cleanup)());

// Returns at once, unless an exit signal is being handled: then it never returns, and the
// process ends as that signal ends it. For the program's last steps, so that a run stopped on
// the way out is not reported (or its exit status given) as the command's own outcome.
void yield_to_exit_signal();

}  // namespace keyvane
