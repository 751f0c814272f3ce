#include <windows.h>

#include "platform/sys_error.hpp"
#include "platform/thread.hpp"

namespace keyvane {

namespace {

DWORD WINAPI run_work(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return 0;
}

}  // namespace

std::expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes,
                                                          const std::function<void()>& work) {
  // The size is reserved, as the executable's own stack is, rather than committed at once.
  HANDLE thread =
      ::CreateThread(nullptr, stack_bytes, run_work, const_cast<std::function<void()>*>(&work),
                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) return std::unexpected(sys_error_text(static_cast<int>(::GetLastError())));
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
  return {};
}

}  // namespace keyvane
