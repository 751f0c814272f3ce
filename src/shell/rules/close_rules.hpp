#pragma once
// How the window ends. The page sends a change's save one task after it has drawn the change,
// so a window that ended at once would lose a change made just before: the first request to
// close asks the page for every save it has not sent yet and waits for their answers, at most
// CloseRule::FLUSH_LIMIT. No engine here, so any window backend follows the same rule.
#include <chrono>

namespace keyvane::shell {

// The body of an async function run in the page; it settles once the page's saves have all
// been answered (at once on a page that has none, or that is not the program's page).
inline constexpr const char* FLUSH_SAVES_SCRIPT =
    "if (typeof window.__keyvaneFlushSaves === 'function') await window.__keyvaneFlushSaves();";

class CloseRule {
 public:
  static constexpr std::chrono::milliseconds FLUSH_LIMIT{2000};

  enum class Step {
    ask_page,   // run FLUSH_SAVES_SCRIPT and start the limit's timer
    close_now,  // end the window
    nothing,    // it is ending already
  };

  // The window's close button, a signal, or the page itself asks to close. A second request
  // while the page is being asked ends the window at once: whoever asks again will not wait.
  Step request();

  // The session is ending (Windows' log-off): the page is asked unless it is being asked
  // already, and never cut short, since the system ends the process soon after anyway.
  Step end_session();

  // The page has answered, or FLUSH_LIMIT has passed: true the first time, when the window
  // is to end.
  bool settle();

 private:
  enum class State { open, asking, closing } state_ = State::open;
};

}  // namespace keyvane::shell
