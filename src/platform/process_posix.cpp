/*
 * Starts a child in its own process group with its output on two pipes, then either asks whether
 * it has ended or kills it. The process id in ChildProcess ties the steps together. A child is
 * reaped once, by the poll_process call that reports its exit or by kill_and_reap; after that the
 * id may belong to another process and must not be used again.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>

#include "platform/env.hpp"
#include "platform/process.hpp"
#include "platform/sys_error.hpp"

extern char** environ;

namespace keyvane {

namespace {

// Ties the two spawn objects to a scope, so every early return in start_process frees them. A copy
// would destroy them twice.
struct SpawnSettings {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSettings() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
};

// Element 0 is the read end, element 1 the write end; the error is an errno value.
std::expected<std::array<UniqueHandle, 2>, int> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  return std::array<UniqueHandle, 2>{UniqueHandle(fds[0]), UniqueHandle(fds[1])};
}

pid_t native_pid(const ChildProcess& child) { return static_cast<pid_t>(child.pid); }

}  // namespace

std::expected<ChildProcess, std::string> start_process(const std::string& program,
                                                       const std::vector<std::string>& args) {
  std::string path = program;
  // A name with a slash is used as it stands. For a bare name only `path` changes, and argv[0]
  // keeps what the caller wrote.
  if (program.find('/') == std::string::npos) {
    auto found = search_path(program, get_env("PATH"), is_executable_file);
    if (!found) return std::unexpected(std::string("program not found"));
    path = *found;
  }

  auto out = make_pipe();
  if (!out) return std::unexpected(sys_error_text(out.error()));
  auto err = make_pipe();
  if (!err) return std::unexpected(sys_error_text(err.error()));

  SpawnSettings settings;
  // The child carries these actions out in the order they are added. `failure` keeps the first
  // error, and each later step is skipped once it is set.
  int failure = posix_spawn_file_actions_addopen(&settings.actions, 0, "/dev/null", O_RDONLY, 0);
  if (failure == 0)
    failure = posix_spawn_file_actions_adddup2(&settings.actions, (*out)[1].get(), 1);
  if (failure == 0)
    failure = posix_spawn_file_actions_adddup2(&settings.actions, (*err)[1].get(), 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Every descriptor of ours is close-on-exec already; this also covers one that a library
  // opened without the flag.
  if (failure == 0) failure = posix_spawn_file_actions_addclosefrom_np(&settings.actions, 3);
#endif

  // A signal the program blocks or ignores must not stay blocked or ignored in the tool.
  sigset_t empty_mask;
  sigemptyset(&empty_mask);
  sigset_t defaults;
  sigfillset(&defaults);
  // The actions of these two signals cannot be changed.
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  if (failure == 0) failure = posix_spawnattr_setsigmask(&settings.attributes, &empty_mask);
  if (failure == 0) failure = posix_spawnattr_setsigdefault(&settings.attributes, &defaults);
  // Group 0 means a new group whose id is the child's own process id, which is what lets
  // kill_and_reap signal -pid.
  if (failure == 0) failure = posix_spawnattr_setpgroup(&settings.attributes, 0);
  if (failure == 0) {
    // Without its flag here an attribute set above has no effect.
    failure = posix_spawnattr_setflags(&settings.attributes, POSIX_SPAWN_SETSIGMASK |
                                                                 POSIX_SPAWN_SETSIGDEF |
                                                                 POSIX_SPAWN_SETPGROUP);
  }
  if (failure != 0) return std::unexpected(sys_error_text(failure));

  std::vector<char*> argv;
  // Two more than the arguments: the program name and the closing null.
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // glibc's posix_spawn reports a failed exec of the child as its own result.
  pid_t pid = -1;
  failure = posix_spawn(&pid, path.c_str(), &settings.actions, &settings.attributes, argv.data(),
                        environ);
  if (failure != 0) return std::unexpected(sys_error_text(failure));

  ChildProcess child;
  child.pid = pid;
  // Only the read ends leave; a write end kept open here would hold back end of file.
  child.stdout_pipe = std::move((*out)[0]);
  child.stderr_pipe = std::move((*err)[0]);
  return child;
}

// Never blocks: an empty result means the child is still running. Exit code 3 gives {false, 3},
// death by signal 9 gives {true, 9}.
std::expected<std::optional<ChildExit>, std::string> poll_process(const ChildProcess& child) {
  int status = 0;
  const pid_t result = retry_eintr([&] { return ::waitpid(native_pid(child), &status, WNOHANG); });
  if (result == -1) return std::unexpected(sys_error_text(errno));
  if (result == 0) return std::optional<ChildExit>();
  if (WIFEXITED(status)) return std::optional<ChildExit>(ChildExit{false, WEXITSTATUS(status)});
  if (WIFSIGNALED(status)) return std::optional<ChildExit>(ChildExit{true, WTERMSIG(status)});
  return std::optional<ChildExit>();
}

void kill_and_reap(const ChildProcess& child) {
  const pid_t pid = native_pid(child);
  // The group goes first, to take along what the child started; the child alone is the fallback.
  if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
  int status = 0;
  retry_eintr([&] { return ::waitpid(pid, &status, 0); });
}

std::string signal_name(int signal) {
  if (const char* name = ::sigabbrev_np(signal)) return std::string("SIG") + name;
  // SIGRTMIN is read at run time: where it is 34, signal 36 gives "SIGRTMIN+2".
  if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
    return signal == SIGRTMIN ? "SIGRTMIN" : "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
  }
  return {};
}

}  // namespace keyvane
