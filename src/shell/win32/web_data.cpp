// Where the WebView2 view keeps its own data.
#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <string>

#include "platform/wide_win32.hpp"
#include "shell/win32/window.hpp"

namespace keyvane::shell {

// %LOCALAPPDATA%\IDENTIFIER\WebView2: per user and per machine, and never beside the program,
// whose folder may be read-only.
std::expected<std::wstring, std::string> web_data_folder(const std::string& identifier) {
  PWSTR base = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &base);
  if (FAILED(hr) || !base) {
    ::CoTaskMemFree(base);
    return std::unexpected("could not find the local application-data folder (" + hresult_text(hr) +
                           ")");
  }
  std::wstring folder = std::wstring(base) + L"\\" + widen(identifier) + L"\\WebView2";
  ::CoTaskMemFree(base);
  return folder;
}

}  // namespace keyvane::shell
