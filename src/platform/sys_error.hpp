#pragma once
#include <cerrno>
#include <string>
#include <type_traits>

namespace keyvane {

// The system's message for an error code, without trailing white space, followed by
// " (os error N)", e.g. "No such file or directory (os error 2)".
std::string sys_error_text(int code);

// Repeats a system call while it fails with EINTR. `call` returns -1 on failure with errno
// set, like the POSIX calls it wraps.
template <typename F>
auto retry_eintr(F&& call) -> std::invoke_result_t<F&> {
  for (;;) {
    auto result = call();
    if (!(result == -1 && errno == EINTR)) return result;
  }
}

}  // namespace keyvane
