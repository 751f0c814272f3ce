// Windows: the roaming application-data folder. Handles are opened without inheritance, so a
// child process never holds the store open.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <random>
#include <vector>

#include "platform/data_dir.hpp"
#include "platform/sys_error.hpp"

namespace keyvane {

namespace {

std::string last_error_text() { return sys_error_text(static_cast<int>(::GetLastError())); }

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool close() {
    if (!valid()) return true;
    const BOOL closed = ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed != 0;
  }

 private:
  HANDLE handle_;
};

bool names_directory(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// 0 on success, also when the folder exists already; otherwise the error code.
DWORD make_directory(const std::filesystem::path& path) {
  if (::CreateDirectoryW(path.c_str(), nullptr)) return 0;
  const DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS && names_directory(path)) return 0;
  return error;
}

}  // namespace

std::expected<std::filesystem::path, std::string> resolve_data_dir(std::string_view identifier) {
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
    if (error != ERROR_PATH_NOT_FOUND || parent.empty() || parent == path) {
      return std::unexpected(sys_error_text(static_cast<int>(error)));
    }
    missing.push_back(path);
    path = parent;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (const DWORD error = make_directory(*it); error != 0) {
      return std::unexpected(sys_error_text(static_cast<int>(error)));
    }
  }
  return {};
}

std::expected<std::optional<std::string>, std::string> read_whole_file(
    const std::filesystem::path& file) {
  Handle handle(::CreateFileW(file.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return std::optional<std::string>();
    }
    return std::unexpected(sys_error_text(static_cast<int>(error)));
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    DWORD count = 0;
    if (!::ReadFile(handle.get(), buffer, sizeof buffer, &count, nullptr)) {
      return std::unexpected(last_error_text());
    }
    if (count == 0) break;
    bytes.append(buffer, count);
  }
  return std::optional<std::string>(std::move(bytes));
}

std::expected<void, std::string> replace_file(const std::filesystem::path& file,
                                              std::string_view bytes) {
  const std::filesystem::path dir = file.parent_path();
  std::random_device random;
  std::filesystem::path temp;
  HANDLE opened = INVALID_HANDLE_VALUE;
  // CREATE_NEW never opens a file that is there already; a name that is taken gets another.
  for (int attempt = 0; attempt < 16; ++attempt) {
    wchar_t suffix[32];
    std::swprintf(suffix, 32, L".%08x%08x.tmp", random(), random());
    temp = dir / (L"." + file.filename().wstring() + suffix);
    opened = ::CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (opened == INVALID_HANDLE_VALUE) return std::unexpected(last_error_text());
  Handle handle(opened);

  auto fail = [&](std::string description) -> std::expected<void, std::string> {
    handle.close();
    ::DeleteFileW(temp.c_str());
    return std::unexpected(std::move(description));
  };

  std::string_view rest = bytes;
  while (!rest.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handle.get(), rest.data(), chunk, &written, nullptr)) {
      return fail(last_error_text());
    }
    if (written == 0) return fail("failed to write whole buffer");
    rest.remove_prefix(written);
  }
  if (!::FlushFileBuffers(handle.get())) return fail(last_error_text());
  if (!handle.close()) return fail(last_error_text());
  if (!::MoveFileExW(temp.c_str(), file.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(last_error_text());
  }
  return {};
}

}  // namespace keyvane
