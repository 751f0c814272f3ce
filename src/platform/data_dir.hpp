#pragma once
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace keyvane {

// The per-user folder where the application keeps its data, joined with `identifier`. Nothing
// is created. The error is a plain description of why no such folder can be named.
std::expected<std::filesystem::path, std::string> resolve_data_dir(std::string_view identifier);

// Creates `dir` and any missing parents, outermost first. A folder that exists already, or
// that someone else creates meanwhile, is fine and left as it is; every folder made here is
// accessible to its owner only (0700 on POSIX, whatever the umask). The error is the system
// error text.
std::expected<void, std::string> create_data_dir(const std::filesystem::path& dir);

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
