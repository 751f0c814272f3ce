#pragma once
// What the window does when its web process ends abnormally. No WebKit here, so it is tested
// on its own.
#include <chrono>
#include <cstddef>
#include <deque>

namespace keyvane::shell {

// The fragment a reloaded page finds in its address, so that it can say it was reloaded.
inline constexpr const char* RELOADED_FRAGMENT = "reloaded";

// Reloads are allowed until MAX_RELOADS of them fall within RELOAD_WINDOW; a page that keeps
// ending its process would otherwise reload for ever.
class ReloadGuard {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t MAX_RELOADS = 3;
  static constexpr std::chrono::seconds RELOAD_WINDOW{60};

  // True when the page may be reloaded after an end at `now`; the reload is then counted.
  bool may_reload(Clock::time_point now);

 private:
  std::deque<Clock::time_point> recent_;
};

}  // namespace keyvane::shell
