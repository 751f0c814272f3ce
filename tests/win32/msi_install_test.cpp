// The Windows package installed and removed again through Windows Installer, as a user without
// administrator rights would: the program in %LOCALAPPDATA%\Programs\Keyvane, the Start-menu
// shortcut that starts it, the entry in the list of installed programs, and nothing of it left
// after removal. It installs into the profile of the user running it, so it runs only in the
// throwaway Wine prefix of the Windows tests.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <msi.h>
#include <msiquery.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/build_config.hpp"
#include "platform/wide_win32.hpp"
#include "win32_test_support.hpp"

namespace keyvane {
namespace {

namespace fs = std::filesystem;

// Asks Windows for the path of the running test program, so the package is found from where the
// test was built and not from the current folder.
fs::path own_folder() {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(std::wstring(path, length)).parent_path();
}

// lexically_normal folds any ".." steps by text alone, without looking at the disk, so these
// constants can be computed even when the package does not exist. The tests check for it
// themselves.
const fs::path kPackage = (own_folder() / KEYVANE_MSI_RELATIVE).lexically_normal();
const fs::path kPackagedProgram = (own_folder() / KEYVANE_MSI_PROGRAM_RELATIVE).lexically_normal();

// Returns an empty path when the folder cannot be told. The shell allocates the string, so it is
// copied into the result before it is given back with CoTaskMemFree.
fs::path known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  if (FAILED(::SHGetKnownFolderPath(id, 0, nullptr, &path))) return {};
  fs::path folder(path);
  ::CoTaskMemFree(path);
  return folder;
}

// Reads the code from the Property table inside the package, so the tests follow whatever package
// was built. The chain stops at the first call that fails and leaves the result empty. Callers
// check for 38 characters: a GUID of 36 and its two braces.
std::wstring product_code(const fs::path& package) {
  MSIHANDLE database = 0, view = 0, record = 0;
  std::wstring code;
  if (::MsiOpenDatabaseW(package.c_str(), MSIDBOPEN_READONLY, &database) == ERROR_SUCCESS &&
      ::MsiDatabaseOpenViewW(database,
                             L"SELECT `Value` FROM `Property` WHERE `Property` = 'ProductCode'",
                             &view) == ERROR_SUCCESS &&
      ::MsiViewExecute(view, 0) == ERROR_SUCCESS &&
      ::MsiViewFetch(view, &record) == ERROR_SUCCESS) {
    // The length goes in as the buffer's size in characters, and 64 leaves room for the 38 of a
    // product code and the terminator.
    wchar_t value[64] = {};
    DWORD length = std::size(value);
    if (::MsiRecordGetStringW(record, 1, value, &length) == ERROR_SUCCESS) code = value;
  }
  // Handles that were never opened are still 0 and are skipped, so this serves every point at
  // which the chain can stop. What was opened last is closed first.
  for (const MSIHANDLE handle : {record, view, database}) {
    if (handle) ::MsiCloseHandle(handle);
  }
  return code;
}

// Asks Windows Installer about the installed product, not the package file. Any failure gives an
// empty text, which then fails the caller's comparison.
std::wstring product_info(const std::wstring& code, LPCWSTR property) {
  wchar_t value[512] = {};
  DWORD length = std::size(value);
  if (::MsiGetProductInfoW(code.c_str(), property, value, &length) != ERROR_SUCCESS) return {};
  return value;
}

// The installed-programs entry: under the user's key, or the machine's where Windows Installer
// keeps the entries of every user (Wine does).
std::optional<HKEY> uninstall_entry(const std::wstring& code) {
  const std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + code;
  // The user's key is tried first and the first match wins. The 64-bit view is named explicitly,
  // so the bitness of the test program does not matter. The key is returned open, and the caller
  // has to close it.
  for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &opened) ==
        ERROR_SUCCESS) {
      return opened;
    }
  }
  return std::nullopt;
}

// A missing value, or one that is not text, reads as empty. The size is in bytes here, unlike the
// Msi calls, which count characters. RRF_NOEXPAND keeps variables such as %NAME% as stored, and
// RegGetValueW demands it when REG_EXPAND_SZ is accepted.
std::wstring registry_text(HKEY key, LPCWSTR name) {
  wchar_t value[1024] = {};
  DWORD size = sizeof value;
  if (::RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                     nullptr, value, &size) != ERROR_SUCCESS) {
    return {};
  }
  return value;
}

// Opens the key only to learn whether it is there and closes it at once. A key that cannot be
// opened for reading counts as absent.
bool registry_key_exists(HKEY root, const std::wstring& key) {
  HKEY opened = nullptr;
  if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  ::RegCloseKey(opened);
  return true;
}

struct Link {
  fs::path target;
  fs::path working_directory;
};

// Loads the .lnk through the shell's own link object. COM must already be initialised on this
// thread, or CoCreateInstance fails and nothing is returned.
std::optional<Link> read_link(const fs::path& file) {
  IShellLinkW* link = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&link)))) {
    return std::nullopt;
  }
  // Filled only when loading and both queries succeed, so a caller never gets a link with half its
  // fields. Both interfaces are released whatever the outcome.
  std::optional<Link> read;
  IPersistFile* persist = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_PPV_ARGS(&persist)))) {
    wchar_t target[MAX_PATH] = {}, directory[MAX_PATH] = {};
    if (SUCCEEDED(persist->Load(file.c_str(), STGM_READ)) &&
        SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH)) &&
        SUCCEEDED(link->GetWorkingDirectory(directory, MAX_PATH))) {
      read = Link{target, directory};
    }
    persist->Release();
  }
  link->Release();
  return read;
}

constexpr const wchar_t* kStableClientState =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const wchar_t* kStableClients =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// One value in the 32-bit view of this user's registry, as EdgeUpdate writes it; removed again
// with its key.
class RegisteredValue {
 public:
  RegisteredValue(const wchar_t* key, const wchar_t* name, const std::wstring& value) : key_(key) {
    HKEY opened = nullptr;
    ok_ =
        ::RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY,
                          nullptr, &opened, nullptr) == ERROR_SUCCESS &&
        ::RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    if (opened) ::RegCloseKey(opened);
  }
  // Deletes the key whether or not the value could be written. Parent keys that were created on
  // the way stay. Copying is ruled out because a copy's end would delete the key under the other
  // object.
  ~RegisteredValue() { ::RegDeleteKeyExW(HKEY_CURRENT_USER, key_, KEY_WOW64_32KEY, 0); }
  RegisteredValue(const RegisteredValue&) = delete;
  RegisteredValue& operator=(const RegisteredValue&) = delete;
  bool ok() const { return ok_; }

 private:
  const wchar_t* key_;
  bool ok_ = false;
};

// The message the launch condition carries is read from the package by
// tests/package/windows_msi_contents.sh: Wine's Windows Installer shows it only in a dialog of
// its own, and none is shown here.
TEST(MsiInstallTest, WithoutTheWebView2RuntimeTheInstallStops) {
  if (!testing::running_under_wine()) {
    GTEST_SKIP() << "installs into this user's profile; runs only in a throwaway Wine prefix";
  }
  const std::wstring code = product_code(kPackage);
  ASSERT_EQ(code.size(), 38u) << "no product code in the package";
  testing::ScopedEnv env;
  // A runtime folder named in the environment must not have a say in cases that are about the
  // registry.
  env.unset("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
  struct Case {
    const char* label;
    const wchar_t* key;  // nullptr: nothing registered
    const wchar_t* name;
    const wchar_t* value;
  };
  const Case cases[] = {
      {"nothing registered", nullptr, nullptr, nullptr},
      {"only the version an uninstalled runtime leaves behind", kStableClients, L"pv", L"0.0.0.0"},
  };
  ::MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Lives for one pass of the loop, so the key of one case is gone before the next begins. It
    // stays empty for the case that registers nothing.
    std::optional<RegisteredValue> registered;
    if (c.key) {
      registered.emplace(c.key, c.name, c.value);
      ASSERT_TRUE(registered->ok());
    }
    const UINT installed = ::MsiInstallProductW(kPackage.c_str(), L"");
    EXPECT_EQ(installed, static_cast<UINT>(ERROR_INSTALL_FAILURE));
    EXPECT_NE(::MsiQueryProductStateW(code.c_str()), INSTALLSTATE_DEFAULT);
    // Only reached with a product when the install wrongly went through. It is removed so that the
    // next case does not start with it installed.
    if (installed == ERROR_SUCCESS) {
      ::MsiConfigureProductW(code.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT);
    }
    EXPECT_FALSE(fs::exists(known_folder(FOLDERID_LocalAppData) / "Programs" / "Keyvane"));
  }
}

// Equal as Windows compares paths: case aside, and a folder's trailing separator too.
bool same_path(const fs::path& a, const fs::path& b) {
  // A path that ends in a separator has no file name after normalising, and its parent is the same
  // folder without the separator: "C:\a\" becomes "C:\a".
  const auto plain = [](const fs::path& p) {
    const fs::path normal = p.lexically_normal();
    return normal.has_filename() ? normal : normal.parent_path();
  };
  return ::CompareStringOrdinal(plain(a).c_str(), -1, plain(b).c_str(), -1, TRUE) == CSTR_EQUAL;
}

TEST(MsiInstallTest, InstallsForThisUserAndRemovesEverything) {
  if (!testing::running_under_wine()) {
    GTEST_SKIP() << "installs into this user's profile; runs only in a throwaway Wine prefix";
  }
  ASSERT_TRUE(fs::exists(kPackage)) << narrow(kPackage.native());
  // Needed by read_link further down. S_OK, and not S_FALSE, means that this call was the one to
  // initialise COM here; removal's destructor undoes it.
  ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  const std::wstring code = product_code(kPackage);
  ASSERT_EQ(code.size(), 38u) << "no product code in the package";
  ASSERT_NE(::MsiQueryProductStateW(code.c_str()), INSTALLSTATE_DEFAULT)
      << "installed before the test";

  const fs::path programs = known_folder(FOLDERID_LocalAppData) / "Programs";
  const fs::path folder = programs / "Keyvane";
  const fs::path program = folder / "keyvane.exe";
  const fs::path shortcut = known_folder(FOLDERID_Programs) / (std::string(PRODUCT_NAME) + ".lnk");
  // The folder is shared with other programs. Removal must leave it if it was there before and
  // take it away if the install made it, so its state is noted now and compared at the end.
  const bool programs_was_there = fs::exists(programs);
  const std::wstring own_key = L"Software\\brontel\\" + widen(PRODUCT_NAME);

  // The runtime as its per-user installer registers it.
  const RegisteredValue runtime(kStableClientState, L"EBWebView", L"C:\\runtime\\120.0.2210.91");
  ASSERT_TRUE(runtime.ok());
  ::MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
  // Whatever fails below, the product does not stay for the next try.
  struct Removal {
    // A reference, so code has to be declared before removal. The same goes for runtime: locals
    // are destroyed in reverse, so a clean-up uninstall still runs with the runtime registered.
    const std::wstring& code;
    ~Removal() {
      // After a complete run the product is already gone, and only COM is left to close. The
      // uninstall here is for an assertion that ends the test early.
      if (::MsiQueryProductStateW(code.c_str()) == INSTALLSTATE_DEFAULT) {
        ::MsiConfigureProductW(code.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT);
      }
      ::CoUninitialize();
    }
  } removal{code};
  ASSERT_EQ(::MsiInstallProductW(kPackage.c_str(), L""), static_cast<UINT>(ERROR_SUCCESS));

  {
    SCOPED_TRACE("installed");
    EXPECT_EQ(::MsiQueryProductStateW(code.c_str()), INSTALLSTATE_DEFAULT);
    // Per user: Windows Installer holds it in this user's unmanaged context.
    wchar_t state[16] = {};
    DWORD length = std::size(state);
    EXPECT_EQ(::MsiGetProductInfoExW(code.c_str(), nullptr, MSIINSTALLCONTEXT_USERUNMANAGED,
                                     INSTALLPROPERTY_PRODUCTSTATE, state, &length),
              static_cast<UINT>(ERROR_SUCCESS));
    // The state comes back as text, and 5 is the value of INSTALLSTATE_DEFAULT.
    EXPECT_EQ(std::wstring(state), L"5") << "installed for this user";

    ASSERT_TRUE(fs::exists(program)) << narrow(program.native());
    // Compared byte for byte with the program the build put into the package, not just by
    // presence.
    EXPECT_EQ(testing::read_file(program), testing::read_file(kPackagedProgram));

    ASSERT_TRUE(fs::exists(shortcut)) << narrow(shortcut.native());
    const std::optional<Link> link = read_link(shortcut);
    ASSERT_TRUE(link.has_value()) << "the shortcut cannot be read";
    EXPECT_TRUE(same_path(link->target, program)) << narrow(link->target.native());
    EXPECT_TRUE(same_path(link->working_directory, folder))
        << narrow(link->working_directory.native());

    const std::wstring version = product_info(code, INSTALLPROPERTY_VERSIONSTRING);
    EXPECT_EQ(product_info(code, INSTALLPROPERTY_INSTALLEDPRODUCTNAME), widen(PRODUCT_NAME));
    EXPECT_EQ(product_info(code, INSTALLPROPERTY_PUBLISHER), L"brontel");
    // Joined with dots, so 1, 2 and 3 give "1.2.3". The installed-programs entry is held against
    // the same version below.
    EXPECT_EQ(narrow(version), std::to_string(PRODUCT_VERSION_MAJOR) + "." +
                                   std::to_string(PRODUCT_VERSION_MINOR) + "." +
                                   std::to_string(PRODUCT_VERSION_MICRO));
    const std::optional<HKEY> entry = uninstall_entry(code);
    ASSERT_TRUE(entry.has_value()) << "no entry in the list of installed programs";
    EXPECT_EQ(registry_text(*entry, L"DisplayName"), widen(PRODUCT_NAME));
    EXPECT_EQ(registry_text(*entry, L"Publisher"), L"brontel");
    EXPECT_EQ(registry_text(*entry, L"DisplayVersion"), version);
    EXPECT_EQ(registry_text(*entry, L"Comments"),
              L"Built for the control server " + widen(LOGIN_SERVER_URL));
    // The code includes its braces, so the command must name this very product. The rest of the
    // command line is left open.
    EXPECT_NE(registry_text(*entry, L"UninstallString").find(L"/X" + code), std::wstring::npos)
        << narrow(registry_text(*entry, L"UninstallString"));
    ::RegCloseKey(*entry);
  }

  // This is the removal under test, so its result is asserted, and the checks below see what it
  // left.
  ASSERT_EQ(::MsiConfigureProductW(code.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
            static_cast<UINT>(ERROR_SUCCESS));
  {
    SCOPED_TRACE("removed");
    EXPECT_NE(::MsiQueryProductStateW(code.c_str()), INSTALLSTATE_DEFAULT);
    EXPECT_FALSE(fs::exists(program));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(fs::exists(programs), programs_was_there) << narrow(programs.native());
    EXPECT_FALSE(fs::exists(shortcut));
    EXPECT_FALSE(uninstall_entry(code).has_value()) << "still listed as installed";
    EXPECT_FALSE(registry_key_exists(HKEY_CURRENT_USER, own_key));
  }
}

}  // namespace
}  // namespace keyvane
