#pragma once

namespace keyvane {

// The process exit status of a start-up that failed before any window appeared.
inline constexpr int FATAL_EXIT_STATUS = 101;

// The start-up sequence: builds the configuration and the asset table on a thread with an
// 8 MiB stack, then runs the window until it closes, every page call going to the command
// table. Returns the process exit status; a failure writes one line to standard error and
// returns FATAL_EXIT_STATUS.
int run_app();

}  // namespace keyvane
