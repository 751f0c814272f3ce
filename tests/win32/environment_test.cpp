// What the WebView2 window's process takes out of its environment before the runtime starts.
#include <gtest/gtest.h>
#include <windows.h>

#include <cwchar>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.hpp"
#include "shell/shell.hpp"
#include "win32_test_support.hpp"

namespace keyvane::shell {
namespace {

constexpr const char* kBrowserArguments = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

// The whole environment block, as every child inherits it.
std::vector<std::wstring> environment_block() {
  std::vector<std::wstring> variables;
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* at = block; *at; at += std::wcslen(at) + 1) variables.emplace_back(at);
  ::FreeEnvironmentStringsW(block);
  return variables;
}

TEST(PrepareProcessEnvironment, WebView2SwitchesGoOnlyWhenTheyAskForRemoteDebugging) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"--remote-debugging-port=9222", false},
      {"--disable-gpu --remote-debugging-port=9222", false},
      {"--remote-debugging-pipe", false},
      {"/Remote-Debugging-Port=9222", false},
      {"--disable-gpu", true},
      {"", true},
  };
  for (const char* automation : {static_cast<const char*>(nullptr), "1"}) {
    for (const auto& [arguments, stays] : cases) {
      SCOPED_TRACE(arguments + (automation ? ", automation" : ""));
      testing::ScopedEnv env;
      automation ? env.set("KEYVANE_AUTOMATION", automation) : env.unset("KEYVANE_AUTOMATION");
      env.set(kBrowserArguments, arguments);
      EXPECT_TRUE(prepare_process_environment());
      EXPECT_EQ(get_env(kBrowserArguments),
                stays ? std::optional<std::string>(arguments) : std::nullopt);
    }
  }
}

// Nothing of the GTK window's set-up reaches a Windows process, where it would only reach the
// tool's runs: no display backend, no script engine thresholds, no WebKit variables touched.
TEST(PrepareProcessEnvironment, LeavesEverythingElseAsItWas) {
  testing::ScopedEnv env;
  env.set(kBrowserArguments, "--disable-gpu");
  env.set("WEBKIT_INSPECTOR_SERVER", "0.0.0.0:2229");
  env.set("KEYVANE_AUTOMATION", "1");
  env.unset("GDK_BACKEND");
  const auto before = environment_block();
  ASSERT_TRUE(prepare_process_environment());
  EXPECT_EQ(environment_block(), before);
}

}  // namespace
}  // namespace keyvane::shell
