#pragma once
// The failures the page acts on, each named by a code that travels beside its text: the page
// branches on the code, so the wording stays free to change. Every other failure carries its
// text alone. ui/src/failure-codes.json is the page's copy of this table, and a test holds the
// two equal.
#include <algorithm>
#include <array>
#include <string_view>

#include "store/store.hpp"
#include "tailscale/tailscale.hpp"

namespace keyvane {

struct FailureCode {
  std::string_view code;
  std::string_view text;
};

inline constexpr std::array<FailureCode, 3> FAILURE_CODES{{
    // Offers Reload and Overwrite.
    {"store_changed_outside", STORE_CHANGED_OUTSIDE},
    // A save the page already knows a Reload replaced.
    {"store_superseded", STORE_SUPERSEDED},
    // The page refuses a second join with the same words before it asks.
    {"join_under_way", JOIN_UNDER_WAY},
}};

// The code of a failure whose text is one of the table's; empty for any other.
inline std::string_view failure_code(std::string_view text) {
  const auto found = std::ranges::find(FAILURE_CODES, text, &FailureCode::text);
  return found == FAILURE_CODES.end() ? std::string_view() : found->code;
}

}  // namespace keyvane
