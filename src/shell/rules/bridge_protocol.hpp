#pragma once
// The page-to-native call as it travels: what the top-frame script sends, how the shell judges
// it, and the envelope the reply goes back in. No WebKit here, so it is tested on its own.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/call.hpp"
#include "common/json.hpp"

namespace keyvane::shell {

inline constexpr const char* BRIDGE_HANDLER = "keyvane";
// A call the window answers itself, not the command table: words for a screen reader
// (gtk/announcer.hpp). The Windows window answers it with nothing to do, since WebView2 hands a
// live region's words to every reader there.
inline constexpr const char* ANNOUNCE_CALL = "announce";
// Two more the windows answer themselves, since only they can do them: the titled element under a
// resting pointer has gone, so the view's tooltip goes too (WebKitGTK changes it only when the
// pointer moves); and {"text": TEXT}, clear the clipboard if it still holds TEXT, read back as
// any program reads it (the web view lets the page do neither outside a click). They travel
// through the bridge, with its secret, like every other call. The Windows window clears the
// clipboard the same way and has no tooltip to drop.
inline constexpr const char* TOOLTIP_GONE_CALL = "tooltip_gone";
inline constexpr const char* CLEAR_CLIPBOARD_CALL = "clear_clipboard_if_holds";

// The {"text": TEXT} argument of a window call named `name`; rejects the call and gives nothing
// when the arguments are not that.
std::optional<std::string> text_argument(const CommandCall& call, const char* name);

// 32 random bytes from the system as 64 hex digits, made once per launch.
std::expected<std::string, std::string> make_launch_secret();

// The user script for the top frame: defines window.__keyvaneInvoke(name, args), which sends
// {secret, name, args} and resolves with the value or rejects with the plain message; a
// failure that has a code rejects with a frozen {message, code} that reads as the message
// wherever text is wanted (String(), a template, JSON).
std::string bridge_script(std::string_view secret);

// The same for WebView2, where a message carries no reply of its own: each call sends
// {secret, id, name, args} through window.chrome.webview and is settled by the reply that
// names its id (tagged_reply). WebView2 runs the script in every frame, so the script itself
// acts only in the top frame of `origin`.
std::string webview2_bridge_script(std::string_view secret, std::string_view origin);

struct BridgeCall {
  std::string name;
  CallArgs args;
  std::string id;  // the call's number, when the script sent one (WebView2)
};

// Reads the message text by the strict rules of the catalogue file, in one linear pass that
// keeps the arguments as text for the handler. Refuses a message that does not carry `secret`,
// is not shaped like a call, or is not well-formed JSON.
std::expected<BridgeCall, std::string> accept_message(SharedText message, std::string_view secret);

// The call number of a message, when it names one made of digits only: what a refusal is sent
// back with. Empty otherwise.
std::string message_id(std::string_view message);

// {"id":"ID","reply":ENVELOPE}: an envelope addressed to the call that `id` numbers.
std::string tagged_reply(std::string_view id, std::string_view envelope);

// {"ok":true,"value":V} or {"ok":false,"error":E}, as JSON text for the page; a failure with a
// code gets {"ok":false,"error":E,"code":C}, and the bridge script rejects with its text still.
std::string reply_envelope(bool ok, const Json& value, std::string_view code = {});
// The success envelope around a value that is JSON text already.
std::string success_envelope(std::string_view value_json);

}  // namespace keyvane::shell
