#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

#include "platform/env.hpp"
#include "platform/process.hpp"
#include "platform/program_search.hpp"
#include "platform/sys_error.hpp"

extern char** environ;

namespace keyvane {

namespace {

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

std::expected<std::array<UniqueHandle, 2>, int> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  return std::array<UniqueHandle, 2>{UniqueHandle(fds[0]), UniqueHandle(fds[1])};
}

// Children started and not yet collected. A child leaves the set before it is reaped, so while
// it is in the set its process id, and with it its process group, cannot have been reused.
struct Running {
  std::mutex mutex;
  std::condition_variable emptied;
  std::map<pid_t, bool> children;  // whether the child outlives the program
  bool closing = false;
};

Running& running() {
  static auto* set = new Running;  // never destroyed: runs may still end during exit
  return *set;
}

pid_t native_pid(const ChildProcess& child) { return static_cast<pid_t>(child.pid); }

}  // namespace

namespace {

// Makes `reader` the read end of a pipe that already holds `bytes` and has no writer left, for
// the child's standard input; the error's text otherwise. (An out parameter rather than an
// expected handle: GCC 12 sees a free of a non-heap object in that expected's inlined end.)
std::optional<std::string> fill_pipe(const std::string& bytes, UniqueHandle& reader) {
  if (bytes.size() > MAX_CHILD_INPUT) {
    return "the input is " + std::to_string(bytes.size()) + " bytes long, more than the " +
           std::to_string(MAX_CHILD_INPUT) + " a pipe takes at once";
  }
  auto ends = make_pipe();
  if (!ends) return sys_error_text(ends.error());
  const int writer = static_cast<int>((*ends)[1].get());
  // Up to PIPE_BUF bytes go into an empty pipe whole or not at all, never blocking.
  if (::fcntl(writer, F_SETFL, ::fcntl(writer, F_GETFL) | O_NONBLOCK) != 0) {
    return sys_error_text(errno);
  }
  if (!bytes.empty()) {
    const ssize_t count = retry_eintr([&] { return ::write(writer, bytes.data(), bytes.size()); });
    if (count < 0) return sys_error_text(errno);
    if (static_cast<std::size_t>(count) != bytes.size()) {
      return std::string("the pipe took only part of the input");
    }
  }
  reader = std::move((*ends)[0]);
  return std::nullopt;
}

}  // namespace

std::expected<ChildProcess, std::string> start_process(const std::string& program,
                                                       const std::vector<std::string>& args,
                                                       const StartExtras& extras) {
  std::string path = program;
  if (program.find('/') == std::string::npos) {
    auto found = search_path(program, get_env("PATH"), is_executable_file);
    if (!found) return std::unexpected(std::string("program not found"));
    path = *found;
  }

  auto out = make_pipe();
  if (!out) return std::unexpected(sys_error_text(out.error()));
  auto err = make_pipe();
  if (!err) return std::unexpected(sys_error_text(err.error()));

  UniqueHandle input;
  if (extras.input) {
    if (auto failed = fill_pipe(*extras.input, input)) return std::unexpected(std::move(*failed));
  }

  SpawnSettings settings;
  int failure =
      input ? posix_spawn_file_actions_adddup2(&settings.actions, static_cast<int>(input.get()), 0)
            : posix_spawn_file_actions_addopen(&settings.actions, 0, "/dev/null", O_RDONLY, 0);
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
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  if (failure == 0) failure = posix_spawnattr_setsigmask(&settings.attributes, &empty_mask);
  if (failure == 0) failure = posix_spawnattr_setsigdefault(&settings.attributes, &defaults);
  if (failure == 0) failure = posix_spawnattr_setpgroup(&settings.attributes, 0);
  if (failure == 0) {
    failure = posix_spawnattr_setflags(&settings.attributes, POSIX_SPAWN_SETSIGMASK |
                                                                 POSIX_SPAWN_SETSIGDEF |
                                                                 POSIX_SPAWN_SETPGROUP);
  }
  if (failure != 0) return std::unexpected(sys_error_text(failure));

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // Starting and entering the set are one step for stop_all_processes, so that no child can
  // start after it has looked.
  Running& set = running();
  std::lock_guard lock(set.mutex);
  if (set.closing) return std::unexpected(std::string("the program is closing"));
  // glibc's posix_spawn reports a failed exec of the child as its own result.
  pid_t pid = -1;
  failure = posix_spawn(&pid, path.c_str(), &settings.actions, &settings.attributes, argv.data(),
                        environ);
  if (failure != 0) return std::unexpected(sys_error_text(failure));
  set.children.emplace(pid, extras.outlives_program);

  ChildProcess child;
  child.pid = pid;
  // Kernels before 5.3 have no pidfd; the loop then looks for the end at its longest gap.
  child.exit_handle = UniqueHandle(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  child.stdout_pipe = std::move((*out)[0]);
  child.stderr_pipe = std::move((*err)[0]);
  return child;
}

namespace {

void forget(pid_t pid) {
  Running& set = running();
  std::lock_guard lock(set.mutex);
  set.children.erase(pid);
  set.emptied.notify_all();
}

bool only_survivors_left(const Running& set) {
  return std::ranges::all_of(set.children, [](const auto& child) { return child.second; });
}

void stop_group(pid_t pid) {
  if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
}

ChildExit reap(pid_t pid) {
  int status = 0;
  retry_eintr([&] { return ::waitpid(pid, &status, 0); });
  if (WIFSIGNALED(status)) return ChildExit{true, WTERMSIG(status)};
  return ChildExit{false, WEXITSTATUS(status)};
}

// One read of what the pipe holds; the pipe is closed at its end, or at a failing read, which
// ends the output as surely.
void read_some(UniqueHandle& pipe, std::string& bytes) {
  std::array<char, 65536> chunk;
  const ssize_t count =
      retry_eintr([&] { return ::read(static_cast<int>(pipe.get()), chunk.data(), chunk.size()); });
  if (count > 0) {
    bytes.append(chunk.data(), static_cast<std::size_t>(count));
  } else if (count == 0 || errno != EAGAIN) {
    pipe.reset();
  }
}

// After the child has ended: takes what it left in the pipe, which is all it wrote. True when
// the pipe has ended too; false when something else still holds its other end.
bool take_rest(UniqueHandle& pipe, std::string& bytes) {
  if (!pipe) return true;
  int waiting = 0;
  if (::ioctl(static_cast<int>(pipe.get()), FIONREAD, &waiting) != 0) waiting = 0;
  const std::size_t until = bytes.size() + static_cast<std::size_t>(waiting);
  while (pipe && bytes.size() < until) read_some(pipe, bytes);
  if (!pipe) return true;
  char probe;
  const ssize_t count =
      retry_eintr([&] { return ::read(static_cast<int>(pipe.get()), &probe, 1); });
  pipe.reset();
  return count == 0;
}

}  // namespace

std::expected<ChildRun, std::string> collect_process(ChildProcess& child,
                                                     std::chrono::milliseconds limit,
                                                     std::chrono::milliseconds longest_gap,
                                                     std::size_t max_output, StopRequest stop) {
  using Clock = std::chrono::steady_clock;
  const pid_t pid = native_pid(child);
  const auto deadline = Clock::now() + limit;
  for (UniqueHandle* pipe : {&child.stdout_pipe, &child.stderr_pipe}) {
    const int fd = static_cast<int>(pipe->get());
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  ChildRun run;
  for (;;) {
    // WNOWAIT leaves the ended child unreaped, so its process group can still be stopped.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      const int error = errno;
      forget(pid);
      return std::unexpected(sys_error_text(error));
    }
    if (info.si_pid == pid) {
      const bool out_ended = take_rest(child.stdout_pipe, run.stdout_bytes);
      const bool err_ended = take_rest(child.stderr_pipe, run.stderr_bytes);
      // What it left running would keep the pipes and its group alive for ever.
      if (!out_ended || !err_ended) ::kill(-pid, SIGKILL);
      forget(pid);
      run.exit = reap(pid);
      child.exit_handle.reset();
      return run;
    }
    const bool overflowed =
        run.stdout_bytes.size() > max_output || run.stderr_bytes.size() > max_output;
    const auto now = Clock::now();
    const bool cancelled = stop.requested();
    if (overflowed || cancelled || now >= deadline) {
      run.overflowed = overflowed;
      run.cancelled = cancelled && !overflowed;
      stop_group(pid);
      forget(pid);
      reap(pid);
      child.stdout_pipe.reset();
      child.stderr_pipe.reset();
      child.exit_handle.reset();
      return run;
    }

    // The pidfd wakes the loop the moment the child ends; without one the gap bounds how late
    // the end is seen.
    std::array<pollfd, 3> watched{};
    nfds_t count = 0;
    for (const UniqueHandle* handle :
         {&child.stdout_pipe, &child.stderr_pipe, &child.exit_handle}) {
      if (*handle) watched[count++] = {static_cast<int>(handle->get()), POLLIN, 0};
    }
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    const auto wait = std::min(remaining, longest_gap);
    if (::poll(watched.data(), count, static_cast<int>(wait.count())) < 0 && errno != EINTR) {
      const int error = errno;
      stop_group(pid);
      forget(pid);
      reap(pid);
      return std::unexpected(sys_error_text(error));
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (watched[i].revents == 0) continue;
      if (watched[i].fd == static_cast<int>(child.stdout_pipe.get())) {
        read_some(child.stdout_pipe, run.stdout_bytes);
      } else if (watched[i].fd == static_cast<int>(child.stderr_pipe.get())) {
        read_some(child.stderr_pipe, run.stderr_bytes);
      }
    }
  }
}

void stop_all_processes(std::chrono::milliseconds grace) {
  Running& set = running();
  std::unique_lock lock(set.mutex);
  set.closing = true;
  for (const auto& [pid, outlives] : set.children) {
    if (!outlives) stop_group(pid);
  }
  set.emptied.wait_for(lock, grace, [&] { return only_survivors_left(set); });
}

std::string signal_name(int signal) {
  if (const char* name = ::sigabbrev_np(signal)) return std::string("SIG") + name;
  if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
    return signal == SIGRTMIN ? "SIGRTMIN" : "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
  }
  return {};
}

}  // namespace keyvane
