#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace keyvane {
// Member order matters on the wire (records are sent member by member, in their own order),
// so every JSON value the program builds keeps insertion order.
using Json = nlohmann::ordered_json;

// "invalid type: KIND, expected WANTED"
std::string invalid_type(std::string_view kind, std::string_view wanted);
}  // namespace keyvane
