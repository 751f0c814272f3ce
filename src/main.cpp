// Process entry: the environment first, then the start-up sequence. Arguments are ignored.
#include <cstdio>

#include "app/run_app.hpp"
#include "platform/env.hpp"

int main() {
  // Every child (the Tailscale tool) inherits this, and GTK reads it before opening a display.
  if (auto set = keyvane::set_env("GDK_BACKEND", "x11"); !set) {
    std::fprintf(stderr, "keyvane: could not set GDK_BACKEND: %s\n", set.error().c_str());
    return keyvane::FATAL_EXIT_STATUS;
  }
  return keyvane::run_app();
}
