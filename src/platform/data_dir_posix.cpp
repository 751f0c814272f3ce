#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/data_dir.hpp"
#include "platform/sys_error.hpp"

namespace keyvane {

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { close(); }
  int get() const { return fd_; }
  // Returns 0 or the error of close(2). An EINTR from close still released the descriptor on
  // Linux, so it is not retried and not taken for a failure.
  int close() {
    if (fd_ < 0) return 0;
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 || errno == EINTR ? 0 : errno;
  }

 private:
  int fd_;
};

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
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && data_home[0] == '/') {
    return std::filesystem::path(data_home) / identifier;
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / ".local" / "share" / identifier;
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
  FileDescriptor fd(retry_eintr([&] { return ::open(file.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(sys_error_text(errno));
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t count = retry_eintr([&] { return ::read(fd.get(), buffer, sizeof buffer); });
    if (count < 0) return std::unexpected(sys_error_text(errno));
    if (count == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  return std::optional<std::string>(std::move(bytes));
}

std::expected<void, std::string> replace_file(const std::filesystem::path& file,
                                              std::string_view bytes) {
  const std::filesystem::path dir = file.parent_path();
  // mkostemp opens with O_EXCL and mode 0600 under a fresh random name.
  std::string temp = (dir / ("." + file.filename().string() + ".XXXXXX")).string();
  FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(sys_error_text(errno));

  auto fail = [&](std::string description) -> std::expected<void, std::string> {
    fd.close();
    ::unlink(temp.c_str());
    return std::unexpected(std::move(description));
  };

  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t written =
        retry_eintr([&] { return ::write(fd.get(), rest.data(), rest.size()); });
    if (written < 0) return fail(sys_error_text(errno));
    if (written == 0) return fail("failed to write whole buffer");
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  if (retry_eintr([&] { return ::fsync(fd.get()); }) != 0) return fail(sys_error_text(errno));
  if (const int error = fd.close(); error != 0) return fail(sys_error_text(error));
  if (::rename(temp.c_str(), file.c_str()) != 0) return fail(sys_error_text(errno));

  // The rename itself is only durable once the folder is flushed too.
  FileDescriptor folder(
      retry_eintr([&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (folder.get() < 0) return std::unexpected(sys_error_text(errno));
  // EINVAL: a file system that cannot flush folders; there is nothing more to be had.
  if (retry_eintr([&] { return ::fsync(folder.get()); }) != 0 && errno != EINVAL) {
    return std::unexpected(sys_error_text(errno));
  }
  return {};
}

}  // namespace keyvane
