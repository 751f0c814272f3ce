#pragma once
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace keyvane {

// All bytes of a regular file, as many as its size said when it was opened; std::nullopt when
// there is no file. Anything else standing there (a named pipe, a device) is refused without
// waiting on it, and so is a file of more than `max_bytes`, before anything is read. A symbolic
// link whose file does not exist is refused too, naming both. The error is the system error
// text, or says what stands there instead, or how long the file is.
std::expected<std::optional<std::string>, std::string> read_whole_file(
    const std::filesystem::path& file, std::size_t max_bytes);

// What a replacement may put aside, for a caller that must not write over someone else's file.
// `accepts` is asked about what stands at the file right before the move (std::nullopt: no
// file), read with `max_bytes` as read_whole_file reads; when it says no, nothing is replaced.
// Where the system can swap the two names in one step (Linux), it is asked once more about the
// file the move displaced, which someone may have replaced after that last look: a file it
// refuses then is not lost but kept beside `file`, as FILE.conflict-TIME, accessible to its
// owner only.
struct ReplaceGuard {
  std::function<bool(const std::optional<std::string>& bytes)> accepts;
  std::size_t max_bytes = 0;
};

struct Replaced {
  // Where the displaced file the guard refused was kept.
  std::optional<std::filesystem::path> kept;
  // Set when the bytes are in place but the folder could not be flushed, so the change may
  // not survive a power loss: the system error text.
  std::optional<std::string> unflushed;
};

// The error replace_file gives when the guard refused the file standing there before the move.
inline constexpr const char* REPLACE_REFUSED = "refused by its guard";

// Replaces `file` with `bytes` in one step: a private temporary file beside it is written,
// flushed to the disk and moved over it, so `file` holds either the old or the new bytes and
// ends up accessible to its owner only. When `file` is a symbolic link, the file it leads to is
// replaced in its own folder and the link stays; a link to something that is not a regular file
// (a device, a named pipe, a folder) is refused with the words read_whole_file uses. A file its
// owner may not write (mode 0400) is not replaced, whoever runs the program: Permission denied.
// On failure the temporary file is gone again and the error is the system error text. Copies
// that earlier saves were killed before renaming are removed after a successful save, unless a
// running save may still own them. The process ignores SIGXFSZ from the first call on, so a
// write past the file-size limit fails instead of ending the program.
std::expected<Replaced, std::string> replace_file(const std::filesystem::path& file,
                                                  std::string_view bytes,
                                                  const ReplaceGuard* guard = nullptr);

// For the program's way out: removes the temporary copies of replacements still under way in
// this process (they hold the whole new text), and makes those replacements and every later one
// fail. Safe to call from any thread, while they run. Returns how many it removed.
std::size_t remove_unfinished_copies();

}  // namespace keyvane
