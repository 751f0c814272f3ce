#include "app/environment.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/env.hpp"

namespace keyvane {

namespace {

// Chromium on Windows takes a switch after "--", "-" or "/" and in any case, so the switch's
// name is looked for alone, in any case. The switches are not taken apart: a value that names
// remote debugging anywhere goes whole.
bool asks_for_remote_debugging(std::string arguments) {
  std::ranges::transform(arguments, arguments.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return arguments.find("remote-debugging") != std::string::npos;
}

}  // namespace

void close_remote_inspection() {
  const bool automation = get_env("KEYVANE_AUTOMATION") == "1";
  for (const char* name : REMOTE_INSPECTION_VARIABLES) {
    if (automation && std::string_view(name) == "WEBKIT_INSPECTOR_SERVER") continue;
    unset_env(name);
  }
  if (auto arguments = get_env(WEBVIEW2_BROWSER_ARGUMENTS);
      arguments && asks_for_remote_debugging(*arguments)) {
    unset_env(WEBVIEW2_BROWSER_ARGUMENTS);
  }
}

void set_script_engine_defaults() {
  for (const auto& [name, value] : SCRIPT_ENGINE_DEFAULTS) {
    // A variable that cannot be set leaves the engine at its own thresholds: more memory, never
    // a wrong result.
    if (!get_env(name)) (void)set_env(name, value);
  }
}

}  // namespace keyvane
