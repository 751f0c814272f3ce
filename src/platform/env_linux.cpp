#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/env.hpp"
#include "platform/sys_error.hpp"

namespace keyvane {

std::optional<std::string> get_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void unset_env(const std::string& name) { ::unsetenv(name.c_str()); }

std::expected<void, std::string> set_env(const std::string& name, const std::string& value) {
  if (setenv(name.c_str(), value.c_str(), 1) != 0) return std::unexpected(sys_error_text(errno));
  return {};
}

std::optional<std::string> absolute_path_env(const std::string& name) {
  auto value = get_env(name);
  if (!value || !value->starts_with('/')) return std::nullopt;
  return value;
}

bool runs_on_windows() { return false; }

std::optional<std::string> login_name() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_name && *found->pw_name) {
    return std::string(found->pw_name);
  }
  return get_env("USER");
}

}  // namespace keyvane
