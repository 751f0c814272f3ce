#pragma once
#include <cstdint>
#include <utility>

namespace keyvane {

// A descriptor on POSIX or a HANDLE on Windows, held in an integer wide enough for either so
// that the seam's headers need neither system's headers. -1 is "none" on both (a descriptor is
// never negative, and no pipe, file or process HANDLE equals INVALID_HANDLE_VALUE).
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle NO_HANDLE = -1;

// Closes `handle`; 0 or the system's error code. Each platform's handle_io file brings its own.
int close_native_handle(NativeHandle handle);

// Owns one descriptor or HANDLE and closes it when dropped.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(NativeHandle handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, NO_HANDLE)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, NO_HANDLE);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  NativeHandle get() const { return handle_; }
  explicit operator bool() const { return handle_ != NO_HANDLE; }
  NativeHandle release() { return std::exchange(handle_, NO_HANDLE); }

  // 0, or the error of closing, for callers that must know the bytes reached the file.
  int close() { return handle_ == NO_HANDLE ? 0 : close_native_handle(release()); }
  void reset() { (void)close(); }

 private:
  NativeHandle handle_ = NO_HANDLE;
};

}  // namespace keyvane
