#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "platform/exit_signals.hpp"
#include "platform/sys_error.hpp"

namespace keyvane {

namespace {

std::atomic<bool> ending{false};

}  // namespace

void restore_child_signal() {
  struct sigaction current {};
  if (::sigaction(SIGCHLD, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
    ::signal(SIGCHLD, SIG_DFL);
  }
}

std::expected<void, std::string> handle_exit_signals(void (*cleanup)()) {
  sigset_t exit_signals;
  sigemptyset(&exit_signals);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&exit_signals, signal);
  // Blocked here, and so in every thread started from now on, the signals wait for sigwait.
  if (const int error = ::pthread_sigmask(SIG_BLOCK, &exit_signals, nullptr); error != 0) {
    return std::unexpected(sys_error_text(error));
  }
  try {
    std::thread([exit_signals, cleanup] {
      int signal = 0;
      while (::sigwait(&exit_signals, &signal) != 0) {
      }
      ending = true;
      cleanup();
      // The default action, so that whoever waits for us sees the signal as the cause.
      ::signal(signal, SIG_DFL);
      sigset_t just_this;
      sigemptyset(&just_this);
      sigaddset(&just_this, signal);
      ::pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
      ::raise(signal);
      ::_exit(128 + signal);
    }).detach();
  } catch (const std::system_error& e) {
    ::pthread_sigmask(SIG_UNBLOCK, &exit_signals, nullptr);
    return std::unexpected(sys_error_text(e.code().value()));
  }
  return {};
}

void yield_to_exit_signal() {
  while (ending) ::pause();
}

}  // namespace keyvane
