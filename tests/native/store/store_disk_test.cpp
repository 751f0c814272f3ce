// load_store / save_store against a private data folder under a fresh temporary
// XDG_DATA_HOME.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/temp_env.hpp"
#include "platform/data_dir.hpp"
#include "store/store.hpp"

namespace keyvane {
namespace {

namespace fs = std::filesystem;

// The name of the program's folder within the data home, as dir() joins it.
constexpr const char* kIdentifier = "com.brontel.keyvane";

using keyvane::testing::ScopedEnv;

void write_bytes(const fs::path& path, const std::string& bytes) {
  // The stream is a temporary, so it is closed and its bytes handed over by the end of the
  // statement. An existing file is emptied first and keeps its mode.
  std::ofstream(path, std::ios::binary) << bytes;
}

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky.
  // stat() follows links, so for a link this is the mode of the file it leads to.
  return info.st_mode & 07777;
}

// Hidden names are listed as well, so a temporary file left by a save shows up. Sorted because a
// directory is read in no particular order.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

const AppStore kSmall{{{"g1", "New group", {{"k1", "New key", ""}}}}};

// Twenty groups of ten keys. The auth keys alone are 200 times 51 characters, 10,200 bytes, which
// is far over the 1000-byte limit the failing saves run into. Quotes and an é make the text need
// escaping and multi-byte characters.
AppStore large_store() {
  AppStore store;
  for (int g = 0; g < 20; ++g) {
    KeyGroup group{"group-" + std::to_string(g), "Group \"" + std::to_string(g) + "\"", {}};
    for (int k = 0; k < 10; ++k) {
      group.keys.push_back({"key-" + std::to_string(k), "Key \u00e9 " + std::to_string(k),
                            "tskey-auth-" + std::string(40, 'a' + k)});
    }
    store.groups.push_back(std::move(group));
  }
  return store;
}

// Gives each test a temporary root of its own and points XDG_DATA_HOME into it, so that
// load_store() and save_store() called with app_ work on dir() and file(). Tests may wipe root_
// and rebuild it, since only its path is remembered.
class StoreDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "keyvane-store-XXXXXX").string();
    // mkdtemp() replaces the XXXXXX in the string it is given, hence the writable copy, and
    // creates the folder with mode 0700.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // A parent that does not exist yet, so the first call has to make it too.
    data_home_ = root_ / "share";
    env_.emplace("XDG_DATA_HOME", data_home_.c_str());
  }
  void TearDown() override {
    // The variable is released before the folder it names is deleted.
    env_.reset();
    std::error_code ignored;
    // Gives the owner full rights on the root again so it can be emptied. Errors are dropped here
    // because failing to clean up says nothing about the store.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
  }

  // Worked out from data_home_ on each call, so a test that changes data_home_ moves file() and
  // the expected messages along with it.
  fs::path dir() const { return data_home_ / kIdentifier; }
  fs::path file() const { return dir() / "store.json"; }
  // A store command's failure names the file it failed on.
  std::string failed(std::string_view step, std::string_view detail) const {
    return std::string(step) + ": " + file().string() + ": " + std::string(detail);
  }

  StoreLocation app_{kIdentifier};
  fs::path root_;
  fs::path data_home_;
  // Optional because its value is known only once SetUp() has made the folder, and so that a test
  // can replace it.
  std::optional<ScopedEnv> env_;
};

// A store.json that is not there is an ordinary first start: the load succeeds with an empty
// store, makes the folder and writes no file.
TEST_F(StoreDisk, FirstStartCreatesPrivateFolderAndNoFile) {
  auto loaded = load_store(app_);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(*loaded, AppStore{});
  ASSERT_TRUE(fs::is_directory(dir()));
  EXPECT_EQ(mode_of(dir()), 0700u);
  EXPECT_TRUE(names_in(dir()).empty());

  // The folder now exists; a second start is just as quiet.
  loaded = load_store(app_);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_TRUE(names_in(dir()).empty());
}

TEST_F(StoreDisk, FolderMadeByAnotherAtTheSameMomentIsNoFailure) {
  std::vector<std::expected<fs::path, std::string>> paths(8);
  std::vector<std::thread> starts;
  // Eight threads race to make the same two folders; those that find one already made must go on
  // as if they had made it. Each writes only its own element of a vector that no longer grows, so
  // no lock is needed.
  for (auto& path : paths) starts.emplace_back([&] { path = store_path(app_); });
  for (auto& start : starts) start.join();
  for (const auto& path : paths) {
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(*path, file());
  }
  EXPECT_EQ(mode_of(dir()), 0700u);
}

TEST_F(StoreDisk, StorePathIsInTheDataFolder) {
  auto path = store_path(app_);
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(*path, file());
}

TEST_F(StoreDisk, SaveThenLoadGivesTheSameStore) {
  // The last store mixes a tab, quotes, a backslash and a control character with empty ids and
  // names, which must all come back unchanged. Saved one after another, each store also has to
  // replace the one before it.
  const std::vector<AppStore> stores{AppStore{}, kSmall, large_store(),
                                     AppStore{{{"", "tab\t\"q\" \\ / \x01", {{"", "", ""}}}}}};
  for (const auto& store : stores) {
    auto saved = save_store(app_, store);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(testing::read_file(file()), format_store_file(store).value());
    EXPECT_EQ(mode_of(file()), 0600u);
    // An exact list, so a temporary copy left beside the file would fail the test.
    EXPECT_EQ(names_in(dir()), std::vector<std::string>{"store.json"});

    auto loaded = load_store(app_);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(*loaded, store);
  }
  EXPECT_EQ(testing::read_file(file()).size(), format_store_file(stores.back()).value().size());
}

TEST_F(StoreDisk, EmptyStoreIsTheEighteenByteFile) {
  ASSERT_TRUE(save_store(app_, AppStore{}).has_value());
  // Eighteen bytes counts both line breaks and the two spaces of indentation; there is no line
  // break at the end.
  EXPECT_EQ(testing::read_file(file()), "{\n  \"groups\": []\n}");
}

// Writing the short text over the long one without cutting the file would leave the old tail
// behind, so the whole content is compared.
TEST_F(StoreDisk, ShorterSaveLeavesNoTraceOfTheLongerOne) {
  ASSERT_TRUE(save_store(app_, large_store()).has_value());
  ASSERT_TRUE(save_store(app_, kSmall).has_value());
  EXPECT_EQ(testing::read_file(file()), format_store_file(kSmall).value());
  EXPECT_EQ(names_in(dir()), std::vector<std::string>{"store.json"});
}

TEST_F(StoreDisk, ReadableFileBecomesPrivateOnSave) {
  // A file left readable by others (copied in by hand, say) is replaced by a private one.
  ASSERT_TRUE(store_path(app_).has_value());
  write_bytes(file(), "{\"groups\":[]}");
  fs::permissions(file(), fs::perms(0644));
  ASSERT_TRUE(save_store(app_, kSmall).has_value());
  EXPECT_EQ(mode_of(file()), 0600u);
}

TEST_F(StoreDisk, ExtraMembersAreGoneAfterTheNextSave) {
  ASSERT_TRUE(store_path(app_).has_value());
  // There is an unknown member at each level: the file, the group and the key. Loading skips them
  // and AppStore has no place for them, so the next save cannot write them back.
  write_bytes(file(), R"({"version":2,"groups":[{"id":"g1","name":"New group","color":"red",)"
                      R"("keys":[{"id":"k1","name":"New key","authKey":"","note":{}}]}]})");
  auto loaded = load_store(app_);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(*loaded, kSmall);
  ASSERT_TRUE(save_store(app_, *loaded).has_value());
  // 197 bytes is the length of kSmall as the program formats it, with two spaces for each level
  // and no final line break.
  EXPECT_EQ(testing::read_file(file()).size(), 197u);
}

TEST_F(StoreDisk, ExistingFolderIsKeptAsItIs) {
  fs::create_directories(dir());
  // Different from the 0700 a new folder gets, so a load that tightened or loosened an existing
  // folder would be noticed.
  fs::permissions(dir(), fs::perms(0750));
  auto loaded = load_store(app_);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(mode_of(dir()), 0750u);
}

TEST_F(StoreDisk, UnreadableFilesAreRefusedAndLeftAlone) {
  struct Case {
    std::string label;
    std::string bytes;
    std::string message;
  };
  const std::vector<Case> cases{
      {"empty file", "",
       failed("could not parse store", "EOF while parsing a value at line 1 column 1")},
      {"byte-order mark", "\xef\xbb\xbf{\"groups\":[]}",
       failed("could not parse store",
              "store.json starts with a byte order mark at line 1 column 1")},
      {"wrong type", "{\n  \"groups\": null\n}",
       failed("could not parse store", "invalid type: null, expected a list at line 2 column 16")},
      {"Latin-1 text", "{\"groups\":[{\"id\":\"g\",\"name\":\"caf\xe9\",\"keys\":[]}]}",
       failed("could not read store", "stream did not contain valid UTF-8")},
      {"truncated UTF-8 at the end", "{\"groups\":[]}\xe2\x82",
       failed("could not read store", "stream did not contain valid UTF-8")},
      {"encoded surrogate", "{\"groups\":[],\"x\":\"\xed\xa0\x80\"}",
       failed("could not read store", "stream did not contain valid UTF-8")},
  };
  // Called for its side effect of making the folder, which write_bytes() does not do.
  ASSERT_TRUE(store_path(app_).has_value());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_bytes(file(), c.bytes);
    auto loaded = load_store(app_);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), c.message);
    // A refused file may be the user's only copy, so loading must not repair, empty or rename it.
    EXPECT_EQ(testing::read_file(file()), c.bytes);
  }
}

TEST_F(StoreDisk, DirectoryAtStoreJsonIsReportedAndUntouched) {
  // Makes store.json itself a folder, together with the folders above it.
  fs::create_directories(file());
  write_bytes(file() / "keep", "precious");

  auto loaded = load_store(app_);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error(), failed("could not read store", "Is a directory (os error 21)"));

  auto saved = save_store(app_, kSmall);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), failed("could not write store", "Is a directory (os error 21)"));

  EXPECT_EQ(names_in(file()), std::vector<std::string>{"keep"});
  EXPECT_EQ(testing::read_file(file() / "keep"), "precious");
  EXPECT_EQ(names_in(dir()), std::vector<std::string>{"store.json"}) << "temporary file left";
}

// An empty folder could be taken away with a plain remove, so this shows that the save does not
// clear it out of its way.
TEST_F(StoreDisk, EmptyDirectoryAtStoreJsonIsNotReplacedEither) {
  fs::create_directories(file());
  auto saved = save_store(app_, kSmall);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), failed("could not write store", "Is a directory (os error 21)"));
  EXPECT_TRUE(fs::is_directory(file()));
  EXPECT_EQ(names_in(dir()), std::vector<std::string>{"store.json"});
}

TEST_F(StoreDisk, FileWhereAFolderShouldBe) {
  struct Case {
    std::string label;
    fs::path file_at;
    std::string message;
  };
  // The two rows fail with different system errors: making a folder where a file has the name
  // gives error 17, while making one below a file gives error 20.
  const std::vector<Case> cases{
      {"the data folder", dir(), "could not create app data dir: File exists (os error 17)"},
      {"its parent", data_home_, "could not create app data dir: Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Also clears the plain file that the second row puts at data_home_ itself.
    fs::remove_all(data_home_);
    fs::create_directories(c.file_at.parent_path());
    write_bytes(c.file_at, "not a folder");

    auto loaded = load_store(app_);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), c.message);
    auto saved = save_store(app_, kSmall);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), c.message);
    EXPECT_EQ(testing::read_file(c.file_at), "not a folder");
  }
}

// Keeps the process from writing files longer than `bytes` for as long as it lives. The limit
// holds for root too, unlike permission bits.
class FileSizeLimit {
 public:
  // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored the write fails with error 27 instead. Only the soft limit is lowered, because a
  // process without privileges could not raise the hard one again.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit is lifted before the signal gets its old handling back, so at no moment is the low
  // limit in force with the deadly default.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int);
};

TEST_F(StoreDisk, FailedSaveKeepsTheOldFileAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(save_store(app_, kSmall).has_value());
  const std::string before = testing::read_file(file());

  // Declared outside the block so that the limit is gone again before the checks run, as they and
  // the test framework may write files of their own.
  std::expected<std::optional<std::string>, std::string> saved;
  {
    // Room for part of the new text only: the write stops midway, as on a full disk.
    FileSizeLimit limit(1000);
    saved = save_store(app_, large_store());
  }
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), failed("could not write store", "File too large (os error 27)"));
  // The old text must be intact after a write that stopped midway, so the new text cannot have
  // been written straight over it.
  EXPECT_EQ(testing::read_file(file()), before);
  EXPECT_EQ(mode_of(file()), 0600u);
  EXPECT_EQ(names_in(dir()), std::vector<std::string>{"store.json"});

  auto loaded = load_store(app_);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(*loaded, kSmall);
}

TEST_F(StoreDisk, SaveOverTheFileSizeLimitFailsInsteadOfKillingTheProgram) {
  // The child keeps whatever SIGXFSZ disposition the process has; by default it ends the
  // process, which is what a save must not let happen.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in a child process that reports through its exit code: 0 only if the save
  // failed with the expected message and left its folder empty. In the threadsafe style the child
  // runs this test from its start, SetUp() included, so it has a data folder of its own with
  // nothing saved in it. _Exit() ends it without going back into the test framework.
  EXPECT_EXIT(
      {
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 1000;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto saved = save_store(app_, large_store());
        const bool clean =
            !saved &&
            saved.error() == failed("could not write store", "File too large (os error 27)") &&
            names_in(dir()) == std::vector<std::string>{};
        std::_Exit(clean ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(StoreDisk, OnlyRegularFilesAreReadOrReplaced) {
  struct Case {
    std::string label;
    std::function<void(const fs::path&)> make;
    std::string kind;  // what the refusal says stands there
    // Whether a save is tried too: only where a save that wrongly went ahead would harm
    // nothing outside the test's folder.
    bool save;
  };
  const fs::path device = root_ / "null";
  // Creating a device node takes privileges, so without root the last case is left out and the
  // others still run.
  const bool can_make_devices = ::geteuid() == 0;
  std::vector<Case> cases{
      {"named pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
       "not a regular file (a named pipe)", true},
      {"link to a named pipe",
       [&](const fs::path& at) {
         fs::remove(root_ / "pipe");
         ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
         fs::create_symlink(root_ / "pipe", at);
       },
       "not a regular file (a named pipe)", true},
      {"link to /dev/null", [](const fs::path& at) { fs::create_symlink("/dev/null", at); },
       "not a regular file (a character device)", false},
      {"link to /dev/zero", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); },
       "not a regular file (a character device)", false},
  };
  if (can_make_devices) {
    // The test's own copy of the null device: what a link to /dev/null would do to it.
    cases.push_back({"link to a character device",
                     [&](const fs::path& at) {
                       fs::remove(device);
                       ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
                       fs::create_symlink(device, at);
                     },
                     "not a regular file (a character device)", true});
  }
  ASSERT_TRUE(store_path(app_).has_value());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Removes only what stands at store.json: for a link that is the link, not what it leads to.
    fs::remove(file());
    c.make(file());
    // Opening a named pipe to read waits until somebody opens it to write. The load therefore runs
    // on a thread of its own, and ten seconds without an answer count as being stuck.
    auto loading = std::async(std::launch::async, [&] { return load_store(app_); });
    if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "load_store waits on what stands at store.json";
      // A writer lets a reader stuck in open() go, so the test can end.
      int writer = ::open(file().c_str(), O_WRONLY);
      if (writer >= 0) ::close(writer);
    }
    auto loaded = loading.get();
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), failed("could not read store", c.kind));
    if (c.save) {
      // Nor is it replaced, in the same words.
      EXPECT_EQ(save_store(app_, kSmall), std::unexpected(failed("could not write store", c.kind)));
      EXPECT_EQ(names_in(dir()), std::vector<std::string>{"store.json"}) << "no copy left";
    }
    // symlink_status() looks at the link itself and status() at what it leads to. The first would
    // find a regular file if a save had replaced the link, the second if one had been put at its
    // target.
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(file()))) << "left as it was";
    EXPECT_FALSE(fs::is_regular_file(fs::status(file()))) << "what it leads to, too";
  }
}

// The window would refuse to read back a file over the reading limit and stay on "Loading…"
// at its next start, so no save makes one.
TEST_F(StoreDisk, SaveThatWouldPassTheReadingLimitIsRefusedBeforeAnythingIsWritten) {
  ASSERT_TRUE(save_store(app_, kSmall).has_value());
  const std::string before = testing::read_file(file());
  // The auth key alone is as long as the whole limit, so the quotes, names and braces around it
  // are sure to take the file over.
  AppStore huge{{{"g", "Huge", {{"k", "Key", std::string(MAX_STORE_BYTES, 'a')}}}}};
  const std::size_t size = format_store_file(huge)->size();
  StoreSeen seen;
  // Fills `seen` from the file as it stands, so that the save given it below acts as one that
  // follows a load.
  ASSERT_TRUE(load_store(app_, &seen));
  // The cast gives both entries of the list the same type; nullptr and &seen would not agree on
  // one.
  for (StoreSeen* with : {static_cast<StoreSeen*>(nullptr), &seen}) {
    SCOPED_TRACE(with ? "a window's save" : "keyvane-invoke's save");
    // The message gives the exact size of the formatted text. Unlike the failures built with
    // failed(), it names no file.
    EXPECT_EQ(
        save_store(app_, huge, with),
        std::unexpected("could not write store: the catalogue would be " + std::to_string(size) +
                        " bytes, more than the 128 MiB Keyvane can read back"));
    EXPECT_EQ(testing::read_file(file()), before);
    EXPECT_EQ(names_in(dir()), std::vector<std::string>{"store.json"});
  }
}

// Sets the process's umask for one test.
class ScopedUmask {
 public:
  // umask() returns the mask it replaces, which is how the old one is learned. The mask belongs to
  // the whole process, so it should be held only around the call under test.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  // A copy would put the old mask back a second time, possibly after another one had been set.
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

TEST_F(StoreDisk, EveryFolderMadeIsPrivateWhateverTheUmask) {
  // With mask 0 a folder made with default rights would be open to everyone. With 0277 the owner's
  // write bit is masked: asking for 0700 yields 0500, in which the next folder could not be made.
  // The mode therefore has to be right after each step, before going one level deeper.
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
    SCOPED_TRACE(mask);
    fs::remove_all(root_ / "share");
    // Two levels that do not exist yet, so the call makes three folders, with the program's own as
    // the last.
    data_home_ = root_ / "share" / "deep";
    env_.emplace("XDG_DATA_HOME", data_home_.c_str());
    {
      // Confined to this block so that the checks and the next round's cleanup run under the usual
      // mask.
      ScopedUmask umask(mask);
      auto saved = save_store(app_, kSmall);
      ASSERT_TRUE(saved.has_value()) << saved.error();
    }
    for (const fs::path& made : {root_ / "share", data_home_, dir()}) {
      EXPECT_EQ(mode_of(made), 0700u) << made;
    }
    EXPECT_EQ(mode_of(file()), 0600u);
  }
  EXPECT_EQ(mode_of(root_), 0700u) << "a folder that was there is left as it was";
}

TEST_F(StoreDisk, SaveThroughASymbolicLinkReplacesTheFileItLeadsTo) {
  struct Case {
    std::string label;
    std::function<fs::path(const fs::path& synced)> link;  // makes store.json; returns the file
  };
  const std::vector<Case> cases{
      {"absolute link",
       [&](const fs::path& synced) {
         fs::create_symlink(synced / "store.json", file());
         return synced / "store.json";
       }},
      {"relative link",
       [&](const fs::path&) {
         // A relative link is read from the folder that holds it: from share/com.brontel.keyvane
         // two steps up lead to root_, and from there into synced.
         fs::create_symlink("../../synced/store.json", file());
         return root_ / "synced" / "store.json";
       }},
      {"link to a link",
       [&](const fs::path& synced) {
         fs::create_symlink("real.json", synced / "store.json");
         fs::create_symlink(synced / "store.json", file());
         return synced / "real.json";
       }},
      {"a chain of links",
       [&](const fs::path& synced) {
         fs::create_symlink(synced / "1.json", file());
         // Makes 1.json to 4.json, each pointing at the next by its bare name. With store.json in
         // front that is five links to follow before 5.json, the real file.
         for (int i = 1; i < 5; ++i) {
           fs::create_symlink(std::to_string(i + 1) + ".json",
                              synced / (std::to_string(i) + ".json"));
         }
         return synced / "5.json";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Starts over for each row, because the links and files of the one before would be in the way.
    fs::remove_all(root_);
    fs::create_directories(dir());
    const fs::path synced = root_ / "synced";
    fs::create_directories(synced);
    const fs::path target = c.link(synced);
    // Written after the links, which may be made before their target exists, and written to the
    // target's own path so the links play no part in it.
    write_bytes(target, format_store_file(AppStore{}).value());

    ASSERT_EQ(load_store(app_), AppStore{});
    auto saved = save_store(app_, kSmall);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_TRUE(fs::is_symlink(file())) << "the link is kept";
    EXPECT_EQ(testing::read_file(target), format_store_file(kSmall).value());
    // write_bytes() created this file under the usual mask, so 0600 shows that the rules for a new
    // private file hold at the far end of a link too.
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(names_in(dir()), std::vector<std::string>{"store.json"});
    EXPECT_EQ(load_store(app_), kSmall);
  }
}

TEST_F(StoreDisk, DanglingLinkIsRefusedOnLoadAndNothingIsWritten) {
  fs::create_directories(dir());
  // The folder is absent as well as the file, as with a disk that is not mounted. This must not
  // pass for a first start: the user would see an empty catalogue while the real one is elsewhere.
  const fs::path gone = root_ / "unmounted" / "store.json";
  fs::create_symlink(gone, file());
  auto loaded = load_store(app_);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error(), "could not read store: " + file().string() + " is a symbolic link to " +
                                gone.string() + ", which does not exist");
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_FALSE(fs::exists(root_ / "unmounted"));
  EXPECT_EQ(names_in(dir()), std::vector<std::string>{"store.json"});
}

TEST_F(StoreDisk, LoopOfLinksIsRefusedOnLoadAndSave) {
  fs::create_directories(dir());
  // The two names point at each other, so following them never reaches a file and the system gives
  // up with error 40.
  fs::create_symlink(dir() / "other.json", file());
  fs::create_symlink(file(), dir() / "other.json");
  const std::string loop = "Too many levels of symbolic links (os error 40)";
  EXPECT_EQ(load_store(app_), std::unexpected(failed("could not read store", loop)));
  EXPECT_EQ(save_store(app_, kSmall), std::unexpected(failed("could not write store", loop)));
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(names_in(dir()), (std::vector<std::string>{"other.json", "store.json"}));
}

TEST_F(StoreDisk, ReadOnlyFileIsNotReplaced) {
  // Mode bits alone do not stop root, who runs these tests on CI; the save must refuse anyway.
  for (const bool through_link : {false, true}) {
    SCOPED_TRACE(through_link ? "through a link" : "in place");
    fs::remove_all(root_);
    fs::create_directories(dir());
    fs::path target = file();
    if (through_link) {
      // The target lies outside the program's folder, so its rights have to be looked up at the
      // end of the link and not at store.json.
      target = root_ / "elsewhere.json";
      fs::create_symlink(target, file());
    }
    const std::string before = format_store_file(kSmall).value();
    write_bytes(target, before);
    fs::permissions(target, fs::perms(0400));

    auto saved = save_store(app_, large_store());
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), failed("could not write store", "Permission denied (os error 13)"));
    EXPECT_EQ(testing::read_file(target), before);
    EXPECT_EQ(mode_of(target), 0400u);
    EXPECT_EQ(names_in(dir()), std::vector<std::string>{"store.json"});
    // Counts what stands beside the target. Through the link that is elsewhere.json and share,
    // hence 2; in place it is store.json alone.
    EXPECT_EQ(names_in(target.parent_path()).size(), through_link ? 2u : 1u) << "no copy left";
    EXPECT_EQ(load_store(app_), kSmall) << "still readable";
  }
}

TEST_F(StoreDisk, OversizedFileIsRefusedBeforeItIsRead) {
  ASSERT_TRUE(store_path(app_).has_value());
  // One byte over the limit tests the edge itself. 3 << 30 is 3,221,225,472, more than a signed
  // 32-bit number holds, so a size cut to that width would be noticed.
  for (const std::uintmax_t size : {std::uintmax_t{MAX_STORE_BYTES} + 1, std::uintmax_t{3} << 30}) {
    SCOPED_TRACE(size);
    // Emptied before it is resized, so the file is one hole of the wanted length in each round.
    write_bytes(file(), "");
    fs::resize_file(file(), size);  // sparse: no disk is used
    auto loaded = load_store(app_);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), failed("could not read store", "it is ") + std::to_string(size) +
                                  " bytes long, more than the " + std::to_string(MAX_STORE_BYTES) +
                                  " bytes allowed");
    EXPECT_EQ(fs::file_size(file()), size);
  }
}

// Ages a file's modification time by `age`.
void make_old(const fs::path& path, std::chrono::seconds age) {
  const auto when = std::chrono::system_clock::now() - age;
  // utimensat() takes the access time first and the modification time second; both get the same
  // whole second.
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = std::chrono::system_clock::to_time_t(when);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(StoreDisk, SaveSweepsCopiesThatKilledSavesLeftBehind) {
  ASSERT_TRUE(save_store(app_, kSmall).has_value());
  const std::string catalogue = format_store_file(large_store()).value();
  auto leave = [&](const std::string& name, std::chrono::seconds age) {
    write_bytes(dir() / name, catalogue);
    make_old(dir() / name, age);
  };
  // These names vary one thing at a time. A save's copy is called .store.json. and six more
  // characters, and is swept only if it is also old, a regular file and not locked. Just the first
  // of them meets all of that.
  leave(".store.json.Ab3xYz", std::chrono::hours(1));    // a killed save's copy
  leave(".store.json.Q0q0Q0", std::chrono::hours(1));    // another instance is still writing it
  leave(".store.json.fresh1", std::chrono::seconds(0));  // a save that has just begun
  leave(".store.json.toolong", std::chrono::hours(1));   // not a name saves use
  leave("notes.txt", std::chrono::hours(1));
  leave("backup.json.Ab3xYz", std::chrono::hours(1));  // the length of a copy's name, not its start
  // Not a copy, and opening it to look could wait for a writer for ever.
  ASSERT_EQ(::mkfifo((dir() / ".store.json.Pipe01").c_str(), 0600), 0);
  make_old(dir() / ".store.json.Pipe01", std::chrono::hours(1));
  const int writer = ::open((dir() / ".store.json.Q0q0Q0").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // The lock stands for a save still in progress in another instance. It belongs to this opening
  // of the file, so a save in the same process that opens the copy again finds it held.
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);

  ASSERT_TRUE(save_store(app_, kSmall).has_value());
  // Only .store.json.Ab3xYz is gone. The locked copy is as old as that one, so it is the lock that
  // keeps it.
  EXPECT_EQ(names_in(dir()),
            (std::vector<std::string>{".store.json.Pipe01", ".store.json.Q0q0Q0",
                                      ".store.json.fresh1", ".store.json.toolong",
                                      "backup.json.Ab3xYz", "notes.txt", "store.json"}));
  ::close(writer);

  // Closing the descriptor released the lock. The copy still carries its hour-old time, so this
  // save is free to remove it.
  ASSERT_TRUE(save_store(app_, kSmall).has_value());
  EXPECT_EQ(names_in(dir()), (std::vector<std::string>{".store.json.Pipe01", ".store.json.fresh1",
                                                       ".store.json.toolong", "backup.json.Ab3xYz",
                                                       "notes.txt", "store.json"}));
}

TEST(StoreDataDir, ChosenFromTheEnvironment) {
  struct Case {
    std::string label;
    const char* xdg;
    const char* home;
    std::string expected;  // a path, or the message when it starts with "could not"
  };
  // An empty or relative value is treated as if it were not set, for both variables. HOME is
  // turned to only when XDG_DATA_HOME gives nothing usable, and then .local/share is added to it.
  const std::vector<Case> cases{
      {"XDG_DATA_HOME wins", "/x/data", "/home/u", "/x/data/com.brontel.keyvane"},
      {"relative XDG_DATA_HOME is ignored", "rel/data", "/home/u",
       "/home/u/.local/share/com.brontel.keyvane"},
      {"empty XDG_DATA_HOME is ignored", "", "/home/u", "/home/u/.local/share/com.brontel.keyvane"},
      {"no XDG_DATA_HOME", nullptr, "/home/u", "/home/u/.local/share/com.brontel.keyvane"},
      {"neither", nullptr, nullptr,
       "could not resolve app data dir: neither XDG_DATA_HOME nor HOME is set to an absolute path"},
      {"relative HOME", nullptr, "home/u",
       "could not resolve app data dir: neither XDG_DATA_HOME nor HOME is set to an absolute path"},
      {"empty HOME", "rel", "",
       "could not resolve app data dir: neither XDG_DATA_HOME nor HOME is set to an absolute path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    auto dir = resolve_data_dir(kIdentifier);
    if (c.expected.starts_with("could not")) {
      ASSERT_FALSE(dir.has_value());
      // resolve_data_dir() gives only the reason; the store commands put the opening words in
      // front, which is why they are added here and not for the two calls below.
      EXPECT_EQ("could not resolve app data dir: " + dir.error(), c.expected);
      // The commands pass the same message on and touch nothing.
      auto loaded = load_store(StoreLocation{kIdentifier});
      ASSERT_FALSE(loaded.has_value());
      EXPECT_EQ(loaded.error(), c.expected);
      auto saved = save_store(StoreLocation{kIdentifier}, kSmall);
      ASSERT_FALSE(saved.has_value());
      EXPECT_EQ(saved.error(), c.expected);
    } else {
      ASSERT_TRUE(dir.has_value()) << dir.error();
      EXPECT_EQ(dir->string(), c.expected);
    }
  }
}

}  // namespace
}  // namespace keyvane
