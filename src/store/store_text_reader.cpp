// Strict reading of the store's text into the records, walking the record tables: the whole
// of store.json, or the `store` argument inside a call's text.
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "store/store.hpp"
#include "store/store_schema.hpp"

namespace keyvane {

namespace {

using namespace store_schema;

bool read_into(JsonReader& in, std::string& text) {
  JsonToken token;
  if (!in.read_value(token, &text)) return false;
  if (token.type != JsonType::String) {
    return in.fail(invalid_type(in.kind_text(token), WANT_STRING), token.end);
  }
  return true;
}

template <StoreRecord Record>
bool read_into(JsonReader& in, Record& record);

template <StoreRecord Record>
bool read_into(JsonReader& in, std::vector<Record>& list) {
  JsonToken token;
  if (!in.read_value(token)) return false;
  if (token.type != JsonType::Array) {
    return in.fail(invalid_type(in.kind_text(token), WANT_LIST), token.end);
  }
  list.clear();
  while (in.next_element()) {
    if (!read_into(in, list.emplace_back())) return false;
  }
  return !in.failed();
}

// Members are taken in the object's own order, so the first fault in the text is the one
// reported; a member of another name is skipped with its value.
template <StoreRecord Record>
bool read_into(JsonReader& in, Record& record) {
  JsonToken token;
  if (!in.read_value(token)) return false;
  if (token.type != JsonType::Object) {
    return in.fail(invalid_type(in.kind_text(token), WANT_MAP), token.end);
  }
  std::array<bool, field_count<Record>> seen{};
  std::string name;
  while (in.next_member(name)) {
    const std::size_t index = field_index<Record>(name);
    if (index == field_count<Record>) {
      if (!in.skip_value()) return false;
      continue;
    }
    if (seen[index]) return in.fail(duplicate_field(name), in.last_end());
    seen[index] = true;
    const bool read = with_field<Record>(
        index, [&](const auto& field) { return read_into(in, record.*field.member); });
    if (!read) return false;
  }
  if (in.failed()) return false;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (!seen[i]) return in.fail(missing_field(field_names<Record>[i]), in.last_end());
  }
  return true;
}

}  // namespace

bool read_store_value(JsonReader& in, AppStore& store) { return read_into(in, store); }

std::expected<AppStore, std::string> parse_store_file(std::string_view text) {
  JsonReader in(text);
  AppStore store;
  if (!read_into(in, store) || !in.finish()) return std::unexpected(in.fault_with_position());
  return store;
}

}  // namespace keyvane
