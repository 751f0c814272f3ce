#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "platform/data_dir.hpp"
#include "platform/env.hpp"
#include "platform/sys_error.hpp"

namespace keyvane {

namespace {

bool names_directory(const std::filesystem::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir that treats an existing directory as success, whoever made it. A folder made here is
// the owner's alone whatever the umask says: it may be the first of several this call makes
// above the data folder, and a umask of 000 would leave it open to everyone.
int make_private_directory(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0700) == 0) {
    if (::chmod(path.c_str(), 0700) != 0) return errno;
    return 0;
  }
  const int error = errno;
  if (error == EEXIST && names_directory(path)) return 0;
  return error;
}

}  // namespace

std::expected<std::filesystem::path, std::string> resolve_data_dir(std::string_view identifier) {
  // Relative values are ignored, as the XDG base directory rules ask; a folder named relative
  // to wherever the program happened to start would not be found again.
  if (auto data_home = absolute_path_env("XDG_DATA_HOME")) {
    return std::filesystem::path(*data_home) / identifier;
  }
  if (auto home = absolute_path_env("HOME")) {
    return std::filesystem::path(*home) / ".local" / "share" / identifier;
  }
  return std::unexpected(std::string("neither XDG_DATA_HOME nor HOME is set to an absolute path"));
}

std::expected<void, std::string> create_data_dir(const std::filesystem::path& dir) {
  // Walk up only as far as something exists, so folders that are there are never touched.
  std::vector<std::filesystem::path> missing;
  std::filesystem::path path = dir;
  for (;;) {
    const int error = make_private_directory(path);
    if (error == 0) break;
    const auto parent = path.parent_path();
    if (error != ENOENT || parent.empty() || parent == path) {
      return std::unexpected(sys_error_text(error));
    }
    missing.push_back(path);
    path = parent;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (const int error = make_private_directory(*it); error != 0) {
      return std::unexpected(sys_error_text(error));
    }
  }
  return {};
}

}  // namespace keyvane
