#pragma once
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
// that someone else creates meanwhile, is fine. `dir` itself is made accessible to its owner
// only; parents get the default access. The error is the system error text.
std::expected<void, std::string> create_data_dir(const std::filesystem::path& dir);

// All bytes of a regular file, as many as its size said when it was opened; std::nullopt when
// there is no file. Anything else standing there (a named pipe, a device) is refused without
// waiting on it. The error is the system error text, or says what stands there instead.
std::expected<std::optional<std::string>, std::string> read_whole_file(
    const std::filesystem::path& file);

// Replaces `file` with `bytes` in one step: a private temporary file beside it is written,
// flushed to the disk and moved over it, so `file` holds either the old or the new bytes and
// ends up accessible to its owner only. On failure the temporary file is gone again and the
// error is the system error text. Copies that earlier saves were killed before renaming are
// removed after a successful save, unless a running save may still own them. The process
// ignores SIGXFSZ from the first call on, so a write past the file-size limit fails instead of
// ending the program.
std::expected<void, std::string> replace_file(const std::filesystem::path& file,
                                              std::string_view bytes);

}  // namespace keyvane
