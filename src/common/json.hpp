#pragma once
#include <nlohmann/json.hpp>

namespace keyvane {
// Member order matters on the wire (records are sent member by member, in their own order),
// so every JSON value the program builds keeps insertion order.
using Json = nlohmann::ordered_json;
}  // namespace keyvane
