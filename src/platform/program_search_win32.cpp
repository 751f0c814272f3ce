#include <windows.h>

#include "platform/program_search.hpp"
#include "platform/wide_win32.hpp"

namespace keyvane {

namespace {

DWORD attributes_following_links(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return attributes;
  }
  // A link's own attributes say nothing of its target; opening it follows it. Backup
  // semantics lets a folder be opened too, and no access right is asked for.
  HANDLE target =
      ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (target == INVALID_HANDLE_VALUE) return INVALID_FILE_ATTRIBUTES;
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL known = ::GetFileInformationByHandle(target, &info);
  ::CloseHandle(target);
  return known ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool path_exists(const std::string& path) {
  return attributes_following_links(widen(path)) != INVALID_FILE_ATTRIBUTES;
}

bool is_executable_file(const std::string& path) {
  const DWORD attributes = attributes_following_links(widen(path));
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace keyvane
