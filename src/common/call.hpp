#pragma once
// One call from the page as both sides see it: the window delivers it, the command table
// answers it. Neither needs the other's headers.
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/json_reader.hpp"

namespace keyvane {

// Completes a page call once: the first resolve or reject wins, later ones are dropped. Copies
// share the same completion, so it can travel into a worker job and be completed from there.
// A failure may carry a code beside its text (empty when it has none, and on success).
class CommandReply {
 public:
  using Sink = std::function<void(bool ok, const Json& value, std::string_view code)>;
  // Takes a success value that is already JSON text, so a large one (a whole catalogue) never
  // becomes a JSON tree on its way to the page.
  using TextSink = std::function<void(std::string json_text)>;
  explicit CommandReply(Sink sink, TextSink text_sink = {});
  // For a caller that reads only the text of a failure.
  using TextOnlySink = std::function<void(bool ok, const Json& value)>;
  explicit CommandReply(TextOnlySink sink, TextSink text_sink = {});
  void resolve(const Json& value) const;
  // `json_text` must be one valid JSON value; without a text sink it is parsed for the sink.
  void resolve_json_text(std::string json_text) const;
  void reject(const Json& value, std::string_view code = {}) const;
  bool completed() const;

 private:
  struct State {
    std::atomic<bool> done{false};
    Sink sink;
    TextSink text_sink;
  };
  void complete(bool ok, const Json& value, std::string_view code = {}) const;
  std::shared_ptr<State> state_;
};

// JSON text that several readers take parts of; `owner` keeps its bytes alive, so the parts
// travel without being copied.
struct SharedText {
  std::shared_ptr<const void> owner;
  std::string_view text;

  static SharedText copy_of(std::string text);
};

// A call's named arguments: the JSON text of one value, already read strictly as a whole.
// Handlers read the members they take straight from the text, so a large argument (a whole
// catalogue) becomes its records without a JSON tree in between.
class CallArgs {
 public:
  CallArgs();  // no arguments: {}
  // Arguments built in code.
  CallArgs(const Json& value);
  // Text that the strict reader has already accepted as one JSON value.
  static CallArgs from_checked(SharedText text);
  // Text nobody has read yet: its handler's one strict pass is the check (read_call_args),
  // and the command table checks it for a handler that reads nothing.
  static CallArgs from_unchecked(SharedText text);

  std::string_view text() const { return text_.text; }
  bool checked() const { return checked_; }
  bool is_object() const;
  // Reads the whole text by the strict rules; the fault carries no position.
  std::expected<void, std::string> check() const;

 private:
  CallArgs(SharedText text, bool checked) : text_(std::move(text)), checked_(checked) {}
  SharedText text_;
  bool checked_ = true;
};

struct CommandCall {
  std::string name;
  CallArgs args;  // always an object
  CommandReply reply;
};

// What the window does with every call it accepts; the reply may be completed later, from
// any thread.
using CallHandler = std::function<void(const CommandCall&)>;

// Reads a script's ARGS_JSON by the same strict rules as store.json (no byte-order mark,
// nothing after the value, nesting bounded) in time linear in its length, and keeps the text.
std::expected<CallArgs, std::string> parse_call_json(std::string text);

// Walks the argument object once, to its end: for a member named names[i], `read(i, reader)`
// reads its value (returning false, with a fault recorded in the reader, to stop); other
// members are skipped, checked as strictly, and nothing may follow the object. Tells which names
// were present; a name given twice is refused with "duplicate field `NAME`", and a fault carries no
// position.
std::expected<std::vector<bool>, std::string> read_call_args(
    const CallArgs& args, std::span<const std::string_view> names,
    const std::function<bool(std::size_t, JsonReader&)>& read);

}  // namespace keyvane
