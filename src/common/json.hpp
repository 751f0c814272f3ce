#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "common/json_text.hpp"

namespace keyvane {
// Member order matters on the wire (records are sent member by member, in their own order),
// so every JSON value the program builds keeps insertion order.
using Json = nlohmann::ordered_json;

// The value as compact text. Never throws: text that is not valid UTF-8 (which no caller
// should hand in) has each bad byte replaced with U+FFFD instead.
std::string dump_json(const Json& value);
}  // namespace keyvane
