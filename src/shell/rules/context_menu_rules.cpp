#include "shell/rules/context_menu_rules.hpp"

#include <cstddef>

namespace keyvane::shell {

std::vector<bool> kept_menu_entries(std::span<const MenuEntry> entries) {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<bool> kept(entries.size(), false);
  bool after_action = false;    // an action has been kept already
  std::size_t pending = kNone;  // a separator waiting for an action to follow it
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].separator) {
      if (after_action && pending == kNone) pending = i;
      continue;
    }
    if (!entries[i].wanted) continue;
    if (pending != kNone) kept[pending] = true;
    pending = kNone;
    kept[i] = true;
    after_action = true;
  }
  return kept;
}

}  // namespace keyvane::shell
