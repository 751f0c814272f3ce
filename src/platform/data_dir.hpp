#pragma once
#include <expected>
#include <filesystem>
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

}  // namespace keyvane
