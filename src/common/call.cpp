#include "common/call.hpp"

#include "common/json_reader.hpp"

namespace keyvane {

CommandReply::CommandReply(Sink sink) : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
}

void CommandReply::resolve(const Json& value) const { complete(true, value); }
void CommandReply::reject(const Json& value) const { complete(false, value); }
bool CommandReply::completed() const { return state_->done.load(); }

void CommandReply::complete(bool ok, const Json& value) const {
  if (state_->done.exchange(true)) return;
  if (state_->sink) state_->sink(ok, value);
}

std::expected<Json, std::string> parse_call_json(std::string_view text) {
  struct TooDeep {};
  try {
    Json value = Json::parse(text, [](int depth, Json::parse_event_t event, Json&) {
      if (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) {
        if (static_cast<std::size_t>(depth) >= MAX_JSON_DEPTH) throw TooDeep{};
      }
      return true;
    });
    return value;
  } catch (const TooDeep&) {
    return std::unexpected("nested more than " + std::to_string(MAX_JSON_DEPTH) + " levels deep");
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace keyvane
