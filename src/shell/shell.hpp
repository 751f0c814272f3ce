#pragma once
// The GTK + WebKitGTK window. This header carries no GTK type, so start-up stays plain C++.
#include "app/app_config.hpp"

namespace keyvane::shell {

// Everything the window is opened from; the shell owns it from here on.
struct ShellContext {
  AppConfig config;
  AssetTable assets;
};

inline constexpr int FATAL_EXIT_STATUS = 101;

// Opens the window, runs the main loop until it is closed and returns the exit status. A
// start-up failure writes one line to standard error and returns FATAL_EXIT_STATUS before
// any window appears.
int run_shell(ShellContext context);

}  // namespace keyvane::shell
