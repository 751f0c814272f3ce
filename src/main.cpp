// Process entry: the environment first, then the start-up sequence. Arguments are ignored.
#include <cstdio>
#include <cstdlib>

#include "app/run_app.hpp"

int main() {
  // Every child (the Tailscale tool) inherits this, and GTK reads it before opening a display.
  if (setenv("GDK_BACKEND", "x11", 1) != 0) {
    std::perror("keyvane: could not set GDK_BACKEND");
    return keyvane::FATAL_EXIT_STATUS;
  }
  return keyvane::run_app();
}
