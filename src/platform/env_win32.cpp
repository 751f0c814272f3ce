#include <windows.h>

#include "platform/env.hpp"
#include "platform/wide_win32.hpp"
#include "platform/windows_rules.hpp"

namespace keyvane {

namespace {

DWORD attributes_following_links(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return attributes;
  }
  // A link's own attributes say nothing of its target; opening it follows it. Backup
  // semantics lets a folder be opened too, and no access right is asked for.
  HANDLE target =
      ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (target == INVALID_HANDLE_VALUE) return INVALID_FILE_ATTRIBUTES;
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL known = ::GetFileInformationByHandle(target, &info);
  ::CloseHandle(target);
  return known ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

}  // namespace

std::optional<std::string> get_env(const std::string& name) {
  const std::wstring wide_name = widen(name);
  std::wstring value(128, L'\0');
  for (;;) {
    // A set but empty variable also returns 0; only the error tells it from an unset one.
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                   static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return narrow(value);
    }
    value.resize(length);  // the size needed, terminator included
  }
}

std::optional<std::string> absolute_path_env(const std::string& name) {
  auto value = get_env(name);
  if (!value || !is_absolute_windows_path(*value)) return std::nullopt;
  return value;
}

bool path_exists(const std::string& path) {
  return attributes_following_links(widen(path)) != INVALID_FILE_ATTRIBUTES;
}

bool is_executable_file(const std::string& path) {
  const DWORD attributes = attributes_following_links(widen(path));
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool runs_on_windows() { return true; }

void unset_env(const std::string& name) { ::SetEnvironmentVariableW(widen(name).c_str(), nullptr); }

std::optional<std::string> login_name() { return get_env("USERNAME"); }

}  // namespace keyvane
