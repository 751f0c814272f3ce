#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>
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

// What a name stands for when it is not a regular file, in the words of a refusal; empty for a
// regular file.
std::string not_regular_text(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return sys_error_text(EISDIR);
  const char* kind = S_ISFIFO(mode)   ? " (a named pipe)"
                     : S_ISCHR(mode)  ? " (a character device)"
                     : S_ISBLK(mode)  ? " (a block device)"
                     : S_ISSOCK(mode) ? " (a socket)"
                                      : "";
  return std::string("not a regular file") + kind;
}

// The temporary copies this process is writing, so that its way out can remove them: each holds
// the whole catalogue, keys included. Once the way out has begun no new one is made.
struct UnfinishedCopies {
  std::mutex mutex;
  std::set<std::string> paths;
  bool closing = false;
};

UnfinishedCopies& unfinished() {
  static auto* copies = new UnfinishedCopies;  // never destroyed: the way out may still use it
  return *copies;
}

// The copy's name as long as it is in the registry; made and entered under one lock, so the
// way out misses none.
class TemporaryCopy {
 public:
  TemporaryCopy(const TemporaryCopy&) = delete;
  TemporaryCopy& operator=(const TemporaryCopy&) = delete;
  ~TemporaryCopy() { forget(); }

  static std::expected<std::pair<TemporaryCopy, UniqueHandle>, int> make(std::string pattern) {
    auto& copies = unfinished();
    std::lock_guard lock(copies.mutex);
    if (copies.closing) return std::unexpected(ECANCELED);
    // mkostemp opens with O_EXCL and mode 0600 under a fresh random name.
    UniqueHandle fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd) return std::unexpected(errno);
    copies.paths.insert(pattern);
    return std::pair<TemporaryCopy, UniqueHandle>(TemporaryCopy(std::move(pattern)), std::move(fd));
  }
  TemporaryCopy(TemporaryCopy&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
  }
  const std::string& path() const { return path_; }
  // The name no longer holds the copy (moved into place, or removed).
  void forget() {
    if (path_.empty()) return;
    auto& copies = unfinished();
    std::lock_guard lock(copies.mutex);
    copies.paths.erase(path_);
    path_.clear();
  }

 private:
  explicit TemporaryCopy(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// UTC, to the second, as in store.json.conflict-20270104T141503Z.
std::string conflict_suffix() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return std::string(".conflict-") + text;
}

// Moves the displaced file at `from` to a name of its own beside `file`, taken by no one, and
// makes it private: it may have been readable to others, and now sits where nobody expects it.
std::expected<std::filesystem::path, int> keep_displaced(const std::string& from,
                                                         const std::filesystem::path& file) {
  const std::string base = file.string() + conflict_suffix();
  for (int attempt = 1; attempt < 100; ++attempt) {
    const std::string name = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
      ::chmod(name.c_str(), 0600);
      return std::filesystem::path(name);
    }
    if (errno != EEXIST) return std::unexpected(errno);
  }
  return std::unexpected(EEXIST);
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
  if (auto refused = not_regular_text(info.st_mode); !refused.empty()) {
    return std::unexpected(std::move(refused));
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

std::expected<Replaced, std::string> replace_file(const std::filesystem::path& link_or_file,
                                                  std::string_view bytes,
                                                  const ReplaceGuard* guard) {
  ignore_file_size_signal();
  // The link stays; the file it leads to is the one replaced, beside itself.
  auto target = follow_links(link_or_file);
  if (!target) return std::unexpected(sys_error_text(target.error()));
  const std::filesystem::path& file = *target;
  // A link to a device must not turn the device node into a file of ours (as root, a link to
  // /dev/null would replace /dev/null); load refuses to read such a thing in the same words.
  if (struct stat info; ::stat(file.c_str(), &info) == 0) {
    if (auto refused = not_regular_text(info.st_mode); !refused.empty()) {
      return std::unexpected(std::move(refused));
    }
  }
  if (const int error = refuse_unwritable(file); error != 0) {
    return std::unexpected(sys_error_text(error));
  }
  const std::filesystem::path dir = file.parent_path();
  const std::string prefix = "." + file.filename().string() + ".";
  auto made = TemporaryCopy::make((dir / (prefix + "XXXXXX")).string());
  if (!made) return std::unexpected(sys_error_text(made.error()));
  auto& [copy, fd] = *made;
  const std::string temp = copy.path();
  // Held until the copy is renamed or removed, so a sweep by another instance leaves it alone.
  (void)::flock(static_cast<int>(fd.get()), LOCK_EX);

  auto fail = [&](std::string description) -> std::expected<Replaced, std::string> {
    fd.close();
    ::unlink(temp.c_str());
    return std::unexpected(std::move(description));
  };
  // The umask may take the owner's own write bit, which would make the next save refuse.
  if (::fchmod(static_cast<int>(fd.get()), 0600) != 0) return fail(sys_error_text(errno));

  if (auto written = write_all(fd.get(), bytes); !written) return fail(written.error());
  if (retry_eintr([&] { return ::fsync(fd.get()); }) != 0) return fail(sys_error_text(errno));
  if (const int error = fd.close(); error != 0) return fail(sys_error_text(error));

  Replaced replaced;
  if (!guard) {
    if (::rename(temp.c_str(), file.c_str()) != 0) return fail(sys_error_text(errno));
    copy.forget();
  } else {
    // Writing and flushing a large copy takes a while on a slow disk: someone may have saved
    // meanwhile, so the file is looked at again as late as it can be.
    auto now = read_whole_file(file, guard->max_bytes);
    if (!now) return fail(now.error());
    if (!guard->accepts(*now)) return fail(REPLACE_REFUSED);
    // The swap leaves under the copy's name exactly the file the move displaced, so a save that
    // landed after that last look is found and kept; where there was none, the move must not
    // displace one that appeared since. Systems that cannot do either get the plain move.
    const unsigned how = *now ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, file.c_str(), how) != 0) {
      const int error = errno;
      if (error == ENOENT || error == EEXIST) return fail(REPLACE_REFUSED);
      // What file systems without the swap answer (overlayfs may refuse one with EXDEV).
      const bool unsupported = error == EINVAL || error == ENOSYS || error == EXDEV ||
                               error == ENOTSUP || error == EOPNOTSUPP;
      if (!unsupported) return fail(sys_error_text(error));
      if (::rename(temp.c_str(), file.c_str()) != 0) return fail(sys_error_text(errno));
      copy.forget();
    } else if (*now) {
      // The copy's name now holds the displaced file, which the way out must not remove: the
      // copy itself is in place.
      copy.forget();
      auto displaced = read_whole_file(temp, guard->max_bytes);
      if (displaced && guard->accepts(*displaced)) {
        ::unlink(temp.c_str());
      } else if (auto kept = keep_displaced(temp, file)) {
        replaced.kept = *kept;
      }
      // A displaced file that can be neither read nor moved stays under the copy's name, for
      // the sweep of a later save to take once it is old: it is no worse than a killed save's.
    } else {
      copy.forget();
    }
  }

  // The rename itself is only durable once the folder is flushed too. The bytes are in place
  // either way, so a failure here is a warning, not a failed save.
  UniqueHandle folder(
      retry_eintr([&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!folder) {
    replaced.unflushed = sys_error_text(errno);
  } else if (retry_eintr([&] { return ::fsync(folder.get()); }) != 0 && errno != EINVAL) {
    // EINVAL: a file system that cannot flush folders; there is nothing more to be had.
    replaced.unflushed = sys_error_text(errno);
  }
  sweep_leftover_copies(dir, prefix);
  return replaced;
}

std::size_t remove_unfinished_copies() {
  auto& copies = unfinished();
  std::lock_guard lock(copies.mutex);
  copies.closing = true;
  const std::size_t removed = copies.paths.size();
  for (const auto& path : copies.paths) ::unlink(path.c_str());
  copies.paths.clear();
  return removed;
}

}  // namespace keyvane
