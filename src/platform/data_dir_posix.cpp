#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/data_dir.hpp"
#include "platform/env.hpp"
#include "platform/handle_io.hpp"
#include "platform/sys_error.hpp"

namespace keyvane {

namespace {

bool names_directory(const std::filesystem::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir that treats an existing directory as success, whoever made it.
int make_directory(const std::filesystem::path& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) == 0) return 0;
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
  auto mode_for = [&](const std::filesystem::path& path) -> mode_t {
    return path == dir ? 0700 : 0777;
  };
  // Walk up only as far as something exists, so folders that are there are never touched.
  std::vector<std::filesystem::path> missing;
  std::filesystem::path path = dir;
  for (;;) {
    const int error = make_directory(path, mode_for(path));
    if (error == 0) break;
    const auto parent = path.parent_path();
    if (error != ENOENT || parent.empty() || parent == path) {
      return std::unexpected(sys_error_text(error));
    }
    missing.push_back(path);
    path = parent;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (const int error = make_directory(*it, mode_for(*it)); error != 0) {
      return std::unexpected(sys_error_text(error));
    }
  }
  return {};
}

std::expected<std::optional<std::string>, std::string> read_whole_file(
    const std::filesystem::path& file) {
  UniqueHandle fd(retry_eintr([&] { return ::open(file.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (!fd) {
    if (errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(sys_error_text(errno));
  }
  std::string bytes;
  if (auto read = read_all(fd.get(), bytes); !read) return std::unexpected(read.error());
  return std::optional<std::string>(std::move(bytes));
}

std::expected<void, std::string> replace_file(const std::filesystem::path& file,
                                              std::string_view bytes) {
  const std::filesystem::path dir = file.parent_path();
  // mkostemp opens with O_EXCL and mode 0600 under a fresh random name.
  std::string temp = (dir / ("." + file.filename().string() + ".XXXXXX")).string();
  UniqueHandle fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd) return std::unexpected(sys_error_text(errno));

  auto fail = [&](std::string description) -> std::expected<void, std::string> {
    fd.close();
    ::unlink(temp.c_str());
    return std::unexpected(std::move(description));
  };

  if (auto written = write_all(fd.get(), bytes); !written) return fail(written.error());
  if (retry_eintr([&] { return ::fsync(fd.get()); }) != 0) return fail(sys_error_text(errno));
  if (const int error = fd.close(); error != 0) return fail(sys_error_text(error));
  if (::rename(temp.c_str(), file.c_str()) != 0) return fail(sys_error_text(errno));

  // The rename itself is only durable once the folder is flushed too.
  UniqueHandle folder(
      retry_eintr([&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!folder) return std::unexpected(sys_error_text(errno));
  // EINVAL: a file system that cannot flush folders; there is nothing more to be had.
  if (retry_eintr([&] { return ::fsync(folder.get()); }) != 0 && errno != EINVAL) {
    return std::unexpected(sys_error_text(errno));
  }
  return {};
}

}  // namespace keyvane
