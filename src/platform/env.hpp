#pragma once
#include <expected>
#include <optional>
#include <string>

namespace keyvane {

// The value of an environment variable; nullopt when it is not set (an empty value is a value).
std::optional<std::string> get_env(const std::string& name);

// Removes a variable from this process's environment, and so from every child's. Removing one
// that is not set is no failure.
void unset_env(const std::string& name);

// Sets an environment variable of this process, which every child started later inherits. The
// error is the system error text.
std::expected<void, std::string> set_env(const std::string& name, const std::string& value);

// The value of an environment variable that names a folder, when it is an absolute path;
// nullopt otherwise. A relative value would mean wherever the program happened to start.
std::optional<std::string> absolute_path_env(const std::string& name);

// True in the win32 build of the seam: where other layers must know which system's rules (its
// program folders, its executable names) apply, they ask here rather than test a macro.
bool runs_on_windows();

// The login name of the user running the program: on POSIX the password entry of the real user
// id, else $USER; on Windows %USERNAME%. nullopt when neither says.
std::optional<std::string> login_name();

}  // namespace keyvane
