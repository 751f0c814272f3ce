// Windows: CreateProcessW with the standard handles on NUL and two pipes, no console window,
// and only those three handles inherited.
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/env.hpp"
#include "platform/handle_win32.hpp"
#include "platform/process.hpp"
#include "platform/program_search.hpp"
#include "platform/sys_error.hpp"
#include "platform/wide_win32.hpp"
#include "platform/windows_rules.hpp"

namespace keyvane {

namespace {

// A folder the system names through a call that takes a buffer and reports the length needed.
template <typename Call>
std::string system_folder(Call call) {
  std::wstring folder(MAX_PATH, L'\0');
  for (;;) {
    const UINT length = call(folder.data(), static_cast<UINT>(folder.size()));
    if (length == 0) return {};
    if (length < folder.size()) {
      folder.resize(length);
      return narrow(folder);
    }
    folder.resize(length);
  }
}

std::string program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);  // truncated: try a larger buffer
  }
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::string() : narrow(path.substr(0, slash));
}

std::optional<std::string> find_program(const std::string& name) {
  WindowsSearchFolders folders;
  folders.program_folder = program_folder();
  folders.system_folder =
      system_folder([](wchar_t* buffer, UINT size) { return ::GetSystemDirectoryW(buffer, size); });
  folders.windows_folder = system_folder(
      [](wchar_t* buffer, UINT size) { return ::GetWindowsDirectoryW(buffer, size); });
  folders.path = get_env("PATH");
  return search_windows_program(name, folders, is_executable_file);
}

// The attribute list that limits what the child inherits to exactly the given handles, so a
// run started at the same moment on another thread never takes this run's pipe ends along
// (which would keep this run's readers waiting until that other child ends).
class InheritList {
 public:
  explicit InheritList(std::array<HANDLE, 3> handles) : handles_(handles) {}
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;
  ~InheritList() {
    if (ready_) ::DeleteProcThreadAttributeList(list());
  }

  // 0 or the error code.
  DWORD prepare() {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    if (!::InitializeProcThreadAttributeList(list(), 1, 0, &size)) return ::GetLastError();
    ready_ = true;
    if (!::UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     sizeof(HANDLE) * handles_.size(), nullptr, nullptr)) {
      return ::GetLastError();
    }
    return 0;
  }
  LPPROC_THREAD_ATTRIBUTE_LIST list() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
  }

 private:
  std::array<HANDLE, 3> handles_;
  std::vector<unsigned char> storage_;
  bool ready_ = false;
};

// Children started and not yet collected: each one's process HANDLE, which stays open (and so
// names the same process) for as long as the child is in the set, with its job or null.
struct Running {
  std::mutex mutex;
  std::condition_variable emptied;
  struct Child {
    HANDLE job;
    bool outlives;
  };
  std::map<HANDLE, Child> children;
  bool closing = false;
};

Running& running() {
  static auto* set = new Running;  // never destroyed: runs may still end during exit
  return *set;
}

}  // namespace

std::expected<ChildProcess, std::string> start_process(const std::string& program,
                                                       const std::vector<std::string>& args,
                                                       const StartExtras& extras) {
  // Keys travel in a private file on Windows; nothing else hands a child input.
  if (extras.input) return std::unexpected(std::string("standard input is not supported here"));
  std::string path = program;
  if (is_bare_windows_name(program)) {
    auto found = find_program(program);
    if (!found) return std::unexpected(std::string("program not found"));
    path = *found;
  }

  // The child's ends are made inheritable; ours are not, so only the child holds its ends
  // once ours are closed below, and our reads see the end of the output when it exits.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  if (!::CreatePipe(&out_read, &out_write, &inheritable, 0)) {
    return std::unexpected(last_error_text());
  }
  UniqueHandle stdout_read = own(out_read), stdout_write = own(out_write);
  if (!::CreatePipe(&err_read, &err_write, &inheritable, 0)) {
    return std::unexpected(last_error_text());
  }
  UniqueHandle stderr_read = own(err_read), stderr_write = own(err_write);
  if (!::SetHandleInformation(native(stdout_read), HANDLE_FLAG_INHERIT, 0) ||
      !::SetHandleInformation(native(stderr_read), HANDLE_FLAG_INHERIT, 0)) {
    return std::unexpected(last_error_text());
  }
  UniqueHandle null_input =
      own(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                        OPEN_EXISTING, 0, nullptr));
  if (!null_input) return std::unexpected(last_error_text());

  InheritList inherit({native(null_input), native(stdout_write), native(stderr_write)});
  if (const DWORD error = inherit.prepare(); error != 0) {
    return std::unexpected(sys_error_text(static_cast<int>(error)));
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = native(null_input);
  startup.StartupInfo.hStdOutput = native(stdout_write);
  startup.StartupInfo.hStdError = native(stderr_write);
  startup.lpAttributeList = inherit.list();

  const std::wstring application = widen(path);
  // CreateProcessW may write into the command line, so it gets a buffer of its own.
  std::wstring command_line = widen(windows_command_line(program, args));
  // Starting and entering the set are one step for stop_all_processes, so that no child can
  // start after it has looked.
  Running& set = running();
  std::lock_guard lock(set.mutex);
  if (set.closing) return std::unexpected(std::string("the program is closing"));
  PROCESS_INFORMATION started{};
  // Suspended until it is in its job, so that nothing it starts can slip out of it.
  if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                        nullptr, &startup.StartupInfo, &started)) {
    return std::unexpected(last_error_text());
  }
  UniqueHandle thread = own(started.hThread);
  ChildProcess child;
  child.pid = started.dwProcessId;
  child.exit_handle = own(started.hProcess);
  // Without a job (a system that refuses one) stopping the child still works; only what it
  // started would outlive it.
  child.job = own(::CreateJobObjectW(nullptr, nullptr));
  if (child.job && !::AssignProcessToJobObject(native(child.job), native(child.exit_handle))) {
    child.job.reset();
  }
  if (::ResumeThread(native(thread)) == static_cast<DWORD>(-1)) {
    const std::string error = last_error_text();
    ::TerminateProcess(native(child.exit_handle), 1);
    ::WaitForSingleObject(native(child.exit_handle), INFINITE);
    return std::unexpected(error);
  }
  set.children.emplace(native(child.exit_handle),
                       Running::Child{native(child.job), extras.outlives_program});
  child.stdout_pipe = std::move(stdout_read);
  child.stderr_pipe = std::move(stderr_read);
  return child;
}

namespace {

// One pipe drained on a thread of its own: anonymous pipes cannot be waited on together, and a
// child writing to both must never block on the one not being read. Shared with the run, so
// that a reader given up on keeps what it uses for as long as it runs.
struct Reader {
  Reader(UniqueHandle end, std::size_t most) : pipe(std::move(end)), max_output(most) {}
  UniqueHandle pipe;
  const std::size_t max_output;
  std::atomic<bool> overflowed{false};
  std::mutex mutex;
  std::condition_variable finished;
  std::string bytes;
  bool done = false;
};

void drain(const std::shared_ptr<Reader>& reader) {
  std::string bytes;
  std::array<char, 65536> chunk;
  // A failing read ends the output as surely as the end of the pipe.
  for (;;) {
    DWORD count = 0;
    if (!::ReadFile(native(reader->pipe), chunk.data(), static_cast<DWORD>(chunk.size()), &count,
                    nullptr) ||
        count == 0) {
      break;
    }
    bytes.append(chunk.data(), count);
    if (bytes.size() > reader->max_output) {
      reader->overflowed = true;
      break;
    }
  }
  reader->pipe.reset();
  std::lock_guard lock(reader->mutex);
  reader->bytes = std::move(bytes);
  reader->done = true;
  reader->finished.notify_all();
}

// The reader's bytes once it has finished, waiting at most `patience`; nullopt if it has not.
std::optional<std::string> take(Reader& reader, std::chrono::milliseconds patience) {
  std::unique_lock lock(reader.mutex);
  if (!reader.finished.wait_for(lock, patience, [&] { return reader.done; })) return std::nullopt;
  return std::move(reader.bytes);
}

void forget(HANDLE process) {
  Running& set = running();
  std::lock_guard lock(set.mutex);
  set.children.erase(process);
  set.emptied.notify_all();
}

// The child and whatever it started.
void stop_tree(const ChildProcess& child) {
  if (child.job) ::TerminateJobObject(native(child.job), 1);
  ::TerminateProcess(native(child.exit_handle), 1);
}

// How long a finished child's readers get to reach the end of its output before whatever
// still holds the pipes is stopped, and how long they get after that.
constexpr std::chrono::milliseconds kDrainPatience{100};
constexpr std::chrono::milliseconds kStoppedPatience{5000};

}  // namespace

std::expected<ChildRun, std::string> collect_process(ChildProcess& child,
                                                     std::chrono::milliseconds limit,
                                                     std::chrono::milliseconds longest_gap,
                                                     std::size_t max_output, StopRequest stop) {
  using Clock = std::chrono::steady_clock;
  const HANDLE process = native(child.exit_handle);
  const auto deadline = Clock::now() + limit;
  std::array<std::shared_ptr<Reader>, 2> readers{
      std::make_shared<Reader>(std::move(child.stdout_pipe), max_output),
      std::make_shared<Reader>(std::move(child.stderr_pipe), max_output)};
  for (const auto& reader : readers) {
    try {
      std::thread([reader] { drain(reader); }).detach();
    } catch (const std::system_error& e) {
      stop_tree(child);
      ::WaitForSingleObject(process, INFINITE);
      forget(process);
      return std::unexpected("could not start an output reader: " +
                             sys_error_text(e.code().value()));
    }
  }

  ChildRun run;
  for (;;) {
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    const bool overflowed = readers[0]->overflowed || readers[1]->overflowed;
    const bool cancelled = stop.requested();
    if (overflowed || cancelled || remaining.count() <= 0) {
      run.overflowed = overflowed;
      run.cancelled = cancelled && !overflowed;
      stop_tree(child);
      ::WaitForSingleObject(process, INFINITE);
      forget(process);
      child.exit_handle.reset();
      return run;  // what it wrote is dropped with the run; the readers end on their own
    }
    const DWORD waited = ::WaitForSingleObject(
        process, static_cast<DWORD>(std::min(remaining, longest_gap).count()));
    if (waited == WAIT_TIMEOUT) continue;
    if (waited != WAIT_OBJECT_0) {
      const std::string error = last_error_text();
      forget(process);
      return std::unexpected(error);
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(process, &code)) {
      const std::string error = last_error_text();
      forget(process);
      return std::unexpected(error);
    }
    std::array<std::optional<std::string>, 2> taken{take(*readers[0], kDrainPatience),
                                                    take(*readers[1], kDrainPatience)};
    if (!taken[0] || !taken[1]) {
      // What it left running still holds a pipe, and would for ever.
      if (child.job) ::TerminateJobObject(native(child.job), 1);
      if (!taken[0]) taken[0] = take(*readers[0], kStoppedPatience);
      if (!taken[1]) taken[1] = take(*readers[1], kStoppedPatience);
    }
    forget(process);
    child.exit_handle.reset();
    run.stdout_bytes = taken[0].value_or(std::string());
    run.stderr_bytes = taken[1].value_or(std::string());
    // A reader that gave up on the flood may have ended the child by closing its pipe.
    run.overflowed = readers[0]->overflowed || readers[1]->overflowed;
    if (!run.overflowed) run.exit = ChildExit{false, static_cast<int>(code)};
    return run;
  }
}

void stop_all_processes(std::chrono::milliseconds grace) {
  Running& set = running();
  std::unique_lock lock(set.mutex);
  set.closing = true;
  for (const auto& [process, child] : set.children) {
    if (child.outlives) continue;
    if (child.job != nullptr) ::TerminateJobObject(child.job, 1);
    ::TerminateProcess(process, 1);
  }
  set.emptied.wait_for(lock, grace, [&] {
    return std::all_of(set.children.begin(), set.children.end(),
                       [](const auto& entry) { return entry.second.outlives; });
  });
}

std::string signal_name(int) { return {}; }

}  // namespace keyvane
