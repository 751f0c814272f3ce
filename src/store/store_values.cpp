// The records as command values: read from a JSON value by the file's rules (without
// positions), and turned into one with the members in record order.
#include <string>
#include <vector>

#include "common/json.hpp"
#include "store/store.hpp"
#include "store/store_schema.hpp"

namespace keyvane {

namespace {

using namespace store_schema;
using Outcome = std::expected<void, std::string>;

Outcome read_into(const Json& value, std::string& text) {
  if (!value.is_string()) return std::unexpected(invalid_type(json_kind(value), kWantText));
  text = value.get<std::string>();
  return {};
}

template <StoreRecord Record>
Outcome read_into(const Json& value, Record& record);

template <StoreRecord Record>
Outcome read_into(const Json& value, std::vector<Record>& list) {
  if (!value.is_array()) return std::unexpected(invalid_type(json_kind(value), kWantList));
  list.clear();
  for (const auto& element : value) {
    if (auto read = read_into(element, list.emplace_back()); !read) return read;
  }
  return {};
}

// Visits the known members in the object's own order, as the file reader meets them, so a
// wrong-typed member is reported before one that is missing.
template <StoreRecord Record>
Outcome read_into(const Json& value, Record& record) {
  if (!value.is_object()) return std::unexpected(invalid_type(json_kind(value), kWantRecord));
  std::array<bool, field_count<Record>> seen{};
  for (auto it = value.begin(); it != value.end(); ++it) {
    const std::size_t index = field_index<Record>(it.key());
    if (index == field_count<Record>) continue;
    seen[index] = true;
    auto read = with_field<Record>(
        index, [&](const auto& field) { return read_into(*it, record.*field.member); });
    if (!read) return read;
  }
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (!seen[i]) return std::unexpected(missing_field(field_names<Record>[i]));
  }
  return {};
}

Json to_json(const std::string& text) { return Json(text); }

template <StoreRecord Record>
Json to_json(const Record& record);

template <StoreRecord Record>
Json to_json(const std::vector<Record>& list) {
  Json items = Json::array();
  for (const auto& item : list) items.push_back(to_json(item));
  return items;
}

template <StoreRecord Record>
Json to_json(const Record& record) {
  Json object = Json::object();
  for_each_field<Record>(
      [&](const auto& field) { object[std::string(field.name)] = to_json(record.*field.member); });
  return object;
}

}  // namespace

std::expected<AppStore, std::string> store_from_json(const Json& value) {
  AppStore store;
  if (auto read = read_into(value, store); !read) return std::unexpected(read.error());
  return store;
}

Json store_to_json(const AppStore& store) { return to_json(store); }

}  // namespace keyvane
