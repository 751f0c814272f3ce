#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_handle.hpp"

namespace keyvane {

// A started child and the read ends of its standard output and standard error pipes.
struct ChildProcess {
  std::int64_t pid = -1;  // a pid_t or a Windows process id
  UniqueHandle stdout_pipe;
  UniqueHandle stderr_pipe;
};

// How a child ended: its exit code, or the signal that ended it.
struct ChildExit {
  bool by_signal = false;
  int code = 0;
};

// Starts `program` (a path, or a bare name searched for in PATH) with `args`, standard input
// from /dev/null, standard output and standard error on two new pipes, environment and working
// directory inherited. The child gets only descriptors 0, 1 and 2. It runs in a process group
// of its own so that stopping it also stops anything it started. The error is the description
// of the failure: "program not found" or the system error text.
std::expected<ChildProcess, std::string> start_process(const std::string& program,
                                                       const std::vector<std::string>& args);

// Without blocking: nullopt while the child runs. The error is the system error text.
std::expected<std::optional<ChildExit>, std::string> poll_process(const ChildProcess& child);

// SIGKILL to the child's process group (or the child alone), then reap it; failures ignored.
void kill_and_reap(const ChildProcess& child);

// "SIGKILL" for 9; "SIGRTMIN+N" for real-time signals; empty when the system has no name.
std::string signal_name(int signal);

}  // namespace keyvane
