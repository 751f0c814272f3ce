#pragma once
#include <webkit2/webkit2.h>

#include <string>

#include "common/call.hpp"

namespace keyvane::shell {

// Registers the reply-carrying message handler and the top-frame script holding `secret`.
// Every accepted call goes to `on_call`. `view` is where the view showing the page will be
// once made: a large envelope goes to that page apart from its reply.
void install_bridge(WebKitUserContentManager* manager, const std::string& secret,
                    WebKitWebView* const* view, CallHandler on_call);

}  // namespace keyvane::shell
