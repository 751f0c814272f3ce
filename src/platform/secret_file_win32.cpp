// Windows: the key file lives in a fresh folder under the user's temporary folder, both with a
// protected access list that names the current user alone, so neither inherits a wider one.
#include <windows.h>
// after windows.h
#include <sddl.h>

#include <cwchar>
#include <memory>
#include <random>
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
    if (::CreateDirectoryW(folder.c_str(), &owner_only)) return narrow(folder);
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
  if (!file.empty()) ::DeleteFileW(widen(file).c_str());
  ::RemoveDirectoryW(widen(folder).c_str());
}

}  // namespace keyvane::secret_folder
