// The win32 side of the data folder, the store file, the environment and the error text.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "platform/data_dir.hpp"
#include "platform/env.hpp"
#include "platform/program_search.hpp"
#include "platform/sys_error.hpp"
#include "platform/whole_file.hpp"
#include "store/store.hpp"
#include "win32_test_support.hpp"

namespace keyvane {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Covers three inputs of sys_error_text: a fixed code, the code of a real failure, and a number
// the system has no message for.
TEST(SysErrorText, IsTheSystemMessageWithoutItsLineBreakAndTheCode) {
  // A real failure, so the code is whatever the system reports for a missing file.
  const HANDLE missing = ::CreateFileW(L"C:\\keyvane-no-such-folder\\no-such-file", GENERIC_READ, 0,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_EQ(missing, INVALID_HANDLE_VALUE);
  // Read right after the failed call, before another call can change it. The folder is missing as
  // well as the file, so the code is 3 (path not found) and not 2.
  const DWORD code = ::GetLastError();
  ASSERT_EQ(code, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  // The pattern wants a character that is not white space just before " (os error 2)", so a
  // trailing blank would fail as well as a line break.
  const std::string text = sys_error_text(static_cast<int>(ERROR_FILE_NOT_FOUND));
  // FormatMessageW ends its messages in "\r\n"; none of that may remain.
  EXPECT_TRUE(std::regex_match(text, std::regex("[^\r\n]*[^\\s] \\(os error 2\\)"))) << text;
  // The exact wording is held only under Wine, since Windows words its messages in the user's
  // language.
  if (testing::running_under_wine()) {
    EXPECT_EQ(text, "File not found. (os error 2)");
    EXPECT_EQ(sys_error_text(static_cast<int>(code)), "Path not found. (os error 3)");
  }
  // 0x7FFFFF00 is 2147483392 in decimal. With no system message to show, the text still carries
  // the code.
  EXPECT_EQ(sys_error_text(0x7FFFFF00), "Unknown error (os error 2147483392)");
}

TEST(GetEnv, TellsUnsetFromEmptyAndKeepsTheValueWhole) {
  testing::ScopedEnv env;
  struct Case {
    const char* name;
    std::optional<std::string> value;
  };
  // An unset variable must give nullopt and an empty one an empty string. The name with bytes
  // above ASCII has to survive the way from UTF-8 to the system's UTF-16 and back, and the 5000
  // characters must not be cut off.
  const std::vector<Case> cases = {
      {"unset", std::nullopt},
      {"empty", ""},
      {"plain", "C:\\Program Files"},
      {"not ASCII", "C:\\Users\\J\xC3\xBCrgen \xE2\x82\xAC"},
      {"longer than a first guess", std::string(5000, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.value ? env.set("KEYVANE_TEST_VALUE", *c.value) : env.unset("KEYVANE_TEST_VALUE");
    EXPECT_EQ(get_env("KEYVANE_TEST_VALUE"), c.value);
  }
}

// The folder named folder.exe shows that the ending of a name does not make a program. The file
// holds just two bytes, so the check cannot depend on a complete executable.
TEST(PathChecks, CountFoldersAsExistingButNotAsPrograms) {
  testing::TempDir dir;
  write_file(dir.path() / "tailscale.exe", "MZ");
  fs::create_directory(dir.path() / "folder.exe");
  struct Case {
    const char* leaf;
    bool exists;
    bool program;
  };
  for (const Case& c : {Case{"tailscale.exe", true, true}, Case{"folder.exe", true, false},
                        Case{"missing.exe", false, false}}) {
    SCOPED_TRACE(c.leaf);
    const std::string path = dir.text() + "\\" + c.leaf;
    EXPECT_EQ(path_exists(path), c.exists);
    EXPECT_EQ(is_executable_file(path), c.program);
  }
}

TEST(DataFolder, IsTheRoamingApplicationDataFolderWithTheIdentifier) {
  // APPDATA names the same known folder by another road.
  const auto appdata = get_env("APPDATA");
  ASSERT_TRUE(appdata.has_value());
  auto dir = resolve_data_dir("com.brontel.keyvane");
  ASSERT_TRUE(dir.has_value()) << dir.error();
  EXPECT_EQ(narrow(dir->native()), *appdata + "\\com.brontel.keyvane");
  // An identifier nobody uses, so a folder found under it could only come from the resolving
  // itself.
  auto unused = resolve_data_dir("com.brontel.keyvane.unused-by-anyone");
  ASSERT_TRUE(unused.has_value()) << unused.error();
  EXPECT_FALSE(fs::exists(*unused)) << "resolving creates nothing";
}

// Each test runs on a fixture object of its own, so the tests share no store file. Neither
// folder() nor file() creates anything; a test has to make the folder before it saves.
class StoreFileOnDisk : public ::testing::Test {
 protected:
  // Two levels that do not exist yet, so the folder maker has to make both.
  fs::path folder() const { return temp_.path() / "Roaming" / "com.brontel.keyvane"; }
  fs::path file() const { return folder() / "store.json"; }
  testing::TempDir temp_;
};

TEST_F(StoreFileOnDisk, HoldsExactlyTheTextWithLineFeedsOnly) {
  ASSERT_TRUE(create_data_dir(folder()).has_value());
  ASSERT_TRUE(create_data_dir(folder()).has_value()) << "an existing folder is no failure";

  const AppStore store{{{"g1", "Caf\xC3\xA9", {{"k1", "Key \"one\"", "hskey-auth-abc"}}}}};
  const std::string expected =
      "{\n  \"groups\": [\n    {\n      \"id\": \"g1\",\n      \"name\": \"Caf\xC3\xA9\",\n"
      "      \"keys\": [\n        {\n          \"id\": \"k1\",\n          \"name\": \"Key "
      "\\\"one\\\"\",\n          \"authKey\": \"hskey-auth-abc\"\n        }\n      ]\n    }\n"
      "  ]\n}";
  auto text = format_store_file(store);
  ASSERT_TRUE(text.has_value());
  // The text is checked before it is written, so a fault in the format is told apart from a fault
  // in the writing.
  ASSERT_EQ(*text, expected);
  ASSERT_TRUE(replace_file(file(), *text).has_value());
  const std::string bytes = read_file(file());
  EXPECT_EQ(bytes, expected);
  // A stream in text mode would turn each "\n" into "\r\n" on Windows.
  EXPECT_EQ(bytes.find('\r'), std::string::npos);

  // A shorter text leaves nothing of the longer one behind, and no temporary file stays.
  ASSERT_TRUE(replace_file(file(), "{\n  \"groups\": []\n}").has_value());
  // This text is 18 bytes long: 2 for the first line, 15 for the second with its line feed, and 1
  // for the closing brace. The limit of 17 further down is therefore one byte short.
  EXPECT_EQ(read_file(file()), "{\n  \"groups\": []\n}");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);

  auto read = read_whole_file(file(), MAX_STORE_BYTES);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, std::optional<std::string>("{\n  \"groups\": []\n}"));
  // A file that does not exist is a success without a value, so a first start can be told from a
  // failed read.
  auto absent = read_whole_file(folder() / "absent.json", MAX_STORE_BYTES);
  ASSERT_TRUE(absent.has_value()) << absent.error();
  EXPECT_EQ(*absent, std::nullopt);

  // Past the limit nothing is read: the length alone says no.
  EXPECT_EQ(read_whole_file(file(), 17), std::unexpected(std::string("it is 18 bytes long, more "
                                                                     "than the 17 bytes allowed")));
}

TEST_F(StoreFileOnDisk, LetsOthersKeepTheFileOpenWhileItIsReadAndReplaced) {
  ASSERT_TRUE(create_data_dir(folder()).has_value());
  ASSERT_TRUE(replace_file(file(), "old").has_value());
  // Another program holding the file open with full sharing, as an editor or a backup tool.
  const HANDLE other = ::CreateFileW(file().c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  auto read = read_whole_file(file(), MAX_STORE_BYTES);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, std::optional<std::string>("old"));
  // Windows 10 on NTFS replaces the file under the other program; Wine and older systems only
  // rename over a file that nobody holds open, and then the save fails whole.
  auto replaced = replace_file(file(), "new");
  ::CloseHandle(other);
  // Either outcome is accepted, but nothing in between: the file holds the whole new text, or an
  // error is reported and the old text is intact.
  if (replaced) {
    EXPECT_EQ(read_file(file()), "new");
  } else {
    // Only the start is compared, because the error may say more after the system's message.
    EXPECT_TRUE(replaced.error().starts_with(sys_error_text(ERROR_ACCESS_DENIED)))
        << replaced.error();
    EXPECT_EQ(read_file(file()), "old");
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1)
      << "no temporary file left behind";
  EXPECT_TRUE(replace_file(file(), "new").has_value()) << "once it is closed";
  EXPECT_EQ(read_file(file()), "new");
}

// An editor, a backup or a virus scanner holding the file open without delete sharing, for a
// moment or for longer.
TEST_F(StoreFileOnDisk, ASaveWaitsAMomentForAnotherProgramThatHoldsTheFileThenSaysSo) {
  ASSERT_TRUE(create_data_dir(folder()).has_value());
  ASSERT_TRUE(replace_file(file(), "old").has_value());
  // Leaves out FILE_SHARE_DELETE, so Windows refuses to rename another file over this one while
  // the handle is open.
  const auto hold = [&] {
    return ::CreateFileW(file().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  // Counts what is in the folder besides the store file itself.
  const auto copies_left = [&] {
    return std::distance(fs::directory_iterator(folder()), fs::directory_iterator()) - 1;
  };

  const HANDLE briefly = hold();
  ASSERT_NE(briefly, INVALID_HANDLE_VALUE);
  // Lets go after 300 ms, while replace_file on the main thread is still trying, so the save has
  // to succeed on a later attempt.
  std::thread release([briefly] {
    ::Sleep(300);
    ::CloseHandle(briefly);
  });
  auto replaced = replace_file(file(), "new");
  // Joined before the first check, so the handle is closed by then whatever the save returned.
  release.join();
  EXPECT_TRUE(replaced.has_value()) << replaced.error();
  EXPECT_EQ(read_file(file()), "new");

  // Held through the whole call this time, so every attempt fails. The error must mention the
  // retries, and the text of the previous save must remain.
  const HANDLE held = hold();
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  replaced = replace_file(file(), "newer");
  ::CloseHandle(held);
  ASSERT_FALSE(replaced.has_value());
  EXPECT_NE(replaced.error().find("tried again for a second"), std::string::npos)
      << replaced.error();
  EXPECT_EQ(read_file(file()), "new");
  EXPECT_EQ(copies_left(), 0) << "no temporary file left behind";
}

TEST_F(StoreFileOnDisk, ASaveSweepsCopiesThatKilledSavesLeftButNotOneBeingWritten) {
  ASSERT_TRUE(create_data_dir(folder()).has_value());
  // The first two names have 16 hexadecimal digits between the store file's name and ".tmp". The
  // third has the same frame but other letters, so it must be left alone as somebody else's file.
  const fs::path killed = folder() / ".store.json.0123456789abcdef.tmp";
  const fs::path live = folder() / ".store.json.fedcba9876543210.tmp";
  const fs::path other = folder() / ".store.json.notacopy.tmp";
  for (const fs::path& path : {killed, live, other}) write_file(path, "{\"groups\":[]}");
  // Held as a save holds its copy until the rename.
  const HANDLE writing = ::CreateFileW(live.c_str(), GENERIC_WRITE | DELETE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // The handle shares deletion, so a plain delete would be let through and the file would be gone
  // once the handle is closed. That it is still there afterwards shows that the sweep passed it
  // over.
  ASSERT_NE(writing, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(replace_file(file(), "{}").has_value());
  ::CloseHandle(writing);
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(read_file(file()), "{}");
}

TEST_F(StoreFileOnDisk, ReportsAFolderInTheFilesPlaceAndAFileInTheFoldersPlace) {
  // Makes a folder called store.json. Windows answers an attempt to open a folder as a file with
  // "access denied", which both reading and replacing must report unchanged.
  fs::create_directories(file());
  const std::string denied = sys_error_text(ERROR_ACCESS_DENIED);
  auto read = read_whole_file(file(), MAX_STORE_BYTES);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), denied);
  EXPECT_EQ(replace_file(file(), "{}"), std::unexpected(denied));
  EXPECT_TRUE(fs::is_directory(file())) << "the folder stays untouched";
  EXPECT_TRUE(fs::is_empty(file()));

  // A file stands where a parent folder is needed, so the folder cannot be made.
  write_file(temp_.path() / "blocked", "not a folder");
  auto made = create_data_dir(temp_.path() / "blocked" / "com.brontel.keyvane");
  ASSERT_FALSE(made.has_value());
  // Only the closing bracket of "(os error N)" is checked, which leaves open what code the system
  // gives here.
  EXPECT_TRUE(made.error().ends_with(")")) << made.error();
  EXPECT_EQ(read_file(temp_.path() / "blocked"), "not a folder");
}

}  // namespace
}  // namespace keyvane

namespace keyvane {
namespace {

TEST(StoreCommands, SaveAndLoadThroughTheRoamingFolderWriteLineFeedsOnly) {
  // The commands know no folder but the user's own, so only a throwaway Wine prefix may see
  // them run; the identifier is the test's own either way.
  if (!testing::running_under_wine()) GTEST_SKIP() << "would write into the user's profile";
  // The process id keeps the folders of two runs at the same time apart.
  const StoreLocation app{"com.brontel.keyvane.test-" + std::to_string(::GetCurrentProcessId())};
  const fs::path dir = fs::path(widen(*get_env("APPDATA"))) / app.identifier;
  // Clears the folder even when an assertion ends the test early. The overload with an error code
  // is used so that a failed removal does not throw from the destructor.
  struct RemoveDir {
    fs::path path;
    ~RemoveDir() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } remove_dir{dir};

  // Nothing has been saved yet, so this must give an empty store and not an error. It does create
  // the folder, as the next checks show.
  auto empty = load_store(app);
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_EQ(*empty, AppStore{});
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(fs::is_empty(dir)) << "loading creates no file";

  const AppStore store{{{"g1", "Group", {{"k1", "Key", "hskey-auth-1"}}}}};
  ASSERT_TRUE(save_store(app, store).has_value());
  const std::string bytes = read_file(dir / "store.json");
  // The file must hold exactly the formatter's text, so the save adds and translates nothing on
  // the way to the disk.
  EXPECT_EQ(bytes, *format_store_file(store));
  EXPECT_EQ(bytes.find('\r'), std::string::npos);
  EXPECT_EQ(load_store(app), store);

  // Saving an empty store writes an empty list of groups over the longer text; it does not delete
  // the file.
  ASSERT_TRUE(save_store(app, AppStore{}).has_value());
  EXPECT_EQ(read_file(dir / "store.json"), "{\n  \"groups\": []\n}");
}

}  // namespace
}  // namespace keyvane
