#include "app/environment.hpp"

#include <string_view>

#include "platform/env.hpp"

namespace keyvane {

void close_remote_inspection() {
  const bool automation = get_env("KEYVANE_AUTOMATION") == "1";
  for (const char* name : REMOTE_INSPECTION_VARIABLES) {
    if (automation && std::string_view(name) == "WEBKIT_INSPECTOR_SERVER") continue;
    unset_env(name);
  }
}

}  // namespace keyvane
