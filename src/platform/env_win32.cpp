#include <windows.h>

#include <cstdlib>

#include "platform/env.hpp"
#include "platform/sys_error.hpp"
#include "platform/wide_win32.hpp"
#include "platform/windows_rules.hpp"

namespace keyvane {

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

std::expected<void, std::string> set_env(const std::string& name, const std::string& value) {
  // The process's block is what CreateProcessW hands on; the C library keeps a copy of its own
  // for getenv.
  const std::wstring wide_name = widen(name), wide_value = widen(value);
  if (!::SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str())) {
    return std::unexpected(sys_error_text(static_cast<int>(::GetLastError())));
  }
  if (_wputenv_s(wide_name.c_str(), wide_value.c_str()) != 0) {
    return std::unexpected("could not set " + name);
  }
  return {};
}

std::optional<std::string> absolute_path_env(const std::string& name) {
  auto value = get_env(name);
  if (!value || !is_absolute_windows_path(*value)) return std::nullopt;
  return value;
}

bool runs_on_windows() { return true; }

void unset_env(const std::string& name) { ::SetEnvironmentVariableW(widen(name).c_str(), nullptr); }

std::optional<std::string> login_name() { return get_env("USERNAME"); }

}  // namespace keyvane
