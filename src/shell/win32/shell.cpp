// The Win32 + WebView2 window: the second backend of run_shell. It turns the runtime's events
// into the shared rules (assets, bridge protocol, navigation, context menu, web-process ends);
// window.hpp says which of its files does what.
#include "shell/shell.hpp"

#include <windows.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "shell/rules/bridge_protocol.hpp"
#include "shell/win32/webview2_loader.hpp"
#include "shell/win32/window.hpp"

namespace keyvane::shell {

namespace {

void run_job(PTP_CALLBACK_INSTANCE, void* data) {
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  try {
    (*job)();
  } catch (...) {
    // A job that throws still releases its reply, which then answers the page.
  }
}

// The runtime first: without one the program ends before any window appears.
std::expected<WebView2Runtime, std::string> init_toolkit() {
  auto runtime = find_webview2_runtime();
  if (!runtime) return std::unexpected(runtime.error());
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    return std::unexpected("could not initialise COM on the window's thread");
  }
  return runtime;
}

// Dispatches the thread's messages until `done()` holds or the thread is told to quit; then
// the runtime's failure, if one came meanwhile.
template <typename Done>
std::expected<void, std::string> pump_messages(const Window& win, Done done) {
  MSG message;
  while (!done() && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  if (win.failure) return std::unexpected(*win.failure);
  return {};
}

// The runtime's environment, whose creation completes on this thread before there is a window.
std::expected<void, std::string> make_environment(Window& win) {
  start_environment(win, false);
  return pump_messages(win, [&win] { return win.environment || win.failure; });
}

}  // namespace

std::expected<void, std::string> run_shell(ShellContext context) {
  auto runtime = init_toolkit();
  if (!runtime) return std::unexpected(runtime.error());
  auto secret = make_launch_secret();
  if (!secret) return std::unexpected(secret.error());
  auto user_data = web_data_folder(context.identifier);
  if (!user_data) return std::unexpected(user_data.error());

  // The window procedure and the runtime's handlers hold on to it until the process ends.
  static Window win;
  win.context = &context;
  win.secret = *secret;
  win.runtime = *runtime;
  win.user_data = *user_data;
  if (auto made = make_environment(win); !made) return made;
  if (auto made = make_window(win); !made) return made;

  start_controller(win, false);
  return pump_messages(win, [] { return false; });
}

Executor pool_executor() {
  return [](Job job) {
    auto* owned = new Job(std::move(job));
    if (!::TrySubmitThreadpoolCallback(run_job, owned, nullptr)) {
      // No pool to be had: the job still runs, on a thread of its own.
      std::thread([owned] { run_job(nullptr, owned); }).detach();
    }
  };
}

}  // namespace keyvane::shell
