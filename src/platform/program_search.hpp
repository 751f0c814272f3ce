#pragma once
#include <functional>
#include <optional>
#include <string>

namespace keyvane {

// True when a status query on the path succeeds, following links; a directory counts.
bool path_exists(const std::string& path);

// A regular file (links followed) that this process may execute.
bool is_executable_file(const std::string& path);

// The program search of a POSIX start: each absolute directory of `path_value` in order,
// joined with `name`, the first that `is_executable` accepts. Empty and relative entries are
// skipped, so the current directory is never searched. An unset PATH (nullopt) means the
// system's default path. (A Windows start searches by windows_rules.hpp's order.)
std::optional<std::string> search_path(
    const std::string& name, const std::optional<std::string>& path_value,
    const std::function<bool(const std::string&)>& is_executable);

}  // namespace keyvane
