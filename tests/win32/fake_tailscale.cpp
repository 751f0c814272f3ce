// A stand-in for tailscale.exe whose behaviour the test sets through the environment:
//   KEYVANE_FAKE_ECHO=1        print {"args","program","keyFiles","stdin"} as JSON on stdout:
//                              the arguments as CommandLineToArgvW reads them (as Go's runtime
//                              does), this program's own path, the contents of every
//                              --auth-key=file:PATH with the key the real tool would take from
//                              them (trimmed) and what its standard input is
//   KEYVANE_FAKE_FLOOD=N       write N bytes of 'o' to stdout and N of 'e' to stderr, alternately
//   KEYVANE_FAKE_STDOUT=TEXT   write TEXT to stdout, byte for byte (no line-feed translation),
//                              after an empty write, which a pipe's reader sees as a read of
//                              no bytes that is not yet the end
//   KEYVANE_FAKE_STDERR=TEXT   write TEXT to stderr
//   KEYVANE_FAKE_HANG=1        then never end; "grandchild" also leaves a copy holding the pipes
//   KEYVANE_FAKE_EXIT=N        then exit with code N (default 0); "0xC0000005" style accepted
//   KEYVANE_FAKE_STATUS=TEXT   a "status" run only writes TEXT to stdout and exits 0, so a join's
//                              looks at the machine before and after its `up` get a report
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>

#include "../fakes/fake_settings.hpp"
#include "../fakes/key_text.hpp"

namespace {

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                        length, nullptr, nullptr);
  return bytes;
}

std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  const int length =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                        length);
  return result;
}

// UTF-8 text of a variable; Windows keeps the environment in UTF-16.
const std::string* env(const char* name) {
  static thread_local std::string value;
  const std::wstring wide_name = wide(name);
  wchar_t buffer[32768];
  const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), buffer, 32768);
  if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return nullptr;
  value = utf8(std::wstring_view(buffer, length));
  return &value;
}

void write_all(DWORD which, std::string_view bytes) {
  const HANDLE handle = ::GetStdHandle(which);
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
      ::ExitProcess(3);
    }
    bytes.remove_prefix(written);
  }
}

// "NUL" for the null device: a character device that is no console and reads as empty.
std::string describe_stdin() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return "none";
  switch (::GetFileType(input)) {
    case FILE_TYPE_CHAR: {
      DWORD mode = 0;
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

std::string echo_report() {
  nlohmann::json report;
  report["args"] = nlohmann::json::array();
  report["keyFiles"] = nlohmann::json::array();
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  constexpr std::string_view kFlag = "--auth-key=file:";
  for (int i = 1; i < count; ++i) {
    const std::string arg = utf8(argv[i]);
    report["args"].push_back(arg);
    if (!arg.starts_with(kFlag)) continue;
    const std::string path = arg.substr(kFlag.size());
    std::ifstream in(std::filesystem::path(wide(path)), std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    report["keyFiles"].push_back({{"path", path},
                                  {"contents", contents.str()},
                                  {"key", keyvane::fake::trim_key(contents.str())}});
  }
  ::LocalFree(argv);
  wchar_t self[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  report["program"] = utf8(std::wstring_view(self, length));
  report["stdin"] = describe_stdin();
  return report.dump();
}

// A copy of this program that inherits our standard handles (the run's pipe ends) and hangs.
void leave_grandchild() {
  ::SetEnvironmentVariableW(wide(keyvane::fake::kHang).c_str(), L"1");
  ::SetEnvironmentVariableW(wide(keyvane::fake::kStdout).c_str(), nullptr);
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  std::wstring command_line = L"grandchild";
  if (::CreateProcessW(self, command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                       nullptr, &startup, &started)) {
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
  }
}

bool is_status_run() {
  int count = 0;
  LPWSTR* args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  const bool status = args != nullptr && count > 1 && std::wstring_view(args[1]) == L"status";
  ::LocalFree(args);
  return status;
}

}  // namespace

int main() {
  if (const auto* status = env(keyvane::fake::kStatus); status && is_status_run()) {
    write_all(STD_OUTPUT_HANDLE, *status);
    return 0;
  }
  if (const auto* echo = env(keyvane::fake::kEcho); echo && !echo->empty()) {
    write_all(STD_OUTPUT_HANDLE, echo_report());
  }
  if (const auto* flood = env(keyvane::fake::kFlood)) {
    const std::size_t total = std::strtoull(flood->c_str(), nullptr, 10);
    const std::string out_chunk(65536, 'o');
    const std::string err_chunk(65536, 'e');
    // Alternating makes a runner that drains one pipe before the other block for ever.
    for (std::size_t done = 0; done < total;) {
      const std::size_t size = std::min(out_chunk.size(), total - done);
      write_all(STD_OUTPUT_HANDLE, std::string_view(out_chunk).substr(0, size));
      write_all(STD_ERROR_HANDLE, std::string_view(err_chunk).substr(0, size));
      done += size;
    }
  }
  if (const auto* text = env(keyvane::fake::kStdout)) {
    DWORD none = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), "", 0, &none, nullptr);
    write_all(STD_OUTPUT_HANDLE, *text);
  }
  if (const auto* text = env(keyvane::fake::kStderr)) write_all(STD_ERROR_HANDLE, *text);
  if (const auto* mode = env(keyvane::fake::kHang)) {
    if (*mode == "grandchild") leave_grandchild();
    ::Sleep(120000);  // a safety net should the runner ever fail to stop us
    ::ExitProcess(4);
  }
  const auto* code = env(keyvane::fake::kExit);
  ::ExitProcess(code ? static_cast<UINT>(std::strtoul(code->c_str(), nullptr, 0)) : 0);
}
