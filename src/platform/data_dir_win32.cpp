// Windows: the roaming application-data folder.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <vector>

#include "platform/data_dir.hpp"
#include "platform/sys_error.hpp"

namespace keyvane {

namespace {

bool names_directory(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// 0 on success, also when the folder exists already; otherwise the error code.
DWORD make_directory(const std::filesystem::path& path) {
  if (::CreateDirectoryW(path.c_str(), nullptr)) return 0;
  const DWORD error = ::GetLastError();
  // The same error comes back when a plain file holds the name, so only a real directory turns it
  // into success.
  if (error == ERROR_ALREADY_EXISTS && names_directory(path)) return 0;
  return error;
}

}  // namespace

std::expected<std::filesystem::path, std::string> resolve_data_dir(std::string_view identifier) {
  // Null until the call fills it, so the free on the failure path is harmless.
  PWSTR folder = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
  if (FAILED(result)) {
    ::CoTaskMemFree(folder);
    char text[80];
    std::snprintf(text, sizeof text, "the roaming application-data folder is unavailable (0x%08lX)",
                  static_cast<unsigned long>(result));
    return std::unexpected(std::string(text));
  }
  std::filesystem::path dir(folder);
  ::CoTaskMemFree(folder);
  // The char8_t string makes the path read the identifier as UTF-8; plain chars would be taken in
  // the native narrow encoding.
  return dir / std::u8string(identifier.begin(), identifier.end());
}

std::expected<void, std::string> create_data_dir(const std::filesystem::path& dir) {
  // The folder inherits the access of the user's profile, which is private already.
  std::vector<std::filesystem::path> missing;
  std::filesystem::path path = dir;
  for (;;) {
    const DWORD error = make_directory(path);
    if (error == 0) break;
    const auto parent = path.parent_path();
    // Only a missing parent is worth climbing for; any other error is final. At a root the parent
    // is empty or the path itself, which would otherwise loop forever.
    if (error != ERROR_PATH_NOT_FOUND || parent.empty() || parent == path) {
      return std::unexpected(sys_error_text(static_cast<int>(error)));
    }
    // With only C:\a present, C:\a\b\c is queued here, the next round makes C:\a\b, and the loop
    // below makes C:\a\b\c.
    missing.push_back(path);
    path = parent;
  }
  // The deepest folder was queued first, so going backwards makes each parent before its child.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (const DWORD error = make_directory(*it); error != 0) {
      return std::unexpected(sys_error_text(static_cast<int>(error)));
    }
  }
  return {};
}

}  // namespace keyvane
