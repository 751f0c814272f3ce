#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/stop_request.hpp"
#include "platform/unique_handle.hpp"

namespace keyvane {

// A started child: its id, a handle that becomes ready when it ends (a pidfd on Linux, none
// where the kernel has no such thing; the process HANDLE on Windows), and the read ends of its
// standard output and standard error pipes.
struct ChildProcess {
  std::int64_t pid = -1;  // a pid_t or a Windows process id
  UniqueHandle exit_handle;
  // Windows only: the job that holds the child and whatever it starts.
  UniqueHandle job;
  UniqueHandle stdout_pipe;
  UniqueHandle stderr_pipe;
};

// How a child ended: its exit code, or the signal that ended it.
struct ChildExit {
  bool by_signal = false;
  int code = 0;
};

// Everything a child wrote, and how it ended; `exit` is empty when the time limit came first,
// when the child wrote more than it may (`overflowed`) or when it was stopped on request
// (`cancelled`).
struct ChildRun {
  std::string stdout_bytes;
  std::string stderr_bytes;
  std::optional<ChildExit> exit;
  bool overflowed = false;
  bool cancelled = false;
};

// The most a child may be handed on its standard input: what a pipe takes at once (PIPE_BUF),
// so the bytes are all in the pipe before the child starts and a child that never reads them
// holds no one up.
inline constexpr std::size_t MAX_CHILD_INPUT = 4096;

// What a start hands the child beyond its arguments.
struct StartExtras {
  // When set, the child's standard input is a pipe holding these bytes and then its end, in
  // place of the null device. POSIX only; at most MAX_CHILD_INPUT bytes.
  std::optional<std::string> input;
  // The way out (stop_all_processes) leaves this child running and does not wait for it: a
  // join the tool has begun finishes on its own.
  bool outlives_program = false;
  // Asked for while the child runs, this stops it as the time limit would (cancel_join).
  StopRequest stop;
};

// Starts `program` (a path, or a bare name searched for in PATH) with `args`, standard input
// from /dev/null (or `extras.input`), standard output and standard error on two new pipes,
// environment and working directory inherited. The child gets only descriptors 0, 1 and 2. It runs
// in a process group of its own so that stopping it also stops anything it started. The error is
// the description of the failure: "program not found", "the program is closing" once
// stop_all_processes has run, or the system error text. On Windows: NUL for input, no console
// window, only the three standard handles inherited, the program search of windows_rules.hpp, and a
// job in place of the process group.
std::expected<ChildProcess, std::string> start_process(const std::string& program,
                                                       const std::vector<std::string>& args,
                                                       const StartExtras& extras = {});

// Reads both pipes at once until the child ends, then returns within moments: what the child
// wrote before it ended is kept, and whatever it left running that still holds a pipe (its
// process group) is stopped. When `limit` passes first the child's process group is stopped
// and `exit` stays empty. Either way the child is reaped and the pipes are closed. The end is
// seen as it happens where the system can signal it, and otherwise within `longest_gap`, which
// also bounds how late the limit is noticed. The error is the system error text of a failed
// wait; the child is then left alone. A child that writes more than `max_output` bytes to one
// pipe is stopped like one past its limit, with `overflowed` set: its output would otherwise
// fill memory until the program dies. A stop requested through `stop` before the child ends
// stops it as the limit does, with `cancelled` set, within `longest_gap`.
std::expected<ChildRun, std::string> collect_process(ChildProcess& child,
                                                     std::chrono::milliseconds limit,
                                                     std::chrono::milliseconds longest_gap,
                                                     std::size_t max_output, StopRequest stop = {});

// For the program's way out: stops every child started and not yet collected (each one's
// process group) but those that outlive the program, makes every later start fail, and waits
// at most `grace` for the runs that were collecting the stopped ones to finish.
void stop_all_processes(std::chrono::milliseconds grace);

// "SIGKILL" for 9; "SIGRTMIN+N" for real-time signals; empty when the system has no name.
std::string signal_name(int signal);

}  // namespace keyvane
