#include "common/json.hpp"

namespace keyvane {

std::string json_kind(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "binary";
  }
}

std::string invalid_type(std::string_view kind, std::string_view wanted) {
  return "invalid type: " + std::string(kind) + ", expected " + std::string(wanted);
}

}  // namespace keyvane
