#pragma once
// The page-to-native call as it travels: what the top-frame script sends, how the shell judges
// it, and the envelope the reply goes back in. No WebKit here, so it is tested on its own.
#include <expected>
#include <string>
#include <string_view>

#include "common/call.hpp"
#include "common/json.hpp"

namespace keyvane::shell {

inline constexpr const char* BRIDGE_HANDLER = "keyvane";

// 32 random bytes from the kernel as 64 hex digits, made once per launch.
std::expected<std::string, std::string> make_launch_secret();

// The user script for the top frame: defines window.__keyvaneInvoke(name, args), which sends
// {secret, name, args} and resolves with the value or rejects with the plain message.
std::string bridge_script(std::string_view secret);

struct BridgeCall {
  std::string name;
  CallArgs args;
};

// Reads the message text by the strict rules of the catalogue file, in one linear pass that
// keeps the arguments as text for the handler. Refuses a message that does not carry `secret`,
// is not shaped like a call, or is not well-formed JSON.
std::expected<BridgeCall, std::string> accept_message(SharedText message, std::string_view secret);

// {"ok":true,"value":V} or {"ok":false,"error":E}, as JSON text for the page.
std::string reply_envelope(bool ok, const Json& value);
// The success envelope around a value that is JSON text already.
std::string success_envelope(std::string_view value_json);

}  // namespace keyvane::shell
