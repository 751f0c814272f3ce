/*
 * State moves one way, open to asking to closing, so whichever of a second request() or settle()
 * comes first ends the window and the later one does nothing.
 */
#include "shell/rules/close_rules.hpp"

namespace keyvane::shell {

CloseRule::Step CloseRule::request() {
  switch (state_) {
    case State::open:
      state_ = State::asking;
      return Step::ask_page;
    case State::asking:
      state_ = State::closing;
      return Step::close_now;
    case State::closing:
      break;
  }
  return Step::nothing;
}

CloseRule::Step CloseRule::end_session() {
  if (state_ != State::open) return Step::nothing;
  state_ = State::asking;
  return Step::ask_page;
}

bool CloseRule::settle() {
  // Also false while still open.
  if (state_ != State::asking) return false;
  state_ = State::closing;
  return true;
}

}  // namespace keyvane::shell
