#pragma once
// Text crosses into the Windows API as UTF-16 and comes back as UTF-8. Invalid input is
// replaced rather than refused: these are names and paths that only ever came from the system
// or from valid UTF-8.
#include <string>
#include <string_view>

namespace keyvane {

std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

}  // namespace keyvane
