#pragma once
// The text rules of starting a program on Windows, apart from the system calls, so that every
// build can test them: how a command line is quoted and where a bare program name is looked for.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keyvane {

// One argument written so that CommandLineToArgvW and the C runtime's parser both give it back
// unchanged: left as it is when it is non-empty and holds no blank or quote, otherwise quoted,
// with the backslashes before a quote (and at the end) doubled.
std::string quote_windows_argument(std::string_view argument);

// The program in quotes (a Windows path cannot hold one), then each argument quoted as above,
// separated by single spaces.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& args);

// True for a name with no folder in it ("tailscale.exe"), which the program search resolves.
bool is_bare_windows_name(std::string_view program);

// "C:\..." (or "C:/...") and "\\server\share\...": paths that mean the same whatever the
// current folder and drive are.
bool is_absolute_windows_path(std::string_view path);

// Where a bare name is looked for, in order: the folder of the running program, the system
// folder, the Windows folder, then each entry of PATH (split on ';', surrounding quotes taken
// off). Empty and relative entries are skipped, so the current folder is never searched.
struct WindowsSearchFolders {
  std::string program_folder;
  std::string system_folder;
  std::string windows_folder;
  std::optional<std::string> path;
};

// The first folder joined with `name` that `is_file` accepts.
std::optional<std::string> search_windows_program(
    const std::string& name, const WindowsSearchFolders& folders,
    const std::function<bool(const std::string&)>& is_file);

}  // namespace keyvane
