#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/json_reader.hpp"

namespace keyvane {

struct HeadscaleKey {
  std::string id;
  std::string name;
  std::string authKey;
  bool operator==(const HeadscaleKey&) const = default;
};

struct KeyGroup {
  std::string id;
  std::string name;
  std::vector<HeadscaleKey> keys;
  bool operator==(const KeyGroup&) const = default;
};

struct AppStore {
  std::vector<KeyGroup> groups;
  bool operator==(const AppStore&) const = default;
};

// Where the catalogue lives: the application identifier names its data folder.
struct StoreLocation {
  std::string identifier;
};

// The file's exact text: two-space indentation, members in record order, no final line feed.
std::expected<std::string, std::string> format_store_file(const AppStore& store);
// The same value as compact JSON text (no white space), as the page is handed it.
std::expected<std::string, std::string> format_store_value(const AppStore& store);

// Strict reading of the file's text (already valid UTF-8). The error is a description that
// ends in " at line L column C".
std::expected<AppStore, std::string> parse_store_file(std::string_view text);

// The same reading rules for a store that is one value inside a larger text (a call's
// argument): reads the next value of `in` into `store`. A fault is left in `in`; its
// description (without position) is what a caller reports.
bool read_store_value(JsonReader& in, AppStore& store);

// The records as a command's reply value, members in record order.
Json store_to_json(const AppStore& store);

// The largest store.json that load_store reads: some 500,000 keys, far past what the page can
// show, and a bound on what a stray or hostile file can make the program allocate.
inline constexpr std::size_t MAX_STORE_BYTES = std::size_t{128} * 1024 * 1024;

// Path of store.json; creates the data folder on the way.
std::expected<std::filesystem::path, std::string> store_path(const StoreLocation& location);

// What one window last read from store.json or wrote to it, so that its next save can tell
// whether another program (a second window, a script through keyvane-invoke, a person with an
// editor) has written the file since. A digest of the bytes, not the bytes: the catalogue may be
// large. It catches accidents, not an adversary, who could write the file anyway. It is kept on
// the native side rather than handed to the page, so load_store still answers with the
// catalogue alone for every caller. Used from one thread at a time (the window's store queue),
// so it takes no lock.
struct StoreSeen {
  struct Digest {
    std::size_t size = 0;
    std::size_t hash = 0;
    bool operator==(const Digest&) const = default;
  };
  // std::nullopt: there was no file. A window that has read nothing yet has seen no file: it
  // may create one, but not replace one it was never shown (its first load failed, say).
  std::optional<Digest> digest;
  // Which reading of the file the page shows: the number the page gave the load that read it.
  // A save made from an older reading (queued before a Reload's answer reached the page) must
  // not write that catalogue over the file the page now shows.
  std::optional<std::uint64_t> generation;
};

inline constexpr const char* STORE_CHANGED_OUTSIDE =
    "could not write store: store.json was changed by another program since Keyvane last read it";

// A window save that carries the number of a reading other than the latest one.
inline constexpr const char* STORE_SUPERSEDED =
    "could not write store: the catalogue was read from store.json again before this save arrived";

struct SaveOptions {
  // Write over whatever another program wrote since.
  bool overwrite = false;
  // The reading the saved catalogue was made from (see StoreSeen::generation).
  std::optional<std::uint64_t> generation;
};

// With `seen`, a load remembers what it read, and `generation` with it, once it has read a
// catalogue from it (a file it cannot read one from leaves `seen` as it was). A save with `seen`
// replaces the file only while it is what `seen` remembers (a file deleted or created meanwhile
// counts as changed), unless `overwrite`; otherwise it fails with STORE_CHANGED_OUTSIDE and writes
// nothing. The file is looked at before the copy is written and again right before it is moved
// into place; a file that another program replaced after that is kept as
// store.json.conflict-TIME, which the save's note names. A save whose generation is not the
// latest load's fails with STORE_SUPERSEDED, overwrite or not. Without `seen` a save always
// writes.
//
// A save that worked may come with a note for the user: the other program's version that was
// kept, or that the folder could not be flushed. Either way the file holds the new catalogue,
// and `seen` knows it.
std::expected<AppStore, std::string> load_store(const StoreLocation& location,
                                                StoreSeen* seen = nullptr,
                                                std::optional<std::uint64_t> generation = {});
std::expected<std::optional<std::string>, std::string> save_store(const StoreLocation& location,
                                                                  const AppStore& store,
                                                                  StoreSeen* seen = nullptr,
                                                                  SaveOptions options = {});

}  // namespace keyvane
