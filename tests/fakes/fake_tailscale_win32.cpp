// The fake tool's system part on Windows (fake_tailscale_system.hpp): text crosses the API as
// UTF-16, and the standard handles are whatever the runner gave.
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <string>

#include "fake_settings.hpp"
#include "fake_tailscale_system.hpp"
#include "platform/wide_win32.hpp"

namespace keyvane::fake::system {

namespace {

std::string own_path() {
  wchar_t self[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  return narrow(std::wstring_view(self, length));
}

// "NUL" for the null device: a character device that is no console and reads as empty.
std::string describe_stdin() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return "none";
  switch (::GetFileType(input)) {
    case FILE_TYPE_CHAR: {
      DWORD mode = 0;
      // Only a console handle has a console mode, so success here tells a console from other
      // character devices, and the read below never waits for a keyboard.
      if (::GetConsoleMode(input, &mode)) return "console";
      char byte;
      DWORD count = 1;
      return ::ReadFile(input, &byte, 1, &count, nullptr) && count == 0 ? "NUL" : "char";
    }
    case FILE_TYPE_PIPE:
      return "pipe";
    case FILE_TYPE_DISK:
      return "disk";
    default:
      return "unknown";
  }
}

// Ends the process with code 5, so a test that sets a Linux-only variable here fails visibly
// instead of running without the effect it asked for.
[[noreturn]] void refuse(const char* name) {
  write_all(Stream::err, std::string(name) + " is not modelled on Windows\n");
  ::ExitProcess(5);
}

}  // namespace

std::optional<std::string> setting(const char* name) {
  const std::wstring wide_name = widen(name);
  // Static, to keep its 64 KiB off the stack. Each call overwrites it, which is harmless because
  // the value is returned as a string of its own.
  static wchar_t buffer[32768];
  const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), buffer, 32768);
  // The length is zero for an empty variable as well as for an unset one, so the last error is
  // consulted too.
  if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  return narrow(std::wstring_view(buffer, length));
}

std::vector<std::string> arguments(int, char**) {
  int count = 0;
  // The parameters of main are ignored because their narrow text has been through the code page,
  // which can lose characters. If the split fails, the list comes back empty.
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 0; argv != nullptr && i < count; ++i) args.push_back(narrow(argv[i]));
  ::LocalFree(argv);
  return args;
}

void write_all(Stream stream, std::string_view bytes) {
  const HANDLE handle =
      ::GetStdHandle(stream == Stream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  do {
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
      ::ExitProcess(3);
    }
    bytes.remove_prefix(written);
  } while (!bytes.empty());
}

// The entry stays as it was, so an echo here carries no "mode" or "folderMode".
void describe_key_file(const std::string&, nlohmann::json&) {}

void describe_process(nlohmann::json& report) {
  report["program"] = own_path();
  report["stdin"] = describe_stdin();
}

void hang() {
  ::Sleep(120000);
  ::ExitProcess(4);
}

// A copy of this program that inherits our standard handles (the run's pipe ends) and hangs.
void leave_pipe_holder() {
  ::SetEnvironmentVariableW(widen(kHang).c_str(), L"1");
  ::SetEnvironmentVariableW(widen(kStdout).c_str(), nullptr);
  // The copy inherits the environment as changed above. With the hang variable at "1" it hangs at
  // once; left at "grandchild", each copy would start another.
  const std::wstring self = widen(own_path());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  // CreateProcessW may write into its command line, so it needs a mutable buffer. The single word
  // becomes the copy's own name, leaving it without a run name.
  std::wstring command_line = L"grandchild";
  if (::CreateProcessW(self.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                       nullptr, nullptr, &startup, &started)) {
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
  }
}

void leave_lingering_child(const std::string&) { refuse(kLinger); }

void end_by_signal(int) { refuse(kSignal); }

// Windows keeps all 32 bits of an exit code, so 0xC0000005 reaches the runner whole.
void exit_with(unsigned long code) { ::ExitProcess(static_cast<UINT>(code)); }

}  // namespace keyvane::fake::system
