#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "platform/handle_io.hpp"
#include "platform/sys_error.hpp"
#include "platform/whole_file.hpp"

namespace keyvane {

namespace {

// Where a chain of symbolic links at `path` ends: the first name that is not a link (it may not
// exist). Links in the folders above are the system's to follow.
std::expected<std::filesystem::path, int> follow_links(std::filesystem::path path) {
  for (int hops = 0;; ++hops) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) return path;
      return std::unexpected(errno);
    }
    if (!S_ISLNK(info.st_mode)) return path;
    if (hops == 40) return std::unexpected(ELOOP);  // the kernel's own limit
    std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return std::unexpected(errno);
    // A link that grew since lstat looked is read again on the next round.
    if (static_cast<std::size_t>(length) >= target.size()) continue;
    target.resize(static_cast<std::size_t>(length));
    path = path.parent_path() / target;  // an absolute target replaces the whole path
  }
}

// A file that its owner may not write is not replaced, even by root, who could: the owner
// marked it read-only. EACCES then, or whatever access() says for someone else's file.
int refuse_unwritable(const std::filesystem::path& file) {
  struct stat info;
  if (::stat(file.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0) return EACCES;
  if (S_ISREG(info.st_mode) && ::access(file.c_str(), W_OK) != 0) return errno;
  return 0;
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

std::expected<std::optional<std::string>, std::string> read_whole_file(
    const std::filesystem::path& file, std::size_t max_bytes) {
  // Without O_NONBLOCK a named pipe would hold the open until some writer came along.
  UniqueHandle fd(retry_eintr(
      [&] { return ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
  if (!fd) {
    const int error = errno;
    if (error != ENOENT) return std::unexpected(sys_error_text(error));
    // A link whose file is gone is not "no file": what it points to may come back (a synced
    // folder not mounted yet), and a save must not start a new file in its place unasked.
    auto target = follow_links(file);
    if (target && *target == file) return std::optional<std::string>();
    return std::unexpected(file.string() + " is a symbolic link to " +
                           (target ? target->string() : std::string("a missing file")) +
                           ", which does not exist");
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
  if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
    return std::unexpected("it is " + std::to_string(info.st_size) + " bytes long, more than the " +
                           std::to_string(max_bytes) + " bytes allowed");
  }
  // What the size said is all there is to read, even if the file grows meanwhile.
  std::string bytes;
  if (auto read = read_all(fd.get(), bytes, static_cast<std::size_t>(info.st_size)); !read) {
    return std::unexpected(read.error());
  }
  return std::optional<std::string>(std::move(bytes));
}

std::expected<void, std::string> replace_file(const std::filesystem::path& link_or_file,
                                              std::string_view bytes) {
  ignore_file_size_signal();
  // The link stays; the file it leads to is the one replaced, beside itself.
  auto target = follow_links(link_or_file);
  if (!target) return std::unexpected(sys_error_text(target.error()));
  const std::filesystem::path& file = *target;
  if (const int error = refuse_unwritable(file); error != 0) {
    return std::unexpected(sys_error_text(error));
  }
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
  // The umask may take the owner's own write bit, which would make the next save refuse.
  if (::fchmod(static_cast<int>(fd.get()), 0600) != 0) return fail(sys_error_text(errno));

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
