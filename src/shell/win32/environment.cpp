// What the WebView2 window's process takes out of its environment before the runtime starts.
#include <algorithm>
#include <string>

#include "platform/env.hpp"
#include "shell/shell.hpp"

namespace keyvane::shell {

namespace {

// The switches WebView2 adds to its browser process for every program that starts it, which
// offer the page to every local program that attaches when they name Chromium's remote
// debugging (--remote-debugging-port=9222, as Microsoft's guide to debugging WebView2 programs
// sets it).
constexpr const char* kBrowserArguments = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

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

// Other switches, such as --disable-gpu, stay.
std::expected<void, std::string> prepare_process_environment() {
  if (auto arguments = get_env(kBrowserArguments);
      arguments && asks_for_remote_debugging(*arguments)) {
    unset_env(kBrowserArguments);
  }
  return {};
}

}  // namespace keyvane::shell
