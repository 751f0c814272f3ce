// Windows: the key file lives in a fresh folder under the user's temporary folder, both with a
// protected access list that names the current user alone, so neither inherits a wider one.
#include <windows.h>
// after windows.h
#include <sddl.h>

#include <algorithm>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string_view>
#include <vector>

#include "platform/handle_io.hpp"
#include "platform/handle_win32.hpp"
#include "platform/secret_folder.hpp"
#include "platform/sys_error.hpp"
#include "platform/wide_win32.hpp"

namespace keyvane::secret_folder {

namespace {

struct LocalFreer {
  void operator()(void* memory) const { ::LocalFree(memory); }
};

// "Full access for this user, inherited by what the folder holds, nothing from above."
std::expected<std::unique_ptr<void, LocalFreer>, std::string> owner_only_descriptor() {
  HANDLE raw_token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw_token)) {
    return std::unexpected(last_error_text());
  }
  UniqueHandle token = own(raw_token);
  DWORD size = 0;
  ::GetTokenInformation(native(token), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  if (!::GetTokenInformation(native(token), TokenUser, user.data(), size, &size)) {
    return std::unexpected(last_error_text());
  }
  wchar_t* sid_text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid_text)) {
    return std::unexpected(last_error_text());
  }
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid_text) + L")";
  ::LocalFree(sid_text);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    return std::unexpected(last_error_text());
  }
  return std::unique_ptr<void, LocalFreer>(descriptor);
}

std::expected<std::wstring, std::string> temporary_folder() {
  std::wstring folder(MAX_PATH + 1, L'\0');
  const DWORD length = ::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  if (length == 0 || length > folder.size()) return std::unexpected(last_error_text());
  folder.resize(length);
  if (folder.back() != L'\\') folder += L'\\';
  return folder;
}

// Each live key folder holds this file open without sharing, so another instance cannot
// remove it while its owner runs; once the owner is gone (killed mid-join), it can.
constexpr const wchar_t* kOwnerLock = L"\\owner.lock";

struct Locks {
  std::mutex mutex;
  std::map<std::wstring, HANDLE> held;  // by folder
};

Locks& locks() {
  static auto* all = new Locks;  // never destroyed: owners may still let go during exit
  return *all;
}

bool is_key_folder_name(std::wstring_view name) {
  constexpr std::wstring_view kPrefix = L"keyvane-";
  if (!name.starts_with(kPrefix) || name.size() != kPrefix.size() + 16) return false;
  return std::all_of(name.begin() + kPrefix.size(), name.end(), [](wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f');
  });
}

}  // namespace

std::expected<std::string, std::string> make() {
  auto descriptor = owner_only_descriptor();
  if (!descriptor) return std::unexpected(descriptor.error());
  SECURITY_ATTRIBUTES owner_only{sizeof(SECURITY_ATTRIBUTES), descriptor->get(), FALSE};
  auto base = temporary_folder();
  if (!base) return std::unexpected(base.error());
  // A name that is taken already is never reused: it may be someone else's folder.
  std::random_device random;
  for (int attempt = 0;; ++attempt) {
    wchar_t name[40];
    std::swprintf(name, 40, L"keyvane-%08x%08x", random(), random());
    const std::wstring folder = *base + name;
    if (::CreateDirectoryW(folder.c_str(), &owner_only)) {
      const HANDLE lock = ::CreateFileW((folder + kOwnerLock).c_str(), GENERIC_WRITE, 0,
                                        &owner_only, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
      if (lock == INVALID_HANDLE_VALUE) {
        const std::string error = last_error_text();
        ::RemoveDirectoryW(folder.c_str());
        return std::unexpected(error);
      }
      std::lock_guard held(locks().mutex);
      locks().held[folder] = lock;
      return narrow(folder);
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS || attempt == 15) {
      return std::unexpected(last_error_text());
    }
  }
}

std::string file_in(const std::string& folder) { return folder + "\\auth-key"; }

std::expected<void, std::string> write(const std::string& path, std::string_view contents,
                                       bool& created) {
  // The folder's access list is inherited; the file gets the same one in its own right too.
  auto descriptor = owner_only_descriptor();
  if (!descriptor) return std::unexpected(descriptor.error());
  SECURITY_ATTRIBUTES owner_only{sizeof(SECURITY_ATTRIBUTES), descriptor->get(), FALSE};
  UniqueHandle handle = own(::CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, &owner_only,
                                          CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr));
  created = static_cast<bool>(handle);
  if (!handle) return std::unexpected(last_error_text());
  if (auto written = write_all(handle.get(), contents); !written) {
    return std::unexpected(written.error());
  }
  if (const int error = handle.close(); error != 0) return std::unexpected(sys_error_text(error));
  return {};
}

void remove(const std::string& folder, const std::string& file) {
  const std::wstring wide_folder = widen(folder);
  if (!file.empty()) ::DeleteFileW(widen(file).c_str());
  {
    std::lock_guard held(locks().mutex);
    if (auto lock = locks().held.find(wide_folder); lock != locks().held.end()) {
      ::CloseHandle(lock->second);
      locks().held.erase(lock);
    }
  }
  ::DeleteFileW((wide_folder + kOwnerLock).c_str());
  ::RemoveDirectoryW(wide_folder.c_str());
}

void remove_leftovers() {
  auto base = temporary_folder();
  if (!base) return;
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW((*base + L"keyvane-*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        !is_key_folder_name(found.cFileName)) {
      continue;
    }
    const std::wstring folder = *base + found.cFileName;
    // Fails with a sharing violation while the owner holds it, and when there is no lock (a
    // folder being made this moment, or someone else's): either way it is left alone.
    if (!::DeleteFileW((folder + kOwnerLock).c_str())) continue;
    ::DeleteFileW((folder + L"\\auth-key").c_str());
    ::RemoveDirectoryW(folder.c_str());
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

}  // namespace keyvane::secret_folder
