// The Windows start's text rules, checked on every build: the command-line quoting and the
// search order of a bare program name.
#include "platform/windows_rules.hpp"

#include <gtest/gtest.h>

#include <set>

namespace keyvane {
namespace {

TEST(WindowsCommandLine, QuotesOnlyWhatTheParserWouldSplitOrStrip) {
  struct Case {
    const char* name;
    std::string argument;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"plain", "up", "up"},
      {"backslashes alone are literal", "C:\\a\\b", "C:\\a\\b"},
      {"empty", "", "\"\""},
      {"blank", "a b", "\"a b\""},
      {"tab", "a\tb", "\"a\tb\""},
      {"line feed", "a\nb", "\"a\nb\""},
      {"quote", "a\"b", "\"a\\\"b\""},
      {"backslash before a quote", "a\\\"b", "\"a\\\\\\\"b\""},
      {"trailing backslash in a quoted argument", "C:\\with space\\", "\"C:\\with space\\\\\""},
      {"trailing backslashes with nothing to quote", "C:\\dir\\\\", "C:\\dir\\\\"},
      {"only a quote", "\"", "\"\\\"\""},
      {"shell characters need nothing", "%PATH%^&|<>", "%PATH%^&|<>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quote_windows_argument(c.argument), c.written);
  }
  // Quoting is decided for each argument separately: up stays bare, while the blank in "k y" puts
  // the whole option in quotes. Its backslashes stay single because letters follow them.
  EXPECT_EQ(windows_command_line("C:\\Program Files\\Tailscale\\tailscale.exe",
                                 {"up", "--auth-key=file:C:\\Temp\\k y\\auth-key"}),
            "\"C:\\Program Files\\Tailscale\\tailscale.exe\" up "
            "\"--auth-key=file:C:\\Temp\\k y\\auth-key\"");
}

TEST(WindowsProgramSearch, OwnFolderThenSystemThenWindowsThenPath) {
  // The PATH text holds three entries. Quotes keep the semicolon of the second inside it, and the
  // trailing backslash of the third must not be doubled when the name is added.
  const WindowsSearchFolders folders{"C:\\Apps\\Keyvane", "C:\\Windows\\system32", "C:\\Windows",
                                     "D:\\Tools;\"E:\\semi;colon\";F:\\Last\\"};
  struct Case {
    const char* name;
    // The paths the probe answers yes to, compared exactly, letter case included.
    std::set<std::string> files;
    std::optional<std::string> found;
  };
  // The rows about order also hold a copy in a later place, so a search in the wrong order would
  // return a different path.
  const std::vector<Case> cases = {
      {"program's own folder first",
       {"C:\\Apps\\Keyvane\\tailscale.exe", "C:\\Windows\\system32\\tailscale.exe",
        "D:\\Tools\\tailscale.exe"},
       "C:\\Apps\\Keyvane\\tailscale.exe"},
      {"system folder before the Windows folder",
       {"C:\\Windows\\system32\\tailscale.exe", "C:\\Windows\\tailscale.exe"},
       "C:\\Windows\\system32\\tailscale.exe"},
      {"Windows folder before PATH",
       {"C:\\Windows\\tailscale.exe", "D:\\Tools\\tailscale.exe"},
       "C:\\Windows\\tailscale.exe"},
      {"PATH in order",
       {"D:\\Tools\\tailscale.exe", "F:\\Last\\tailscale.exe"},
       "D:\\Tools\\tailscale.exe"},
      {"quoted entry holding a semicolon",
       {"E:\\semi;colon\\tailscale.exe"},
       "E:\\semi;colon\\tailscale.exe"},
      {"entry with a trailing backslash", {"F:\\Last\\tailscale.exe"}, "F:\\Last\\tailscale.exe"},
      {"nowhere", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        search_windows_program("tailscale.exe", folders,
                               [&](const std::string& path) { return c.files.contains(path); }),
        c.found);
  }
}

// Six of the seven PATH entries, the empty first one included, depend on the current folder or
// drive and must be passed over, as must the empty folder of the program itself.
TEST(WindowsProgramSearch, NeverLooksInTheCurrentFolder) {
  std::vector<std::string> asked;
  const WindowsSearchFolders folders{"", "C:\\Windows\\system32", "C:\\Windows",
                                     ";.;.\\bin;bin;\\rooted;C:relative;\\\\server\\share"};
  EXPECT_EQ(search_windows_program("tailscale.exe", folders,
                                   [&](const std::string& path) {
                                     asked.push_back(path);
                                     // Answering no each time drives the search through all its
                                     // candidates, so asked ends up as the complete list in order.
                                     return false;
                                   }),
            std::nullopt);
  EXPECT_EQ(asked, (std::vector<std::string>{"C:\\Windows\\system32\\tailscale.exe",
                                             "C:\\Windows\\tailscale.exe",
                                             "\\\\server\\share\\tailscale.exe"}));
  // This probe says yes to anything, so finding nothing shows that no path was tried, not even the
  // bare name.
  EXPECT_EQ(search_windows_program("tailscale.exe", {"", "", "", std::nullopt},
                                   [](const std::string&) { return true; }),
            std::nullopt);
}

// A bare name is not empty and has no slash, backslash or colon. An absolute path needs a drive, a
// colon and a separator, or two backslashes and a server name: \rooted lacks the drive, C:relative
// and C: lack the separator, and \\\x lacks the server name.
TEST(WindowsProgramSearch, TellsBareNamesAndAbsolutePaths) {
  for (const char* bare : {"tailscale.exe", "tailscale"}) EXPECT_TRUE(is_bare_windows_name(bare));
  for (const char* named : {"", ".\\tailscale.exe", "bin/tailscale.exe", "C:tailscale.exe",
                            "C:\\Program Files\\Tailscale\\tailscale.exe"}) {
    EXPECT_FALSE(is_bare_windows_name(named)) << named;
  }
  for (const char* absolute : {"C:\\", "c:/x", "\\\\server\\share"}) {
    EXPECT_TRUE(is_absolute_windows_path(absolute)) << absolute;
  }
  for (const char* relative : {"", ".", "bin", "\\rooted", "C:relative", "\\\\\\x", "C:"}) {
    EXPECT_FALSE(is_absolute_windows_path(relative)) << relative;
  }
}

}  // namespace
}  // namespace keyvane
