#pragma once
#include <webkit2/webkit2.h>

#include <string>

#include "app/commands.hpp"

namespace keyvane::shell {

// Registers the reply-carrying message handler and the top-frame script holding `secret`.
// Every accepted call goes to route_command with `context`; both must outlive the manager.
void install_bridge(WebKitUserContentManager* manager, const std::string& secret,
                    const CommandContext& context);

// GLib's shared thread pool, without a limit on the number of threads.
Executor glib_pool_executor();

}  // namespace keyvane::shell
