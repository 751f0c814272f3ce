// The records as a command's reply value, with the members in record order. (A call's `store`
// argument is read from the call's text by the text reader.)
#include <string>
#include <vector>

#include "common/json.hpp"
#include "store/store.hpp"
#include "store/store_schema.hpp"

namespace keyvane {

namespace {

using namespace store_schema;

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

Json store_to_json(const AppStore& store) { return to_json(store); }

}  // namespace keyvane
