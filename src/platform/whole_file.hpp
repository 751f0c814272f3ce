#pragma once
#include <cstddef>
#include <expected>
#include <filesystem>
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

// Replaces `file` with `bytes` in one step: a private temporary file beside it is written,
// flushed to the disk and moved over it, so `file` holds either the old or the new bytes and
// ends up accessible to its owner only. When `file` is a symbolic link, the file it leads to is
// replaced in its own folder and the link stays. A file its owner may not write (mode 0400) is
// not replaced, whoever runs the program: Permission denied. On failure the temporary file is gone
// again and the error is the system error text. Copies that earlier saves were killed before
// renaming are removed after a successful save, unless a running save may still own them. The
// process ignores SIGXFSZ from the first call on, so a write past the file-size limit fails instead
// of ending the program.
std::expected<void, std::string> replace_file(const std::filesystem::path& file,
                                              std::string_view bytes);

}  // namespace keyvane
