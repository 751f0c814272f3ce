/*
 * Runs the program's cleanup when Windows reports a console event, then leaves ending the process
 * to the default handler. handle_exit_signals stores both callbacks before it registers
 * on_console_event, so an early event finds them. The handler sets `ending` before it runs a
 * callback, and from then on yield_to_exit_signal holds its callers.
 */
#include <windows.h>

#include <atomic>

#include "platform/exit_signals.hpp"
#include "platform/handle_win32.hpp"

namespace keyvane {

namespace {

std::atomic<void (*)()> exit_cleanup{nullptr};
std::atomic<void (*)()> interrupt_cleanup{nullptr};
std::atomic<bool> ending{false};

// Called on a thread of its own; returning FALSE lets the default handler end the process.
BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      // The exchange empties the slot, so a second Ctrl+C skips this callback.
      if (auto interrupted = interrupt_cleanup.exchange(nullptr)) {
        ending = true;
        interrupted();
      }
      [[fallthrough]];
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      ending = true;
      if (auto cleanup = exit_cleanup.exchange(nullptr)) cleanup();
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

void restore_child_signal() {}

std::expected<void, std::string> handle_exit_signals(void (*cleanup)(), void (*on_interrupt)()) {
  exit_cleanup = cleanup;
  interrupt_cleanup = on_interrupt;
  if (!::SetConsoleCtrlHandler(on_console_event, TRUE)) {
    return std::unexpected(last_error_text());
  }
  return {};
}

std::expected<void, std::string> watch_exit_signals(void (*)(), ExitAllowance) { return {}; }

void set_exit_loop(void (*)()) {}

void exit_request_taken() {}

void yield_to_exit_signal() {
  while (ending) ::Sleep(INFINITE);
}

}  // namespace keyvane
