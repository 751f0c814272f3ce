#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/exit_signals.hpp"
#include "platform/sys_error.hpp"

namespace keyvane {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int EXIT_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<bool> ending{false};

[[noreturn]] void end_as(int signal, void (*cleanup)()) {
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
}

// watch_exit_signals: the handler writes each signal's number into the pipe, the loop a zero
// once it has taken the request; the watching thread reads them.
int watch_pipe[2] = {-1, -1};
std::atomic<void (*)()> exit_loop{nullptr};
constexpr char TAKEN = 0;

void on_exit_signal(int signal) {
  const int saved = errno;
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] const auto written = ::write(watch_pipe[1], &byte, 1);
  errno = saved;
}

// The next byte from the pipe, or nothing once `deadline` has passed.
std::optional<char> next_byte(std::optional<Clock::time_point> deadline) {
  for (;;) {
    int wait_ms = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      wait_ms = static_cast<int>(left.count());
    }
    pollfd ready{watch_pipe[0], POLLIN, 0};
    if (::poll(&ready, 1, wait_ms) <= 0) continue;  // EINTR, or the time is up (checked above)
    char byte = 0;
    if (::read(watch_pipe[0], &byte, 1) == 1) return byte;
  }
}

[[noreturn]] void watch(void (*cleanup)(), ExitAllowance allowance) {
  int signal = 0;
  while ((signal = next_byte(std::nullopt).value_or(TAKEN)) == TAKEN) {
  }
  auto* hand_over = exit_loop.load();
  if (!hand_over) end_as(signal, cleanup);
  hand_over();
  bool taken = false;
  auto deadline = Clock::now() + allowance.take;
  for (;;) {
    const std::optional<char> byte = next_byte(deadline);
    if (!byte) end_as(signal, cleanup);
    if (*byte == TAKEN) {
      if (!taken) deadline = Clock::now() + allowance.finish;
      taken = true;
    } else if (!taken || !(hand_over = exit_loop.load())) {
      end_as(*byte, cleanup);
    } else {
      hand_over();  // asked again: the loop ends at once
    }
  }
}

}  // namespace

void restore_child_signal() {
  struct sigaction current {};
  if (::sigaction(SIGCHLD, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
    ::signal(SIGCHLD, SIG_DFL);
  }
}

std::expected<void, std::string> handle_exit_signals(void (*cleanup)(), void (*on_interrupt)()) {
  sigset_t exit_signals;
  sigemptyset(&exit_signals);
  for (int signal : EXIT_SIGNALS) sigaddset(&exit_signals, signal);
  // Blocked here, and so in every thread started from now on, the signals wait for sigwait.
  if (const int error = ::pthread_sigmask(SIG_BLOCK, &exit_signals, nullptr); error != 0) {
    return std::unexpected(sys_error_text(error));
  }
  try {
    std::thread([exit_signals, cleanup, on_interrupt] {
      int signal = 0;
      while (::sigwait(&exit_signals, &signal) != 0) {
      }
      ending = true;
      if (signal == SIGINT && on_interrupt) on_interrupt();
      end_as(signal, cleanup);
    }).detach();
  } catch (const std::system_error& e) {
    ::pthread_sigmask(SIG_UNBLOCK, &exit_signals, nullptr);
    return std::unexpected(sys_error_text(e.code().value()));
  }
  return {};
}

std::expected<void, std::string> watch_exit_signals(void (*cleanup)(), ExitAllowance allowance) {
  // A handler rather than sigwait: every thread the toolkit and the engine start keeps the
  // signals as it found them, and so does every program they start.
  if (::pipe2(watch_pipe, O_CLOEXEC) != 0) return std::unexpected(sys_error_text(errno));
  try {
    std::thread(watch, cleanup, allowance).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(sys_error_text(e.code().value()));
  }
  struct sigaction action {};
  action.sa_handler = on_exit_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : EXIT_SIGNALS) {
    if (::sigaction(signal, &action, nullptr) != 0) return std::unexpected(sys_error_text(errno));
  }
  return {};
}

void set_exit_loop(void (*hand_over)()) { exit_loop = hand_over; }

void exit_request_taken() {
  [[maybe_unused]] const auto written = ::write(watch_pipe[1], &TAKEN, 1);
}

void yield_to_exit_signal() {
  while (ending) ::pause();
}

}  // namespace keyvane
