// Process entry: the window's backend prepares the environment first, then the start-up
// sequence. Arguments are ignored.
#include <cstdio>

#include "app/run_app.hpp"
#include "shell/shell.hpp"

int main() {
  if (auto prepared = keyvane::shell::prepare_process_environment(); !prepared) {
    std::fprintf(stderr, "keyvane: %s\n", prepared.error().c_str());
    return keyvane::FATAL_EXIT_STATUS;
  }
  return keyvane::run_app();
}
