#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <string_view>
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

// Past the file-size limit a write would otherwise end the process with SIGXFSZ, leaving a
// partial copy (auth keys included) behind; ignored, the write fails with EFBIG and the copy is
// removed like after any other failed write.
void ignore_file_size_signal() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGXFSZ, SIG_IGN); });
}

// A copy younger than this may belong to a save that is starting right now.
constexpr auto kLeftoverAge = std::chrono::seconds(10);

bool is_temporary_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) return false;
  return std::ranges::all_of(name.substr(prefix.size()), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// Removes the copies that saves killed between writing and renaming left in `dir`. A copy is
// only taken once it is old and no writer holds its lock, so a save another instance is
// making at this moment keeps its copy. Best effort: what cannot be removed stays.
void sweep_leftover_copies(const std::filesystem::path& dir, std::string_view prefix) {
  std::error_code error;
  std::filesystem::directory_iterator entries(dir, error);
  if (error) return;
  const auto now = std::chrono::system_clock::now();
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (!is_temporary_name(name, prefix)) continue;
    UniqueHandle fd(retry_eintr([&] {
      return ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    }));
    if (!fd) continue;
    struct stat info;
    if (::fstat(static_cast<int>(fd.get()), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const auto modified = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
    if (now - modified < kLeftoverAge) continue;
    if (::flock(static_cast<int>(fd.get()), LOCK_EX | LOCK_NB) != 0) continue;
    ::unlink(entry.path().c_str());
  }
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
  // Without O_NONBLOCK a named pipe would hold the open until some writer came along.
  UniqueHandle fd(retry_eintr(
      [&] { return ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
  if (!fd) {
    if (errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(sys_error_text(errno));
  }
  struct stat info;
  if (::fstat(static_cast<int>(fd.get()), &info) != 0) {
    return std::unexpected(sys_error_text(errno));
  }
  if (S_ISDIR(info.st_mode)) return std::unexpected(sys_error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) {
    const char* kind = S_ISFIFO(info.st_mode)   ? " (a named pipe)"
                       : S_ISCHR(info.st_mode)  ? " (a character device)"
                       : S_ISBLK(info.st_mode)  ? " (a block device)"
                       : S_ISSOCK(info.st_mode) ? " (a socket)"
                                                : "";
    return std::unexpected(std::string("not a regular file") + kind);
  }
  // What the size said is all there is to read, even if the file grows meanwhile.
  std::string bytes;
  if (auto read = read_all(fd.get(), bytes, static_cast<std::size_t>(info.st_size)); !read) {
    return std::unexpected(read.error());
  }
  return std::optional<std::string>(std::move(bytes));
}

std::expected<void, std::string> replace_file(const std::filesystem::path& file,
                                              std::string_view bytes) {
  ignore_file_size_signal();
  const std::filesystem::path dir = file.parent_path();
  const std::string prefix = "." + file.filename().string() + ".";
  // mkostemp opens with O_EXCL and mode 0600 under a fresh random name.
  std::string temp = (dir / (prefix + "XXXXXX")).string();
  UniqueHandle fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd) return std::unexpected(sys_error_text(errno));
  // Held until the copy is renamed or removed, so a sweep by another instance leaves it alone.
  (void)::flock(static_cast<int>(fd.get()), LOCK_EX);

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
  sweep_leftover_copies(dir, prefix);
  return {};
}

}  // namespace keyvane
