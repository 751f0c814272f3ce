#pragma once
// Which entries of the engine's own context menu stay. No WebKit here, so it is tested on its
// own.
#include <span>
#include <vector>

namespace keyvane::shell {

struct MenuEntry {
  bool separator = false;
  bool wanted = false;  // for an action: the page needs it (the editing entries); ignored for a
                        // separator
};

// One flag per entry: wanted actions stay, and a separator stays only between two of them,
// never at either edge and never right after another separator.
std::vector<bool> kept_menu_entries(std::span<const MenuEntry> entries);

}  // namespace keyvane::shell
