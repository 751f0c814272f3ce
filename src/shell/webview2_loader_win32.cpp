/*
 * Picks a DLL that can create WebView2 environments and wraps its exported function in a callable;
 * no environment is created until a caller invokes it. Each probe returns an empty optional on
 * failure, which moves the search to the next candidate, so an error reaches the caller only after
 * the last one. A candidate counts only once its DLL is loaded and its exports are resolved. The
 * loaded module stays loaded, because the returned callable holds a bare pointer into it.
 */
#include <windows.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/wide_win32.hpp"
#include "shell/webview2_loader.hpp"

namespace keyvane::shell {

namespace {

using namespace webview2;

// The stable channel's client of EdgeUpdate. EdgeUpdate is a 32-bit program, so on a 64-bit
// system its machine-wide keys live in the 32-bit view of the registry.
constexpr const wchar_t* kClientKey =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// Inside the runtime's version folder; an x64 program loads the x64 one.
constexpr const wchar_t* kRuntimeDll = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
constexpr INT32 kInstalledRuntime = 0;

std::filesystem::path program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A path that does not fit is cut off and the returned length equals the buffer size, so only
    // a strictly smaller length proves the path is whole. Otherwise the buffer doubles, from 260
    // to 520 characters, and the call is repeated.
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path).parent_path();
    }
    path.resize(path.size() * 2);
  }
}

std::optional<std::wstring> registry_text(HKEY key, const wchar_t* value) {
  std::array<wchar_t, 1024> buffer{};
  // The size is in bytes, not characters: 2048 for 1024 wide characters. A longer value makes the
  // call fail and is treated like a missing one.
  DWORD bytes = sizeof(buffer);
  if (::RegGetValueW(key, nullptr, value, RRF_RT_REG_SZ, nullptr, buffer.data(), &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // RegGetValueW guarantees a terminating null for strings, even if the stored data lacks one, so
  // reading up to the null is sound.
  return std::wstring(buffer.data());
}

// The loader beside the program, asked whether it finds a runtime at all.
std::optional<WebView2Runtime> loader_beside_program() {
  const std::filesystem::path dll = program_folder() / L"WebView2Loader.dll";
  HMODULE module = ::LoadLibraryW(dll.c_str());
  if (!module) return std::nullopt;
  auto create =
      reinterpret_cast<CreateCoreWebView2EnvironmentWithOptionsFn>(reinterpret_cast<void*>(
          ::GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  auto version =
      reinterpret_cast<GetAvailableCoreWebView2BrowserVersionStringFn>(reinterpret_cast<void*>(
          ::GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
  if (!create || !version) return std::nullopt;
  LPWSTR found = nullptr;
  const HRESULT asked = version(nullptr, &found);
  // Must be evaluated before the string is freed, since it reads the first character.
  const bool installed = SUCCEEDED(asked) && found && *found;
  ::CoTaskMemFree(found);
  if (!installed) return std::nullopt;
  return WebView2Runtime{[create](const wchar_t* user_data, auto* handler) {
    return create(nullptr, user_data, nullptr, handler);
  }};
}

std::optional<WebView2Runtime> evergreen_runtime(HKEY root) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, kClientKey, 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  const auto version = registry_text(key, L"pv");
  const auto location = registry_text(key, L"location");
  ::RegCloseKey(key);
  // An uninstalled runtime leaves its key behind with an empty or zero version.
  if (!version || !location || version->empty() || *version == L"0.0.0.0") return std::nullopt;
  const std::filesystem::path dll = std::filesystem::path(*location) / *version / kRuntimeDll;
  HMODULE module = ::LoadLibraryW(dll.c_str());
  if (!module) return std::nullopt;
  auto create =
      reinterpret_cast<CreateWebViewEnvironmentWithOptionsInternalFn>(reinterpret_cast<void*>(
          ::GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (!create) return std::nullopt;
  return WebView2Runtime{[create](const wchar_t* user_data, auto* handler) {
    return create(true, kInstalledRuntime, user_data, nullptr, handler);
  }};
}

}  // namespace

std::expected<WebView2Runtime, std::string> find_webview2_runtime() {
  if (auto loader = loader_beside_program()) return *loader;
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    if (auto runtime = evergreen_runtime(root)) return *runtime;
  }
  return std::unexpected(
      "the Microsoft Edge WebView2 Runtime is not installed (no WebView2Loader.dll beside the "
      "program and no Evergreen runtime registered)");
}

}  // namespace keyvane::shell
