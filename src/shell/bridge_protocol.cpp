/*
 * Makes the launch secret, builds the page script that sends it with each call, checks incoming
 * calls against it and wraps replies as JSON text. The same secret has to reach both the script
 * and the check, or the page's calls are refused. The script's `unwrap` reads the `ok`, `value`
 * and `error` keys written by the envelope code, so the two must change together.
 */
#include "shell/bridge_protocol.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "platform/sys_error.hpp"

namespace keyvane::shell {

std::expected<std::string, std::string> make_launch_secret() {
  std::array<std::uint8_t, 32> bytes{};
  std::size_t filled = 0;
  // getrandom may give fewer bytes than asked, so each round goes on from `filled` until all 32
  // are there.
  while (filled < bytes.size()) {
    const ssize_t got =
        retry_eintr([&] { return getrandom(bytes.data() + filled, bytes.size() - filled, 0); });
    if (got < 0) {
      return std::unexpected("could not make the launch secret: " + sys_error_text(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string secret;
  // High half first: 0xa7 becomes "a7".
  for (std::uint8_t b : bytes) {
    secret += kHex[b >> 4];
    secret += kHex[b & 15];
  }
  return secret;
}

std::string bridge_script(std::string_view secret) {
  // Everything the page could tamper with later is captured now, at document start, before
  // any page script runs; the secret lives only in this closure.
  std::string script = R"JS((() => {
  "use strict";
  const secret = "@SECRET@";
  const handler = window.webkit.messageHandlers.@HANDLER@;
  const post = handler.postMessage.bind(handler);
  const Reject = Promise.reject.bind(Promise);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const text = (reason) => (reason instanceof Error ? reason.message : String(reason));
  // The envelope arrives as JSON text: one string crosses to the page, and the page's own
  // parser builds the value, which is far cheaper than the UI process building it as objects.
  const unwrap = (envelope) => {
    let reply = null;
    try {
      reply = typeof envelope === "string" ? parse(envelope) : null;
    } catch {}
    if (reply !== null && typeof reply === "object") {
      if (reply.ok === true) return reply.value;
      if (reply.ok === false) return Reject(reply.error);
    }
    return Reject("the native side sent a malformed reply");
  };
  const invoke = (name, args) => {
    try {
      const message = stringify({ secret, name: String(name), args: args === undefined ? {} : args });
      return post(message)
        .then(unwrap, (reason) => Reject(text(reason)));
    } catch (reason) {
      return Reject(text(reason));
    }
  };
  Object.defineProperty(window, "__keyvaneInvoke", {
    value: invoke, writable: false, configurable: false, enumerable: false,
  });
})();
)JS";
  // Replaces the first match only; a key missing from the script makes `find` give npos, and
  // `replace` then throws std::out_of_range.
  const auto replace = [&script](std::string_view key, std::string_view value) {
    script.replace(script.find(key), key.size(), value);
  };
  // Pasted unescaped into a JavaScript string literal, so the secret must hold no quote, backslash
  // or line break; hex digits meet that.
  replace("@SECRET@", secret);
  replace("@HANDLER@", BRIDGE_HANDLER);
  return script;
}

namespace {

// Same time whatever the contents, so the secret cannot be guessed byte by byte.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // No mismatch ends the loop early: 'a' ^ 'c' sets `diff` to 2, and later equal bytes cannot
  // clear it.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::expected<BridgeCall, std::string> accept_message(const Json& message,
                                                      std::string_view secret) {
  // One text for a message that is no object, has no secret or has a wrong one, so the sender
  // cannot tell which check failed.
  constexpr const char* kRefused = "call refused: it does not come from the program's own page";
  if (!message.is_object()) return std::unexpected(kRefused);
  auto presented = message.find("secret");
  if (presented == message.end() || !presented->is_string() ||
      !same_secret(presented->get_ref<const std::string&>(), secret)) {
    return std::unexpected(kRefused);
  }
  auto name = message.find("name");
  if (name == message.end() || !name->is_string()) {
    return std::unexpected("call refused: the call names no command");
  }
  auto args = message.find("args");
  // Missing `args` become an empty object; present ones pass on unchecked, whatever their type.
  return BridgeCall{name->get<std::string>(), args == message.end() ? Json::object() : *args};
}

std::string reply_envelope(bool ok, const Json& value) {
  Json envelope = Json::object();
  envelope["ok"] = ok;
  envelope[ok ? "value" : "error"] = value;
  // Invalid UTF-8 in `value` comes out as U+FFFD; the default handler would throw and no envelope
  // would be made.
  return envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace keyvane::shell
