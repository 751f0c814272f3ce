#include <unistd.h>

#include <cerrno>

#include "platform/handle_io.hpp"
#include "platform/sys_error.hpp"

namespace keyvane {

int close_native_handle(NativeHandle handle) {
  // Linux releases the descriptor even when close fails with EINTR, so it is neither retried
  // nor taken for a failure.
  if (::close(static_cast<int>(handle)) == 0 || errno == EINTR) return 0;
  return errno;
}

std::expected<void, std::string> read_all(NativeHandle handle, std::string& bytes,
                                          std::size_t limit) {
  const int fd = static_cast<int>(handle);
  // Read straight into the string: the limit is usually the file's size, so this is the one
  // allocation the text needs.
  const std::size_t start = bytes.size();
  bytes.resize(start + limit);
  std::size_t filled = 0;
  while (filled < limit) {
    const ssize_t count =
        retry_eintr([&] { return ::read(fd, bytes.data() + start + filled, limit - filled); });
    if (count < 0) {
      bytes.resize(start + filled);
      return std::unexpected(sys_error_text(errno));
    }
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  bytes.resize(start + filled);
  return {};
}

std::expected<void, std::string> write_all(NativeHandle handle, std::string_view bytes) {
  const int fd = static_cast<int>(handle);
  while (!bytes.empty()) {
    const ssize_t count = retry_eintr([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (count < 0) return std::unexpected(sys_error_text(errno));
    if (count == 0) return std::unexpected(std::string("failed to write whole buffer"));
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return {};
}

}  // namespace keyvane
