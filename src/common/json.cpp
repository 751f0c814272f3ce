#include "common/json.hpp"

namespace keyvane {

std::string invalid_type(std::string_view kind, std::string_view wanted) {
  return "invalid type: " + std::string(kind) + ", expected " + std::string(wanted);
}

}  // namespace keyvane
