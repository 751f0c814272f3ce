#pragma once
#include <functional>

namespace keyvane {

// Runs a job on some thread other than the caller's. The window hands in GLib's thread pool;
// tests and the headless driver use thread_executor().
using Job = std::function<void()>;
using Executor = std::function<void(Job)>;

// A plain executor: one detached thread per job.
Executor thread_executor();

}  // namespace keyvane
