#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/env.hpp"
#include "platform/handle_io.hpp"
#include "platform/secret_file.hpp"
#include "platform/sys_error.hpp"

namespace keyvane {

namespace {

constexpr const char* kFileName = "auth-key";

// Every folder a SecretFile of this process owns, so that the way out can remove them while
// their owners are still busy.
struct Owned {
  std::mutex mutex;
  std::set<std::string> folders;
  bool closing = false;
};

Owned& owned() {
  static auto* set = new Owned;  // never destroyed: owners may still let go during exit
  return *set;
}

void remove_folder(const std::string& folder) {
  ::unlink((folder + "/" + kFileName).c_str());
  ::rmdir(folder.c_str());
}

std::string private_base_folder() {
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    if (auto value = absolute_path_env(name)) return *value;
  }
  return "/tmp";
}

}  // namespace

SecretFile::SecretFile(std::string folder, std::string path)
    : folder_(std::move(folder)), path_(std::move(path)) {}

SecretFile::SecretFile(SecretFile&& other) noexcept
    : folder_(std::exchange(other.folder_, {})), path_(std::exchange(other.path_, {})) {}

SecretFile& SecretFile::operator=(SecretFile&& other) noexcept {
  if (this != &other) {
    remove();
    folder_ = std::exchange(other.folder_, {});
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

SecretFile::~SecretFile() { remove(); }

void SecretFile::remove() {
  if (folder_.empty()) return;
  Owned& set = owned();
  std::lock_guard lock(set.mutex);
  // Gone already when the way out came first.
  if (set.folders.erase(folder_) != 0) {
    if (!path_.empty()) ::unlink(path_.c_str());
    ::rmdir(folder_.c_str());
  }
  path_.clear();
  folder_.clear();
}

void SecretFile::remove_all() {
  Owned& set = owned();
  std::lock_guard lock(set.mutex);
  set.closing = true;
  for (const auto& folder : set.folders) remove_folder(folder);
  set.folders.clear();
}

std::expected<SecretFile, std::string> SecretFile::create(std::string_view contents) {
  std::string base = private_base_folder();
  if (base.back() != '/') base += '/';
  std::string pattern = base + "keyvane-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  {
    Owned& set = owned();
    std::lock_guard lock(set.mutex);
    if (set.closing) return std::unexpected(std::string("the program is closing"));
    if (::mkdtemp(buffer.data()) == nullptr) return std::unexpected(sys_error_text(errno));
    set.folders.insert(buffer.data());
  }
  // From here on the object owns the folder, so every early return removes it.
  SecretFile file(buffer.data(), std::string(buffer.data()) + "/" + kFileName);

  UniqueHandle fd(retry_eintr([&] {
    return ::open(file.path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }));
  if (!fd) {
    const int code = errno;
    file.path_.clear();  // not ours: never created
    return std::unexpected(sys_error_text(code));
  }
  // The umask may only take bits away; make the folder and file modes exact.
  if (::chmod(file.folder_.c_str(), 0700) != 0 || ::fchmod(fd.get(), 0600) != 0) {
    return std::unexpected(sys_error_text(errno));
  }
  if (auto written = write_all(fd.get(), contents); !written) {
    return std::unexpected(written.error());
  }
  if (const int error = fd.close(); error != 0) return std::unexpected(sys_error_text(error));
  return file;
}

}  // namespace keyvane
