// Which WebView2 runtime the window picks, for each way a machine may have one registered:
// every layout is written into registry keys of the test's own (standing in for the machine's
// and the user's roots) and into a folder of version folders, and the real search reads them.
#include "shell/win32/webview2_loader.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "win32_test_support.hpp"

namespace keyvane {
namespace {

namespace fs = std::filesystem;
using shell::RuntimeSearch;

// These are the channels' subkey names under EdgeUpdate's ClientState, braces included, because
// client_state appends them to the key path as they stand. A mistyped one would register a runtime
// where the search does not look, and the case would then fail or fall to another channel.
constexpr const wchar_t* kStable = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const wchar_t* kBeta = L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
constexpr const wchar_t* kDev = L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}";
constexpr const wchar_t* kCanary = L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}";

enum class Root { machine, user };

// One registry value. "{runtimes}" in the text stands for the case's folder of runtimes.
struct Value {
  // Picks which of the two keys held by Roots the value goes under; the real machine-wide root is
  // never written.
  Root root;
  // The path below that root, without a leading backslash.
  std::wstring key;
  std::wstring name;
  std::wstring text;
  // When set, the value is written as a REG_DWORD and `text` is ignored, which is why the
  // ReleaseChannelPreference rows leave `text` empty. Rows that stop after four members get a
  // REG_SZ.
  std::optional<DWORD> number = std::nullopt;
};

// For (machine, kStable, L"m\\120.0.2210.91") this gives the value EBWebView with the text
// "{runtimes}\m\120.0.2210.91", under ClientState and the stable channel's subkey. The folder must
// be relative, since the mark is always put before it. "EdgeUpdate" in the path is also what makes
// Roots::write pick the 32-bit view.
Value client_state(Root root, const wchar_t* channel, std::wstring folder) {
  return {root, std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\") + channel,
          L"EBWebView", L"{runtimes}\\" + std::move(folder)};
}
// Unlike client_state, this takes the text as it stands, so a caller that means a runtime's folder
// writes "{runtimes}" itself, while a data folder such as C:\policy-data needs no mark.
// `value_name` is the program the policy is for, or "*" for every program. It makes text values
// only; a numeric policy is spelled out as a Value in its row.
Value policy(Root root, const wchar_t* name, std::wstring value_name, std::wstring text) {
  return {root, std::wstring(L"SOFTWARE\\Policies\\Microsoft\\Edge\\WebView2\\") + name,
          std::move(value_name), std::move(text)};
}

// Fills in the case's temporary folder, in registry text and in environment values alike. Text
// without the mark comes back unchanged. The search restarts from the beginning after each
// replacement, so `runtimes` must not contain the mark itself, or the loop would never end.
std::wstring replaced(std::wstring text, const std::wstring& runtimes) {
  const std::wstring mark = L"{runtimes}";
  for (std::size_t at = text.find(mark); at != std::wstring::npos; at = text.find(mark)) {
    text.replace(at, mark.size(), runtimes);
  }
  return text;
}

// Two keys of the test's own in place of the machine's and the user's roots, removed after.
class Roots {
 public:
  // The process id keeps test programs that run at the same time apart, and the serial number
  // keeps the cases of one run apart: process 4242 gets KeyvaneLoaderTest-4242-1, then
  // KeyvaneLoaderTest-4242-2. `path_` has to be complete before open() is called, because open()
  // builds on it.
  Roots() {
    static int serial = 0;
    path_ = L"Software\\KeyvaneLoaderTest-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(++serial);
    machine = open(L"\\machine");
    user = open(L"\\user");
  }
  // Both handles are closed before the tree that holds their keys is deleted. One delete at
  // `path_` takes the machine's and the user's halves together, with everything the case wrote.
  ~Roots() {
    ::RegCloseKey(machine);
    ::RegCloseKey(user);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  }
  // A copy would close the same handles and delete the same tree a second time.
  Roots(const Roots&) = delete;
  Roots& operator=(const Roots&) = delete;

  // ASSERT_EQ can only stand in a function that returns void, so a failure is recorded with the
  // test and not returned to the caller.
  void write(const Value& value, const std::wstring& runtimes) {
    HKEY key = nullptr;
    // EdgeUpdate, a 32-bit program, writes its keys in the 32-bit view; the search reads them
    // there.
    const REGSAM view = value.key.find(L"EdgeUpdate") != std::wstring::npos ? KEY_WOW64_32KEY : 0;
    // This creates the missing keys along the path and opens those that exist, so two values of
    // one key, such as `pv` and `location`, end up side by side.
    ASSERT_EQ(::RegCreateKeyExW(value.root == Root::machine ? machine : user, value.key.c_str(), 0,
                                nullptr, 0, KEY_WRITE | view, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Asks whether a number is present, not whether it is nonzero, so a 0 would be written as a
    // number too.
    if (value.number) {
      ::RegSetValueExW(key, value.name.c_str(), 0, REG_DWORD,
                       reinterpret_cast<const BYTE*>(&*value.number), sizeof(DWORD));
    } else {
      // The size passed below is in bytes and counts the terminating null: two characters take (2
      // + 1) * 2 = 6 bytes.
      const std::wstring text = replaced(value.text, runtimes);
      ::RegSetValueExW(key, value.name.c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    ::RegCloseKey(key);
  }

  // Owned by this object and only lent to the search, which must be finished before the object
  // goes.
  HKEY machine = nullptr;
  HKEY user = nullptr;

 private:
  // Creates the key under HKEY_CURRENT_USER for both roots. The result is null if the key could
  // not be created.
  HKEY open(const wchar_t* tail) {
    HKEY key = nullptr;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, (path_ + tail).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr);
    return key;
  }
  std::wstring path_;
};

// One row of the table. The members with defaults stand last, so a row that expects an ordinary
// choice can stop after `chosen`.
struct Case {
  const char* label;
  std::vector<std::wstring> runtimes;  // version folders that hold the runtime's DLL
  // Written in this order. Some rows list the losing entry first, so that being written first
  // cannot be what wins.
  std::vector<Value> registry;
  // All the variables the search sees in this case; one not listed here reads as unset.
  std::map<std::wstring, std::wstring> environment;
  // The version folder chosen, relative to the runtimes' folder; empty: none, and `error` is
  // part of the message.
  std::wstring chosen;
  // Compared only when a runtime is expected, as is `user_data`.
  bool fixed_version = false;
  std::optional<std::wstring> user_data = std::nullopt;
  std::string error = "";
};

// Each row gets fresh folders and fresh registry keys, is searched once, and is then checked
// either for its error or for its DLL, its kind and its data folder. Most rows about order offer
// two usable runtimes, so that only the rule named in the label decides between them.
TEST(WebView2Loader, TheRuntimeIsFoundWhereTheLoaderLooksInItsDocumentedOrder) {
  const auto machine = Root::machine;
  const auto user = Root::user;
  const std::vector<Case> cases{
      // The layouts both public loaders read: ClientState's EBWebView, the version folder.
      {"the stable runtime machine-wide, as its installer registers it",
       {L"m\\120.0.2210.91"},
       {client_state(machine, kStable, L"m\\120.0.2210.91")},
       {},
       L"m\\120.0.2210.91"},
      {"the stable runtime for this user alone",
       {L"u\\121.0.2277.83"},
       {client_state(user, kStable, L"u\\121.0.2277.83")},
       {},
       L"u\\121.0.2277.83"},
      {"machine-wide before this user's",
       {L"m\\120.0.2210.91", L"u\\121.0.2277.83"},
       {client_state(machine, kStable, L"m\\120.0.2210.91"),
        client_state(user, kStable, L"u\\121.0.2277.83")},
       {},
       L"m\\120.0.2210.91"},
      {"a registered folder that was removed is passed over",
       {L"u\\121.0.2277.83"},
       {client_state(machine, kStable, L"m\\120.0.2210.91"),
        client_state(user, kStable, L"u\\121.0.2277.83")},
       {},
       L"u\\121.0.2277.83"},
      {"a runtime older than the first released one is passed over",
       {L"m\\85.0.564.40", L"b\\122.0.2365.8"},
       {client_state(machine, kStable, L"m\\85.0.564.40"),
        client_state(machine, kBeta, L"b\\122.0.2365.8")},
       {},
       L"b\\122.0.2365.8"},
      {"a folder whose name is no version is passed over",
       {L"m\\current"},
       {client_state(machine, kStable, L"m\\current")},
       {},
       L"",
       false,
       std::nullopt,
       "is not installed"},
      {"the stable channel before the others",
       {L"s\\120.0.2210.91", L"b\\122.0.2365.8", L"c\\124.0.2420.0"},
       {client_state(user, kCanary, L"c\\124.0.2420.0"),
        client_state(machine, kBeta, L"b\\122.0.2365.8"),
        client_state(user, kStable, L"s\\120.0.2210.91")},
       {},
       L"s\\120.0.2210.91"},
      {"Beta, then Dev, then Canary",
       {L"d\\123.0.2400.1", L"c\\124.0.2420.0"},
       {client_state(user, kCanary, L"c\\124.0.2420.0"),
        client_state(machine, kDev, L"d\\123.0.2400.1")},
       {},
       L"d\\123.0.2400.1"},
      {"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE=1 turns the order round",
       {L"s\\120.0.2210.91", L"c\\124.0.2420.0"},
       {client_state(machine, kStable, L"s\\120.0.2210.91"),
        client_state(user, kCanary, L"c\\124.0.2420.0")},
       {{L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"1"}},
       L"c\\124.0.2420.0"},
      {"the ReleaseChannelPreference policy for this program does too",
       {L"s\\120.0.2210.91", L"c\\124.0.2420.0"},
       {client_state(machine, kStable, L"s\\120.0.2210.91"),
        client_state(user, kCanary, L"c\\124.0.2420.0"),
        {machine, L"SOFTWARE\\Policies\\Microsoft\\Edge\\WebView2\\ReleaseChannelPreference",
         L"keyvane.exe", L"", 1}},
       {},
       L"c\\124.0.2420.0"},
      {"the environment's preference before the policy's",
       {L"s\\120.0.2210.91", L"c\\124.0.2420.0"},
       {client_state(machine, kStable, L"s\\120.0.2210.91"),
        client_state(user, kCanary, L"c\\124.0.2420.0"),
        {machine, L"SOFTWARE\\Policies\\Microsoft\\Edge\\WebView2\\ReleaseChannelPreference", L"*",
         L"", 1}},
       {{L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"0"}},
       L"s\\120.0.2210.91"},
      {"a policy for another program does not apply",
       {L"s\\120.0.2210.91", L"c\\124.0.2420.0"},
       {client_state(machine, kStable, L"s\\120.0.2210.91"),
        client_state(user, kCanary, L"c\\124.0.2420.0"),
        {machine, L"SOFTWARE\\Policies\\Microsoft\\Edge\\WebView2\\ReleaseChannelPreference",
         L"other.exe", L"", 1}},
       {},
       L"s\\120.0.2210.91"},
      // The overrides: a fixed-version runtime and a data folder.
      {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names a fixed-version runtime",
       {L"s\\120.0.2210.91", L"fixed\\119.0.2151.97"},
       {client_state(machine, kStable, L"s\\120.0.2210.91")},
       {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"{runtimes}\\fixed\\119.0.2151.97"}},
       L"fixed\\119.0.2151.97",
       true},
      {"a relative one is taken from the program's folder",
       {L"program\\runtime"},
       {},
       {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"runtime"}},
       L"program\\runtime",
       true},
      {"the BrowserExecutableFolder policy for every program",
       {L"s\\120.0.2210.91", L"fixed\\119.0.2151.97"},
       {client_state(machine, kStable, L"s\\120.0.2210.91"),
        policy(user, L"BrowserExecutableFolder", L"*", L"{runtimes}\\fixed\\119.0.2151.97")},
       {},
       L"fixed\\119.0.2151.97",
       true},
      {"the machine's policy before the user's",
       {L"a\\119.0.2151.97", L"b\\118.0.2088.76"},
       {policy(user, L"BrowserExecutableFolder", L"keyvane.exe", L"{runtimes}\\b\\118.0.2088.76"),
        policy(machine, L"BrowserExecutableFolder", L"*", L"{runtimes}\\a\\119.0.2151.97")},
       {},
       L"a\\119.0.2151.97",
       true},
      {"an override naming a folder without a runtime fails, as the loader does",
       {L"s\\120.0.2210.91"},
       {client_state(machine, kStable, L"s\\120.0.2210.91")},
       {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"{runtimes}\\missing"}},
       L"",
       false,
       std::nullopt,
       "has no runtime in it"},
      {"Microsoft Edge's own folder is refused",
       {L"Edge\\Application\\120.0.2210.91"},
       {},
       {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"{runtimes}\\Edge\\Application\\120.0.2210.91"}},
       L"",
       false,
       std::nullopt,
       "Microsoft Edge's own"},
      {"WEBVIEW2_USER_DATA_FOLDER moves the data",
       {L"s\\120.0.2210.91"},
       {client_state(machine, kStable, L"s\\120.0.2210.91"),
        policy(machine, L"UserDataFolder", L"*", L"C:\\policy-data")},
       {{L"WEBVIEW2_USER_DATA_FOLDER", L"C:\\env-data"}},
       L"s\\120.0.2210.91",
       false,
       L"C:\\env-data"},
      {"so does the UserDataFolder policy",
       {L"s\\120.0.2210.91"},
       {client_state(machine, kStable, L"s\\120.0.2210.91"),
        policy(user, L"UserDataFolder", L"keyvane.exe", L"C:\\policy-data")},
       {},
       L"s\\120.0.2210.91",
       false,
       L"C:\\policy-data"},
      // What an older EdgeUpdate wrote, read only when nothing else is there.
      {"the Clients key's version and location, last",
       {L"old\\120.0.2210.91"},
       {{machine, std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\") + kStable, L"pv",
         L"120.0.2210.91"},
        {machine, std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\") + kStable,
         L"location", L"{runtimes}\\old"}},
       {},
       L"old\\120.0.2210.91"},
      {"ClientState before Clients",
       {L"old\\120.0.2210.91", L"u\\121.0.2277.83"},
       {{machine, std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\") + kStable, L"pv",
         L"120.0.2210.91"},
        {machine, std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\") + kStable,
         L"location", L"{runtimes}\\old"},
        client_state(user, kStable, L"u\\121.0.2277.83")},
       {},
       L"u\\121.0.2277.83"},
      {"nothing registered at all",
       {L"s\\120.0.2210.91"},
       {},
       {},
       L"",
       false,
       std::nullopt,
       "is not installed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Declared before `roots` and `search`, so the folder outlives both and is removed last in
    // each round.
    testing::TempDir runtimes;
    const std::wstring base = runtimes.path().native();
    for (const auto& folder : c.runtimes) {
      // For "m\120.0.2210.91" the DLL goes to m\120.0.2210.91\EBWebView\x64 under the temporary
      // folder. A folder that is registered but missing from `runtimes` is never made, which is
      // how a removed runtime is shown.
      const fs::path dll = runtimes.path() / folder / L"EBWebView" / L"x64";
      fs::create_directories(dll);
      // An empty file will do, as the test only compares the path chosen and never loads the DLL.
      testing::write_file(dll / L"EmbeddedBrowserWebView.dll", "");
    }
    Roots roots;
    for (const auto& value : c.registry) roots.write(value, base);

    RuntimeSearch search;
    search.machine = roots.machine;
    search.user = roots.user;
    // A relative override starts here: "runtime" becomes program\runtime under the temporary
    // folder. The folder itself exists only in the row that puts a runtime in it.
    search.program_folder = (runtimes.path() / L"program").native();
    // Policy values named keyvane.exe apply because of this name, and the one named other.exe does
    // not.
    search.program_name = L"keyvane.exe";
    // Answers from the row instead of the process's environment, so variables set on the machine
    // running the tests cannot change a result. It holds `c` and `base` by reference, which is
    // enough because `search` ends with the round.
    search.environment = [&](const wchar_t* name) -> std::optional<std::wstring> {
      const auto found = c.environment.find(name);
      if (found == c.environment.end()) return std::nullopt;
      return replaced(found->second, base);
    };
    const auto choice = shell::choose_webview2_runtime(search);
    if (c.chosen.empty()) {
      // The streamed text is evaluated only when the assertion fails, that is, when there is a
      // choice to read. The same holds for the error text in the opposite check further down.
      ASSERT_FALSE(choice) << narrow(choice->dll);
      EXPECT_NE(choice.error().find(c.error), std::string::npos) << choice.error();
      continue;
    }
    ASSERT_TRUE(choice) << choice.error();
    const fs::path expected =
        runtimes.path() / c.chosen / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
    // Both paths are normalised as text, without touching the disk, so a difference in separators
    // or a "." in the path does not count as another DLL.
    EXPECT_EQ(fs::path(choice->dll).lexically_normal(), expected.lexically_normal());
    EXPECT_EQ(choice->fixed_version, c.fixed_version);
    EXPECT_EQ(choice->user_data, c.user_data);
  }
}

}  // namespace
}  // namespace keyvane
