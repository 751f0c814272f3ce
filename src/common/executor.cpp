#include "common/executor.hpp"

#include <thread>

namespace keyvane {

Executor thread_executor() {
  return [](Job job) { std::thread(std::move(job)).detach(); };
}

}  // namespace keyvane
