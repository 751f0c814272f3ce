// Windows: handles are opened without inheritance, so a child process never holds the store
// open.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "platform/handle_io.hpp"
#include "platform/handle_win32.hpp"
#include "platform/sys_error.hpp"
#include "platform/whole_file.hpp"

namespace keyvane {

namespace {

bool is_temporary_name(std::wstring_view name, std::wstring_view prefix) {
  constexpr std::wstring_view kSuffix = L".tmp";
  if (!name.starts_with(prefix) || !name.ends_with(kSuffix) ||
      name.size() != prefix.size() + 16 + kSuffix.size()) {
    return false;
  }
  return std::ranges::all_of(name.substr(prefix.size(), 16),
                             [](wchar_t c) { return std::iswxdigit(c) != 0; });
}

// Removes the copies that saves killed between writing and renaming left in `dir`. A save
// holds its copy open from the moment it makes it, and opening without any sharing fails while
// a handle is open, so a save another instance is making keeps its copy. Best effort: what
// cannot be removed stays.
void sweep_leftover_copies(const std::filesystem::path& dir, std::wstring_view prefix) {
  std::error_code error;
  std::filesystem::directory_iterator entries(dir, error);
  if (error) return;
  for (const auto& entry : entries) {
    if (!is_temporary_name(entry.path().filename().native(), prefix)) continue;
    // Opened without sharing only when no save holds it; closing it then deletes it.
    own(::CreateFileW(entry.path().c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                      FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr))
        .reset();
  }
}

// The temporary copies this process is writing, so that its way out can remove them: each holds
// the whole catalogue, keys included. Once the way out has begun no new one is made.
struct UnfinishedCopies {
  std::mutex mutex;
  std::set<std::wstring> paths;
  bool closing = false;
};

UnfinishedCopies& unfinished() {
  static auto* copies = new UnfinishedCopies;  // never destroyed: the way out may still use it
  return *copies;
}

// The rename with POSIX semantics (Windows 10 1607 and later, on NTFS) also replaces a file
// that another program holds open with delete sharing, as editors and backup tools do; the
// classic rename refuses that with "access denied". False where it is not to be had.
bool rename_over_open_file(HANDLE temp, const std::filesystem::path& file) {
  constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);  // FileRenameInfoEx
  const std::wstring& name = file.native();
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::copy(name.begin(), name.end(), info->FileName);
  return ::SetFileInformationByHandle(temp, kRenameInfoEx, info,
                                      static_cast<DWORD>(buffer.size())) != 0;
}

// Another program (an editor, a backup, a virus scanner) may hold the file open without
// letting it be replaced, usually for a moment: the move is tried again for about a second.
constexpr int kMoveTries = 11;
constexpr DWORD kMoveRetryMs = 100;

// Whether a refused move may be someone holding the file open, rather than a file that may
// not be replaced at all (a folder, a read-only file), which is reported at once.
bool may_be_held_open(DWORD error, const std::filesystem::path& file) {
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return true;
  if (error != ERROR_ACCESS_DENIED) return false;
  const DWORD attributes = ::GetFileAttributesW(file.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
}

// Moves the finished copy over `file`; 0 or the system's error code, and whether it was tried
// again meanwhile.
DWORD move_over(const std::filesystem::path& temp, const std::filesystem::path& file,
                bool& retried) {
  retried = false;
  for (int attempt = 1;; ++attempt) {
    if (::MoveFileExW(temp.c_str(), file.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return 0;
    }
    const DWORD error = ::GetLastError();
    if (attempt == kMoveTries || !may_be_held_open(error, file)) return error;
    retried = true;
    ::Sleep(kMoveRetryMs);
  }
}

}  // namespace

std::expected<std::optional<std::string>, std::string> read_whole_file(
    const std::filesystem::path& file, std::size_t max_bytes) {
  UniqueHandle handle = own(::CreateFileW(file.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return std::optional<std::string>();
    }
    return std::unexpected(sys_error_text(static_cast<int>(error)));
  }
  // A named pipe or a device would make the read wait or never end.
  if (::GetFileType(native(handle)) != FILE_TYPE_DISK) {
    return std::unexpected(std::string("not a regular file"));
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(native(handle), &size)) return std::unexpected(last_error_text());
  if (static_cast<unsigned long long>(size.QuadPart) > max_bytes) {
    return std::unexpected("it is " + std::to_string(size.QuadPart) +
                           " bytes long, more than the " + std::to_string(max_bytes) +
                           " bytes allowed");
  }
  std::string bytes;
  if (auto read = read_all(handle.get(), bytes, static_cast<std::size_t>(size.QuadPart)); !read) {
    return std::unexpected(read.error());
  }
  return std::optional<std::string>(std::move(bytes));
}

std::expected<Replaced, std::string> replace_file(const std::filesystem::path& file,
                                                  std::string_view bytes,
                                                  const ReplaceGuard* guard) {
  const std::filesystem::path dir = file.parent_path();
  const std::wstring prefix = L"." + file.filename().wstring() + L".";
  std::random_device random;
  std::filesystem::path temp;
  HANDLE opened = INVALID_HANDLE_VALUE;
  {
    auto& copies = unfinished();
    std::lock_guard lock(copies.mutex);
    if (copies.closing) return std::unexpected(sys_error_text(ERROR_OPERATION_ABORTED));
    // CREATE_NEW never opens a file that is there already; a name that is taken gets another.
    for (int attempt = 0; attempt < 16; ++attempt) {
      wchar_t suffix[32];
      std::swprintf(suffix, 32, L"%08x%08x.tmp", random(), random());
      temp = dir / (prefix + suffix);
      opened = ::CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (opened != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (opened == INVALID_HANDLE_VALUE) return std::unexpected(last_error_text());
    copies.paths.insert(temp.native());
  }
  struct Forget {
    const std::filesystem::path& temp;
    ~Forget() {
      auto& copies = unfinished();
      std::lock_guard lock(copies.mutex);
      copies.paths.erase(temp.native());
    }
  } forget{temp};
  UniqueHandle handle = own(opened);

  auto fail = [&](std::string description) -> std::expected<Replaced, std::string> {
    handle.close();
    ::DeleteFileW(temp.c_str());
    return std::unexpected(std::move(description));
  };

  if (auto written = write_all(handle.get(), bytes); !written) return fail(written.error());
  if (!::FlushFileBuffers(native(handle))) return fail(last_error_text());
  // Looked at again as late as it can be: someone may have saved while the copy was flushed.
  // Windows has no swap of two names, so this is the last look.
  if (guard) {
    auto now = read_whole_file(file, guard->max_bytes);
    if (!now) return fail(now.error());
    if (!guard->accepts(*now)) return fail(REPLACE_REFUSED);
  }
  if (rename_over_open_file(native(handle), file)) {
    handle.close();  // the bytes are flushed and in place; closing cannot lose them now
    sweep_leftover_copies(dir, prefix);
    return Replaced{};
  }
  if (const int error = handle.close(); error != 0) return fail(sys_error_text(error));
  bool retried = false;
  if (const DWORD error = move_over(temp, file, retried); error != 0) {
    std::string text = sys_error_text(static_cast<int>(error));
    if (retried) {
      text +=
          "; tried again for a second: another program (an editor, a backup or a virus "
          "scanner) may be holding the file open";
    }
    return fail(std::move(text));
  }
  sweep_leftover_copies(dir, prefix);
  return Replaced{};
}

std::size_t remove_unfinished_copies() {
  auto& copies = unfinished();
  std::lock_guard lock(copies.mutex);
  copies.closing = true;
  const std::size_t removed = copies.paths.size();
  for (const auto& path : copies.paths) ::DeleteFileW(path.c_str());
  copies.paths.clear();
  return removed;
}

}  // namespace keyvane
