/*
 * Carries the two halves of a page call: a reply that completes once, and arguments kept as JSON
 * text. Copies of a CommandReply share one State, whose done flag decides which completion reaches
 * a sink. Arguments enter through parse_call_json, which reads them strictly first, or through
 * from_unchecked, which leaves that reading to read_call_args or check. Either way, read_call_args
 * takes the members straight from the shared text.
 */
#include "common/call.hpp"

namespace keyvane {

CommandReply::CommandReply(Sink sink, TextSink text_sink) : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
  state_->text_sink = std::move(text_sink);
}

CommandReply::CommandReply(TextOnlySink sink, TextSink text_sink)
    : CommandReply(Sink([sink = std::move(sink)](bool ok, const Json& value, std::string_view) {
                     sink(ok, value);
                   }),
                   std::move(text_sink)) {}

void CommandReply::resolve_json_text(std::string json_text) const {
  if (!state_->text_sink) {
    // Parsing comes before the done check in complete, so text that is not valid JSON throws here
    // even when the call was already answered.
    resolve(Json::parse(json_text));
    return;
  }
  if (state_->done.exchange(true)) return;
  state_->text_sink(std::move(json_text));
}

void CommandReply::resolve(const Json& value) const { complete(true, value); }
void CommandReply::reject(const Json& value, std::string_view code) const {
  complete(false, value, code);
}
bool CommandReply::completed() const { return state_->done.load(); }

void CommandReply::complete(bool ok, const Json& value, std::string_view code) const {
  // exchange hands back the old flag, so of several threads racing to complete, only the one that
  // sees false goes on to the sink.
  if (state_->done.exchange(true)) return;
  if (state_->sink) state_->sink(ok, value, code);
}

SharedText SharedText::copy_of(std::string text) {
  auto owned = std::make_shared<const std::string>(std::move(text));
  // The view points into the heap string that owner holds, so moving or copying the SharedText
  // leaves it valid.
  return {owned, *owned};
}

CallArgs::CallArgs() : CallArgs(SharedText{nullptr, "{}"}, true) {}

CallArgs::CallArgs(const Json& value) : CallArgs(SharedText::copy_of(dump_json(value)), true) {}

CallArgs CallArgs::from_checked(SharedText text) { return CallArgs(std::move(text), true); }

CallArgs CallArgs::from_unchecked(SharedText text) { return CallArgs(std::move(text), false); }

std::expected<void, std::string> CallArgs::check() const {
  JsonReader in(text());
  if (!in.skip_value() || !in.finish()) return std::unexpected(in.fault());
  return {};
}

bool CallArgs::is_object() const {
  // Looks at the first byte after white space and no further: {oops counts as an object here.
  const std::size_t first = text_.text.find_first_not_of(" \t\n\r");
  return first != std::string_view::npos && text_.text[first] == '{';
}

std::expected<CallArgs, std::string> parse_call_json(std::string text) {
  SharedText shared = SharedText::copy_of(std::move(text));
  JsonReader in(shared.text, MAX_JSON_DEPTH);
  if (!in.skip_value() || !in.finish()) {
    // Compared with the exact wording that JsonReader::read_token gives, so the two must change
    // together.
    if (in.fault() == "recursion limit exceeded") {
      return std::unexpected("nested more than " + std::to_string(MAX_JSON_DEPTH) + " levels deep");
    }
    return std::unexpected("parse error: " + in.fault_with_position());
  }
  return CallArgs::from_checked(std::move(shared));
}

std::expected<std::vector<bool>, std::string> read_call_args(
    const CallArgs& args, std::span<const std::string_view> names,
    const std::function<bool(std::size_t, JsonReader&)>& read) {
  std::vector<bool> seen(names.size(), false);
  JsonReader in(args.text());
  JsonToken token;
  if (!in.read_value(token)) return std::unexpected(in.fault());
  if (token.type != JsonType::Object) {
    return std::unexpected(invalid_type(in.kind_text(token), WANT_MAP));
  }
  std::string name;
  while (in.next_member(name)) {
    std::size_t index = 0;
    while (index < names.size() && names[index] != name) ++index;
    if (index == names.size()) {
      if (!in.skip_value()) break;
      continue;
    }
    if (seen[index]) return std::unexpected(duplicate_field(name));
    seen[index] = true;
    if (!read(index, in)) {
      // A reader that stopped without saying why leaves no fault; keep it from passing.
      if (!in.failed()) in.fail("invalid value", in.last_end());
      break;
    }
  }
  // next_member returns false both at the closing brace and on a fault, so the end of the loop
  // alone does not mean success.
  if (in.failed() || !in.finish()) return std::unexpected(in.fault());
  return seen;
}

}  // namespace keyvane
