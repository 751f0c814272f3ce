#pragma once
#include <webkit2/webkit2.h>

#include <string>

#include "common/call.hpp"

namespace keyvane::shell {

// Registers the reply-carrying message handler and the top-frame script holding `secret`.
// Every accepted call goes to `on_call`.
void install_bridge(WebKitUserContentManager* manager, const std::string& secret,
                    CallHandler on_call);

}  // namespace keyvane::shell
