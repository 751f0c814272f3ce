// What the window tests register as the system's handler of a URL scheme (or a file type): it
// writes what it was asked to open, its last argument, as UTF-8 into a file of its own in the
// folder named by its first, so several at once never share a file.
//
//   url-recorder.exe FOLDER URL
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (!argv || argc < 3) return 2;
  const std::wstring file = std::wstring(argv[1]) + L"\\" +
                            std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(::GetTickCount64()) + L".url";
  const std::wstring url = argv[argc - 1];
  std::string text(static_cast<std::size_t>(url.size()) * 4, '\0');
  text.resize(static_cast<std::size_t>(
      ::WideCharToMultiByte(CP_UTF8, 0, url.data(), static_cast<int>(url.size()), text.data(),
                            static_cast<int>(text.size()), nullptr, nullptr)));
  // Written under another name and then renamed, so a reader never sees half of it.
  const std::wstring partial = file + L".part";
  HANDLE out = ::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  const BOOL wrote =
      ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(out);
  if (!wrote || written != text.size()) return 4;
  return ::MoveFileW(partial.c_str(), file.c_str()) ? 0 : 5;
}
