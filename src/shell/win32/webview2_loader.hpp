#pragma once
// Finding the WebView2 runtime: the loader beside the program, else the runtime the way the
// loader itself finds one (its documented overrides, then the installed channels). Windows only.
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "shell/win32/webview2.hpp"

namespace keyvane::shell {

struct WebView2Runtime {
  // Starts creating an environment whose user data lives in `user_data_folder` (unless an
  // override of the machine's names another); `handler` is called with the outcome, later, on
  // this thread's message loop.
  std::function<HRESULT(const wchar_t* user_data_folder,
                        webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*)>
      create_environment;
};

// Where the search looks. The defaults are the system's own; a test points the two registry
// roots at keys of its own and the environment at a table.
struct RuntimeSearch {
  HKEY machine = HKEY_LOCAL_MACHINE;
  HKEY user = HKEY_CURRENT_USER;
  std::function<std::optional<std::wstring>(const wchar_t* name)> environment;
  std::wstring program_folder;  // a relative runtime folder is taken from here
  std::wstring program_name;    // the name the per-program policy values go by ("keyvane.exe")
};

// The search of this process: its environment, its own folder and name.
RuntimeSearch system_runtime_search();

// What the search found: the runtime's EmbeddedBrowserWebView.dll and how it is to be started.
struct RuntimeChoice {
  std::wstring dll;
  bool fixed_version = false;             // a folder named by an override, not an installed channel
  std::optional<std::wstring> user_data;  // the data folder an override names
};

// The search as the WebView2 loader documents it and the public loaders perform it:
// 1. the overrides, each from the environment first, then from the policies under
//    Software\Policies\Microsoft\Edge\WebView2\<name> (machine, then user; the value named after
//    the program, else "*"): WEBVIEW2_BROWSER_EXECUTABLE_FOLDER / BrowserExecutableFolder (a
//    fixed-version runtime; when it names a folder without one the search fails, as the loader
//    does), WEBVIEW2_USER_DATA_FOLDER / UserDataFolder, WEBVIEW2_RELEASE_CHANNEL_PREFERENCE /
//    ReleaseChannelPreference (1: the least stable channel first);
// 2. the installed channels, Stable, Beta, Dev, Canary, each machine-wide (the 32-bit view, as
//    EdgeUpdate writes it) and then for this user: EdgeUpdate\ClientState\{channel} value
//    "EBWebView", the version folder, when its version is one the window can use and the DLL is
//    there;
// 3. last, the stable channel's EdgeUpdate\Clients key ("pv" and "location"), which an older
//    EdgeUpdate wrote.
// The error says, in one line, that there is none, or which override is wrong.
std::expected<RuntimeChoice, std::string> choose_webview2_runtime(const RuntimeSearch& search);

// 1. WebView2Loader.dll in the program's own folder (never a search of other folders), when it
//    knows of an installed runtime; it applies the overrides itself;
// 2. otherwise choose_webview2_runtime of this process, and its EmbeddedBrowserWebView.dll.
std::expected<WebView2Runtime, std::string> find_webview2_runtime();

}  // namespace keyvane::shell
