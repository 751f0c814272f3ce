// A window's saves on a disk that misbehaves (tests/fakes/fault_inject.c, preloaded): another
// program's save landing while the copy is flushed, or right before it is moved into place, and
// a folder that cannot be flushed after the move.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "../support/temp_env.hpp"
#include "platform/whole_file.hpp"
#include "store/store.hpp"

// Built with AddressSanitizer, the preloaded shim comes before its runtime in the list of
// libraries, which the runtime refuses unless told that this is meant.
extern "C" __attribute__((used)) const char* __asan_default_options() {
  return "verify_asan_link_order=0";
}

namespace keyvane {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

const AppStore kOurs{{{"g1", "ours", {}}}};
const AppStore kTheirs{{{"g2", "theirs", {}}}};
const std::string kTheirText =
    "{\"groups\":[{\"id\":\"g3\",\"name\":\"theirs, later\",\"keys\":[]}]}";

std::optional<std::string> bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Folder {
  TempDir data;
  ScopedEnv xdg{"XDG_DATA_HOME", data.path().string()};
  StoreLocation app{"com.brontel.keyvane"};

  fs::path dir() const { return data.path() / app.identifier; }
  fs::path file() const { return dir() / "store.json"; }
  // What is in the folder apart from store.json.
  std::vector<fs::path> others() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir())) {
      if (entry.path() != file()) found.push_back(entry.path());
    }
    return found;
  }
};

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Another program's save, ready to land: its text written beside the folder, moved over
// store.json when the fault says so.
fs::path their_save(const Folder& folder) {
  const fs::path ready = folder.data.path() / "their-store.json";
  std::ofstream(ready, std::ios::binary) << kTheirText;
  return ready;
}

TEST(StoreFaults, ASaveLandingWhileTheCopyIsFlushedIsNotWrittenOver) {
  Folder folder;
  StoreSeen seen;
  ASSERT_TRUE(save_store(folder.app, kTheirs));
  ASSERT_TRUE(load_store(folder.app, &seen));
  const fs::path ready = their_save(folder);
  ScopedEnv fault("KEYVANE_FAULT_FSYNC_RENAME", ready.string() + " " + folder.file().string());

  EXPECT_EQ(save_store(folder.app, kOurs, &seen),
            std::unexpected(std::string(STORE_CHANGED_OUTSIDE)));
  EXPECT_EQ(bytes_of(folder.file()), kTheirText) << "the other program's save is gone";
  EXPECT_TRUE(folder.others().empty()) << folder.others().front();
}

// Past the last look, only the move remains: the file it displaced is looked at once more,
// and kept when it is not what the window knew.
TEST(StoreFaults, ASaveLandingRightBeforeTheMoveIsKeptBesideTheFile) {
  struct Case {
    const char* name;
    bool file_before;
    bool lands;  // whether the other save lands between the last look and the move
    bool kept;
    const char* outcome;  // the save's error, or "" for a save that worked
  };
  const Case cases[] = {
      {"nobody else saved", true, false, false, ""},
      {"a save replaced the file", true, true, true, ""},
      {"a file appeared where there was none", false, true, false, STORE_CHANGED_OUTSIDE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    fs::create_directories(folder.dir());
    if (c.file_before) std::ofstream(folder.file(), std::ios::binary) << "old";
    const fs::path ready = their_save(folder);
    const std::optional<std::string> seen_bytes =
        c.file_before ? std::optional<std::string>("old") : std::nullopt;
    int looks = 0;
    const ReplaceGuard guard{[&](const std::optional<std::string>& bytes) {
                               // The first look is the last before the move; the other save
                               // lands just after it.
                               if (looks++ == 0 && c.lands) fs::rename(ready, folder.file());
                               return bytes == seen_bytes;
                             },
                             MAX_STORE_BYTES};

    auto replaced = replace_file(folder.file(), "ours", &guard);
    if (*c.outcome != '\0') {
      ASSERT_FALSE(replaced);
      EXPECT_EQ(replaced.error(), REPLACE_REFUSED);
      EXPECT_EQ(bytes_of(folder.file()), kTheirText);
      EXPECT_TRUE(folder.others().empty());
      continue;
    }
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(bytes_of(folder.file()), "ours");
    if (!c.kept) {
      EXPECT_EQ(replaced->kept, std::nullopt);
      EXPECT_TRUE(folder.others().empty()) << folder.others().front();
      continue;
    }
    ASSERT_TRUE(replaced->kept);
    EXPECT_EQ(folder.others(), std::vector<fs::path>{*replaced->kept});
    EXPECT_TRUE(replaced->kept->filename().string().starts_with("store.json.conflict-"))
        << *replaced->kept;
    EXPECT_EQ(bytes_of(*replaced->kept), kTheirText);
    EXPECT_EQ(mode_of(*replaced->kept), 0600u);
  }
}

TEST(StoreFaults, TheVersionKeptIsNamedInTheSavesNote) {
  Folder folder;
  StoreSeen seen;
  ASSERT_TRUE(save_store(folder.app, kTheirs));
  ASSERT_TRUE(load_store(folder.app, &seen));
  const fs::path ready = their_save(folder);
  ScopedEnv fault("KEYVANE_FAULT_MOVE_RENAME", ready.string() + " " + folder.file().string());

  auto saved = save_store(folder.app, kOurs, &seen);
  ASSERT_TRUE(saved) << saved.error();
  const auto others = folder.others();
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(bytes_of(others[0]), kTheirText);
  EXPECT_EQ(*saved,
            "store.json was changed by another program while Keyvane saved it: Keyvane's "
            "catalogue was written, and the other version is kept in " +
                others[0].string());
  // The file holds the window's catalogue now, and the window knows it.
  EXPECT_EQ(bytes_of(folder.file()), *format_store_file(kOurs));
  auto again = save_store(folder.app, kOurs, &seen);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, std::nullopt);
}

TEST(StoreFaults, AFolderThatCannotBeFlushedIsAWarningAndTheWrittenFileCountsAsSeen) {
  Folder folder;
  StoreSeen seen;
  ASSERT_TRUE(save_store(folder.app, kTheirs));
  ASSERT_TRUE(load_store(folder.app, &seen));
  {
    ScopedEnv fault("KEYVANE_FAULT_DIR_FSYNC_ERRNO", "5");
    auto saved = save_store(folder.app, kOurs, &seen);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved,
              "the change was saved, but it may not survive a power loss: could not flush the "
              "folder of store.json: Input/output error (os error 5)");
    EXPECT_EQ(bytes_of(folder.file()), *format_store_file(kOurs));
  }
  // The next save knows the file as it wrote it.
  auto next = save_store(folder.app, kTheirs, &seen);
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(*next, std::nullopt);
  EXPECT_EQ(bytes_of(folder.file()), *format_store_file(kTheirs));
}

}  // namespace
}  // namespace keyvane
