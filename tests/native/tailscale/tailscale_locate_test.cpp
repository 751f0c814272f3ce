/*
 * Checks how the tool is found, in three separate steps: the candidate list of a platform, a walk
 * over PATH, and the two file system questions beneath them. The first two run on fakes, a map of
 * variables and sets of paths, so the Windows rows need no Windows; the last builds real files and
 * links in a temporary folder. Tables drive the tests: a row is one faked machine, and for the
 * candidate list the sequence of paths asked about must match as well as the answer.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>

#include "../support/tailscale_test_support.hpp"
#include "platform/program_search.hpp"
#include "tailscale/tailscale.hpp"

namespace keyvane {
namespace {

// env and existing describe the faked machine; program and tested are what the call must give back
// and do on it.
struct LocateCase {
  const char* name;
  ToolPlatform platform;
  // A name that is absent here is unset, which the fake keeps apart from a name set to an empty
  // string.
  std::map<std::string, std::string> env;
  // Matched as exact strings, so a doubled separator or one turned the other way would miss.
  std::set<std::string> existing;
  // A bare file name without a folder is the fallback when no candidate exists.
  std::string program;
  std::vector<std::string> tested;  // the paths asked about, in order
};

// These four strings build on one another and are initialized from top to bottom, so their order
// matters.
const std::string kPf = "C:\\Program Files";
const std::string kPf86 = "C:\\Program Files (x86)";
const std::string kMain = kPf + "\\Tailscale\\tailscale.exe";
// Under the 32-bit folder the subfolder has another name than in kMain, and the two are not
// interchangeable: one row puts the plain Tailscale folder there and expects it to be passed over.
const std::string kIpn = kPf86 + "\\Tailscale IPN\\tailscale.exe";

TEST(LocateTailscale, FollowsThePlatformsCandidateTable) {
  const std::vector<LocateCase> cases = {
      {"windows: nothing set", ToolPlatform::windows, {}, {}, "tailscale.exe", {}},
      {"windows: ProgramFiles holds it",
       ToolPlatform::windows,
       {{"ProgramFiles", kPf}, {"ProgramW6432", "D:\\Other"}},
       {kMain, "D:\\Other\\Tailscale\\tailscale.exe"},
       kMain,
       {kMain}},
      {"windows: both 64-bit variables name the folder that holds it",
       ToolPlatform::windows,
       {{"ProgramFiles", kPf}, {"ProgramW6432", kPf}},
       {kMain},
       kMain,
       {kMain}},
      {"windows: same folder twice, tested twice, not there",
       ToolPlatform::windows,
       {{"ProgramFiles", kPf}, {"ProgramW6432", kPf}, {"ProgramFiles(x86)", kPf86}},
       {},
       "tailscale.exe",
       {kMain, kMain, kIpn}},
      {"windows: unset variable skipped",
       ToolPlatform::windows,
       {{"ProgramW6432", "E:\\Apps\\"}},
       {"E:\\Apps\\Tailscale\\tailscale.exe"},
       "E:\\Apps\\Tailscale\\tailscale.exe",
       {"E:\\Apps\\Tailscale\\tailscale.exe"}},
      {"windows: a folder written with forward slashes",
       ToolPlatform::windows,
       {{"ProgramFiles", "C:/Program Files/"}},
       {"C:/Program Files/Tailscale\\tailscale.exe"},
       "C:/Program Files/Tailscale\\tailscale.exe",
       {"C:/Program Files/Tailscale\\tailscale.exe"}},
      {"windows: an empty or relative folder is no candidate",
       ToolPlatform::windows,
       {{"ProgramFiles", ""}, {"ProgramW6432", "Apps"}, {"ProgramFiles(x86)", "\\rooted"}},
       {"Tailscale\\tailscale.exe", "Apps\\Tailscale\\tailscale.exe",
        "\\rooted\\Tailscale IPN\\tailscale.exe"},
       "tailscale.exe",
       {}},
      {"windows: old 32-bit install",
       ToolPlatform::windows,
       {{"ProgramFiles", kPf}, {"ProgramFiles(x86)", kPf86}},
       {kIpn},
       kIpn,
       {kMain, kIpn}},
      {"windows: Tailscale folder under the 32-bit folder is no candidate",
       ToolPlatform::windows,
       {{"ProgramFiles(x86)", kPf86}},
       {kPf86 + "\\Tailscale\\tailscale.exe"},
       "tailscale.exe",
       {kIpn}},
      {"posix: neither location",
       ToolPlatform::posix,
       {},
       {},
       "tailscale",
       {"/usr/bin/tailscale", "/usr/local/bin/tailscale"}},
      {"posix: distribution package",
       ToolPlatform::posix,
       {{"ProgramFiles", "/ignored"}},
       {"/usr/bin/tailscale", "/usr/local/bin/tailscale"},
       "/usr/bin/tailscale",
       {"/usr/bin/tailscale"}},
      {"posix: static build",
       ToolPlatform::posix,
       {},
       {"/usr/local/bin/tailscale"},
       "/usr/local/bin/tailscale",
       {"/usr/bin/tailscale", "/usr/local/bin/tailscale"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> tested;
    LocateChecks checks;
    checks.get_env = [&](const std::string& name) -> std::optional<std::string> {
      auto found = c.env.find(name);
      if (found == c.env.end()) return std::nullopt;
      return found->second;
    };
    // The path is noted before the answer is given, so misses are recorded too.
    checks.exists = [&](const std::string& path) {
      tested.push_back(path);
      return c.existing.contains(path);
    };
    EXPECT_EQ(locate_tailscale(c.platform, checks), c.program);
    // Catches a needless question after a hit, or a changed order, which the result alone might
    // hide.
    EXPECT_EQ(tested, c.tested);
  }
}

TEST(SearchPath, SkipsEmptyAndRelativeEntries) {
  struct Case {
    const char* name;
    // No value means PATH is unset and a default is used; an empty string is a PATH with nothing
    // to search.
    std::optional<std::string> path;
    std::set<std::string> executable;
    std::optional<std::string> found;
  };
  // In the row for the current directory, PATH splits into an empty entry, ".", "bin", "./x",
  // another empty entry and /opt/b. Just the last is absolute, and nothing executable is there, so
  // the result is empty. The set holds what each wrong joining would hit, such as /tailscale for
  // an empty entry.
  const std::vector<Case> cases = {
      {"first match wins",
       "/opt/a:/opt/b",
       {"/opt/a/tailscale", "/opt/b/tailscale"},
       "/opt/a/tailscale"},
      {"later entry", "/opt/a:/opt/b/", {"/opt/b/tailscale"}, "/opt/b/tailscale"},
      {"current directory never searched",
       ":.:bin:./x::/opt/b",
       {"tailscale", "./tailscale", "bin/tailscale", "./x/tailscale", "/tailscale"},
       std::nullopt},
      {"empty PATH", "", {"/tailscale", "tailscale"}, std::nullopt},
      {"unset PATH uses the system default",
       std::nullopt,
       {"/usr/bin/tailscale"},
       "/usr/bin/tailscale"},
      {"nothing executable", "/usr/bin:/bin", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = search_path("tailscale", c.path,
                             [&](const std::string& p) { return c.executable.contains(p); });
    EXPECT_EQ(found, c.found);
  }
}

TEST(PlatformChecks, ExistenceFollowsLinksAndCountsDirectories) {
  testing::TempDir dir;
  const auto file = dir.path() / "file";
  const auto program = dir.path() / "program";
  // The unnamed stream closes at the end of the statement, so the content is on disk before the
  // checks run.
  std::ofstream(file) << "x";
  std::ofstream(program) << "#!/bin/sh\n";
  ::chmod(program.c_str(), 0755);
  // A folder usually carries execute bits, so testing the mode alone would take it for a program.
  std::filesystem::create_directory(dir.path() / "folder");
  std::filesystem::create_symlink(program, dir.path() / "link");
  // The target is not created, so following the link must end in "does not exist" although the
  // link itself is there.
  std::filesystem::create_symlink(dir.path() / "gone", dir.path() / "dangling");

  struct Case {
    const char* name;
    bool exists;
    bool executable;
  };
  const std::map<std::string, Case> cases = {
      {"file", {"plain file", true, false}},         {"program", {"executable file", true, true}},
      {"folder", {"directory", true, false}},        {"link", {"link to a program", true, true}},
      {"dangling", {"dangling link", false, false}}, {"missing", {"missing", false, false}},
  };
  for (const auto& [leaf, c] : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir.path() / leaf).string();
    EXPECT_EQ(path_exists(path), c.exists);
    EXPECT_EQ(is_executable_file(path), c.executable);
  }
}

}  // namespace
}  // namespace keyvane
