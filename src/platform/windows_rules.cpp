/*
 * Holds the text side of starting a Windows program: building a command line and finding the file
 * a bare name stands for. windows_command_line quotes the program itself and passes each argument
 * through quote_windows_argument. search_windows_program puts the three fixed folders and the PATH
 * entries in one list and returns the first absolute candidate its callback accepts. Nothing here
 * calls the system, and no state is kept between calls.
 */
#include "platform/windows_rules.hpp"

#include <utility>

namespace keyvane {

std::string quote_windows_argument(std::string_view argument) {
  // An empty argument has to be written as a pair of quotes, or it would vanish from the command
  // line.
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal except in front of a quote, where each pair stands for one.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

std::string windows_command_line(std::string_view program, const std::vector<std::string>& args) {
  // The program's own name is read up to the closing quote with no backslash rules.
  std::string line = "\"" + std::string(program) + "\"";
  for (const auto& arg : args) {
    line += ' ';
    line += quote_windows_argument(arg);
  }
  return line;
}

bool is_bare_windows_name(std::string_view program) {
  return !program.empty() && program.find_first_of("\\/:") == std::string_view::npos;
}

bool is_absolute_windows_path(std::string_view path) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  const bool drive = path.size() >= 3 &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                     path[1] == ':' && separator(path[2]);
  const bool share =
      path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
  return drive || share;
}

namespace {

std::string join(std::string folder, const std::string& name) {
  // back() needs a non-empty folder; the search calls this only after the absolute path test,
  // which demands three characters.
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder + name;
}

}  // namespace

std::optional<std::string> search_windows_program(
    const std::string& name, const WindowsSearchFolders& folders,
    const std::function<bool(const std::string&)>& is_file) {
  std::vector<std::string> order = {folders.program_folder, folders.system_folder,
                                    folders.windows_folder};
  if (folders.path) {
    // A folder whose name holds a ';' is written in quotes; the quotes are no part of it.
    std::string entry;
    bool quoted = false;
    for (const char c : *folders.path) {
      // A quote only switches the mode and is dropped, so "C:\a;b";C:\c yields C:\a;b and C:\c.
      if (c == '"') {
        quoted = !quoted;
      } else if (c == ';' && !quoted) {
        order.push_back(std::exchange(entry, {}));
      } else {
        entry += c;
      }
    }
    order.push_back(std::move(entry));
  }
  for (const auto& folder : order) {
    if (!is_absolute_windows_path(folder)) continue;
    std::string candidate = join(folder, name);
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace keyvane
