#pragma once
// What the parts of the Win32 + WebView2 window share: the one window's state and the messages
// its thread hands itself. shell.cpp runs the steps of run_shell; window.cpp is the Win32
// window and the way out; view.cpp makes the web view and answers its events; bridge.cpp
// carries the page's calls and their replies; asset_scheme.cpp serves the page's files;
// web_data.cpp places the view's own data. WebView2 is reached only through the interfaces
// declared in webview2.hpp.
#include <windows.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "shell/rules/close_rules.hpp"
#include "shell/rules/web_process_rules.hpp"
#include "shell/shell.hpp"
#include "shell/win32/com.hpp"
#include "shell/win32/webview2.hpp"
#include "shell/win32/webview2_loader.hpp"

namespace keyvane::shell {

// A reply finished on any thread reaches the window's thread as this message; its LPARAM owns
// a Delivery (bridge.cpp).
inline constexpr UINT kDeliverMessage = WM_APP + 1;
// The browser process ended: the view is made anew once the runtime's handler has returned.
inline constexpr UINT kRecreateMessage = WM_APP + 2;
// What the page sends once it has no save left unanswered, when the window asked it to close.
inline constexpr const char* kSavesFlushed = "keyvane-saves-flushed";

struct Window {
  HWND hwnd = nullptr;
  const ShellContext* context = nullptr;
  std::string secret;
  WebView2Runtime runtime;
  std::wstring user_data;
  ComPtr<webview2::ICoreWebView2Environment> environment;
  ComPtr<webview2::ICoreWebView2Controller> controller;
  ComPtr<webview2::ICoreWebView2> view;
  ReloadGuard reloads;
  // Counts the documents the view has shown: a reply reaches only the one that asked. Page
  // ids start again at 1 in every document, and a join may answer two minutes later.
  std::uint64_t document = 0;
  bool minimised = false;
  bool gave_up = false;
  CloseRule closing;
  std::optional<std::string> failure;  // the runtime could not be started
};

std::string hresult_text(HRESULT hr);

// A string the runtime hands out, freed with CoTaskMemFree.
std::string take_string(LPWSTR text);

// window.cpp: registers the window class, makes the window for `win` and shows it.
std::expected<void, std::string> make_window(Window& win);

// view.cpp: an environment, then (once there is a window) a controller and its view; each step
// completes later, on this thread.
void start_environment(Window& win, bool reloaded);
void start_controller(Window& win, bool reloaded);
// After the browser process ended: the old controller closed, a new environment and view.
void recreate_view(Window& win);
// The view fills the window's client area.
void fit_view(Window& win);
// The keyboard into the page.
void focus_view(Window& win);

// bridge.cpp: a page's message, and the reply a kDeliverMessage carries in `lparam`, handed to
// the page when the document that asked is still shown.
HRESULT on_web_message(Window& win, webview2::ICoreWebView2WebMessageReceivedEventArgs* args);
void deliver_posted(Window* win, LPARAM lparam);

// asset_scheme.cpp: answers the requests for the page's own origin from the asset table.
HRESULT on_resource(Window& win, webview2::ICoreWebView2WebResourceRequestedEventArgs* args);

// web_data.cpp: %LOCALAPPDATA%\IDENTIFIER\WebView2.
std::expected<std::wstring, std::string> web_data_folder(const std::string& identifier);

}  // namespace keyvane::shell
