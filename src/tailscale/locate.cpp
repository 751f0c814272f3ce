#include <array>

#include "common/build_config.hpp"
#include "platform/env.hpp"
#include "platform/program_search.hpp"
#include "platform/windows_rules.hpp"
#include "tailscale/tailscale.hpp"

namespace keyvane {

namespace {

struct WindowsRow {
  const char* variable;
  const char* relative_path;
};

// The 32-bit folder only ever held the old "Tailscale IPN" install.
constexpr std::array<WindowsRow, 3> kWindowsRows{{
    {"ProgramFiles", "Tailscale\\tailscale.exe"},
    {"ProgramW6432", "Tailscale\\tailscale.exe"},
    {"ProgramFiles(x86)", "Tailscale IPN\\tailscale.exe"},
}};

std::string windows_join(const std::string& folder, const char* relative) {
  const char last = folder.back();
  return last == '\\' || last == '/' ? folder + relative : folder + "\\" + relative;
}

}  // namespace

std::string locate_tailscale(ToolPlatform platform, const LocateChecks& checks) {
  if (platform == ToolPlatform::windows) {
    for (const auto& row : kWindowsRows) {
      const auto folder = checks.get_env(row.variable);
      // An empty or relative value would name a tool in the current folder, which no program
      // search of ours looks in: someone else's tailscale.exe there would get the auth key.
      if (!folder || !is_absolute_windows_path(*folder)) continue;
      const std::string candidate = windows_join(*folder, row.relative_path);
      if (checks.exists(candidate)) return candidate;
    }
    return "tailscale.exe";
  }
  for (const char* candidate : POSIX_TOOL_PATHS) {
    if (checks.exists(candidate)) return candidate;
  }
  return "tailscale";
}

std::string locate_tailscale() {
  const ToolPlatform host = runs_on_windows() ? ToolPlatform::windows : ToolPlatform::posix;
  return locate_tailscale(host, LocateChecks{get_env, path_exists});
}

}  // namespace keyvane
