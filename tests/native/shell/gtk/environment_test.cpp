// What the GTK window takes from its environment: what it takes out and puts in before the
// toolkit starts, and where its web view keeps the page's data.
#include "shell/gtk/environment.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../../support/temp_env.hpp"
#include "platform/env.hpp"
#include "shell/gtk/web_data.hpp"
#include "shell/shell.hpp"

namespace keyvane::shell {
namespace {

// Each row sets the inspector variables afresh, runs close_remote_inspection() and reads back what
// is left. The server address survives only when the switch is exactly "1"; both "0" and "yes"
// lose it. The HTTP variable goes in every row, automation or not.
TEST(CloseRemoteInspection, KeepsOnlyWhatTheAutomationDriverNeeds) {
  struct Case {
    const char* name;
    const char* automation;  // KEYVANE_AUTOMATION, or null for unset
    std::optional<std::string> server;
    std::optional<std::string> http_server;
  };
  const Case cases[] = {
      {"no automation", nullptr, std::nullopt, std::nullopt},
      {"automation switch off", "0", std::nullopt, std::nullopt},
      {"automation switch some other text", "yes", std::nullopt, std::nullopt},
      {"automation", "1", "127.0.0.1:2229", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built inside the loop because the call under test removes variables, so the next row could
    // not rely on what this one set.
    testing::ScopedEnv env("KEYVANE_AUTOMATION", c.automation);
    env.set("WEBKIT_INSPECTOR_SERVER", "127.0.0.1:2229");
    env.set("WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:2230");
    env.set("WEBKIT_DEBUG", "all");
    EXPECT_TRUE(close_remote_inspection());
    EXPECT_EQ(get_env("WEBKIT_INSPECTOR_SERVER"), c.server);
    EXPECT_EQ(get_env("WEBKIT_INSPECTOR_HTTP_SERVER"), c.http_server);
    EXPECT_EQ(get_env("WEBKIT_DEBUG"), "all") << "other variables stay";
  }
}

// WebKit takes the text after the last colon as the port and what is before it, brackets
// stripped, as a numeric address.
TEST(CloseRemoteInspection, TheAutomationDriversAddressMustBeLoopback) {
  struct Case {
    const char* value;
    bool loopback;
  };
  const Case cases[] = {
      {"127.0.0.1:2229", true},
      {"127.255.3.4:1", true},
      {"[::1]:2229", true},
      {"[0:0:0:0:0:0:0:1]:2229", true},
      {"[::0:1]:2229", true},
      {"0.0.0.0:2229", false},
      {"192.168.1.4:2229", false},
      {"128.0.0.1:2229", false},
      {"[::]:2229", false},
      {"[::2]:2229", false},
      {"[::ffff:127.0.0.1]:2229", false},
      {"localhost:2229", false},
      {"127.0.0.1", false},
      {"127.0.0.1:0", false},
      {"127.0.0.1:65536", false},
      {"127.0.0.1:22x", false},
      {"127.0.0.256:2229", false},
      {"127.0.0:2229", false},
      {"127.0.0.1.5:2229", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Each text is judged twice, by the predicate alone and through close_remote_inspection() with
    // automation on, so the two cannot drift apart.
    EXPECT_EQ(is_loopback_inspector_address(c.value), c.loopback);
    testing::ScopedEnv env("KEYVANE_AUTOMATION", "1");
    env.set("WEBKIT_INSPECTOR_SERVER", c.value);
    const auto closed = close_remote_inspection();
    EXPECT_EQ(closed.has_value(), c.loopback);
    if (!closed) {
      // The message quotes the value as it was given, so the empty row expects `not ""` in the
      // middle of it.
      EXPECT_EQ(closed.error(),
                "WEBKIT_INSPECTOR_SERVER must name a port on a loopback address (127.0.0.0/8 or "
                "::1), not \"" +
                    std::string(c.value) + "\": any other would open the catalogue to the network");
    }
  }
  // Outside automation mode the variable is simply gone, whatever it said.
  testing::ScopedEnv env("KEYVANE_AUTOMATION", nullptr);
  env.set("WEBKIT_INSPECTOR_SERVER", "0.0.0.0:2229");
  // This same address was refused in the table above. Success here shows that the loopback check
  // applies only in automation mode.
  EXPECT_TRUE(close_remote_inspection());
  EXPECT_EQ(get_env("WEBKIT_INSPECTOR_SERVER"), std::nullopt);
}

TEST(ScriptEngineDefaults, FillOnlyWhatTheEnvironmentLeavesUnset) {
  struct Case {
    const char* name;
    const char* before;  // the first variable's value, or null for unset
    const char* after;
  };
  // The expected value is taken from the table itself, so changing a default needs no change here.
  const auto& [name, value] = SCRIPT_ENGINE_DEFAULTS[0];
  const Case cases[] = {
      {"unset", nullptr, value},
      {"set by hand", "500", "500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedEnv env(name, c.before);
    // The second variable is unset in both rows: a first one set by hand must not keep the others
    // from being filled.
    env.unset(SCRIPT_ENGINE_DEFAULTS[1].first);
    set_script_engine_defaults();
    EXPECT_EQ(get_env(name), c.after);
    EXPECT_EQ(get_env(SCRIPT_ENGINE_DEFAULTS[1].first), SCRIPT_ENGINE_DEFAULTS[1].second);
  }
}

// All of it, in the order the toolkit needs: the display backend whatever was asked for, the
// inspection closed, the engine's thresholds filled in; a refusal stops the start.
TEST(PrepareProcessEnvironment, SetsTheBackendClosesTheInspectorAndFillsTheEngineDefaults) {
  testing::ScopedEnv env("GDK_BACKEND", "wayland");
  env.unset("KEYVANE_AUTOMATION");
  env.set("WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:2230");
  // Cleared first, so that the values found below can only have come from the call.
  for (const auto& [name, value] : SCRIPT_ENGINE_DEFAULTS) env.unset(name);
  ASSERT_TRUE(prepare_process_environment());
  // The backend is overwritten even though it was set, unlike the engine defaults, which give way
  // to a value already there.
  EXPECT_EQ(get_env("GDK_BACKEND"), "x11");
  EXPECT_EQ(get_env("WEBKIT_INSPECTOR_HTTP_SERVER"), std::nullopt);
  for (const auto& [name, value] : SCRIPT_ENGINE_DEFAULTS) EXPECT_EQ(get_env(name), value) << name;

  env.set("KEYVANE_AUTOMATION", "1");
  env.set("WEBKIT_INSPECTOR_SERVER", "0.0.0.0:2229");
  const auto refused = prepare_process_environment();
  ASSERT_FALSE(refused);
  // Only the start is compared, since the full wording is checked with the address table.
  EXPECT_TRUE(refused.error().starts_with("WEBKIT_INSPECTOR_SERVER must name a port"))
      << refused.error();
}

TEST(WebData, LivesBesideTheStoreFolderNeverInsideIt) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<WebDataDirs> dirs;
  };
  // A relative or empty XDG value counts as unset and falls back to HOME. With XDG_DATA_HOME alone
  // there is no base for the cache, so it goes into a cache folder within the web view's data
  // folder. Without an absolute path to start from there is no answer at all.
  const std::vector<Case> cases{
      {{{"XDG_DATA_HOME", "/d"}, {"XDG_CACHE_HOME", "/c"}, {"HOME", "/h"}},
       WebDataDirs{"/d/com.brontel.keyvane.webview", "/c/com.brontel.keyvane.webview"}},
      {{{"HOME", "/h"}},
       WebDataDirs{"/h/.local/share/com.brontel.keyvane.webview",
                   "/h/.cache/com.brontel.keyvane.webview"}},
      {{{"XDG_DATA_HOME", "relative"}, {"XDG_CACHE_HOME", ""}, {"HOME", "/h"}},
       WebDataDirs{"/h/.local/share/com.brontel.keyvane.webview",
                   "/h/.cache/com.brontel.keyvane.webview"}},
      {{{"XDG_DATA_HOME", "/d"}},
       WebDataDirs{"/d/com.brontel.keyvane.webview", "/d/com.brontel.keyvane.webview/cache"}},
      {{}, std::nullopt},
      {{{"HOME", "relative"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.env));
    keyvane::testing::ScopedEnv env;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "HOME"}) {
      auto it = c.env.find(name);
      // Variables the row does not name are unset explicitly, or the values of the session running
      // the tests would decide the result.
      it == c.env.end() ? env.unset(name) : env.set(name, it->second);
    }
    auto dirs = web_data_dirs("com.brontel.keyvane");
    // An ASSERT, because the comparisons below read c.dirs whenever dirs has a value.
    ASSERT_EQ(dirs.has_value(), c.dirs.has_value());
    if (dirs) {
      EXPECT_EQ(dirs->data, c.dirs->data);
      EXPECT_EQ(dirs->cache, c.dirs->cache);
    }
  }
}

}  // namespace
}  // namespace keyvane::shell
