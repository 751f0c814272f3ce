/*
 * Keeps granted reloads oldest first: after 0, 10 and 20 s, 59 s is refused, 60 s allowed.
 */
#include "shell/rules/web_process_rules.hpp"

namespace keyvane::shell {

bool ReloadGuard::may_reload(Clock::time_point now) {
  while (!recent_.empty() && now - recent_.front() >= RELOAD_WINDOW) recent_.pop_front();
  if (recent_.size() >= MAX_RELOADS) return false;
  recent_.push_back(now);
  return true;
}

}  // namespace keyvane::shell
