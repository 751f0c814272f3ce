#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/env.hpp"
#include "platform/handle_io.hpp"
#include "platform/secret_folder.hpp"
#include "platform/sys_error.hpp"

namespace keyvane::secret_folder {

namespace {

std::string private_base_folder() {
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    if (auto value = absolute_path_env(name)) return *value;
  }
  return "/tmp";
}

}  // namespace

std::expected<std::string, std::string> make() {
  std::string base = private_base_folder();
  if (base.back() != '/') base += '/';
  std::string pattern = base + "keyvane-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) return std::unexpected(sys_error_text(errno));
  return std::string(buffer.data());
}

std::string file_in(const std::string& folder) { return folder + "/auth-key"; }

std::expected<void, std::string> write(const std::string& path, std::string_view contents,
                                       bool& created) {
  UniqueHandle fd(retry_eintr([&] {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }));
  created = static_cast<bool>(fd);
  if (!fd) return std::unexpected(sys_error_text(errno));
  // The umask may only take bits away; make the folder and file modes exact.
  const std::string folder = path.substr(0, path.rfind('/'));
  if (::chmod(folder.c_str(), 0700) != 0 || ::fchmod(static_cast<int>(fd.get()), 0600) != 0) {
    return std::unexpected(sys_error_text(errno));
  }
  if (auto written = write_all(fd.get(), contents); !written) {
    return std::unexpected(written.error());
  }
  if (const int error = fd.close(); error != 0) return std::unexpected(sys_error_text(error));
  return {};
}

void remove(const std::string& folder, const std::string& file) {
  if (!file.empty()) ::unlink(file.c_str());
  ::rmdir(folder.c_str());
}

// Joins on POSIX write no key file, so a killed one leaves none behind; and $XDG_RUNTIME_DIR,
// where one would be, is emptied by the system at logout.
void remove_leftovers() {}

}  // namespace keyvane::secret_folder
