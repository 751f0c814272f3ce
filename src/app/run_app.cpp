#include "app/run_app.hpp"

#include <atomic>
#include <cstdio>
#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "app/app_config.hpp"
#include "app/commands.hpp"
#include "platform/exit_signals.hpp"
#include "platform/thread.hpp"
#include "platform/whole_file.hpp"
#include "shell/rules/close_rules.hpp"
#include "shell/shell.hpp"

namespace keyvane {

namespace {

constexpr std::size_t kConfigStackBytes = 8 * 1024 * 1024;

// A responsive main loop takes an exit signal at once; one that has not within a second is
// stuck (in the engine's first load, say), and the process ends without it, well within the
// two seconds a close may take. Once the loop has it, the page's last saves, their writing
// and the tool runs' stop get a few seconds more.
constexpr ExitAllowance kExitAllowance{std::chrono::seconds(1),
                                       shell::CloseRule::FLUSH_LIMIT + std::chrono::seconds(3)};

using Built = std::expected<shell::ShellContext, std::string>;

Built build_context() {
  try {
    auto assets = shell::AssetTable::build(EMBEDDED_ASSETS);
    if (!assets) return std::unexpected(assets.error());
    AppConfig config = make_app_config();
    return shell::ShellContext{std::move(config.product_name),
                               config.version_major,
                               config.version_minor,
                               config.version_micro,
                               config.identifier,
                               std::move(config.window),
                               std::move(config.capability.open_url_schemes),
                               *assets,
                               {},
                               {}};
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// The window's store queue while the program runs, for the way out that cannot wait for it.
std::atomic<const SerialQueue*> running_store_queue{nullptr};

// The end an exit signal forces when the window cannot end in time (a slow disk still writing
// the last save, a second signal): whoever sent it hears that a change may not have reached the
// disk, rather than the program just vanishing.
void stop_commands_at_once() {
  const SerialQueue* queue = running_store_queue.load();
  const bool saving = queue && !queue->idle();
  if (remove_unfinished_copies() > 0 || saving) {
    std::fputs("keyvane: ended before the last change was saved: it may be lost\n", stderr);
  }
  stop_commands();
}

int fatal(const std::string& message) {
  std::fprintf(stderr, "keyvane: %s\n", message.c_str());
  return FATAL_EXIT_STATUS;
}

}  // namespace

int run_app() {
  start_commands();
  restore_child_signal();
  if (auto watched = watch_exit_signals(stop_commands_at_once, kExitAllowance); !watched) {
    return fatal("could not watch for exit signals: " + watched.error());
  }
  std::optional<Built> built;
  if (!run_on_thread_with_stack(kConfigStackBytes, [&built] { built = build_context(); })) {
    return fatal("unable to create thread with 8MiB stack");
  }

  if (!built || !*built) {
    const std::string why = built ? built->error() : "no result";
    return fatal("the generated context failed during creation: " + why);
  }
  shell::ShellContext context = std::move(**built);
  // Declared before the window runs, so it is drained (the last save on disk) after the
  // window has closed and before the process ends.
  const SerialQueue store_queue;
  running_store_queue = &store_queue;
  const CommandContext commands{{context.identifier},
                                shell::pool_executor(),
                                store_queue.executor(),
                                std::make_shared<StoreSeen>()};
  context.on_call = [commands](const CommandCall& call) { route_command(call, commands); };
  // What follows the window's end below, done before the system ends a logged-off session.
  context.on_session_end = [&store_queue] {
    store_queue.drain();
    stop_commands();
  };
  auto shown = shell::run_shell(std::move(context));
  // With no loop left to hand it to, another exit signal ends the program at once.
  set_exit_loop(nullptr);
  // The last save first: the way out below removes the copy of any save still being written.
  store_queue.drain();
  running_store_queue = nullptr;
  // However the window went (closed, or ended by SIGTERM, SIGINT or SIGHUP through its loop),
  // no tool run and no key file may outlive it.
  stop_commands();
  if (!shown) return fatal(shown.error());
  return 0;
}

}  // namespace keyvane
