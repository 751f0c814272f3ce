#pragma once
// Finding the WebView2 runtime: the loader beside the program, else the installed Evergreen
// runtime, found the way the loader finds it. Windows only.
#include <expected>
#include <functional>
#include <string>

#include "shell/webview2.hpp"

namespace keyvane::shell {

struct WebView2Runtime {
  // Starts creating an environment whose user data lives in `user_data_folder`; `handler` is
  // called with the outcome, later, on this thread's message loop.
  std::function<HRESULT(const wchar_t* user_data_folder,
                        webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*)>
      create_environment;
};

// 1. WebView2Loader.dll in the program's own folder (never a search of other folders), when it
//    knows of an installed runtime;
// 2. otherwise the Evergreen runtime of the stable channel, as registered with EdgeUpdate
//    (machine-wide first, then for this user): its EmbeddedBrowserWebView.dll.
// The error says that there is none, in one line.
std::expected<WebView2Runtime, std::string> find_webview2_runtime();

}  // namespace keyvane::shell
