#pragma once
// The window: GTK + WebKitGTK on Linux, Win32 + WebView2 on Windows, one header for both. It
// shows pages from an asset table and hands every call its page makes to one handler; what the
// calls mean is not its business. This header carries no toolkit type, so start-up stays plain
// C++.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/call.hpp"
#include "common/executor.hpp"
#include "shell/rules/asset_table.hpp"

namespace keyvane::shell {

inline constexpr int WINDOW_ICON_SIZE = 32;
inline constexpr std::size_t WINDOW_ICON_BYTES = WINDOW_ICON_SIZE * WINDOW_ICON_SIZE * 4;

// The one window; the system places it, and it can be resized, maximised and minimised.
struct WindowSpec {
  std::string content;  // page path inside the asset table, without the leading "/"
  std::string title;
  double width = 0;  // logical pixels
  double height = 0;
  // WINDOW_ICON_SIZE square, rows top to bottom, 4 bytes a pixel: red, green, blue, alpha.
  std::span<const std::uint8_t> icon;
};

// Everything the window is opened from; the shell owns it from here on.
struct ShellContext {
  std::string product_name;  // what an automation session is told it drives
  int version_major = 0, version_minor = 0, version_micro = 0;
  std::string identifier;  // names the web view's data folders
  WindowSpec window;
  std::vector<std::string> open_url_schemes;  // links of these schemes may go to the desktop
  AssetTable assets;
  CallHandler on_call;
  // Windows ends a logged-off session's programs soon after telling them, without waiting for
  // run_shell to return: once the page's last saves are in and the window is gone, the window's
  // thread calls this for the rest of the way out before it lets the system go on. (A Linux
  // session manager sends SIGTERM or SIGHUP instead, and run_shell returns as usual.)
  std::function<void()> on_session_end;
};

// Takes out of the process's environment, and puts into it, what the toolkit and its web
// engine read when they start (and what every child, the Tailscale tool among them, inherits).
// Called once, first thing in the process, before any other thread runs. A failure is the one
// line to print, and the program must not start.
std::expected<void, std::string> prepare_process_environment();

// Opens the window and runs the main loop until it is closed. A start-up failure returns its
// message before any window appears.
std::expected<void, std::string> run_shell(ShellContext context);

// The toolkit's shared thread pool, without a limit on the number of threads: GLib's, or the
// system thread pool on Windows.
Executor pool_executor();

}  // namespace keyvane::shell
