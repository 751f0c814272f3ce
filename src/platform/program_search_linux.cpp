/*
 * Checks paths with stat and access, and walks a colon-separated folder list for a program. The
 * walk leaves the verdict on each candidate to the caller's predicate and stops at the first
 * accepted. Nothing is cached, so an answer can be stale when used.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "platform/program_search.hpp"

namespace keyvane {

bool path_exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool is_executable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

namespace {

std::string default_search_path() {
  // What execvp falls back to when PATH is unset.
  std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
  if (size == 0) return "/bin:/usr/bin";
  std::string value(size, '\0');
  ::confstr(_CS_PATH, value.data(), size);
  // The size confstr reports counts the terminating null, which would otherwise stick to the last
  // folder's name.
  value.resize(size - 1);
  return value;
}

}  // namespace

std::optional<std::string> search_path(
    const std::string& name, const std::optional<std::string>& path_value,
    const std::function<bool(const std::string&)>& is_executable) {
  // A PATH that is set but empty gets no default: its single empty entry is skipped and the result
  // is nullopt.
  const std::string list = path_value ? *path_value : default_search_path();
  std::string_view rest = list;
  for (;;) {
    const auto colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    if (!entry.empty() && entry.front() == '/') {
      std::string candidate(entry);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      if (is_executable(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace keyvane
