// A window's saves against what another program wrote to store.json since the window last read
// or wrote it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "../support/temp_env.hpp"
#include "store/store.hpp"

namespace keyvane {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

const AppStore kOurs{{{"g1", "ours", {}}}};
const AppStore kTheirs{{{"g2", "theirs", {}}}};

struct Folder {
  TempDir data;
  ScopedEnv xdg{"XDG_DATA_HOME", data.path().string()};
  StoreLocation app{"com.brontel.keyvane"};

  fs::path file() const { return data.path() / app.identifier / "store.json"; }
  std::optional<std::string> bytes() const {
    std::ifstream in(file(), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void write(const std::string& bytes) const { std::ofstream(file(), std::ios::binary) << bytes; }
};

TEST(StoreSeen, AWindowSaveReplacesOnlyWhatItLastReadOrWrote) {
  // What the other program writes: not what the window read.
  const std::string theirs = "{\"groups\":[]}";
  struct Case {
    const char* name;
    bool file_at_load;
    std::function<void(const Folder&)> meanwhile;
    bool overwrite;
    bool written;
  };
  const Case cases[] = {
      {"nobody else wrote", true, [](const Folder&) {}, false, true},
      {"nobody else wrote, no file", false, [](const Folder&) {}, false, true},
      {"rewritten with the same bytes", true, [](const Folder& f) { f.write(*f.bytes()); }, false,
       true},
      {"another program wrote", true, [&](const Folder& f) { f.write(theirs); }, false, false},
      {"a file appeared", false, [&](const Folder& f) { f.write(theirs); }, false, false},
      {"the file was deleted", true, [](const Folder& f) { fs::remove(f.file()); }, false, false},
      {"another program wrote, overwrite chosen", true, [&](const Folder& f) { f.write(theirs); },
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    StoreSeen seen;
    if (c.file_at_load) {
      ASSERT_TRUE(save_store(folder.app, kTheirs));
    }
    ASSERT_TRUE(load_store(folder.app, &seen));
    c.meanwhile(folder);
    const auto before = folder.bytes();

    auto saved = save_store(folder.app, kOurs, &seen, {.overwrite = c.overwrite, .generation = {}});
    if (c.written) {
      ASSERT_TRUE(saved) << saved.error();
      EXPECT_EQ(folder.bytes(), *format_store_file(kOurs));
      // What it wrote is what it knows now: the next save goes through too.
      EXPECT_TRUE(save_store(folder.app, kOurs, &seen));
    } else {
      EXPECT_EQ(saved, std::unexpected(std::string(STORE_CHANGED_OUTSIDE)));
      EXPECT_EQ(folder.bytes(), before) << "nothing may be written";
      // Saying it again changes nothing; reading the file anew lets the next save through.
      EXPECT_FALSE(save_store(folder.app, kOurs, &seen));
      ASSERT_TRUE(load_store(folder.app, &seen));
      EXPECT_TRUE(save_store(folder.app, kOurs, &seen));
    }
  }
}

// A load that cannot read the file: the page keeps its own catalogue (a Reload after an outside
// change) or none at all (the window's first load), and the user has not seen the file, so no
// save (an edit, or the retry every status poll makes) may write over it unasked.
TEST(StoreSeen, ALoadThatCannotReadTheFileLetsNoSaveThrough) {
  const struct {
    const char* name;
    std::string theirs;
  } cases[] = {
      {"not JSON", "{\"groups\": [ {\"id\": \"g2\", \"name\": \"half an edit\","},
      {"not UTF-8", "{\"groups\":[{\"id\":\"g2\",\"name\":\"\xff\",\"keys\":[]}]}"},
      {"not a catalogue", "{\"groups\": 7}"},
  };
  for (const bool first_load : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (first_load ? ", first load" : ", reload"));
      Folder folder;
      StoreSeen seen;
      if (first_load) {
        fs::create_directories(folder.file().parent_path());
        folder.write(c.theirs);
      } else {
        ASSERT_TRUE(save_store(folder.app, kTheirs));
        ASSERT_TRUE(load_store(folder.app, &seen));
        folder.write(c.theirs);
        ASSERT_FALSE(save_store(folder.app, kOurs, &seen));
      }

      EXPECT_FALSE(load_store(folder.app, &seen));
      EXPECT_EQ(save_store(folder.app, kOurs, &seen),
                std::unexpected(std::string(STORE_CHANGED_OUTSIDE)));
      EXPECT_EQ(folder.bytes(), c.theirs) << "the other program's file is gone";
      // The user's own choice still writes.
      EXPECT_TRUE(save_store(folder.app, kOurs, &seen, {.overwrite = true, .generation = {}}));
      EXPECT_EQ(folder.bytes(), *format_store_file(kOurs));
    }
  }
}

// A Reload reads the other program's file while saves made from the window's older catalogue
// may still be on their way: those must not write it over the file the page is about to show.
TEST(StoreSeen, ASaveFromAnOlderReadingIsRefused) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> save_generation;
    bool overwrite;
    bool written;
  };
  const Case cases[] = {
      {"made from the latest reading", 2, false, true},
      {"made from the reading before", 1, false, false},
      {"made from the reading before, overwrite chosen", 1, true, false},
      {"made from a reading never asked for", 3, false, false},
      {"from a caller that numbers no readings", std::nullopt, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    StoreSeen seen;
    ASSERT_TRUE(save_store(folder.app, kOurs));
    ASSERT_TRUE(load_store(folder.app, &seen, 1));
    // Another program wrote; the window's Reload reads it.
    ASSERT_TRUE(save_store(folder.app, kTheirs));
    ASSERT_TRUE(load_store(folder.app, &seen, 2));

    auto saved = save_store(folder.app, kOurs, &seen,
                            {.overwrite = c.overwrite, .generation = c.save_generation});
    if (c.written) {
      ASSERT_TRUE(saved) << saved.error();
      EXPECT_EQ(folder.bytes(), *format_store_file(kOurs));
    } else {
      EXPECT_EQ(saved, std::unexpected(std::string(STORE_SUPERSEDED)));
      EXPECT_EQ(folder.bytes(), *format_store_file(kTheirs));
    }
  }
}

TEST(StoreSeen, WithoutOneEverySaveWrites) {
  Folder folder;
  ASSERT_TRUE(save_store(folder.app, kTheirs));
  folder.write("{\"groups\":[]}");
  ASSERT_TRUE(save_store(folder.app, kOurs));
  EXPECT_EQ(folder.bytes(), *format_store_file(kOurs));
}

}  // namespace
}  // namespace keyvane
