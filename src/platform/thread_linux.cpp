/*
 * Runs a callable on a pthread with the requested stack size, blocking the caller until it
 * returns.
 */
#include <pthread.h>

#include "platform/sys_error.hpp"
#include "platform/thread.hpp"

namespace keyvane {

namespace {

void* run_work(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return nullptr;
}

}  // namespace

std::expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes,
                                                          const std::function<void()>& work) {
  pthread_attr_t attr;
  int error = pthread_attr_init(&attr);
  if (error != 0) return std::unexpected(sys_error_text(error));
  pthread_t thread;
  error = pthread_attr_setstacksize(&attr, stack_bytes);
  // A rejected size (EINVAL below PTHREAD_STACK_MIN) skips creation but still reaches the destroy
  // below.
  if (error == 0) {
    error = pthread_create(&thread, &attr, run_work, const_cast<std::function<void()>*>(&work));
  }
  pthread_attr_destroy(&attr);
  if (error != 0) return std::unexpected(sys_error_text(error));
  // The new thread borrows `work` by pointer, so returning before this join could leave it
  // dangling.
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace keyvane
