#include "app/run_app.hpp"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <expected>
#include <optional>
#include <string>

#include "app/app_config.hpp"
#include "shell/shell.hpp"

namespace keyvane {

namespace {

constexpr std::size_t kConfigStackBytes = 8 * 1024 * 1024;

using Built = std::expected<shell::ShellContext, std::string>;

Built build_context() {
  try {
    auto assets = AssetTable::build(EMBEDDED_ASSETS);
    if (!assets) return std::unexpected(assets.error());
    return shell::ShellContext{make_app_config(), *assets};
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

void* config_thread(void* out) {
  *static_cast<std::optional<Built>*>(out) = build_context();
  return nullptr;
}

int fatal(const char* message) {
  std::fprintf(stderr, "keyvane: %s\n", message);
  return shell::FATAL_EXIT_STATUS;
}

}  // namespace

int run_app() {
  std::optional<Built> built;
  pthread_attr_t attr;
  pthread_t thread;
  bool started = pthread_attr_init(&attr) == 0;
  if (started) {
    started = pthread_attr_setstacksize(&attr, kConfigStackBytes) == 0 &&
              pthread_create(&thread, &attr, config_thread, &built) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!started) return fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);

  if (!built || !*built) {
    const std::string why = built ? built->error() : "no result";
    std::fprintf(stderr, "keyvane: the generated context failed during creation: %s\n",
                 why.c_str());
    return shell::FATAL_EXIT_STATUS;
  }
  return shell::run_shell(std::move(**built));
}

}  // namespace keyvane
