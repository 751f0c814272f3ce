/*
 * Builds the scripts that give the page its call function, and handles the text that passes
 * between page and program. The launch secret is written into the script, comes back in each
 * call's envelope, and accept_message compares it before it hands out a BridgeCall. Replies are
 * JSON envelopes with an ok flag, which the scripts' unwrap turns into a value or a rejection.
 * Where replies arrive as message events, tagged_reply adds the call's id so that the script can
 * match them.
 */
#include "shell/rules/bridge_protocol.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/json_reader.hpp"
#include "common/json_text.hpp"
#include "platform/random.hpp"

namespace keyvane::shell {

std::expected<std::string, std::string> make_launch_secret() {
  // 32 random bytes become 64 hex digits, which need no escaping inside the script's string
  // literal or in JSON.
  std::array<std::uint8_t, 32> bytes{};
  if (auto filled = fill_random(bytes); !filled) {
    return std::unexpected("could not make the launch secret: " + filled.error());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string secret;
  for (std::uint8_t b : bytes) {
    // High half first: the byte 0xA7 gives "a7".
    secret += kHex[b >> 4];
    secret += kHex[b & 15];
  }
  return secret;
}

namespace {

// Both scripts' rejection of a failed call: a failure the page acts on comes with a code, and
// still reads as its text wherever one is wanted, so a caller that knows no codes sees what it
// always saw.
constexpr std::string_view kFailure = R"JS(const freeze = Object.freeze;
  const failure = (reply) => {
    const message = reply.error;
    if (typeof reply.code !== "string") return message;
    const said = () => message;
    return freeze({ message, code: reply.code, toString: said, toJSON: said });
  };)JS";

}  // namespace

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
  @FAILURE@
  // A large envelope (a catalogue) comes apart from its reply, through `__keyvaneDeliver`,
  // and the reply is then the empty text: made as a string in the UI process's own script
  // context, it would stay in that process's memory until a collection there, which hardly
  // ever comes. The calls in flight, by id, each with its envelope once it has come apart. The
  // ids are numbers of this page's own, so one meant for a page that went away finds nothing.
  const outstanding = new Map();
  const page = String(crypto.getRandomValues(new Uint32Array(1))[0]).padStart(10, "0");
  let last = 0;
  const deliver = (key, id, envelope) => {
    if (key !== secret || typeof envelope !== "string" || !outstanding.has(id)) return false;
    outstanding.set(id, envelope);
    return true;
  };
  // The envelope arrives as JSON text: one string crosses to the page, and the page's own
  // parser builds the value, which is far cheaper than the UI process building it as objects.
  const unwrap = (envelope) => {
    let reply = null;
    try {
      reply = typeof envelope === "string" ? parse(envelope) : null;
    } catch {}
    if (reply !== null && typeof reply === "object") {
      if (reply.ok === true) return reply.value;
      if (reply.ok === false) return Reject(failure(reply));
    }
    return Reject("the native side sent a malformed reply");
  };
  const invoke = (name, args) => {
    const id = page + String(++last);
    try {
      const message = stringify({ secret, id, name: String(name), args: args === undefined ? {} : args });
      outstanding.set(id, undefined);
      return post(message).then(
        (envelope) => {
          const apart = outstanding.get(id);
          outstanding.delete(id);
          return unwrap(envelope === "" && apart !== undefined ? apart : envelope);
        },
        (reason) => {
          outstanding.delete(id);
          return Reject(text(reason));
        });
    } catch (reason) {
      outstanding.delete(id);
      return Reject(text(reason));
    }
  };
  Object.defineProperty(window, "__keyvaneInvoke", {
    value: invoke, writable: false, configurable: false, enumerable: false,
  });
  Object.defineProperty(window, "__keyvaneDeliver", {
    value: deliver, writable: false, configurable: false, enumerable: false,
  });
})();
)JS";
  // Replaces the first occurrence only, and the placeholder must be there: a failed find gives
  // npos, on which replace throws. Values go in unescaped, so they must suit the JavaScript around
  // them.
  const auto replace = [&script](std::string_view key, std::string_view value) {
    script.replace(script.find(key), key.size(), value);
  };
  replace("@SECRET@", secret);
  replace("@FAILURE@", kFailure);
  replace("@HANDLER@", BRIDGE_HANDLER);
  return script;
}

std::string webview2_bridge_script(std::string_view secret, std::string_view origin) {
  // As the script above, but the reply arrives as a message event naming the call's id. Any
  // frame gets the script, and only the top frame of the program's own origin may define the
  // function or learn the secret's use.
  std::string script = R"JS((() => {
  "use strict";
  if (window !== window.top || window.location.origin !== "@ORIGIN@") return;
  const view = window.chrome && window.chrome.webview;
  if (!view) return;
  const secret = "@SECRET@";
  const post = view.postMessage.bind(view);
  const Reject = Promise.reject.bind(Promise);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const text = (reason) => (reason instanceof Error ? reason.message : String(reason));
  @FAILURE@
  const pending = new Map();
  let last = 0;
  view.addEventListener("message", (event) => {
    let message = null;
    try {
      message = typeof event.data === "string" ? parse(event.data) : null;
    } catch {}
    if (message === null || typeof message !== "object" || !pending.has(message.id)) return;
    const settle = pending.get(message.id);
    pending.delete(message.id);
    settle(message.reply);
  });
  const unwrap = (reply) => {
    if (reply !== null && typeof reply === "object") {
      if (reply.ok === true) return reply.value;
      if (reply.ok === false) return Reject(failure(reply));
    }
    return Reject("the native side sent a malformed reply");
  };
  const invoke = (name, args) => {
    try {
      const id = String(++last);
      const message = stringify({ secret, id, name: String(name), args: args === undefined ? {} : args });
      return new Promise((resolve) => {
        pending.set(id, resolve);
        post(message);
      }).then(unwrap);
    } catch (reason) {
      return Reject(text(reason));
    }
  };
  Object.defineProperty(window, "__keyvaneInvoke", {
    value: invoke, writable: false, configurable: false, enumerable: false,
  });
})();
)JS";
  const auto replace = [&script](std::string_view key, std::string_view value) {
    script.replace(script.find(key), key.size(), value);
  };
  // Has to be spelled as window.location.origin gives it, with no trailing slash, or the script
  // returns before it defines anything.
  replace("@ORIGIN@", origin);
  replace("@SECRET@", secret);
  replace("@FAILURE@", kFailure);
  return script;
}

namespace {

// The first script's ids are a ten-digit page number followed by a counter: page 0000000042 and
// call 7 give 00000000427. The limit of 20 leaves ten digits for the counter. Digits alone also
// let tagged_reply put an id between quotes without escaping.
bool all_digits(std::string_view text) {
  return !text.empty() && text.size() <= 20 &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Same time whatever the contents, so the secret cannot be guessed byte by byte.
bool same_secret(std::string_view a, std::string_view b) {
  // Leaving early on length tells nothing new, since make_launch_secret always gives 64 digits.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Each differing bit stays set in diff, so the loop runs to the end wherever the first
  // difference lies.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

// Reads the envelope in one pass and judges the secret after it. Every refusal carries the same
// text except the one for a missing name, which only a caller with the right secret can reach.
std::expected<BridgeCall, std::string> accept_message(SharedText message, std::string_view secret) {
  constexpr const char* kRefused = "call refused: it does not come from the program's own page";
  JsonReader in(message.text);
  JsonToken token;
  if (!in.read_value(token) || token.type != JsonType::Object) return std::unexpected(kRefused);

  std::optional<std::string> presented;
  std::optional<std::string> name;
  std::string id;
  // A call without arguments is handed on as one with an empty object.
  std::string_view args = "{}";
  bool seen[4] = {false, false, false, false};
  bool unchecked = false;
  std::string member;
  while (in.next_member(member)) {
    const int index = member == "secret" ? 0
                      : member == "name" ? 1
                      : member == "args" ? 2
                      : member == "id"   ? 3
                                         : -1;
    if (index < 0) {
      // Unknown members are passed over, so an envelope may carry more than the four known ones.
      in.skip_value();
      continue;
    }
    // A message naming a member twice is not one the page's script writes.
    if (seen[index]) return std::unexpected(kRefused);
    seen[index] = true;
    if (index == 2) {
      // With the secret or the name still to come, the loop has to go on past the arguments. The
      // reader therefore walks over the value here and keeps its text, and the call ends up with
      // checked arguments.
      if (!presented || !name) {
        in.skip_value(&args);
        continue;
      }
      // The page's script writes the arguments last, after the secret and the name. They run
      // to the envelope's closing brace and are read once, strictly, by their handler; what
      // does not belong there (another member, a second value) makes them unreadable.
      std::size_t start = 0;
      if (!in.value_start(start)) break;
      // The last character that is not white space must be the envelope's own closing brace; the
      // arguments are what lies between start and it.
      const std::size_t close = message.text.find_last_not_of(" \t\n\r");
      if (close == std::string_view::npos || close < start || message.text[close] != '}') {
        return std::unexpected(kRefused);
      }
      args = message.text.substr(start, close - start);
      // Drops white space before that brace: from {"secret":"s","name":"n","args":{"a":1} } this
      // leaves {"a":1}. If nothing but white space is there, npos + 1 is 0 and the text becomes
      // empty.
      args = args.substr(0, args.find_last_not_of(" \t\n\r") + 1);
      unchecked = true;
      break;
    }
    std::string text;
    if (!in.read_value_ignoring_numbers(token, &text)) break;
    // A secret, name or id that is not a string counts as absent: an object or array is skipped to
    // its end and other kinds are ignored. A missing secret or name is refused below, while a
    // missing id stays empty.
    if (token.type == JsonType::Object || token.type == JsonType::Array) {
      in.skip_rest();
    } else if (token.type == JsonType::String) {
      if (index == 3) {
        if (!all_digits(text)) return std::unexpected(kRefused);
        id = std::move(text);
      } else {
        (index == 0 ? presented : name) = std::move(text);
      }
    }
  }
  // finish applies only when the reader walked the whole envelope; with unchecked arguments it
  // stopped at their first character.
  if (in.failed() || (!unchecked && !in.finish())) return std::unexpected(kRefused);
  if (!presented || !same_secret(*presented, secret)) return std::unexpected(kRefused);
  if (!name) return std::unexpected("call refused: the call names no command");
  // args is a view into the message's text unless it is still the literal above, so the owner
  // moves along with it to keep those bytes alive.
  SharedText args_text{std::move(message.owner), args};
  return BridgeCall{std::move(*name),
                    unchecked ? CallArgs::from_unchecked(std::move(args_text))
                              : CallArgs::from_checked(std::move(args_text)),
                    std::move(id)};
}

// Reads just far enough to find the id and does not look at the secret, so a result says nothing
// about whether the call is acceptable. The first id decides and what follows it is not read.
// Empty means no usable id.
std::string message_id(std::string_view message) {
  JsonReader in(message);
  JsonToken token;
  if (!in.read_value(token) || token.type != JsonType::Object) return {};
  std::string member;
  while (in.next_member(member)) {
    if (member != "id") {
      if (!in.skip_value()) return {};
      continue;
    }
    std::string id;
    if (!in.read_value_ignoring_numbers(token, &id) || token.type != JsonType::String) return {};
    return all_digits(id) ? id : std::string();
  }
  return {};
}

// Both parts are pasted in as they are: id must be plain digits and envelope one complete JSON
// value. Id 7 with {"ok":true,"value":1} gives {"id":"7","reply":{"ok":true,"value":1}}. The id
// stays a string because the script's map of pending calls has string keys, and a number would
// find none.
std::string tagged_reply(std::string_view id, std::string_view envelope) {
  std::string reply = R"({"id":")";
  reply += id;
  reply += R"(","reply":)";
  reply += envelope;
  reply += '}';
  return reply;
}

std::string reply_envelope(bool ok, const Json& value, std::string_view code) {
  Json envelope = Json::object();
  envelope["ok"] = ok;
  envelope[ok ? "value" : "error"] = value;
  // Without a code the member is left out, and the page's failure function then rejects with the
  // bare message instead of an object.
  if (!ok && !code.empty()) envelope["code"] = code;
  return dump_json(envelope);
}

// For a value that is already JSON text: it is copied in without being parsed, so it must be
// exactly one complete value. The result has the same shape as a successful reply_envelope.
std::string success_envelope(std::string_view value_json) {
  static constexpr std::string_view kHead = R"({"ok":true,"value":)";
  std::string envelope;
  // The extra byte is for the closing brace, so a large value is copied into place without the
  // string growing again.
  envelope.reserve(kHead.size() + value_json.size() + 1);
  envelope += kHead;
  envelope += value_json;
  envelope += '}';
  return envelope;
}

// An empty result means the call has already been rejected here, so the caller should just return
// and not answer it again.
std::optional<std::string> text_argument(const CommandCall& call, const char* name) {
  static constexpr std::array<std::string_view, 1> kArgs{"text"};
  std::string text;
  auto present = read_call_args(call.args, kArgs, [&](std::size_t, JsonReader& in) {
    JsonToken token;
    if (!in.read_value(token, &text)) return false;
    if (token.type == JsonType::String) return true;
    // Any other kind of value, null included, fails the read with a message that names the kind
    // found.
    return in.fail(invalid_type(in.kind_text(token), WANT_STRING), token.end);
  });
  // Two cases meet here: present holds an error when the arguments could not be read, and holds a
  // false flag when they were read but had no text field. The message below tells them apart.
  if (!present || !(*present)[0]) {
    call.reply.reject(std::string("invalid arguments for ") + name + ": " +
                      (present ? "missing field `text`" : present.error()));
    return std::nullopt;
  }
  return text;
}

}  // namespace keyvane::shell
