#pragma once
// A thread with a stack of a chosen size, for work that must not run short of stack.
#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace keyvane {

// Runs `work` on a new thread whose stack is `stack_bytes` large and waits for it to end. The
// error, when no such thread can be started, is the system error text; `work` has not run.
std::expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes,
                                                          const std::function<void()>& work);

}  // namespace keyvane
