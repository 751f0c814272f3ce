#pragma once

namespace keyvane {

// The start-up sequence: builds the configuration and the asset table on a thread with an
// 8 MiB stack, then runs the window until it closes. Returns the process exit status.
int run_app();

}  // namespace keyvane
