// The store commands: where store.json lives, and reading and replacing it whole.
#include "store/store.hpp"

#include <functional>

#include "common/utf8.hpp"
#include "platform/data_dir.hpp"
#include "platform/whole_file.hpp"

namespace keyvane {

namespace {

StoreSeen::Digest digest_of(std::string_view bytes) {
  return {bytes.size(), std::hash<std::string_view>{}(bytes)};
}

// "could not write store: /home/ann/.local/share/com.brontel.keyvane/store.json: Permission
// denied (os error 13)": the user needs to know which file to repair, move or chmod. A failure
// that names the file itself already (a link to nothing) is not told it twice.
std::string failed_on(std::string_view step, const std::filesystem::path& path,
                      const std::string& error) {
  const std::string named = path.string();
  if (error.starts_with(named)) return std::string(step) + ": " + error;
  return std::string(step) + ": " + named + ": " + error;
}

void remember(StoreSeen* seen, const std::optional<std::string>& bytes) {
  if (!seen) return;
  seen->digest = bytes ? std::optional(digest_of(*bytes)) : std::nullopt;
}

bool is_seen(const StoreSeen& seen, const std::optional<std::string>& bytes) {
  return (bytes ? std::optional(digest_of(*bytes)) : std::nullopt) == seen.digest;
}

// Whether the file is still what this window last read or wrote. A file that cannot be read
// for the check is not written either.
std::expected<void, std::string> unchanged_since_seen(const std::filesystem::path& path,
                                                      const StoreSeen& seen) {
  auto bytes = read_whole_file(path, MAX_STORE_BYTES);
  if (!bytes) return std::unexpected(failed_on("could not write store", path, bytes.error()));
  if (!is_seen(seen, *bytes)) return std::unexpected(std::string(STORE_CHANGED_OUTSIDE));
  return {};
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::expected<std::filesystem::path, std::string> store_path(const StoreLocation& location) {
  auto dir = resolve_data_dir(location.identifier);
  if (!dir) return std::unexpected("could not resolve app data dir: " + dir.error());
  if (auto made = create_data_dir(*dir); !made) {
    return std::unexpected("could not create app data dir: " + made.error());
  }
  return *dir / "store.json";
}

std::expected<AppStore, std::string> load_store(const StoreLocation& location, StoreSeen* seen,
                                                std::optional<std::uint64_t> generation) {
  auto path = store_path(location);
  if (!path) return std::unexpected(path.error());
  auto bytes = read_whole_file(*path, MAX_STORE_BYTES);
  if (!bytes) return std::unexpected(failed_on("could not read store", *path, bytes.error()));
  if (!*bytes) {
    remember(seen, *bytes);
    if (seen) seen->generation = generation;
    return AppStore{};
  }
  if (!is_valid_utf8(**bytes)) {
    return std::unexpected(
        failed_on("could not read store", *path, "stream did not contain valid UTF-8"));
  }
  // Refused like any other character before the value, but in words a person can act on: an
  // editor added it.
  if ((*bytes)->starts_with(kByteOrderMark)) {
    return std::unexpected(
        failed_on("could not parse store", *path,
                  "store.json starts with a byte order mark at line 1 column 1"));
  }
  auto store = parse_store_file(**bytes);
  if (!store) return std::unexpected(failed_on("could not parse store", *path, store.error()));
  // Only a file the page was shown counts as seen: one it could not be shown (another program's
  // edit half done, say) is still someone else's, and the next save must not replace it unasked.
  remember(seen, *bytes);
  if (seen) seen->generation = generation;
  return store;
}

std::expected<std::optional<std::string>, std::string> save_store(const StoreLocation& location,
                                                                  const AppStore& store,
                                                                  StoreSeen* seen,
                                                                  SaveOptions options) {
  if (seen && options.generation && options.generation != seen->generation) {
    return std::unexpected(std::string(STORE_SUPERSEDED));
  }
  auto path = store_path(location);
  if (!path) return std::unexpected(path.error());
  auto text = format_store_file(store);
  if (!text) return std::unexpected("could not serialize store: " + text.error());
  // A file the window could not read back would leave it on "Loading…" at the next start.
  if (text->size() > MAX_STORE_BYTES) {
    return std::unexpected("could not write store: the catalogue would be " +
                           std::to_string(text->size()) + " bytes, more than the " +
                           std::to_string(MAX_STORE_BYTES / (1024 * 1024)) +
                           " MiB Keyvane can read back");
  }
  const bool guarded = seen && !options.overwrite;
  if (guarded) {
    if (auto unchanged = unchanged_since_seen(*path, *seen); !unchanged) {
      return std::unexpected(unchanged.error());
    }
  }
  const ReplaceGuard guard{
      [seen](const std::optional<std::string>& bytes) { return is_seen(*seen, bytes); },
      MAX_STORE_BYTES};
  auto replaced = replace_file(*path, *text, guarded ? &guard : nullptr);
  if (!replaced) {
    if (replaced.error() == REPLACE_REFUSED) return std::unexpected(STORE_CHANGED_OUTSIDE);
    return std::unexpected(failed_on("could not write store", *path, replaced.error()));
  }
  // The file holds what was written, whatever the rest of this says: the next save compares
  // against it.
  remember(seen, *text);
  if (replaced->kept) {
    return "store.json was changed by another program while Keyvane saved it: Keyvane's "
           "catalogue was written, and the other version is kept in " +
           replaced->kept->string();
  }
  if (replaced->unflushed) {
    return "the change was saved, but it may not survive a power loss: could not flush the "
           "folder of store.json: " +
           *replaced->unflushed;
  }
  return std::optional<std::string>();
}

}  // namespace keyvane
