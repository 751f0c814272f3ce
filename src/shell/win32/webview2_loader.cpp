/*
 * Finds a WebView2 runtime on this machine and hands back a callable that creates a browser
 * environment from it. A loader DLL beside the program is asked first; when it reports no version,
 * the code does its own search through overrides, per-channel registry entries and an older
 * registration, then loads the DLL it chose. The search takes its registry roots, environment
 * reader and program name from a RuntimeSearch, so its result depends on that value, the registry
 * and the disk. An explicit folder override settles the search: if it is bad, the result is an
 * error and the installed runtimes are not tried.
 */
#include "shell/win32/webview2_loader.hpp"

#include <windows.h>

#include <array>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys_error.hpp"
#include "platform/wide_win32.hpp"

namespace keyvane::shell {

namespace {

using namespace webview2;
namespace fs = std::filesystem;

struct Channel {
  const char* name;
  const wchar_t* guid;  // its application id with EdgeUpdate
};
// From the most stable to the least, the loader's own order.
constexpr std::array<Channel, 4> kChannels{{
    {"Stable", L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"},
    {"Beta", L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"},
    {"Dev", L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"},
    {"Canary", L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}"},
}};
// These paths end in a backslash because a channel's guid, or the name of a policy, is appended
// directly to them.
constexpr const wchar_t* kClientState = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\";
constexpr const wchar_t* kClients = L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\";
constexpr const wchar_t* kPolicies = L"SOFTWARE\\Policies\\Microsoft\\Edge\\WebView2\\";
// Inside a version folder; an x64 program loads the x64 one.
constexpr const wchar_t* kRuntimeDll = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
// The first runtime of general availability, which has everything the window asks for; an
// older one is skipped as the loader skips it.
constexpr std::array<unsigned, 4> kOldestUsable{86, 0, 616, 0};
constexpr INT32 kInstalledRuntime = 0;
constexpr INT32 kFixedVersionRuntime = 1;

// Gives nullopt when the key can't be opened, or the value is missing or isn't text. An empty
// string is still a found value, so callers that can't use one must test for it.
std::optional<std::wstring> registry_text(HKEY root, const std::wstring& path, const wchar_t* value,
                                          REGSAM view = 0) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  std::optional<std::wstring> out;
  // On ERROR_MORE_DATA the call has put the needed size into bytes, so the buffer grows and the
  // read is repeated. The value can change between two reads, hence a loop, and the limit of three
  // keeps it from running on; after that the result is nullopt.
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    const LSTATUS got =
        ::RegGetValueW(key, nullptr, value, RRF_RT_REG_SZ, nullptr, buffer.data(), &bytes);
    if (got == ERROR_MORE_DATA) {
      buffer.resize(bytes / sizeof(wchar_t) + 1);
      continue;
    }
    if (got == ERROR_SUCCESS) out = std::wstring(buffer.data());
    break;
  }
  ::RegCloseKey(key);
  return out;
}

std::optional<DWORD> registry_number(HKEY root, const std::wstring& path, const wchar_t* value) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  DWORD number = 0;
  DWORD bytes = sizeof number;
  // The type filter makes a value stored as text fail here instead of being read as a number;
  // least_stable_first relies on this to try the text form next.
  const LSTATUS got =
      ::RegGetValueW(key, nullptr, value, RRF_RT_REG_DWORD, nullptr, &number, &bytes);
  ::RegCloseKey(key);
  if (got != ERROR_SUCCESS) return std::nullopt;
  return number;
}

// A policy of the machine's administrator for this program: the value named after the program,
// else the one for every program, machine-wide before this user's.
template <typename Read>
auto policy(const RuntimeSearch& search, const wchar_t* name, Read read)
    -> decltype(read(HKEY{}, std::wstring(), L"")) {
  const std::wstring path = std::wstring(kPolicies) + name;
  for (HKEY root : {search.machine, search.user}) {
    for (const std::wstring& value : {search.program_name, std::wstring(L"*")}) {
      // An empty value name would read the key's default value, which is not a policy for this
      // program.
      if (value.empty()) continue;
      if (auto found = read(root, path, value.c_str())) return found;
    }
  }
  return std::nullopt;
}

std::optional<std::wstring> text_override(const RuntimeSearch& search, const wchar_t* variable,
                                          const wchar_t* policy_name) {
  if (search.environment) {
    // A variable that is set but empty counts as unset here, and the policies are asked instead.
    if (auto value = search.environment(variable); value && !value->empty()) return value;
  }
  return policy(search, policy_name, [](HKEY root, const std::wstring& path, const wchar_t* value) {
    // Empty text is turned into nullopt so that policy() goes on to the next value or root instead
    // of stopping at it.
    auto text = registry_text(root, path, value);
    return text && !text->empty() ? text : std::nullopt;
  });
}

bool least_stable_first(const RuntimeSearch& search) {
  if (search.environment) {
    if (auto value = search.environment(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE")) {
      // Once the variable is set it decides alone: anything but "1", even an empty value, means
      // the normal order, and no policy is read.
      return *value == L"1";
    }
  }
  auto number = policy(search, L"ReleaseChannelPreference",
                       [](HKEY root, const std::wstring& path, const wchar_t* value) {
                         // The preference may be stored as a number or as text. Text other than
                         // "1" becomes 0, which still counts as found and ends the search through
                         // the policies.
                         if (auto n = registry_number(root, path, value)) return n;
                         if (auto text = registry_text(root, path, value)) {
                           return std::optional<DWORD>(*text == L"1" ? 1 : 0);
                         }
                         return std::optional<DWORD>();
                       });
  return number && *number == 1;
}

// "120.0.2210.91" as four numbers; nullopt for anything else.
std::optional<std::array<unsigned, 4>> parse_version(const std::wstring& text) {
  const std::string narrow_text = narrow(text);
  std::array<unsigned, 4> out{};
  const char* at = narrow_text.data();
  const char* end = at + narrow_text.size();
  for (std::size_t i = 0; i < out.size(); ++i) {
    // For an unsigned target from_chars takes digits only, so a sign, a space or a number too
    // large for unsigned fails the whole parse.
    const auto [next, error] = std::from_chars(at, end, out[i]);
    if (error != std::errc() || next == at) return std::nullopt;
    at = next;
    if (i + 1 < out.size()) {
      if (at == end || *at != '.') return std::nullopt;
      ++at;
    }
  }
  // Text left after the fourth number is refused, so "120.0.2210.91" parses but "120.0.2210.91.5"
  // and "120.0.2210.91 beta" do not.
  if (at != end) return std::nullopt;
  return out;
}

bool is_file(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The DLL of a version folder, when the folder is of a usable version and holds it.
std::optional<std::wstring> usable_version_folder(const std::wstring& folder) {
  fs::path path(folder);
  while (!path.empty() && !path.has_filename()) path = path.parent_path();
  const auto version = parse_version(path.filename().native());
  if (!version || *version < kOldestUsable) return std::nullopt;
  const fs::path dll = path / kRuntimeDll;
  if (!is_file(dll)) return std::nullopt;
  return dll.native();
}

std::optional<std::wstring> installed_channel(const RuntimeSearch& search, const Channel& channel) {
  for (HKEY root : {search.machine, search.user}) {
    // The flag selects the 32-bit registry view; without it a 64-bit process would look in the
    // 64-bit one.
    const auto folder = registry_text(root, std::wstring(kClientState) + channel.guid, L"EBWebView",
                                      KEY_WOW64_32KEY);
    if (!folder) continue;
    // A machine-wide entry that is too old or whose DLL is gone doesn't end the search; the user's
    // entry is still tried.
    if (auto dll = usable_version_folder(*folder)) return dll;
  }
  return std::nullopt;
}

// What an older EdgeUpdate left: the version and the folder that holds the version folders.
std::optional<std::wstring> registered_client(const RuntimeSearch& search) {
  const std::wstring path = std::wstring(kClients) + kChannels[0].guid;
  for (HKEY root : {search.machine, search.user}) {
    const auto version = registry_text(root, path, L"pv", KEY_WOW64_32KEY);
    const auto location = registry_text(root, path, L"location", KEY_WOW64_32KEY);
    // Joining an empty version would leave the location folder itself to be checked as if it were
    // a version folder.
    if (!version || !location || version->empty()) continue;
    if (auto dll = usable_version_folder((fs::path(*location) / *version).native())) return dll;
  }
  return std::nullopt;
}

std::expected<std::wstring, std::string> fixed_version_runtime(const RuntimeSearch& search,
                                                               const std::wstring& folder) {
  // As the loader refuses it: a browser's own folder is no runtime.
  std::wstring lowered = folder;
  // Only the copy is lowered, so the match ignores case while the error message shows the folder
  // as it was given.
  for (auto& c : lowered) c = static_cast<wchar_t>(::towlower(c));
  if (lowered.find(L"\\edge\\application\\") != std::wstring::npos) {
    return std::unexpected("the WebView2 runtime folder " + narrow(folder) +
                           " is Microsoft Edge's own, which cannot be used");
  }
  fs::path path(folder);
  // A relative folder is taken from the program's folder, not from the current directory, which
  // can differ from one start to the next. Unlike an installed runtime, this one isn't held to
  // kOldestUsable.
  if (path.is_relative()) path = fs::path(search.program_folder) / path;
  const fs::path dll = path / kRuntimeDll;
  if (!is_file(dll)) {
    return std::unexpected("the WebView2 runtime folder " + narrow(folder) +
                           " has no runtime in it (no " + narrow(kRuntimeDll) + ")");
  }
  return dll.native();
}

fs::path program_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A return equal to the buffer's size means the path was cut off, so the buffer doubles, 260
    // to 520 and so on, until the length is smaller.
    if (length < path.size()) {
      path.resize(length);
      return fs::path(path);
    }
    path.resize(path.size() * 2);
  }
}

std::optional<std::wstring> process_environment(const wchar_t* name) {
  // With no buffer the call returns the size including the terminator, so a variable set to
  // nothing gives 1 and only a failed lookup gives 0. The second call returns the length without
  // the terminator.
  const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(name, value.data(), size);
  if (length == 0 || length >= size) return std::wstring();
  value.resize(length);
  return value;
}

// The loader beside the program, asked whether it finds a runtime at all.
std::optional<WebView2Runtime> loader_beside_program() {
  const fs::path dll = program_path().parent_path() / L"WebView2Loader.dll";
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
  // The string must be looked at before it is freed, so the answer is kept in a bool.
  const bool installed = SUCCEEDED(asked) && found && *found;
  ::CoTaskMemFree(found);
  if (!installed) return std::nullopt;
  // The module stays loaded because the callable holds a pointer into it.
  return WebView2Runtime{[create](const wchar_t* user_data, auto* handler) {
    return create(nullptr, user_data, nullptr, handler);
  }};
}

}  // namespace

RuntimeSearch system_runtime_search() {
  const fs::path program = program_path();
  RuntimeSearch search;
  search.environment = process_environment;
  search.program_folder = program.parent_path().native();
  search.program_name = program.filename().native();
  return search;
}

std::expected<RuntimeChoice, std::string> choose_webview2_runtime(const RuntimeSearch& search) {
  RuntimeChoice choice;
  // Read before any runtime is picked, so that the override goes along with whichever choice is
  // returned.
  choice.user_data = text_override(search, L"WEBVIEW2_USER_DATA_FOLDER", L"UserDataFolder");
  if (auto folder = text_override(search, L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                                  L"BrowserExecutableFolder")) {
    auto dll = fixed_version_runtime(search, *folder);
    if (!dll) return std::unexpected(dll.error());
    choice.dll = *dll;
    choice.fixed_version = true;
    return choice;
  }
  const bool reversed = least_stable_first(search);
  for (std::size_t i = 0; i < kChannels.size(); ++i) {
    // Reversed, i = 0 gives index 3 (Canary) and i = 3 gives index 0 (Stable). The first channel
    // with a usable DLL wins, whatever versions the others have.
    const Channel& channel = kChannels[reversed ? kChannels.size() - 1 - i : i];
    if (auto dll = installed_channel(search, channel)) {
      choice.dll = *dll;
      return choice;
    }
  }
  if (auto dll = registered_client(search)) {
    choice.dll = *dll;
    return choice;
  }
  return std::unexpected(
      "the Microsoft Edge WebView2 Runtime is not installed (no WebView2Loader.dll beside the "
      "program and no runtime registered with EdgeUpdate)");
}

std::expected<WebView2Runtime, std::string> find_webview2_runtime() {
  if (auto loader = loader_beside_program()) return *loader;
  auto choice = choose_webview2_runtime(system_runtime_search());
  if (!choice) return std::unexpected(choice.error());
  HMODULE module = ::LoadLibraryW(choice->dll.c_str());
  if (!module) {
    return std::unexpected("could not load the WebView2 runtime " + narrow(choice->dll) + ": " +
                           sys_error_text(static_cast<int>(::GetLastError())));
  }
  auto create =
      reinterpret_cast<CreateWebViewEnvironmentWithOptionsInternalFn>(reinterpret_cast<void*>(
          ::GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (!create) {
    return std::unexpected("the WebView2 runtime " + narrow(choice->dll) +
                           " cannot create an environment");
  }
  const INT32 kind = choice->fixed_version ? kFixedVersionRuntime : kInstalledRuntime;
  // The user data folder is copied into the callable because choice ends with this function. When
  // an override set it, it replaces the folder the caller passes as ours. The DLL is not freed,
  // since create points into it.
  return WebView2Runtime{
      [create, kind, user_data = choice->user_data](const wchar_t* ours, auto* handler) {
        return create(true, kind, user_data ? user_data->c_str() : ours, nullptr, handler);
      }};
}

}  // namespace keyvane::shell
