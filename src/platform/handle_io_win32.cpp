/*
 * Moves whole buffers through Windows handles by repeating ReadFile and WriteFile until the bytes,
 * the limit or the source run out.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>

#include "platform/handle_io.hpp"
#include "platform/handle_win32.hpp"
#include "platform/sys_error.hpp"

namespace keyvane {

int close_native_handle(NativeHandle handle) {
  return ::CloseHandle(native(handle)) ? 0 : static_cast<int>(::GetLastError());
}

std::expected<void, std::string> read_all(NativeHandle handle, std::string& bytes,
                                          std::size_t limit) {
  const std::size_t start = bytes.size();
  // Room for the full limit is made first and cut back to what arrived on every way out.
  bytes.resize(start + limit);
  std::size_t filled = 0;
  while (filled < limit) {
    // A DWORD holds 32 bits, so a larger size would be cut short by the cast; a 3 GiB limit takes
    // at least three reads.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(limit - filled, 1u << 30));
    DWORD count = 0;
    if (!::ReadFile(native(handle), bytes.data() + start + filled, want, &count, nullptr)) {
      const DWORD error = ::GetLastError();
      bytes.resize(start + filled);
      // A pipe whose write end is closed reports this error, which here means end of file.
      if (error == ERROR_BROKEN_PIPE) return {};
      return std::unexpected(sys_error_text(static_cast<int>(error)));
    }
    if (count == 0) break;
    filled += count;
  }
  bytes.resize(start + filled);
  return {};
}

std::expected<void, std::string> write_all(NativeHandle handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(native(handle), bytes.data(), chunk, &written, nullptr)) {
      return std::unexpected(last_error_text());
    }
    // Without this, a write that takes nothing would repeat forever.
    if (written == 0) return std::unexpected(std::string("failed to write whole buffer"));
    bytes.remove_prefix(written);
  }
  return {};
}

}  // namespace keyvane
