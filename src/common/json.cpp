/*
 * Serialises JSON onto one line, substituting for invalid UTF-8 instead of throwing.
 */
#include "common/json.hpp"

namespace keyvane {

std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace keyvane
